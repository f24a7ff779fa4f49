#pragma once
// Key files: 64 hexadecimal digits holding a 256-bit key.
#include "model/flKeyTypes.h"

#include <QString>
#include <memory>

// Show the failure in a message box naming the file and return false.
bool ReadKeyFile(const QString& fileName, std::unique_ptr<TKey256>& key);
bool WriteKeyFile(const TKey256& key, const QString& fileName);
// The same without the message box: raises EOSError with the system text.
void ReadKeyFileOrThrow(const QString& fileName, TKey256& key);
void WriteKeyFileOrThrow(const TKey256& key, const QString& fileName);
