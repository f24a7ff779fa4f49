/*
 * Reads and writes the older database layout: a length-prefixed version text, a CRC, a header
 * component with its texts encrypted one by one, and the payload. The payload is a component
 * stream behind a product name, encrypted first with a built-in key and then with the caller's
 * key, so loading removes the layers in the opposite order. Hint and comment can be read without
 * the caller's key through ReadLegacyHeader. Plaintext buffers are bound to a wipe guard before
 * they are filled, so they are cleared on a throw too.
 */
#include "model/flLegacyFile.h"
#include "platform/flLanguageData.h"

#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flComponentStream.h"
#include "model/flPassFile.h"
#include "model/flPropertyTables.h"
#include "model/flProtectedValues.h"
#include "platform/flAnsi.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFile>

using fl::dfm::TComponentReader;
using fl::dfm::TComponentWriter;

namespace {

const QByteArray kMagic8 = QByteArrayLiteral("FRL File v.8.0");
// Loading skips kMagicEnd bytes in front of the component stream, so this name has to stay 14
// characters long.
const QByteArray kProductName = QByteArrayLiteral("Ferrolock Keep");
constexpr int kMagicEnd = 15; // length byte and 14 characters
constexpr int kHeaderStart = 19;

QByteArray Crypt(const QByteArray& data, const TKey256& key, bool encrypt)
{
    return AESCryptBytes(data, key.data(), 32, etAES_ECB, encrypt);
}

// The caller makes sure that four bytes are there. Each one goes through uint8_t first, because a
// signed char above 0x7f would spread its sign over the higher bytes.
uint32_t ReadLE32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The whole text has to match, apart from case. Gives 1 to 8, or -1 for anything else.
int VersionOf(const QByteArray& magic)
{
    const QString text = fl::FromAnsi(magic);
    for (int v = 1; v <= 8; ++v)
        if (text.compare(QStringLiteral("FRL File v.%1.0").arg(v), Qt::CaseInsensitive) == 0) return v;
    return -1;
}

QString DecryptHeaderText(const QString& text)
{
    return text.isEmpty() ? QString() : DecryptSettingString(text);
}

} // namespace

// ---- header --------------------------------------------------------------------------------------

void TPassFileHeader::AssignFromPassFile(TPassFile& APassFile)
{
    Hint = APassFile.Hint;
    Comment = APassFile.Comments;
    FingerPrint = APassFile.FingerPrint;
    AuthType = APassFile.AuthType;
    EncType = APassFile.EncType;
    // The counts are brought up to date before they are read in the next two lines.
    APassFile.Passwords().UpdateItemsCount();
    GCn = APassFile.Passwords().GroupsCount();
    PCn = APassFile.Passwords().ItemsCount();
}

// Only the texts go back; AuthType, EncType and the counts in the header are not applied.
void TPassFileHeader::AssignToPassFile(TPassFile& APassFile) const
{
    APassFile.Hint = Hint;
    APassFile.Comments = Comment;
    APassFile.FingerPrint = FingerPrint;
}

QByteArray TPassFileHeader::SaveToBytes() const
{
    QByteArray out;
    TComponentWriter w(out);
    w.WriteSignature();
    w.WriteComponentStart(QStringLiteral("TPassFileHeader"));
    auto put = [&](const char* name, const QString& value) {
        // Empty texts are written as they are, and DecryptHeaderText likewise leaves them alone
        // when reading.
        w.StringProp(QLatin1String(name), value.isEmpty() ? QString() : EncryptSettingString(value));
    };
    put("Hint", Hint);
    put("Comment", Comment);
    put("FingerPrint", FingerPrint);
    w.WriteListEnd();
    w.WriteListEnd(); // no children
    return out;
}

// Consumes exactly one header component, because the loader takes the reader's position afterwards
// as the start of the payload. An unknown property throws, since the type of its value can't be
// known from the name.
void TPassFileHeader::ReadFrom(TComponentReader& r)
{
    r.ReadSignature();
    r.ReadComponentStart();
    for (;;) {
        const QString name = r.ReadPropName();
        // An empty name marks the end of the property list.
        if (name.isEmpty()) break;
        if (name.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
            Hint = DecryptHeaderText(r.ReadString());
        else if (name.compare(QLatin1String("Comment"), Qt::CaseInsensitive) == 0)
            Comment = DecryptHeaderText(r.ReadString());
        else if (name.compare(QLatin1String("FingerPrint"), Qt::CaseInsensitive) == 0)
            FingerPrint = DecryptHeaderText(r.ReadString());
        else if (name.compare(QLatin1String("Template"), Qt::CaseInsensitive) == 0)
            Template = r.ReadString();
        else
            throw EReadError(QStringLiteral("Error reading TPassFileHeader.%1: Property %1 does not exist").arg(name));
    }
    r.ReadChildrenEnd();
}

// ---- version, load, save --------------------------------------------------------------------------

int DetectLegacyVersion(QIODevice& AStream)
{
    // Reads from the current position and leaves the stream right behind the version text, where
    // ReadLegacyHeader goes on. A stream that ends early gives -1.
    char n = 0;
    if (AStream.read(&n, 1) != 1) return -1;
    const QByteArray magic = AStream.read(uint8_t(n));
    if (magic.size() != uint8_t(n)) return -1;
    return VersionOf(magic);
}

std::unique_ptr<TPassFile> LoadLegacyPassFile(QIODevice& AStream, const TKey256& AKey)
{
    auto db = std::make_unique<TPassFile>();
    db->NeedConversion = true;
    AStream.seek(0);
    const int version = DetectLegacyVersion(AStream);
    // Versions 1 to 3 are recognised but not loaded; for them only ReadLegacyHeader gives
    // something.
    if (version < 4 || version > 8) throw Exception(LangText("Model", "txtUnsupportedVersion"));

    AStream.seek(kMagicEnd);
    const QByteArray file = AStream.read(AStream.size() - kMagicEnd);
    if (file.size() < 4) throw EReadError(QStringLiteral("Stream read error"));
    const QByteArray body = file.mid(4); // the stored CRC is not checked here
    TComponentReader headerReader(body);
    TPassFileHeader header;
    header.ReadFrom(headerReader);
    header.AssignToPassFile(*db);

    const QByteArray payload = body.mid(headerReader.Position());
    QByteArray inner;
    try {
        inner = Crypt(payload, AKey, false);
    } catch (const ECipherException&) {
        // A whole number of blocks that does not decrypt: the key is wrong, the file is not cut.
        if (payload.size() >= 16 && payload.size() % 16 == 0) throw EInvalidPassword();
        throw;
    }
    TKey256 builtin = fl::BuiltinEmptyPasswordKey();
    QByteArray plain;
    // Both guards are set up before the second decryption, so an exception from there on still
    // wipes the buffers.
    fl::ScopedWipe<QByteArray> wipePlain(plain);
    fl::ScopedWipe<QByteArray> wipeInner(inner);
    try {
        plain = Crypt(inner, builtin, false);
    } catch (const ECipherException&) {
        WipeKey256(builtin);
        // The built-in key is fixed, so a failure at this layer means that the outer key produced
        // garbage.
        throw EInvalidPassword();
    }
    WipeKey256(builtin);
    // The length byte and the name are skipped unchecked: older files carry other names. A wrong
    // key still shows, since garbage does not start a component stream there.
    if (plain.size() < kMagicEnd + 4 || plain.mid(kMagicEnd, 4) != "TPF0")
        throw EInvalidPassword();
    TComponentReader reader(plain.constData() + kMagicEnd, plain.size() - kMagicEnd);
    reader.ReadSignature();
    reader.ReadComponentStart();
    ReadObjectProps(reader, PassFileTable(), db.get());
    reader.ReadChildrenEnd();
    // Set again after the properties were read, so the flag holds whatever they did, and before
    // Loaded runs.
    db->NeedConversion = true;
    db->Loaded();
    return db;
}

std::unique_ptr<TPassFile> LoadLegacyPassFileFromFile(const QString& AFileName, const TKey256& AKey)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFLException(LangText("Model", "txtCannotOpenFile").arg(AFileName, f.errorString()));
    return LoadLegacyPassFile(f, AKey);
}

void SaveLegacyPassFile(QIODevice& AStream, const TKey256& AKey, TPassFile& APassFile)
{
    // Refused before anything is written, so the target stream is untouched.
    if (APassFile.KDFType != kdfLMD)
        throw EFLException(LangText("Model", "txtLegacyKdf"));
    TPassFileHeader header;
    header.AssignFromPassFile(APassFile);

    QByteArray plain;
    fl::ScopedWipe<QByteArray> wipePlain(plain);
    plain.append(char(kProductName.size())).append(kProductName);
    {
        TComponentWriter w(plain);
        w.WriteSignature();
        w.WriteComponentStart(QStringLiteral("TPassFile"));
        WriteObjectProps(w, PassFileTable(), &APassFile);
        w.WriteListEnd();
        w.WriteListEnd();
    }
    TKey256 builtin = fl::BuiltinEmptyPasswordKey();
    QByteArray inner = Crypt(plain, builtin, true);
    WipeKey256(builtin);
    // The plaintext is cleared as soon as it is encrypted; the guard above covers a throw before
    // this point.
    fl::SecureClear(plain);
    const QByteArray payload = Crypt(inner, AKey, true);

    const QByteArray body = header.SaveToBytes() + payload;
    // The CRC covers the header and the encrypted payload but not the version text, the same range
    // that ReadLegacyHeader checks.
    const uint32_t crc = BufferCRC32(body.constData(), body.size());
    QByteArray out;
    out.append(char(kMagic8.size())).append(kMagic8);
    // Lowest byte first, as ReadLE32 expects: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.append(char(uint8_t(crc >> (8 * i))));
    out.append(body);
    if (AStream.write(out) != out.size()) throw EFLException(QStringLiteral("Stream write error"));
}

void SaveLegacyPassFileToFile(const QString& AFileName, const TKey256& AKey, TPassFile& APassFile)
{
    fl::AtomicFileWriter writer(AFileName, true);
    SaveLegacyPassFile(writer.device(), AKey, APassFile);
    // Reached only if saving did not throw, so a failed save is never committed.
    writer.commit();
}

// The texts count only when the result is true. On false, AVersion is 0 for a CRC mismatch and -1
// for a file that is not recognised or can't be read.
bool ReadLegacyHeader(QIODevice& AStream, int& AVersion, QString& AHint, QString& AComment)
{
    AVersion = -1;
    try {
        AStream.seek(0);
        AVersion = DetectLegacyVersion(AStream);
        if (AVersion < 1) return false;
        // Reads a text behind a length of one or two bytes, low byte first: 2C 01 means 300
        // characters.
        auto readText = [&](int lenBytes) {
            const QByteArray l = AStream.read(lenBytes);
            if (l.size() != lenBytes) throw EReadError(QStringLiteral("Stream read error"));
            const int n = lenBytes == 1 ? uint8_t(l[0]) : uint8_t(l[0]) | uint8_t(l[1]) << 8;
            const QByteArray t = AStream.read(n);
            if (t.size() != n) throw EReadError(QStringLiteral("Stream read error"));
            return fl::FromAnsi(t);
        };
        if (AVersion <= 2) {
            // The version number serves as the width of the length: one byte in version 1, two in
            // version 2. The comment comes before the hint.
            AComment = readText(AVersion);
            AHint = readText(AVersion);
            return true;
        }
        const QByteArray crcBytes = AStream.read(4);
        if (crcBytes.size() != 4) throw EReadError(QStringLiteral("Stream read error"));
        // Everything up to the end is read, because the CRC includes the payload although only the
        // header is parsed.
        const QByteArray body = AStream.readAll();
        if (BufferCRC32(body.constData(), body.size()) != ReadLE32(crcBytes, 0)) {
            AVersion = 0;
            return false;
        }
        TComponentReader r(body);
        TPassFileHeader header;
        header.ReadFrom(r);
        AHint = header.Hint;
        AComment = header.Comment;
        return true;
    } catch (const std::exception&) {
        // Overrides a version that was already found, so a damaged header looks the same as an
        // unknown file.
        AVersion = -1;
        return false;
    }
}

bool ReadLegacyFileInfo(const QString& AFileName, int& AVersion, QString& AHint, QString& AComment)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        AVersion = -1;
        return false;
    }
    return ReadLegacyHeader(f, AVersion, AHint, AComment);
}
