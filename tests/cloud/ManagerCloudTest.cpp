// The manager's cloud transfers in the real client: connecting a location (silent refresh or the
// sign-in window), opening a cloud database from the Home tab, uploading on save, Cancel in the
// progress window, unique names and the failures of a misbehaving service.
#include "../views/ViewTestEnv.h"
#include "../support/FileBytes.h"
#include "FakeBrowser.h"

#include "../tools/ModalHelper.h"
#include "server/flManagerLists.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "storage/flNewFile.h"

#include <QDirIterator>
#include <QKeyEvent>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

using namespace fltest;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike. Callers therefore compare with content known not to be empty, or check for emptiness
// first.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixture runs the manager's real connector and sign-in code; only the service behind it and
// the sign-in window are replaced, by CloudFake and FakeBrowser. The hooks set in SetUp are
// process-wide, so TearDown has to clear them or they would reach into the next test.
class ManagerCloudTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // The short stall limit lets a transfer that stops moving fail within seconds, which the
        // "stalled download" row below depends on. Connecting keeps a full minute, so a slow start
        // of the fake is not taken for a failure.
        CloudTimeouts().StallSec = 3;
        CloudTimeouts().ConnectMs = 60000;
        SetCloudConnectorFactory([](uint32_t id) { return CreateCloudConnector(id); });
        SetCloudSignIn(&SignInCloudLocation);
        // A sign-in window is there (the client registers the web engine's).
        SetWebView2Version(QStringLiteral("test"));
    }
    void TearDown() override
    {
        // The hooks go before the base class takes down its environment, the reverse of the order
        // in SetUp.
        SetCloudConnectorFactory({});
        SetCloudSignIn({});
        SetWebView2Version(QString());
        ViewTest::TearDown();
    }
    // A cloud location with stored tokens, added to the user's settings.
    TFileStorageItem* AddLocation(uint32_t id, const QString& access, const QString& refresh, TDateTime expires)
    {
        auto item = std::make_unique<TFileStorageItem>();
        // Each location gets its own UUID, because one test adds two locations of the same service
        // and others select or find a location by UUID alone.
        item->UUID = NewFingerPrint();
        item->LocationID = id;
        item->Title = QStringLiteral("Cloud");
        item->AccessToken = access;
        item->RefreshToken = refresh;
        item->TokenExpires = expires;
        // The pointer is taken before the move, since the settings list owns the item from then
        // on. It stays usable only while the item is in that list; deleting the entry leaves the
        // caller's pointer dangling.
        TFileStorageItem* raw = item.get();
        AppSettings->StorageLocations.Add(std::move(item));
        return raw;
    }
    // Tells Dropbox from everything else: any other id gets the Box folder. The Google Drive test
    // therefore reads its folder from LocalCopyFolders() directly and must not come through here.
    QString CacheOf(uint32_t id) const
    {
        return id == LocationIdDropbox ? LocalCopyFolders().Dropbox : LocalCopyFolders().Box;
    }
    CloudOriginsGuard Origins;
};

} // namespace

// Two Box locations start from the same token pair. The first can still refresh it; the second is
// added after the service has revoked everything, so only the sign-in window can help it. The
// count in browser.Started tells the two ways apart.
TEST_F(ManagerCloudTest, ExpiredTokensRefreshSilentlyAndFailingOnesOpenTheWindow)
{
    CloudFake box(QStringLiteral("box"), TestCallback(QStringLiteral("box")));
    ASSERT_TRUE(box.Ok());
    AimAt(QStringLiteral("box"), box);
    FakeBrowser browser;
    TfrmManager& m = Manager();
    // Past expiry, working refresh token: no window, new tokens in the location.
    const auto [access, refresh] = box.Tokens();
    // The expiry lies in the past, so the login has to renew the access token before using it.
    TFileStorageItem* loc = AddLocation(LocationIdBox, access, refresh, fl::Now() - 1);
    ASSERT_TRUE(m.LoginStorageItem(loc)) << loc->Connector()->CloudLastError().toStdString();
    EXPECT_TRUE(browser.Started.isEmpty());
    EXPECT_NE(loc->AccessToken, access);
    // The refresh changes both tokens, so the location has to store the new refresh token too, not
    // just the access token.
    EXPECT_NE(loc->RefreshToken, refresh);
    EXPECT_GT(loc->TokenExpires, fl::Now());
    // Signed in: a second connect asks nothing.
    box.ClearRequests();
    EXPECT_TRUE(m.LoginStorageItem(loc));
    EXPECT_TRUE(box.Requests().isEmpty());

    // No expiry and tokens the service refuses: the window.
    box.RevokeAll();
    // This location carries the pair read at the start of the test, not the renewed one, and an
    // expiry of 0 gives the client no date by which to see that the tokens are stale. It learns
    // this from the service's refusal.
    TFileStorageItem* other = AddLocation(LocationIdBox, access, refresh, 0);
    ASSERT_TRUE(m.LoginStorageItem(other)) << other->Connector()->CloudLastError().toStdString();
    // Exactly one window in the whole test: the first location opened none, so this one belongs to
    // the second.
    EXPECT_EQ(browser.Started.size(), 1);
    EXPECT_NE(other->AccessToken, access);
    EXPECT_TRUE(other->LoggedIn);
}

// The tokens of a sign-in are written with the user's settings at exit and read back at the next
// start: the connector made then uses them without the sign-in window.
TEST_F(ManagerCloudTest, TokensOfASignInAreRereadAfterARestart)
{
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    FakeBrowser browser;
    // With no tokens at all there is nothing to refresh, so this login must go through the window.
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, QString(), QString(), 0);
    // Copied now because the item that loc points to is destroyed when the list is emptied below;
    // the same holds for the two tokens.
    const QString uuid = loc->UUID;
    ASSERT_TRUE(Manager().LoginStorageItem(loc)) << loc->Connector()->CloudLastError().toStdString();
    ASSERT_EQ(browser.Started.size(), 1);
    const QString access = loc->AccessToken;
    const QString refresh = loc->RefreshToken;
    ASSERT_TRUE(access.startsWith(QStringLiteral("AT-")));

    // The main window saves the settings as it closes; the next process starts without them in
    // memory and reads the file.
    Frm.reset();
    while (AppSettings->StorageLocations.Count() > 0) AppSettings->StorageLocations.Delete(AppSettings->StorageLocations.Count() - 1);
    TfrmManager& m = Manager();
    // The list was emptied above, so an item with this UUID can only have come from the saved
    // settings.
    TFileStorageItem* reread = AppSettings->StorageLocations.FindByUuid(uuid);
    ASSERT_NE(reread, nullptr);
    // No connector exists until the location is logged in, so the token checks that follow see
    // what was read from the settings and not something a connector has changed.
    EXPECT_EQ(reread->Connector(), nullptr);
    EXPECT_EQ(reread->AccessToken, access);
    EXPECT_EQ(reread->RefreshToken, refresh);

    // Drops the requests of the first sign-in, whose token exchange would otherwise fail the check
    // in the loop below.
    dropbox.ClearRequests();
    ASSERT_TRUE(m.LoginStorageItem(reread)) << reread->Connector()->CloudLastError().toStdString();
    // Still the one window from before the restart.
    EXPECT_EQ(browser.Started.size(), 1);
    const QList<CloudRequest> sent = dropbox.Requests();
    // Without this the loop would pass on an empty list and prove nothing about the tokens.
    ASSERT_FALSE(sent.isEmpty());
    for (const CloudRequest& r : sent) {
        // A request to the token address would mean that the stored access token was exchanged or
        // renewed instead of used.
        EXPECT_NE(r.Target, u"/oauth2/token");
        EXPECT_EQ(r.Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + access) << r.Target.toStdString();
    }
    EXPECT_EQ(reread->AccessToken, access);
}

// Follows one database through the whole round: listed from the service, downloaded to the local
// copy folder, opened with its password, saved and uploaded again. The local copy and the file
// held by the fake are compared byte for byte at each end.
TEST_F(ManagerCloudTest, CloudDatabaseOpensFromTheHomeTabAndSavesBack)
{
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    FakeBrowser browser;
    // A real database is needed here, not filler bytes, because it is opened with this password
    // further down.
    const QByteArray original = FileBytes(Write({QStringLiteral("Family.frle"), atPasswordOnly, QStringLiteral("pw-1234")}));
    dropbox.Put(QString(), QStringLiteral("Family.frle"), original);
    dropbox.Put(QString(), QStringLiteral("notes.txt"), "x");
    const auto [access, refresh] = dropbox.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, access, refresh, 0);
    m.BuildLocations();
    m.SelectLocationByUuid(loc->UUID);
    ASSERT_EQ(m.pcCards->currentWidget(), m.tsCloudFiles);
    ASSERT_EQ(m.vtCloudFiles->model()->rowCount(), 1); // the filter keeps databases only
    EXPECT_EQ(m.vtCloudFiles->model()->index(0, 0).data().toString(), QStringLiteral("Family.frle"));
    EXPECT_TRUE(browser.Started.isEmpty());

    // OpenSelectedFile works on the current row of the view it is given, so the row has to be made
    // current first.
    m.vtCloudFiles->setCurrentIndex(m.vtCloudFiles->model()->index(0, 0));
    m.OpenSelectedFile(m.vtCloudFiles);
    Pump();
    ASSERT_EQ(Tabs(), 1);
    const QString local = CacheOf(LocationIdDropbox) + QStringLiteral("/Family.frle");
    // Checked before the password is entered: the download alone must give the exact bytes of the
    // service.
    EXPECT_EQ(FileBytes(local), original);
    EXPECT_TRUE(Main().isEnabled());
    Login(QStringLiteral("pw-1234"));
    ASSERT_TRUE(View()->IsLoaded()) << LoginWarnings.join('|').toStdString();

    // A save uploads exactly the bytes written locally.
    dropbox.ClearRequests();
    // Marks the database as changed without editing it, so that the save has something to do.
    View()->SetModified(true);
    ASSERT_TRUE(View()->SaveForSessionEnd());
    const QByteArray saved = FileBytes(local);
    // Shows that the save really wrote the file anew. If the bytes were still the original ones,
    // the comparison with the fake's copy would hold even without an upload.
    EXPECT_NE(saved, original);
    EXPECT_EQ(dropbox.Get(QString(), QStringLiteral("Family.frle")), saved);
    bool uploaded = false;
    for (const CloudRequest& r : dropbox.Requests()) uploaded = uploaded || r.Target == u"/2/files/upload";
    EXPECT_TRUE(uploaded);

    // Unique names look only at the listing: nothing is sent.
    dropbox.Put(QString(), QStringLiteral("x.frle"), "1");
    dropbox.Put(QString(), QStringLiteral("x(2).frle"), "2");
    // The two files were put into the fake behind the connector's back, so the listing must be
    // read again before it knows them. This sends requests itself, which is why the record is
    // cleared only afterwards.
    loc->Connector()->CloudRefreshAppFolder();
    dropbox.ClearRequests();
    // Names are compared without regard to case: "X.FRLE" counts as the listed "x.frle".
    EXPECT_TRUE(m.CloudFileExists(loc, QStringLiteral("X.FRLE")));
    EXPECT_FALSE(m.CloudFileExists(loc, QStringLiteral("y.frle")));
    // The folder part is kept and only the file name is looked up. Here x.frle is taken and so is
    // x(2).frle, so counting on from 2 gives x(3).frle.
    EXPECT_EQ(m.GetUniqueExists(loc, QStringLiteral("/some/folder/x.frle")), QStringLiteral("/some/folder/x(3).frle"));
    EXPECT_TRUE(dropbox.Requests().isEmpty());
}

// DownloadCloudFile does not return until the transfer has ended, so the button is pressed from a
// timer started beforehand, which fires while the transfer is running. The cancelled download must
// surface as an exception and leave the earlier local copy alone.
TEST_F(ManagerCloudTest, CancelInTheProgressWindowKeepsTheOldCopy)
{
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    FakeBrowser browser;
    // 8 MiB, together with the slow knob below, keeps the transfer going long enough for the timer
    // to find the window.
    dropbox.Put(QString(), QStringLiteral("Big.frle"), QByteArray(8 << 20, 'b'));
    const auto [access, refresh] = dropbox.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, access, refresh, 0);
    QDir().mkpath(CacheOf(LocationIdDropbox));
    const QString local = CacheOf(LocationIdDropbox) + QStringLiteral("/Big.frle");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old copy");
    }
    // The service sends slowly enough for the user to press Cancel.
    dropbox.Knob({{"match", "POST /2/files/download"}, {"slow", true}});
    bool pressed = false, mainDisabled = false;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        TfrmProgress* w = ProgressWindow();
        // The timer may fire before the window exists or is shown, and again after the click; only
        // the first tick with a visible window acts.
        if (!w || !w->isVisible() || pressed) return;
        // Read before the click, because the main window is enabled again once the transfer has
        // ended.
        mainDisabled = !Main().isEnabled();
        pressed = true;
        w->btnCancel->click();
    });
    press.start();
    QString error;
    try {
        m.DownloadCloudFile(loc, QStringLiteral("Big.frle"), local, false);
        ADD_FAILURE() << "the download was not cancelled";
    } catch (const Exception& e) {
        error = e.Message();
    }
    press.stop();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(mainDisabled);
    EXPECT_EQ(error, QStringLiteral("Transfer aborted by user."));
    EXPECT_TRUE(Main().isEnabled());
    EXPECT_EQ(FileBytes(local), QByteArray("old copy"));
    // The old copy must be the only file in the folder; a partial download left beside it would
    // show up here.
    EXPECT_EQ(FilesIn(CacheOf(LocationIdDropbox)), QStringList{QStringLiteral("Big.frle")});
}

// Escape and the window's close button stop a cloud download and an upload as its Cancel does:
// the transfer ends as cancelled, the main window is usable again, the window is gone and both
// copies stay as they were. (Before, they only hid the window while the transfer ran on.)
TEST_F(ManagerCloudTest, EscapeAndTheCloseButtonStopACloudTransfer)
{
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    FakeBrowser browser;
    const QByteArray serverCopy(8 << 20, 's');
    dropbox.Put(QString(), QStringLiteral("Big.frle"), serverCopy);
    // The service sends and takes slowly enough for the user to leave the window meanwhile.
    dropbox.Knob({{"match", "POST /2/files/download"}, {"slow", true}});
    // The upload needs a knob of its own: here the fake takes the request slowly, where the
    // download knob makes it send slowly.
    dropbox.Knob({{"match", "POST /2/files/upload"}, {"slow_read", true}});
    const auto [access, refresh] = dropbox.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, access, refresh, 0);
    QDir().mkpath(CacheOf(LocationIdDropbox));
    const QString cached = CacheOf(LocationIdDropbox) + QStringLiteral("/Big.frle");
    // The file to upload lies outside the local copy folder, so that folder holds just Big.frle in
    // all four cases and one check of its contents fits them all.
    const QString outgoing = Home.filePath(QStringLiteral("out/Big.frle"));
    QDir().mkpath(QFileInfo(outgoing).path());
    {
        QFile f(outgoing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Filled with another letter and twice as long as the server's copy, so an upload that got
        // through even in part could not pass for the old content.
        f.write(QByteArray(16 << 20, 'u'));
    }

    // The key goes to the widget that has the focus, as a real key press would, and to the window
    // itself only when nothing in it has the focus.
    const auto escape = [](TfrmProgress* w) {
        QWidget* to = w->focusWidget() ? w->focusWidget() : w;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(to, &release);
    };
    const auto closeButton = [](TfrmProgress* w) { w->close(); };
    // Two ways of leaving times two directions. Upload picks the call made in the loop, Leave is
    // what the timer does to the window.
    const struct {
        const char* Name;
        bool Upload;
        std::function<void(TfrmProgress*)> Leave;
    } cases[] = {
        {"download, Escape", false, escape},
        {"download, close button", false, closeButton},
        {"upload, Escape", true, escape},
        {"upload, close button", true, closeButton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // Written anew for each case, so that damage done by one case cannot carry over into
            // the next.
            QFile f(cached);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("old copy");
        }
        bool left = false, mainDisabled = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TfrmProgress* w = ProgressWindow();
            if (!w || !w->isVisible() || left) return;
            mainDisabled = !Main().isEnabled();
            left = true;
            // Called once per case, since left is set before it and stops later ticks.
            c.Leave(w);
        });
        watch.start();
        QString error;
        try {
            if (c.Upload)
                m.UploadCloudFile(loc, QStringLiteral("Big.frle"), outgoing, false);
            else
                m.DownloadCloudFile(loc, QStringLiteral("Big.frle"), cached, false);
            ADD_FAILURE() << "the transfer was not stopped";
        } catch (const Exception& e) {
            error = e.Message();
        }
        watch.stop();
        EXPECT_TRUE(left);
        EXPECT_TRUE(mainDisabled);
        EXPECT_EQ(error, QStringLiteral("Transfer aborted by user."));
        EXPECT_TRUE(Main().isEnabled());
        // The window must be gone and not just hidden; otherwise the timer of the next case could
        // meet the one left over from this case.
        EXPECT_EQ(ProgressWindow(), nullptr);
        EXPECT_EQ(FileBytes(cached), QByteArray("old copy"));
        EXPECT_EQ(FilesIn(CacheOf(LocationIdDropbox)), QStringList{QStringLiteral("Big.frle")});
        // Matters for the upload cases, where the stopped transfer must not replace the server's
        // file. Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
        EXPECT_TRUE(dropbox.Get(QString(), QStringLiteral("Big.frle")) == serverCopy);
    }
}

// Each bad answer of the service: a clear message, the local copy and the open database
// unchanged, the stored tokens unchanged and no temporary file left.
TEST_F(ManagerCloudTest, BadAnswersChangeNothing)
{
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    // Box renews its tokens silently: the damaged token answer is its refresh's.
    CloudFake box(QStringLiteral("box"), TestCallback(QStringLiteral("box")));
    ASSERT_TRUE(box.Ok());
    AimAt(QStringLiteral("box"), box);
    FakeBrowser browser;
    dropbox.Put(QString(), QStringLiteral("Data.frle"), QByteArray(20000, 'd'));
    dropbox.Put(QString(), QStringLiteral("Family.frle"),
                FileBytes(Write({QStringLiteral("Family.frle"), atPasswordOnly, QStringLiteral("pw-1234")})));
    const auto [access, refresh] = dropbox.Tokens();
    const auto [boxAccess, boxRefresh] = box.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, access, refresh, 0);
    // Already past its expiry, so each login attempt must ask for new tokens and meets the damaged
    // answer.
    TFileStorageItem* boxLoc = AddLocation(LocationIdBox, boxAccess, boxRefresh, fl::Now() - 1);
    // Kept because the value came from the clock and could not be worked out again for the
    // comparison after each row.
    const TDateTime boxExpires = boxLoc->TokenExpires;
    // A database of the location is open while the service misbehaves.
    m.BuildLocations();
    m.SelectLocationByUuid(loc->UUID);
    QAbstractItemModel* listed = m.vtCloudFiles->model();
    // The location lists two databases, so the wanted one is looked up by name and no order of the
    // rows is assumed.
    for (int i = 0; i < listed->rowCount(); ++i)
        if (listed->index(i, 0).data().toString() == u"Family.frle") m.vtCloudFiles->setCurrentIndex(listed->index(i, 0));
    m.OpenSelectedFile(m.vtCloudFiles);
    Pump();
    ASSERT_EQ(Tabs(), 1);
    Login(QStringLiteral("pw-1234"));
    ASSERT_TRUE(View()->IsLoaded()) << LoginWarnings.join('|').toStdString();
    const QString cache = CacheOf(LocationIdDropbox);
    const QString open = cache + QStringLiteral("/Family.frle");
    const QByteArray openBytes = FileBytes(open);
    // An empty result would also mean a missing file, and the comparisons in the loop would then
    // hold for the wrong reason.
    ASSERT_FALSE(openBytes.isEmpty());
    const QString local = cache + QStringLiteral("/Data.frle");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("local copy");
    }
    // One misbehaviour per row: knob says which request the fake spoils and how, op which manager
    // call runs into it. An empty message means that the row only asks for some error text.
    struct Row {
        const char* name;
        QJsonObject knob;
        const char* op; // download, upload, list, login (the Box location)
        const char* message; // expected part of the message
    };
    // Worked through for two rows: declaring 50 MiB and sending 10 leaves 40 MiB missing when the
    // connection ends, so the client reports a closed transfer. The size row uploads 10 bytes
    // while the answer claims 7, and the message must name the 10 bytes.
    const Row rows[] = {
        {"declared 50 MiB, 10 MiB sent", {{"match", "POST /2/files/download"}, {"short", QJsonObject{{"declare", 50 << 20}, {"send", 10 << 20}}}}, "download", "transfer closed"},
        {"chunked body cut short", {{"match", "POST /2/files/download"}, {"chunked_cut", true}}, "download", "transfer closed"},
        {"damaged listing", {{"match", "POST /2/files/list_folder"}, {"damaged", true}}, "list", "not valid JSON"},
        {"damaged upload answer", {{"match", "POST /2/files/upload"}, {"damaged", true}}, "upload", "not valid JSON"},
        {"upload answer with another size", {{"match", "POST /2/files/upload"}, {"lie_size", 7}}, "upload", "10 bytes"},
        {"500 without body", {{"match", "POST /2/files/download"}, {"status", 500}, {"reason", "Internal Server Error"}}, "download", "Internal Server Error (500)"},
        {"stalled download", {{"match", "POST /2/files/download"}, {"stall", true}}, "download", ""},
        {"damaged token answer", {{"match", "POST TOKEN"}, {"damaged", true}}, "login", "not valid JSON"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dropbox.ClearKnobs();
        box.ClearKnobs();
        const QString op = QString::fromLatin1(row.op);
        (op == u"login" ? box : dropbox).Knob(row.knob);
        QString error;
        try {
            if (op == u"login") {
                // Leaves only the requests of this login in the record, so the search below cannot
                // find an earlier refresh.
                box.ClearRequests();
                const bool signedIn = m.LoginStorageItem(boxLoc);
                bool refreshed = false;
                for (const CloudRequest& r : box.Requests())
                    refreshed = refreshed || (r.Target == u"/oauth2/token" && r.Body.contains("grant_type=refresh_token"));
                EXPECT_TRUE(refreshed);
                // LoginStorageItem reports this failure by returning false, where the other calls
                // throw. Turning the connector's last error into an exception lets all rows share
                // the checks below.
                if (!signedIn) throw Exception(boxLoc->Connector()->CloudLastError());
            } else if (op == u"download") {
                m.DownloadCloudFile(loc, QStringLiteral("Data.frle"), local, true);
            } else if (op == u"upload") {
                const QString up = Dir + QStringLiteral("/Up.frle");
                QFile f(up);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(10, 'u'));
                // Closing flushes the buffered bytes; the upload opens the file by its path and
                // could otherwise find it empty.
                f.close();
                m.UploadCloudFile(loc, QString(), up, true);
            } else {
                loc->Connector()->CloudRefreshAppFolder();
            }
            ADD_FAILURE() << "no failure";
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_FALSE(error.isEmpty());
        if (*row.message) {
            EXPECT_TRUE(error.contains(QLatin1String(row.message))) << error.toStdString();
        }
        EXPECT_EQ(FileBytes(local), QByteArray("local copy"));
        // Both files and nothing else: neither a temporary file of a broken download nor a copy of
        // Up.frle may be left here.
        EXPECT_EQ(FilesIn(cache), (QStringList{QStringLiteral("Data.frle"), QStringLiteral("Family.frle")}));
        EXPECT_TRUE(FilesIn(CacheOf(LocationIdBox)).isEmpty());
        EXPECT_EQ(FileBytes(open), openBytes);
        EXPECT_EQ(Tabs(), 1);
        EXPECT_TRUE(View()->IsLoaded());
        EXPECT_EQ(loc->AccessToken, access);
        EXPECT_EQ(loc->RefreshToken, refresh);
        EXPECT_EQ(boxLoc->AccessToken, boxAccess);
        EXPECT_EQ(boxLoc->RefreshToken, boxRefresh);
        EXPECT_EQ(boxLoc->TokenExpires, boxExpires);
        // The error text is shown to the user, so it must not carry a token from either location,
        // even when the spoiled answer was about tokens.
        for (const QString& secret : {access, refresh, boxAccess, boxRefresh}) EXPECT_FALSE(error.contains(secret));
        EXPECT_TRUE(Main().isEnabled());
        // The listing is read again for the next row.
        dropbox.ClearKnobs();
        box.ClearKnobs();
        // This call stands outside the try block, so the knobs have to be cleared before it: with
        // the listing still damaged it would throw out of the test.
        loc->Connector()->CloudRefreshAppFolder();
    }
}

// Runs the new database wizard twice against the same Dropbox location: first with a name that is
// taken, answering No, then with a free name through to the end. Afterwards it looks for tokens
// and the client secret in command lines and output.
TEST_F(ManagerCloudTest, WizardMakesADatabaseInDropboxAndAsksBeforeReplacing)
{
    OutputScan scan;
    CloudFake dropbox(QStringLiteral("dropbox"));
    ASSERT_TRUE(dropbox.Ok());
    AimAt(QStringLiteral("dropbox"), dropbox);
    FakeBrowser browser;
    dropbox.Put(QString(), QStringLiteral("Existing.frle"), "old");
    const auto [access, refresh] = dropbox.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdDropbox, access, refresh, 0);
    m.BuildLocations();
    m.SelectLocationByUuid(loc->UUID);
    SetNewFileWizard([](TCurFile& f, std::unique_ptr<TPassFile>& db, TFileStorageItem* l) { return ShowNewFileWizard(f, db, l); });
    QStringList asked;
    // Stands in for the user: every task dialog is recorded and answered with No, so nothing waits
    // for a click.
    TTaskDialog::SetPresenter([&asked](TTaskDialog& d) {
        asked << d.Text;
        return int(mrNo);
    });
    // The presenter refers to the local list asked, so it must be removed before that list goes.
    // The guard is declared later and so runs first, also when an ASSERT leaves the test early.
    auto restore = qScopeGuard([] {
        TTaskDialog::SetPresenter(nullptr);
        SetNewFileWizard({});
    });
    auto fill = [](QWidget* w, const QString& name) {
        w->findChild<QLineEdit*>("edbListName")->setText(name);
        QComboBox* where = w->findChild<QComboBox*>("cbLocation");
        // Finds the entry by the title AddLocation gives every location.
        for (int i = 0; i < where->count(); ++i)
            if (where->itemText(i) == u"Cloud") where->setCurrentIndex(i);
        QTest::mouseClick(w->findChild<QPushButton*>("btnNext"), Qt::LeftButton);
    };
    // An existing name asks; No keeps the wizard on its first page and writes nothing.
    bool stayed = false;
    // Set up before the action is triggered, because the trigger opens a modal window and does not
    // return until that has closed.
    WhenModal([&](QWidget* w) {
        fill(w, QStringLiteral("Existing"));
        // The name field belongs to the first page, so it is visible only if Next did not lead on.
        stayed = w->findChild<QLineEdit*>("edbListName")->isVisible();
    });
    m.Action("acNewDatabase")->trigger();
    Pump();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(asked, QStringList{QStringLiteral("A database with the same name already exists. Do you want to overwrite it?")});
    EXPECT_EQ(dropbox.Get(QString(), QStringLiteral("Existing.frle")), QByteArray("old"));
    EXPECT_EQ(Tabs(), 0);

    WhenModal([&](QWidget* w) {
        fill(w, QStringLiteral("Family"));
        w->findChild<QComboBox*>("cbAuthenticationType")->setCurrentIndex(0);
        w->findChild<QLineEdit*>("edbEnterPassword")->setText("Staple-Horse-42");
        w->findChild<QLineEdit*>("edbRetypePassword")->setText("Staple-Horse-42");
        QTest::mouseClick(w->findChild<QPushButton*>("btnNext"), Qt::LeftButton);
        QTest::mouseClick(w->findChild<QPushButton*>("btnNext"), Qt::LeftButton);
    });
    m.Action("acNewDatabase")->trigger();
    Pump();
    ASSERT_EQ(Tabs(), 1);
    const QString local = CacheOf(LocationIdDropbox) + QStringLiteral("/Family.frle");
    ASSERT_TRUE(QFileInfo::exists(local));
    EXPECT_EQ(dropbox.Get(QString(), QStringLiteral("Family.frle")), FileBytes(local));
    EXPECT_EQ(View()->TabCaption(), QStringLiteral("Family.frle"));
    // Listed on the location's card.
    m.SelectLocationByUuid(loc->UUID);
    QStringList rows;
    for (int i = 0; i < m.vtCloudFiles->model()->rowCount(); ++i) rows << m.vtCloudFiles->model()->index(i, 0).data().toString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Family.frle"))) << rows.join('|').toStdString();
    EXPECT_TRUE(browser.Started.isEmpty());
    // Nothing secret went onto a command line.
    for (const qint64 pid : {qint64(QCoreApplication::applicationPid()), dropbox.Pid()}) {
        const QByteArray cmdline = FileBytes(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Guards the checks after it: an unreadable file also gives an empty array, which contains
        // no secret and would pass.
        EXPECT_FALSE(cmdline.isEmpty());
        EXPECT_FALSE(cmdline.contains(access.toUtf8()));
        // Checked besides the token from the start because the location may hold a renewed one by
        // now.
        EXPECT_FALSE(cmdline.contains(loc->AccessToken.toUtf8()));
        EXPECT_FALSE(cmdline.contains(fl::CloudRegistration(fl::TCloudService::Dropbox).ClientSecret.toUtf8()));
    }
    // Nor into a message, the standard error or the fake's output.
    EXPECT_EQ(scan.Leaks({&dropbox}, {access, refresh, loc->AccessToken, loc->RefreshToken,
                                      fl::CloudRegistration(fl::TCloudService::Dropbox).ClientSecret}),
              "");
}

// Google Drive answers an upload with its default fields unless asked for others: a save asks for
// the size (and time) and succeeds, and the location's list shows the saved size at once.
TEST_F(ManagerCloudTest, GoogleDriveSaveSucceedsAndItsRowShowsTheNewSize)
{
    CloudFake google(QStringLiteral("google"));
    ASSERT_TRUE(google.Ok());
    AimAt(QStringLiteral("google"), google);
    FakeBrowser browser;
    const QByteArray original = FileBytes(Write({QStringLiteral("Team.frle"), atPasswordOnly, QStringLiteral("pw-1234")}));
    google.Put(QStringLiteral("Ferrolock Keep"), QStringLiteral("Team.frle"), original);
    const auto [access, refresh] = google.Tokens();
    TfrmManager& m = Manager();
    TFileStorageItem* loc = AddLocation(LocationIdGoogleDrive, access, refresh, 0);
    m.BuildLocations();
    m.SelectLocationByUuid(loc->UUID);
    ASSERT_EQ(m.pcCards->currentWidget(), m.tsCloudFiles);
    // The cast is unchecked and relies on this view's model being a TFileListModel, whose nodes
    // expose the size directly.
    auto* files = static_cast<TFileListModel*>(m.vtCloudFiles->model());
    ASSERT_EQ(files->Count(), 1);
    EXPECT_EQ(files->Node(0)->Size, uint32_t(original.size()));
    m.vtCloudFiles->setCurrentIndex(m.vtCloudFiles->model()->index(0, 0));
    m.OpenSelectedFile(m.vtCloudFiles);
    Pump();
    ASSERT_EQ(Tabs(), 1);
    Login(QStringLiteral("pw-1234"));
    ASSERT_TRUE(View()->IsLoaded()) << LoginWarnings.join('|').toStdString();

    // Adds an entry so that the file really changes in length; setting the modified flag alone
    // would not promise that.
    View()->WorkingFile()->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("grown"));
    View()->SetModified(true);
    QStringList shown;
    // Collects any dialog the save brings up and closes it with OK, so a failed save ends in a
    // readable test message instead of a window that waits.
    TTaskDialog::SetPresenter([&shown](TTaskDialog& d) {
        shown << d.Title + QLatin1Char('|') + d.Text;
        return mrOk;
    });
    auto presenter = qScopeGuard([] { TTaskDialog::SetPresenter(nullptr); });
    ASSERT_TRUE(View()->SaveForSessionEnd()) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    const QByteArray saved = FileBytes(LocalCopyFolders().GoogleDrive + QStringLiteral("/Team.frle"));
    // If both sizes were equal, the last check could not tell an updated row from an old one.
    ASSERT_NE(saved.size(), original.size());
    EXPECT_EQ(google.Get(QStringLiteral("Ferrolock Keep"), QStringLiteral("Team.frle")), saved);
    // Read from the same model without selecting the location again or refreshing its listing, so
    // the save itself must have updated the row.
    EXPECT_EQ(files->Node(0)->Size, uint32_t(saved.size()));
}
