#pragma once
// Protected values and setting strings: secret texts of entries and settings held as the Base64
// text of their ECB-stream encryption (UTF-8 bytes), under the built-in key or a second-password
// key; the process-wide second-password key cache; and the wipe routines.
#include "model/FileFunctions.h"
#include "model/flKeyTypes.h"
#include "platform/flWipe.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <cstdint>
#include <map>
#include <mutex>

class QIODevice;

// Under the built-in key. Never raises: any failure gives the empty string.
QString CryptSettingString(const QString& Text, bool Encrypt);
QString EncryptSettingString(const QString& Text);
QString DecryptSettingString(const QString& Text);

// The same encoding under a caller's key (16 or 32 bytes). The empty text gives the empty
// string; failures raise ("Invalid Base64 Character", "Invalid file format.", invalid UTF-8).
QString CryptStringWithKey(const QString& Text, const void* Key, int KeyLen, bool Encrypt);

// With a second-password key when given; without one, or when the keyed call raises, under the
// built-in key. Never raise.
QString EncryptProtectedString(const QString& Text, const TKey128* Key = nullptr);
QString DecryptProtectedString(const QString& Text, const TKey128* Key = nullptr);

// The 32-byte key that stands for an empty master password.
void GetEmptyPasswordKey(TKey256& Key);

// Second-password hash (lower-case hex SHA-1) -> key, for the whole run. Entries are only added;
// adding a hash that is present keeps the first key. Hashes compare as exact strings.
class TSecondPassKeyCache {
public:
    ~TSecondPassKeyCache();
    void Add(const QString& Hash, const TKey128& Key);
    bool Contains(const QString& Hash) const;
    // Copies the key of the hash; false when the cache lacks it.
    bool Find(const QString& Hash, TKey128& Key) const;
    int Count() const;

private:
    mutable std::mutex FLock;
    std::map<QString, TKey128> FKeys;
};
TSecondPassKeyCache& SecondPassKeyCache();

// Overwrites a non-empty text (made unique first) with one random byte value; the length stays.
void WipeString(QString& Text);
// Overwrites the whole array with the wipe pattern; the size stays.
void WipeBytes(QByteArray& Bytes);
// Overwrites the stream from position 0 to its size with the wipe pattern, then empties it.
void WipeStream(QIODevice& Stream);
// Copies Count bytes from Source's position (Count <= 0: all of Source from its start) in
// chunks of at most 1 MiB through a buffer that is wiped afterwards; returns the count asked.
int64_t SecureCopyFrom(QIODevice& Dest, QIODevice& Source, int64_t Count);

// A plain text that the reader below fills; wiped when it is refilled, by Wipe and when it goes.
class TPlainText {
public:
    TPlainText() = default;
    TPlainText(const TPlainText&) = delete;
    TPlainText& operator=(const TPlainText&) = delete;

    QStringView View() const { return {reinterpret_cast<const char16_t*>(FBuffer.data()), FLength}; }
    bool IsEmpty() const { return FLength == 0; }
    void Wipe();

private:
    friend class TProtectedValueReader;
    // Wipes the old text and returns room for n characters.
    char16_t* Reserve(qsizetype n);

    fl::SecureBuffer FBuffer;
    qsizetype FLength = 0;
};

// Decrypts many protected values in a row (a search over a database) without allocating per
// value: key schedules are kept and the scratch space is reused and wiped after each value.
class TProtectedValueReader {
public:
    TProtectedValueReader();
    ~TProtectedValueReader();
    TProtectedValueReader(const TProtectedValueReader&) = delete;
    TProtectedValueReader& operator=(const TProtectedValueReader&) = delete;

    // The result of DecryptProtectedString(Stored, Key), into Plain. Stored may be a view into
    // the item's own storage (Latin-1) or a text.
    void Read(QAnyStringView Stored, const TKey128* Key, TPlainText& Plain);

private:
    bool TryRead(QAnyStringView Stored, TAESContext& Context, TPlainText& Plain);

    TAESContext FBuiltIn;
    TAESContext FKeyed;
    TKey128 FKeyedKey{};
    bool FHasKeyed = false;
    fl::SecureBuffer FScratch;
    QStringDecoder FDecoder;
};
