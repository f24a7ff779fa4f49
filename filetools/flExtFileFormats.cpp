#include "filetools/flExtFileFormats.h"

#include "platform/flAnsi.h"
#include "platform/flFileUtils.h"
#include "platform/flOverlay.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/flSecureDelete.h"
#include "stub/flQuenbarFormat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl {

namespace {

TCipherProgressEvent CipherProgress(const TExtProgress& progress)
{
    if (!progress) return {};
    return [progress](int64_t position, int64_t, bool& abort) { abort = progress(position); };
}

QByteArray ReadWholeFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) throw EOSError(EACCES, f.errorString());
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) throw EOSError(EIO, f.errorString());
    return data;
}

} // namespace

TKey256 ExtFileKey(const QString& password)
{
    TKey256 key{};
    LMDKeyFromPassword(key.data(), 32, password);
    return key;
}

void CheckEncryptionPassword(const QString& password)
{
    QByteArray ansi = ToAnsi(password);
    ScopedWipe<QByteArray> wipe(ansi);
    const QString back = FromAnsi(ansi);
    if (back != password)
        throw Exception(QStringLiteral("The password contains characters that the code page of the encrypted files "
                                       "cannot hold. Please use other characters."));
}

QByteArray CompressFileToMemory(const QString& source, const TExtProgress& progress)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw EOSError(EACCES, in.errorString());
    QByteArray z;
    QBuffer out(&z);
    out.open(QIODevice::WriteOnly);
    CompressStream(in, out, CipherProgress(progress), 1);
    return z;
}

void EncryptFrde(const QString& source, QIODevice& target, const TKey256& key, const TExtProgress& progress)
{
    QByteArray z = CompressFileToMemory(source, progress);
    ScopedWipe<QByteArray> wipe(z);
    QBuffer src(&z);
    src.open(QIODevice::ReadOnly);
    AESStreamECB(src, target, key.data(), 32, true, CipherProgress(progress));
}

void DecryptFrde(const QString& source, QIODevice& target, const TKey256& key, const TExtProgress& progress)
{
    QByteArray data = ReadWholeFile(source);
    QByteArray z;
    ScopedWipe<QByteArray> wipeZ(z);
    if (data.size() < 16) throw ECipherException(QStringLiteral("Invalid file format."));
    try {
        QBuffer src(&data);
        src.open(QIODevice::ReadOnly);
        QBuffer mid(&z);
        mid.open(QIODevice::WriteOnly);
        AESStreamECB(src, mid, key.data(), 32, false, CipherProgress(progress));
        mid.close();
        data.clear();
        QBuffer zin(&z);
        zin.open(QIODevice::ReadOnly);
        DecompressStream(zin, target, CipherProgress(progress));
    } catch (const ECipherException& e) {
        throw EExtWrongPassword(e.Message());
    } catch (const EZDecompressionError& e) {
        throw EExtWrongPassword(e.Message());
    }
}

QByteArray MakeStubPayload(const QByteArray& plain, const TKey256& key)
{
    QByteArray inner = AESCryptBytes(plain, key.data(), 32, etAES_ECB, true);
    QByteArray marked(reinterpret_cast<const char*>(flcore::kPayloadMarker), flcore::kPayloadMarkerSize);
    marked += inner;
    return AESCryptBytes(marked, key.data(), 32, etAES_ECB, true);
}

QByteArray ReadStubImage(const QString& programFile)
{
    const int fd = ::open(QFile::encodeName(programFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseOSError(errno);
    flcore::TOverlay overlay;
    std::vector<uint8_t> data;
    const bool ok = flcore::ReadOverlay(fd, overlay) == flcore::TOverlayStatus::Ok && [&] {
        const auto* r = flcore::FindOverlayRecord(overlay, flcore::kRtRcData, flcore::kStubResourceName,
                                                  flcore::kStubLanguage);
        return r && flcore::ReadOverlayData(fd, *r, data);
    }();
    ::close(fd);
    if (!ok) throw Exception(QStringLiteral("Resource DUMMY_EXE not found."));
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// ---- the plain zip --------------------------------------------------------------------------

TTempZip::TTempZip() : FDir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/frdz-XXXXXX")))
{
    if (!FDir->isValid()) throw Exception(FDir->errorString());
    ::chmod(QFile::encodeName(FDir->path()).constData(), 0700);
    QByteArray tmpl = QFile::encodeName(FDir->path() + QStringLiteral("/frdzXXXXXX.zip"));
    const int fd = mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) RaiseOSError(errno);
    ::close(fd);
    FFileName = QFile::decodeName(tmpl);
}

TTempZip::~TTempZip()
{
    try {
        Erase();
    } catch (...) {
        // The folder goes below anyway.
    }
}

void TTempZip::Erase()
{
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName)) SecureDeleteFile(FFileName, false);
}

// ---- zip ---------------------------------------------------------------------------------------

namespace {

[[noreturn]] void ZipFail(zip_t* z, const QString& fallback)
{
    const char* msg = z ? zip_strerror(z) : nullptr;
    throw Exception(msg ? QString::fromUtf8(msg) : fallback);
}

class ZipHandle {
public:
    explicit ZipHandle(zip_t* z) : FZip(z) {}
    ~ZipHandle()
    {
        if (FZip) zip_discard(FZip);
    }
    zip_t* get() const { return FZip; }
    zip_t* release()
    {
        zip_t* z = FZip;
        FZip = nullptr;
        return z;
    }

private:
    zip_t* FZip;
};

// True when the member name must not be written below a root.
bool UnsafeMemberName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return true;
    if (name.size() >= 2 && name[1] == QLatin1Char(':')) return true;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p == QLatin1String("..")) return true;
    return false;
}

bool IsLinkMember(zip_t* z, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return true;
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF);
}

// Creates the folders of path below root, refusing any that is a symbolic link.
void MakeFolders(const QString& root, const QString& relative)
{
    QString path = root;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        path += QLatin1Char('/') + p;
        struct stat st;
        const QByteArray n = QFile::encodeName(path);
        if (::lstat(n.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw Exception(QStringLiteral("\"%1\" is not a folder.").arg(path));
        } else if (::mkdir(n.constData(), 0700) != 0) {
            RaiseOSError(errno);
        }
    }
}

} // namespace

void BuildZip(const QString& zipFile, const QString& root, const QStringList& files,
              const std::function<bool(const QString& file)>& perFile)
{
    int err = 0;
    ZipHandle z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_TRUNCATE | ZIP_CREATE, &err));
    if (!z.get()) throw Exception(QStringLiteral("Could not create the archive."));
    QString prefix = QDir::cleanPath(root);
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    for (const QString& file : files) {
        if (perFile && perFile(file)) throw EAbort();
        QString name = file.startsWith(prefix) ? file.mid(prefix.size()) : QFileInfo(file).fileName();
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        zip_source_t* src = zip_source_file(z.get(), QFile::encodeName(file).constData(), 0, -1);
        if (!src) ZipFail(z.get(), file);
        const zip_int64_t idx = zip_file_add(z.get(), name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            ZipFail(z.get(), file);
        }
        zip_set_file_compression(z.get(), zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(z.get()) != 0) ZipFail(z.get(), zipFile);
    z.release();
    ::chmod(QFile::encodeName(zipFile).constData(), 0600);
}

int ExtractZip(const QString& zipFile, const QString& root, const TExtractOverwrite& overwrite,
               const std::function<bool()>& abort)
{
    int err = 0;
    ZipHandle z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z.get()) throw Exception(QStringLiteral("The archive cannot be read."));
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (UnsafeMemberName(name) || IsLinkMember(z.get(), zip_uint64_t(i)))
            throw Exception(QStringLiteral("The archive holds a member that would be written outside its folder: \"%1\".")
                                .arg(name));
        names << name;
    }
    const QString base = QDir::cleanPath(root);
    int written = 0;
    std::vector<char> buf(1 << 20);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (abort && abort()) throw EAbort();
        const QString& name = names[int(i)];
        const int slash = int(name.lastIndexOf(QLatin1Char('/')));
        if (slash >= 0) MakeFolders(base, name.left(slash));
        if (name.endsWith(QLatin1Char('/'))) continue; // a folder member
        const QString target = base + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(QFile::encodeName(target).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
                throw Exception(QStringLiteral("\"%1\" is not a file.").arg(target));
            if (!overwrite || !overwrite(target)) continue;
        }
        zip_file_t* f = zip_fopen_index(z.get(), zip_uint64_t(i), 0);
        if (!f) ZipFail(z.get(), name);
        AtomicFileWriter out(target, true);
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
            if (n < 0) {
                const QString msg = QString::fromUtf8(zip_file_strerror(f));
                zip_fclose(f);
                throw Exception(msg);
            }
            if (n == 0) break;
            if (out.device().write(buf.data(), n) != n) {
                zip_fclose(f);
                throw EOSError(EIO, out.device().errorString());
            }
        }
        zip_fclose(f);
        out.commit();
        ++written;
    }
    SecureZero(buf.data(), buf.size());
    return written;
}

} // namespace fl
