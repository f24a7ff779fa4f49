// The Qt-free replacement of a whole file that the resource writer and the stub share.
#include "platform/flOverlay.h"
#include "tests/support/FileBytes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whatever happens, the folder holds no half-written file afterwards, and the target is either
// the old file or the whole new one.
TEST(ReplaceFile, TheTargetIsOldOrWholeAndNoTemporaryFileStays)
{
    // File starts with the content "old", FolderInTheWay puts a directory at the target path so
    // that the final rename fails, and MissingFolder names a parent that does not exist, so not
    // even the temporary file can be created.
    enum class Target { File, FolderInTheWay, MissingFolder };
    const struct {
        const char* Name;
        Target Kind;
        bool FillSucceeds;
        flcore::TReplaceResult Result;
        // Compared only when the result is not Done; the 0 of the first row is never looked at.
        int Errno;
    } cases[] = {
        {"written", Target::File, true, flcore::TReplaceResult::Done, 0},
        {"the filling fails", Target::File, false, flcore::TReplaceResult::WriteFailed, EIO},
        {"a folder in the way", Target::FolderInTheWay, true, flcore::TReplaceResult::RenameFailed, EISDIR},
        {"no folder", Target::MissingFolder, true, flcore::TReplaceResult::CreateFailed, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QString target = dir.filePath(QStringLiteral("target"));
        if (c.Kind == Target::File) {
            WriteAll(target, "old");
        } else if (c.Kind == Target::FolderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
        } else {
            target = dir.filePath(QStringLiteral("missing/target"));
        }
        const flcore::TReplaceResult result =
            flcore::ReplaceFileWith(QFile::encodeName(target).toStdString(), 0640, [&](int fd) {
                // The new bytes are written even in the failing case, so there is a filled
                // temporary file to remove. EIO is set after the write, and the caller must still
                // find it once the clean-up is over.
                if (!flcore::WriteAll(fd, "new", 3)) return false;
                errno = EIO;
                return c.FillSucceeds;
            });
        // Taken at once, because the calls made by the checks below may overwrite errno.
        const int error = errno;
        EXPECT_EQ(result, c.Result);
        if (c.Result != flcore::TReplaceResult::Done) {
            EXPECT_EQ(error, c.Errno);
        }
        // A temporary file left behind would show as an extra name. The folder in the way is not
        // counted as a file, so that case expects an empty list.
        EXPECT_EQ(FilesIn(dir.path()), c.Kind == Target::File ? QStringList{QStringLiteral("target")} : QStringList());
        if (c.Kind == Target::File) {
            EXPECT_EQ(ReadAll(target), c.FillSucceeds ? QByteArray("new") : QByteArray("old"));
        }
        if (c.Result == flcore::TReplaceResult::Done) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            // The mask drops the file type from st_mode and leaves the permission bits to compare
            // with the 0640 passed above.
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
}

} // namespace
