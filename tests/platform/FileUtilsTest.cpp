#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {
QByteArray ReadOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}
} // namespace

TEST(FileUtils, AtomicWriteCreatesReplacesAndLeavesNoTemp)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("db.frld");
    fl::AtomicWriteFile(target, "first", true);
    EXPECT_EQ(ReadOrMissing(target), "first");
    EXPECT_EQ(ModeOf(target), 0600u);

    fl::AtomicWriteFile(target, "second, longer", true);
    EXPECT_EQ(ReadOrMissing(target), "second, longer");
    EXPECT_EQ(Entries(dir.path()), QStringList{"db.frld"});
}

TEST(FileUtils, NonSecretReplaceKeepsTheOldMode)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("notes.txt");
    fl::AtomicWriteFile(target, "a");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    fl::AtomicWriteFile(target, "b");
    EXPECT_EQ(ModeOf(target), 0640u);
}

TEST(FileUtils, UncommittedWriterLeavesTargetUntouched)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("keep.bin");
    fl::AtomicWriteFile(target, "old");
    {
        fl::AtomicFileWriter w(target, true);
        w.device().write("partial new content");
        EXPECT_TRUE(QFile::exists(w.tempPath()));
        EXPECT_EQ(QFileInfo(w.tempPath()).path(), QFileInfo(target).path());
    }
    EXPECT_EQ(ReadOrMissing(target), "old");
    EXPECT_EQ(Entries(dir.path()), QStringList{"keep.bin"});
}

TEST(FileUtils, FailuresRaiseWithTheFileName)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("no/such/folder/file.bin");
    try {
        fl::AtomicWriteFile(target, "x");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("file.bin")) << e.Message().toStdString();
    }
    EXPECT_THROW(fl::ReplaceFileDurably(dir.filePath("missing"), dir.filePath("t")), Exception);
}

TEST(FileUtils, ReplaceFileDurablyMovesOverTarget)
{
    QTemporaryDir dir;
    fl::AtomicWriteFile(dir.filePath("a.temp"), "new");
    fl::AtomicWriteFile(dir.filePath("a"), "old");
    fl::ReplaceFileDurably(dir.filePath("a.temp"), dir.filePath("a"));
    EXPECT_EQ(ReadOrMissing(dir.filePath("a")), "new");
    EXPECT_FALSE(QFile::exists(dir.filePath("a.temp")));
}

TEST(FileUtils, PrivateDirectoriesAre0700)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("x/y/z");
    fl::EnsurePrivateDirectory(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(ModeOf(deep), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath("x")), 0700u);
    fl::EnsurePrivateDirectory(deep); // exists already: no error
}
