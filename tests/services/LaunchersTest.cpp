/*
 * Starts RDP, PuTTY and TeamViewer sessions against copies of one recording script and checks what
 * reached each program: its arguments, its standard input and its password file. The fixture puts
 * the copies ahead in PATH and names a fresh log directory in FL_LAUNCH_LOG. A test then fills an
 * entry, starts the session, waits for the script's marker file while Qt events run, and reads the
 * logs. PATH, start delay, password file bound and consent callback outlive a single test, so
 * TearDown resets them. The last test starts no program and checks text helpers alone.
 */
#include "services/flUtilitiesLaunch.h"

#include "QtPrint.h"
#include "model/flInfoItems.h"
#include "services/flUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Fake xfreerdp, putty and teamviewer first in PATH, recording what they get.
class Launchers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FBin.isValid() && FLog.isValid());
        const QString script = QStringLiteral(FL_TEST_DATA_DIR "/../fakes/launchers/record-launch.sh");
        for (const char* name : {"xfreerdp", "putty", "teamviewer"})
            ASSERT_TRUE(QFile::copy(script, FBin.filePath(QString::fromLatin1(name))));
        // Set explicitly, so that the copies can be executed whatever mode the script has in the
        // source tree.
        for (const char* name : {"xfreerdp", "putty", "teamviewer"})
            QFile::setPermissions(FBin.filePath(QString::fromLatin1(name)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FOldPath = qgetenv("PATH");
        // The old PATH stays behind the fakes, because the script still has to find its own
        // interpreter and tools.
        qputenv("PATH", QFile::encodeName(FBin.path()) + ':' + FOldPath);
        qputenv("FL_LAUNCH_LOG", QFile::encodeName(FLog.path()));
        SetPuTTYStartDelay(300);
    }
    void TearDown() override
    {
        // A fake still waiting to read goes on and ends.
        QFile go(FLog.filePath(QStringLiteral("go")));
        // Creating the file is the whole signal; nothing is written to it. It must happen here,
        // while FLog still has its directory, and it also frees a fake whose test stopped early at
        // a failed ASSERT.
        go.open(QIODevice::WriteOnly);
        qputenv("PATH", FOldPath);
        qunsetenv("FL_LAUNCH_PWFILE");
        qunsetenv("FL_LAUNCH_GO");
        // The consent callback of the TeamViewer test captures a local variable by reference, so
        // it must not stay installed after that test.
        SetTeamViewerPasswordConsent(nullptr);
        SetPuTTYStartDelay(1000);
        SetPuTTYPasswordFileBound(120000);
    }

    // Waits up to a minute for a marker file such as "putty.done" and tells whether it appeared. A
    // marker left by an earlier launch satisfies it at once, so a test that launches the same
    // program twice must remove the marker in between.
    bool WaitDone(const QString& name, const QString& mark = QStringLiteral(".done"))
    {
        QElapsedTimer t;
        t.start();
        // Events have to run here because the launcher's own work may depend on the event loop.
        // The 20 ms limit one round of events and are not a sleep.
        while (!QFile::exists(FLog.filePath(name + mark)) && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return QFile::exists(FLog.filePath(name + mark));
    }
    // A missing log and an empty one both give an empty array, so a check for emptiness means
    // something only after WaitDone has succeeded.
    QByteArray Log(const QString& file)
    {
        QFile f(FLog.filePath(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Processes events until the file is gone (a minute at most); true when it is.
    static bool PumpUntilGone(const QString& file)
    {
        QElapsedTimer t;
        t.start();
        while (QFile::exists(file) && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !QFile::exists(file);
    }
    // The log holds one argument per line. Without cutting the last newline, "-l\nbob\n" would
    // split into three parts, the last one empty. An empty or missing log still gives a list of
    // one empty string, not an empty list.
    QStringList Argv(const QString& name)
    {
        QString text = QString::fromUtf8(Log(name + QStringLiteral(".argv")));
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    // gtest builds a new fixture object for each test, so both directories start empty and are
    // deleted with it.
    QTemporaryDir FBin, FLog;
    QByteArray FOldPath;
};

// Callers set the fields special to a kind afterwards, by index. For PuTTY, 0 is the protocol, 1
// the key file, 2 its pass phrase and 3 the port; for TeamViewer, 0 is the mode.
void MakeEntry(TInfo2Item& item, TInfoClass kind, const QString& url, const QString& login, const QString& pass)
{
    item.SetInfoClass(kind);
    item.SetURL(url);
    item.SetLogin(login);
    item.SetPass(pass);
}

} // namespace

TEST_F(Launchers, RdpPasswordGoesToStdinOnly)
{
    TInfo2Item entry;
    MakeEntry(entry, icRDP, QStringLiteral("srv.example:3390"), QStringLiteral("CORP\\anna"),
              QStringLiteral("rdp-S3cret"));
    // Two options in one string must arrive as two separate arguments, behind those the launcher
    // builds itself.
    entry.SetParamStr(QStringLiteral("/f /cert:ignore"));
    QString error;
    ASSERT_TRUE(StartRDPSession(entry, &error)) << error.toStdString();
    ASSERT_TRUE(WaitDone(QStringLiteral("xfreerdp")));
    const QStringList argv = Argv(QStringLiteral("xfreerdp"));
    // The whole list is compared, so order counts too. The login CORP\anna is split at the
    // backslash into /d:CORP and /u:anna.
    EXPECT_EQ(argv, (QStringList{QStringLiteral("/v:srv.example:3390"), QStringLiteral("/u:anna"),
                                 QStringLiteral("/d:CORP"), QStringLiteral("/from-stdin:force"), QStringLiteral("/f"),
                                 QStringLiteral("/cert:ignore")}));
    EXPECT_FALSE(Log(QStringLiteral("xfreerdp.argv")).contains("rdp-S3cret"));
    EXPECT_EQ(Log(QStringLiteral("xfreerdp.stdin")), QByteArray("rdp-S3cret\n"));
}

TEST_F(Launchers, HostsAndUsersStartingWithDashAreRefused)
{
    // A host or user with a leading dash would be read by the started program as an option, so the
    // launcher must refuse it before starting anything.
    struct Case {
        TInfoClass Kind;
        const char* Url;
        const char* Login;
    } cases[] = {
        {icRDP, "-proxy:evil", "anna"},
        {icRDP, "srv", "-anna"},
        {icPuTTy, "-oProxyCommand=x", "anna"},
        {icPuTTy, "host", "-anna"},
        {icTeamViewer, "-123", ""},
    };
    for (const Case& c : cases) {
        TInfo2Item entry;
        MakeEntry(entry, c.Kind, QString::fromLatin1(c.Url), QString::fromLatin1(c.Login), QStringLiteral("pw"));
        QString error;
        bool started = c.Kind == icRDP     ? StartRDPSession(entry, &error)
                       : c.Kind == icPuTTy ? StartPuTTYSession(entry, &error)
                                           : StartTeamViewerSession(entry, &error);
        EXPECT_FALSE(started) << c.Url << " " << c.Login;
        EXPECT_TRUE(error.contains(QStringLiteral("must not begin with"))) << error.toStdString();
    }
    // Gives a start that was merely queued its turn, so that the empty log directory shows that no
    // fake ran.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(FLog.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Launchers, PuttySshPasswordThroughAWipedPasswordFile)
{
    TInfo2Item entry;
    MakeEntry(entry, icPuTTy, QStringLiteral("shell.example"), QStringLiteral("bob"), QStringLiteral("ssh-Pa55"));
    entry.GetFields()[0]->SetValue(QStringLiteral("0"));
    entry.GetFields()[3]->SetValue(QStringLiteral("2222"));
    QString error;
    ASSERT_TRUE(StartPuTTYSession(entry, &error)) << error.toStdString();
    ASSERT_TRUE(WaitDone(QStringLiteral("putty")));
    const QStringList argv = Argv(QStringLiteral("putty"));
    // Fatal, because argv[6] and argv[7] are read below. The eight are the six compared next, then
    // -pwfile and the path of the file.
    ASSERT_EQ(argv.size(), 8);
    EXPECT_EQ(argv.mid(0, 6), (QStringList{QStringLiteral("-ssh"), QStringLiteral("shell.example"),
                                           QStringLiteral("-l"), QStringLiteral("bob"), QStringLiteral("-P"),
                                           QStringLiteral("2222")}));
    EXPECT_EQ(argv[6], QStringLiteral("-pwfile"));
    EXPECT_FALSE(Log(QStringLiteral("putty.argv")).contains("ssh-Pa55"));
    // The file holds the bare password, without the newline that ends it on xfreerdp's standard
    // input.
    EXPECT_EQ(Log(QStringLiteral("putty.pw")), QByteArray("ssh-Pa55"));
    EXPECT_EQ(Log(QStringLiteral("putty.pwmode")).trimmed(), QByteArray("600"));
    EXPECT_TRUE(PumpUntilGone(argv[7])) << "the password file must be gone once PuTTY read it";
}

// However long PuTTY takes to get to its password file, the file waits for it; it goes once
// PuTTY read it, once PuTTY ended without reading it, or when the bound has passed.
TEST_F(Launchers, PuttyPasswordFileWaitsUntilPuTTYReadItOrEnded)
{
    // In "hold" mode the fake reports .started, then waits for the "go" file before it reads; in
    // "ignore" mode it ends without reading. Read tells whether the password should reach it.
    struct Case {
        const char* Name;
        const char* Mode; // of the fake PuTTY
        int BoundMs;
        bool Read;
    } cases[] = {
        {"read late", "hold", 120000, true},
        {"ended without reading", "ignore", 120000, false},
        {"never read: the bound", "hold", 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Leftovers of the previous case would mislead this one: an old "go" frees the fake at
        // once, an old marker ends the wait too early, and an old putty.pw looks like a password
        // that was read.
        for (const char* log : {"putty.started", "putty.done", "putty.pw", "go"})
            QFile::remove(FLog.filePath(QString::fromLatin1(log)));
        // The fake inherits its environment when it starts, so both variables must be set before
        // the session.
        qputenv("FL_LAUNCH_PWFILE", c.Mode);
        qputenv("FL_LAUNCH_GO", QFile::encodeName(FLog.filePath(QStringLiteral("go"))));
        SetPuTTYPasswordFileBound(c.BoundMs);
        TInfo2Item entry;
        MakeEntry(entry, icPuTTy, QStringLiteral("shell.example"), QStringLiteral("bob"), QStringLiteral("late-Pa55"));
        QString error;
        ASSERT_TRUE(StartPuTTYSession(entry, &error)) << error.toStdString();
        const bool holds = std::string(c.Mode) == "hold";
        // A holding fake cannot finish until "go" exists, and waiting for .done here would run
        // into the time limit.
        ASSERT_TRUE(holds ? WaitDone(QStringLiteral("putty"), QStringLiteral(".started")) : WaitDone(QStringLiteral("putty")));
        const QStringList argv = Argv(QStringLiteral("putty"));
        // No port is set in this entry, so there are two arguments fewer than the eight of the
        // test above, and the file's path is at index 5.
        ASSERT_EQ(argv.size(), 6);
        const QString file = argv[5];
        if (holds) {
            if (c.Read) {
                // Looked at without opening it: a read here would count as PuTTY's.
                struct stat st {};
                EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0)
                    << "PuTTY runs and has not read its password yet";
                EXPECT_EQ(st.st_mode & 0777, 0600u);
            } else {
                // "go" does not exist yet, so the fake is still holding and only the 50 ms bound
                // can have removed the file.
                EXPECT_TRUE(PumpUntilGone(file)) << "the bound passed";
                EXPECT_FALSE(QFile::exists(FLog.filePath(QStringLiteral("putty.done"))))
                    << "removed while PuTTY still ran";
            }
            QFile go(FLog.filePath(QStringLiteral("go")));
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(WaitDone(QStringLiteral("putty")));
        EXPECT_TRUE(PumpUntilGone(file));
        // In the bound case the fake goes on to read only after the file has gone, and so records
        // nothing.
        EXPECT_EQ(Log(QStringLiteral("putty.pw")), c.Read ? QByteArray("late-Pa55") : QByteArray());
    }
}

TEST_F(Launchers, PuttyKeyPassPhraseWinsOverThePassword)
{
    QTemporaryDir keys;
    // The key file stays empty: what is checked is that its path is handed over, not what is in
    // it.
    const QString keyFile = keys.filePath(QStringLiteral("id.ppk"));
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TInfo2Item entry;
    MakeEntry(entry, icPuTTy, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("the-password"));
    entry.GetFields()[1]->SetValue(keyFile);
    entry.GetFields()[2]->SetValue(QStringLiteral("key-phrase"));
    ASSERT_TRUE(StartPuTTYSession(entry));
    ASSERT_TRUE(WaitDone(QStringLiteral("putty")));
    const QStringList argv = Argv(QStringLiteral("putty"));
    EXPECT_TRUE(argv.contains(QStringLiteral("-i")));
    // Without -i, indexOf gives -1 and this compares argv[0], which fails without leaving the
    // list.
    EXPECT_EQ(argv[argv.indexOf(QStringLiteral("-i")) + 1], keyFile);
    EXPECT_EQ(Log(QStringLiteral("putty.pw")), QByteArray("key-phrase"));
}

TEST_F(Launchers, PuttyTelnetNeverGetsThePasswordOnItsCommandLine)
{
    TInfo2Item entry;
    MakeEntry(entry, icPuTTy, QStringLiteral("old.example"), QStringLiteral("u"), QStringLiteral("telnet-pw"));
    entry.GetFields()[0]->SetValue(QStringLiteral("1"));
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY"); // no X server here: typing reports that it cannot
    QString error;
    // The result is not checked, since without a display the password cannot be typed. What counts
    // is that PuTTY starts and which arguments it gets.
    StartPuTTYSession(entry, &error);
    qputenv("DISPLAY", display);
    ASSERT_TRUE(WaitDone(QStringLiteral("putty")));
    EXPECT_EQ(Argv(QStringLiteral("putty")),
              (QStringList{QStringLiteral("-telnet"), QStringLiteral("old.example"), QStringLiteral("-l"),
                           QStringLiteral("u")}));
    EXPECT_FALSE(Log(QStringLiteral("putty.argv")).contains("telnet-pw"));
    EXPECT_TRUE(Log(QStringLiteral("putty.pw")).isEmpty());
}

TEST_F(Launchers, TeamViewerPasswordOnlyWithConsent)
{
    TInfo2Item entry;
    MakeEntry(entry, icTeamViewer, QStringLiteral("123 456 789"), QString(), QStringLiteral("tv-secret"));
    entry.GetFields()[0]->SetValue(QStringLiteral("1"));
    ASSERT_TRUE(StartTeamViewerSession(entry));
    ASSERT_TRUE(WaitDone(QStringLiteral("teamviewer")));
    EXPECT_EQ(Argv(QStringLiteral("teamviewer")),
              (QStringList{QStringLiteral("-i"), QStringLiteral("123456789"), QStringLiteral("-m"),
                           QStringLiteral("fileTransfer")}));
    // Otherwise the second WaitDone would return at once and the arguments of the first start
    // would be read again.
    QFile::remove(FLog.filePath(QStringLiteral("teamviewer.done")));

    const TInfo2Item* asked = nullptr;
    // The callback keeps the address it was given, so the comparison below shows that consent was
    // asked for this very entry and not for a copy.
    SetTeamViewerPasswordConsent([&](const TInfo2Item& e) {
        asked = &e;
        return true;
    });
    // With mode "0" no -m argument is passed, whereas "1" above gave "-m fileTransfer".
    entry.GetFields()[0]->SetValue(QStringLiteral("0"));
    ASSERT_TRUE(StartTeamViewerSession(entry));
    ASSERT_TRUE(WaitDone(QStringLiteral("teamviewer")));
    EXPECT_EQ(asked, &entry);
    EXPECT_EQ(Argv(QStringLiteral("teamviewer")),
              (QStringList{QStringLiteral("-i"), QStringLiteral("123456789"), QStringLiteral("-B"),
                           QString::fromLatin1(QByteArray("tv-secret").toBase64())}));
}

TEST(LauncherTexts, ProtocolAndModeWordsAndDotUserNames)
{
    EXPECT_EQ(PuTTYProtocolName(QStringLiteral("0")), QStringLiteral("ssh"));
    // Text that is not a number gives the same name as "0", but a number outside the known ones
    // gives an empty name.
    EXPECT_EQ(PuTTYProtocolName(QStringLiteral("abc")), QStringLiteral("ssh"));
    EXPECT_EQ(PuTTYProtocolName(QStringLiteral("3")), QStringLiteral("raw"));
    EXPECT_EQ(PuTTYProtocolName(QStringLiteral("7")), QString());
    EXPECT_EQ(TeamViewerModeName(QStringLiteral("2")), QStringLiteral("vpn"));
    EXPECT_EQ(TeamViewerModeName(QStringLiteral("5")), QString());
    EXPECT_EQ(TeamViewerModeName(QString()), QString());

    const TAccountInfo account{QStringLiteral("CORP\\anna"), QStringLiteral("pc1"), QStringLiteral("corp.example")};
    // The override is handed over as a pointer to a local, so it must be cleared before the test
    // returns.
    SetAccountInfoOverride(&account);
    EXPECT_EQ(ExpandDotUserName(QStringLiteral(".\\admin")), GetUserDomainName() + QStringLiteral("\\admin"));
    // With an empty domain the check above would also accept a bare "\admin", so the domain must
    // be shown to have a value.
    EXPECT_FALSE(GetUserDomainName().isEmpty());
    EXPECT_EQ(ExpandDotUserName(QStringLiteral("x\\admin")), QStringLiteral("x\\admin"));
    SetAccountInfoOverride(nullptr);
}
