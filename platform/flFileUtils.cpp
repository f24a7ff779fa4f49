/*
 * Replaces files so that a reader finds either the old content or the complete new one. Data goes
 * to a temporary file beside the target, is flushed and synced, and is then renamed over it;
 * syncing the folder last makes the rename itself durable. An AtomicFileWriter ends by commit() or
 * cancel(), and its destructor cancels if neither ran. Failures are raised as EOSError with the
 * error number of the failed step.
 */
#include "platform/flFileUtils.h"
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"
#include "platform/flRandom.h"
#include "platform/flSysError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl {
namespace {

// What failed, on which file and why, in the active language; the error number goes along so
// that a caller can tell its own message.
[[noreturn]] void Fail(const char* id, const QString& path, int err)
{
    throw EOSError(err, LangText("flFileUtils", id).arg(QDir::toNativeSeparators(path), SysErrorSentence(err)));
}

// Shared by the whole process and called by ReplaceFileDurably alone: stage 0 just before the
// rename, stage 1 just after it.
void (*gReplaceHook)(int) = nullptr;

void SyncFd(int fd, const QString& path)
{
    if (::fsync(fd) != 0) Fail("txtCannotWrite", path, errno);
}

} // namespace

void SyncDirectory(const QString& dirPath)
{
    const QByteArray native = QFile::encodeName(dirPath.isEmpty() ? QStringLiteral(".") : dirPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("txtCannotOpenFolder", dirPath, errno);
    const int rc = ::fsync(fd);
    // Kept before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has then still happened.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) Fail("txtCannotWriteFolder", dirPath, err);
}

void EnsurePrivateDirectory(const QString& dirPath)
{
    const QString clean = QDir::cleanPath(QFileInfo(dirPath).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return;
    const QString parent = QFileInfo(clean).path();
    // Works upward until a folder exists, then creates downward: with /a present, /a/b/c makes
    // /a/b first. The root is its own parent, which ends the recursion.
    if (parent != clean) EnsurePrivateDirectory(parent);
    // EEXIST is accepted, since another process may have created the folder after the check.
    // Folders that already exist keep their mode.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST)
        Fail("txtCannotCreateFolder", clean, errno);
}

void ReplaceFileDurably(const QString& source, const QString& target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    const int fd = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("txtCannotOpen", source, errno);
    // The content must reach the disk before the rename, or a crash could leave the target name on
    // incomplete data.
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) Fail("txtCannotWrite", source, err);
    if (gReplaceHook) gReplaceHook(0);
    if (::rename(src.constData(), dst.constData()) != 0) Fail("txtCannotRename", target, errno);
    if (gReplaceHook) gReplaceHook(1);
    SyncDirectory(QFileInfo(target).path());
}

void SetReplaceHook(void (*hook)(int stage))
{
    gReplaceHook = hook;
}

AtomicFileWriter::AtomicFileWriter(const QString& target, bool secret) : FTarget(target)
{
    const QByteArray targetNative = QFile::encodeName(target);
    mode_t mode = secret ? 0600 : 0666; // 0666 is narrowed by the umask
    struct stat st {};
    const bool exists = ::stat(targetNative.constData(), &st) == 0;
    if (exists && !secret) mode = st.st_mode & 07777;

    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // Placed in the target's folder, because rename() works only within one file system. The
        // suffix has eight hex digits, as in data.txt.00001a2b.tmp.
        FTempPath = target + QStringLiteral(".%1.tmp").arg(RandomUInt32(), 8, 16, QLatin1Char('0'));
        // O_EXCL refuses a name that already exists, links included; only that case is tried again
        // with a new number.
        fd = ::open(QFile::encodeName(FTempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) Fail("txtCannotCreate", target, errno);
    }
    if (fd < 0) Fail("txtCannotCreate", target, EEXIST);
    // Copy an existing file's exact mode (open() applied the umask to it).
    if (exists && !secret) ::fchmod(fd, mode);

    FFile = std::make_unique<QFile>();
    // From here on the QFile owns the descriptor and closes it; if opening fails it must be closed
    // by hand.
    if (!FFile->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(FTempPath).constData());
        Fail("txtCannotCreate", target, EIO);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!FDone) {
        // An exception leaving a destructor would end the program.
        try {
            cancel();
        } catch (...) {
        }
    }
}

void AtomicFileWriter::cancel()
{
    if (FDone) return;
    // Set first, so that a later cancel() or the destructor does nothing.
    FDone = true;
    FFile->close();
    ::unlink(QFile::encodeName(FTempPath).constData());
}

void AtomicFileWriter::commit()
{
    if (FDone) throw Exception(LangText("flFileUtils", "txtAlreadyWritten").arg(FTarget));
    // A write refused earlier (full disk, file-size limit) leaves an error behind even when the
    // final flush has nothing left to write.
    errno = 0;
    // QFile buffers writes, so its data must be handed to the system before the descriptor is
    // synced.
    if (!FFile->flush() || FFile->error() != QFileDevice::NoError) {
        const int err = errno ? errno : EIO;
        cancel();
        Fail("txtCannotWrite", FTarget, err);
    }
    try {
        SyncFd(FFile->handle(), FTarget);
    } catch (...) {
        cancel();
        throw;
    }
    FFile->close();
    // From here cancel() would return at once, so a failed rename removes the temporary file
    // itself.
    FDone = true;
    if (::rename(QFile::encodeName(FTempPath).constData(), QFile::encodeName(FTarget).constData()) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(FTempPath).constData());
        Fail("txtCannotRename", FTarget, err);
    }
    SyncDirectory(QFileInfo(FTarget).path());
}

void AtomicWriteFile(const QString& path, QByteArrayView data, bool secret)
{
    AtomicFileWriter writer(path, secret);
    qint64 done = 0;
    errno = 0;
    // Goes on after a partial write. Empty data skips the loop and still commits an empty file.
    while (done < data.size()) {
        const qint64 n = writer.device().write(data.data() + done, data.size() - done);
        if (n <= 0) {
            const int err = errno ? errno : EIO;
            writer.cancel();
            Fail("txtCannotWrite", path, err);
        }
        done += n;
    }
    writer.commit();
}

} // namespace fl
