#pragma once
// The program's built-in keys. Every deliverable takes them from here so that setting strings and
// empty-password databases written by one program are read by the others. They are settings: a
// deployment may replace them at start (before any file is read); the defaults never change,
// since every file ever written depends on them.
#include "model/flKeyTypes.h"

#include <QString>

namespace fl {

// Defaults, fixed once from a cryptographic random source.
extern const TKey128 kDefaultSettingStringKey;
extern const TKey256 kDefaultEmptyPasswordKey;

// AES-128 key of the setting strings (built-in key stream).
const TKey128& BuiltinSettingStringKey();

// Database key that stands for an empty master password.
const TKey256& BuiltinEmptyPasswordKey();

// Key material of the encrypted settings containers: the PBKDF2 password of every container,
// and the AES-256 key itself of the headerless data of the first versions.
extern const TKey256 kDefaultSettingsContainerKeyMaterial;
const TKey256& BuiltinSettingsContainerKeyMaterial();
void SetBuiltinSettingsContainerKeyMaterial(const TKey256& key);

// All back to their defaults (tests, or a deployment setting that was removed).
void ResetBuiltinKeys();

// Sets a key from 32 or 64 hexadecimal characters, as a deployment setting holds it; returns
// false and keeps the old key when the text is not a key of the right size.
bool SetBuiltinSettingStringKeyHex(const QString& hex);
bool SetBuiltinEmptyPasswordKeyHex(const QString& hex);

} // namespace fl
