// The legacy database file on arbitrary bytes: as a whole file (version, CRC, clear header and
// the doubly encrypted body), and, selected by the first byte, as the decrypted database stream
// inside a valid file, so the fuzzer reaches the property reader behind the ciphers. What opens
// saves and opens again, and after that first pass saves to the same bytes.
#include "FuzzSupport.h"
#include "model/flBuiltinKeys.h"
#include "model/flLegacyFile.h"

#include <QBuffer>

namespace {

std::unique_ptr<TPassFile> LoadLegacy(QByteArray bytes)
{
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    return LoadLegacyPassFile(b, fl::fuzz::FixedKey());
}

// A version 8 file whose decrypted body is the product name followed by the stream.
QByteArray WrapStream(const QByteArray& stream)
{
    const TKey256 key = fl::fuzz::FixedKey();
    const QByteArray plain = QByteArrayLiteral("\x0e" "Ferrolock Keep") + stream;
    const QByteArray inner = AESCryptBytes(plain, fl::BuiltinEmptyPasswordKey().data(), 32, etAES_ECB, true);
    const QByteArray body = TPassFileHeader().SaveToBytes() + AESCryptBytes(inner, key.data(), 32, etAES_ECB, true);
    const uint32_t crc = BufferCRC32(body.constData(), body.size());
    QByteArray file = QByteArrayLiteral("\x0e" "FRL File v.8.0");
    for (int i = 0; i < 4; ++i) file.append(char(uint8_t(crc >> (8 * i))));
    return file + body;
}

} // namespace

FL_FUZZ_TARGET(legacy)
{
    if (size < 1) return 0;
    const QByteArray rest = fl::fuzz::Bytes(data + 1, size - 1);
    const QByteArray file = (data[0] & 1) ? WrapStream(rest) : rest;
    {
        QByteArray copy = file;
        QBuffer b(&copy);
        b.open(QIODevice::ReadOnly);
        int version = 0;
        QString hint, comment;
        (void)ReadLegacyHeader(b, version, hint, comment);
    }
    std::unique_ptr<TPassFile> db;
    try {
        db = LoadLegacy(file);
    } catch (const Exception&) {
        return 0;
    }
    fl::fuzz::CheckDatabaseRoundTrip(*db);
    QByteArray saved;
    try {
        saved = fl::fuzz::LegacyFileOf(*db);
    } catch (const EFLException&) {
        return 0; // a key derivation the legacy layout cannot record
    }
    // One pass settles values the layout holds in two forms; then the file stays the same.
    const QByteArray first = fl::fuzz::LegacyFileOf(*LoadLegacy(saved));
    fl::fuzz::Check(fl::fuzz::LegacyFileOf(*LoadLegacy(first)) == first);
    return 0;
}
