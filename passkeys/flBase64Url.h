#pragma once
// Base64 and base64url helpers for WebAuthn data (every binary value in WebAuthn JSON is
// base64url without padding), and the random tokens and PKCE challenge of the sign-ins.
#include <QByteArray>
#include <QString>

namespace fl {

// base64url (RFC 4648 §5) without "=" padding.
QString Base64UrlEncode(const QByteArray& data);
enum class TBase64Url { Lenient, Strict };
// Lenient: base64url with or without trailing "="; the standard alphabet's "+" and "/" are
// accepted too, because the text is turned into standard Base64 before decoding.
// Strict (JOSE, RFC 7515): only the URL alphabet, no "=", and the unused low bits of the last
// character zero, so that every text has exactly one decoding.
// Other characters, a length that no padding can complete, or misplaced "=" raise Exception
// "Invalid Base64 Character".
QByteArray Base64UrlDecode(const QString& text, TBase64Url mode = TBase64Url::Lenient);
// Standard Base64 (RFC 4648 §4), padding optional; strict like Base64UrlDecode.
QByteArray Base64Decode(const QString& text);

// 32 random bytes as base64url (sign-in state, nonce, PKCE verifier).
QString RandomToken();
// The PKCE S256 challenge of a verifier (RFC 7636): base64url of the SHA-256 of its characters.
QString PkceChallenge(const QString& verifier);

} // namespace fl
