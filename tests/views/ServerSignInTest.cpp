// A server database's view against the fake enterprise server: its own sign-in frame, the step
// after the sign-on, the switch to the offline copy, the status line and the command line's log-in.
#include "ViewTestEnv.h"

#include "../fakes/FakeEnterpriseServer.h"
#include "../support/PumpEvents.h"
#include "model/flBuiltinKeys.h"
#include "platform/flMessages.h"
#include "server/flLoginServer.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flSignOnConnectors.h"
#include "services/flTaskDialog.h"
#include "shell/flMessageIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAction>
#include <QLabel>
#include <QLineEdit>

using namespace fl::server;

class ServerSignInTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        FHadCertFile = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        FOldCertFile = qgetenv("SSL_CERT_FILE");
        const fltest::FakeCertificateSet certs =
            fltest::MakeFakeCertificates(Home.filePath(QStringLiteral("certs")), fltest::FakeCertKind::Trusted);
        qputenv("SSL_CERT_FILE", QFile::encodeName(certs.CaFile));
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << (d.Title.isEmpty() ? d.Text : d.Title);
            return OnDialog ? OnDialog(d) : int(mrOk);
        });
        fltest::FakeEnterpriseServer::Config config;
        config.ChainFile = certs.ChainFile;
        config.KeyFile = certs.KeyFile;
        const TKey256& empty = fl::BuiltinEmptyPasswordKey();
        std::copy(empty.begin(), empty.end(), config.InitialKey.begin());
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(config);
        ASSERT_TRUE(Fake->Start());
        fltest::FakeUser anna;
        anna.Password = "secret";
        anna.Json = R"({"name":"anna","id":"ANNA-ID"})";
        Fake->SetUser("anna", anna);
        Fake->SetToken("cred-1", "anna");
        Fake->SetHandler(csGetServerDatabases, [](const fltest::FakePacket&) {
            fltest::FakeReply r;
            const QJsonArray files{QJsonObject{{"name", "Team.frle"}, {"id", "TEAM"}, {"rights", "rw"}}};
            r.Packet.Data = QJsonDocument(QJsonObject{{"files", files}}).toJson(QJsonDocument::Compact);
            return r;
        });
        Options().ServerAddress = QStringLiteral("localhost");
        Options().ServerPort = Fake->Port();
        Options().SignOnMode = 1;
        Options().ReconnectAuto = false;
        Options().DeviceUuid = QStringLiteral("5f2b9c0e1d");
    }
    void TearDown() override
    {
        Frm.reset();
        Fake.reset();
        ServerSignedOn = false;
        ServerConnectAborted = false;
        ServerTrustDevice = true;
        FLServerData().Clear();
        SetWebAuthnCalls({}, {});
        TTaskDialog::SetPresenter(nullptr);
        if (FHadCertFile)
            qputenv("SSL_CERT_FILE", FOldCertFile);
        else
            qunsetenv("SSL_CERT_FILE");
        ViewTest::TearDown();
    }

    // An online server database; its offline copy lives in the local "Network" folder.
    TCurFile ServerRecord() const
    {
        TCurFile f;
        f.DisplayFileName = QStringLiteral("fl-server://localhost:%1/Team.frle").arg(Fake->Port());
        f.LocalFileName = LocalCopyFolders().Network + QStringLiteral("/Team.frle");
        f.RemoteFileName = QStringLiteral("Team.frle");
        f.Location = flFRDServer;
        f.FileStorageUUID = ServerStorageUUID;
        f.ServerUser = QStringLiteral("CORP\\anna");
        return f;
    }
    TLoginServerFrame* ServerFrame() { return View() ? View()->LoginFrameServer : nullptr; }
    size_t SignOns() const
    {
        size_t n = 0;
        for (const fltest::FakePacket& p : Fake->Requests())
            if ((p.Code & 0xFFFFFF) == csSignOnPassword || (p.Code & 0xFFFFFF) == csSignOnPasskeyAssertion) ++n;
        return n;
    }
    // The view's state message, as the session posts it.
    void StateChanged()
    {
        fl::PostPrivateMessage(View(), WM_VIEW_STATE_CHANGED);
        Pump();
    }

    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    QStringList Shown;
    std::function<int(TTaskDialog&)> OnDialog;

private:
    QByteArray FOldCertFile;
    bool FHadCertFile = false;
};

TEST_F(ServerSignInTest, TheViewsOwnFrameSignsOnAndStopsAtTheDownloadThatIsNotBuilt)
{
    Main().OpenFileObject(ServerRecord());
    ASSERT_EQ(Tabs(), 1);
    TLoginServerFrame* f = ServerFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->isHidden());
    EXPECT_TRUE(View()->LoginFrameLocal->isHidden());
    EXPECT_TRUE(Manager().LoginFrameServer->isHidden()) << "the manager's frame is another one";
    EXPECT_TRUE(f->DatabaseMode());
    EXPECT_FALSE(f->UnlockMode());
    EXPECT_EQ(f->btnOK->text(), QStringLiteral("LOGIN"));
    EXPECT_EQ(f->btnCancel->text(), QStringLiteral("CANCEL"));
    EXPECT_FALSE(f->btnOffline->isHidden());
    EXPECT_EQ(f->edServer->text(), QStringLiteral("localhost"));
    EXPECT_EQ(f->CurFile().RemoteFileName, QStringLiteral("Team.frle"));
    // Not signed on: the status line says so, in the offline colour.
    StateChanged();
    EXPECT_EQ(View()->lblUser->text(), QStringLiteral("anna - Disconnected"));
    EXPECT_EQ(View()->pnlTopHeader->palette().color(QPalette::Window), LoginOfflineColor());

    f->edLogin->setText(QStringLiteral("anna"));
    f->edPassword->SetText(QStringLiteral("secret"));
    f->btnOK->click();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(SignOns(), 1u);
    EXPECT_EQ(f->edPassword->TextLength(), 0);
    // The download belongs to the server databases, not built yet: said once, the frame stays.
    EXPECT_EQ(Shown, QStringList{"Not available yet."});
    EXPECT_FALSE(f->isHidden());
    Pump();
    EXPECT_EQ(Tabs(), 1);
    EXPECT_EQ(View()->lblUser->text(), QStringLiteral("anna - online"));
    EXPECT_EQ(View()->pnlTopHeader->palette().color(QPalette::Window), LoginHeaderColor());

    f->btnCancel->click();
    EXPECT_EQ(Tabs(), 1) << "the tab goes after the event";
    Pump();
    EXPECT_EQ(Tabs(), 0);

    // Signed on already: the view fetches at once, which fails plainly and closes the tab.
    Shown.clear();
    try {
        Main().OpenFileObject(ServerRecord());
        ADD_FAILURE() << "the open went through";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Not available yet."));
    }
    Pump();
    EXPECT_EQ(Tabs(), 0);
    EXPECT_EQ(SignOns(), 1u) << "no second sign-on";
}

TEST_F(ServerSignInTest, StatusLineFollowsTheSession)
{
    TfrmManager& m = Manager();
    Main().OpenFileObject(ServerRecord());
    ASSERT_EQ(Tabs(), 1);
    struct Case {
        const char* Name;
        std::function<void()> Act;
        QString Line;
        bool OfflineColour;
    };
    const Case cases[] = {
        {"signed on",
         [&] { m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")); },
         "anna - online", false},
        {"signed off", [&] { m.LogoffServer(); }, "anna - Disconnected", true},
        {"offline", [&] { m.SetServerOffline(true); }, "anna - offline", true},
        {"back online", [&] { m.SetServerOffline(false); }, "anna - Disconnected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Act();
        StateChanged();
        EXPECT_EQ(View()->lblUser->text(), c.Line);
        EXPECT_EQ(View()->pnlTopHeader->palette().color(QPalette::Window),
                  c.OfflineColour ? LoginOfflineColor() : LoginHeaderColor());
    }
}

TEST_F(ServerSignInTest, SwitchToOfflineSignsInToTheOfflineCopy)
{
    const TCurFile record = ServerRecord();
    QDir().mkpath(LocalCopyFolders().Network);
    TPassFile db;
    db.FingerPrint = NewFingerPrint();
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 1000;
    db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Router"));
    TCurFile key;
    key.KDFType = kdfPBKDF2;
    key.KDFSalt = db.FingerPrint;
    key.KDFIterations = 1000;
    SavePassFileToZip(record.LocalFileName, key.KeyFromPassword(QStringLiteral("s"), nullptr), db);
    const uint16_t port = Fake->Port();
    struct Way {
        const char* Name;
        std::function<void(TLoginServerFrame&)> Go;
        QStringList Shown;
    };
    const Way ways[] = {
        {"the frame's button", [](TLoginServerFrame& f) { f.btnOffline->click(); }, {}},
        {"the connection error's Offline Mode",
         [&](TLoginServerFrame& f) {
             Fake.reset(); // nothing listens any more
             OnDialog = [](TTaskDialog& d) { return d.Buttons.empty() ? int(mrOk) : d.Buttons.front().ModalResult; };
             f.edPort->setText(QString::number(port));
             f.edLogin->setText(QStringLiteral("anna"));
             f.edPassword->SetText(QStringLiteral("secret"));
             f.btnOK->click();
         },
         {"Could not connect to the Enterprise Server."}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.Name);
        Shown.clear();
        Manager().SetServerOffline(false);
        Main().OpenFileObject(record);
        TLoginServerFrame* f = ServerFrame();
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(f->isHidden());
        way.Go(*f);
        EXPECT_TRUE(f->isHidden());
        EXPECT_TRUE(Manager().ServerOffline());
        ASSERT_FALSE(Frame()->isHidden()) << "the local sign-in for the offline copy";
        EXPECT_TRUE(Frame()->TitleText().contains(QStringLiteral("[OFFLINE]")));
        Login(QStringLiteral("s"));
        ASSERT_TRUE(View()->IsLoaded());
        EXPECT_TRUE(View()->CurrentFile().Offline);
        EXPECT_EQ(View()->WorkingFile()->PasswordsCount(), 1);
        EXPECT_EQ(Shown, way.Shown);
        EXPECT_FALSE(ServerSignedOn);
        Main().CloseFrame(View());
        Pump();
        ASSERT_EQ(Tabs(), 0);
    }
}

TEST_F(ServerSignInTest, CommandLineServerDatabasePressesTheLogInUnlessAPasswordIsTyped)
{
    const QString origin = QStringLiteral("https://localhost:%1").arg(Fake->Port());
    SetWebAuthnCalls(
        [origin](QWidget*, const QByteArray&) {
            const QByteArray client = QJsonDocument(QJsonObject{{"type", "webauthn.get"}, {"origin", origin}})
                                          .toJson(QJsonDocument::Compact)
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            const QJsonObject response{{"clientDataJSON", QString::fromLatin1(client)}, {"userHandle", "uh-1"}};
            return QString::fromUtf8(
                QJsonDocument(QJsonObject{{"id", "cred-1"}, {"type", "public-key"}, {"response", response}})
                    .toJson(QJsonDocument::Compact));
        },
        [](QWidget*, const QByteArray&) { return QString(); });
    struct Case {
        int Mode;
        bool Pressed;
    };
    for (const Case c : {Case{1, false}, Case{4, false}, Case{5, true}}) {
        SCOPED_TRACE(c.Mode);
        Shown.clear();
        const size_t before = SignOns();
        const int accepted = Fake->Statistics().Accepted;
        Options().SignOnMode = c.Mode;
        Options().LastFile = ServerRecord().DisplayFileName;
        Main().OpenCommandLineFile();
        ASSERT_EQ(Tabs(), 1) << Warnings.join('|').toStdString();
        ASSERT_NE(ServerFrame(), nullptr);
        EXPECT_EQ(ServerSignedOn, c.Pressed);
        EXPECT_EQ(SignOns() - before, c.Pressed ? 1u : 0u);
        if (!c.Pressed) {
            EXPECT_EQ(Fake->Statistics().Accepted, accepted) << "not even connected";
        }
        EXPECT_EQ(Shown, c.Pressed ? QStringList{"Not available yet."} : QStringList());
        EXPECT_FALSE(ServerFrame()->isHidden());
        Manager().LogoffServer();
        Main().CloseFrame(View());
        Pump();
        ASSERT_EQ(Tabs(), 0);
    }
}

TEST_F(ServerSignInTest, LockingAnOnlineServerDatabaseSignsOffAndUnlocksThroughTheServerFrame)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    Options().ServerLogin = QStringLiteral("anna");
    // A database taken over as the download would hand it (the download itself is not built).
    TCurFile record = ServerRecord();
    record.FileType = ftFRLD;
    Main().InitializeTab(record);
    TMainView* view = View();
    ASSERT_NE(view, nullptr);
    auto db = std::make_unique<TPassFile>();
    db->FingerPrint = NewFingerPrint();
    db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Router"));
    ASSERT_TRUE(view->LoadWorkingFile(record, db));
    view->Action(QStringLiteral("acLock"))->trigger();
    ASSERT_TRUE(view->IsLocked());
    TLoginServerFrame* f = view->LoginFrameServer;
    EXPECT_FALSE(f->isHidden());
    EXPECT_TRUE(view->LoginFrameLocal->isHidden());
    EXPECT_TRUE(f->UnlockMode());
    EXPECT_EQ(f->btnOK->text(), QStringLiteral("UNLOCK"));
    EXPECT_EQ(f->lblTitle->text(), QStringLiteral("Unlock database \"%1\"").arg(record.DisplayFileName));
    EXPECT_FALSE(ServerSignedOn) << "locking signs off";
    EXPECT_FALSE(f->edLogin->isEnabled());
    f->edPassword->SetText(QStringLiteral("secret"));
    f->btnOK->click();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(SignOns(), 2u);
    EXPECT_EQ(Shown, QStringList{"Not available yet."});
    EXPECT_TRUE(view->IsLocked());
    EXPECT_FALSE(f->isHidden());
}
