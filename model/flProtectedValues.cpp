/*
 * Turns secret texts into Base64 of their encrypted UTF-8 bytes and back, and overwrites clear
 * text once it is done with. The string functions all pass through Encode and Decode, which raise
 * on failure; the wrappers above them decide whether a failure becomes an empty string or a second
 * attempt under the built-in key. TProtectedValueReader repeats the decoding half for long runs of
 * values, keeping key schedules and scratch memory between calls, and has to give the same results
 * as DecryptProtectedString. The second-password key cache is the state shared by the whole
 * process and is guarded by its own mutex.
 */
#include "model/flProtectedValues.h"
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFileDevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// With BuiltIn, Encode and Decode ignore their key pointer and length, which is why
// CryptSettingString can pass nullptr and 0.
enum class KeyKind { BuiltIn, Caller };

// Raises on malformed input rather than substituting characters. DecryptProtectedString depends on
// that: bytes decrypted with the wrong key can pass the padding check, and this is then the last
// test that sends it to the built-in key.
QString DecodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(bytes);
    if (decoder.hasError()) {
        // The partly decoded text may already hold clear characters, so it is wiped before the
        // exception leaves.
        fl::SecureClear(s);
        throw Exception(QStringLiteral("Invalid UTF-8 data."));
    }
    return s;
}

// The ECB stream format where the data lies (room reserved by the caller): whole blocks, then
// the remainder zero-padded with its count in the last byte. The built-in key's schedule is kept
// per thread: an import protects hundreds of thousands of values in a row.
void EncryptWithBuiltInKey(QByteArray& data)
{
    struct TSchedule {
        TKey128 Key{};
        TAESContext Context;
        bool Ready = false;
        ~TSchedule() { fl::SecureZero(Key.data(), Key.size()); }
    };
    thread_local TSchedule schedule;
    const TKey128& key = fl::BuiltinSettingStringKey();
    if (!schedule.Ready || schedule.Key != key) {
        // Cleared before the expansion so that an exception in AESExpandKey cannot leave a
        // half-built schedule marked usable; the next call then expands again.
        schedule.Ready = false;
        AESExpandKey(key.data(), static_cast<int>(key.size()), schedule.Context, true);
        schedule.Key = key;
        schedule.Ready = true;
    }
    const qsizetype n = data.size();
    // The final block is added even when n is a multiple of 16. With n = 20, whole is 16, bytes 20
    // to 31 become zero, byte 31 becomes 4, and blocks 0 and 16 are encrypted. With n = 16 the
    // second block is all zero and its count is 0. A remainder is at most 15 bytes, so the count
    // byte never overlaps data.
    const qsizetype whole = n / 16 * 16;
    data.resize(static_cast<qsizetype>(AESStreamSize(n, etAES_ECB)));
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    std::memset(p + n, 0, static_cast<size_t>(whole + 16 - n));
    p[whole + 15] = static_cast<uint8_t>(n - whole);
    for (qsizetype i = 0; i <= whole; i += 16)
        AESCryptBlock(schedule.Context, p + i);
}

// The two procedures of the encoding; errors propagate.
QString Encode(const QString& text, const void* key, int keyLen, KeyKind kind)
{
    if (text.isEmpty()) return QString();
    QByteArray plain = text.toUtf8();
    fl::ScopedWipe<QByteArray> wipePlain(plain);
    // Encrypted where it lies (no stream objects per value); the room is reserved first, so the
    // clear text is never left behind by a reallocation.
    QByteArray data;
    // The reserved size is that of the finished stream, including the padding block, so the later
    // growth during encryption also stays within this allocation.
    data.reserve(AESStreamSize(plain.size(), etAES_ECB));
    data.append(plain);
    fl::ScopedWipe<QByteArray> wipeData(data);
    if (kind == KeyKind::BuiltIn) {
        EncryptWithBuiltInKey(data);
    } else {
        AESEncryptInPlace(data, key, keyLen, etAES_ECB);
    }
    return QString::fromLatin1(Base64Encode(data));
}

// Reverses Encode: Base64 text to cipher bytes, to UTF-8, to text. A failure at any of the three
// stages propagates, so the caller can tell a failed decoding from a value that really is empty.
QString Decode(const QString& text, const void* key, int keyLen, KeyKind kind)
{
    if (text.isEmpty()) return QString();
    QByteArray encoded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        encoded[i] = c < 256 ? char(c) : '?'; // characters as single bytes; '?' is not Base64
    }
    QByteArray cipher = Base64Decode(encoded);
    QBuffer src(&cipher);
    src.open(QIODevice::ReadOnly);
    QByteArray plain;
    // The clear text is shorter than its cipher text, so this capacity is enough and the buffer
    // does not move while being filled, which would leave an unwiped copy behind.
    plain.reserve(cipher.size());
    fl::ScopedWipe<QByteArray> wipePlain(plain);
    QBuffer dst(&plain);
    dst.open(QIODevice::WriteOnly);
    if (kind == KeyKind::BuiltIn)
        AESStreamBuiltInKey(src, dst, false);
    else
        AESStreamECB(src, dst, key, keyLen, false);
    dst.close();
    return DecodeUtf8Strict(plain);
}

} // namespace

QString CryptSettingString(const QString& Text, bool Encrypt)
{
    // Failure and an empty value look the same to the caller here. Code that must tell them apart
    // needs CryptStringWithKey, which lets the exception through.
    try {
        return Encrypt ? Encode(Text, nullptr, 0, KeyKind::BuiltIn) : Decode(Text, nullptr, 0, KeyKind::BuiltIn);
    } catch (...) {
        return QString();
    }
}

QString EncryptSettingString(const QString& Text)
{
    return CryptSettingString(Text, true);
}

QString DecryptSettingString(const QString& Text)
{
    return CryptSettingString(Text, false);
}

QString CryptStringWithKey(const QString& Text, const void* Key, int KeyLen, bool Encrypt)
{
    return Encrypt ? Encode(Text, Key, KeyLen, KeyKind::Caller) : Decode(Text, Key, KeyLen, KeyKind::Caller);
}

QString EncryptProtectedString(const QString& Text, const TKey128* Key)
{
    if (Key) {
        try {
            return CryptStringWithKey(Text, Key->data(), 16, true);
        } catch (...) {
        }
    }
    return EncryptSettingString(Text);
}

QString DecryptProtectedString(const QString& Text, const TKey128* Key)
{
    if (Text.isEmpty()) return QString();
    if (Key) {
        try {
            // The raising function is required here: CryptSettingString would turn a failure into
            // an empty result, and the fallback below would not run. An empty text that decrypts
            // properly under the key is returned as it is.
            return CryptStringWithKey(Text, Key->data(), 16, false);
        } catch (...) {
            // Protected under the built-in key before the entry got its second password.
        }
    }
    return DecryptSettingString(Text);
}

void GetEmptyPasswordKey(TKey256& Key)
{
    Key = fl::BuiltinEmptyPasswordKey();
}

// ---- second-password key cache --------------------------------------------------------------

TSecondPassKeyCache::~TSecondPassKeyCache()
{
    for (auto& [hash, key] : FKeys) WipeKey128(key);
}

void TSecondPassKeyCache::Add(const QString& Hash, const TKey128& Key)
{
    std::lock_guard<std::mutex> guard(FLock);
    FKeys.emplace(Hash, Key); // keeps an existing entry
}

bool TSecondPassKeyCache::Contains(const QString& Hash) const
{
    // Entries are not removed while the cache lives, so a true answer still holds after the lock
    // is released.
    std::lock_guard<std::mutex> guard(FLock);
    return FKeys.count(Hash) != 0;
}

bool TSecondPassKeyCache::Find(const QString& Hash, TKey128& Key) const
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FKeys.find(Hash);
    if (it == FKeys.end()) return false;
    // Copied while the lock is held, so the caller keeps no reference into the map. The copy is
    // the caller's to wipe.
    Key = it->second;
    return true;
}

int TSecondPassKeyCache::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FKeys.size());
}

TSecondPassKeyCache& SecondPassKeyCache()
{
    static TSecondPassKeyCache cache;
    return cache;
}

// ---- wipes -------------------------------------------------------------------------------------

void WipeString(QString& Text)
{
    if (Text.isEmpty()) return;
    // The wipe pattern's value, drawn once per run: a draw per string would make closing a large
    // database wait on the random generator for every text.
    const uint8_t v = WipePattern()[0];
    QChar* p = Text.data(); // detaches: only our own copy is overwritten
    std::memset(static_cast<void*>(p), v, static_cast<std::size_t>(Text.size()) * sizeof(QChar));
    // Tells the compiler that the memory is used, so it cannot drop the memset as a dead store
    // when the string is destroyed right afterwards.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

void WipeBytes(QByteArray& Bytes)
{
    if (Bytes.isEmpty()) return;
    WipeMemory(Bytes.data(), static_cast<std::size_t>(Bytes.size()));
}

// A stream that is closed or not writable is left untouched. Buffers are wiped in their backing
// array; other devices are overwritten through write calls, and of those only files are then cut
// to length zero.
void WipeStream(QIODevice& Stream)
{
    if (!Stream.isOpen() || !Stream.isWritable()) return;
    if (auto* b = qobject_cast<QBuffer*>(&Stream)) {
        QByteArray& ba = b->buffer();
        if (!ba.isEmpty()) WipeMemory(ba.data(), static_cast<std::size_t>(ba.size()));
        fl::SecureClear(ba); // also the spare capacity
        b->seek(0);
        return;
    }
    const qint64 size = Stream.size();
    if (!Stream.seek(0)) return;
    while (Stream.pos() < size) {
        const qint64 n = std::min<qint64>(size - Stream.pos(), kWipePatternSize);
        if (Stream.write(reinterpret_cast<const char*>(WipePattern()), n) != n) break;
    }
    if (auto* f = qobject_cast<QFileDevice*>(&Stream)) {
        // Pushes the pattern out of the device's buffer before truncation, so the overwrite is
        // issued while the old range still belongs to the file.
        f->flush();
        f->resize(0);
    }
    Stream.seek(0);
}

int64_t SecureCopyFrom(QIODevice& Dest, QIODevice& Source, int64_t Count)
{
    if (Count <= 0) {
        Source.seek(0);
        Count = Source.size();
    }
    constexpr int64_t kChunk = 1048576;
    // At least one byte is allocated, so an empty source still gets a valid buffer; the loop is
    // then skipped and 0 returned. A count of 2500000 is copied as 1048576, 1048576 and 402848
    // bytes.
    fl::SecureBuffer buf(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), kChunk)));
    int64_t left = Count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
        int64_t got = 0;
        while (got < n) {
            const qint64 r = Source.read(reinterpret_cast<char*>(buf.data()) + got, n - got);
            // Reads may return less than asked, hence the inner loop, but a source that ends
            // before Count bytes raises. Chunks written earlier stay in Dest.
            if (r <= 0) throw Exception(QStringLiteral("Stream read error"));
            got += r;
        }
        int64_t put = 0;
        while (put < n) {
            const qint64 w = Dest.write(reinterpret_cast<const char*>(buf.data()) + put, n - put);
            if (w <= 0) throw Exception(QStringLiteral("Stream write error"));
            put += w;
        }
        left -= n;
    }
    return Count;
}

// ---- reading many values ---------------------------------------------------------------------

void TPlainText::Wipe()
{
    if (FLength) fl::SecureZero(FBuffer.data(), static_cast<std::size_t>(FLength) * sizeof(char16_t));
    FLength = 0;
}

char16_t* TPlainText::Reserve(qsizetype n)
{
    // The old text goes first, because the buffer may be replaced below and FLength is what tells
    // Wipe how much to clear.
    Wipe();
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(char16_t);
    if (FBuffer.size() < bytes) FBuffer.reset(std::max<std::size_t>(bytes, 128));
    return reinterpret_cast<char16_t*>(FBuffer.data());
}

TProtectedValueReader::TProtectedValueReader()
    : FDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
{
    const TKey128& key = fl::BuiltinSettingStringKey();
    AESExpandKey(key.data(), static_cast<int>(key.size()), FBuiltIn, false);
}

TProtectedValueReader::~TProtectedValueReader()
{
    WipeKey128(FKeyedKey);
}

void TProtectedValueReader::Read(QAnyStringView Stored, const TKey128* Key, TPlainText& Plain)
{
    Plain.Wipe();
    if (Stored.isEmpty()) return;
    if (Key) {
        // The expanded schedule is reused while successive values carry the same key; a change of
        // key costs one new expansion.
        if (!FHasKeyed || FKeyedKey != *Key) {
            AESExpandKey(Key->data(), 16, FKeyed, false);
            FKeyedKey = *Key;
            FHasKeyed = true;
        }
        if (TryRead(Stored, FKeyed, Plain)) return;
    }
    // As DecryptProtectedString: the built-in key, and the empty text when that fails too.
    if (!TryRead(Stored, FBuiltIn, Plain)) Plain.Wipe();
}

// Makes one attempt under one schedule. Every failure, exceptions included, comes back as false
// with Plain empty, so Read can go straight on to the next key.
bool TProtectedValueReader::TryRead(QAnyStringView Stored, TAESContext& Context, TPlainText& Plain)
{
    const qsizetype n = Stored.size();
    if (n % 4 != 0) return false;
    // Upper bound of the decoded size: 44 characters give room for 33 bytes, of which a two-block
    // value uses 32. The extra 192 bytes on allocation spare a new buffer for slightly longer
    // values.
    const std::size_t room = static_cast<std::size_t>(n / 4 * 3);
    if (FScratch.size() < room) FScratch.reset(room + 192);
    uint8_t* bytes = FScratch.data();
    int64_t len = 0;
    bool ok = false;
    try {
        // One byte a character as the item keeps it: decoded where it lies.
        len = Stored.visit([&](auto text) -> int64_t {
            if constexpr (std::is_same_v<decltype(text), QStringView>)
                return Base64DecodeBuffer(reinterpret_cast<const char16_t*>(text.utf16()), n, bytes);
            else
                return Base64DecodeBuffer(reinterpret_cast<const char*>(text.data()), n, bytes);
        });
        len = AESDecryptECBInPlace(Context, bytes, len);
        // One UTF-16 unit per byte is enough, since UTF-8 never decodes to more units than it has
        // bytes.
        char16_t* out = Plain.Reserve(len);
        uint8_t high = 0;
        for (int64_t i = 0; i < len; ++i) high |= bytes[i];
        if (high < 0x80) {
            // Plain ASCII, by far the most common: widened as it is.
            for (int64_t i = 0; i < len; ++i) out[i] = bytes[i];
            Plain.FLength = len;
            ok = true;
        } else {
            // Drops any error left by an earlier value, which would otherwise make this one fail
            // too.
            FDecoder.resetState();
            const QChar* end = FDecoder.appendToBuffer(reinterpret_cast<QChar*>(out),
                                                       QByteArrayView(reinterpret_cast<const char*>(bytes), len));
            // Set before the error is examined, so that the wipe below covers characters decoded
            // ahead of a malformed sequence.
            Plain.FLength = reinterpret_cast<const char16_t*>(end) - out;
            ok = !FDecoder.hasError();
        }
    } catch (...) {
    }
    // Reached on success and failure alike, because the catch above swallows exceptions; the
    // scratch space holds clear text after decryption.
    fl::SecureZero(bytes, room);
    if (!ok) Plain.Wipe();
    return ok;
}
