#include "server/flServerFrame.h"

#include "platform/flExceptions.h"
#include "platform/flWinErrors.h"

#include <QBuffer>
#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr qint64 kFrameChunk = 1 << 20;

void ReadExactly(const TFrameReadSome& readSome, uint8_t* p, size_t n)
{
    while (n > 0) {
        const size_t got = readSome(p, n);
        p += got;
        n -= got;
    }
}

uint32_t LittleEndian(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void ReadServerFrame(const TFrameReadSome& readSome, const TKey256& key, TCSDataPacket& packet)
{
    uint8_t head[8];
    ReadExactly(readSome, head, sizeof head);
    const uint32_t magic = LittleEndian(head);
    const uint32_t length = LittleEndian(head + 4);
    switch (CheckCSFrameHead(magic, length)) {
    case TCSFrameHeadCheck::BadMagic: throw Exception(fl::WinErrorText(fl::WinErrorInvalidData));
    case TCSFrameHeadCheck::BadLength: throw Exception(fl::WinErrorText(fl::WinErrorBadLength));
    case TCSFrameHeadCheck::Ok: break;
    }
    // In pieces as the bytes arrive: a length alone reserves nothing.
    QByteArray rest;
    auto wipe = qScopeGuard([&] { rest.fill('\0'); });
    qint64 left = qint64(length) - 8;
    QByteArray chunk(qsizetype(std::min(left, kFrameChunk)), '\0');
    auto wipeChunk = qScopeGuard([&] { chunk.fill('\0'); });
    while (left > 0) {
        const size_t got = readSome(chunk.data(), size_t(std::min<qint64>(left, chunk.size())));
        rest.append(chunk.constData(), qsizetype(got));
        left -= qint64(got);
    }
    QBuffer body(&rest);
    body.open(QIODevice::ReadOnly);
    packet.LoadFromStream(body, key);
}
