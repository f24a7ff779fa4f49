#pragma once
// Small helpers shared by the model tests.
#include <QBuffer>
#include <QByteArray>

inline QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Runs a stream routine over in-memory data and returns what it wrote.
template <class Fn>
QByteArray RunStream(const QByteArray& input, Fn&& fn)
{
    QByteArray in = input;
    QBuffer src(&in);
    src.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dst(&out);
    dst.open(QIODevice::WriteOnly);
    fn(src, dst);
    dst.close();
    return out;
}

inline QByteArray Pattern(int size, int seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    uint32_t v = 0x9E3779B9u * uint32_t(seed);
    for (int i = 0; i < size; ++i) {
        v = v * 1664525u + 1013904223u;
        b[i] = char(v >> 24);
    }
    return b;
}
