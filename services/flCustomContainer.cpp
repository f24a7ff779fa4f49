/*
 * Turns the published properties of a container into encrypted XML and back. Saving runs BuildXml
 * and EncryptPayload into a temporary file that then replaces the target; loading runs
 * DecryptPayload, IsWholePayload and ApplyXml. FHeader and FKey are shared by both ways: a save
 * reuses those of an earlier load or save and creates new ones only when the header has no valid
 * signature. FUnreadableFile carries a failed load over to the next save, which keeps the old file
 * before replacing it.
 */
#include "services/flCustomContainer.h"


#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flModelUtils.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Header

namespace {

// Writes the low byte first whatever the machine's byte order: 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a signed int, a top byte of 0x80 or
    // more, such as the F1 of the signature, would not fit after a shift by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Writes each field at a fixed offset, so padding in the struct cannot alter the file: 4 + 2 + 2 +
// 32 + 2 + 2 + 4 gives the 48 bytes of Size.
std::array<uint8_t, TEncryptHeader::Size> TEncryptHeader::ToBytes() const
{
    std::array<uint8_t, Size> b{};
    Put32(&b[0], Signature);
    Put16(&b[4], EncType);
    Put16(&b[6], KDFType);
    std::memcpy(&b[8], KDFSalt.data(), 32);
    Put16(&b[40], Compression);
    Put16(&b[42], DataFormat);
    Put32(&b[44], Iterations);
    return b;
}

// Needs 48 readable bytes and checks no value; DecryptPayload tests the signature and the
// iteration count.
TEncryptHeader TEncryptHeader::FromBytes(const uint8_t* b)
{
    TEncryptHeader h;
    h.Signature = Get32(&b[0]);
    h.EncType = Get16(&b[4]);
    h.KDFType = Get16(&b[6]);
    std::memcpy(h.KDFSalt.data(), &b[8], 32);
    h.Compression = Get16(&b[40]);
    h.DataFormat = Get16(&b[42]);
    h.Iterations = Get32(&b[44]);
    return h;
}

TKey256 DeriveContainerKey(const TKey256& keyMaterial, const TKey256& salt, uint32_t iterations)
{
    TKey256 key{};
    // The count is passed on as an int. DecryptPayload refuses counts above
    // EncryptHeaderMaxIterations before it calls, which keeps values from a file within that
    // range.
    PBKDF2HMACSHA1(key.data(), int(key.size()), keyMaterial.data(), int(keyMaterial.size()), salt.data(),
                   int(salt.size()), int(iterations == 0 ? EncryptHeaderDefaultIterations : iterations));
    return key;
}

// ---------------------------------------------------------------------------------------------
// Container

const TClassInfo& TCustomSettingsContainer::StaticClassInfo()
{
    // Version has no declared default: it is written also when 0.
    static const TClassInfo info = TClassBuilder<TCustomSettingsContainer>(QStringLiteral("TCustomSettingsContainer"))
                                       .Integer(QStringLiteral("Version"), &TCustomSettingsContainer::FVersion)
                                       .Build();
    return info;
}

TCustomSettingsContainer::TCustomSettingsContainer() = default;

TCustomSettingsContainer::~TCustomSettingsContainer()
{
    fl::SecureZero(FKey.data(), FKey.size());
}

bool TCustomSettingsContainer::Lock()
{
    // The mutex is recursive, so a thread that holds it may lock again, and each success needs its
    // own Unlock. After false the caller holds nothing and must not unlock.
    return FLockObject.try_lock_for(std::chrono::milliseconds(30000));
}

void TCustomSettingsContainer::Unlock()
{
    FLockObject.unlock();
}

QString TCustomSettingsContainer::TempFileName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    const QString suffix = fi.suffix();
    // The last extension is replaced, not extended: "user.cfg", "user." and "user" all give
    // "user.~temp". Files of one folder that differ only in the extension thus share a temporary
    // name.
    const QString base = suffix.isEmpty() && !fi.fileName().endsWith(QLatin1Char('.'))
                             ? fileName
                             : fileName.left(fileName.size() - suffix.size() - 1);
    return base + QStringLiteral(".~temp");
}

void TCustomSettingsContainer::InitHeader()
{
    FHeader.Signature = EncryptHeaderSignature;
    FHeader.EncType = 1;
    FHeader.KDFType = 1;
    FHeader.DataFormat = 1;
    FHeader.Iterations = EncryptHeaderDefaultIterations;
    QByteArray id = NewFingerPrint().toUtf8();
    // SHA-256 gives exactly the 32 bytes of the salt. Each new header hashes a new fingerprint, so
    // the derived key changes with it.
    SHA256(reinterpret_cast<const unsigned char*>(id.constData()), size_t(id.size()), FHeader.KDFSalt.data());
    fl::SecureClear(id);
    TKey256 material = fl::BuiltinSettingsContainerKeyMaterial();
    FKey = DeriveContainerKey(material, FHeader.KDFSalt, FHeader.Iterations);
    fl::SecureZero(material.data(), material.size());
}

QByteArray TCustomSettingsContainer::BuildXml()
{
    QString xml;
    // Text up to this size grows without moving in memory, so no earlier copy is left behind that
    // the SecureClear below would not reach.
    xml.reserve(65535);
    const QString name = ClassInfo().ClassName;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    xml += QStringLiteral("<%1>").arg(name);
    WriteProperties(xml, ObjectRefOf(this));
    xml += QStringLiteral("</%1>").arg(name);
    QByteArray bytes = xml.toUtf8();
    fl::SecureClear(xml);
    // The result is the plain text of the settings; the caller has to wipe it, as SaveToStream
    // does.
    return bytes;
}

void TCustomSettingsContainer::EncryptPayload(QIODevice& source, QIODevice& target)
{
    // Must come before ToBytes, since it fills in the header that is written next and the key that
    // belongs to it.
    if (FHeader.Signature != EncryptHeaderSignature) InitHeader();
    const auto bytes = FHeader.ToBytes();
    // The header goes out unencrypted, because a reader needs its salt and iteration count to
    // derive the key.
    if (target.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != qint64(bytes.size()))
        throw Exception(target.errorString());
    // The cipher follows the header, so a container loaded with EncType 0 is also saved with it.
    if (FHeader.EncType == 0) AESStreamECB(source, target, FKey.data(), int(FKey.size()), true);
    else if (FHeader.EncType == 1) AESStreamCBC(source, target, FKey.data(), int(FKey.size()), true);
}

void TCustomSettingsContainer::SaveToStream(QIODevice& stream)
{
    QByteArray xml = BuildXml();
    QBuffer source(&xml);
    source.open(QIODevice::ReadOnly);
    try {
        EncryptPayload(source, stream);
    } catch (...) {
        // The buffer works directly on xml, so it is closed before the text is wiped.
        source.close();
        fl::SecureClear(xml);
        throw;
    }
    source.close();
    fl::SecureClear(xml);
}

QByteArray TCustomSettingsContainer::DecryptPayload(QIODevice& stream)
{
    // Remembered because data without a header has to be read again from its first byte.
    const qint64 start = stream.pos();
    uint8_t raw[TEncryptHeader::Size] = {};
    const qint64 got = stream.read(reinterpret_cast<char*>(raw), sizeof raw);
    FHeader = TEncryptHeader::FromBytes(raw);
    // The key material itself is the key for KDFType 0 and for data without a header; only KDFType
    // 1 replaces it below.
    FKey = fl::BuiltinSettingsContainerKeyMaterial();

    QByteArray plain;
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    if (got == qint64(sizeof raw) && FHeader.Signature == EncryptHeaderSignature) {
        if (FHeader.KDFType == 1) {
            // Tested before the derivation, whose running time grows with this count.
            if (FHeader.Iterations > EncryptHeaderMaxIterations) throw EInvalidFileFormat();
            TKey256 material = FKey;
            FKey = DeriveContainerKey(material, FHeader.KDFSalt, FHeader.Iterations);
            fl::SecureZero(material.data(), material.size());
        }
        if (FHeader.EncType == 0) AESStreamECB(stream, out, FKey.data(), int(FKey.size()), false);
        else if (FHeader.EncType == 1) AESStreamCBC(stream, out, FKey.data(), int(FKey.size()), false);
    } else {
        // Data of the first versions: no header, ECB under the key material. The header stays
        // zero, so the next save writes the current format.
        if (!stream.seek(start)) throw EInvalidFileFormat();
        FHeader = TEncryptHeader();
        AESStreamECB(stream, out, FKey.data(), int(FKey.size()), false);
    }
    out.close();
    return plain;
}

void TCustomSettingsContainer::ApplyXml(const QByteArray& xml)
{
    TXmlParser parser;
    parser.LoadFromBytes(xml);
    // A payload that does not parse (wrong data) leaves an empty root and applies nothing.
    ReadProperties(*parser.Root(), ObjectRefOf(this));
    parser.SecureClear();
}

void TCustomSettingsContainer::LoadFromStream(QIODevice& stream)
{
    QByteArray plain = DecryptPayload(stream);
    fl::ScopedWipe<QByteArray> wipe(plain);
    // Damaged data applies nothing rather than a part of itself: the container keeps its
    // initial content, as for data that does not parse at all.
    FLastPayloadWhole = IsWholePayload(plain);
    if (FLastPayloadWhole) ApplyXml(plain);
}

bool TCustomSettingsContainer::IsWholePayload(const QByteArray& plain)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(plain);
    fl::ScopedWipe<QString> wipe(text);
    if (utf8.hasError()) return false;
    // No writer puts out a NUL; other control characters may stand inside stored texts.
    if (text.contains(QChar(u'\0'))) return false;
    // The document element: the first tag that is no declaration, comment or processing instruction.
    qsizetype at = 0;
    // Steps over "<?" and "<!" tags. In "<?xml ...?><T>..</T>" the first "<" is skipped and the
    // search stops at the one before "T".
    while ((at = text.indexOf(u'<', at)) >= 0 && at + 1 < text.size() &&
           (text[at + 1] == u'?' || text[at + 1] == u'!'))
        ++at;
    if (at < 0) return false;
    qsizetype end = at + 1;
    while (end < text.size() && !text[end].isSpace() && text[end] != u'>' && text[end] != u'/') ++end;
    const QStringView name = QStringView(text).mid(at + 1, end - at - 1);
    // Also reached when a "<" is the last character, as there is no name after it.
    if (name.isEmpty()) return false;
    // White space after the end tag is allowed. "<T><A>" fails because "</T>" is missing, and so
    // does the short form "<T/>".
    const QStringView tail = QStringView(text).trimmed();
    return tail.endsWith(QStringLiteral("</%1>").arg(name));
}

QString TCustomSettingsContainer::KeepUnreadableFile(const QString& fileName)
{
    const QByteArray source = QFile::encodeName(fileName);
    int err = 0;
    // Tries "x.unreadable", then "x.unreadable.2" and so on. Neither the link nor the exclusive
    // copy overwrites an existing file, so copies kept earlier survive.
    for (int n = 1; n < 10000; ++n) {
        const QString kept =
            fileName + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        const QByteArray target = QFile::encodeName(kept);
        // A second name for the same bytes: the file stays whole under its own name until the
        // durable replace, and the kept name holds it afterwards.
        if (::link(source.constData(), target.constData()) == 0) {
            ::chmod(target.constData(), 0600);
            return kept;
        }
        if (errno == EEXIST) continue;
        // Without hard links: an exclusive copy.
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            err = errno;
            break;
        }
        // O_EXCL makes the open fail if another process has taken the name since the link was
        // tried; the loop then goes on to the next number.
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0) {
            err = errno;
            ::close(in);
            if (err == EEXIST) continue;
            break;
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got == 0) break;
            // A short write, as on a full disk, also ends the copy as a failure.
            if (got < 0 || ::write(out, buffer, size_t(got)) != got) {
                err = errno ? errno : EIO;
                break;
            }
        }
        if (!err && ::fsync(out) != 0) err = errno;
        ::close(in);
        ::close(out);
        if (!err) return kept;
        ::unlink(target.constData());
        break;
    }
    // When all 9999 names are taken, err can still be 0, and EEXIST is reported instead.
    throw Exception(LangText("TdmStorage", "txtCannotKeepFile")
                        .arg(fileName, QString::fromLocal8Bit(std::strerror(err ? err : EEXIST))));
}

bool TCustomSettingsContainer::LoadFromFile(const QString& fileName)
{
    FModified = false;
    FFileName = fileName;
    // Cleared before the test for the file, so a missing file does not count as unreadable and the
    // next save has nothing to keep.
    FUnreadableFile.clear();
    if (!QFileInfo(fileName).isFile()) return false;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            FUnreadableFile = fileName;
            return false;
        }
        // Readers share the file; a writer waits.
        ::flock(file.handle(), LOCK_SH);
        // LoadFromStream is virtual; an override that does not set the flag counts as having read
        // a whole payload.
        FLastPayloadWhole = true;
        LoadFromStream(file);
        // A payload that is not whole still returns true with nothing applied; callers see the
        // difference through UnreadableFile().
        if (!FLastPayloadWhole) FUnreadableFile = fileName;
        return true;
    } catch (...) {
        FUnreadableFile = fileName;
        return false;
    }
}

void TCustomSettingsContainer::SaveToFile(const QString& fileName)
{
    const QString temp = TempFileName(fileName);
    const QByteArray tempName = QFile::encodeName(temp);
    struct Cleanup {
        const QByteArray& name;
        // Runs on every way out, so a throw from a later step leaves no half-written temporary
        // file behind.
        ~Cleanup() { ::unlink(name.constData()); }
    } cleanup{tempName};

    // With O_NOFOLLOW a symbolic link under the temporary name makes the open fail instead of
    // redirecting the settings to its target.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception(QStringLiteral("%1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0600); // an older temporary file may have had another mode
    ::flock(fd, LOCK_EX);
    {
        QFile file;
        // The QFile closes the descriptor only once this open has succeeded; on failure it is
        // closed by hand.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Exception(file.errorString());
        }
        SaveToStream(file);
        // Write errors held back by buffering come out here, while the old file is still in place.
        if (!file.flush()) throw Exception(file.errorString());
        file.close();
    }
    // Absolute paths are compared, so a relative and a full name of the same file match. Saving
    // under another name leaves the unreadable file alone and needs no copy.
    const bool overUnreadable = !FUnreadableFile.isEmpty() &&
                                QFileInfo(FUnreadableFile).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath();
    if (overUnreadable && QFileInfo::exists(fileName)) {
        // Done after the new content is written and before the replace. If the old file cannot be
        // kept, the exception ends the save and that file stays where it is.
        KeepUnreadableFile(fileName);
        FUnreadableFile.clear();
    }
    fl::ReplaceFileDurably(temp, fileName);
    // Reached only after the replace, so a failed save leaves the container marked as modified if
    // it was.
    FModified = false;
}
