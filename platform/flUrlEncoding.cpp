/*
 * Converts text to and from form encoding, working on the bytes of its UTF-8 form.
 */
#include "platform/flUrlEncoding.h"

#include <QByteArray>

namespace fl {

QString FormUrlEncode(const QString& text, QByteArrayView keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        // Unsigned, so that é (bytes C3 A9) indexes kHex with 12, 3, 10, 9 and gives %C3%A9.
        const auto c = uchar(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c && keep.contains(ch))) {
            out += QLatin1Char(ch);
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 15]);
        }
    }
    return out;
}

QString FormUrlDecode(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Must precede the percent step: a%2Bb+c gives "a+b c", the encoded plus surviving.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace fl
