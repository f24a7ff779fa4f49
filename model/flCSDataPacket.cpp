#include "model/flCSDataPacket.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flHeap.h"
#include "platform/flWinErrors.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QScopeGuard>

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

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
    fl::AdviseHugePages(p, size);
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
        if (reserve > 0) {
            FData.reserve(reserve);
            fl::AdviseHugePages(FData.constData(), size_t(FData.capacity()));
        }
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

// The plain body read straight from a packet's buffers, so that a large packet is not first
// copied into one more buffer of its size on its way to the compressor or the cipher.
class TPlainBodyReader : public QIODevice {
public:
    explicit TPlainBodyReader(const TCSDataPacket& p)
    {
        auto word = [](char* at, uint32_t v) {
            for (int k = 0; k < 4; ++k) at[k] = char(v >> (8 * k));
        };
        word(FHead, p.dwRequestType);
        word(FHead + 4, p.dwResult);
        word(FHead + 8, p.dwTextSize);
        word(FDataSize, p.dwDataSize);
        word(FData2Size, p.dwDataSize2);
        FPieces = {{FHead, 12},
                   {reinterpret_cast<const char*>(p.lpText), p.lpText ? int64_t(p.dwTextSize) : 0},
                   {FDataSize, 4},
                   {reinterpret_cast<const char*>(p.lpData), p.lpData ? int64_t(p.dwDataSize) : 0},
                   {FData2Size, 4},
                   {reinterpret_cast<const char*>(p.lpData2), p.lpData2 ? int64_t(p.dwDataSize2) : 0}};
        for (const TPiece& piece : FPieces) FSize += piece.Size;
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    struct TPiece {
        const char* Data;
        int64_t Size;
    };
    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    const std::vector<TPiece>& Pieces() const { return FPieces; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        int64_t at = pos(), start = 0, done = 0;
        for (const TPiece& piece : FPieces) {
            if (done == max) break;
            if (at < start + piece.Size) {
                const int64_t n = std::min<int64_t>(piece.Size - (at - start), max - done);
                std::memcpy(data + done, piece.Data + (at - start), size_t(n));
                done += n;
                at += n;
            }
            start += piece.Size;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    char FHead[12];
    char FDataSize[4];
    char FData2Size[4];
    std::vector<TPiece> FPieces;
    int64_t FSize = 0;
};

// How many threads this process may run at once.
int UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Level-1 deflate of a large plain body in 1 MiB parts on several threads, joined into one zlib
// stream: every part but the last ends on a full flush (byte-aligned, nothing refers back across
// it), so the parts' raw streams simply follow each other, and their checksums are combined. Any
// inflater reads it as one stream. Each part is written into room for its worst case and the
// gaps are closed afterwards, so the body is compressed where it will be sent from. False (and
// nothing usable in out) if a part could not be compressed.
bool DeflateInParts(const TPlainBodyReader& plain, QByteArray& out)
{
    constexpr int64_t kPart = 1 << 20;
    // deflateBound's figure for a raw stream, plus the flush marker and its pending bits.
    constexpr int64_t kRoom = kPart + (kPart >> 12) + (kPart >> 14) + 7 + 16;
    const int64_t total = plain.size();
    const int64_t parts = (total + kPart - 1) / kPart;
    if (parts < 2) return false;
    const int64_t extent = 2 + parts * kRoom + 4;
    if (extent > std::numeric_limits<qsizetype>::max() / 2) return false;
    out.reserve(qsizetype(extent));
    fl::AdviseHugePages(out.constData(), size_t(out.capacity()));
    out.resize(qsizetype(extent));
    auto* base = reinterpret_cast<Bytef*>(out.data());

    struct TPartResult {
        uLong Adler = 1;
        int64_t Size = -1; // compressed bytes, -1 when the part failed
    };
    std::vector<TPartResult> results(static_cast<size_t>(parts));
    const std::vector<TPlainBodyReader::TPiece>& pieces = plain.Pieces();
    std::atomic<int64_t> next{0};
    auto work = [&] {
        for (int64_t part = next++; part < parts; part = next++) {
            const int64_t from = part * kPart, to = std::min(total, from + kPart);
            z_stream z{};
            if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) continue;
            z.next_out = base + 2 + part * kRoom;
            z.avail_out = uInt(kRoom);
            uLong adler = adler32(0, nullptr, 0);
            bool ok = true;
            int64_t start = 0;
            for (const TPlainBodyReader::TPiece& piece : pieces) {
                const int64_t a = std::max(from, start), b = std::min(to, start + piece.Size);
                start += piece.Size;
                if (a >= b || !piece.Data) continue;
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.Data + (a - (start - piece.Size))));
                z.avail_in = uInt(b - a);
                adler = adler32(adler, z.next_in, z.avail_in);
                if (deflate(&z, Z_NO_FLUSH) != Z_OK || z.avail_in != 0) ok = false;
                if (!ok) break;
            }
            const bool last = part == parts - 1;
            if (ok) {
                const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
                ok = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out > 0;
            }
            if (ok) results[size_t(part)] = {adler, kRoom - int64_t(z.avail_out)};
            deflateEnd(&z);
        }
    };
    const int helpers = int(std::min<int64_t>(std::min(UsableCpus(), 16), parts)) - 1;
    std::vector<std::thread> threads;
    try {
        for (int i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers then: the parts left are taken by those running and by this thread.
    }
    work();
    for (std::thread& t : threads) t.join();

    base[0] = 0x78; // deflate, 32 KiB window, the fastest level, no dictionary
    base[1] = 0x01;
    int64_t at = 2;
    uLong adler = results[0].Adler;
    for (int64_t part = 0; part < parts; ++part) {
        const TPartResult& r = results[size_t(part)];
        if (r.Size < 0) return false;
        if (part > 0) adler = adler32_combine(adler, r.Adler, z_off_t(std::min(total, (part + 1) * kPart) - part * kPart));
        if (at != 2 + part * kRoom) std::memmove(base + at, base + 2 + part * kRoom, size_t(r.Size));
        at += r.Size;
    }
    for (int k = 0; k < 4; ++k) base[at + k] = Bytef(adler >> (24 - 8 * k));
    at += 4;
    // What lay beyond the joined stream goes with the buffer's wipe (it wipes all its room).
    out.resize(qsizetype(at));
    return true;
}

// Where a compressed body is inflated. It learns the buffer sizes from the bytes as they arrive
// and takes nothing beyond what they announce, so a small frame cannot make the reader hold
// hundreds of MiB (a zlib bomb) before the sizes are even looked at. It grows by copying and
// wiping, never by a reallocation that would leave plain bytes behind.
class TInflatedBody : public QBuffer {
public:
    enum class TOverrun { None, SizeLimit, BeyondSizes };

    // compressedSize bounds what an honest stream can inflate to (zlib stays below 1:1032).
    TInflatedBody(QByteArray* data, int64_t compressedSize)
        : QBuffer(data), FLikely(std::max<int64_t>(1 << 16, compressedSize) * 1032)
    {
    }
    TOverrun Overrun() const { return FOverrun; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        QByteArray& b = buffer();
        const int64_t need = int64_t(b.size()) + len;
        if (need > b.capacity()) Grow(b, need);
        b.append(data, qsizetype(len)); // only ever appended: the position is the end
        if (int64_t(b.size()) > Bound(b)) {
            if (FOverrun == TOverrun::None) FOverrun = TOverrun::BeyondSizes;
            return -1;
        }
        return len;
    }

private:
    // The largest body the bytes so far allow; a size above its limit ends the stream at once.
    int64_t Bound(const QByteArray& b)
    {
        int64_t at = 8;
        int64_t fixed = 20;
        int64_t open = int64_t(kCSMaxTextSize) + 2 * int64_t(kCSMaxDataSize);
        for (const uint32_t limit : {kCSMaxTextSize, kCSMaxDataSize, kCSMaxDataSize}) {
            if (int64_t(b.size()) < at + 4) break;
            const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
            const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            if (n > limit) {
                FOverrun = TOverrun::SizeLimit;
                return -1;
            }
            fixed += n;
            open -= limit;
            at += 4 + int64_t(n);
        }
        FKnown = fixed;
        return fixed + open;
    }
    void Grow(QByteArray& b, int64_t need)
    {
        // Room for what the sizes seen so far announce, all at once.
        const int64_t cap = std::min(std::max({need, 2 * int64_t(b.capacity()), int64_t(1) << 16, FKnown}),
                                     std::max(need, std::min(FLikely, kMaxPlainBody)));
        QByteArray grown;
        grown.reserve(qsizetype(cap));
        fl::AdviseHugePages(grown.constData(), size_t(grown.capacity()));
        grown.append(b.constData(), b.size());
        fl::SecureClear(b);
        b.swap(grown);
    }

    int64_t FLikely;
    int64_t FKnown = 0;
    TOverrun FOverrun = TOverrun::None;
};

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

    TPlainBodyReader plain(*this);

    AStream.seek(0);
    WriteU32(AStream, kCSFrameMagic);
    WriteU32(AStream, 0); // length, written at the end
    WriteU32(AStream, AMode);

    WorkStream compressed;
    QIODevice* body = &plain;
    if (AMode & csfCompress) {
        // The most deflate can make of it (incompressible data grows a little): written once.
        QByteArray& out = compressed.stream().buffer();
        if (!DeflateInParts(plain, out)) {
            fl::SecureClear(out);
            out.reserve(qsizetype(plainSize + (plainSize >> 12) + (plainSize >> 14) + (plainSize >> 25) + 19));
            fl::AdviseHugePages(out.constData(), size_t(out.capacity()));
            plain.seek(0);
            CompressStream(plain, compressed.stream(), {}, 1);
        }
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
    QByteArray inflatedBytes;
    std::unique_ptr<TInflatedBody> inflated;
    auto wipeInflated = qScopeGuard([&] {
        inflated.reset();
        fl::SecureClear(inflatedBytes);
    });
    QIODevice* body = &AStream;
    // A memory stream is decrypted where it lies (the input is emptied afterwards in any case):
    // a large body is then not held twice.
    auto* inMemory = qobject_cast<QBuffer*>(&AStream);
    QByteArray plainView;
    QBuffer plainStream;
    auto emptyInput = qScopeGuard([&] {
        plainStream.close();
        if (inMemory) EmptyStream(AStream);
    });
    if (!(flags & (csfEncryptCBC | csfEncryptECB))) emptyInput.dismiss();
    if ((flags & (csfEncryptCBC | csfEncryptECB)) && inMemory) {
        QByteArray& cipher = inMemory->buffer();
        const qint64 at = std::min<qint64>(AStream.pos(), cipher.size());
        int64_t offset = 0, size = 0;
        AESDecryptInPlace(cipher.data() + at, cipher.size() - at, AKey.data(), 32,
                          (flags & csfEncryptCBC) ? etAES_CBC : etAES_ECB, offset, size);
        plainView = QByteArray::fromRawData(cipher.constData() + at + offset, qsizetype(size));
        plainStream.setBuffer(&plainView);
        plainStream.open(QIODevice::ReadOnly);
        body = &plainStream;
    } else if (flags & (csfEncryptCBC | csfEncryptECB)) {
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
        // Capped by the sizes the body announces, before anything beyond them is allocated.
        inflated = std::make_unique<TInflatedBody>(&inflatedBytes, body->size() - body->pos());
        inflated->open(QIODevice::ReadWrite);
        try {
            DecompressStream(*body, *inflated, {}, kMaxPlainBody);
        } catch (const EZDecompressionError& e) {
            if (e.Message() == QLatin1String("Out of memory.")) OutOfMemory();
            throw;
        } catch (const Exception&) {
            switch (inflated->Overrun()) {
            case TInflatedBody::TOverrun::SizeLimit: OutOfMemory();
            case TInflatedBody::TOverrun::BeyondSizes: throw Exception(fl::WinErrorText(fl::WinErrorInvalidData));
            case TInflatedBody::TOverrun::None: break;
            }
            throw;
        }
        decrypted.Wipe();
        inflated->seek(0);
        body = inflated.get();
    }

    dwRequestType = ReadU32(*body);
    dwResult = ReadU32(*body);
    ReadBuffer(*body, lpText, dwTextSize, kCSMaxTextSize);
    ReadBuffer(*body, lpData, dwDataSize, kCSMaxDataSize);
    ReadBuffer(*body, lpData2, dwDataSize2, kCSMaxDataSize);
}
