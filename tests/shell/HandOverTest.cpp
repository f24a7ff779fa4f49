#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"

#include "platform/flInstance.h"
#include "platform/flWait.h"
#include "services/flIniFile.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "services/flMutex.h"
#include "shell/flProgramStart.h"

#include <QProcess>

#include "../support/OtherUid.h"

#include <sys/stat.h>

TEST(ProgramStart, DelayAcceptsOneTo300Seconds)
{
    const struct {
        QStringList Params;
        uint32_t Ms;
    } cases[] = {
        {{"-delay", "30"}, 30000}, {{"-delay", "300"}, 300000}, {{"-delay", "1"}, 1000},
        {{"-delay", "0"}, 0},      {{"-delay", "word"}, 0},     {{"-delay", "-5"}, 0},
        {{"-delay", "301"}, 0},    {{"-Delay", "30"}, 0},       {{"db.frld", "-delay", "30"}, 0},
        {{"-delay"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(StartDelayMilliseconds(c.Params), c.Ms) << c.Params.join(' ').toStdString();
}

TEST(ProgramStart, HandOverKindByFirstParameter)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Team.frld"));
    QFile(db).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("link.frld"));
    QFile::link(db, link);

    const fl::TInstanceRequest file = BuildHandOver({db, QStringLiteral("-entry:E")});
    EXPECT_EQ(file.Msg, WM_COPYDATA);
    EXPECT_EQ(file.Data, MakeCommandLineBuffer({db, QStringLiteral("-entry:E")}));
    EXPECT_EQ(BuildHandOver({link}).Msg, WM_COPYDATA);
    EXPECT_EQ(BuildHandOver({QStringLiteral("https://host/db.frld")}).Msg, WM_COPYDATA);

    const struct {
        QString First;
        uint32_t WParam;
    } commands[] = {{"-lock", 1}, {"-unlock", 2}, {"-LOCK", 0}, {"/no/such/file.frld", 0}, {"", 0},
                    {dir.path(), 0} /* a folder is no database */};
    for (const auto& c : commands) {
        const fl::TInstanceRequest r = BuildHandOver({c.First});
        EXPECT_EQ(r.Msg, WM_INSTANCE_COMMAND) << c.First.toStdString();
        EXPECT_EQ(r.WParam, c.WParam) << c.First.toStdString();
    }
}

TEST_F(ShellTest, CopyDataTakesFileAndSwitchesInAnyOrder)
{
    FakeManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) { return manager = new FakeManager(parent); });
    StartDataModule();
    TfrmMain frm;
    EXPECT_EQ(frm.WMCopyData(MakeCommandLineBuffer({"/d/a.frld", "-fsuuid:S1", "-entry:E1"})), 1);
    EXPECT_EQ(Options().LastFile, QStringLiteral("/d/a.frld"));
    EXPECT_EQ(CmdLineEntry(), QStringLiteral("E1"));
    EXPECT_EQ(CmdLineStorageId(), QStringLiteral("S1"));
    EXPECT_EQ(frm.WMCopyData(MakeCommandLineBuffer({"/d/b.frld", "-entry:E2", "-fsuuid:S2", "-entry:E3"})), 1);
    EXPECT_EQ(CmdLineEntry(), QStringLiteral("E3"));
    EXPECT_EQ(CmdLineStorageId(), QStringLiteral("S2"));
    // Each hand-over opens its database; the fake manager keeps no storage locations, so each
    // open ends in the warning that names the missing location.
    ASSERT_EQ(Warned.size(), 2);
    EXPECT_TRUE(Warned[0].startsWith(QStringLiteral("Could not find the file storage"))) << Warned[0].toStdString();
    // An empty block changes nothing; a block without a terminating zero is read no further.
    EXPECT_EQ(frm.WMCopyData(QByteArray(1024, '\0')), 0);
    EXPECT_EQ(frm.WMCopyData(QByteArray(1024, 'A')), 1);
    EXPECT_EQ(Options().LastFile, QString(512, QChar(0x4141)));
    // A sender that claims a longer block is read no further than the 1,024 bytes either.
    EXPECT_EQ(frm.WMCopyData(QByteArray(4096, 'B')), 1);
    EXPECT_EQ(Options().LastFile, QString(512, QChar(0x4242)));
}

TEST(ProgramStart, DatabaseNamedRelativeToTheStartFolderBecomesAbsolute)
{
    // The start moves the working folder to the program's, and a running instance has its own:
    // a relative name must be resolved against the folder the client was started in.
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("Team.frld"))).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    const QString abs = dir.filePath(QStringLiteral("Team.frld"));
    const struct {
        QStringList In, Out;
    } cases[] = {
        {{"Team.frld", "-entry:E1"}, {abs, "-entry:E1"}},
        {{"./sub/../Team.frld"}, {abs}},
        {{"Other.frld"}, {"Other.frld"}}, // no such file: stays as given (and is no database)
        {{"sub"}, {"sub"}},               // a folder is no database
        {{"-lock"}, {"-lock"}},
        {{"https://host/db.frld"}, {"https://host/db.frld"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartParameters(c.In, dir.path()), c.Out) << c.In.join(' ').toStdString();
    const QStringList handed = StartParameters({QStringLiteral("Team.frld")}, dir.path());
    EXPECT_EQ(BuildHandOver(handed).Data, MakeCommandLineBuffer({abs}));
}

TEST_F(ShellTest, FolderNamedOnTheCommandLineIsNoDatabase)
{
    FakeManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) { return manager = new FakeManager(parent); });
    QTemporaryDir dir;
    StartDataModule();
    Options().LastFile = QStringLiteral("/d/last.frld");
    Options().UseLastFileAtStart = false;
    TfrmMain frm({dir.path()});
    EXPECT_EQ(Options().LastFile, QStringLiteral("/d/last.frld"));
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(Warned.isEmpty()) << "nothing was opened";
}

TEST_F(ShellTest, LaterProcessHandsOverToTheRunningInstance)
{
    FakeManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) { return manager = new FakeManager(parent); });
    FakeViewLog log;
    FakeView* view = nullptr;
    SetViewFactory([&](const TCurFile& f, QWidget* parent) { return view = new FakeView(f, parent, log); });
    StartDataModule();
    TfrmMain frm;
    // One open database, so that there is something to lock.
    TCurFile open;
    open.DisplayFileName = QStringLiteral("/d/open.frld");
    frm.InitializeTab(open);
    view->FLoaded = true;
    frm.PageControl1Change();
    fl::TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(InstanceLockFileName()), fl::TInstanceLock::Acquired);
    fl::TInstanceServer server;
    // The running instance checks that the peer is its own program; here that is the client.
    server.SetAllowedProgram(QFileInfo(QStringLiteral(FL_CLIENT_PROGRAM)).canonicalFilePath());
    ServeHandOver(server, frm);
    ASSERT_TRUE(server.Listen(InstanceSocketPath()));
    QStringList refused;
    QObject::connect(&server, &fl::TInstanceServer::PeerRefused, [&refused](const QString& r) { refused << r; });

    auto start = [](const QStringList& args) {
        QProcess p;
        p.setProgram(QStringLiteral(FL_CLIENT_PROGRAM));
        p.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start();
        fl::WaitPumping([&p] { return p.state() == QProcess::NotRunning; }, 60000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.exitCode();
    };

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Team.frld"));
    QFile(db).open(QIODevice::WriteOnly);
    EXPECT_EQ(start({db, QStringLiteral("-entry:E1"), QStringLiteral("-fsuuid:S1")}), 0);
    EXPECT_EQ(Options().LastFile, db);
    EXPECT_EQ(CmdLineEntry(), QStringLiteral("E1"));
    EXPECT_EQ(CmdLineStorageId(), QStringLiteral("S1"));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(Warned.size(), 1) << "the handed-over database was opened";

    EXPECT_EQ(start({QStringLiteral("-lock")}), 0);
    EXPECT_FALSE(frm.isVisible()) << "-lock locks all and hides the window";
    EXPECT_EQ(log.Locks, 1);
    EXPECT_EQ(start({QStringLiteral("-LOCK")}), 0);
    EXPECT_TRUE(frm.isVisible()) << "-LOCK is no lock command: the client comes to the front";
    EXPECT_EQ(log.Locks, 1);
    EXPECT_EQ(start({QStringLiteral("/no/such/file.frld")}), 0);
    EXPECT_EQ(Options().LastFile, db) << "a missing file is not handed over";
    // A start at log-on while the client runs hands nothing over.
    Options().LastFile.clear();
    frm.hide();
    EXPECT_EQ(start({QStringLiteral("-delay"), QStringLiteral("30")}), 0);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(refused.isEmpty()) << refused.join(';').toStdString();
}

TEST_F(ShellTest, ProcessOfAnotherUidCannotReachTheInstanceSocket)
{
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another uid needs root; the socket's uid check is tested in "
                                          "the platform suite";
    fl::TInstanceServer server;
    int handled = 0;
    server.Handler = [&handled](const fl::TInstanceRequest&) { return ++handled; };
    ASSERT_TRUE(server.Listen(InstanceSocketPath()));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(GetRuntimeFolder()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QByteArray request = fl::EncodeInstanceRequest({WM_INSTANCE_COMMAND, 1, {}});
    // nobody: connect, and if that ever succeeds, try to lock the client.
    EXPECT_EQ(ConnectAsOtherUid(QFile::encodeName(InstanceSocketPath()), request), 0)
        << "a process of another uid reached the socket";
    fl::SleepPumping(200); // a request that got through would be handled by now
    EXPECT_EQ(handled, 0);
}

TEST_F(ShellTest, RealClientRunsOnATemporaryDataFolderHandsOverAndSavesAtTheEndOfTheSession)
{
    // The fixture's folders stand in for the user's: the client takes them from the environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto run = [&env](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(FL_CLIENT_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.exitCode();
    };
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(FL_CLIENT_PROGRAM), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = InstanceSocketPath();
    fl::WaitPumping([&] { return QFileInfo::exists(socket) || first.state() == QProcess::NotRunning; }, 60000);
    ASSERT_TRUE(QFileInfo::exists(socket)) << first.readAllStandardError().toStdString();

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Team.frld"));
    QFile(db).open(QIODevice::WriteOnly);
    EXPECT_EQ(run({QStringLiteral("-lock")}), 0);
    // Named relative to the later start's own folder. The running client answers once it has
    // handled the database, and says meanwhile that the empty file is no database: the later
    // start keeps waiting for it.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(dir.path());
    second.start(QStringLiteral(FL_CLIENT_PROGRAM), {QStringLiteral("Team.frld")});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_FALSE(second.waitForFinished(12000)) << "the later start gave up before the answer";
    EXPECT_EQ(first.state(), QProcess::Running) << "later starts only hand over";

    // The end of the desktop session closes the client like its Exit command, also while the
    // message is open; the waiting start gets its answer and ends.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));

    const QString data = Env("XDG_DATA_HOME") + QStringLiteral("/Norvane/Ferrolock Keep 19/");
    for (const char* sub : {"Temp", "OIDC"}) EXPECT_TRUE(QFileInfo(data + QLatin1String(sub)).isDir()) << sub;
    const QFileInfo settings(data + QStringLiteral("frlkeep.appdata"));
    EXPECT_TRUE(settings.exists());
    EXPECT_EQ(settings.permissions() & 0x0077, QFileDevice::Permissions());
    TFLIniFile options(data + OptionsFileName);
    EXPECT_EQ(options.ReadString(QStringLiteral("Directories"), QStringLiteral("LastFile"), {}), QString())
        << "the handed-over file could not be opened: its tab was closed and it is no last file";
    EXPECT_TRUE(options.SectionExists(QStringLiteral("Main")));
    EXPECT_EQ(TFLRegistry().ReadInteger(QString(), QStringLiteral("RunCounter"), 0), 1);
}
