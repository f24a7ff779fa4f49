// The server sign-in frame (user name rules, rows by mode, buttons) and the small dialogs of the
// sign-on (one-time code, enrolment, server password change).
#include "SessionTestEnv.h"

#include "server/flChangeServerPassword.h"
#include "services/XPStdCtrls.h"
#include "services/flTheme.h"
#include "services/flModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QAction>

using namespace fl::server;

// Drives the server sign-in frame and the sign-on dialogs through their own widgets, then checks
// widget state, the options and the recorded sign-ons. Frame tests pick a mode with SelectMode and
// let ModeDisplay rebuild the rows, so option changes are made before ModeDisplay runs. Tests that
// really sign on start a fake server first and aim either the options or the port box at it.
// Showing and hiding the frame needs the event loop, hence the PumpUntil waits before visibility
// checks. Dialog tests install a presenter that fills in the dialog and returns its result code,
// so nobody has to click.
TEST_F(SessionTest, LoginNameFollowsModeFormatAndDomainBox)
{
    struct Case {
        int Mode;
        int Format;
        QString Typed;
        QString Domain;
        QString Expected;
        QString UserBox;
    };
    // Mode 0 signs on as the current Windows account, so the typed "anna" must be replaced by this
    // name both in the box and in the result.
    const QString account = GetWindowsAccountName();
    const Case cases[] = {
        {4, 1, "anna", "CORP", "CORP\\anna", "anna"},
        {4, 1, "OLD\\anna", "CORP", "CORP\\anna", "anna"}, // a typed domain prefix goes
        {4, 1, "anna", "", "anna", "anna"},                // empty domain box: the user box as it is
        {4, 2, "anna@other.example", "corp.example", "anna@corp.example", "anna"},
        {4, 2, "anna", "", "anna", "anna"},
        {4, 0, "anna", "", "anna", "anna"},
        {0, 1, "anna", "", account, account},
    };
    TfrmManager& m = Create();
    TLoginServerFrame& f = *m.LoginFrameServer;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Typed + QLatin1Char('|') + c.Domain).toStdString());
        Options().LogonNameFormat = c.Format;
        // The name goes in before the mode is displayed, because the display step has to strip its
        // domain part: "OLD\anna" leaves "anna" in the box, and the domain box then makes it
        // "CORP\anna".
        f.edLogin->setText(c.Typed);
        f.SelectMode(c.Mode);
        f.ModeDisplay();
        // Set after ModeDisplay, so the case's domain, even an empty one, replaces whatever the
        // display step left in the box.
        f.cbDomain->setEditText(c.Domain);
        EXPECT_EQ(f.edLogin->text(), c.UserBox);
        EXPECT_EQ(f.GetLoginName(), c.Expected);
        // The domain box belongs to mode 4 with a format that has a domain part. The label beside
        // it shows the separator that GetLoginName will use.
        if (c.Mode == 4 && c.Format != 0) {
            EXPECT_FALSE(f.cbDomain->isHidden());
            EXPECT_EQ(f.lblDomain->text(), c.Format == 1 ? QStringLiteral("\\") : QStringLiteral("@"));
        } else {
            EXPECT_TRUE(f.cbDomain->isHidden());
        }
    }
    // Mode 1 shows a stored "domain\user" as the user only.
    Options().ServerLogin = QStringLiteral("CORP\\anna");
    f.SelectMode(1);
    f.ModeDisplay();
    EXPECT_EQ(f.edLogin->text(), QStringLiteral("anna"));
}

// A policy domain locks the box only for the name format it applies to. DefDomain covers format 1;
// format 2 needs a UPN suffix, which this policy does not set, so the box is open for typing
// again.
TEST_F(SessionTest, PolicyDomainLocksTheDomainBox)
{
    TfrmManager& m = Create();
    TLoginServerFrame& f = *m.LoginFrameServer;
    LocalPolicy().Active = true;
    // The existing policy is moved aside and moved back at the end. The checks in between are
    // EXPECTs, which carry on after a failure, so the restoring lines are still reached; an ASSERT
    // would return before them.
    auto keep = std::move(LocalPolicy().OptionsPolicy);
    LocalPolicy().OptionsPolicy = std::make_unique<TOptionsPolicy>();
    LocalPolicy().OptionsPolicy->DefDomain = QStringLiteral("CORP");
    Options().LogonNameFormat = 1;
    f.SelectMode(4);
    f.ModeDisplay();
    EXPECT_FALSE(f.cbDomain->isEnabled());
    Options().LogonNameFormat = 2; // no UPN suffix prescribed
    // The lock is worked out during display, so the new format shows only after another call.
    f.ModeDisplay();
    EXPECT_TRUE(f.cbDomain->isEnabled());
    LocalPolicy().OptionsPolicy = std::move(keep);
    LocalPolicy().Active = false;
}

TEST_F(SessionTest, RowsFollowTheMode)
{
    // Mode and StoredName are the input, the rest is the expected outcome. Modes 2 and 3 show the
    // user row only when a name is stored, and then read-only with the clear button; mode 5 hides
    // every row checked here.
    struct Case {
        int Mode;
        bool StoredName;
        bool User, Provider, Password, ClearUser, UserEnabled;
    };
    const Case cases[] = {
        {0, false, true, false, false, false, false}, {1, false, true, false, true, false, true},
        {4, false, true, false, true, false, true},   {2, false, false, false, false, true, false},
        {2, true, true, false, false, true, false},   {3, false, false, true, false, true, false},
        {3, true, true, true, false, true, false},    {5, true, false, false, false, false, false},
    };
    TfrmManager& m = Create();
    TLoginServerFrame& f = *m.LoginFrameServer;
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: 31 is mode 3 with a stored
        // name, 20 is mode 2 without one.
        SCOPED_TRACE(c.Mode * 10 + c.StoredName);
        // Mode 2 takes its row's visibility from AzureName but its text from AzureUPN. The UPN is
        // therefore set in every case, and the box is expected to hold it even while the row is
        // hidden.
        Settings.AzureName = c.StoredName ? QStringLiteral("Anna Berg") : QString();
        Settings.AzureUPN = QStringLiteral("anna@corp.example");
        Settings.OidcUserName = c.StoredName ? QStringLiteral("anna.b") : QString();
        f.SelectMode(c.Mode);
        f.ModeDisplay();
        EXPECT_EQ(Options().SignOnMode, c.Mode);
        // isHidden reports the widget's own hidden flag, so the check does not depend on the frame
        // being on screen; isVisible would also need every parent to be shown.
        EXPECT_EQ(!f.layUserName->isHidden(), c.User);
        EXPECT_EQ(!f.layIdentityProviders->isHidden(), c.Provider);
        EXPECT_EQ(!f.layPassword->isHidden(), c.Password);
        EXPECT_EQ(!f.btnClearUserName->isHidden(), c.ClearUser);
        EXPECT_EQ(f.edLogin->isEnabled(), c.UserEnabled);
        if (c.Mode == 2) {
            EXPECT_EQ(f.edLogin->text(), QStringLiteral("anna@corp.example"));
        }
        if (c.Mode == 3) {
            EXPECT_EQ(f.edLogin->text(), Settings.OidcUserName);
        }
    }
}

TEST_F(SessionTest, PortWithoutNumberKeepsThePortAndThePasswordIsWipedEveryTime)
{
    StartFake().SetUser("anna", Anna());
    // The fake server's port is given through the options, because the port box gets "x". The
    // sign-on can reach the server only if the unreadable text leaves this value alone.
    Options().ServerPort = Fake->Port();
    TfrmManager& m = Create();
    m.ShowServerView();
    TLoginServerFrame& f = *m.LoginFrameServer;
    f.edServer->setText(QStringLiteral("localhost"));
    f.edPort->setText(QStringLiteral("x"));
    f.SelectMode(1);
    f.edLogin->setText(QStringLiteral("anna"));
    // A refused attempt, then a good one: the box is empty after each.
    for (const char* password : {"wrong", "secret"}) {
        // Read anew in each round, so that every click must add exactly one wipe, whether the
        // server refuses or accepts the password.
        const int wipes = f.PasswordWipes();
        f.edPassword->SetText(QString::fromLatin1(password));
        f.btnOK->click();
        EXPECT_EQ(f.edPassword->TextLength(), 0);
        EXPECT_EQ(f.PasswordWipes(), wipes + 1);
        EXPECT_EQ(Options().ServerPort, int(Fake->Port()));
        // The panel has to be usable again after the refusal, or the second attempt could not be
        // made.
        EXPECT_TRUE(f.pnlLogin->isEnabled());
    }
    EXPECT_TRUE(ServerSignedOn);
    // The refused attempt counts too: one request for "wrong" and one for "secret".
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 2u);
}

// The frame is no dialog: Enter reaches its default button from the boxes, and a button takes the
// Enter itself.
TEST_F(SessionTest, EnterInTheFramesBoxesSignsOn)
{
    StartFake().SetUser("anna", Anna());
    Options().ServerPort = Fake->Port();
    TfrmManager& m = Create();
    m.ShowServerView();
    TLoginServerFrame& f = *m.LoginFrameServer;
    // The frame appears only once events are processed. Key handling is tested on a visible frame,
    // so the test stops here if it does not show up.
    PumpUntil([&] { return f.isVisible(); }, 5000);
    ASSERT_TRUE(f.isVisible());
    f.edServer->setText(QStringLiteral("localhost"));
    f.SelectMode(1);
    f.edLogin->setText(QStringLiteral("anna"));
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter with the keypad
    // modifier, and both must work. sendEvent delivers the event before it returns, so the event
    // can live on the stack and results can be checked at once.
    auto enter = [](QWidget* w, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    };
    // On the Offline button: that button, not the log-in.
    enter(f.btnCancel, Qt::Key_Return);
    EXPECT_TRUE(m.ServerOffline());
    EXPECT_TRUE(SignOns(csSignOnPassword).empty());
    // The Offline button has just taken the manager offline and the frame away; going back online
    // brings the frame up for the remaining keys.
    m.SetServerOffline(false);
    PumpUntil([&] { return f.isVisible(); }, 5000);
    ASSERT_TRUE(f.isVisible());
    // Shift+Enter is no Enter.
    f.SelectMode(1);
    f.edLogin->setText(QStringLiteral("anna"));
    f.edPassword->SetText(QStringLiteral("secret"));
    // Built by hand because the helper cannot send a Shift modifier. Name and password are already
    // complete, so a wrongly accepted key would produce a sign-on here.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::sendEvent(f.edPassword, &shifted);
    EXPECT_TRUE(SignOns(csSignOnPassword).empty());
    // Enter in the password box (the keypad's as well) signs on.
    enter(f.edPassword, Qt::Key_Enter);
    EXPECT_TRUE(ServerSignedOn) << m.LastServerResponse().toStdString();
    // Exactly one sign-on in the whole test shows that neither the Offline button nor Shift+Enter
    // sent a request.
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 1u);
    EXPECT_EQ(f.edPassword->TextLength(), 0);
}

// The sign-on reply may name another port for the options (a server behind a forwarded port):
// the card still says where the connection goes.
TEST_F(SessionTest, ServerCardTitleNamesTheConnectionsHostAndPort)
{
    fltest::FakeUser anna = Anna();
    // The stock user's reply is parsed, given a different server name and port, and written back,
    // so the fake server sends these values when the user signs on.
    QJsonObject user = QJsonDocument::fromJson(anna.Json).object();
    user.insert(QStringLiteral("servername"), QStringLiteral("vault.example"));
    user.insert(QStringLiteral("serverport"), 1234);
    anna.Json = QJsonDocument(user).toJson(QJsonDocument::Compact);
    StartFake().SetUser("anna", anna);
    TfrmManager& m = Create();
    m.ShowServerView();
    QApplication::processEvents();
    EXPECT_EQ(m.HeaderCaption(), QStringLiteral("ONLINE - FL Enterprise Server [localhost:25019]"));
    ASSERT_TRUE(Signed().ServerSignedOn());
    PumpUntil([&] { return m.LoginFrameServer->isHidden(); }, 5000);
    // The port from the reply has reached the options. A caption built from the options would now
    // say 1234, which is what makes the last check meaningful.
    EXPECT_EQ(Options().ServerPort, 1234);
    // Selecting the server location brings its card back, and with it the caption to be checked
    // after the sign-on.
    m.SelectLocationByUuid(kServerUuid);
    EXPECT_EQ(m.HeaderCaption(), QStringLiteral("ONLINE - FL Enterprise Server [localhost:%1]").arg(Fake->Port()));
}

TEST_F(SessionTest, CancelOnTheManagersFrameWorksOffline)
{
    TfrmManager& m = Create();
    m.ShowServerView();
    QApplication::processEvents();
    TLoginServerFrame& f = *m.LoginFrameServer;
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.btnCancel->text(), QStringLiteral("OFFLINE"));
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("LOGIN"));
    // Here the cancel button itself carries the OFFLINE caption, so the separate offline button
    // stays hidden.
    EXPECT_TRUE(f.btnOffline->isHidden());
    f.btnCancel->click();
    EXPECT_TRUE(m.ServerOffline());
    // The offline state is set by the click itself, but the frame may go away only after further
    // events.
    PumpUntil([&] { return f.isHidden(); }, 5000);
    EXPECT_TRUE(f.isHidden());
    EXPECT_EQ(m.GetServerStatus(), QStringLiteral("offline"));
}

TEST_F(SessionTest, SignInOnTheServerCardLeadsFromOfflineBackToTheServer)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Create();
    m.ShowServerView();
    QApplication::processEvents();
    TLoginServerFrame& f = *m.LoginFrameServer;
    ASSERT_TRUE(f.isVisible());
    // The session's actions are buttons of the server card.
    QStringList onCard;
    // Searches all levels below the server tab. Buttons without a default action are skipped,
    // since there is no action name to collect from them.
    for (const QToolButton* b : m.tsFLServer->findChildren<QToolButton*>())
        if (b->defaultAction()) onCard << b->defaultAction()->objectName();
    for (const char* name : {"acServerLogin", "acServerLogoff", "acServerCertificate"})
        EXPECT_TRUE(onCard.contains(QString::fromLatin1(name))) << name;
    // Looks the action up again on each call, so the same helper can serve as a condition while
    // events are being pumped.
    auto enabled = [&m](const char* name) { return m.Action(QString::fromLatin1(name))->isEnabled(); };

    // OFFLINE at sign-on: the card lists the offline copies; only Sign in leads back.
    f.btnCancel->click();
    PumpUntil([&] { return f.isHidden(); }, 5000);
    ASSERT_TRUE(m.ServerOffline());
    EXPECT_TRUE(enabled("acServerLogin"));
    EXPECT_FALSE(enabled("acServerLogoff"));
    EXPECT_FALSE(enabled("acServerCertificate"));
    // The action clears the offline state at once; the frame follows through the event loop, so it
    // is waited for separately.
    m.Action(QStringLiteral("acServerLogin"))->trigger();
    EXPECT_FALSE(m.ServerOffline());
    PumpUntil([&] { return f.isVisible(); }, 5000);
    ASSERT_TRUE(f.isVisible()) << "the sign-on frame comes back";
    f.edServer->setText(QStringLiteral("localhost"));
    // The port comes from the box this time, so the sign-on also depends on a typed number being
    // taken over.
    f.edPort->setText(QString::number(Fake->Port()));
    f.SelectMode(1);
    f.edLogin->setText(QStringLiteral("anna"));
    f.edPassword->SetText(QStringLiteral("secret"));
    f.btnOK->click();
    ASSERT_TRUE(ServerSignedOn) << Shown.join(QLatin1Char('|')).toStdString();
    // The actions are refreshed with the event loop, so their state may lag behind the finished
    // sign-on.
    PumpUntil([&] { return enabled("acServerLogoff"); }, 5000);
    EXPECT_TRUE(enabled("acServerLogoff"));
    EXPECT_TRUE(enabled("acServerCertificate"));
    EXPECT_FALSE(enabled("acServerLogin"));

    // Sign out ends the session for good: no reconnection, the frame again.
    m.Action(QStringLiteral("acServerLogoff"))->trigger();
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    // Waits for the frame and the action together, as either may be updated first.
    PumpUntil([&] { return f.isVisible() && enabled("acServerLogin"); }, 5000);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(enabled("acServerLogin"));
}

TEST_F(SessionTest, UnlockShowsAnOfflineCopysServerFieldsFixed)
{
    TfrmManager& m = Create();
    TLoginServerFrame f(nullptr, &m);
    TCurFile copy;
    copy.DisplayFileName = QStringLiteral("team.frle");
    copy.Location = flFRDServer;
    copy.Offline = true;
    // Server, port and user are filled in on the copy itself, so the checks below show that
    // LockFrame reads them from there.
    copy.FLServer = QStringLiteral("vault.corp");
    copy.ServerPort = 25100;
    copy.ServerUser = QStringLiteral("anna");
    // A password left from earlier use must not survive the switch to another file; LockFrame has
    // to empty the box.
    f.edPassword->SetText(QStringLiteral("left over"));
    f.LockFrame(copy);
    EXPECT_EQ(f.edServer->text(), QStringLiteral("vault.corp"));
    EXPECT_EQ(f.edPort->text(), QStringLiteral("25100"));
    EXPECT_EQ(f.edLogin->text(), QStringLiteral("anna"));
    EXPECT_FALSE(f.edServer->isEnabled());
    EXPECT_FALSE(f.edPort->isEnabled());
    EXPECT_FALSE(f.edLogin->isEnabled());
    EXPECT_EQ(f.edPassword->TextLength(), 0);
    EXPECT_EQ(f.btnOK->text(), QStringLiteral("UNLOCK"));
    EXPECT_TRUE(f.UnlockMode() && f.DatabaseMode());
    EXPECT_EQ(f.lblTitle->text(), QStringLiteral("Unlock database \"team.frle\""));
    // Not an offline copy: the options' server.
    copy.Offline = false;
    // The copy still names "vault.corp", so it is the Offline flag, not a filled server field,
    // that decides where the address comes from.
    f.LockFrame(copy);
    EXPECT_EQ(f.edServer->text(), Options().ServerAddress);
}

TEST_F(SessionTest, CodeDialogNeedsACodeAndCancelKeepsTheOutValues)
{
    TfrmTwoFactorCode d;
    EXPECT_FALSE(d.btOK->isEnabled());
    d.edtCode->setText(QStringLiteral("1"));
    EXPECT_TRUE(d.btOK->isEnabled());
    d.edtCode->clear();
    EXPECT_FALSE(d.btOK->isEnabled());

    // Starting values the dialog would never produce by itself, so any write to them on cancel
    // shows up.
    QString code = QStringLiteral("before");
    bool trust = true;
    // The presenter enters a code and then cancels. With an empty box the test could not tell a
    // discarded code from one that was never typed.
    TfrmTwoFactorCode::SetPresenter([](TfrmTwoFactorCode& dialog) {
        dialog.edtCode->setText(QStringLiteral("999"));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteTwoFactorCode(QStringLiteral("prompt"), code, trust));
    EXPECT_EQ(code, QStringLiteral("before"));
    EXPECT_TRUE(trust);

    QString enrolCode = QStringLiteral("before");
    TfrmTwoFactorActivate::SetPresenter([](TfrmTwoFactorActivate& dialog) {
        dialog.edtConfirmCode->setText(QStringLiteral("999"));
        return int(QDialog::Rejected);
    });
    // The picture's content does not matter here; the dialog only needs an image to be given.
    QImage qr(10, 10, QImage::Format_RGB32);
    EXPECT_FALSE(ExecuteTwoFactorActivate(qr, QStringLiteral("S"), enrolCode));
    EXPECT_EQ(enrolCode, QStringLiteral("before"));
    // Both cancelled calls must leave the count of open modal dialogs balanced.
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST_F(SessionTest, ServerPasswordDialogOkRules)
{
    // OK needs a non-empty old password, a non-empty new one, and a retyped one that matches
    // exactly. Two empty new boxes do match each other, yet are still refused.
    struct Case {
        const char *Old, *New, *Retype;
        bool Ok;
    };
    const Case cases[] = {
        {"old", "New-1", "New-1", true},
        {"old", "New-1", "new-1", false}, // differs in case only
        {"", "New-1", "New-1", false},
        {"old", "", "", false},
        {"old", "New-1", "", false},
    };
    // One dialog serves all cases, so the button must follow each text change in both directions:
    // enabled by the first case, it has to go off again in the second.
    TfrmChangeServerPass d;
    for (const Case& c : cases) {
        // The std::string in the middle makes this a concatenation; two plain char pointers cannot
        // be added.
        SCOPED_TRACE(c.New + std::string("|") + c.Retype);
        d.edbOldPassword->SetText(QString::fromLatin1(c.Old));
        d.edbNewPassword->SetText(QString::fromLatin1(c.New));
        d.edbRetypeNew->SetText(QString::fromLatin1(c.Retype));
        EXPECT_EQ(d.btnOK->isEnabled(), c.Ok);
    }

    // The old password is passed in as well as out: "given" has to appear in the dialog, which the
    // presenter checks by its length of 5.
    QString oldPassword = QStringLiteral("given"), newPassword = QStringLiteral("unchanged");
    TfrmChangeServerPass::SetPresenter([](TfrmChangeServerPass& dialog) {
        EXPECT_EQ(dialog.edbOldPassword->TextLength(), 5);
        dialog.edbNewPassword->SetText(QStringLiteral("n"));
        dialog.edbRetypeNew->SetText(QStringLiteral("n"));
        return int(QDialog::Rejected);
    });
    // The presenter has filled the boxes with a valid pair but cancels, so both variables must
    // keep their values.
    EXPECT_FALSE(ExecuteChangeServerPassword(oldPassword, newPassword, QStringLiteral("Change password on server"), false));
    EXPECT_EQ(oldPassword, QStringLiteral("given"));
    EXPECT_EQ(newPassword, QStringLiteral("unchanged"));
    // Now all three boxes are filled and the dialog is accepted, so the old password typed over
    // the given one must come back along with the new one.
    TfrmChangeServerPass::SetPresenter([](TfrmChangeServerPass& dialog) {
        dialog.edbOldPassword->SetText(QStringLiteral("old-1"));
        dialog.edbNewPassword->SetText(QStringLiteral("new-1"));
        dialog.edbRetypeNew->SetText(QStringLiteral("new-1"));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ExecuteChangeServerPassword(oldPassword, newPassword, QStringLiteral("Change password on server"), false));
    EXPECT_EQ(oldPassword, QStringLiteral("old-1"));
    EXPECT_EQ(newPassword, QStringLiteral("new-1"));
    // The presenter is set on the class, not on one dialog, and would otherwise answer for later
    // dialogs too.
    TfrmChangeServerPass::SetPresenter(nullptr);
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST_F(SessionTest, SignOnDialogsHaveAWindowOfTheirOwnWhileTheMainWindowIsHidden)
{
    // No main window is shown here: the dialog is a top-level window with its own task bar entry.
    TfrmTwoFactorCode d;
    PlaceSignOnDialog(d);
    EXPECT_EQ(d.parentWidget(), nullptr);
    // The flags also carry title bar and button hints, so only the type bits are compared. They
    // must say plain Window, not Dialog.
    EXPECT_EQ(d.windowFlags() & Qt::WindowType_Mask, Qt::Window);
}

TEST_F(SessionTest, PicturesOfTheFrameAndDialogsInBothStyles)
{
    // The style applies to the whole application, so the one in use is remembered and put back
    // after the last picture.
    const QString saved = ActiveStyleName();
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Shows the widget at its preferred size, but at least 480 by 200, and processes events so
    // that layout and painting are done before the picture is taken.
    auto keep = [&](QWidget& w, const QString& name) {
        w.resize(w.sizeHint().expandedTo(QSize(480, 200)));
        w.show();
        QApplication::processEvents();
        const QImage picture = w.grab().toImage();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        // More than one colour: something was drawn.
        EXPECT_NE(picture.pixel(2, 2), picture.pixel(picture.width() / 2, picture.height() / 2)) << name.toStdString();
        EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        w.hide();
    };
    for (int style : {1, 2}) {
        // The theme is switched before the manager, frame and dialogs are created, so that they
        // are built under the style being pictured.
        ApplyTheme(style);
        const QString suffix = style == 1 ? QStringLiteral("-light") : QStringLiteral("-dark");
        TfrmManager& m = Create();
        TLoginServerFrame frame(nullptr, &m);
        frame.ShowLoginScreen();
        frame.resize(760, 520);
        keep(frame, QStringLiteral("server-login-frame") + suffix);
        TfrmTwoFactorCode code;
        code.lblPrompt->setText(QStringLiteral("Enter the code from your authenticator app."));
        keep(code, QStringLiteral("two-factor-code") + suffix);
        TfrmTwoFactorActivate activate;
        QImage qr(29, 29, QImage::Format_RGB32);
        // Fills the image with a regular pattern of black and white dots instead of a real code.
        // In the first row x = 0 gives 0 and x = 3 gives 21 % 5 = 1, both black, while x = 1 gives
        // 2 and stays white.
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 29; ++x) qr.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? 0xFF000000u : 0xFFFFFFFFu);
        activate.SetQRImage(qr);
        activate.edtSecret->setText(QStringLiteral("JBFHX9CSUMMI2IFV"));
        keep(activate, QStringLiteral("two-factor-activate") + suffix);
        TfrmChangeServerPass change;
        keep(change, QStringLiteral("change-server-password") + suffix);
        Manager.reset();
    }
    // ApplyTheme takes a number while the saved style is a name, so the name is mapped back: dark
    // is 2, anything else becomes 1.
    ApplyTheme(saved == DarkStyleName ? 2 : 1);
}
