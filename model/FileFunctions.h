#pragma once
// File cipher and key derivation: the cryptographic floor of every database format, settings
// container, server packet and add-on message.
//
// Streams are QIODevice objects (QBuffer for memory, QFile for files) opened for random access;
// a routine reads its source from the current position to the end and writes at the
// destination's current position. Memory streams (QBuffer) are processed in place without extra
// copies.
#include "model/flKeyTypes.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class QBuffer;

// Progress of a long stream operation; setting Abort makes the routine raise EAbort.
using TCipherProgressEvent = std::function<void(int64_t Position, int64_t Total, bool& Abort)>;

// zlib layer errors (damaged or truncated compressed data, or a compressor failure).
FL_DECLARE_EXCEPTION(EZCompressionError, Exception)
FL_DECLARE_EXCEPTION(EZDecompressionError, Exception)

// ---- AES ------------------------------------------------------------------------------------

// An expanded AES key for one direction. The round keys live inside OpenSSL's cipher context.
struct TAESContext {
    TAESContext();
    ~TAESContext();
    TAESContext(const TAESContext&) = delete;
    TAESContext& operator=(const TAESContext&) = delete;

    uint8_t Encrypt = 0; // non-zero: encrypt direction
    int32_t Rounds = 0;  // 10, 12 or 14
    void* Ctx = nullptr; // EVP_CIPHER_CTX (raw ECB, no padding)
};

// Key length in bytes / 4, clamped to 4..8 words; 16, 24 and 32 byte keys are supported (a
// shorter key is zero-extended to 16 bytes); other sizes raise ECipherException.
void AESExpandKey(const void* Key, int KeyLen, TAESContext& Context, bool Encrypt);
void AESCryptBlock(TAESContext& Context, uint8_t* Block /*16 bytes*/);
// Encrypt: block ^= chain, then encrypt. Decrypt: decrypt, then block ^= chain.
void AESCryptBlockCBC(TAESContext& Context, const uint8_t* Chain /*16*/, uint8_t* Block /*16*/);

// The two stream formats. KeyLen is 16 or 32. Short or malformed input raises ECipherException
// "Invalid file format."; a cancel through OnProgress raises EAbort.
void AESStreamECB(QIODevice& Source, QIODevice& Dest, const void* Key, int KeyLen, bool Encrypt,
                  const TCipherProgressEvent& OnProgress = {});
void AESStreamCBC(QIODevice& Source, QIODevice& Dest, const void* Key, int KeyLen, bool Encrypt,
                  const TCipherProgressEvent& OnProgress = {});
// The ECB stream format under the built-in setting-string key.
void AESStreamBuiltInKey(QIODevice& Source, QIODevice& Dest, bool Encrypt);
// Decrypts an ECB stream held in memory in place with a key expanded for decryption (for many
// short values under one key). Returns the plain length; malformed data raises as AESStreamECB
// does, after wiping the buffer.
int64_t AESDecryptECBInPlace(TAESContext& Context, uint8_t* Data, int64_t Len);

// Runs a stream routine over a whole buffer: what it writes to Dest.
QByteArray StreamBytes(const QByteArray& Data, const std::function<void(QIODevice& Source, QIODevice& Dest)>& Run);

// Whole-buffer forms of the stream formats.
QByteArray AESCryptBytes(const QByteArray& Data, const void* Key, int KeyLen, TEncryptionType Mode, bool Encrypt);

// Decrypts a whole stream-format buffer where it lies (32-byte or 16-byte key). The plain text
// then starts PlainOffset bytes into Data (16 for CBC) and is PlainSize bytes long. The same
// errors as the stream forms; nothing of a final block that fails its check is left behind.
void AESDecryptInPlace(void* Data, int64_t Size, const void* Key, int KeyLen, TEncryptionType Mode,
                       int64_t& PlainOffset, int64_t& PlainSize);

// Encrypts a buffer where it lies into the stream format: Data grows to AESStreamSize of its old
// size (reserve that beforehand and nothing is copied). The same bytes as the stream forms.
void AESEncryptInPlace(QByteArray& Data, const void* Key, int KeyLen, TEncryptionType Mode);

// Sizes of a stream of PlainSize bytes in each format.
int64_t AESStreamSize(int64_t PlainSize, TEncryptionType Mode);

// The stream format written in pieces as they come: the same bytes as AESStreamECB/CBC of the
// whole. Write encrypts whole blocks where they lie (the caller's bytes are overwritten, and any
// clear bytes it keeps for the next block are wiped there) and hands them to Out; Finish adds the
// final block. The CBC leading block goes out as the writer is made.
class TAESStreamWriter {
public:
    using TOut = std::function<void(const char* Data, int64_t Len)>;
    TAESStreamWriter(const void* Key, int KeyLen, TEncryptionType Mode, TOut Out);
    ~TAESStreamWriter();
    TAESStreamWriter(const TAESStreamWriter&) = delete;
    TAESStreamWriter& operator=(const TAESStreamWriter&) = delete;
    void Write(char* Data, int64_t Len);
    void Finish();

private:
    void* FCtx = nullptr; // EVP_CIPHER_CTX
    TOut FOut;
    uint8_t FPending[16] = {};
    int FPendingLen = 0;
    bool FFinished = false;
};

// ---- zlib -----------------------------------------------------------------------------------

// Level: 0 store, 1 fastest, 2 default, 3 maximum.
void CompressStream(QIODevice& Source, QIODevice& Dest, const TCipherProgressEvent& OnProgress = {}, int Level = 2);
// Inflates one zlib stream. MaxOutput >= 0 caps the inflated size: more raises
// EZDecompressionError "Out of memory." before anything beyond the cap is written.
void DecompressStream(QIODevice& Source, QIODevice& Dest, const TCipherProgressEvent& OnProgress = {},
                      int64_t MaxOutput = -1);

// Entry documents of the zip container: zlib level 0, then encrypted with the 32-byte key.
void EncryptDocumentStream(QIODevice& Source, QIODevice& Dest, const TKey256& Key, TEncryptionType Mode);
// The same as one buffer, built in a single allocation (a large document is held once more, not twice).
QByteArray EncryptDocumentBytes(QIODevice& Source, const TKey256& Key, TEncryptionType Mode);
void DecryptDocumentStream(QIODevice& Source, QIODevice& Dest, const TKey256& Key, TEncryptionType Mode);

// ---- Base64 (RFC 4648 alphabet, "=" padding, no line breaks) ---------------------------------

void Base64EncodeStream(QIODevice& Source, QIODevice& Dest);
// Base64 text written in pieces as bytes come, in blocks of up to 256 KiB: the same text as
// Base64EncodeStream of the whole.
class TBase64StreamWriter {
public:
    using TOut = std::function<void(const char* Text, int64_t Len)>;
    explicit TBase64StreamWriter(TOut Out);
    void Write(const char* Data, int64_t Len);
    void Finish();

private:
    void Emit();
    TOut FOut;
    QByteArray FText;
    uint8_t FCarry[3] = {};
    int FCarryLen = 0;
};
// Characters of the Base64 text of Len bytes.
inline int64_t Base64Size(int64_t Len) { return (Len + 2) / 3 * 4; }
// Count characters of the Base64 text of Data (Len bytes), starting at character From, into Out.
void Base64EncodeRange(const void* Data, int64_t Len, int64_t From, char* Out, int64_t Count);
// Strict: anything outside the alphabet (white space included), misplaced padding or a trailing
// group of fewer than four characters raises Exception "Invalid Base64 Character".
void Base64DecodeStream(QIODevice& Source, QIODevice& Dest);
// Empty for an empty text, for invalid Base64 and for bytes that are not UTF-8.
QString Base64DecodeString(const QString& Text);
// Whole-buffer forms; decoding is as strict as Base64DecodeStream.
QByteArray Base64Encode(const QByteArray& Data);
QByteArray Base64Decode(const QByteArray& Text);
// Len characters (a multiple of 4) into Out (room for Len / 4 * 3 bytes); returns the bytes
// written. As strict as Base64Decode.
int64_t Base64DecodeInto(const char* Text, int64_t Len, char* Out);
// Decodes Len characters of a text into Out (room for Len / 4 * 3 bytes), as strictly; returns
// bytes written.
int64_t Base64DecodeBuffer(const char16_t* Text, int64_t Len, uint8_t* Out);
// The same from one byte a character (a short text: always on this thread).
int64_t Base64DecodeBuffer(const char* Text, int64_t Len, uint8_t* Out);

// ---- Key derivation --------------------------------------------------------------------------

// The 256-bit LMD digest; Size up to 256, shorter results are prefixes.
void LMDHash(void* Digest, int Size, const void* Data, int64_t DataSize);
// LMD of the password's ANSI bytes; Size 16 or 32.
void LMDKeyFromPassword(void* Key, int Size, const QString& Password);
// PBKDF2 (RFC 8018) with HMAC-SHA1; Iterations 0 (or less) means 4096.
void PBKDF2HMACSHA1(void* Key, int Size, const void* Password, int PasswordLen, const void* Salt, int SaltLen,
                    int Iterations);
// Over the UTF-8 bytes of password and salt text.
void PBKDF2KeyFromPassword(void* Key, int Size, const QString& Password, const QString& Salt, int Iterations);

// Empty password: empty hash and zero key. Else hash = lower-case hex SHA-1 of the UTF-8 bytes,
// key = 16-byte LMD of the password.
void MakeSecondPassKey(const QString& Password, QString& Hash, TKey128& Key);

// Key of a database: empty password gives the built-in empty-password key; else LMD or PBKDF2
// (salt = the database fingerprint). Another type raises Exception "Unknown KDF type.".
// With a key file its 32 bytes are XOR-ed in.
TKey256 DatabaseKeyFromPassword(const QString& Password, TKDFType KDF, const QString& Fingerprint, int Iterations,
                                const TKey256* KeyFileKey = nullptr);

void XorKey256(TKey256& Out, const TKey256& A, const TKey256& B);

// ---- Wipes -----------------------------------------------------------------------------------

// 4096 bytes that all hold one value drawn at random at program start.
const uint8_t* WipePattern();
constexpr int kWipePatternSize = 4096;
// Copies the wipe pattern over memory in a way the compiler cannot drop.
void WipeMemory(void* Data, std::size_t Size);

void WipeKey256(TKey256& Key);
void WipeKey128(TKey128& Key);
// From the start, writes the pattern in 4096-byte steps until the size is reached (may grow the
// buffer to the next multiple of 4096); never raises.
void WipeBytesStream(QBuffer& Stream);

// ---- CRC-32 of the legacy format, date comparison --------------------------------------------

// Table of the legacy format's own polynomial 0xF10C2104 (not zlib's).
const uint32_t* MakeCRC32Table();
uint32_t StreamCRC32(QIODevice& Stream);
uint32_t BufferCRC32(const void* Data, int64_t Size, uint32_t Crc = 0);

// Date-times as days since 1899-12-30: 0 when less than one second apart, else -1 or 1.
int CompareDateTimeSecond(double A, double B);
