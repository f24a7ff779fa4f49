/*
 * Encrypts and decrypts with AES in ECB or CBC mode, compresses with zlib, converts Base64,
 * derives keys and computes checksums. A document is put through zlib and then the cipher, and is
 * read back in the reverse order. The stream, in-place and writer forms of the cipher share one
 * layout: whole 16-byte blocks, then a final block with the 0 to 15 leftover bytes and their
 * count, and in CBC an encrypted random block in front of everything. A change to that layout has
 * to be made in all of these forms together, or data written by one could no longer be read by
 * another.
 */
#include "model/FileFunctions.h"
#include "platform/flLanguageData.h"
#include "model/flBuiltinKeys.h"
#include "model/flCipherCore.h"
#include "platform/flAnsi.h"
#include "platform/flHeap.h"
#include "platform/flRandom.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <zlib.h>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

namespace {

constexpr int kBlock = 16;
// Has to stay a multiple of 16 and above 65535: RunWholeBlocks feeds the cipher in these steps and
// reports only steps larger than that.
constexpr int64_t kProgressStep = 65536;       // cipher progress: every 64 KiB of whole blocks
constexpr int64_t kFileChunk = 1 << 20;         // scratch size for non-memory streams
constexpr int64_t kMemoryChunk = 16 << 20;      // one EVP call on memory streams
constexpr int kZlibChunk = 262144;              // zlib reads and writes 256 KiB at a time

// Short data and a bad final block both end here, so the caller gets the same message for a
// damaged file and for a wrong key.
[[noreturn]] void InvalidFormat()
{
    throw ECipherException(LangText("Model", "txtInvalidFileFormat"));
}

// ---- EVP plumbing ----------------------------------------------------------------------------

const EVP_CIPHER* FetchCipher(int keyBytes, bool cbc)
{
    const auto* c = static_cast<const EVP_CIPHER*>(flcore::FetchAesCipher(keyBytes, cbc));
    if (!c) throw ECipherException(QStringLiteral("AES is not available."));
    return c;
}

// Writes the key in the form AES needs into out and returns its length in bytes, from which
// FetchCipher picks the cipher.
int NormalizeKey(const void* key, int keyLen, uint8_t out[32])
{
    const int n = flcore::NormalizeAesKey(key, keyLen, out);
    if (n < 0) throw ECipherException(QStringLiteral("Invalid key length."));
    return n;
}

// Owns one OpenSSL context for the length of a scope, so that an exception in the middle of a
// stream still frees it. Copying is ruled out because two owners would free the same context.
class EvpCtx {
public:
    EvpCtx() : FCtx(EVP_CIPHER_CTX_new())
    {
        if (!FCtx) throw std::bad_alloc();
    }
    ~EvpCtx() { EVP_CIPHER_CTX_free(FCtx); } // frees and cleanses the key schedule
    EvpCtx(const EvpCtx&) = delete;
    EvpCtx& operator=(const EvpCtx&) = delete;
    EVP_CIPHER_CTX* get() const { return FCtx; }

private:
    EVP_CIPHER_CTX* FCtx;
};

// Sets key, mode and direction on a new or an already used context. Returns the key length in
// bytes, from which AESExpandKey works out the number of rounds. The IV may be null in ECB mode.
int InitCtx(EVP_CIPHER_CTX* ctx, const void* key, int keyLen, bool cbc, const uint8_t* iv, bool encrypt)
{
    uint8_t k[32];
    const int n = NormalizeKey(key, keyLen, k);
    const int ok = EVP_CipherInit_ex2(ctx, FetchCipher(n, cbc), k, iv, encrypt ? 1 : 0, nullptr);
    // Wiped before the result is looked at, so that a failed initialisation leaves no copy of the
    // key on the stack either.
    OPENSSL_cleanse(k, sizeof k);
    if (ok != 1) throw ECipherException(QStringLiteral("AES initialisation failed."));
    // OpenSSL's own padding would add a block when encrypting and hold back the last one when
    // decrypting. The callers build and check their own final block, and Update relies on getting
    // out exactly as many bytes as it puts in.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return n;
}

// Whole blocks through the context; in and out may be the same.
void Update(EVP_CIPHER_CTX* ctx, uint8_t* out, const uint8_t* in, int64_t len)
{
    while (len > 0) {
        // EVP takes the length as an int. The limit of 1 GiB is a multiple of 16, so each call
        // ends on a block boundary; 3 GiB take three calls. A length that is not a multiple of 16
        // ends in the exception below.
        const int step = static_cast<int>(std::min<int64_t>(len, 1 << 30));
        int outl = 0;
        if (EVP_CipherUpdate(ctx, out, &outl, in, step) != 1 || outl != step)
            throw ECipherException(QStringLiteral("AES failed."));
        out += step;
        in += step;
        len -= step;
    }
}

// ---- stream plumbing ---------------------------------------------------------------------

int64_t Remaining(QIODevice& d)
{
    // A position beyond the end counts as nothing left, not as a negative size.
    return std::max<int64_t>(0, d.size() - d.pos());
}

int64_t ReadUpTo(QIODevice& d, void* buf, int64_t n)
{
    auto* p = static_cast<char*>(buf);
    int64_t got = 0;
    // A device may return less than was asked for, so reading goes on until n bytes are there, the
    // data ends or an error occurs. The last two look the same here, so callers that need all n
    // bytes must compare the count.
    while (got < n) {
        const qint64 r = d.read(p + got, n - got);
        if (r <= 0) break;
        got += r;
    }
    return got;
}

void WriteAll(QIODevice& d, const void* buf, int64_t n)
{
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const qint64 w = d.write(p, n);
        // A write may take only part of the data. Zero bytes taken counts as a failure, since the
        // loop would otherwise never end.
        if (w <= 0) throw Exception(QStringLiteral("Stream write error"));
        p += w;
        n -= w;
    }
}

// Grows a memory stream's buffer once to the size it will reach, so that the plain data we
// write never lands in a block that a later reallocation leaves behind unwiped.
void ReserveMemoryDest(QIODevice& dest, int64_t bytes)
{
    if (auto* b = qobject_cast<QBuffer*>(&dest)) {
        QByteArray& ba = b->buffer();
        // Counted from the current position: at position 100, another 4096 bytes need a capacity
        // of 4196. Only the capacity grows; the size still follows the writes.
        const int64_t need = dest.pos() + bytes;
        if (need > ba.capacity()) {
            ba.reserve(need);
            fl::AdviseHugePages(ba.constData(), size_t(ba.capacity()));
        }
    }
}

// Moves len bytes (whole blocks) from source through ctx into dest. Memory streams are read and
// written where they lie; other streams go through the scratch buffer.
class Pump {
public:
    // Whether either side is a memory stream is found out once here. The two casts are null for
    // other devices, and Run chooses its path by them for each chunk.
    Pump(QIODevice& src, QIODevice& dst)
        : FSrc(src), FDst(dst), FSrcBuf(qobject_cast<QBuffer*>(&src)), FDstBuf(qobject_cast<QBuffer*>(&dst))
    {
    }

    void Run(EVP_CIPHER_CTX* ctx, int64_t len)
    {
        // Output to anything but memory goes through the scratch buffer, which bounds the chunk.
        const int64_t chunk = FDstBuf ? kMemoryChunk : kFileChunk;
        while (len > 0) {
            const int64_t n = std::min(len, chunk);
            const uint8_t* in = nullptr;
            uint8_t* out = nullptr;
            int64_t spos = 0, dpos = 0;
            if (FDstBuf) {
                dpos = FDst.pos();
                QByteArray& ba = FDstBuf->buffer();
                // The array only grows here, never shrinks. The pointer is taken after the resize,
                // because growing may move the buffer.
                if (ba.size() < dpos + n) ba.resize(dpos + n);
                out = reinterpret_cast<uint8_t*>(ba.data()) + dpos;
            } else {
                out = Scratch(n);
            }
            if (FSrcBuf) {
                spos = FSrc.pos();
                // Read through the const accessor, so that an array shared with another owner is
                // not copied just for reading.
                const QByteArray& sb = FSrcBuf->data();
                if (sb.size() - spos < n) InvalidFormat();
                in = reinterpret_cast<const uint8_t*>(sb.constData()) + spos;
            } else {
                // The input is read straight into the place of the output and then encrypted or
                // decrypted there, so no second buffer is needed.
                if (ReadUpTo(FSrc, out, n) != n) {
                    // Leave neither the bytes read nor a grown size behind in a memory destination.
                    fl::SecureZero(out, static_cast<std::size_t>(n));
                    if (FDstBuf) FDstBuf->buffer().resize(dpos);
                    InvalidFormat();
                }
                in = out;
            }
            Update(ctx, out, in, n);
            // The bytes were reached by pointer, which moves no stream position. Both positions
            // are moved by hand because the final-block routines go on reading and writing through
            // the devices.
            if (FSrcBuf) FSrc.seek(spos + n);
            if (FDstBuf)
                FDst.seek(dpos + n);
            else
                WriteAll(FDst, out, n);
            len -= n;
        }
    }

private:
    uint8_t* Scratch(int64_t n)
    {
        // At least a full chunk is taken at once, so runs of 64 KiB with progress reuse one
        // buffer. A later call with a larger n may replace it, so the pointer holds only until the
        // next call.
        if (FScratch.size() < static_cast<std::size_t>(n))
            FScratch.reset(static_cast<std::size_t>(std::max<int64_t>(n, kFileChunk)));
        return FScratch.data();
    }

    QIODevice& FSrc;
    QIODevice& FDst;
    QBuffer* FSrcBuf;
    QBuffer* FDstBuf;
    fl::SecureBuffer FScratch;
};

// Whole blocks with the progress rule: the byte counter is reported (and Abort honoured) each
// time it passes 65535, that is after every 64 KiB of whole blocks.
void RunWholeBlocks(Pump& pump, EVP_CIPHER_CTX* ctx, int64_t bytes, int64_t total, const TCipherProgressEvent& progress)
{
    // Without a callback everything goes to the pump in one call, which can then use its larger
    // chunks.
    if (!progress) {
        pump.Run(ctx, bytes);
        return;
    }
    int64_t running = 0;
    while (bytes > 0) {
        const int64_t n = std::min(bytes, kProgressStep);
        pump.Run(ctx, n);
        bytes -= n;
        // Only full steps are reported. Of 150,000 bytes the callback sees 65,536 and 131,072; the
        // last 18,928 are processed without a report.
        if (n > 0xFFFF) {
            running += n;
            bool abort = false;
            progress(running, total, abort);
            // What has been written to the destination so far stays there; the caller has to
            // discard it.
            if (abort) throw EAbort();
        }
    }
}

// The final block: remainder zero-padded, count in byte 15.
void EncryptFinalBlock(QIODevice& src, QIODevice& dst, EVP_CIPHER_CTX* ctx, int remainder)
{
    // With a remainder of 5 the block holds 5 data bytes, ten zeros and the value 5 in byte 15.
    // The remainder is at most 15, so byte 15 is always free. Data that is a multiple of 16 long
    // still gets this block, with the count 0.
    uint8_t block[kBlock] = {};
    if (ReadUpTo(src, block, remainder) != remainder) InvalidFormat();
    block[15] = static_cast<uint8_t>(remainder);
    Update(ctx, block, block, kBlock);
    WriteAll(dst, block, kBlock);
    OPENSSL_cleanse(block, sizeof block);
}

using flcore::FinalBlockCount;

// Decrypts the final block; a count above 15 or non-zero padding means a wrong key or damaged
// data, and then nothing of the block is written.
void DecryptFinalBlock(QIODevice& src, QIODevice& dst, EVP_CIPHER_CTX* ctx)
{
    uint8_t block[kBlock];
    if (ReadUpTo(src, block, kBlock) != kBlock) InvalidFormat();
    Update(ctx, block, block, kBlock);
    const int count = FinalBlockCount(block);
    if (count < 0) {
        OPENSSL_cleanse(block, sizeof block);
        InvalidFormat();
    }
    WriteAll(dst, block, count);
    OPENSSL_cleanse(block, sizeof block);
}

void StreamECB(QIODevice& src, QIODevice& dst, const void* key, int keyLen, bool encrypt,
               const TCipherProgressEvent& progress)
{
    // Measured before anything is read, since the position moves along with the pump and the split
    // into whole blocks and remainder needs the full length.
    const int64_t n = Remaining(src);
    EvpCtx ctx;
    InitCtx(ctx.get(), key, keyLen, false, nullptr, encrypt);
    Pump pump(src, dst);
    if (encrypt) {
        ReserveMemoryDest(dst, AESStreamSize(n, etAES_ECB));
        // For 40 bytes the pump takes 32 and the final block the other 8, which gives 48 bytes of
        // output.
        RunWholeBlocks(pump, ctx.get(), n / kBlock * kBlock, n, progress);
        EncryptFinalBlock(src, dst, ctx.get(), static_cast<int>(n % kBlock));
    } else {
        // Even an empty text is stored as one block, so anything shorter cannot be valid.
        if (n < kBlock) InvalidFormat();
        ReserveMemoryDest(dst, n / kBlock * kBlock);
        // The last whole block is held back for DecryptFinalBlock: of 48 bytes, 32 go through the
        // pump and 16 are checked there. Bytes after the last whole block are not read.
        RunWholeBlocks(pump, ctx.get(), (n / kBlock - 1) * kBlock, n, progress);
        DecryptFinalBlock(src, dst, ctx.get());
    }
}

void StreamCBC(QIODevice& src, QIODevice& dst, const void* key, int keyLen, bool encrypt,
               const TCipherProgressEvent& progress)
{
    const int64_t n = Remaining(src);
    uint8_t chain[kBlock];
    EvpCtx ctx;
    if (encrypt) {
        // Leading block: random bytes encrypted as a single block; it is the first chaining value.
        fl::RandomFill(chain, kBlock);
        {
            EvpCtx ecb;
            InitCtx(ecb.get(), key, keyLen, false, nullptr, true);
            // ECB with the same key, in a context of its own, because the main context is set up
            // for CBC with the result of this step as its IV.
            Update(ecb.get(), chain, chain, kBlock);
        }
        ReserveMemoryDest(dst, AESStreamSize(n, etAES_CBC));
        // Written directly, without passing through the CBC context, so that the reader can take
        // it as its IV. 40 bytes of data become 16 + 32 + 16 = 64.
        WriteAll(dst, chain, kBlock);
        InitCtx(ctx.get(), key, keyLen, true, chain, true);
        Pump pump(src, dst);
        RunWholeBlocks(pump, ctx.get(), n / kBlock * kBlock, n, progress);
        EncryptFinalBlock(src, dst, ctx.get(), static_cast<int>(n % kBlock));
    } else {
        // The shortest valid input is the leading block plus a final block.
        if (n < 2 * kBlock) InvalidFormat();
        // The leading block serves only as the IV and is never decrypted.
        if (ReadUpTo(src, chain, kBlock) != kBlock) InvalidFormat();
        ReserveMemoryDest(dst, (n / kBlock - 1) * kBlock);
        InitCtx(ctx.get(), key, keyLen, true, chain, false);
        Pump pump(src, dst);
        // Both the leading and the final block are left out: of 64 bytes, or four blocks, two go
        // through the pump.
        RunWholeBlocks(pump, ctx.get(), (n / kBlock - 2) * kBlock, n, progress);
        DecryptFinalBlock(src, dst, ctx.get());
    }
}

} // namespace

// ---- AES -------------------------------------------------------------------------------------

TAESContext::TAESContext() = default;

TAESContext::~TAESContext()
{
    // OpenSSL accepts null here, so a context that never got a key can be destroyed too.
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(Ctx));
}

// Prepares a context for the single-block calls. It may be called again on the same context with
// another key or direction; the OpenSSL object is then reused. The mode is ECB, so no state passes
// from one block to the next.
void AESExpandKey(const void* Key, int KeyLen, TAESContext& Context, bool Encrypt)
{
    if (!Context.Ctx) {
        Context.Ctx = EVP_CIPHER_CTX_new();
        if (!Context.Ctx) throw std::bad_alloc();
    }
    const int n = InitCtx(static_cast<EVP_CIPHER_CTX*>(Context.Ctx), Key, KeyLen, false, nullptr, Encrypt);
    Context.Encrypt = Encrypt ? 1 : 0;
    // Gives 10 rounds for a key of 16 bytes, 12 for 24 and 14 for 32.
    Context.Rounds = n / 4 + 6;
}

// Replaces the 16 bytes at Block by their encrypted or decrypted form; the direction was fixed by
// AESExpandKey.
void AESCryptBlock(TAESContext& Context, uint8_t* Block)
{
    if (!Context.Ctx) throw ECipherException(QStringLiteral("AES key not set."));
    Update(static_cast<EVP_CIPHER_CTX*>(Context.Ctx), Block, Block, kBlock);
}

// One CBC step on top of the ECB context, with the chaining left to the caller. When encrypting,
// the next Chain is the Block just produced. When decrypting, it is the encrypted block as it was
// before the call, which the caller has to save first because Block is overwritten.
void AESCryptBlockCBC(TAESContext& Context, const uint8_t* Chain, uint8_t* Block)
{
    if (Context.Encrypt) {
        for (int i = 0; i < kBlock; ++i) Block[i] ^= Chain[i];
        AESCryptBlock(Context, Block);
    } else {
        AESCryptBlock(Context, Block);
        for (int i = 0; i < kBlock; ++i) Block[i] ^= Chain[i];
    }
}

int64_t AESDecryptECBInPlace(TAESContext& Context, uint8_t* Data, int64_t Len)
{
    // Needs a context that AESExpandKey prepared for decryption; one prepared for encryption is
    // refused with the same message as an empty one.
    if (!Context.Ctx || Context.Encrypt) throw ECipherException(QStringLiteral("AES key not set."));
    if (Len < kBlock || Len % kBlock != 0) InvalidFormat();
    Update(static_cast<EVP_CIPHER_CTX*>(Context.Ctx), Data, Data, Len);
    const int count = FinalBlockCount(Data + Len - kBlock);
    if (count < 0) {
        // With a wrong count the whole buffer is wiped, not just the last block, so nothing that
        // was decrypted stays in it.
        OPENSSL_cleanse(Data, static_cast<std::size_t>(Len));
        InvalidFormat();
    }
    // The final block is replaced by its count: 48 bytes with a count of 5 give 37 plain bytes.
    return Len - kBlock + count;
}

void AESStreamECB(QIODevice& Source, QIODevice& Dest, const void* Key, int KeyLen, bool Encrypt,
                  const TCipherProgressEvent& OnProgress)
{
    StreamECB(Source, Dest, Key, KeyLen, Encrypt, OnProgress);
}

void AESStreamCBC(QIODevice& Source, QIODevice& Dest, const void* Key, int KeyLen, bool Encrypt,
                  const TCipherProgressEvent& OnProgress)
{
    StreamCBC(Source, Dest, Key, KeyLen, Encrypt, OnProgress);
}

void AESStreamBuiltInKey(QIODevice& Source, QIODevice& Dest, bool Encrypt)
{
    const TKey128& key = fl::BuiltinSettingStringKey();
    StreamECB(Source, Dest, key.data(), static_cast<int>(key.size()), Encrypt, {});
}

int64_t AESStreamSize(int64_t PlainSize, TEncryptionType Mode)
{
    // The final block is always added, and CBC adds the leading one: 0 bytes give 16 in ECB, 16
    // give 32, and 40 give 48 in ECB or 64 in CBC. AESEncryptInPlace sizes its buffer with this,
    // so the result must be exact and not just an upper bound.
    const int64_t blocks = std::max<int64_t>(0, PlainSize) / kBlock + (Mode == etAES_CBC ? 2 : 1);
    return blocks * kBlock;
}

// Decrypts inside the caller's buffer without moving the text; PlainOffset and PlainSize tell
// where it lies. In CBC, 64 bytes with a count of 8 give offset 16 and size 40.
void AESDecryptInPlace(void* Data, int64_t Size, const void* Key, int KeyLen, TEncryptionType Mode,
                       int64_t& PlainOffset, int64_t& PlainSize)
{
    if (Mode != etAES_ECB && Mode != etAES_CBC) throw ECipherException(QStringLiteral("Unknown cipher mode."));
    const bool cbc = Mode == etAES_CBC;
    auto* p = static_cast<uint8_t*>(Data);
    const int64_t lead = cbc ? kBlock : 0;
    if (Size < lead + kBlock) InvalidFormat();
    // Like the stream form: whole blocks only, whatever follows the last one is ignored.
    const int64_t blocks = (Size - lead) / kBlock;
    EvpCtx ctx;
    // In CBC the first 16 bytes of the buffer are the IV, and decryption starts after them.
    InitCtx(ctx.get(), Key, KeyLen, cbc, cbc ? p : nullptr, false);
    uint8_t* body = p + lead;
    Update(ctx.get(), body, body, blocks * kBlock);
    uint8_t* last = body + (blocks - 1) * kBlock;
    const int count = FinalBlockCount(last);
    if (count < 0) {
        OPENSSL_cleanse(last, kBlock);
        InvalidFormat();
    }
    // Clears everything after the plain bytes, including the count. The count is at most 15, so at
    // least one zero byte follows the text inside the buffer.
    OPENSSL_cleanse(last + count, static_cast<size_t>(kBlock - count));
    PlainOffset = lead;
    PlainSize = (blocks - 1) * kBlock + count;
}

void AESEncryptInPlace(QByteArray& Data, const void* Key, int KeyLen, TEncryptionType Mode)
{
    if (Mode != etAES_ECB && Mode != etAES_CBC) throw ECipherException(QStringLiteral("Unknown cipher mode."));
    const bool cbc = Mode == etAES_CBC;
    const int64_t n = Data.size();
    const int64_t lead = cbc ? kBlock : 0;
    const int64_t whole = n / kBlock * kBlock;
    const int remainder = static_cast<int>(n - whole);
    // The buffer takes its final size before the pointer into it is fetched, since growing may
    // move it.
    Data.resize(static_cast<qsizetype>(AESStreamSize(n, Mode)));
    auto* p = reinterpret_cast<uint8_t*>(Data.data());
    uint8_t chain[kBlock];
    if (cbc) {
        // The text makes room for the leading block. The two areas overlap, so this has to be
        // memmove: 40 bytes move from 0..39 to 16..55.
        std::memmove(p + lead, p, static_cast<size_t>(n));
        // Leading block: random bytes encrypted as a single block; it is the first chaining value.
        fl::RandomFill(chain, kBlock);
        EvpCtx ecb;
        InitCtx(ecb.get(), Key, KeyLen, false, nullptr, true);
        Update(ecb.get(), chain, chain, kBlock);
        std::memcpy(p, chain, kBlock);
    }
    // The final block: remainder zero-padded, count in byte 15.
    uint8_t* last = p + lead + whole;
    // Built in a zeroed block of its own, because the bytes gained by the resize are not
    // initialised and the padding has to be zero for the reader to accept it.
    uint8_t block[kBlock] = {};
    std::memcpy(block, last, static_cast<size_t>(remainder));
    block[15] = static_cast<uint8_t>(remainder);
    std::memcpy(last, block, kBlock);
    OPENSSL_cleanse(block, sizeof block);
    EvpCtx ctx;
    InitCtx(ctx.get(), Key, KeyLen, cbc, cbc ? chain : nullptr, true);
    // The whole blocks and the final one are encrypted in place in a single pass; the leading
    // block in front is already complete.
    Update(ctx.get(), p + lead, p + lead, whole + kBlock);
}

// Encrypts data that arrives in pieces and hands the result to Out. In CBC the leading block is
// put out from inside the constructor, so whatever Out writes to must be ready by then.
TAESStreamWriter::TAESStreamWriter(const void* Key, int KeyLen, TEncryptionType Mode, TOut Out) : FOut(std::move(Out))
{
    if (Mode != etAES_ECB && Mode != etAES_CBC) throw ECipherException(QStringLiteral("Unknown cipher mode."));
    const bool cbc = Mode == etAES_CBC;
    auto* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) throw std::bad_alloc();
    FCtx = ctx;
    uint8_t chain[kBlock];
    if (cbc) {
        // Leading block: random bytes encrypted as a single block; it is the first chaining value.
        fl::RandomFill(chain, kBlock);
        EvpCtx ecb;
        InitCtx(ecb.get(), Key, KeyLen, false, nullptr, true);
        Update(ecb.get(), chain, chain, kBlock);
    }
    InitCtx(ctx, Key, KeyLen, cbc, cbc ? chain : nullptr, true);
    if (cbc) FOut(reinterpret_cast<const char*>(chain), kBlock);
}

// Does not finish the stream. Without a call of Finish before it, the pending bytes and the final
// block are never put out.
TAESStreamWriter::~TAESStreamWriter()
{
    OPENSSL_cleanse(FPending, sizeof FPending);
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(FCtx));
}

// Changes the caller's buffer: whole blocks are encrypted where they lie and the rest is wiped
// after being copied to FPending. With 10 bytes pending, 30 new ones first complete a block with
// 6, then 16 go out directly and 8 stay pending. What Out receives points into these buffers, so
// it has to be used before Out returns.
void TAESStreamWriter::Write(char* Data, int64_t Len)
{
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(FCtx);
    auto* p = reinterpret_cast<uint8_t*>(Data);
    if (FPendingLen > 0) {
        const int take = static_cast<int>(std::min<int64_t>(Len, kBlock - FPendingLen));
        std::memcpy(FPending + FPendingLen, p, static_cast<size_t>(take));
        OPENSSL_cleanse(p, static_cast<size_t>(take));
        FPendingLen += take;
        p += take;
        Len -= take;
        // The new data was too short to fill the block and has been used up, so there is nothing
        // left to encrypt yet.
        if (FPendingLen < kBlock) return;
        Update(ctx, FPending, FPending, kBlock);
        FOut(reinterpret_cast<const char*>(FPending), kBlock);
        FPendingLen = 0;
    }
    const int64_t whole = Len / kBlock * kBlock;
    if (whole > 0) {
        Update(ctx, p, p, whole);
        FOut(reinterpret_cast<const char*>(p), whole);
    }
    FPendingLen = static_cast<int>(Len - whole);
    std::memcpy(FPending, p + whole, static_cast<size_t>(FPendingLen));
    OPENSSL_cleanse(p + whole, static_cast<size_t>(FPendingLen));
}

void TAESStreamWriter::Finish()
{
    // A second call must not put out another final block. The flag is set before the output, so a
    // call that failed in Out is not repeated either. No Write may follow.
    if (FFinished) return;
    FFinished = true;
    // The final block: remainder zero-padded, count in byte 15.
    std::memset(FPending + FPendingLen, 0, static_cast<size_t>(kBlock - FPendingLen));
    FPending[15] = static_cast<uint8_t>(FPendingLen);
    Update(static_cast<EVP_CIPHER_CTX*>(FCtx), FPending, FPending, kBlock);
    FOut(reinterpret_cast<const char*>(FPending), kBlock);
    FPendingLen = 0;
}

// Lets a routine written for streams work on byte arrays. An exception from Run passes through,
// and the partial output is dropped with it.
QByteArray StreamBytes(const QByteArray& Data, const std::function<void(QIODevice& Source, QIODevice& Dest)>& Run)
{
    // QBuffer wants a pointer to an array it could change, hence the copy. The two share their
    // bytes, since the buffer is only read.
    QByteArray in = Data;
    QBuffer src(&in);
    src.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dst(&out);
    dst.open(QIODevice::WriteOnly);
    Run(src, dst);
    dst.close();
    return out;
}

QByteArray AESCryptBytes(const QByteArray& Data, const void* Key, int KeyLen, TEncryptionType Mode, bool Encrypt)
{
    return StreamBytes(Data, [&](QIODevice& src, QIODevice& dst) {
        if (Mode == etAES_CBC)
            StreamCBC(src, dst, Key, KeyLen, Encrypt, {});
        else if (Mode == etAES_ECB)
            StreamECB(src, dst, Key, KeyLen, Encrypt, {});
        else
            throw ECipherException(QStringLiteral("Unknown cipher mode."));
    });
}

// ---- zlib ----------------------------------------------------------------------------------

namespace {

// Ends the zlib stream on each way out, exceptions included. It must stay where it is once
// started, because zlib's inner state points back to the z_stream.
class ZStream {
public:
    // Zeroed allocator fields make zlib use its own allocation functions, and inflateInit2 also
    // reads the input fields.
    explicit ZStream(bool deflate) : FDeflate(deflate) { std::memset(&FZ, 0, sizeof FZ); }
    ~ZStream()
    {
        if (FActive) FDeflate ? deflateEnd(&FZ) : inflateEnd(&FZ);
    }
    z_stream& operator*() { return FZ; }
    z_stream* operator->() { return &FZ; }
    // To be called only after a successful init, so that the destructor does not end a stream that
    // was never started.
    void SetActive() { FActive = true; }

private:
    z_stream FZ;
    bool FDeflate;
    bool FActive = false;
};

QString ZMessage(const z_stream& z, int rc)
{
    // zlib sets a message of its own only for some errors; for the others its general text for the
    // code is used.
    if (z.msg) return QString::fromLatin1(z.msg);
    return QString::fromLatin1(zError(rc));
}

} // namespace

void CompressStream(QIODevice& Source, QIODevice& Dest, const TCipherProgressEvent& OnProgress, int Level)
{
    int zlevel = Z_DEFAULT_COMPRESSION;
    // Level 2 and unknown values stay with zlib's default. Level 0 only stores the data, which
    // EncryptDocumentBytes uses.
    switch (Level) {
    case 0: zlevel = Z_NO_COMPRESSION; break;
    case 1: zlevel = Z_BEST_SPEED; break;
    case 3: zlevel = Z_BEST_COMPRESSION; break;
    default: break;
    }
    const int64_t total = Remaining(Source);
    // A small source (an icon) gets buffers and a hash table of its size: zeroing and wiping two
    // whole chunks and a full compressor state would cost far more than compressing it. The
    // window stays whole: readers check the stream's header.
    const bool small = !Source.isSequential() && total < kZlibChunk;
    int memLevel = 8;
    if (small) {
        // zlib's hash table has 2^(memLevel + 7) entries, and the loop looks for the first size
        // that covers the source. For 3000 bytes 2048 is too small, so it stops at level 5 with
        // 4096.
        memLevel = 1;
        while (memLevel < 8 && (int64_t(1) << (memLevel + 7)) < total) ++memLevel;
    }
    ZStream z(true);
    if (deflateInit2(&*z, zlevel, Z_DEFLATED, 15, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZCompressionError(QStringLiteral("Compression failed."));
    z.SetActive();
    const uInt inSize = small ? uInt(std::max<int64_t>(1, total)) : uInt(kZlibChunk);
    // The bound is asked for after deflateInit2, because it depends on the settings of the stream.
    // A small source then usually fits into one output buffer.
    const uInt outSize = small ? uInt(std::min<uLong>(kZlibChunk, deflateBound(&*z, uLong(total)))) : uInt(kZlibChunk);
    fl::SecureBuffer in(inSize);  // zero-filled before the first read and wiped on release
    fl::SecureBuffer out(outSize);
    int64_t readSoFar = 0;
    // Calls deflate until it has nothing more to give. A full output buffer means that more may be
    // waiting, so the loop goes on. If nothing was, the next call returns Z_BUF_ERROR with no
    // output, which is harmless and ends the loop. With Z_FINISH only the end of the stream
    // counts.
    auto drain = [&](int flush) {
        int rc;
        do {
            z->next_out = out.data();
            z->avail_out = outSize;
            rc = deflate(&*z, flush);
            if (rc == Z_STREAM_ERROR) throw EZCompressionError(ZMessage(*z, rc));
            WriteAll(Dest, out.data(), outSize - z->avail_out);
        } while (z->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    for (;;) {
        const int64_t got = ReadUpTo(Source, in.data(), inSize);
        if (got <= 0) break;
        readSoFar += got;
        z->next_in = in.data();
        z->avail_in = static_cast<uInt>(got);
        drain(Z_NO_FLUSH);
        if (OnProgress) {
            bool abort = false;
            OnProgress(readSoFar, total, abort);
            if (abort) throw EAbort();
        }
    }
    // All input has been taken by now. This step also runs for an empty source, which therefore
    // still gives a complete zlib stream and not an empty output.
    z->next_in = nullptr;
    z->avail_in = 0;
    drain(Z_FINISH);
}

void DecompressStream(QIODevice& Source, QIODevice& Dest, const TCipherProgressEvent& OnProgress, int64_t MaxOutput)
{
    ZStream z(false);
    if (inflateInit2(&*z, 15) != Z_OK) throw EZDecompressionError(QStringLiteral("Decompression failed."));
    z.SetActive();

    const int64_t sourceTotal = Remaining(Source);
    // A small source gets small buffers (see CompressStream); its output grows in steps.
    const bool small = !Source.isSequential() && sourceTotal < kZlibChunk;
    const uInt inSize = small ? uInt(std::max<int64_t>(1, sourceTotal)) : uInt(kZlibChunk);
    // Four times the source, between 4 KiB and 256 KiB: 500 bytes get 4096, and 3000 get 12,000. A
    // larger result is just written in several rounds.
    const uInt outSize = small ? uInt(std::min<int64_t>(kZlibChunk, std::max<int64_t>(4096, sourceTotal * 4))) : uInt(kZlibChunk);
    fl::SecureBuffer in(inSize);
    fl::SecureBuffer out(outSize);
    int64_t consumed = 0, written = 0;
    bool done = false;
    while (!done) {
        const int64_t got = ReadUpTo(Source, in.data(), inSize);
        // Only the end mark of the stream leaves the loop normally, so an empty or cut-off source
        // ends here.
        if (got <= 0) throw EZDecompressionError(QStringLiteral("Unexpected end of compressed data."));
        z->next_in = in.data();
        z->avail_in = static_cast<uInt>(got);
        // A full output buffer can mean that inflate still holds output although the input is used
        // up, so it is called once more in that case.
        while (!done && (z->avail_in > 0 || z->avail_out == 0)) {
            z->next_out = out.data();
            z->avail_out = outSize;
            const int rc = inflate(&*z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
                throw EZDecompressionError(ZMessage(*z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
            const int64_t produced = outSize - z->avail_out;
            // Checked before the write, so the destination never receives more than MaxOutput
            // bytes. A negative MaxOutput means no limit.
            if (MaxOutput >= 0 && written + produced > MaxOutput)
                throw EZDecompressionError(QStringLiteral("Out of memory."));
            WriteAll(Dest, out.data(), produced);
            written += produced;
            if (rc == Z_STREAM_END) done = true;
            else if (rc == Z_BUF_ERROR) break; // needs more input
        }
        consumed += got - z->avail_in;
        // Input is read in large pieces and may reach past the end of the stream. If 1000 bytes
        // were read and 24 not used, the position goes back by 24.
        if (done && z->avail_in > 0 && !Source.isSequential())
            Source.seek(Source.pos() - z->avail_in); // leave what follows the zlib stream unread
        // With 1000 of 4000 input bytes consumed and 4000 bytes written, the estimate is 16,000.
        // Once all input is used it equals the bytes written, so the last report is complete.
        if (OnProgress) {
            // The inflated size is unknown up front: estimate it from the share of input consumed.
            const int64_t estimate =
                consumed > 0 && sourceTotal > consumed ? static_cast<int64_t>(double(written) * sourceTotal / consumed) : written;
            bool abort = false;
            OnProgress(written, std::max(estimate, written), abort);
            if (abort) throw EAbort();
        }
    }
}

namespace {
// The scratch streams here only grow, so nothing lies beyond their size: zeroing the whole
// capacity would touch pages that never held data (for a large document, hundreds of MiB).
void WipeMemoryStream(QBuffer& b)
{
    QByteArray& data = b.buffer();
    // Zeroed before the array is released, since freeing memory does not clear it.
    if (!data.isEmpty())
        fl::SecureZero(data.data(), static_cast<std::size_t>(data.size()));
    data = QByteArray();
    b.seek(0);
}
} // namespace

QByteArray EncryptDocumentBytes(QIODevice& Source, const TKey256& Key, TEncryptionType Mode)
{
    if (Mode != etAES_ECB && Mode != etAES_CBC) return {};
    // Stored deflate adds 5 bytes per block (of up to 64 KiB), plus the header and checksum;
    // the cipher adds up to two blocks. Reserved once, so the buffer never moves.
    const int64_t n = Remaining(Source);
    QByteArray data;
    // For 1,000,000 bytes in CBC this reserves 1,000,208. If the buffer had to grow later, the old
    // block would be freed with plain data still in it.
    data.reserve(static_cast<qsizetype>(AESStreamSize(n + n / 8000 + 64, Mode)));
    try {
        QBuffer work(&data);
        work.open(QIODevice::WriteOnly);
        CompressStream(Source, work, {}, 0);
        // The stream has to be done with the array before AESEncryptInPlace resizes it directly.
        // The encryption then overwrites the compressed plain data in place.
        work.close();
        AESEncryptInPlace(data, Key.data(), 32, Mode);
    } catch (...) {
        // At this point the array may still hold plain data, so it is wiped before the exception
        // goes on.
        fl::SecureClear(data);
        throw;
    }
    return data;
}

void EncryptDocumentStream(QIODevice& Source, QIODevice& Dest, const TKey256& Key, TEncryptionType Mode)
{
    // The complete result is built in memory first, so a failure in compressing or encrypting
    // writes nothing to Dest. An unknown mode gives an empty array, and Dest stays as it was.
    const QByteArray data = EncryptDocumentBytes(Source, Key, Mode);
    WriteAll(Dest, data.constData(), data.size());
}

void DecryptDocumentStream(QIODevice& Source, QIODevice& Dest, const TKey256& Key, TEncryptionType Mode)
{
    if (Mode != etAES_ECB && Mode != etAES_CBC) return;
    // The decrypted data is held back in memory because a wrong key shows only at the final block.
    // Dest gets nothing before that check has passed.
    QBuffer work;
    work.open(QIODevice::ReadWrite);
    try {
        if (Mode == etAES_CBC)
            AESStreamCBC(Source, work, Key.data(), 32, false);
        else
            AESStreamECB(Source, work, Key.data(), 32, false);
        // Decrypting left the position at the end; the unpacking has to start from the beginning.
        work.seek(0);
        DecompressStream(work, Dest);
    } catch (...) {
        WipeMemoryStream(work);
        throw;
    }
    WipeMemoryStream(work);
}

// ---- Base64 --------------------------------------------------------------------------------

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reverse of kB64, built at compile time: "A" gives 0, "/" gives 63, and each character
// outside the alphabet, "=" included, gives -1. DecodeB64 relies on the negative value to test
// four characters at once.
struct B64Table {
    int8_t v[256];
    constexpr B64Table() : v{}
    {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<int8_t>(i);
    }
};
constexpr B64Table kB64Dec;

[[noreturn]] void InvalidBase64()
{
    throw Exception(QStringLiteral("Invalid Base64 Character"));
}

// Encodes len bytes (len % 3 == 0 unless this is the end) into out; returns characters written.
int64_t EncodeB64(const uint8_t* in, int64_t len, char* out)
{
    char* o = out;
    int64_t i = 0;
    for (; i + 3 <= len; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit values: "Man" is 0x4D616E
        // and becomes "TWFu". The room at out must be (len + 2) / 3 * 4 characters.
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kB64[v >> 18];
        o[1] = kB64[(v >> 12) & 63];
        o[2] = kB64[(v >> 6) & 63];
        o[3] = kB64[v & 63];
        o += 4;
    }
    const int64_t rest = len - i;
    // One leftover byte gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (rest == 1) {
        const uint32_t v = uint32_t(in[i]) << 16;
        o[0] = kB64[v >> 18];
        o[1] = kB64[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
        o += 4;
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        o[0] = kB64[v >> 18];
        o[1] = kB64[(v >> 12) & 63];
        o[2] = kB64[(v >> 6) & 63];
        o[3] = '=';
        o += 4;
    }
    return o - out;
}

#if defined(__x86_64__)
// Sixteen characters at a time while they are all of the alphabet; returns how many characters
// it took (a multiple of 16). It stops 8 characters before the end, so that the last group (the
// only one that may be padded) and every fault are left to the one-at-a-time loop, and its
// 16-byte stores of 12 bytes stay inside the caller's room.
__attribute__((target("ssse3"))) int64_t DecodeB64Vector(const uint8_t* in, int64_t len, uint8_t* out)
{
    // SSE compares signed bytes and only for strictly greater or less, so the limits are moved out
    // by one to include lo and hi.
    auto range = [](__m128i x, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(x, _mm_set1_epi8(char(hi + 1))));
    };
    // Each 32-bit lane holds three bytes in reverse order. The shuffle turns them round, closes
    // the gaps to 12 bytes in a row and fills the last four with zeros.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int64_t i = 0;
    // With 24 characters left there is room for 18 bytes of output, enough for a 16-byte store.
    // The four zeros it adds are overwritten by the next round or by the loop in DecodeB64.
    for (; i + 24 <= len; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Bytes from 0x80 up are negative and fall outside every range.
        const __m128i upper = range(x, 'A', 'Z'), lower = range(x, 'a', 'z'), digit = range(x, '0', '9');
        const __m128i plus = _mm_cmpeq_epi8(x, _mm_set1_epi8('+')), slash = _mm_cmpeq_epi8(x, _mm_set1_epi8('/'));
        const __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
        if (_mm_movemask_epi8(valid) != 0xFFFF)
            break;
        // Each valid byte belongs to exactly one class, so the masked shifts can be joined with
        // "or". Added to the character they give its value: "A" 65 - 65 = 0, "a" 97 - 71 = 26, "0"
        // 48 + 4 = 52, "+" 43 + 19 = 62, "/" 47 + 16 = 63.
        __m128i shift = _mm_and_si128(upper, _mm_set1_epi8(-65));
        shift = _mm_or_si128(shift, _mm_and_si128(lower, _mm_set1_epi8(-71)));
        shift = _mm_or_si128(shift, _mm_and_si128(digit, _mm_set1_epi8(4)));
        shift = _mm_or_si128(shift, _mm_and_si128(plus, _mm_set1_epi8(19)));
        shift = _mm_or_si128(shift, _mm_and_si128(slash, _mm_set1_epi8(16)));
        const __m128i v = _mm_add_epi8(x, shift);
        // Per group a b c d: two 12-bit words (a << 6 | b, c << 6 | d), then one 24-bit value.
        const __m128i even = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
        // For "TWFu" the values are 19, 22, 5 and 46. The two words become 0x4D6 and 0x16E, and
        // joined below they give 0x4D616E, the three bytes of "Man".
        const __m128i words = _mm_or_si128(_mm_slli_epi16(even, 6), _mm_srli_epi16(v, 8));
        const __m128i value = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(words, _mm_set1_epi32(0xFFFF)), 12),
                                           _mm_srli_epi32(words, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 4 * 3), _mm_shuffle_epi8(value, order));
    }
    return i;
}

// Asked once at start; the processor's features are read first in case this runs before the
// runtime's own initialiser.
const bool kHaveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Decodes len characters (a multiple of 4); padding is allowed only in the last group, and only
// when isLast. Returns bytes written.
// Bytes (file streams) or UTF-16 units (protected values held as text).
template <class Ch>
int64_t DecodeB64(const Ch* in, int64_t len, uint8_t* out, bool isLast)
{
    uint8_t* o = out;
    int64_t i = 0;
#if defined(__x86_64__)
    if constexpr (sizeof(Ch) == 1) {
        if (kHaveSsse3) {
            // Goes on where the vector loop stopped. Each four characters it took have given three
            // bytes, so both positions follow from i.
            i = DecodeB64Vector(in, len, out);
            o += i / 4 * 3;
        }
    }
#endif
    for (; i < len; i += 4) {
        if constexpr (sizeof(Ch) > 1) {
            // The table is looked up with the low byte only; without this test U+0141 would pass
            // as 0x41, the letter "A".
            if ((in[i] | in[i + 1] | in[i + 2] | in[i + 3]) > 0xFF) InvalidBase64();
        }
        const int a = kB64Dec.v[static_cast<uint8_t>(in[i])], b = kB64Dec.v[static_cast<uint8_t>(in[i + 1])];
        const int c = kB64Dec.v[static_cast<uint8_t>(in[i + 2])], d = kB64Dec.v[static_cast<uint8_t>(in[i + 3])];
        // One -1 among the four makes the joined value negative, so a single test covers the whole
        // group.
        if ((a | b | c | d) >= 0) {
            const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o += 3;
            continue;
        }
        // Only the very last group may carry "=" padding: "xx==" or "xxx=".
        if (!isLast || i + 4 != len || a < 0 || b < 0 || in[i + 3] != '=') InvalidBase64();
        // Two characters carry one byte: "TQ==" has the values 19 and 16, and 19 << 2 | 16 >> 4 is
        // 77, the letter "M".
        if (in[i + 2] == '=') {
            o[0] = uint8_t((a << 2) | (b >> 4));
            o += 1;
        } else if (c >= 0) {
            const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6);
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o += 2;
        } else {
            InvalidBase64();
        }
    }
    return o - out;
}

} // namespace

void Base64EncodeStream(QIODevice& Source, QIODevice& Dest)
{
    constexpr int64_t kIn = 45 * 4096; // multiple of the 45-byte line chunk and of 3
    fl::SecureBuffer in(kIn);
    QByteArray out(kIn / 3 * 4, Qt::Uninitialized);
    ReserveMemoryDest(Dest, (Remaining(Source) + 2) / 3 * 4);
    for (;;) {
        const int64_t got = ReadUpTo(Source, in.data(), kIn);
        if (got <= 0) break;
        // ReadUpTo gives fewer than kIn bytes only at the end of the data, and kIn is a multiple
        // of 3, so padding can appear only in the last piece.
        const int64_t n = EncodeB64(in.data(), got, out.data());
        WriteAll(Dest, out.constData(), n);
        if (got < kIn) break;
    }
}

TBase64StreamWriter::TBase64StreamWriter(TOut Out) : FOut(std::move(Out))
{
    FText.reserve(256 * 1024 + 4);
}

void TBase64StreamWriter::Emit()
{
    if (FText.isEmpty()) return;
    FOut(FText.constData(), FText.size());
    // Unlike clear(), resize(0) keeps the reserved memory for the next piece.
    FText.resize(0);
}

// Gives the same text as encoding all the data in one go, however it is cut up. Of 4 bytes, three
// are encoded and one is carried over; 5 more then complete that group with two and fill another
// with three.
void TBase64StreamWriter::Write(const char* Data, int64_t Len)
{
    auto* p = reinterpret_cast<const uint8_t*>(Data);
    while (FCarryLen > 0 && FCarryLen < 3 && Len > 0) {
        FCarry[FCarryLen++] = *p++;
        --Len;
    }
    if (FCarryLen == 3) {
        const qsizetype at = FText.size();
        FText.resize(at + 4);
        EncodeB64(FCarry, 3, FText.data() + at);
        FCarryLen = 0;
    }
    constexpr int64_t kRoom = 256 * 1024;
    while (Len >= 3) {
        if (FText.size() + 4 > kRoom) Emit();
        // Limited by both the data and the room left in whole groups. The Emit above guarantees
        // room for one group, so n is at least 3 and the loop moves on.
        const int64_t n = std::min<int64_t>(Len / 3, (kRoom - FText.size()) / 4) * 3;
        const qsizetype at = FText.size();
        FText.resize(at + n / 3 * 4);
        EncodeB64(p, n, FText.data() + at);
        p += n;
        Len -= n;
    }
    // At most two bytes are left, and the carry is empty here, because a carry that was not
    // completed above means that the data had run out.
    for (; Len > 0; --Len) FCarry[FCarryLen++] = *p++;
    if (FText.size() >= kRoom) Emit();
}

// Puts out the one or two carried bytes as a padded group and then the collected text. Call it
// once at the end: a later Write would place text after the padding.
void TBase64StreamWriter::Finish()
{
    if (FCarryLen > 0) {
        const qsizetype at = FText.size();
        FText.resize(at + 4);
        EncodeB64(FCarry, FCarryLen, FText.data() + at);
        FCarryLen = 0;
    }
    Emit();
}

// Gives Count characters of the Base64 text of Data from position From on, without encoding what
// lies before them. The range has to lie within the (Len + 2) / 3 * 4 characters of the whole
// text. For From = 2 and Count = 8 it copies two characters of group 0, encodes group 1 directly
// and copies two of group 2.
void Base64EncodeRange(const void* Data, int64_t Len, int64_t From, char* Out, int64_t Count)
{
    auto* in = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const int64_t group = From / 4;
        const int within = static_cast<int>(From % 4);
        if (within != 0 || Count < 4) {
            // A group cut by the range: encode it whole and take the part asked for.
            char four[4];
            EncodeB64(in + group * 3, std::min<int64_t>(3, Len - group * 3), four);
            const int n = static_cast<int>(std::min<int64_t>(Count, 4 - within));
            std::memcpy(Out, four + within, static_cast<size_t>(n));
            Out += n;
            From += n;
            Count -= n;
            continue;
        }
        const int64_t groups = Count / 4;
        // The last group may have fewer than three bytes left. EncodeB64 then pads it, so the
        // number of characters written is still four per group.
        const int64_t bytes = std::min<int64_t>(groups * 3, Len - group * 3);
        const int64_t written = EncodeB64(in + group * 3, bytes, Out);
        Out += written;
        From += written;
        Count -= written;
    }
}

void Base64DecodeStream(QIODevice& Source, QIODevice& Dest)
{
    // A multiple of 4, so a full read never cuts a group in two.
    constexpr int64_t kIn = 88 * 4096;
    fl::SecureBuffer in(kIn);
    fl::SecureBuffer out(kIn / 4 * 3);
    ReserveMemoryDest(Dest, Remaining(Source) / 4 * 3);
    for (;;) {
        const int64_t got = ReadUpTo(Source, in.data(), kIn);
        if (got <= 0) break;
        // DecodeB64 accepts padding only in the last piece. The second test covers a text that
        // fills the buffer exactly.
        const bool last = got < kIn || Remaining(Source) == 0;
        if (got % 4 != 0) {
            // Characters outside the alphabet take precedence over the short trailing group.
            for (int64_t i = 0; i < got; ++i)
                if (kB64Dec.v[in.data()[i]] < 0 && in.data()[i] != '=') InvalidBase64();
            InvalidBase64();
        }
        const int64_t n = DecodeB64(in.data(), got, out.data(), last);
        WriteAll(Dest, out.data(), n);
        if (last) break;
    }
}

QByteArray Base64Encode(const QByteArray& Data)
{
    QByteArray out((Data.size() + 2) / 3 * 4, Qt::Uninitialized);
    EncodeB64(reinterpret_cast<const uint8_t*>(Data.constData()), Data.size(), out.data());
    return out;
}

// Out needs Len / 4 * 3 bytes. The result is the number really written, which padding makes one or
// two smaller: 8 characters ending in "==" give 4.
int64_t Base64DecodeBuffer(const char16_t* Text, int64_t Len, uint8_t* Out)
{
    if (Len % 4 != 0) InvalidBase64();
    return DecodeB64(Text, Len, Out, true);
}

int64_t Base64DecodeBuffer(const char* Text, int64_t Len, uint8_t* Out)
{
    if (Len % 4 != 0) InvalidBase64();
    return DecodeB64(reinterpret_cast<const uint8_t*>(Text), Len, Out, true);
}

QByteArray Base64Decode(const QByteArray& Text)
{
    if (Text.size() % 4 != 0) InvalidBase64();
    QByteArray out(Text.size() / 4 * 3, Qt::Uninitialized);
    const int64_t n = DecodeB64(reinterpret_cast<const uint8_t*>(Text.constData()), Text.size(),
                                reinterpret_cast<uint8_t*>(out.data()), true);
    // The array was sized as if there were no padding, so one or two bytes may be left over at its
    // end.
    out.truncate(n);
    return out;
}

int64_t Base64DecodeInto(const char* Text, int64_t Len, char* Out)
{
    if (Len % 4 != 0) InvalidBase64();
    const auto* in = reinterpret_cast<const uint8_t*>(Text);
    auto* out = reinterpret_cast<uint8_t*>(Out);
    // A large text (a whole database) is decoded in two halves at once. Only the last group may
    // be padded, so the first half gives exactly three bytes a group and the second half's bytes
    // start right after them; a fault in either half fails the whole as it would alone.
    constexpr int64_t kTwoThreadsFrom = int64_t(1) << 20;
    if (Len >= kTwoThreadsFrom && std::thread::hardware_concurrency() > 1) {
        // Rounded down to a multiple of 4, so no group is cut: 1,048,580 characters split into
        // 524,288 and 524,292, and the second half's output starts at byte 393,216. The vector
        // stores of the first half end before that point, so the threads never write to the same
        // bytes.
        const int64_t half = Len / 8 * 4;
        int64_t tail = 0;
        std::exception_ptr failed;
        std::thread second([&] {
            try {
                tail = DecodeB64(in + half, Len - half, out + half / 4 * 3, true);
            } catch (...) {
                // An exception that left the thread function would end the program, so it is kept
                // and thrown again after the join.
                failed = std::current_exception();
            }
        });
        try {
            // Not the last part, so padding in the first half is refused.
            DecodeB64(in, half, out, false);
        } catch (...) {
            // The thread uses local variables of this function, and destroying a std::thread that
            // was not joined ends the program.
            second.join();
            throw;
        }
        second.join();
        if (failed) std::rethrow_exception(failed);
        return half / 4 * 3 + tail;
    }
    return DecodeB64(in, Len, out, true);
}

// Gives an empty string for anything that does not decode, so a caller cannot tell a fault from an
// empty text.
QString Base64DecodeString(const QString& Text)
{
    if (Text.isEmpty()) return QString();
    for (QChar c : Text)
        if (c.unicode() > 127) return QString();
    try {
        QByteArray bytes = Base64Decode(Text.toLatin1());
        fl::ScopedWipe<QByteArray> wipe(bytes);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = decoder.decode(bytes);
        // Bytes that are not valid UTF-8 count as a failure instead of giving a text with
        // replacement characters.
        if (decoder.hasError()) return QString();
        return s;
    } catch (const Exception&) {
        return QString();
    }
}

// ---- LMD digest ----------------------------------------------------------------------------

void LMDHash(void* Digest, int Size, const void* Data, int64_t DataSize)
{
    flcore::LMDHash(Digest, Size, Data, DataSize);
}

void LMDKeyFromPassword(void* Key, int Size, const QString& Password)
{
    // The hash is taken over the ANSI form of the password, whereas PBKDF2KeyFromPassword uses
    // UTF-8. Changing either form would change the keys of existing data.
    QByteArray bytes = fl::ToAnsi(Password);
    fl::ScopedWipe<QByteArray> wipe(bytes);
    LMDHash(Key, Size, bytes.constData(), bytes.size());
}

// ---- PBKDF2 and the other key routines ------------------------------------------------------

void PBKDF2HMACSHA1(void* Key, int Size, const void* Password, int PasswordLen, const void* Salt, int SaltLen,
                    int Iterations)
{
    if (Size <= 0) return;
    // A count of 0 or less stands for 4096 rounds, so both give the same key.
    if (Iterations <= 0) Iterations = 4096;
    static const char kEmpty[1] = {0};
    // Null pointers are replaced by an empty text. Negative lengths become 0, because OpenSSL
    // takes a password length of -1 as a request to measure the text itself.
    if (PKCS5_PBKDF2_HMAC(Password ? static_cast<const char*>(Password) : kEmpty, std::max(PasswordLen, 0),
                          Salt ? static_cast<const unsigned char*>(Salt) : reinterpret_cast<const unsigned char*>(kEmpty),
                          std::max(SaltLen, 0), Iterations, EVP_sha1(), Size, static_cast<unsigned char*>(Key)) != 1)
        throw ECipherException(QStringLiteral("Key derivation failed."));
}

void PBKDF2KeyFromPassword(void* Key, int Size, const QString& Password, const QString& Salt, int Iterations)
{
    QByteArray pass = Password.toUtf8();
    fl::ScopedWipe<QByteArray> wipe(pass);
    const QByteArray salt = Salt.toUtf8();
    PBKDF2HMACSHA1(Key, Size, pass.constData(), static_cast<int>(pass.size()), salt.constData(),
                   static_cast<int>(salt.size()), Iterations);
}

void MakeSecondPassKey(const QString& Password, QString& Hash, TKey128& Key)
{
    if (Password.isEmpty()) {
        Hash.clear();
        Key.fill(0);
        return;
    }
    QByteArray utf8 = Password.toUtf8();
    fl::ScopedWipe<QByteArray> wipe(utf8);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (EVP_Digest(utf8.constData(), static_cast<std::size_t>(utf8.size()), md, &mdLen, EVP_sha1(), nullptr) != 1)
        throw ECipherException(QStringLiteral("SHA-1 failed."));
    // SHA-1 gives 20 bytes, so Hash is 40 lower-case hex digits. The key below comes from the
    // password itself and not from this hash.
    Hash = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(mdLen)).toHex());
    LMDKeyFromPassword(Key.data(), 16, Password);
}

TKey256 DatabaseKeyFromPassword(const QString& Password, TKDFType KDF, const QString& Fingerprint, int Iterations,
                                const TKey256* KeyFileKey)
{
    // An empty password is decided first, so the KDF, the fingerprint and the iterations play no
    // part in that case. Fingerprint is the salt for PBKDF2; the LMD form uses neither it nor the
    // iterations.
    TKey256 key{};
    if (Password.isEmpty())
        key = fl::BuiltinEmptyPasswordKey();
    else if (KDF == kdfLMD)
        LMDKeyFromPassword(key.data(), 32, Password);
    else if (KDF == kdfPBKDF2)
        PBKDF2KeyFromPassword(key.data(), 32, Password, Fingerprint, Iterations);
    else
        throw Exception(QStringLiteral("Unknown KDF type."));
    // The key file is mixed in after any of the cases above, so it also changes the key of an
    // empty password.
    if (KeyFileKey) XorKey256(key, key, *KeyFileKey);
    return key;
}

void XorKey256(TKey256& Out, const TKey256& A, const TKey256& B)
{
    // Works byte by byte, so Out may be the same key as A or B, as DatabaseKeyFromPassword uses
    // it.
    for (std::size_t i = 0; i < Out.size(); ++i) Out[i] = A[i] ^ B[i];
}

// ---- Wipes ---------------------------------------------------------------------------------

const uint8_t* WipePattern()
{
    // Filled at the first call with one random byte repeated throughout, and the same from then
    // on. The language makes the initialisation of a local static happen once even when several
    // threads arrive together.
    static const struct Pattern {
        uint8_t bytes[kWipePatternSize];
        Pattern()
        {
            uint8_t v = 0;
            fl::RandomFill(&v, 1);
            std::memset(bytes, v, sizeof bytes);
        }
    } pattern;
    return pattern.bytes;
}

// Covers the memory with copies of the pattern, the last one cut to fit. Afterwards the bytes hold
// the pattern's value and not necessarily zero, so a wiped key must not be recognised by comparing
// it with zeros.
void WipeMemory(void* Data, std::size_t Size)
{
    auto* p = static_cast<uint8_t*>(Data);
    const uint8_t* pat = WipePattern();
    while (Size > 0) {
        const std::size_t n = std::min<std::size_t>(Size, kWipePatternSize);
        std::memcpy(p, pat, n);
        p += n;
        Size -= n;
    }
    // Keeps the stores: the memory counts as read afterwards.
    __asm__ __volatile__("" : : "r"(Data) : "memory");
}

void WipeKey256(TKey256& Key)
{
    WipeMemory(Key.data(), Key.size());
}

void WipeKey128(TKey128& Key)
{
    WipeMemory(Key.data(), Key.size());
}

void WipeBytesStream(QBuffer& Stream)
{
    try {
        // The overwriting goes through write, so the stream has to be open for writing for this
        // call to have an effect.
        if (!Stream.isOpen() || !Stream.isWritable()) return;
        Stream.seek(0);
        const qint64 size = Stream.size();
        while (Stream.pos() < size) {
            if (Stream.write(reinterpret_cast<const char*>(WipePattern()), kWipePatternSize) <= 0) break;
        }
    } catch (...) {
    }
}

// ---- CRC-32, dates ---------------------------------------------------------------------------

namespace {
// Holds for each byte value the result of eight shift steps, lowest bit first, so that CrcUpdate
// can take a whole byte at a time. Another constant would change every checksum computed with it.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xF10C2104u : v >> 1;
            t[i] = v;
        }
    }
};
constexpr CrcTable kCrcTable;

// Works on the inner value without the inversion at start and end; the callers do both. This lets
// them go on from one piece of data to the next.
inline uint32_t CrcUpdate(uint32_t v, const uint8_t* p, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) v = (v >> 8) ^ kCrcTable.t[(v ^ p[i]) & 0xFF];
    return v;
}
} // namespace

const uint32_t* MakeCRC32Table()
{
    return kCrcTable.t;
}

uint32_t BufferCRC32(const void* Data, int64_t Size, uint32_t Crc)
{
    // Crc is the result for the data before this piece, or 0 for the first. Inverting it restores
    // the inner value, so two pieces computed in turn give the checksum of both joined together.
    return ~CrcUpdate(~Crc, static_cast<const uint8_t*>(Data), Size);
}

// Reads from the current position to the end and gives the same result as BufferCRC32 with a Crc
// of 0 over those bytes. A read error ends the loop just like the end of the data.
uint32_t StreamCRC32(QIODevice& Stream)
{
    uint8_t buf[16384];
    uint32_t v = 0xFFFFFFFFu;
    for (;;) {
        const qint64 n = Stream.read(reinterpret_cast<char*>(buf), sizeof buf);
        if (n <= 0) break;
        v = CrcUpdate(v, buf, n);
    }
    return ~v;
}

int CompareDateTimeSecond(double A, double B)
{
    // The values count days, and 1/86400 of a day is one second. Times 0.7 seconds apart are
    // equal, but 0, 0.7 and 1.4 seconds make two equal pairs whose ends differ, so this is no
    // ordering to sort by.
    if (std::fabs(A - B) < 1.0 / 86400.0) return 0;
    return A < B ? -1 : 1;
}
