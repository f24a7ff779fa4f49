/*
 * Converts files to and from their password-encrypted form, and packs or unpacks plain zip
 * archives. Encrypting deflates the source in memory and then runs the cipher stream over the
 * result; decrypting takes the same two steps backwards. The stub functions wrap data in two
 * cipher layers and read a program image out of an overlay. The zip functions apply no cipher
 * themselves, and TTempZip gives a plain archive a private place on disk for as long as the object
 * lives. Failures and aborts leave as exceptions.
 */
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
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl {

namespace {

// An empty progress gives an empty event. Otherwise the lambda keeps its own copy of the function,
// so the event does not depend on the caller's reference.
TCipherProgressEvent CipherProgress(const TExtProgress& progress)
{
    if (!progress) return {};
    return [progress](int64_t position, int64_t, bool& abort) { abort = progress(position); };
}

QByteArray ReadWholeFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) throw EOSError(EACCES, f.errorString());
    // readAll() has no error result, so the device's error state is checked afterwards; otherwise
    // a read that broke off would pass for a shorter file.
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
    // The round trip finds the loss: a character the code page lacks comes back as a different
    // one, so the two strings differ. An empty password passes.
    const QString back = FromAnsi(ansi);
    if (back != password)
        throw Exception(LangText("TfrmExternalFiles", "txtCodePage"));
}

// Raw deflate of one slice at the fastest level, primed with the 32 KiB before it; the slice
// ends on a byte boundary (sync flush) unless it is the last one of the stream.
void DeflateSlice(const unsigned char* dict, size_t dictSize, const unsigned char* data, size_t size, bool last,
                  QByteArray& out, bool& failed)
{
    z_stream z{};
    // Negative window bits give raw deflate without header or checksum, because the caller writes
    // one of each for the joined stream. 15 means a 32 KiB window, the same size as the
    // dictionary.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed = true;
        return;
    }
    if (dictSize > 0) deflateSetDictionary(&z, dict, static_cast<uInt>(dictSize));
    // The single deflate call below must take the whole slice, so the output is sized for the
    // worst case, with spare bytes for the flush, and cut to its real length afterwards.
    out.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(size)) + 64));
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A slice that is not the last must have used up its input, as bytes left over would be
    // missing from the joined stream.
    failed = last ? rc != Z_STREAM_END : (rc != Z_OK || z.avail_in != 0);
    out.resize(out.size() - static_cast<qsizetype>(z.avail_out));
    deflateEnd(&z);
}

// A zlib stream at the fastest level, like the model's CompressStream, but with the file cut into
// slices deflated on all cores and joined into one stream (each slice primed with the one before):
// incompressible data costs zlib most of the time of an encryption, and any inflater reads the result.
QByteArray CompressFileToMemory(const QString& source, const TExtProgress& progress)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw EOSError(EACCES, in.errorString());
    constexpr size_t kSlice = 1 << 20;
    constexpr size_t kDict = 32 << 10;
    // hardware_concurrency() may return 0 when the number is unknown; the clamp then still gives
    // one slice per batch. The upper bound keeps a batch at 8 MiB plus the dictionary.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    // The batch's plain bytes, preceded by the dictionary taken from the previous batch.
    SecureBuffer batch(kDict + threads * kSlice);
    std::vector<QByteArray> parts(threads);
    struct WipeParts {
        std::vector<QByteArray>& p;
        ~WipeParts() { for (QByteArray& b : p) SecureClear(b); }
    } wipeParts{parts};
    // Not std::vector<bool>: it packs flags into shared bytes, and threads setting neighbouring
    // flags would race.
    std::vector<char> failed(threads, 0);
    QByteArray z;
    // Reserved once so that growing leaves no copies of the data behind.
    z.reserve(static_cast<qsizetype>(std::min<int64_t>(in.size(), int64_t(1) << 40) * 1.01 + 1024));
    // The zlib header for a 32 KiB window and the fastest level. The pair must be a multiple of 31
    // when read as one number: 0x7801 = 30721 = 31 * 991.
    z.append("\x78\x01", 2);
    uLong adler = adler32(0, nullptr, 0);
    size_t dictSize = 0;
    int64_t done = 0;
    bool finished = false;
    while (!finished) {
        unsigned char* const plain = batch.data() + kDict;
        size_t got = 0;
        while (got < threads * kSlice) {
            const qint64 n = in.read(reinterpret_cast<char*>(plain + got), static_cast<qint64>(threads * kSlice - got));
            if (n < 0) throw EOSError(EIO, in.errorString());
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        finished = got < threads * kSlice;
        // With 4 threads, 2.5 MiB read gives 3 slices of 1, 1 and 0.5 MiB, the third being the
        // last. If the file ends exactly on a full batch, the next round reads 0 bytes and still
        // makes one empty slice, which closes the stream; an empty file takes the same way.
        const size_t slices = got == 0 ? 1 : (got + kSlice - 1) / kSlice;
        std::vector<std::thread> workers;
        for (size_t i = 0; i < slices; ++i) {
            const size_t from = i * kSlice;
            const size_t size = std::min(kSlice, got - std::min(got, from));
            const size_t dict = i == 0 ? dictSize : kDict;
            const bool last = finished && i + 1 == slices;
            auto work = [&, i, from, size, dict, last] {
                bool bad = false;
                // The dictionary lies directly before the slice: the bytes carried over for slice
                // 0, the tail of the previous slice for the others. Threads only read the batch
                // and write their own parts[i] and failed[i], so no lock is needed.
                DeflateSlice(plain + from - dict, dict, plain + from, size, last, parts[i], bad);
                failed[i] = bad;
            };
            if (i + 1 == slices) work();
            else workers.emplace_back(work);
        }
        // Joined before the results are read and before anything below can throw, since destroying
        // a joinable std::thread ends the program.
        for (std::thread& t : workers) t.join();
        for (size_t i = 0; i < slices; ++i) {
            if (failed[i]) throw EZCompressionError(LangText("TfrmExternalFiles", "txtCompressionFailed"));
            z += parts[i];
            SecureClear(parts[i]);
        }
        // The checksum covers the plain bytes in file order, so it runs here over the whole batch
        // and not within the slices.
        adler = adler32_z(adler, plain, got);
        done += static_cast<int64_t>(got);
        // The last 32 KiB of this batch prime the first slice of the next one.
        dictSize = std::min(kDict, got);
        // The bytes are moved to end right at plain, where slice 0 of the next round looks for
        // them.
        if (!finished && dictSize > 0) std::memmove(batch.data() + kDict - dictSize, plain + got - dictSize, dictSize);
        if (progress && progress(done)) throw EAbort();
    }
    // The trailer holds the checksum with its high byte first; for an empty file it is 1, written
    // as 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) z.append(char((adler >> shift) & 0xFF));
    return z;
}

void EncryptFrde(const QString& source, QIODevice& target, const TKey256& key, const TExtProgress& progress)
{
    // progress serves both passes: first it gets the plain bytes read, then the positions the
    // cipher reports, so its values do not form one rising count.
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
    // Checked outside the try block, so that a file too short for one cipher block keeps its
    // ECipherException and is not reported as a wrong password.
    if (data.size() < 16) throw ECipherException(QStringLiteral("Invalid file format."));
    try {
        QBuffer src(&data);
        src.open(QIODevice::ReadOnly);
        QBuffer mid(&z);
        mid.open(QIODevice::WriteOnly);
        AESStreamECB(src, mid, key.data(), 32, false, CipherProgress(progress));
        mid.close();
        // The encrypted copy is no longer needed; dropping it before inflating lowers the peak
        // memory use.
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
    // The lambda runs only if the overlay was read. An unreadable overlay, an absent record and a
    // failed data read all end in the same exception, raised after the descriptor is closed.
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
    // mkostemps replaces the six X in tmpl itself, and 4 is the length of the ".zip" after them.
    // The file now exists and is empty; the name is taken from the changed template.
    const int fd = mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) RaiseOSError(errno);
    ::close(fd);
    FFileName = QFile::decodeName(tmpl);
}

// An exception must not leave a destructor. FDir is destroyed after this body, so the file is
// wiped before its folder is removed.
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
    // The text belongs to the archive, so it is copied into the exception before unwinding
    // discards the handle.
    const char* msg = z ? zip_strerror(z) : nullptr;
    throw Exception(msg ? QString::fromUtf8(msg) : fallback);
}

// Owns an open archive and discards it, with its pending changes, on every path that does not call
// release().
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
    // Whole parts are compared, so "a/../b" is refused while "a..b" is allowed.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p == QLatin1String("..")) return true;
    return false;
}

bool IsLinkMember(zip_t* z, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as a link. For Unix members the file mode is in the
    // upper 16 bits: 0xA1FF0000 gives 0xA1FF, a link with mode 0777.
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
        // lstat does not follow links, so a link to a folder fails the S_ISDIR test. The root
        // itself is neither checked nor created.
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
    if (!z.get()) throw Exception(LangText("TfrmExternalFiles", "txtArchiveCreate"));
    QString prefix = QDir::cleanPath(root);
    // The closing "/" keeps root "/data/in" from matching "/data/input/x".
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    for (const QString& file : files) {
        if (perFile && perFile(file)) throw EAbort();
        // A file outside root is stored under its bare name. If two files get the same name, the
        // later replaces the earlier because of ZIP_FL_OVERWRITE.
        QString name = file.startsWith(prefix) ? file.mid(prefix.size()) : QFileInfo(file).fileName();
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        zip_source_t* src = zip_source_file(z.get(), QFile::encodeName(file).constData(), 0, -1);
        if (!src) ZipFail(z.get(), file);
        const zip_int64_t idx = zip_file_add(z.get(), name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // The archive owns the source only after a successful add; on failure it must be freed
            // here.
            zip_source_free(src);
            ZipFail(z.get(), file);
        }
        zip_set_file_compression(z.get(), zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
    }
    // libzip reads and compresses the files only now, so they must exist until this call. Success
    // frees the archive, hence the release(); after a failure it is still open and gets discarded.
    if (zip_close(z.get()) != 0) ZipFail(z.get(), zipFile);
    z.release();
    ::chmod(QFile::encodeName(zipFile).constData(), 0600);
}

int ExtractZip(const QString& zipFile, const QString& root, const TExtractOverwrite& overwrite,
               const std::function<bool()>& abort)
{
    int err = 0;
    ZipHandle z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z.get()) throw Exception(LangText("TfrmExternalFiles", "txtArchiveRead"));
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (UnsafeMemberName(name) || IsLinkMember(z.get(), zip_uint64_t(i)))
            throw Exception(LangText("TfrmExternalFiles", "txtArchiveOutside").arg(name));
        names << name;
    }
    const QString base = QDir::cleanPath(root);
    int written = 0;
    std::vector<char> buf(1 << 20);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (abort && abort()) throw EAbort();
        const QString& name = names[int(i)];
        const int slash = int(name.lastIndexOf(QLatin1Char('/')));
        // "a/b.txt" creates "a", and the folder member "a/b/" creates "a/b" and is then skipped
        // without being counted.
        if (slash >= 0) MakeFolders(base, name.left(slash));
        if (name.endsWith(QLatin1Char('/'))) continue; // a folder member
        const QString target = base + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(QFile::encodeName(target).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
                throw Exception(QStringLiteral("\"%1\" is not a file.").arg(target));
            // Without an overwrite function, existing files are kept. Skipped members are not
            // counted.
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
        // Reached only after the member was read to its end, so an error part-way leaves an
        // existing target as it was. Members committed earlier stay.
        out.commit();
        ++written;
    }
    SecureZero(buf.data(), buf.size());
    return written;
}

} // namespace fl
