/*
 * Overwrites a regular file in place, then renames and unlinks it. SecureDeleteFile() runs the
 * steps in a fixed order: check the path, open it, confirm that the open file is the one checked,
 * refuse it if it is in use, overwrite data and attributes, and only then touch the name. A failed
 * step raises and stops the ones after it, so the name is still the old one if overwriting fails.
 * The descriptor stays open and locked throughout.
 */
#include "services/flSecureDelete.h"

#include "platform/flRandom.h"
#include "platform/flSysError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Upper bound for the write buffer, so memory use does not grow with the file.
constexpr size_t kChunk = 1024 * 1024;

// Owns a descriptor and closes it at the end of the scope, also when an exception passes through.
// A negative value means there is nothing to close.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    // A copy would close the same number twice, and by then it might belong to another open file.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void RaiseInvalidPath() { fl::RaiseOSError(EINVAL); }

void Fill(std::vector<unsigned char>& buffer, size_t size, bool random)
{
    if (random) fl::RandomFill(buffer.data(), size);
    else std::memset(buffer.data(), 0, size);
}

// Another open of the file (our share-deny lock, or any open at all, which a write lease
// cannot be granted over) stops the wipe before anything is written.
void RefuseWhenHeldOpen(int fd)
{
    // The lock lasts until the caller's descriptor is closed, so it covers the renaming and
    // removal too. LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) fl::RaiseOSError(EBUSY);
        fl::RaiseOSError();
    }
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        // Only a probe: a held lease would have the kernel signal us on the next open.
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return;
    }
    if (errno == EAGAIN || errno == EBUSY) fl::RaiseOSError(EBUSY);
    // No lease on this file system or for this owner: the lock above is all we can check.
}

void OverwriteAttributes(int fd, bool random)
{
    // Called with size 0, this returns just the length of the list. The names follow one another,
    // each ended by a zero byte, which the loop steps over with strlen + 1.
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(fd, names.data(), names.size());
    if (size <= 0) return;
    std::vector<unsigned char> buffer;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        // Only the user's own attributes hold data; security labels and ACLs are not streams.
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t len = ::fgetxattr(fd, name, nullptr, 0);
        if (len < 0) fl::RaiseOSError();
        buffer.assign(static_cast<size_t>(len), 0);
        Fill(buffer, buffer.size(), random);
        // The new value has the old one's length. XATTR_REPLACE makes the call fail if the
        // attribute has vanished, rather than create it again.
        if (::fsetxattr(fd, name, buffer.data(), buffer.size(), XATTR_REPLACE) != 0) fl::RaiseOSError();
    }
}

} // namespace

int64_t GetClusterSize(const QString& fileName)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(fileName).constData(), &st) != 0) return 4096;
    const int64_t size = st.f_frsize > 0 ? static_cast<int64_t>(st.f_frsize) : static_cast<int64_t>(st.f_bsize);
    return size > 0 ? size : 4096;
}

QString RandomHexFileName(const QString& fileName)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = fl::RandomBytes(16);
    QString base;
    // Each byte gives two digits, high half first: 0xA7 becomes "A7". The cast avoids negative
    // values where char is signed.
    for (char b : bytes) {
        base += QLatin1Char(kHex[(static_cast<unsigned char>(b) >> 4) & 0xF]);
        base += QLatin1Char(kHex[static_cast<unsigned char>(b) & 0xF]);
    }
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    // Searched in the name alone, so a dot in a folder's name is not taken for an extension.
    // "/a.b/notes.txt" keeps "/a.b/" and ".txt"; "/a.b/notes" gets no extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + base + (dot >= 0 ? name.mid(dot) : QString());
}

void OverwriteFileData(int fd, int64_t blockSize, bool random)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) fl::RaiseOSError();
    const int64_t size = st.st_size;
    if (blockSize <= 0) blockSize = 4096;
    // Rounds up to whole blocks: with 4096-byte blocks, 5000 bytes become 8192, while 8192 stays
    // as it is. An empty file gives 0 and skips the loop.
    const int64_t target = (size + blockSize - 1) / blockSize * blockSize;
    if (target > size && ::ftruncate(fd, target) != 0) fl::RaiseOSError();

    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<int64_t>(target, kChunk)));
    for (int64_t pos = 0; pos < target;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(target - pos, kChunk));
        // Filled anew for each chunk, so random data does not repeat from one chunk to the next.
        Fill(buffer, n, random);
        ssize_t written;
        do {
            written = ::pwrite(fd, buffer.data(), n, pos);
        } while (written < 0 && errno == EINTR);
        if (written < 0) fl::RaiseOSError();
        if (static_cast<size_t>(written) != n) throw Exception(QStringLiteral("Short write while overwriting file"));
        pos += written;
    }
    // Must come before the file is cut back: blocks dropped by the truncation might otherwise
    // never be written to disk.
    if (::fsync(fd) != 0) fl::RaiseOSError();
    if (::ftruncate(fd, size) != 0) fl::RaiseOSError();
}

void SecureDeleteFile(const QString& fileName, bool random)
{
    if (fileName.isEmpty()) RaiseInvalidPath();
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) fl::RaiseOSError();
    // Folders and links are never followed or wiped; neither are devices, pipes or sockets.
    if (!S_ISREG(st.st_mode)) RaiseInvalidPath();

    const int64_t blockSize = GetClusterSize(fileName);
    TFd file(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) fl::RaiseOSError();
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0) fl::RaiseOSError();
    // The check by path and the open are two separate lookups; comparing device and inode shows
    // whether the file was exchanged between them.
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || !S_ISREG(opened.st_mode)) RaiseInvalidPath();
    RefuseWhenHeldOpen(file.get());

    OverwriteFileData(file.get(), blockSize, random);
    OverwriteAttributes(file.get(), random);
    // OverwriteFileData() flushed before cutting the file back; this flush covers the restored
    // size and the attributes.
    if (::fsync(file.get()) != 0) fl::RaiseOSError();

    const QFileInfo info(fileName);
    // Check, rename and removal all work relative to this descriptor, so they stay in one folder
    // even if its path changes meanwhile.
    TFd dir(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) fl::RaiseOSError();
    const QByteArray oldName = QFile::encodeName(info.fileName());
    // The name must still be our file, not something put in its place meanwhile.
    struct stat now;
    if (::fstatat(dir.get(), oldName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) fl::RaiseOSError();
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) RaiseInvalidPath();

    QByteArray newName;
    for (int attempt = 0;; ++attempt) {
        newName = QFile::encodeName(RandomHexFileName(info.fileName()));
        if (::renameat2(dir.get(), oldName.constData(), dir.get(), newName.constData(), RENAME_NOREPLACE) == 0) break;
        // A name already taken is replaced by a new random one up to eight times; the ninth clash
        // raises.
        if (errno == EEXIST && attempt < 8) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames; a random 128-bit name does not collide.
            if (::renameat(dir.get(), oldName.constData(), dir.get(), newName.constData()) == 0) break;
        }
        fl::RaiseOSError();
    }
    if (::unlinkat(dir.get(), newName.constData(), 0) != 0) fl::RaiseOSError();
    ::fsync(dir.get());
}
