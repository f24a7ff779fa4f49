#include "model/flCSDataPacket.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flWinErrors.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// Largest plain body a decoder accepts: the fixed words plus the three buffer limits.
constexpr int64_t kMaxPlainBody = 20 + int64_t(kCSMaxTextSize) + 2 * int64_t(kCSMaxDataSize);

[[noreturn]] void OutOfMemory()
{
    throw Exception(QStringLiteral("Out of memory."));
}

void FreeBuffer(uint8_t*& p, uint32_t& size)
{
    if (size != 0 || p) {
        if (p) fl::SecureZero(p, size);
        std::free(p);
    }
    p = nullptr;
    size = 0;
}

uint8_t* AllocZeroed(uint32_t size)
{
    auto* p = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!p) OutOfMemory();
    return p;
}

void SetBytes(uint8_t*& p, uint32_t& size, const QByteArray& bytes)
{
    FreeBuffer(p, size);
    if (bytes.isEmpty()) return;
    if (static_cast<uint64_t>(bytes.size()) > std::numeric_limits<uint32_t>::max()) OutOfMemory();
    p = AllocZeroed(static_cast<uint32_t>(bytes.size()));
    std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    size = static_cast<uint32_t>(bytes.size());
}

void SetUtf8(uint8_t*& p, uint32_t& size, const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SetBytes(p, size, utf8);
    fl::SecureClear(utf8);
}

QByteArray Bytes(const uint8_t* p, uint32_t size)
{
    return size && p ? QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size)) : QByteArray();
}

QString Utf8(const uint8_t* p, uint32_t size)
{
    return size && p ? QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size)) : QString();
}

void PutU32(QByteArray& out, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

void WriteU32(QIODevice& d, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    if (d.write(b, 4) != 4) throw Exception(QStringLiteral("Stream write error"));
}

// Reads up to n bytes; what the stream does not hold stays as it was (zero).
void ReadInto(QIODevice& d, void* p, int64_t n)
{
    auto* c = static_cast<char*>(p);
    while (n > 0) {
        const qint64 r = d.read(c, n);
        if (r <= 0) return;
        c += r;
        n -= r;
    }
}

uint32_t ReadU32(QIODevice& d)
{
    uint8_t b[4] = {};
    ReadInto(d, b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// A work stream of our own that is wiped and freed however the scope is left.
class WorkStream {
public:
    explicit WorkStream(int64_t reserve = 0)
    {
        if (reserve > 0) FData.reserve(reserve);
        FBuffer.setBuffer(&FData);
        FBuffer.open(QIODevice::ReadWrite);
    }
    ~WorkStream() { Wipe(); }
    QBuffer& stream() { return FBuffer; }
    void Wipe() { WipeStream(FBuffer); }

private:
    QByteArray FData;
    QBuffer FBuffer;
};

// Empties a caller's stream once its content has been consumed.
void EmptyStream(QIODevice& d)
{
    if (auto* b = qobject_cast<QBuffer*>(&d)) {
        fl::SecureClear(b->buffer());
        b->seek(0);
    } else if (auto* f = qobject_cast<QFileDevice*>(&d)) {
        f->resize(0);
        f->seek(0);
    }
}

void ReadBuffer(QIODevice& body, uint8_t*& p, uint32_t& size, uint32_t limit)
{
    const uint32_t n = ReadU32(body);
    if (n > limit) OutOfMemory();
    if (n == 0) return;
    // A size the body cannot hold is refused before anything is allocated: a few bytes must not
    // make the reader zero-fill hundreds of megabytes.
    if (body.size() - body.pos() < qint64(n)) throw Exception(fl::WinErrorText(fl::WinErrorInvalidData));
    p = AllocZeroed(n);
    size = n;
    ReadInto(body, p, n);
}

} // namespace

TCSFrameHeadCheck CheckCSFrameHead(uint32_t Magic, uint32_t Length)
{
    if (Magic != kCSFrameMagic) return TCSFrameHeadCheck::BadMagic;
    if (Length < kCSFrameHeadSize || Length > kCSMaxFrameLength) return TCSFrameHeadCheck::BadLength;
    return TCSFrameHeadCheck::Ok;
}

TCSDataPacket::TCSDataPacket(TCSDataPacket&& o) noexcept
{
    *this = std::move(o);
}

TCSDataPacket& TCSDataPacket::operator=(TCSDataPacket&& o) noexcept
{
    if (this != &o) {
        Finalize();
        dwRequestType = std::exchange(o.dwRequestType, 0);
        dwResult = std::exchange(o.dwResult, 0);
        dwTextSize = std::exchange(o.dwTextSize, 0);
        lpText = std::exchange(o.lpText, nullptr);
        dwDataSize = std::exchange(o.dwDataSize, 0);
        lpData = std::exchange(o.lpData, nullptr);
        dwDataSize2 = std::exchange(o.dwDataSize2, 0);
        lpData2 = std::exchange(o.lpData2, nullptr);
    }
    return *this;
}

void TCSDataPacket::ClearText() { FreeBuffer(lpText, dwTextSize); }
void TCSDataPacket::ClearData() { FreeBuffer(lpData, dwDataSize); }
void TCSDataPacket::ClearData2() { FreeBuffer(lpData2, dwDataSize2); }

void TCSDataPacket::Finalize()
{
    ClearText();
    ClearData();
    ClearData2();
    dwRequestType = 0;
    dwResult = 0;
}

void TCSDataPacket::SetPacketText(const QString& Text) { SetUtf8(lpText, dwTextSize, Text); }
void TCSDataPacket::SetPacketDataString(const QString& Text) { SetUtf8(lpData, dwDataSize, Text); }
void TCSDataPacket::SetPacketData2String(const QString& Text) { SetUtf8(lpData2, dwDataSize2, Text); }
QString TCSDataPacket::GetPacketText() const { return Utf8(lpText, dwTextSize); }
QString TCSDataPacket::GetPacketDataString() const { return Utf8(lpData, dwDataSize); }
QString TCSDataPacket::GetPacketData2String() const { return Utf8(lpData2, dwDataSize2); }
void TCSDataPacket::SetPacketData(const QByteArray& B) { SetBytes(lpData, dwDataSize, B); }
void TCSDataPacket::SetPacketData2(const QByteArray& B) { SetBytes(lpData2, dwDataSize2, B); }
QByteArray TCSDataPacket::GetPacketData() const { return Bytes(lpData, dwDataSize); }
QByteArray TCSDataPacket::GetPacketData2() const { return Bytes(lpData2, dwDataSize2); }

void TCSDataPacket::PacketDataFromStream(QIODevice& Stream)
{
    ClearData();
    const qint64 size = Stream.size();
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) OutOfMemory();
    if (size == 0) {
        Stream.seek(0);
        return;
    }
    lpData = AllocZeroed(static_cast<uint32_t>(size));
    dwDataSize = static_cast<uint32_t>(size);
    Stream.seek(0);
    ReadInto(Stream, lpData, size);
}

void TCSDataPacket::PacketDataToStream(QIODevice& Stream)
{
    int64_t written = 0;
    if (dwDataSize > 0 && lpData) {
        while (written < dwDataSize) {
            const qint64 w = Stream.write(reinterpret_cast<const char*>(lpData) + written, dwDataSize - written);
            if (w <= 0) break;
            written += w;
        }
    }
    if (written == 0 || written < dwDataSize) {
        dwResult = kCSResultWriteFailed;
        ClearData();
        throw EAbort();
    }
    Stream.seek(0);
}

void TCSDataPacket::SaveToStream(QIODevice& AStream, const TKey256& AKey, uint32_t AMode) const
{
    const int64_t plainSize = 20 + int64_t(dwTextSize) + dwDataSize + dwDataSize2;
    if (plainSize > std::numeric_limits<uint32_t>::max() - 64) OutOfMemory();

    WorkStream plain(plainSize);
    {
        QByteArray& b = plain.stream().buffer();
        PutU32(b, dwRequestType);
        PutU32(b, dwResult);
        PutU32(b, dwTextSize);
        if (dwTextSize) b.append(reinterpret_cast<const char*>(lpText), dwTextSize);
        PutU32(b, dwDataSize);
        if (dwDataSize) b.append(reinterpret_cast<const char*>(lpData), dwDataSize);
        PutU32(b, dwDataSize2);
        if (dwDataSize2) b.append(reinterpret_cast<const char*>(lpData2), dwDataSize2);
        plain.stream().seek(0);
    }

    AStream.seek(0);
    WriteU32(AStream, kCSFrameMagic);
    WriteU32(AStream, 0); // length, written at the end
    WriteU32(AStream, AMode);

    WorkStream compressed;
    QIODevice* body = &plain.stream();
    if (AMode & csfCompress) {
        CompressStream(plain.stream(), compressed.stream(), {}, 1);
        plain.Wipe();
        compressed.stream().seek(0);
        body = &compressed.stream();
    }
    if (AMode & csfEncryptCBC)
        AESStreamCBC(*body, AStream, AKey.data(), 32, true);
    else if (AMode & csfEncryptECB)
        AESStreamECB(*body, AStream, AKey.data(), 32, true);
    else
        SecureCopyFrom(AStream, *body, body->size() - body->pos());

    const qint64 total = AStream.size();
    if (total > std::numeric_limits<uint32_t>::max()) OutOfMemory();
    AStream.seek(4);
    WriteU32(AStream, static_cast<uint32_t>(total));
    AStream.seek(0);
}

void TCSDataPacket::LoadFromStream(QIODevice& AStream, const TKey256& AKey)
{
    Finalize();
    const uint32_t flags = ReadU32(AStream);

    WorkStream decrypted;
    WorkStream inflated;
    QIODevice* body = &AStream;
    if (flags & (csfEncryptCBC | csfEncryptECB)) {
        decrypted.stream().buffer().reserve(std::max<qint64>(0, AStream.size() - AStream.pos()));
        if (flags & csfEncryptCBC)
            AESStreamCBC(AStream, decrypted.stream(), AKey.data(), 32, false);
        else
            AESStreamECB(AStream, decrypted.stream(), AKey.data(), 32, false);
        EmptyStream(AStream);
        decrypted.stream().seek(0);
        body = &decrypted.stream();
    }
    if (flags & csfCompress) {
        // Capped before anything is allocated beyond what a valid body can need.
        try {
            DecompressStream(*body, inflated.stream(), {}, kMaxPlainBody);
        } catch (const EZDecompressionError& e) {
            if (e.Message() == QLatin1String("Out of memory.")) OutOfMemory();
            throw;
        }
        decrypted.Wipe();
        inflated.stream().seek(0);
        body = &inflated.stream();
    }

    dwRequestType = ReadU32(*body);
    dwResult = ReadU32(*body);
    ReadBuffer(*body, lpText, dwTextSize, kCSMaxTextSize);
    ReadBuffer(*body, lpData, dwDataSize, kCSMaxDataSize);
    ReadBuffer(*body, lpData2, dwDataSize2, kCSMaxDataSize);
}
