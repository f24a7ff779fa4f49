#include "server/flServerFrame.h"

#include "model/FileFunctions.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flLanguageData.h"
#include "platform/flHeap.h"
#include "platform/flWinErrors.h"

#include <QBuffer>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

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

void ReadServerFrame(const TFrameReadSome& readSome, const TKey256& key, TCSDataPacket& packet, const QString& server)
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
    // Read where it is kept, in pieces as the bytes arrive: a length alone reserves nothing, the
    // room grows with what came (at most twice that). The larger room is advised for huge pages
    // before anything is copied into it, and the smaller one wiped as it goes.
    QByteArray rest;
    auto wipe = qScopeGuard([&] { rest.fill('\0'); });
    const qint64 total = qint64(length) - 8;
    qint64 filled = 0;
    while (filled < total) {
        if (filled == rest.size()) {
            // Exactly that room (the wipe covers the whole allocation, so none to spare).
            const qsizetype room = qsizetype(std::min(total, std::max(kFrameChunk, 2 * filled)));
            QByteArray grown;
            grown.reserve(room);
            fl::AdviseHugePages(grown.constData(), size_t(grown.capacity()));
            grown.resize(room);
            if (filled > 0) std::memcpy(grown.data(), rest.constData(), size_t(filled));
            rest.fill('\0');
            rest.swap(grown);
        }
        filled += qint64(readSome(rest.data() + filled, size_t(rest.size() - filled)));
    }
    QBuffer body(&rest);
    body.open(QIODevice::ReadOnly);
    DecodeServerReply([&] { packet.LoadFromStream(body, key); }, server);
}

void DecodeServerReply(const std::function<void()>& decode, const QString& server)
{
    try {
        decode();
    } catch (const EAbort&) {
        throw; // silent by design, never a message
    } catch (const Exception&) {
        // A failed decryption (whose own text speaks of a file format), sizes beyond the limits or
        // beyond the body, a body cut short: the same answer whether the server sent it so or
        // another key left random words, which the check of the padding lets through now and then.
        throw EServerReplyUnreadable(fl::Format(LangText("TfrmManager", "strsServerReplyUnreadable"), {server}));
    }
}
