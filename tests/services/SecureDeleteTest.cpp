/*
 * Checks that deleting a file securely overwrites its contents and extended attributes before the
 * name disappears, and that unsuitable targets are refused untouched. Since a deleted file can't
 * be read back, several tests keep a second hard link to the same data and inspect what is left
 * there. Others replace the random source to count and recognise the bytes written, or hold the
 * file open in a child process.
 */
#include "services/flSecureDelete.h"

#include "platform/flRandom.h"
#include "platform/flSysError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A fatal assertion returns from this helper only; the calling test carries on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The letters repeat every 26 bytes and are never zero, so data wiped with zeros can't be mistaken
// for the original.
QByteArray Pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    return data;
}

// Gives 0 when nothing is thrown, so comparing the result with an errno value also fails if a
// refusal is missing. Exceptions of other types pass through.
int ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EOSError& e) {
        return e.ErrorCode();
    }
    return 0;
}

// Counts the bytes drawn from the random source while alive.
struct CountingRandom {
    size_t drawn = 0;
    CountingRandom()
    {
        // The callback captures this object's address, so the destructor has to unhook it before
        // the object is gone.
        fl::SetRandomSource([this](void* buffer, size_t size) {
            drawn += size;
            // A fixed fill byte makes the result of a random overwrite predictable, so a test can
            // compare whole contents.
            std::memset(buffer, 0xA5, size);
        });
    }
    ~CountingRandom() { fl::SetRandomSource(nullptr); }
};

} // namespace

// The content under a second hard link is the content the wipe left: it must be overwritten.
TEST(SecureDelete, OverwritesTheDataThatASecondLinkStillShows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("secret.txt"), link = dir.filePath("link.txt");
    const QByteArray original = Pattern(5000);
    WriteFile(file, original);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);

    SecureDeleteFile(file, false);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"link.txt"}); // no random-named leftover
    // With false the data ends as zeros at its full length; with true, further down, it only has
    // to differ from the original.
    EXPECT_EQ(ReadFileBytes(link), QByteArray(5000, '\0'));

    WriteFile(file, original);
    // The link survived the first deletion and still occupies its name, so making it again would
    // fail without this removal.
    QFile::remove(link);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    SecureDeleteFile(file, true);
    const QByteArray after = ReadFileBytes(link);
    EXPECT_EQ(after.size(), original.size());
    EXPECT_NE(after, original);
}

TEST(SecureDelete, ExtendedAttributesAreOverwrittenToo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("doc.bin"), link = dir.filePath("keep.bin");
    WriteFile(file, "data");
    const QByteArray value("the attribute's secret");
    if (::setxattr(QFile::encodeName(file).constData(), "user.note", value.constData(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    // Both names share one inode, and extended attributes belong to the inode, so the wiped value
    // stays readable through the other name.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);

    SecureDeleteFile(file, false);
    QByteArray back(value.size(), 'x');
    ASSERT_EQ(::getxattr(QFile::encodeName(link).constData(), "user.note", back.data(), back.size()), value.size());
    EXPECT_EQ(back, QByteArray(value.size(), '\0'));
}

// Whole blocks are written, then the file is cut back to its size.
TEST(SecureDelete, OverwritesWholeBlocks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f");
    struct Case {
        int size;
        size_t written;
    } cases[] = {{5000, 8192}, {4096, 4096}, {0, 0}, {1, 4096}};
    // Sizes are rounded up to blocks of 4096: 5000 bytes draw 8192, a single byte draws 4096, an
    // exact block draws no extra one and an empty file draws nothing.
    for (const Case& c : cases) {
        WriteFile(file, Pattern(c.size));
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        // Created inside the loop so that each case counts from zero and the random source is
        // unhooked again afterwards.
        CountingRandom counter;
        OverwriteFileData(fd, 4096, true);
        ::close(fd);
        EXPECT_EQ(counter.drawn, c.written) << c.size;
        EXPECT_EQ(ReadFileBytes(file), QByteArray(c.size, '\xA5')) << c.size;
    }
}

TEST(SecureDelete, EmptyFileIsRenamedAndDeleted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("empty.dat");
    WriteFile(file, {});
    SecureDeleteFile(file);
    // An empty folder shows that neither the original name nor the random one remains.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(SecureDelete, RefusesWhatIsNoPlainFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt");
    WriteFile(target, "keep me");
    const QString link = dir.filePath("symlink");
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_EQ(ErrorOf([&] { SecureDeleteFile(QString()); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] { SecureDeleteFile(dir.path()); }), EINVAL);
    // The symbolic link itself is refused rather than followed, so both the link and its target
    // must still be there below.
    EXPECT_EQ(ErrorOf([&] { SecureDeleteFile(link); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] { SecureDeleteFile(fifo); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] { SecureDeleteFile(dir.filePath("missing")); }), ENOENT);
    EXPECT_TRUE(QFile::exists(link));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("keep me"));
}

// A file that another process holds open is refused and stays as it was.
TEST(SecureDelete, FileHeldOpenByAnotherProcessIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("busy.txt");
    WriteFile(file, "in use");
    // The child reports through the first pipe that it holds the file, and the parent uses the
    // second to let it finish.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray path = QFile::encodeName(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors; otherwise it would delete the
    // temporary folder the parent still uses.
    if (child == 0) {
        const int fd = ::open(path.constData(), O_RDONLY);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried to open the file; without this wait the deletion could run
    // first and succeed.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    try {
        SecureDeleteFile(file);
        ADD_FAILURE() << "a held file was wiped";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), EBUSY);
        EXPECT_EQ(e.Message(), fl::SysErrorMessage(EBUSY));
    }
    EXPECT_EQ(ReadFileBytes(file), QByteArray("in use"));

    (void)!::write(release[1], "x", 1);
    // The child's descriptor closes when it exits, so waiting for it guarantees that the file is
    // free for the second attempt.
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    SecureDeleteFile(file); // released: now it goes
    EXPECT_FALSE(QFile::exists(file));
}

TEST(SecureDelete, RandomNameKeepsFolderAndExtension)
{
    // Only the last extension is kept, so report.final.txt turns into 32 hex digits plus .txt.
    const QRegularExpression form(QStringLiteral("^/data/x/[0-9A-F]{32}\\.txt$"));
    const QString a = RandomHexFileName("/data/x/report.final.txt");
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, RandomHexFileName("/data/x/report.final.txt"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(RandomHexFileName("noext")).hasMatch());
    EXPECT_GT(GetClusterSize(QDir::tempPath()), 0);
    // A path that can't be queried falls back to 4096 instead of failing.
    EXPECT_EQ(GetClusterSize("/no/such/place"), 4096);
}
