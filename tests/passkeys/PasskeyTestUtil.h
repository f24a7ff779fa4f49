#pragma once
// Shared bits of the passkey tests.
#include <QByteArray>
#include <QString>
#include <ostream>

// Bytes written as hex digits.
inline QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Readable QString and QByteArray values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << "hex:" << b.toHex().toStdString();
}
