// The storage-location properties and authentication dialogs driven offscreen through their
// controls, and the cloud buttons against a fake connector.
#include "StorageTestEnv.h"

#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "server/flManager.h"
#include "storage/flFTPAuthentication.h"
#include "storage/flIntProfile.h"
#include "../tools/ModalHelper.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// A user's pick in a drop-down list: the index changes and the list says it was activated.
void Pick(QComboBox* box, int index)
{
    // setCurrentIndex alone doesn't emit activated, so handlers meant for a user's choice would
    // not run. For cbProtocol the tests pass a TServerType as the index, which requires the list
    // to keep the order of that type's values.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void Type(QLineEdit* edit, const QString& text)
{
    // setText emits textChanged but not textEdited, which Qt reserves for typing. The second
    // signal is sent by hand so that fields following the user's input, such as the title, are
    // updated.
    edit->setText(text);
    emit edit->textEdited(text);
}

// Stands for a cloud service without a network. The two switches select how a refresh ends, the
// counters record the calls, and the tokens are plain members, so a test can see what the dialog
// handed over and what it took back.
class FakeConnector : public TStorageConnector {
public:
    QString Access = QStringLiteral("old-access"), Refresh = QStringLiteral("old-refresh");
    TDateTime Expires = 45000;
    bool RefreshResult = true;
    bool RefreshThrows = false;
    int Refreshes = 0, SignOuts = 0;
    QString CloudAccessToken() const override { return Access; }
    QString CloudRefreshToken() const override { return Refresh; }
    TDateTime CloudTokenExpires() const override { return Expires; }
    void SetCloudTokens(const QString& a, const QString& r, TDateTime e) override
    {
        Access = a;
        Refresh = r;
        Expires = e;
    }
    bool CloudRefreshAccess() override
    {
        // Counted before the outcome is decided, so attempts that are refused or throw are
        // included.
        ++Refreshes;
        // The exception comes before any token is changed, and it takes precedence over
        // RefreshResult.
        if (RefreshThrows) throw Exception(QStringLiteral("The service refused the grant."));
        if (RefreshResult) {
            Access = QStringLiteral("new-access");
            Refresh = QStringLiteral("new-refresh");
            Expires = 46000;
        }
        return RefreshResult;
    }
    // Both tokens are emptied, while Expires keeps its last value.
    void CloudSignOut() override
    {
        ++SignOuts;
        Access.clear();
        Refresh.clear();
    }
};

// Whether an edit shows its whole text: taking the cursor from the start to the end scrolls nothing.
bool ShowsWhole(QLineEdit* edit)
{
    auto cursorX = [edit](int position) {
        edit->setCursorPosition(position);
        // The horizontal scroll position is brought up to date during painting, so without grab
        // the rectangle read next could belong to the previous cursor position.
        edit->grab(); // the scrolling follows the cursor when the edit paints
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorX(0);
    // The way from the first to the last cursor position equals the text's width when nothing
    // scrolls. If a text 40 pixels wide sits in a field of 30, the end position is shifted left
    // and the difference falls short of 40. The start has to be measured first, and the cursor
    // stays at the end afterwards.
    return cursorX(int(edit->text().size())) - start == edit->fontMetrics().horizontalAdvance(edit->text());
}

} // namespace

class LocationPropertiesTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        Options().NoSounds = true;
        Module = std::make_unique<TdmStorage>();
        // The replacement drops the callbacks instead of running them later, so no test waits for
        // a timer. A balloon is recognised by its delay and just counted.
        Module->Schedule = [this](int ms, QObject*, std::function<void()>) {
            if (ms == TdmStorage::kBalloonDelay) ++Balloons;
        };
    }
    void TearDown() override
    {
        // The probe is static and may hold a lambda over a test's local variables, so it is
        // cleared before the next test can reach it.
        TfrmInternetProfile::ConnectorProbe() = nullptr;
        // The module was created after the base fixture was set up and is destroyed before that is
        // torn down.
        Module.reset();
        StorageTest::TearDown();
    }
    static QString BalloonText()
    {
        // The balloon is a top-level window of its own and no child of the dialog, so it is looked
        // up by object name among all of them. An empty string means that no such label was found.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("BalloonHint1"))
                if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        return QString();
    }
    std::unique_ptr<TdmStorage> Module;
    int Balloons = 0;
};

TEST_F(LocationPropertiesTest, EdgeCasesOfTheDialog)
{
    // One row is one run of the dialog: Stored prepares the location, Act works the controls while
    // the dialog is open, and Ok selects the button pressed afterwards. Check examines the stored
    // result and may be null.
    struct TCase {
        const char* Name;
        bool New;
        std::function<void(TFileStorageItem&)> Stored;                     // the location before
        std::function<void(TfrmInternetProfile&, int& balloons)> Act;      // while the dialog is up
        bool Ok;                                                            // confirmed
        std::function<void(const TFileStorageItem&, int balloons)> Check;  // the location after
    };
    auto internet = [](TFileStorageItem& l) {
        l.LocationID = LocationIdInternet;
        l.Title = QStringLiteral("NAS");
        l.ServerType = stFTP;
        l.Host = QStringLiteral("nas.example.org");
        l.Password = QStringLiteral("stored");
    };
    const std::vector<TCase> cases = {
        {"a new location starts from Custom Server", true, [](TFileStorageItem& l) { l.LocationID = LocationIdInternet; },
         [](TfrmInternetProfile& f, int&) {
             EXPECT_EQ(f.cbService->currentIndex(), 0);
             EXPECT_EQ(f.cbProtocol->currentText(), QStringLiteral("SFTP (per SSH2)"));
             EXPECT_EQ(f.edtHost->text(), QString());
             EXPECT_EQ(f.cbPort->currentText(), QStringLiteral("Auto"));
             EXPECT_EQ(f.edtPath->text(), QStringLiteral("/"));
             EXPECT_FALSE(f.btnOK->isEnabled()) << "no address";
             f.edtHost->setText(QStringLiteral("   "));
             // The button depends on the trimmed address, so three blanks leave it disabled. The
             // next value has blanks at both ends, enables it and is stored without them.
             EXPECT_FALSE(f.btnOK->isEnabled()) << "blanks are no address";
             f.edtHost->setText(QStringLiteral(" sftp.example.org "));
             EXPECT_TRUE(f.btnOK->isEnabled());
         },
         true,
         [](const TFileStorageItem& l, int) {
             EXPECT_EQ(l.ServerType, stSFTP);
             EXPECT_EQ(l.Host, QStringLiteral("sftp.example.org"));
             EXPECT_EQ(l.Port, 0);
             EXPECT_EQ(l.Path, QStringLiteral("/"));
             // The title is made of the service and the user name in brackets; with no user name
             // the brackets stay empty.
             EXPECT_EQ(l.Title, QStringLiteral("Custom Server ()"));
         }},
        {"Strato HiDrive with jdoe stores the user's path", true,
         [](TFileStorageItem& l) { l.LocationID = LocationIdInternet; },
         [](TfrmInternetProfile& f, int&) {
             // The service brings its protocol, and its path has a place for the user. Typing jdoe
             // completes both title and path: /users/jdoe/Ferrolock Keep/.
             Pick(f.cbService, 5);
             Type(f.edtUserName, QStringLiteral("jdoe"));
             EXPECT_EQ(f.edtTitle->text(), QStringLiteral("Strato HiDrive (jdoe)"));
             EXPECT_EQ(f.cbProtocol->currentIndex(), int(stWebDAVs));
         },
         true,
         [](const TFileStorageItem& l, int) {
             EXPECT_EQ(l.Path, QStringLiteral("/users/jdoe/Ferrolock Keep/"));
             EXPECT_EQ(l.ServiceID, 5);
             EXPECT_EQ(l.Title, QStringLiteral("Strato HiDrive (jdoe)"));
         }},
        {"the user's pick of FTP warns once the dialog is up, the filling never", false,
         internet,
         [](TfrmInternetProfile& f, int& balloons) {
             EXPECT_EQ(balloons, 0) << "a stored FTP location fills without the warning";
             // The location is already FTP, so SFTP is picked first to make the return to FTP a
             // real change. The count stays 0 after the first pick and goes to 1 after the second.
             Pick(f.cbProtocol, stSFTP);
             EXPECT_EQ(balloons, 0);
             Pick(f.cbProtocol, stFTP);
             EXPECT_EQ(balloons, 1);
             EXPECT_TRUE(BalloonText().contains(QStringLiteral("FTP Security."))) << BalloonText().toStdString();
             EXPECT_TRUE(BalloonText().contains(QStringLiteral("use SFTP instead of FTP")));
         },
         false, [](const TFileStorageItem& l, int) { EXPECT_EQ(l.ServerType, stFTP) << "Cancel keeps the location"; }},
        {"a switched-off FTP warning stays off", false, internet,
         [](TfrmInternetProfile& f, int& balloons) {
             // Checked means that the user no longer wants this warning. It is cleared again
             // before the expectation, because the rows share one module and a later FTP pick
             // would otherwise stay silent.
             dmStorage->WarningStorage->Warnings()[wnFtpSecurity]->Checked = true;
             Pick(f.cbProtocol, stSFTP);
             Pick(f.cbProtocol, stFTP);
             dmStorage->WarningStorage->Warnings()[wnFtpSecurity]->Checked = false;
             EXPECT_EQ(balloons, 0);
         },
         false, nullptr},
        {"Passive by protocol", false,
         [&](TFileStorageItem& l) {
             internet(l);
             l.Passive = false;
         },
         [](TfrmInternetProfile& f, int&) {
             EXPECT_TRUE(f.chkPassive->isEnabled());
             EXPECT_FALSE(f.chkPassive->isChecked()) << "FTP keeps the stored value";
             // These three always transfer passively: the box is ticked and locked, while Advanced
             // stays available for their keys or certificates. The web protocols below have
             // neither choice, so both controls are disabled.
             for (int t : {stSFTP, stFTPS, stFTPES}) {
                 Pick(f.cbProtocol, t);
                 EXPECT_TRUE(f.chkPassive->isChecked()) << t;
                 EXPECT_FALSE(f.chkPassive->isEnabled()) << t;
                 EXPECT_TRUE(f.btnAdvanced->isEnabled()) << t;
             }
             for (int t : {stHTTP, stHTTPS, stWebDAV, stWebDAVs}) {
                 Pick(f.cbProtocol, t);
                 EXPECT_FALSE(f.chkPassive->isEnabled()) << t;
                 EXPECT_FALSE(f.btnAdvanced->isEnabled()) << t;
             }
             Pick(f.cbProtocol, stFTP);
             EXPECT_TRUE(f.chkPassive->isEnabled());
             // The stored value was false, but the picks in between ticked the box, and returning
             // to FTP unlocks it without bringing the old value back. It is cleared by hand next,
             // so that the check after OK sees a user's choice.
             EXPECT_TRUE(f.chkPassive->isChecked()) << "FTP keeps the value it has";
             f.chkPassive->setChecked(false);
         },
         true, [](const TFileStorageItem& l, int) { EXPECT_FALSE(l.Passive); }},
        {"blanks around password, address, path, user name and port are dropped", false,
         internet,
         [](TfrmInternetProfile& f, int&) {
             f.edtPassword->setText(QStringLiteral("  s3cret pass\t"));
             f.edtUserName->setText(QStringLiteral(" Ann "));
             // The placeholder is filled with the trimmed user name, so " Ann " gives
             // /home/Ann/db/ and not a path with blanks inside.
             f.edtPath->setText(QStringLiteral(" /home/<%UserName%>/db/ "));
             f.cbPort->setEditText(QStringLiteral(" Auto "));
             // The title is the exception: its blanks are kept exactly as typed, unlike those of
             // the other fields.
             f.edtTitle->setText(QStringLiteral(" Title as typed "));
             QAction* eye = f.edtPassword->findChild<QAction*>(QStringLiteral("EyeAction"));
             // A failed ASSERT leaves just this lambda. The loop that called it still presses the
             // button, so the modal dialog is closed and the test doesn't hang.
             ASSERT_NE(eye, nullptr);
             eye->trigger();
             EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Normal);
             eye->trigger();
             EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Password);
         },
         true,
         [](const TFileStorageItem& l, int) {
             EXPECT_EQ(l.Password, QStringLiteral("s3cret pass"));
             EXPECT_EQ(l.Username, QStringLiteral("Ann"));
             EXPECT_EQ(l.Path, QStringLiteral("/home/Ann/db/"));
             EXPECT_EQ(l.Port, 0);
             EXPECT_EQ(l.Title, QStringLiteral(" Title as typed "));
         }},
        {"a stored location keeps its protocol, address and path over its service's", false,
         [](TFileStorageItem& l) {
             l.LocationID = LocationIdInternet;
             // The service has defaults of its own for protocol, address and path. Loading must
             // select it in the list without applying them, or the stored address would be
             // overwritten as soon as the dialog opens.
             l.ServiceID = 11;
             l.ServerType = stWebDAV;
             l.Host = QStringLiteral("cloud.example.org/remote.php/dav/files/ann");
             l.Path = QStringLiteral("/Keep/");
             l.Port = 8080;
         },
         [](TfrmInternetProfile& f, int&) {
             EXPECT_EQ(f.cbService->currentIndex(), 11);
             EXPECT_EQ(f.cbPort->currentText(), QStringLiteral("8080"));
         },
         true,
         [](const TFileStorageItem& l, int) {
             EXPECT_EQ(l.ServerType, stWebDAV);
             EXPECT_EQ(l.Host, QStringLiteral("cloud.example.org/remote.php/dav/files/ann"));
             EXPECT_EQ(l.Path, QStringLiteral("/Keep/"));
             EXPECT_EQ(l.Port, 8080);
         }},
        {"Advanced a second time shows the first choices", false,
         [&](TFileStorageItem& l) {
             internet(l);
             l.ServerType = stSFTP;
         },
         [](TfrmInternetProfile& f, int&) {
             // The action has to be registered before the click, because click returns only after
             // the inner dialog has closed. It is registered anew for the second click.
             WhenModalOf<TfrmAuthentication>([](TfrmAuthentication* a) {
                 EXPECT_TRUE(a->rbPassword->isChecked());
                 EXPECT_FALSE(a->edPrivateKey->isEnabled());
                 a->rbBoth->setChecked(true);
                 EXPECT_TRUE(a->edPrivateKey->isEnabled());
                 a->edPrivateKey->setText(QStringLiteral("/keys/id_ed25519"));
                 a->edPassphrase->setText(QStringLiteral("phrase"));
                 a->accept();
             });
             f.btnAdvanced->click();
             WhenModalOf<TfrmAuthentication>([](TfrmAuthentication* a) {
                 EXPECT_TRUE(a->rbBoth->isChecked());
                 EXPECT_EQ(a->edPrivateKey->text(), QStringLiteral("/keys/id_ed25519"));
                 EXPECT_EQ(a->edPassphrase->text(), QStringLiteral("phrase"));
                 // Rejecting the second time must not discard what the first one accepted; the
                 // check below still finds the key and the passphrase.
                 a->reject();
             });
             f.btnAdvanced->click();
         },
         true,
         [](const TFileStorageItem& l, int) {
             // 0 is the stored code for key and password together, which differs from the method
             // index 2 used by the form.
             EXPECT_EQ(l.Authentication, 0);
             EXPECT_EQ(l.PrivateKey, QStringLiteral("/keys/id_ed25519"));
             EXPECT_EQ(l.KeyPassword, QStringLiteral("phrase"));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Balloons = 0;
        TFileStorageItem item;
        c.Stored(item);
        // A copy taken before the dialog runs gives the values that Cancel has to leave in place.
        TFileStorageItem before;
        before.Assign(item);
        // Shows that the dialog did open. Without this flag a call that returned false at once
        // would pass for a cancelled row.
        bool acted = false;
        WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
            acted = true;
            c.Act(*f, Balloons);
            (c.Ok ? f->btnOK : f->btnCancel)->click();
        });
        const bool confirmed = ExecuteInternetProfile(item, c.New);
        EXPECT_TRUE(acted);
        EXPECT_EQ(confirmed, c.Ok);
        EXPECT_EQ(ModalDialogCount(), 0);
        if (!c.Ok) {
            EXPECT_EQ(item.Host, before.Host);
            EXPECT_EQ(item.Password, before.Password);
            EXPECT_EQ(item.Title, before.Title);
        }
        if (c.Check) c.Check(item, Balloons);
    }
}

// A port of five digits read "9401" for 29401 in a box as wide as its items.
TEST_F(LocationPropertiesTest, EveryPortShowsWholeAndIsStored)
{
    // One to five digits, with both ends of the valid range, so the box is tested with its widest
    // content.
    for (const int port : {1, 21, 990, 8080, 29401, 65535}) {
        const QString text = QString::number(port);
        SCOPED_TRACE(text.toStdString());
        TFileStorageItem item;
        item.LocationID = LocationIdInternet;
        item.ServerType = stWebDAV;
        item.Host = QStringLiteral("dav.example.org");
        // Typed over "Auto" as a user enters it, then shown again from the stored location.
        int shown = 0;
        WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
            ++shown;
            QLineEdit* edit = f->cbPort->lineEdit();
            ASSERT_NE(edit, nullptr);
            edit->clear();
            edit->insert(text);
            EXPECT_TRUE(ShowsWhole(edit));
            f->btnOK->click();
        });
        EXPECT_TRUE(ExecuteInternetProfile(item, false));
        EXPECT_EQ(item.Port, port);
        // The second pass opens the location saved by the first, so it checks the display of a
        // loaded port as well as the one just typed. It ends with Cancel, hence the false below.
        WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
            ++shown;
            QLineEdit* edit = f->cbPort->lineEdit();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), text);
            EXPECT_TRUE(ShowsWhole(edit));
            f->btnCancel->click();
        });
        EXPECT_FALSE(ExecuteInternetProfile(item, false));
        EXPECT_EQ(shown, 2);
    }
}

TEST_F(LocationPropertiesTest, AuthenticationPagesReadAndWriteTheirFields)
{
    // Method is the index of the radio button expected for the stored code, and -1 marks the TLS
    // rows, which have no such choice.
    struct TCase {
        TServerType Type;
        uint8_t Stored;
        const char* Page;     // the one page shown
        const char* Caption;  // its caption
        int Method;           // 0 password, 1 key, 2 both (SFTP)
        bool KeyShown;        // the stored key reaches the edit
    };
    const TCase cases[] = {
        {stSFTP, 1, "tsSFTP", "SFTP (per SSH2)", 0, false},
        {stSFTP, 2, "tsSFTP", "SFTP (per SSH2)", 1, true},
        {stSFTP, 0, "tsSFTP", "SFTP (per SSH2)", 2, true},
        {stFTPS, 1, "tsFTPS", "Implicit SSL/TLS", -1, false},
        {stFTPES, 1, "tsFTPS", "Explicit SSL/TLS", -1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << "/" << int(c.Stored));
        TFileStorageItem item;
        item.ServerType = c.Type;
        item.Authentication = c.Stored;
        item.PrivateKey = QStringLiteral("/k/id");
        item.KeyPassword = QStringLiteral("pp");
        item.SSLCertFile = QStringLiteral("/c/client.pem");
        item.SSLCertKey = QStringLiteral("/c/client.key");
        TfrmAuthentication form;
        form.LoadItem(item);
        // The pages that don't fit the protocol are taken out of the tab control, not just hidden
        // behind the current one.
        ASSERT_EQ(form.PageControl1->count(), 1);
        EXPECT_EQ(form.PageControl1->currentWidget()->objectName(), QString::fromLatin1(c.Page));
        EXPECT_EQ(form.PageControl1->tabText(0), QString::fromLatin1(c.Caption));
        if (c.Method >= 0) {
            EXPECT_EQ(form.AuthMethod(), c.Method);
            EXPECT_EQ(form.edPrivateKey->text(), c.KeyShown ? item.PrivateKey : QString());
            EXPECT_EQ(form.edPassphrase->isEnabled(), c.Method != 0);
            // Another method is written with the key fields of the edits.
            form.rbKey->setChecked(true);
            form.edPrivateKey->setText(QStringLiteral("/k/other"));
            // Saving into a fresh item shows which values the form writes itself, since nothing is
            // carried over from the item that was loaded.
            TFileStorageItem out;
            form.SaveItem(out);
            EXPECT_EQ(out.Authentication, 2);
            EXPECT_EQ(out.PrivateKey, QStringLiteral("/k/other"));
            form.rbPassword->setChecked(true);
            form.SaveItem(out);
            EXPECT_EQ(out.Authentication, 1);
        } else {
            EXPECT_EQ(form.edSSLCertificate->text(), item.SSLCertFile);
            EXPECT_EQ(form.edSSLPrivKey->text(), item.SSLCertKey);
            // The probe takes the place of the file chooser, which would wait for a user. It
            // returns the name through its reference parameter and true for a confirmed choice,
            // and it is removed right after the click because it is shared by all forms.
            TfrmAuthentication::OpenDialogProbe() = [](QWidget*, QString& name) {
                name = QStringLiteral("/c/chosen.pem");
                return true;
            };
            form.btnSSLCertificate->click();
            TfrmAuthentication::OpenDialogProbe() = nullptr;
            TFileStorageItem out;
            // A value other than the default is set beforehand, so that a page writing its own
            // method over it would be noticed.
            out.Authentication = 2;
            form.SaveItem(out);
            EXPECT_EQ(out.SSLCertFile, QStringLiteral("/c/chosen.pem"));
            EXPECT_EQ(out.SSLCertKey, item.SSLCertKey);
            EXPECT_EQ(out.Authentication, 2) << "the TLS page leaves the SSH method alone";
        }
    }
}

TEST_F(LocationPropertiesTest, CloudButtonsActThroughTheConnectorAndStayOnCancel)
{
    TFileStorageItem item;
    item.LocationID = LocationIdDropbox;
    item.Title = QStringLiteral("My Dropbox");
    item.AccessToken = QStringLiteral("old-access");
    item.RefreshToken = QStringLiteral("old-refresh");
    auto owned = std::make_unique<FakeConnector>();
    // The item takes ownership of the connector in the call below. The plain pointer is kept for
    // looking at the counters and changing the switches, and it is valid as long as the item keeps
    // this connector.
    FakeConnector* connector = owned.get();
    item.SetConnector(std::move(owned));

    // Refresh: new tokens in the location and the message; then a failing one; then Sign out.
    WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
        // isVisibleTo asks whether a panel would show if the form did, so the result doesn't
        // depend on the form's own state on the screen.
        EXPECT_FALSE(f->Panel3->isVisibleTo(f));
        EXPECT_FALSE(f->Panel7->isVisibleTo(f));
        EXPECT_TRUE(f->Panel9->isVisibleTo(f));
        EXPECT_TRUE(f->btnSignout->isEnabled());
        f->btnRefresh->click();
        // The new tokens are in the location while the dialog is still open. They don't wait for
        // OK, because after a refresh the service may no longer accept the old ones.
        EXPECT_EQ(item.AccessToken, QStringLiteral("new-access"));
        EXPECT_EQ(item.RefreshToken, QStringLiteral("new-refresh"));
        EXPECT_EQ(item.TokenExpires, 46000);
        EXPECT_TRUE(item.LoggedIn);
        EXPECT_EQ(Told, QStringList{QStringLiteral("Access and Refresh tokens have been updated.")});
        // A refresh that returns false ends the logged-in state but keeps the tokens and adds no
        // message, so Told still has one entry.
        connector->RefreshResult = false;
        f->btnRefresh->click();
        EXPECT_FALSE(item.LoggedIn);
        EXPECT_EQ(item.AccessToken, QStringLiteral("new-access")) << "a refused refresh keeps the tokens";
        EXPECT_EQ(Told.size(), 1);
        f->btnSignout->click();
        EXPECT_FALSE(f->btnSignout->isEnabled());
        f->btnCancel->click();
    });
    // The dialog is cancelled, yet both refreshes and the sign-out remain in effect: the tokens
    // are empty afterwards. Cancel takes back the edited fields, not what was done with the
    // service.
    EXPECT_FALSE(ExecuteInternetProfile(item, false));
    EXPECT_EQ(connector->Refreshes, 2);
    EXPECT_EQ(connector->SignOuts, 1);
    EXPECT_TRUE(item.AccessToken.isEmpty());
    EXPECT_TRUE(item.RefreshToken.isEmpty());
    EXPECT_FALSE(item.LoggedIn);
    EXPECT_EQ(item.Title, QStringLiteral("My Dropbox"));
    for (const QString& t : Told) EXPECT_FALSE(t.contains(QStringLiteral("new-access"))) << "no token in a message";

    // A location not connected in this run gets its connector from the factory, with its tokens,
    // and a connector error reaches the error handler with the fields changed before it kept.
    TFileStorageItem cold;
    cold.LocationID = LocationIdBox;
    cold.AccessToken = QStringLiteral("a1");
    cold.RefreshToken = QStringLiteral("r1");
    cold.LoggedIn = true;
    FakeConnector* made = nullptr;
    // This location has no connector yet, so the dialog asks the factory for one. The probe
    // answers with a fake that throws on refresh and keeps a pointer to it in made.
    TfrmInternetProfile::ConnectorProbe() = [&](uint32_t id) -> std::unique_ptr<TStorageConnector> {
        EXPECT_EQ(id, LocationIdBox);
        auto c = std::make_unique<FakeConnector>();
        c->RefreshThrows = true;
        made = c.get();
        return c;
    };
    // Cleared so that the comparison below sees the messages of the second location alone.
    Told.clear();
    WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
        f->btnRefresh->click();
        f->btnOK->click();
    });
    // The error is reported within the click and doesn't close the dialog, so OK still works and
    // confirms.
    EXPECT_TRUE(ExecuteInternetProfile(cold, false));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Access, QStringLiteral("a1")) << "the stored tokens went to the new connector";
    EXPECT_EQ(Told, QStringList{QStringLiteral("The service refused the grant.")});
    EXPECT_EQ(cold.RefreshToken, QStringLiteral("r1"));
}

TEST_F(LocationPropertiesTest, TheManagerEditsThroughTheRegisteredDialog)
{
    SetInternetProfileDialog([](TFileStorageItem& l, bool isNew) { return ExecuteInternetProfile(l, isNew); });
    // The registered function is global, so the guard replaces it with an empty one even when an
    // ASSERT ends the test early.
    auto reset = qScopeGuard([] { SetInternetProfileDialog({}); });
    EXPECT_TRUE(IsInternetProfileDialogRegistered());
    TfrmManager manager;
    WhenModalOf<TfrmInternetProfile>([](TfrmInternetProfile* f) {
        EXPECT_TRUE(f->FNewItem);
        f->edtHost->setText(QStringLiteral("files.example.org"));
        f->btnOK->click();
    });
    const int before = AppSettings->StorageLocations.Count();
    manager.AddInternetLocation();
    ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 1);
    // The new location is appended, so its index equals the count from before the call.
    const TFileStorageItem* added = AppSettings->StorageLocations.Items(before);
    EXPECT_EQ(added->Host, QStringLiteral("files.example.org"));
    // The test sets nothing but the address; the protocol is the one the dialog gives to a new
    // location.
    EXPECT_EQ(added->ServerType, stSFTP);
    EXPECT_EQ(added->LocationID, uint32_t(LocationIdInternet));
}

// A port that is no number from 1 to 65535 (out of range, a typo, 0) is refused on OK with a word,
// the dialog stays open and nothing is stored as "Auto"; only "Auto" or an empty box mean the
// protocol's default port.
TEST_F(LocationPropertiesTest, APortOutOfRangeIsRefusedOnOkAndNotStoredAsAuto)
{
    // The full wording is compared, so a change to the message has to be made here too.
    const QString refusal =
        QStringLiteral("The port must be a number from 1 to 65535, or \"Auto\" for the default port of the protocol.");
    const struct {
        const char* Typed;
        bool Refused;
        int Stored; // after OK, or after the refusal and 8080 typed instead
    } cases[] = {
        {"70000", true, 8080}, {"65536", true, 8080}, {"-1", true, 8080}, {"99999999999999999999", true, 8080},
        {"0", true, 8080},     {"abc", true, 8080},   {"8080x", true, 8080}, {"2 1", true, 8080},
        {"Autom", true, 8080},
        {"21", false, 21},     {"65535", false, 65535}, {" 990 ", false, 990},
        {"Auto", false, 0},    {"auto", false, 0},      {"", false, 0},        {"  ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        TFileStorageItem item;
        item.LocationID = LocationIdInternet;
        item.ServerType = stSFTP;
        item.Host = QStringLiteral("sftp.example.org");
        // 2222 is none of the expected results, so a dialog that closed without storing the port
        // would be caught in each row.
        item.Port = 2222;
        Told.clear();
        bool stayed = false;
        WhenModalOf<TfrmInternetProfile>([&](TfrmInternetProfile* f) {
            f->cbPort->setEditText(QString::fromLatin1(c.Typed));
            f->btnOK->click();
            // A refused OK leaves the dialog open and an accepted one hides it, so its visibility
            // right after the click tells the two apart.
            stayed = f->isVisible();
            if (stayed) {
                QWidget* focus = f->focusWidget();
                // An editable combo box can pass the focus to its inner line edit, so a child of
                // the box is accepted as well.
                EXPECT_TRUE(focus == f->cbPort || f->cbPort->isAncestorOf(focus)) << "the port box has the focus";
                f->cbPort->setEditText(QStringLiteral("8080"));
                // The corrected port closes the dialog, which would otherwise keep the call below
                // from returning. For this reason the refused rows also end confirmed, with 8080
                // stored.
                f->btnOK->click();
            }
        });
        EXPECT_TRUE(ExecuteInternetProfile(item, false));
        EXPECT_EQ(stayed, c.Refused);
        // The list is compared as a whole: one message for a refused entry, and none for an
        // accepted one or for the corrected port.
        EXPECT_EQ(Told, c.Refused ? QStringList{refusal} : QStringList());
        EXPECT_EQ(item.Port, c.Stored);
    }
}
