#pragma once
// Form encoding of query values and request bodies (application/x-www-form-urlencoded).
#include <QByteArrayView>
#include <QString>

namespace fl {

// ASCII letters, digits and the characters of keep stay as they are, the blank becomes "+",
// every other byte of the UTF-8 form "%" and two upper-case hexadecimal digits. The services
// differ in the characters they keep.
QString FormUrlEncode(const QString& text, QByteArrayView keep);
// The reverse: "+" is a blank, "%XX" a byte, the bytes read as UTF-8.
QString FormUrlDecode(const QString& text);

} // namespace fl
