// The type and fill hot keys through their handler (foreground window and held keys are fakes,
// the typing is recorded), the keyboard's browser keys, and the tray icon with its fallback.
#include "ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"
#include "shell/flMainFrameTray.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>

namespace {

class MainFrameHotKeys : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        ResetCopyAttempts();
        SetAutoTypeService(&Typer);
        HotKeyHooks().ForegroundWindow = [this] { return Foreground; };
        HotKeyHooks().ModifiersDown = [this] { return Held; };
        ClipboardCopyHooks().Tick = [this] { return Tick; };
        SetAccessPermissionPrompt([this] {
            ++Asked;
            return Allow;
        });
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << d.Text;
            return mrOk;
        });
        SetViewFactory([this](const TCurFile&, QWidget* parent) {
            Tab = new HotKeyTab(parent);
            Fill(Tab->Db);
            return Tab;
        });
    }
    void TearDown() override
    {
        SetAutoTypeService(nullptr);
        HotKeyHooks() = THotKeyHooks();
        ClipboardCopyHooks() = TClipboardCopyHooks();
        SetAccessPermissionPrompt(nullptr);
        TTaskDialog::SetPresenter(nullptr);
        ResetCopyAttempts();
        IsMinimized = false;
        ShellTest::TearDown();
    }
    void Fill(TPassFile& db)
    {
        const HotKeyEntries e = FillHotKeyDatabase(db);
        User = e.User;
        NoRead = e.NoRead;
        NoUse = e.NoUse;
        NoSecret = e.NoSecret;
    }
    void OpenTab(TfrmMain& frm)
    {
        frm.InitializeTab(TCurFile());
        frm.PageControl()->setCurrentIndex(1);
    }
    // The hot key as the grab delivers it; the typing runs from the posted message.
    void Press(TfrmMain& frm, int id)
    {
        Tick += 5000; // a new use, not a rapid one, unless a test says otherwise
        frm.WMHotKey(id);
        QCoreApplication::processEvents();
    }

    RecordingTyper Typer;
    HotKeyTab* Tab = nullptr;
    TInfo2Item *User = nullptr, *NoRead = nullptr, *NoUse = nullptr, *NoSecret = nullptr;
    uint32_t Foreground = 0x2a00007;
    bool Held = false;
    uint32_t Tick = 100000;
    bool Allow = false;
    int Asked = 0;
    QStringList Shown;
};

TEST_F(MainFrameHotKeys, SelectedEntryKeysTypeAfterTheCopyChecks)
{
    TfrmMain frm;
    OpenTab(frm);
    struct Row {
        int Id;
        TInfo2Item** Entry;
        QString Typed; // "" nothing; "code" a six-digit one-time code
        bool Used;
    } rows[] = {
        {hkSelectedUser, &User, QStringLiteral("anna"), false},
        {hkSelectedPass, &User, QStringLiteral("pa55-word"), true},
        {hkSelectedAuto, &User, QStringLiteral("<sequence of anna>"), false},
        {hkSelectedTOTP, &User, QStringLiteral("code"), true},
        {hkSelectedTOTP, &NoSecret, QString(), false},   // no secret, no code
        {hkSelectedPass, &NoRead, QString(), false},     // read right refused
        {hkSelectedTOTP, &NoRead, QString(), false},     // the code needs the read right too
        {hkSelectedUser, &NoRead, QStringLiteral("bert"), false}, // the user name does not
        {hkSelectedUser, &NoUse, QString(), false},      // use right refused
    };
    for (const Row& r : rows) {
        Typer.Typed.clear();
        Tab->Used.clear();
        Tab->Selected = *r.Entry;
        Press(frm, r.Id);
        const QString what = QStringLiteral("%1 on %2").arg(r.Id).arg((*r.Entry)->GetLogin());
        if (r.Typed.isEmpty()) {
            EXPECT_TRUE(Typer.Typed.isEmpty()) << what.toStdString();
        } else if (r.Typed == QLatin1String("code")) {
            ASSERT_EQ(Typer.Typed.size(), 1) << what.toStdString();
            EXPECT_EQ(Typer.Typed[0].size(), 6);
        } else {
            EXPECT_EQ(Typer.Typed, QStringList{r.Typed}) << what.toStdString();
        }
        EXPECT_EQ(!Tab->Used.isEmpty(), r.Used) << what.toStdString();
        if (*r.Entry != NoSecret) { // without a secret nothing is tried
            EXPECT_EQ(LastCopiedEntryFingerprint(), (*r.Entry)->FingerPrint()) << "the attempt is recorded";
        }
    }
    EXPECT_EQ(Typer.SequencePoints.size(), 1);
    EXPECT_EQ(Asked, 0);
    EXPECT_GE(Shown.size(), 2) << "the refusals said why";

    // No auto-complete right on the database: the sequence is refused.
    Tab->Db.AccessRights &= ~arRightC;
    Typer.Typed.clear();
    Tab->Selected = User;
    Press(frm, hkSelectedAuto);
    EXPECT_TRUE(Typer.Typed.isEmpty());
}

TEST_F(MainFrameHotKeys, AnotherEntryWithinFourSecondsAsksAndARefusalTypesNothing)
{
    TfrmMain frm;
    OpenTab(frm);
    Tab->Selected = User;
    Press(frm, hkSelectedPass);
    Tab->Selected = NoSecret;
    Tick += 1000;
    frm.WMHotKey(hkSelectedPass);
    QCoreApplication::processEvents();
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Typer.Typed, QStringList{QStringLiteral("pa55-word")});
    // The refused attempt counts as the last use: back to the first entry asks again.
    Allow = true;
    Tab->Selected = User;
    Tick += 1000;
    frm.WMHotKey(hkSelectedPass);
    QCoreApplication::processEvents();
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Typer.Typed, QStringList({QStringLiteral("pa55-word"), QStringLiteral("pa55-word")}));
}

TEST_F(MainFrameHotKeys, NothingIsTypedWithoutTabWindowOrRelease)
{
    TfrmMain frm;
    Tab = nullptr;
    Press(frm, hkSelectedPass); // Home tab
    OpenTab(frm);
    Tab->Selected = User;
    frm.PageControl()->setCurrentIndex(0);
    Press(frm, hkSelectedPass);
    frm.PageControl()->setCurrentIndex(1);
    Foreground = 0;
    Press(frm, hkSelectedPass); // no foreground window
    Foreground = 77;
    Tab->Locked = true;
    Press(frm, hkSelectedPass); // locked database
    Tab->Locked = false;
    {
        TModalDialogGuard modal;
        Press(frm, hkSelectedPass); // a dialog is open
    }
    Typer.Reason = QStringLiteral("Typing into other windows is not available in a Wayland session.");
    Press(frm, hkSelectedPass); // the service cannot type here
    Typer.Reason.clear();
    EXPECT_TRUE(Typer.Typed.isEmpty());

    // Ctrl (or Alt, Shift) still held after two seconds: nothing.
    Held = true;
    QElapsedTimer waited;
    waited.start();
    Press(frm, hkSelectedPass);
    // The wait counts the coarse millisecond tick, which may start just before it advances.
    EXPECT_GE(waited.elapsed(), qint64(kHotKeyReleaseWait) - 10);
    EXPECT_TRUE(Typer.Typed.isEmpty());
    Held = false;
    Press(frm, hkSelectedPass);
    EXPECT_EQ(Typer.Typed, QStringList{QStringLiteral("pa55-word")});
}

TEST_F(MainFrameHotKeys, FillKeysGoToTheViewsFindAndFill)
{
    TfrmMain frm;
    OpenTab(frm);
    for (int id : {hkFindUser, hkFindPass, hkFindAuto, hkFindTOTP}) Press(frm, id);
    EXPECT_EQ(Tab->FindAndFill, QStringList({"44040199 216", "44040199 217", "44040199 218", "44040199 219"}));
    // Every view of the client finds and fills: one that does not is a programming error, which
    // the key reports by name.
    Tab->OwnFindAndFill = false;
    AnswerNextMessageBox();
    Press(frm, hkFindUser);
    EXPECT_EQ(BoxText, QStringLiteral("IDatabaseView::ProcessFindAndFill is not implemented"));
    EXPECT_TRUE(Typer.Typed.isEmpty());
}

TEST_F(MainFrameHotKeys, BrowserKeysRunTheSelectedViewsCommands)
{
    TfrmMain frm;
    OpenTab(frm);
    QStringList ran;
    for (const char* name : {"acBackGroup", "acForwardGroup", "acFavorites", "acSearch"}) {
        auto* a = new QAction(Tab->Page);
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, [&ran, name] { ran << QString::fromLatin1(name); });
    }
    auto press = [&frm](int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(frm.PageControl(), &e);
    };
    for (int key : {Qt::Key_Back, Qt::Key_Forward, Qt::Key_Favorites, Qt::Key_Search, Qt::Key_Stop}) press(key);
    EXPECT_EQ(ran, QStringList({"acBackGroup", "acForwardGroup", "acFavorites", "acSearch"}));
    frm.PageControl()->setCurrentIndex(0);
    press(Qt::Key_Back);
    EXPECT_EQ(ran.size(), 4) << "the Home tab has no such commands";
    EXPECT_FALSE(frm.WMAppCommand(1));
}

// ---------------------------------------------------------------------------------------------
// Tray

TEST_F(MainFrameHotKeys, TrayHintAndIconFollowTheOpenDatabases)
{
    TfrmMain frm;
    QSystemTrayIcon* tray = frm.TrayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Ferrolock Keep 19\nNo open databases"));
    EXPECT_EQ(tray->property("ImageIndex").toInt(), 1);

    OpenTab(frm);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Ferrolock Keep 19\nTeam.frld"));
    EXPECT_EQ(tray->property("ImageIndex").toInt(), 0);
    // A database is open, but the Home tab is selected: the title alone.
    frm.PageControl()->setCurrentIndex(0);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Ferrolock Keep 19"));
    EXPECT_EQ(tray->property("ImageIndex").toInt(), 0);

    QStringList items;
    for (QAction* a : frm.TrayMenu()->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items, QStringList({"acRestore", "acOptions", "-", "acGeneratePassword", "-", "acAbout", "-", "acExit"}));
}

TEST_F(MainFrameHotKeys, TrayClickRestoresAndItsMenuWaitsForOpenDialogs)
{
    TfrmMain frm;
    frm.hide();
    frm.TrayIconClick();
    EXPECT_TRUE(frm.isVisible());
    {
        TModalDialogGuard modal;
        frm.TrayIconMouseUp(Qt::RightButton);
        EXPECT_FALSE(frm.TrayMenu()->isVisible());
    }
    frm.TrayIconMouseUp(Qt::LeftButton);
    EXPECT_FALSE(frm.TrayMenu()->isVisible());
    frm.TrayIconMouseUp(Qt::RightButton);
    EXPECT_TRUE(frm.TrayMenu()->isVisible());
    frm.TrayMenu()->close();
}

TEST_F(MainFrameHotKeys, WithoutATrayTheLockLeavesAMinimizedWindowInTheTaskbar)
{
    for (bool tray : {true, false}) {
        TrayAvailableProbe() = [tray] { return tray; };
        {
            TfrmMain frm;
            frm.ShowMainWindow();
            OpenTab(frm);
            frm.Action(QStringLiteral("acLockAll"))->trigger();
            EXPECT_TRUE(Tab->Locked);
            EXPECT_EQ(frm.isVisible(), !tray) << "tray " << tray;
            EXPECT_EQ(frm.isMinimized(), !tray) << "tray " << tray;
        }
        // A locked start likewise.
        Options().StartLocked = true;
        {
            TfrmMain frm;
            EXPECT_EQ(frm.isVisible(), !tray) << "locked start, tray " << tray;
            EXPECT_EQ(frm.isMinimized(), !tray) << "locked start, tray " << tray;
        }
        Options().StartLocked = false;
    }
}

} // namespace
