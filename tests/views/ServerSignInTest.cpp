// A server database's view against the fake enterprise server: its own sign-in frame, the step
// after the sign-on, the switch to the offline copy, the status line and the command line's log-in.
#include "../server_users/FakeServerViewTest.h"

#include "../support/PasswordKey.h"
#include "../support/PumpEvents.h"
#include "../support/SentMouse.h"
#include "platform/flMessages.h"
#include "server/flConfirmReason.h"
#include "server/flLoginServer.h"
#include "server/flServerCodes.h"
#include "server/flSignOnConnectors.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlMain.h"
#include "views/flMainViewDisplay.h"
#include "views/topbar/flTopBar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

using namespace fl::server;

// Drives the main window and its database view against a fake enterprise server and checks what
// the user sees and what the server receives. The fixture gives the fake one shared database,
// Team.frle, and a listing that names it; the tests open its record, sign on through a login frame
// or the manager, and then close, lock, refresh or edit. Two logs carry the checks: Shown collects
// the dialogs presented, and the fake's request log is counted by code. Those counts grow through
// a whole test, so they are compared with a total or with a number taken beforehand. Much of the
// work is posted or comes over a connection, so events are pumped before such results are read.
class ServerSignInTest : public FakeServerViewTest {
protected:
    void SetUp() override
    {
        FakeServerViewTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so control still comes back
        // here. Without this check the lines below would use Fake although its set-up had failed.
        if (HasFatalFailure()) return;
        // The same credential id, cred-1, is what the passkey stub of the command line test
        // returns, so the two must change together.
        Fake->SetToken("cred-1", "anna");
        // The listing is the same for every request. Its name has to match the one given to
        // SetDatabase below, because a row opened from the list is then fetched under that name.
        Fake->SetHandler(csGetServerDatabases, [](const fltest::FakePacket&) {
            fltest::FakeReply r;
            const QJsonArray files{QJsonObject{{"name", "Team.frle"}, {"id", "TEAM"}, {"rights", "rw"}}};
            r.Packet.Data = QJsonDocument(QJsonObject{{"files", files}}).toJson(QJsonDocument::Compact);
            return r;
        });
        // The shared database the downloads bring, keyed for each user by the fake.
        Team.FingerPrint = NewFingerPrint();
        // PBKDF2 takes time in proportion to its iteration count. The settings are part of Team
        // and are set before it is saved, since the tests pass this object to PasswordKeyOf to
        // derive matching keys.
        Team.KDFType = kdfPBKDF2;
        Team.KDFIterations = 1000;
        Team.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Router"));
        // The fake receives bytes, not the object: a later change to Team reaches the server only
        // when a test saves it and calls SetDatabase again.
        Fake->SetDatabase(QStringLiteral("Team.frle"), Team.SaveToBytes(false, TKey256{}));
        Options().DeviceUuid = QStringLiteral("5f2b9c0e1d");
    }
    // The hooks reset here are set through global or static calls and would otherwise outlive the
    // test. The delete test's presenter even refers to local variables of a loop round, so it must
    // not remain installed after them.
    void TearDown() override
    {
        ServerTrustDevice = true;
        SetWebAuthnCalls({}, {});
        TfrmConfirmReason::SetPresenter(nullptr);
        FakeServerViewTest::TearDown();
    }
    // Answers a dialog without showing it. The title is logged, or the text when there is no
    // title, so comparing Shown with an empty list proves that nothing was presented. Without an
    // OnDialog the answer is mrOk.
    int Present(TTaskDialog& d) override
    {
        Shown << (d.Title.isEmpty() ? d.Text : d.Title);
        return OnDialog ? OnDialog(d) : int(mrOk);
    }

    // Null when no view is open, so the tests that go on to use the frame assert on it first.
    TLoginServerFrame* ServerFrame() { return View() ? View()->LoginFrameServer : nullptr; }
    // Counts password and passkey sign-ons together over the fake's whole log. Only the low 24
    // bits of a code are compared, so a request that differs in the top byte alone still counts.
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
        // Posting only queues the message; the view handles it during the pump, so a label read
        // before that would still show the old text.
        fl::PostPrivateMessage(View(), WM_VIEW_STATE_CHANGED);
        Pump();
    }

    // The master of the server's database. Tests change it, save it again for the fake, and
    // compare its fingerprint with that of the opened file to see that the server's copy was
    // loaded.
    TPassFile Team;
    // Chooses the button for a dialog. It is empty unless a test sets it.
    std::function<int(TTaskDialog&)> OnDialog;
};

// One session is followed through opening, closing, reopening, a tab change and a failed open. The
// steps build on each other: the expected csGetFile totals 1, 2 and 3 hold only in this order.
TEST_F(ServerSignInTest, TheViewsOwnFrameSignsOnAndOpensTheDatabaseOnline)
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
    // The typed password must not stay in the field once it has been used.
    EXPECT_EQ(f->edPassword->TextLength(), 0);
    // The download opens the database online: the frame goes, the database shows.
    EXPECT_EQ(Shown, QStringList());
    EXPECT_TRUE(f->isHidden());
    // Read before the pump below, so the click itself has to carry the sign-on through to the
    // download.
    EXPECT_EQ(Logged(csGetFile), 1u);
    Pump();
    EXPECT_EQ(Tabs(), 1);
    ASSERT_TRUE(View()->IsLoaded());
    EXPECT_FALSE(View()->CurrentFile().Offline);
    EXPECT_EQ(View()->WorkingFile()->FingerPrint, Team.FingerPrint);
    EXPECT_EQ(View()->lblUser->text(), QStringLiteral("anna - online"));
    EXPECT_EQ(View()->pnlTopHeader->palette().color(QPalette::Window), LoginHeaderColor());

    // Closing tells the server.
    Main().CloseFrame(View());
    Pump();
    EXPECT_EQ(Tabs(), 0);
    ASSERT_TRUE(Fake->WaitForRequests(Fake->Requests().size()));
    // The close request reaches the fake some time after the tab is gone, so the count is awaited
    // while events run. The check after it also fails if more than one request arrived.
    PumpUntil([&] { return Logged(csCloseFile) == 1; }, 10000);
    EXPECT_EQ(Logged(csCloseFile), 1u);

    // Signed on already: the view fetches at once.
    Main().OpenFileObject(ServerRecord());
    Pump();
    ASSERT_EQ(Tabs(), 1);
    EXPECT_TRUE(View()->IsLoaded());
    EXPECT_EQ(Logged(csGetFile), 2u);
    // Its first showing reads nothing more; shown again after another tab, it is read again.
    Pump();
    EXPECT_EQ(Logged(csGetFile), 2u);
    // The database page is at index 1 although Tabs() is 1, so index 0 is a page that Tabs() does
    // not count. Leaving and coming back must add exactly one download, taking the total from 2 to
    // 3.
    Main().PageControl()->setCurrentIndex(0);
    Main().PageControl1Change();
    Main().PageControl()->setCurrentIndex(1);
    Main().PageControl1Change();
    PumpUntil([&] { return Logged(csGetFile) == 3; }, 10000);
    EXPECT_EQ(Logged(csGetFile), 3u);
    Main().CloseFrame(View());
    Pump();

    // A database the server does not have: its text, and the tab goes.
    TCurFile missing = ServerRecord();
    // Both names in the copied record are changed, so neither the server name nor the local path
    // still leads to Team.frle.
    missing.RemoteFileName = QStringLiteral("Gone.frle");
    missing.LocalFileName = LocalCopyFolders().Network + QStringLiteral("/Gone.frle");
    // A failed open is reported by an exception. ADD_FAILURE covers the case where the call
    // returns normally, which would otherwise pass unnoticed.
    try {
        Main().OpenFileObject(missing);
        ADD_FAILURE() << "the open went through";
    } catch (const Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Object not found on the server."));
    }
    Pump();
    EXPECT_EQ(Tabs(), 0);
    // The total for the whole test: the reopening and the failed open both used the session of the
    // first sign-on.
    EXPECT_EQ(SignOns(), 1u) << "no second sign-on";
}

// One open view goes through the session's states, and after each change both the text and the
// header colour must follow.
TEST_F(ServerSignInTest, StatusLineFollowsTheSession)
{
    TfrmManager& m = Manager();
    Main().OpenFileObject(ServerRecord());
    ASSERT_EQ(Tabs(), 1);
    struct Case {
        const char* Name;
        std::function<void()> Act;
        QString Line;
        // True for a lost session as well as for the chosen offline mode: just the signed-on row
        // expects the normal header colour.
        bool OfflineColour;
    };
    // The rows run in this order and each starts where the last one ended. The final row therefore
    // expects Disconnected and not online: the session was ended two rows earlier, and leaving
    // offline mode does not sign on again.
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

// Two ways lead from the server frame to the local copy, the Offline button and the answer to a
// failed connection. Both must end in the same local sign-in.
TEST_F(ServerSignInTest, SwitchToOfflineSignsInToTheOfflineCopy)
{
    const TCurFile record = ServerRecord();
    // The folder has to exist before the copy can be written into it.
    QDir().mkpath(LocalCopyFolders().Network);
    // This copy is a database of its own, with another fingerprint than Team and the password s
    // where the server sign-on uses secret. Opening it with s shows that the local file and its
    // own key were used.
    TPassFile db;
    db.FingerPrint = NewFingerPrint();
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 1000;
    db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Router"));
    SavePassFileToZip(record.LocalFileName, PasswordKeyOf(db, QStringLiteral("s")), db);
    // Read while the fake still exists: the second way destroys it and then needs the number to
    // try a port where nobody answers.
    const uint16_t port = Fake->Port();
    struct Way {
        const char* Name;
        std::function<void(TLoginServerFrame&)> Go;
        QStringList Shown;
    };
    // The order matters. The second way removes the server for good, so a way that needs it must
    // come before.
    const Way ways[] = {
        {"the frame's button", [](TLoginServerFrame& f) { f.btnOffline->click(); }, {}},
        {"the connection error's Offline Mode",
         [&](TLoginServerFrame& f) {
             Fake.reset(); // nothing listens any more
             // Picks the dialog's first own button, which here has to be the one for offline mode,
             // and falls back to mrOk for a dialog without buttons.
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
        // The first way leaves the manager offline. Resetting it gives the second way the same
        // start, with the server frame showing.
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
        // The button asks nothing, while the failed connection may show its one error and no
        // further dialog.
        EXPECT_EQ(Shown, way.Shown);
        EXPECT_FALSE(ServerSignedOn);
        Main().CloseFrame(View());
        Pump();
        ASSERT_EQ(Tabs(), 0);
    }
}

TEST_F(ServerSignInTest, CommandLineServerDatabasePressesTheLogInUnlessAPasswordIsTyped)
{
    // WebAuthn client data names the origin it was made for, so the stub builds it from the port
    // this fake listens on.
    const QString origin = QStringLiteral("https://localhost:%1").arg(Fake->Port());
    // Replaces the platform's passkey calls, so no authenticator is needed. The first function
    // answers a request for an assertion, with the client data encoded as unpadded base64url as
    // WebAuthn carries it.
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
        // Whether the log-in is expected to run by itself. If not, the frame stays visible and
        // waits, and no sign-on is sent.
        bool Pressed;
    };
    // A passkey sign-on keys the database with the assertion's credential and user handle.
    const QByteArray passkeyCopy = Team.SaveToBytes(true, PasswordKeyOf(Team, QStringLiteral("cred-1uh-1")));
    Fake->SetHandler(csGetFile, [passkeyCopy](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = passkeyCopy;
        return r;
    });
    for (const Case c : {Case{1, false}, Case{4, false}, Case{5, true}}) {
        SCOPED_TRACE(c.Mode);
        Shown.clear();
        // The log keeps the sign-ons of earlier rounds, so the difference is checked: 1 for the
        // pressed case and 0 for the others.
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
        // Pressed, the sign-on goes on to the download and the database opens.
        EXPECT_EQ(Shown, QStringList());
        // With the log-in pressed the frame is hidden and the database loaded; otherwise the frame
        // is still there and nothing is loaded.
        EXPECT_EQ(ServerFrame()->isHidden(), c.Pressed);
        EXPECT_EQ(View()->IsLoaded(), c.Pressed);
        // A session left over would let the next view fetch at once instead of showing its frame,
        // so each round ends signed off.
        Manager().LogoffServer();
        Main().CloseFrame(View());
        Pump();
        ASSERT_EQ(Tabs(), 0);
    }
}

// Locking ends the server session as well, so unlocking is a new sign-on followed by a new
// download, done in the view's own server frame.
TEST_F(ServerSignInTest, LockingAnOnlineServerDatabaseSignsOffAndUnlocksThroughTheServerFrame)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // The unlock frame keeps its login field disabled and the test types only a password there, so
    // the user name has to be in place beforehand.
    Options().ServerLogin = QStringLiteral("anna");
    // A database taken over as the download hands it.
    TCurFile record = ServerRecord();
    record.FileType = ftFRLD;
    Main().InitializeTab(record);
    TMainView* view = View();
    ASSERT_NE(view, nullptr);
    // The file is handed to the view directly, without a download, and is not the database the
    // fake holds.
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
    // One sign-on from ConnectToServer at the start and one from the unlock.
    EXPECT_EQ(SignOns(), 2u);
    // The unlock downloads the database again and opens it.
    EXPECT_EQ(Shown, QStringList());
    EXPECT_FALSE(view->IsLocked());
    EXPECT_TRUE(view->IsLoaded());
    EXPECT_TRUE(f->isHidden());
}

// Three refreshes run on one open view: a good copy, bytes that are no database, and a database
// under another key. After each one the manager's stream must be empty and the view enabled,
// whether or not the refresh succeeded.
TEST_F(ServerSignInTest, RefreshReadsTheServerCopyAgainAndKeepsTheOldOneWhenItCannotBeRead)
{
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    Main().OpenFileObject(ServerRecord());
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    EXPECT_EQ(View()->WorkingFile()->PasswordsCount(), 1);
    // Another user's change on the server: the refresh brings it.
    Team.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Printer"));
    Fake->SetDatabase(QStringLiteral("Team.frle"), Team.SaveToBytes(false, TKey256{}));
    View()->Action(QStringLiteral("acRefresh"))->trigger();
    // Read without a pump, so the new file has to be in place when the action returns.
    EXPECT_EQ(View()->WorkingFile()->PasswordsCount(), 2);
    EXPECT_EQ(Manager().ServerStreamSize(), 0);
    EXPECT_TRUE(View()->isEnabled());
    EXPECT_EQ(Shown, QStringList());
    // Bytes that do not read as a database: said, the database shown stays, the stream is gone.
    TPassFile* before = View()->WorkingFile();
    // From here on this handler supplies the download in place of the database set above.
    Fake->SetHandler(csGetFile, [](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = QByteArray(4096, 'x');
        return r;
    });
    View()->Action(QStringLiteral("acRefresh"))->trigger();
    ASSERT_EQ(Shown.size(), 1);
    // A reply that cannot be read is named as such, not blamed on the database's version.
    EXPECT_TRUE(Shown[0].startsWith(QStringLiteral("The reply of the server ")) && Shown[0].endsWith(QStringLiteral(" could not be read.")))
        << Shown[0].toStdString();
    EXPECT_EQ(View()->WorkingFile(), before);
    EXPECT_EQ(View()->WorkingFile()->PasswordsCount(), 2);
    EXPECT_EQ(Manager().ServerStreamSize(), 0);
    EXPECT_TRUE(View()->isEnabled());
    // Its password was changed elsewhere: the key of this session no longer opens it, which the
    // refresh says as opening says it; the database shown stays.
    TKey256 otherKey;
    // The content is a valid save of Team and only the key differs from the session's, so this
    // round must fail on the key, where the one before failed on the format.
    otherKey.fill(0x5A);
    const QByteArray rekeyed = Team.SaveToBytes(true, otherKey);
    Fake->SetHandler(csGetFile, [rekeyed](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = rekeyed;
        return r;
    });
    // Drops the message of the previous failure, since the next check compares the whole list.
    Shown.clear();
    View()->Action(QStringLiteral("acRefresh"))->trigger();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Invalid password.")});
    EXPECT_EQ(View()->WorkingFile(), before);
    EXPECT_EQ(Manager().ServerStreamSize(), 0);
    EXPECT_TRUE(View()->isEnabled());
}

TEST_F(ServerSignInTest, ClosingAnOnlineDatabaseKeepsALocalCopyByTheOptionAndTellsTheServer)
{
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    // The same open and close runs with the option off and then on, within one session.
    for (const bool store : {false, true}) {
        SCOPED_TRACE(store);
        Options().StoreServerFile = store;
        const TCurFile record = ServerRecord();
        const QString copy = GetLocalCopyPath(record.DisplayFileName);
        // Removes a copy left from before, so that the file's presence afterwards depends on this
        // round's close alone.
        QFile::remove(copy);
        const size_t closes = Logged(csCloseFile);
        Main().OpenFileObject(record);
        Pump();
        ASSERT_TRUE(View() && View()->IsLoaded());
        Main().CloseFrame(View());
        Pump();
        PumpUntil([&] { return Logged(csCloseFile) == closes + 1; }, 10000);
        EXPECT_EQ(Logged(csCloseFile), closes + 1);
        EXPECT_EQ(QFileInfo::exists(copy), store);
        if (store) {
            // The copy opens with the user's key: it is the offline copy of the next time.
            EXPECT_EQ(LoadPassFileFromZipFile(copy, PasswordKeyOf(Team, QStringLiteral("secret")))->FingerPrint,
                      Team.FingerPrint);
        }
    }
}

TEST_F(ServerSignInTest, AnOfflineCopyGoesOnlineOnATabChangeOnceSignedOn)
{
    const TCurFile record = ServerRecord();
    QDir().mkpath(LocalCopyFolders().Network);
    // The copy is Team itself, saved under the password the sign-on uses, so the local file and
    // the server's file are the same database.
    SavePassFileToZip(record.LocalFileName, PasswordKeyOf(Team, QStringLiteral("secret")), Team);
    Main().OpenFileObject(record);
    ServerFrame()->btnOffline->click();
    Login(QStringLiteral("secret"));
    ASSERT_TRUE(View()->IsLoaded());
    EXPECT_TRUE(View()->IsOfflineServerCopy());
    // Still offline: a tab change leaves it as it is.
    Main().PageControl1Change();
    Pump();
    EXPECT_TRUE(View()->CurrentFile().Offline);
    EXPECT_EQ(Logged(csGetFile), 0u);
    // Signed on: the next tab change takes the server's copy.
    Manager().SetServerOffline(false);
    // Leaving offline mode alone does not bring a session; the explicit sign-on does, and the view
    // is still the offline copy until the tab change.
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    Main().PageControl1Change();
    Pump();
    EXPECT_FALSE(View()->CurrentFile().Offline);
    EXPECT_FALSE(View()->IsOfflineServerCopy());
    // The total was 0 while offline, so this one download belongs to the tab change after the
    // sign-on.
    EXPECT_EQ(Logged(csGetFile), 1u);
    EXPECT_TRUE(View()->IsLoaded());
}

TEST_F(ServerSignInTest, ADoubleClickInTheServerListOpensTheDatabaseOnline)
{
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    // Fetches the listing that the fixture's handler returns; the server page needs it to have a
    // row to select.
    ASSERT_TRUE(m.GetServerDatabases());
    m.SelectLocation(LocationIdServer);
    Pump();
    // The name is given in lower case although the listing says Team.frle, so the selection should
    // not depend on case. The check below keeps the signal from being sent with an invalid index.
    m.SelectOfflineFile(QStringLiteral("team.frle"));
    ASSERT_TRUE(m.vtServerFiles->currentIndex().isValid());
    // A double click (or Enter) activates the row.
    emit m.vtServerFiles->activated(m.vtServerFiles->currentIndex());
    Pump();
    ASSERT_EQ(Tabs(), 1) << Shown.join('|').toStdString();
    ASSERT_TRUE(View()->IsLoaded());
    EXPECT_FALSE(View()->CurrentFile().Offline);
    EXPECT_EQ(View()->WorkingFile()->FingerPrint, Team.FingerPrint);
    EXPECT_EQ(Logged(csGetFile), 1u);
}

// The database's own settings decide what a delete does. With a recycle number of 0 it goes out as
// csDeleteItems, with 1000 as csMoveToTrash, and the dialog's title changes with it.
TEST_F(ServerSignInTest, TheViewsDeleteAsksForTheReasonAndTheServerLogsItWithTheDelete)
{
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    // Taken from the master object: the entry keeps its fingerprint through saving and download,
    // so the same value finds it in the view and in the request.
    const QString router = Team.Passwords()[0]->FingerPrint();
    const struct {
        int Keep; // the database's recycle bin size: 0 deletes for good
        uint32_t Code;
        const char* Title;
        const char* Reason;
    } cases[] = {
        {0, csDeleteItems, "Confirm deletion.", "left the company"},
        {1000, csMoveToTrash, "Confirm moving to Recycle Bin on the Ferrolock Keep Enterprise Server.", "router replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // Both settings travel inside the database, so they are set before it is saved and the
        // view is opened afterwards. Saving Team again also gives the second round its Router
        // entry, whatever the first delete did.
        Team.RecycleKeepNumber = c.Keep;
        Team.ReasonDelete = true;
        Fake->SetDatabase(QStringLiteral("Team.frle"), Team.SaveToBytes(false, TKey256{}));
        Main().OpenFileObject(ServerRecord());
        Pump();
        ASSERT_TRUE(View() && View()->IsLoaded());
        TMainViewDisplay* d = View()->Display;
        const QModelIndex folder = d->FindFolderNode(&View()->WorkingFile()->Passwords());
        ASSERT_TRUE(folder.isValid());
        // The folder is shown first, because the entry is then looked up among the nodes of the
        // entry list.
        d->vtFolders->selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect);
        d->ShowFolderNode(folder);
        const QModelIndex node = d->FindEntryNodeByFinger(router);
        ASSERT_TRUE(node.isValid());
        d->vtEntries->selectionModel()->select(node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without touching the row selection made just before.
        d->vtEntries->selectionModel()->setCurrentIndex(node, QItemSelectionModel::NoUpdate);
        QString title;
        // Stands in for showing the dialog: it fills in the form, presses OK and returns the
        // result. It refers to this round's title and case, so it is installed anew in each round.
        TfrmConfirmReason::SetPresenter([&](TfrmConfirmReason& f) {
            title = f.Title();
            // The reason is required: OK waits for it.
            EXPECT_FALSE(f.btnOK->isEnabled());
            f.edReason->setText(QString::fromUtf8(c.Reason));
            f.btnOK->click();
            return f.result();
        });
        const size_t before = Logged(c.Code);
        // The selection has just changed, so the enabled state of the actions is brought up to
        // date before acDelete is checked.
        View()->UpdateActions();
        QAction* del = View()->Action(QStringLiteral("acDelete"));
        ASSERT_TRUE(del && del->isEnabled());
        del->trigger();
        // The title is filled only by the presenter, so this also proves that the reason was asked
        // for.
        EXPECT_EQ(title, QString::fromUtf8(c.Title));
        ASSERT_EQ(Logged(c.Code), before + 1) << Shown.join('|').toStdString();
        fltest::FakePacket sent;
        // Runs through the whole log without stopping, so the newest request with this code is the
        // one kept.
        for (const fltest::FakePacket& p : Fake->Requests())
            if ((p.Code & 0xFFFFFF) == c.Code) sent = p;
        // The reason travels in Data and the entry's fingerprint in Data2, both in the one
        // request, so the server can log them together.
        EXPECT_TRUE(sent.Data.contains(c.Reason)) << sent.Data.toStdString();
        EXPECT_TRUE(QString::fromUtf8(sent.Data2).contains(router, Qt::CaseInsensitive)) << sent.Data2.toStdString();
        EXPECT_EQ(Shown, QStringList());
        Main().CloseFrame(View());
        Pump();
    }
}

TEST_F(ServerSignInTest, EntriesEditedAfterTheSessionCameBackOutsideTheViewCarryTheServerUser)
{
    TfrmManager& m = Manager();
    Options().ReconnectAuto = true;
    fltest::ScopedServerTimers reconnectSoon(50);
    Main().OpenFileObject(ServerRecord());
    TLoginServerFrame* f = ServerFrame();
    ASSERT_NE(f, nullptr);
    f->edLogin->setText(QStringLiteral("anna"));
    f->edPassword->SetText(QStringLiteral("secret"));
    f->btnOK->click();
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    // The database's own header names no server user: the session's user is the author.
    ASSERT_NE(GetLoggedOnUserName(), QStringLiteral("anna"));
    struct Way {
        const char* Name;
        std::function<void()> BringBack;
        bool ReadAgain; // a session that came back reads the open database again
    };
    const Way ways[] = {
        {"after the own sign-in", [] {}, false},
        {"after an automatic reconnect",
         [&] {
             // The loss may be taken up again before a wait here sees it: the new sign-on shows it.
             const size_t signOns = Logged(csSignOnPassword);
             Fake->CloseConnections();
             // All three conditions are needed: a new sign-on in the log, the flag set again, and
             // the reconnect finished. The flag alone could still be the old one, read before the
             // loss was noticed.
             PumpUntil([&] { return Logged(csSignOnPassword) > signOns && ServerSignedOn && !m.AutoReconnecting(); },
                       15000);
             ASSERT_GT(Logged(csSignOnPassword), signOns);
             ASSERT_TRUE(ServerSignedOn);
         },
         true},
        {"after Sign in on the server card",
         [&] {
             m.LogoffServer();
             Pump();
             m.SelectLocation(LocationIdServer);
             Pump();
             // This is the manager's frame and not the view's, so the open view has no part in
             // this sign-in and must still pick up the user.
             TLoginServerFrame& card = *m.LoginFrameServer;
             ASSERT_FALSE(card.isHidden());
             card.edServer->setText(QStringLiteral("localhost"));
             card.edPort->setText(QString::number(Fake->Port()));
             card.edLogin->setText(QStringLiteral("anna"));
             card.edPassword->SetText(QStringLiteral("secret"));
             card.btnOK->click();
             ASSERT_TRUE(ServerSignedOn);
         },
         true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.Name);
        // Used only for comparison and never read through, since the file it points to may be gone
        // once the database has been read again.
        TPassFile* before = View()->WorkingFile();
        const size_t downloads = Logged(csGetFile);
        way.BringBack();
        if (way.ReadAgain) {
            // The fake logs the request before the view has its new file, so both are awaited.
            PumpUntil([&] { return Logged(csGetFile) > downloads && View()->WorkingFile() != before; }, 15000);
            ASSERT_NE(View()->WorkingFile(), before);
        }
        // Looked up again in each round, because a pointer into the previous working file would
        // not belong to the one shown now.
        TInfo2Item* router = View()->WorkingFile()->Passwords().Find(QStringLiteral("Router"));
        ASSERT_NE(router, nullptr);
        // Cleared so that the anna found afterwards can only come from this update.
        router->SetAuthor(QString());
        const size_t updates = Logged(csUpdateItem);
        View()->DoUpdateEntry(router);
        EXPECT_EQ(Logged(csUpdateItem), updates + 1);
        EXPECT_EQ(router->Author(), QStringLiteral("anna"));
        // A new entry likewise.
        auto fresh = std::make_unique<TInfo2Item>(nullptr);
        fresh->SetID(QStringLiteral("Printer %1").arg(way.Name));
        // The entry is moved into the view; the returned pointer serves only to look at what was
        // added. The way's name in the ID keeps the rounds' entries apart.
        TInfo2Item* added = View()->DoCreateNewEntry(&View()->WorkingFile()->Passwords(), std::move(fresh));
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->Author(), QStringLiteral("anna"));
    }
}

// The top bar stands for the main window while the server database is read again, by the
// Refresh command or by itself once the session came back: it shows the fresh copy at once, its
// pickers enabled and listing what the server holds now.
TEST_F(ServerSignInTest, TheTopBarShowsTheFreshCopyAfterEveryRefresh)
{
    TfrmManager& m = Manager();
    Options().ReconnectAuto = true;
    fltest::ScopedServerTimers reconnectSoon(50);
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                  QStringLiteral("secret")));
    Main().OpenFileObject(ServerRecord());
    Pump();
    ASSERT_TRUE(View() && View()->IsLoaded());
    TfrmTopBar bar;
    TopBarActive = true;
    SetTopBarForm(&bar);
    // Declared after the bar and so run before the bar is destroyed, also when an ASSERT leaves
    // the test early. The global pointer therefore never refers to a dead form.
    const auto reset = qScopeGuard([] {
        SetTopBarForm(nullptr);
        TopBarActive = false;
    });
    const struct {
        const char* Name;
        const char* Added; // another user's entry on the server
        std::function<void()> Refresh;
    } ways[] = {
        {"the Refresh command", "Printer", [&] { View()->Action(QStringLiteral("acRefresh"))->trigger(); }},
        {"after an automatic reconnect", "Scanner",
         [&] {
             const size_t signOns = Logged(csSignOnPassword);
             Fake->CloseConnections();
             PumpUntil([&] { return Logged(csSignOnPassword) > signOns && ServerSignedOn && !m.AutoReconnecting(); },
                       15000);
             ASSERT_TRUE(ServerSignedOn);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        // Team keeps what earlier rounds added: the first refresh has to list Router and Printer,
        // the second Router, Printer and Scanner.
        Team.Passwords().AddEntry(icPassword)->SetID(QString::fromLatin1(way.Added));
        Fake->SetDatabase(QStringLiteral("Team.frle"), Team.SaveToBytes(false, TKey256{}));
        TPassFile* before = View()->WorkingFile();
        // Each way starts from a bar that shows the database.
        bar.InitTopBar(before);
        ASSERT_EQ(bar.WorkingFile, before);
        way.Refresh();
        // A new file pointer alone is not enough; the manager must also have stopped regarding the
        // database as stale.
        PumpUntil([&] { return View()->WorkingFile() != before && !m.IsStaleDatabase(QStringLiteral("Team.frle")); },
                  15000);
        ASSERT_NE(View()->WorkingFile(), before);
        // The bar keeps its own pointer to the file, which has to move to the new one together
        // with the view's.
        EXPECT_EQ(bar.WorkingFile, View()->WorkingFile());
        EXPECT_TRUE(bar.cbFolder->isEnabled());
        EXPECT_TRUE(bar.cbEntry->isEnabled());
        EXPECT_TRUE(bar.edtSearch->isEnabled());
        QStringList listed, held;
        for (int i = 0; i < bar.cbEntry->count(); ++i)
            listed << bar.cbEntry->itemText(i);
        for (const auto& item : View()->WorkingFile()->Passwords())
            held << item->ID();
        // Both lists are sorted, so the comparison covers which entries are listed and not their
        // order.
        listed.sort();
        held.sort();
        EXPECT_EQ(listed, held);
        EXPECT_TRUE(listed.contains(QString::fromLatin1(way.Added)));
        // An entry of the same name in the old file would not do: the chosen item has to belong to
        // the collection of the file now shown.
        const TInfo2Item* chosen = bar.SelectedItem();
        EXPECT_TRUE(chosen && chosen->Collection() == &View()->WorkingFile()->Passwords())
            << "an entry of the fresh copy is chosen";
    }
}

// The server's answers are awaited with events pumped. A tab closed while its database comes from
// the server (the open of a signed-on client, a refresh) closes once that has returned, and the
// server is told.
TEST_F(ServerSignInTest, ClosingWhileTheServerDownloadOrRefreshWaitsFollowsOnceItReturned)
{
    ASSERT_TRUE(Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                          QStringLiteral("secret")));
    // The click goes to a position taken from the tab bar, so the window is given a size and shown
    // first.
    Main().resize(900, 500);
    Main().show();
    bool busy = false;
    bool clicked = false;
    // The click is queued before the road starts, and the server holds the database until the
    // click was delivered: however fast the answer could come, the road's wait for it brings the
    // click.
    auto queueClick = [&] {
        busy = clicked = false;
        Fake->HoldAnswers(csGetFile);
        QMetaObject::invokeMethod(
            &Main(),
            [&] {
                auto* bar = dynamic_cast<TTabControlStyleHookMain*>(Main().PageControl()->tabBar());
                // The database opened last has the last tab, so its index is worked out at the
                // time of the click.
                const int last = Main().PageControl()->count() - 1;
                // Noted before the click is sent, as this is the moment at which the view must be
                // waiting. Without a view for the tab, busy stays false and the check below fails.
                if (IDatabaseView* v = Main().ViewOfTab(last)) busy = v->IsBusy();
                SendClick(bar, bar->CloseButtonRect(last).center());
                clicked = true;
                // Comes last on purpose: until this call the server keeps the database back, and
                // the waiting open or refresh cannot finish.
                Fake->ReleaseAnswers();
            },
            Qt::QueuedConnection);
    };
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"download",
         [&] {
             queueClick();
             Main().OpenFileObject(ServerRecord());
         }},
        {"refresh",
         [&] {
             Main().OpenFileObject(ServerRecord());
             Pump();
             ASSERT_TRUE(View() && View()->IsLoaded());
             // Queued only after the first load is complete; otherwise the click would hit the
             // opening and not the refresh.
             queueClick();
             View()->Action(QStringLiteral("acRefresh"))->trigger();
         }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        const size_t gets = Logged(csGetFile);
        const size_t closes = Logged(csCloseFile);
        road();
        // Checked without a pump after the road, so the click must have been delivered during the
        // road's own wait.
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(busy) << "the click came while the server was awaited";
        // The download road fetches once. The refresh road fetches twice, for the opening and for
        // the refresh, so the comparison adds 1 there.
        EXPECT_EQ(Logged(csGetFile), gets + 1 + (std::string(name) == "refresh"));
        // The close is carried out after the road has returned, so both the vanished tab and the
        // request to the server are awaited.
        PumpUntil([&] { return Tabs() == 0 && Logged(csCloseFile) == closes + 1; }, 10000);
        EXPECT_EQ(Tabs(), 0);
        EXPECT_EQ(Logged(csCloseFile), closes + 1);
        EXPECT_EQ(Shown, QStringList());
    }
}
