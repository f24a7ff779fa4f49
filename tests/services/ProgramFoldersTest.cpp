/*
 * Checks how the program picks its folders, creates temporary files, identifies the user and reads
 * its command line. The folder tests share a fixture that gives each one a scratch program folder
 * and its own XDG_DATA_HOME, then puts the process-wide settings back. The identity tests swap in
 * accounts and SIDs through overrides, which outlast a single call and so are cleared at the end.
 * InitDataFolder runs before InitDocumentsFolder wherever a test calls both.
 */
#include "model/FileFunctions.h"
#include "services/flUtilities.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns -1 when stat fails, so a missing path can't match an expected mode such as 0700.
int ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

class ProgramFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + "/app";
        QDir().mkpath(program);
        QFile exe(program + "/FerrolockKeep");
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        SetProgramFileName(program + "/FerrolockKeep");
        oldXdg = qgetenv("XDG_DATA_HOME");
        // The xdg folder is only named here, not created, so a test can tell whether the program
        // made it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/xdg"));
    }
    void TearDown() override
    {
        // A variable that was unset comes back empty, which the XDG base directory rules treat the
        // same way.
        qputenv("XDG_DATA_HOME", oldXdg);
        SetProgramFileName(QString());
        SetDataFolder(QString());
        SetPortable(false);
    }
    QTemporaryDir dir;
    QString program;
    QByteArray oldXdg;
};

TEST_F(ProgramFolders, InstalledRunUsesThePrivateDataFolder)
{
    InitDataFolder();
    InitDocumentsFolder();
    EXPECT_FALSE(IsPortable());
    const QString expected = dir.path() + "/xdg/Norvane/Ferrolock Keep 19";
    EXPECT_EQ(DataFolder(), expected);
    EXPECT_EQ(ModeOf(expected), 0700);
    // The placeholder stays unexpanded in the returned text, so the comparison is with the literal
    // string.
    EXPECT_EQ(DatabasesFolder(), "%UserProfile%/Documents/Ferrolock Keep");
    EXPECT_EQ(GetMakerAppDataFolder(), dir.path() + "/xdg/Norvane/");

    // A folder that is too open is tightened.
    ::chmod(QFile::encodeName(expected).constData(), 0755);
    // The second call meets an existing folder with mode 0755 and must bring it back to 0700, not
    // merely accept it.
    InitDataFolder();
    EXPECT_EQ(ModeOf(expected), 0700);
}

TEST_F(ProgramFolders, UsbIniBesideTheProgramMakesThePortableRun)
{
    QFile marker(program + "/usb.ini");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    InitDataFolder();
    EXPECT_TRUE(IsPortable());
    EXPECT_EQ(DataFolder(), program);
    // The portable state found by InitDataFolder must survive this call, which then points the
    // databases at the program folder too.
    InitDocumentsFolder();
    EXPECT_TRUE(IsPortable());
    EXPECT_EQ(DatabasesFolder(), program);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/xdg/Norvane"));
}

TEST_F(ProgramFolders, TempFilesArePrivate)
{
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString folder = GetTempFolder();
    // The folder name carries the effective user id, for example flkeep-1000, and ends with a
    // slash that the prefix check below relies on.
    EXPECT_EQ(folder, dir.path() + QStringLiteral("/flkeep-%1/").arg(::geteuid()));
    EXPECT_EQ(ModeOf(folder), 0700);
    const QString a = CreateTempFileName();
    const QString b = CreateTempFileName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(folder + "fl"));
    // The mode also proves that the call created the file and didn't just invent a name; the size
    // check alone would pass for a missing file.
    EXPECT_EQ(ModeOf(a), 0600);
    EXPECT_EQ(QFileInfo(a).size(), 0);

    QString error;
    EXPECT_TRUE(CanCreateFileInFolder(dir.path() + "/x.frld", error));
    // The text is filled on success too, so a caller must go by the return value and not by an
    // empty error.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(CanCreateFileInFolder(dir.path() + "/missing/x.frld", error));
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_EQ(QDir(dir.path()).entryList({"frl*"}, QDir::Files).size(), 0);
    qputenv("TMPDIR", oldTmp);
}

TEST_F(ProgramFolders, FileSizeTimeAndDosDate)
{
    QFile f(dir.path() + "/data.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234, 'x'));
    f.close();
    EXPECT_EQ(GetFileSizeByName(dir.path() + "/data.bin"), 1234);
    // A wildcard is resolved to the matching file, and a pattern without a match gives 0.
    EXPECT_EQ(GetFileSizeByName(dir.path() + "/*.bin"), 1234);
    EXPECT_EQ(GetFileSizeByName(dir.path() + "/none*"), 0);
    const double t = GetFileModifiedTime(dir.path() + "/data.bin");
    const QDateTime now = QDateTime::currentDateTime();
    // Counts days from 30 December 1899, with 25569 days up to the Unix epoch, in local time. The
    // offset is in seconds, so it is scaled to milliseconds: two hours ahead of UTC adds 7200000 /
    // 86400000, about 0.083 days.
    const double expected = 25569.0 + (now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000.0) / 86400000.0;
    EXPECT_NEAR(t, expected, 5.0 / 86400);
    const uint32_t dos = GetFileDosDate(dir.path() + "/data.bin");
    // The packed date holds the year since 1980 from bit 25 up and the month in bits 21 to 24, so
    // 2024 is stored as 44.
    EXPECT_EQ(int(dos >> 25) + 1980, now.date().year());
    EXPECT_EQ(int(dos >> 21 & 15), now.date().month());
    // On failure the error number comes back in place of the date. ENOENT is small enough to leave
    // the year and month bits zero, and no real date has month zero.
    EXPECT_EQ(GetFileDosDate(dir.path() + "/none"), uint32_t(ENOENT));
}

TEST(Identity, SidStandInAndOverride)
{
    const QRegularExpression sidForm(QStringLiteral("^S-1-(22-1-\\d+|5-21-\\d+-\\d+-\\d+-\\d+)$"));
    EXPECT_TRUE(sidForm.match(GetUserSidString()).hasMatch()) << GetUserSidString().toStdString();
    EXPECT_EQ(SambaUnixUserSid(1000), "S-1-22-1-1000");
    // The blanks around the SID must be trimmed, or neither the text nor the derived key would
    // match.
    SetUserSidOverride(" S-1-5-21-1-2-3-1001 ");
    EXPECT_EQ(GetUserSidString(), "S-1-5-21-1-2-3-1001");
    // The account key follows the SID: a Windows-made database opens with its SID set here.
    TKey256 expected{};
    LMDKeyFromPassword(expected.data(), 32, "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(BuildWindowsAuthKey(), expected);
    SetUserSidOverride(QString());
    EXPECT_TRUE(sidForm.match(GetUserSidString()).hasMatch());
}

TEST(Identity, AccountNamesAndPipe)
{
    const TAccountInfo local{"anna", "pc1", ""};
    SetAccountInfoOverride(&local);
    SetUserSidOverride("S-1-22-1-1000");
    EXPECT_EQ(GetLoggedOnUserName(), "anna");
    // Without a domain, the host name in capitals takes its place.
    EXPECT_EQ(GetUserSamName(), "PC1\\anna");
    EXPECT_EQ(GetUserDomainName(), "PC1");
    EXPECT_EQ(GetUserPrincipalName(), "");
    EXPECT_EQ(GetPipeName(), "PC1.anna.fl19");
    SetLogonNameFormat(2);
    EXPECT_EQ(GetWindowsAccountName(), "");
    SetLogonNameFormat(1);
    EXPECT_EQ(GetWindowsAccountName(), "PC1\\anna");

    // A directory account (SSSD names it user@domain) has both forms.
    const TAccountInfo domain{"anna@corp.example.com", "pc1", "corp.example.com"};
    // The login name is cut at the @ sign, and the short domain is the first label in capitals:
    // corp.example.com gives CORP.
    SetAccountInfoOverride(&domain);
    SetUserSidOverride("S-1-5-21-1-2-3-1104");
    EXPECT_EQ(GetLoggedOnUserName(), "anna");
    EXPECT_EQ(GetUserSamName(), "CORP\\anna");
    EXPECT_EQ(GetUserPrincipalName(), "anna@corp.example.com");
    SetLogonNameFormat(2);
    EXPECT_EQ(GetWindowsAccountName(), "anna@corp.example.com");
    EXPECT_EQ(GetPipeName(), "CORP.anna.fl19");
    EXPECT_EQ(GetComputerDnsDomain(), "corp.example.com");

    // Here the login name has no @ part, so the domain must come from the third field, with the
    // same results as above.
    const TAccountInfo winbind{"anna", "pc1", "corp.example.com"};
    SetAccountInfoOverride(&winbind);
    EXPECT_EQ(GetUserSamName(), "CORP\\anna");
    EXPECT_EQ(GetUserPrincipalName(), "anna@corp.example.com");

    SetLogonNameFormat(0);
    SetUserSidOverride(QString());
    // The override was given the address of a local, so it is cleared before the accounts go out
    // of scope.
    SetAccountInfoOverride(nullptr);
    EXPECT_FALSE(GetLoggedOnUserName().isEmpty());
    EXPECT_TRUE(GetPipeName().endsWith(".fl19"));
    EXPECT_TRUE(GetPipeSocketPath().endsWith("/" + GetPipeName()));
    EXPECT_EQ(ModeOf(QFileInfo(GetPipeSocketPath()).path()), 0700);
}

TEST(ProgramVersion, FormatAndComparison)
{
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(GetProgramVersion()).hasMatch());
    // The result is the difference at the first unequal number, here 2 - 10 = -8. A lone number
    // counts as the last part, so 19 equals 0.0.19, and a part that is no number counts as 0.
    EXPECT_EQ(CompareVersions("19.0.2", "19.0.10"), -8);
    EXPECT_EQ(CompareVersions("19.1.0", "19.0.9"), 1);
    EXPECT_EQ(CompareVersions("19", "0.0.19"), 0);
    EXPECT_EQ(CompareVersions("19.x.1", "19.0.1"), 0);
    EXPECT_EQ(CompareVersions("18.2.3", "19.0.0"), -1);
    EXPECT_TRUE(GetWindowsVersionText().startsWith("Linux"));
}

TEST(CommandLine, SwitchParser)
{
    struct Case {
        QStringList args;
        QString db, entry, fsuuid;
    };
    // The first argument is taken untouched as the database, even with blanks or when it looks
    // like a switch. Later arguments are trimmed, matched case-sensitively, and the last of two
    // equal switches wins.
    const Case cases[] = {
        {{}, "", "", ""},
        {{" /db/a.frld "}, " /db/a.frld ", "", ""},
        {{"/db/a.frld", "-entry:ABC-1"}, "/db/a.frld", "ABC-1", ""},
        {{"a", "-fsuuid:U1", "-entry:E", "-fsuuid:U2"}, "a", "E", "U2"},
        {{"a", "  -entry:E2 "}, "a", "E2", ""},
        {{"a", "-ENTRY:E", "-lock", "x"}, "a", "", ""},
        {{"-entry:first"}, "-entry:first", "", ""},
    };
    for (const Case& c : cases) {
        const TCommandLineSwitches& s = ParseCommandLineSwitches(c.args);
        EXPECT_EQ(s.DatabaseName, c.db) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.EntryFingerprint, c.entry) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.FileStorageUUID, c.fsuuid) << c.args.join(' ').toStdString();
    }
    ParseCommandLineSwitches({"x", "-entry:E"});
    ParseCommandLineSwitches({"y"});
    // Each parse must start from empty values, or the entry from the previous command line would
    // leak into this one.
    EXPECT_EQ(CommandLineSwitches().EntryFingerprint, "");
}

TEST(CommandLine, HandOverBuffer)
{
    const QByteArray b = MakeCommandLineBuffer({"/db/ä.frld", "-entry:E"});
    ASSERT_EQ(b.size(), 1024);
    // No length is passed, so this reads up to the zero terminator and depends on the buffer
    // having one.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()));
    EXPECT_EQ(text, QString::fromUtf8("/db/ä.frld\r\n-entry:E\r\n"));
    // A parameter that no longer fits whole is left out; the zero terminator always fits.
    const QByteArray full = MakeCommandLineBuffer({QString(500, 'a'), QString(20, 'b')});
    // The buffer holds 512 UTF-16 units. The first parameter and its line break take 502, and the
    // second would need 22 more.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(full.constData())), QString(500, 'a') + "\r\n");
    EXPECT_EQ(full.mid(1022), QByteArray(2, '\0'));
    QBuffer channel;
    channel.open(QIODevice::WriteOnly);
    EXPECT_TRUE(SendCommandLineToInstance(&channel, {"a"}));
    EXPECT_EQ(channel.data().size(), 1024);
}

} // namespace
