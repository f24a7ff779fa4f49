// The fake enterprise server as a program of its own (what the benches start): users, shared
// databases and grants from its settings file, served to a manager in this process; a settings
// file it cannot use stops it before it serves.
#include "SessionTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fl::server;

namespace {

// The program on a settings file; Port() is 0 when it did not come up.
class FakeProgram {
public:
    explicit FakeProgram(const QString& settings)
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(FL_FAKE_ENTERPRISE_PROGRAM), {settings});
        if (!FProcess.waitForStarted(10000)) return;
        while (!FProcess.canReadLine() && FProcess.state() == QProcess::Running)
            if (!FProcess.waitForReadyRead(60000)) break;
        FPort = uint16_t(FProcess.readLine().trimmed().toUInt());
    }
    ~FakeProgram()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    uint16_t Port() const { return FPort; }
    // The exit code once it ended by itself; -1 while it runs.
    int ExitCode()
    {
        if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(10000)) return -1;
        return FProcess.exitCode();
    }
    // Closes its input: it stops serving and ends with 0.
    int Stop()
    {
        FProcess.closeWriteChannel();
        return ExitCode();
    }

private:
    QProcess FProcess;
    uint16_t FPort = 0;
};

} // namespace

class FakeProgramTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        InitDataFolder();
        TPassFile db;
        db.FingerPrint = QStringLiteral("{DB-PROGRAM}");
        TInfo2Item* folder = db.Passwords().AddEntry(icPassword);
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Mail"));
        TInfo2Item* imap = folder->SubItems().AddEntry(icPassword);
        imap->SetID(QStringLiteral("imap"));
        imap->SetPass(QStringLiteral("pw-imap"));
        Imap = imap->FingerPrint();
        db.RebuildIndex();
        Container = Home.filePath(QStringLiteral("team.container"));
        QFile out(Container);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(db.SaveToBytes(false, TKey256{}));
    }

    // A settings file with the test certificates and the given lines, at mode 0600 unless told.
    QString SettingsFile(const QByteArray& lines, bool ownerOnly = true)
    {
        const QString path = Home.filePath(QStringLiteral("fake%1.conf").arg(++FFiles));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cert=" + QFile::encodeName(Certs.ChainFile) + "\nkey=" + QFile::encodeName(Certs.KeyFile) + "\n" + lines);
        f.close();
        f.setPermissions(ownerOnly ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        return path;
    }

    QByteArray Lines() const
    {
        return "user=anna secret {\"name\":\"anna\",\"id\":\"ANNA-ID\"}\n"
               "user=bert other\n"
               "database=team.frle " +
               QFile::encodeName(Container) +
               "\n"
               "access=anna team.frle rw Team vault, second floor\n";
    }

    QString Imap;
    QString Container;

private:
    int FFiles = 0;
};

TEST_F(FakeProgramTest, ServesTheUsersDatabasesAndGrantsOfItsSettings)
{
    FakeProgram fake(SettingsFile(Lines()));
    ASSERT_NE(fake.Port(), 0);
    TfrmManager& m = Create();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    ASSERT_TRUE(m.GetServerDatabases());
    QStringList rows;
    for (const auto& f : FLServerData().ServerFiles) rows << f->Name + "|" + f->RightsString + "|" + f->Comments;
    // The comment keeps its blanks and commas.
    EXPECT_EQ(rows, QStringList{"team.frle|rw|Team vault, second floor"});
    TCurFile f;
    f.Location = flFRDServer;
    f.RemoteFileName = QStringLiteral("team.frle");
    f.LocalFileName = m.OfflineFolder() + f.RemoteFileName;
    ASSERT_TRUE(m.GetFLServerFile(f)) << m.LastServerResponse().toStdString();
    std::unique_ptr<TPassFile> db = m.OpenOnlineFile(f);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->FingerPrint, QStringLiteral("{DB-PROGRAM}"));
    ASSERT_TRUE(db->FindItem(Imap));
    EXPECT_EQ(db->FindItem(Imap)->GetPass(), QStringLiteral("pw-imap"));
    EXPECT_EQ(fake.Stop(), 0);
}

TEST_F(FakeProgramTest, AUserWithoutGrantsAndAWrongPasswordGetNothing)
{
    FakeProgram fake(SettingsFile(Lines()));
    ASSERT_NE(fake.Port(), 0);
    TfrmManager& m = Create();
    EXPECT_FALSE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("anna"), QStringLiteral("wrong")));
    // bert signs on with his own password and the JSON made from his name, but is granted nothing.
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("bert"), QStringLiteral("other")));
    ASSERT_TRUE(m.GetServerDatabases());
    EXPECT_EQ(FLServerData().ServerFiles.Count(), 0);
    Answer = mrOk;
    TCurFile f;
    f.Location = flFRDServer;
    f.RemoteFileName = QStringLiteral("team.frle");
    f.LocalFileName = m.OfflineFolder() + f.RemoteFileName;
    EXPECT_FALSE(m.GetFLServerFile(f));
    EXPECT_EQ(m.ServerStreamSize(), 0);
}

TEST_F(FakeProgramTest, SettingsItCannotUseStopItBeforeItServes)
{
    QFile junk(Home.filePath(QStringLiteral("junk.container")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    struct Case {
        const char* Why;
        QByteArray Lines;
        bool OwnerOnly;
    };
    const Case cases[] = {
        {"readable by others", Lines(), false},
        {"a user without password", "user=anna\n", true},
        {"a database without file", "database=team.frle\n", true},
        {"a database file that is missing", "database=team.frle " + QFile::encodeName(Home.filePath("none")) + "\n", true},
        {"a database file that holds no database", "database=team.frle " + QFile::encodeName(junk.fileName()) + "\n", true},
        {"a grant without rights", "access=anna team.frle\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        FakeProgram fake(SettingsFile(c.Lines, c.OwnerOnly));
        EXPECT_EQ(fake.Port(), 0);
        EXPECT_EQ(fake.ExitCode(), 2);
    }
}

TEST_F(FakeProgramTest, APeerThatSaysNothingKeepsNoOtherClientWaiting)
{
    FakeProgram fake(SettingsFile(Lines()));
    ASSERT_NE(fake.Port(), 0);
    // Connected, and silent from then on: no ClientHello ever comes.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(fake.Port());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    TfrmManager& m = Create();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    ASSERT_TRUE(m.GetServerDatabases());
    // The other client was served while the silent one still waits for its handshake: the
    // server neither gave it up nor wrote to it.
    pollfd p{silent, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the silent peer was dropped before the other one was served";
    ::close(silent);
    EXPECT_EQ(fake.Stop(), 0);
}

TEST_F(FakeProgramTest, ATextLongerThanAPacketHoldsIsNoRequest)
{
    FakeProgram fake(SettingsFile(Lines()));
    ASSERT_NE(fake.Port(), 0);
    TfrmManager& m = Create();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // A request of no known code is answered with success; its text fills the packet's limit.
    auto request = [&m](qsizetype textSize) {
        TCSDataPacket p;
        p.dwRequestType = 0x19555;
        p.SetPacketText(QString(textSize, QLatin1Char('t')));
        return m.Client().ServerRequest(p);
    };
    EXPECT_TRUE(request(0xFFFF));
    EXPECT_TRUE(m.Client().TcpClient().Connected());
    // One byte more is a broken stream: no answer, the connection closed.
    EXPECT_FALSE(request(0x10000));
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    EXPECT_EQ(fake.Stop(), 0);
}

TEST_F(FakeProgramTest, ADownloadCarriesTheServersTimeOfTheCopy)
{
    FakeProgram fake(SettingsFile(Lines()));
    ASSERT_NE(fake.Port(), 0);
    TfrmManager& m = Create();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), fake.Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    TCurFile f;
    f.Location = flFRDServer;
    f.RemoteFileName = QStringLiteral("team.frle");
    f.LocalFileName = m.OfflineFolder() + f.RemoteFileName;
    const TDateTime before = fl::Now();
    ASSERT_TRUE(m.GetFLServerFile(f)) << m.LastServerResponse().toStdString();
    const TDateTime after = fl::Now();
    std::unique_ptr<TPassFile> db = m.OpenOnlineFile(f);
    ASSERT_TRUE(db);
    // The offline changes are later checked against it: an item the server changed after this
    // moment is newer than the copy.
    EXPECT_GE(db->ServerTime, before);
    EXPECT_LE(db->ServerTime, after);
    EXPECT_EQ(fake.Stop(), 0);
}
