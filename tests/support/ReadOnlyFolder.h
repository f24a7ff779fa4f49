/*
 * Takes away the folder's write permission and, for root, whom mode bits don't stop, also sets the
 * inode's immutable flag; the destructor undoes both.
 */
#pragma once
// A folder that refuses every change while the object lives, also to root.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : FPath(QFile::encodeName(path))
    {
        ::chmod(FPath.constData(), 0500);
        SetImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        // The flag must go first: chmod fails on an immutable inode.
        SetImmutable(false);
        ::chmod(FPath.constData(), 0700);
    }

private:
    void SetImmutable(bool on)
    {
        // Other users may not change this flag; mode 0500 alone stops them.
        if (::geteuid() != 0)
            return;
        const int fd = ::open(FPath.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    QByteArray FPath;
};
