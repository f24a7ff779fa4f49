/*
 * Checks that files are replaced through a temporary file in the same folder, so that the target
 * holds either the old content or the new, and that file modes and folder permissions come out as
 * intended. Failures have to raise an exception whose text names the file and, in the active
 * language, the reason. The last test runs a shell script over the source tree, and over small
 * trees built for it, to find code that renames files directly. The active language is shared
 * state, so the tests that change it set English again at the end.
 */
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flLanguageData.h"
#include "platform/flSysError.h"
#include "tests/support/SourceCheck.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <sys/stat.h>

namespace {
// The marker keeps a file that is missing or cannot be opened apart from one that is empty.
QByteArray ReadOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
mode_t ModeOf(const QString& path)
{
    // The structure starts zeroed, so a failed stat yields mode 0, which matches none of the
    // expected modes.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
// Hidden files are included so that a leftover temporary file with a leading dot would show up.
// Subfolders are not listed.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}
} // namespace

TEST(FileUtils, AtomicWriteCreatesReplacesAndLeavesNoTemp)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("db.frld");
    // With true as the last argument the file gets mode 0600, so only its owner can read it.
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
    // The mode was set to 0640 by hand, so finding it again shows that it was carried over to the
    // new file and not set afresh.
    fl::AtomicWriteFile(target, "b");
    EXPECT_EQ(ModeOf(target), 0640u);
}

TEST(FileUtils, UncommittedWriterLeavesTargetUntouched)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("keep.bin");
    fl::AtomicWriteFile(target, "old");
    {
        // The writer goes out of scope without a commit, so its destructor has to remove the
        // temporary file and leave the target alone.
        fl::AtomicFileWriter w(target, true);
        w.device().write("partial new content");
        EXPECT_TRUE(QFile::exists(w.tempPath()));
        // A rename is atomic only within one file system, so the temporary file has to lie in the
        // target's own folder.
        EXPECT_EQ(QFileInfo(w.tempPath()).path(), QFileInfo(target).path());
    }
    EXPECT_EQ(ReadOrMissing(target), "old");
    EXPECT_EQ(Entries(dir.path()), QStringList{"keep.bin"});
}

TEST(FileUtils, FailuresRaiseWithTheFileName)
{
    QTemporaryDir dir;
    // The parent folders do not exist, and the write has to fail instead of creating them.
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
    // Each folder created on the way gets 0700 too, not just the last one, which is why x is
    // checked as well.
    fl::EnsurePrivateDirectory(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(ModeOf(deep), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath("x")), 0700u);
    fl::EnsurePrivateDirectory(deep); // exists already: no error
}

// A target that cannot be replaced (a folder with content, which refuses root too): the failure
// says what, which file and why, in the active language, and carries the error number.
TEST(FileUtils, FailuresSpeakTheActiveLanguage)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("frlkeep.cfg");
    // Renaming a file onto a folder fails with EISDIR, whatever the user's rights, so the test
    // gives the same result when run as root.
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    const QString shown = QDir::toNativeSeparators(target);
    struct TCase {
        int Language;
        QString Expected;
    };
    // Each message joins a sentence holding the path with the system's reason. The quotation marks
    // follow the language, so German opens with a low mark.
    const TCase cases[] = {
        {langEnglish, "Cannot rename file to \"" + shown + "\". Is a directory."},
        {langGerman, "Die Datei kann nicht in \u201E" + shown + "\u201C umbenannt werden. Ist ein Ordner."},
        {langDutch, "De naam van het bestand kan niet worden gewijzigd in \"" + shown + "\". Is een map."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Language);
        ASSERT_TRUE(LanguageData().SetActiveLanguage(c.Language));
        try {
            fl::AtomicWriteFile(target, "x");
            ADD_FAILURE() << "no exception";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message().toStdString(), c.Expected.toStdString());
            EXPECT_EQ(e.ErrorCode(), EISDIR);
        }
        // Nothing is left beside it.
        EXPECT_EQ(Entries(dir.path()), QStringList());
    }
    LanguageData().SetActiveLanguage(langEnglish);
}

// The reasons: English from the system whatever the locale, ours in the other languages, and the
// system's English where neither has a text.
TEST(FileUtils, SystemReasonsInTheActiveLanguage)
{
    // No language is set first, so this relies on English being active when the test starts.
    EXPECT_EQ(fl::SysErrorText(EACCES), QString("Permission denied"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langGerman));
    EXPECT_EQ(fl::SysErrorText(EACCES), QString("Keine Berechtigung"));
    EXPECT_EQ(fl::SysErrorText(EROFS), QString("Das Dateisystem ist schreibgeschützt"));
    ASSERT_TRUE(LanguageData().SetActiveLanguage(langFrench));
    EXPECT_EQ(fl::SysErrorText(ENOSPC), QString("Plus d'espace disponible sur le périphérique"));
    // No text of ours: the system's translation where the machine has one, else its English.
    const QString other = fl::SysErrorText(ECONNREFUSED);
    EXPECT_FALSE(other.isEmpty());
    // A code without a text of its own must still give a readable reason and not its symbolic
    // name.
    EXPECT_NE(other, QString("ECONNREFUSED"));
    LanguageData().SetActiveLanguage(langEnglish);
}

// Every file is written through the routine above: the check that `make test` runs finds a file
// replaced by hand, and only the exceptions it names with a reason pass.
TEST(FileUtils, NoFileIsReplacedByHand)
{
    const QString script = QStringLiteral(FL_TEST_DATA_DIR "/../../scripts/check-durable-writes.sh");
    const auto run = [&](const QString& root, QString& output) { return RunSourceCheck(script, root, output); };
    QString output;
    // The real source tree comes first and has to pass. The trees built below then show that the
    // script can refuse as well.
    EXPECT_EQ(run(QStringLiteral(FL_TEST_DATA_DIR "/../.."), output), 0) << output.toStdString();

    struct TCase {
        const char* File;
        const char* Line;
        bool Refused;
    };
    // The same renameat line is refused in services/f.cpp and passes in
    // services/flSecureDelete.cpp, so the exception depends on the file. sftp_rename passes
    // because the call is matched as a whole name, not as the end of a longer one.
    const TCase cases[] = {
        {"editor/a.cpp", "    if (::rename(temp.constData(), target.constData()) != 0) return;", true},
        {"tooldialogs/b.cpp", "    QSaveFile out(to);", true},
        {"storage/c.cpp", "    QFile::rename(from, to);", true},
        {"exchange/d.cpp", "    file.rename(to);", true},
        {"views/e.cpp", "    std::rename(from, to);", true},
        {"services/f.cpp", "    ::renameat(dir, a, dir, b);", true},
        {"editor/g.cpp", "    // a rename(x, y) in a comment writes nothing", false},
        {"storage/h.cpp", "    if (sftp_rename(session, a, b) != SSH_OK) return;", false},
        {"platform/flFileUtils.cpp", "    if (::rename(src, dst) != 0) Fail();", false},
        {"services/flSecureDelete.cpp", "    ::renameat(dir, a, dir, b);", false},
        // An exception names its line, not the whole file.
        {"views/flMainViewSave.cpp", "    ::rename(a, b);", true},
    };
    // One tree of the refused lines, one of the lines that pass: each refused one is named.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "passing");
        QTemporaryDir tree;
        QFile cmake(tree.filePath("CMakeLists.txt"));
        ASSERT_TRUE(cmake.open(QIODevice::WriteOnly));
        // The list names each folder that the cases use.
        cmake.write("set(FL_SUBSYSTEMS platform services exchange views editor storage tooldialogs)\n");
        // Closing writes the buffered text out before the script reads the file.
        cmake.close();
        for (const TCase& c : cases) {
            if (c.Refused != refused) continue;
            const QString path = tree.filePath(QString::fromLatin1(c.File));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile source(path);
            ASSERT_TRUE(source.open(QIODevice::WriteOnly));
            source.write(QByteArray("void F()\n{\n") + c.Line + "\n}\n");
            source.close();
        }
        EXPECT_EQ(run(tree.path(), output), refused ? 1 : 0) << output.toStdString();
        // Files of the other group are not in the tree, so their names must be absent from the
        // output. For the passing tree no case may be named at all.
        for (const TCase& c : cases)
            EXPECT_EQ(output.contains(QString::fromLatin1(c.File) + ":3:"), refused && c.Refused)
                << c.File << "\n" << output.toStdString();
    }
}
