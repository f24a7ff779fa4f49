// An options file that cannot be written: the error names the file and the cause, and the
// options stay in memory, so a later write still stores them.
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flIniFile.h"
#include "services/flUtilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message of the failed write; empty when it did not fail.
QString WriteError(TFLIniFile& ini)
{
    // Only Exception becomes text here; anything else thrown passes through to the test.
    try {
        ini.UpdateFile();
    } catch (const Exception& e) {
        return e.Message();
    }
    // An empty result also fails the contains() checks below, so a write that wrongly succeeds
    // cannot pass for the expected error.
    return {};
}

TEST(OptionsFileWrite, AFolderInItsPlaceKeepsTheChangesAndNamesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = ProgramFileName();
    SetProgramFileName(dir.path() + "/FerrolockKeep");
    SetDataFolder(dir.path());
    const QString path = dir.path() + "/frlkeep.cfg";
    // A directory under the options file's own name makes opening it for writing fail, even for
    // root, so this test needs no user check.
    ASSERT_TRUE(QDir().mkdir(path));
    {
        // The inner block destroys the module before the data folder and program name are put
        // back.
        TdmStorage module;
        TFLIniFile* ini = module.IniFileObject();
        ASSERT_TRUE(ini);
        EXPECT_EQ(ini->FileName(), path) << "the program keeps the name of the file it could not read";
        ini->WriteInteger("Options", "ClipDel", 77);
        const QString error = WriteError(*ini);
        EXPECT_TRUE(error.contains(path)) << qPrintable(error);
        EXPECT_TRUE(error.contains("Is a directory")) << qPrintable(error);
        EXPECT_TRUE(QFileInfo(path).isDir()) << "the folder is left alone";

        // The folder goes; the same object now writes what it held.
        ASSERT_TRUE(QDir().rmdir(path));
        EXPECT_EQ(WriteError(*ini), QString());
        // A second object reads the path afresh; with 0 as the fallback, 77 can only have come
        // from the file.
        EXPECT_EQ(TFLIniFile(path).ReadInteger("Options", "ClipDel", 0), 77);
    }
    SetDataFolder(QString());
    SetProgramFileName(program);
}

TEST(OptionsFileWrite, AFolderThatCannotTakeTheFileIsNamedWithItsCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        const char* Name;
        QString Folder;
        const char* Cause;
        bool NeedsUser; // permissions do not stop root
    } cases[] = {
        {"missing folder", dir.path() + "/gone", "No such file or directory", false},
        {"a file in the folder's place", dir.path() + "/plain", "Not a directory", false},
        {"read-only folder", dir.path() + "/locked", "Permission denied", true},
    };
    QFile plain(dir.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Mode 0500 leaves the folder readable and searchable but not writable, so creating a file in
    // it is refused.
    ASSERT_TRUE(QDir().mkdir(dir.path() + "/locked"));
    ::chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0500);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsUser && ::geteuid() == 0)
            continue;
        TFLIniFile ini(c.Folder + "/frlkeep.cfg");
        ini.WriteString("Options", "Language", "2");
        const QString error = WriteError(ini);
        // The closing quote belongs to the expected text: the message must quote the full path,
        // and the folder alone would not match.
        EXPECT_TRUE(error.contains(c.Folder + "/frlkeep.cfg\"")) << qPrintable(error);
        EXPECT_TRUE(error.contains(c.Cause)) << qPrintable(error);
        // No file could be written, so "2" must come from the object's memory; a lost change would
        // give the empty fallback.
        EXPECT_EQ(ini.ReadString("Options", "Language", ""), QString("2")) << "the change stays for a later save";
    }
    ::chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0700);
}

} // namespace
