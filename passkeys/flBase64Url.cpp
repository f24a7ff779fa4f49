#include "passkeys/flBase64Url.h"

#include "platform/flExceptions.h"

namespace fl {

namespace {

[[noreturn]] void InvalidBase64()
{
    throw Exception(QStringLiteral("Invalid Base64 Character"));
}

// Decodes standard-alphabet text whose padding is optional.
QByteArray DecodeStandard(QByteArray text)
{
    while (text.endsWith('='))
        text.chop(1);
    if (text.size() % 4 == 1)
        InvalidBase64();
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            InvalidBase64();
    }
    while (text.size() % 4 != 0)
        text.append('=');
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        InvalidBase64();
    return std::move(result.decoded);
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

} // namespace fl
