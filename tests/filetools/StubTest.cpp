// The stub as its own process: how it reads the password and where it writes.
#include "FileToolsTestEnv.h"

using namespace ftest;

namespace {

// Runs a copy of the stub with a known payload and feeds it one line on standard input. The cases
// fix which characters of that line enter the key: the line ending goes, spaces stay, and text
// beyond 259 characters is cut off. Exit code 1 means the file was written, 3 a wrong password or
// bad data, and 2 that no line arrived.
TEST(StubTest, PasswordIsTakenAsTypedUpTo259CharactersThroughThe1252Table)
{
    // With this key, 300 typed letters are cut to the same 259 and succeed, while 258 letters give
    // another key and fail.
    const QString long259 = QString(259, QLatin1Char('k'));
    const struct {
        const char* Label;
        QString Encrypted; // the key's password
        QByteArray Typed;  // the line on standard input (UTF-8)
        int Exit;
    } cases[] = {
        {"cut to 259", long259, QString(300, QLatin1Char('k')).toUtf8() + "\n", 1},
        {"259 exactly", long259, long259.toUtf8() + "\n", 1},
        {"one short", long259, QString(258, QLatin1Char('k')).toUtf8() + "\n", 3},
        {"euro sign in 1252", QStringLiteral("\u20AC pass"), QStringLiteral("\u20AC pass").toUtf8() + "\r\n", 1},
        {"no trimming", QStringLiteral("pass"), "pass \n", 3},
        {"no line at all", QStringLiteral("pass"), "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        QTemporaryDir dir;
        // The output name is the program's own name without .exe, so note.txt.exe writes note.txt
        // in the same folder.
        const QString program = dir.filePath(QStringLiteral("note.txt.exe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), program));
        // Name and language must be the pair the stub looks up; under another language it would
        // not find the payload.
        ReplaceResource(program, flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                        fl::MakeStubPayload("the note", fl::ExtFileKey(c.Encrypted)));
        const StubRun run = RunStub(program, c.Typed);
        EXPECT_EQ(run.ExitCode, c.Exit) << run.StdErr.toStdString();
        // The file may exist exactly when the exit code is 1, so a failed run must leave no
        // partial result.
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("note.txt"))), c.Exit == 1);
        if (c.Exit == 1) {
            EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("note.txt"))), "the note");
        }
    }
}

// The decrypted file is written whole beside the program and is its owner's alone; nothing
// half-written stays.
TEST(StubTest, TheDecryptedFileIsTheOwnersAloneAndNothingElseStays)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("note.txt.exe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), program));
    ReplaceResource(program, flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                    fl::MakeStubPayload("the note", fl::ExtFileKey(QStringLiteral("pass"))));
    // Checked with ASSERT, since the content and permission checks need the decrypted file.
    const StubRun run = RunStub(program, "pass\n");
    ASSERT_EQ(run.ExitCode, 1) << run.StdErr.toStdString();
    const QString note = dir.filePath(QStringLiteral("note.txt"));
    EXPECT_EQ(ReadAll(note), "the note");
    // Qt reports the current user's rights in separate bits beside the owner's. Those for reading
    // and writing are masked out, and what remains must be owner read and write alone, with no
    // group, other or execute bit.
    EXPECT_EQ(QFileInfo(note).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // Compares the complete folder listing, so a leftover temporary file under whatever name would
    // fail the test.
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{QStringLiteral("note.txt"), QStringLiteral("note.txt.exe")}));
}

TEST(StubTest, WithoutItsPayloadTheStubRefuses)
{
    // The stub as built carries only the placeholder of language 1031, which it never reads.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("empty.bin.exe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), program));
    // No password can help without a payload. The exit code and text are those of a wrong
    // password, here in Spanish because of the locale passed along.
    const StubRun run = RunStub(program, "anything\n", "es_ES.UTF-8");
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.StdErr.contains(QStringLiteral("Contraseña invalida o formato de datos incorrecto.")))
        << run.StdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("empty.bin"))));
}

// A filled LC_ALL takes precedence over LANG, even when it leads back to English, as in the German
// case with C.UTF-8. The region does not matter, so es_MX gives Spanish, and a language without
// texts of its own, such as French, gives English.
TEST(StubTest, ItsTextsFollowTheLocaleGermanSpanishOrEnglish)
{
    const struct {
        const char* Lang;
        const char* LcAll;
        const char* Text; // the wrong-password text under the error caption
    } cases[] = {
        {"es_ES.UTF-8", "", "Error durante decodificación del archivo: Contraseña invalida o formato de datos incorrecto."},
        {"de_DE.UTF-8", "", "Fehler beim Entschlüsseln des Archivs: Falsches Kennwort oder fehlerhaftes Datenformat."},
        {"fr_FR.UTF-8", "", "Error decrypting archive: Wrong password or incorrect data format."},
        {"C", "", "Error decrypting archive: Wrong password or incorrect data format."},
        {"en_US.UTF-8", "es_MX.UTF-8", "Error durante decodificación del archivo: Contraseña invalida o formato de datos incorrecto."},
        {"de_AT.UTF-8", "C.UTF-8", "Error decrypting archive: Wrong password or incorrect data format."},
    };
    // One program copy serves every case, because a run with a wrong password writes nothing and
    // leaves the copy as it was.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("memo.txt.exe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), program));
    ReplaceResource(program, flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                    fl::MakeStubPayload("the memo", fl::ExtFileKey(QStringLiteral("right"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "LANG=" << c.Lang << " LC_ALL=" << c.LcAll);
        const StubRun run = RunStub(program, "wrong\n", c.Lang, c.LcAll);
        EXPECT_EQ(run.ExitCode, 3);
        // Compares the whole error output apart from surrounding white space, so an extra line
        // would fail too.
        EXPECT_EQ(run.StdErr.trimmed(), QString::fromUtf8(c.Text));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("memo.txt"))));
}

} // namespace
