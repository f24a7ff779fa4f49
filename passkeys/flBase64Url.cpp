/*
 * Turns binary data into Base64 text and back, and builds the random tokens and challenges of a
 * sign-in on top of it. Both decoders meet in one routine for the standard alphabet: the base64url
 * one first swaps its two special characters, and in strict mode checks the text before that.
 */
#include "passkeys/flBase64Url.h"

#include "model/FileFunctions.h"
#include "platform/flExceptions.h"
#include "platform/flRandom.h"

#include <QCryptographicHash>

namespace fl {

namespace {

[[noreturn]] void InvalidBase64()
{
    throw Exception(QStringLiteral("Invalid Base64 Character"));
}

// Decodes standard-alphabet text whose padding is optional: the padding is made complete, then
// the model's strict decoder checks the alphabet.
QByteArray DecodeStandard(QByteArray text)
{
    while (text.endsWith('='))
        text.chop(1);
    // Whole groups of four aside, a single character holds only 6 bits, too few for a byte, so no
    // padding can complete it.
    if (text.size() % 4 == 1)
        InvalidBase64();
    while (text.size() % 4 != 0)
        text.append('=');
    return ::Base64Decode(text);
}

} // namespace

QString Base64UrlEncode(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray Base64UrlDecode(const QString& text, TBase64Url mode)
{
    if (mode == TBase64Url::Strict) {
        int last = 0;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c >= 'A' && c <= 'Z')
                last = c - 'A';
            else if (c >= 'a' && c <= 'z')
                last = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                last = c - '0' + 52;
            else if (c == '-' || c == '_')
                last = c == '-' ? 62 : 63;
            else
                InvalidBase64();
        }
        // Two or three characters in the last group leave four or two bits unused.
        const int unusedBits = text.size() % 4 == 2 ? 4 : text.size() % 4 == 3 ? 2 : 0;
        // "QQ" passes: Q is 16, whose low four bits are zero. "QR" ends in 17, leaves a 1 there
        // and is refused.
        if (last & ((1 << unusedBits) - 1))
            InvalidBase64();
    }
    QByteArray s = text.toLatin1();
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    return DecodeStandard(s);
}

QByteArray Base64Decode(const QString& text)
{
    return DecodeStandard(text.toLatin1());
}

QString RandomToken()
{
    // 32 bytes are 256 bits, so the token has 43 characters.
    return Base64UrlEncode(RandomBytes(32));
}

QString PkceChallenge(const QString& verifier)
{
    return Base64UrlEncode(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace fl
