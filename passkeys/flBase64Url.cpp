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

QByteArray Base64UrlDecode(const QString& text)
{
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
    return Base64UrlEncode(RandomBytes(32));
}

QString PkceChallenge(const QString& verifier)
{
    return Base64UrlEncode(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace fl
