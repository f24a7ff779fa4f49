// The interface modes of the main window's commands, the local policy applied to them, and the
// switch between the main window and the top bar (through a recording top bar).
#include "ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "services/flLocalPolicy.h"
#include "services/flModalDialogs.h"
#include "platform/flWait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

const char* const Tag110[] = {"acEncryptExternal", "acDecryptExternal", "acEraseExternal", "acInstallUSB",
                              "acGeneratePassword"};

// Shared fixture for the mode and policy tests. The policy, the program file name, the top bar
// hooks and the window state flags are process-wide and outlive a TfrmMain, so SetUp and TearDown
// both put them back and no test depends on the one before it.
class MainFrameModes : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        // A program folder with the file tools beside the client, so that their commands may show.
        ASSERT_TRUE(ProgramDir.isValid());
        // Opening for writing creates an empty file, and its presence is enough for the commands
        // to show. No test here runs it.
        QFile tools(ProgramDir.filePath(QStringLiteral("flFileTools")));
        ASSERT_TRUE(tools.open(QIODevice::WriteOnly));
        // No FerrolockKeep file is created. The name just makes ProgramDir the program folder in
        // which flFileTools is looked for.
        SetProgramFileName(ProgramDir.filePath(QStringLiteral("FerrolockKeep")));
        StartDataModule();
    }
    void TearDown() override
    {
        // The factory set by TopBarModeSwitch captures the fixture, so it must be dropped before
        // the fixture is destroyed.
        SetTopBarFactory({});
        SetTopBarRebuilding(false);
        SetTopBarSwitch(nullptr);
        TopBarActive = false;
        IsMinimized = false;
        LocalPolicy().Assign(TPolicyContainer());
        LocalPolicy().Active = false;
        SetProgramFileName(QString());
        ShellTest::TearDown();
    }
    // Reads the action's own flag, which does not need a shown window. The action is dereferenced
    // unchecked, so the name must exist.
    static bool Visible(TfrmMain& frm, const char* name) { return frm.Action(QString::fromLatin1(name))->isVisible(); }
    // A top-level menu is shown when its button on the menu tool bar is.
    static bool MenuShown(TfrmMain& frm, const char* name)
    {
        // isHidden() is asked instead of isVisible() because most mode tests never show the
        // window, and a child of an unshown window is not visible even when nobody hid it. A
        // missing button also gives false, so a misspelt name looks like a hidden menu.
        auto* button = frm.MenuToolBar()->findChild<QToolButton*>(QStringLiteral("btn") + QLatin1String(name));
        return button && !button->isHidden();
    }
    QString ModeFile() const { return DataFolder() + QStringLiteral("/mode.cfg"); }

    QTemporaryDir ProgramDir;
};

TEST_F(MainFrameModes, BeginnerModeHidesTag110CommandsAndThreeMenusExpertShowsThemAgain)
{
    TfrmMain frm;
    for (const char* n : Tag110) EXPECT_TRUE(Visible(frm, n)) << n;
    EXPECT_TRUE(frm.Action(QStringLiteral("acExpertMode"))->isChecked());

    // The mode numbers used throughout are 0 for expert, 1 for beginner and 2 for custom. Setting
    // the option changes nothing on an existing window until ApplyMode runs.
    Options().Mode = 1;
    frm.ApplyMode();
    for (const char* n : Tag110) EXPECT_FALSE(Visible(frm, n)) << n;
    EXPECT_FALSE(frm.MenuItem(QStringLiteral("miSort"))->isVisible());
    EXPECT_FALSE(MenuShown(frm, "miFolder"));
    EXPECT_FALSE(MenuShown(frm, "miTools"));
    EXPECT_TRUE(MenuShown(frm, "miEdit"));
    EXPECT_TRUE(Visible(frm, "acLockAll")) << "commands without Tag 110 stay";
    EXPECT_TRUE(frm.Action(QStringLiteral("acBeginnerMode"))->isChecked());
    EXPECT_FALSE(frm.Action(QStringLiteral("acExpertMode"))->isChecked());

    Options().Mode = 0;
    frm.ApplyMode();
    for (const char* n : Tag110) EXPECT_TRUE(Visible(frm, n)) << n;
    EXPECT_TRUE(frm.MenuItem(QStringLiteral("miSort"))->isVisible());
    EXPECT_TRUE(MenuShown(frm, "miFolder"));
    EXPECT_TRUE(MenuShown(frm, "miTools"));

    // Without the file tools program its three commands stay hidden in every mode.
    QFile::remove(ProgramDir.filePath(QStringLiteral("flFileTools")));
    // The mode is still 0 here, so the change comes from the removed file alone: ApplyMode looks
    // for the tools on each call, not just at construction.
    frm.ApplyMode();
    EXPECT_FALSE(Visible(frm, "acEncryptExternal"));
    EXPECT_FALSE(Visible(frm, "acEraseExternal"));
    EXPECT_TRUE(Visible(frm, "acGeneratePassword"));
}

TEST_F(MainFrameModes, BeginnerModeAppliesAtStart)
{
    // Set before the window is built, and ApplyMode is not called here, so the constructor itself
    // has to apply the mode.
    Options().Mode = 1;
    TfrmMain frm;
    EXPECT_FALSE(Visible(frm, "acGeneratePassword"));
    EXPECT_FALSE(MenuShown(frm, "miTools"));
    if (QAction* feedback = frm.Action(QStringLiteral("acFeedback"))) {
        EXPECT_FALSE(feedback->isVisible());
    }
}

TEST_F(MainFrameModes, ExpertModeTakenOnTheTwentiethStartAppliesAtOnce)
{
    TFLRegistry reg;
    // The counter holds the starts so far: 19 stored plus the one made by constructing the window
    // gives the twentieth.
    reg.WriteInteger(QString(), QStringLiteral("RunCounter"), 19);
    reg.Flush();
    Options().Mode = 1;
    // Polls for the question: every 50 ms it looks for an active modal message box, clicks Yes if
    // there is one and otherwise arms itself again. The function captures itself by reference, so
    // the variable has to live as long as a timer is pending.
    std::function<void()> answerYes = [&answerYes, this] {
        QTimer::singleShot(50, &Guard, [&answerYes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
            else
                answerYes();
        });
    };
    // Armed before the window exists, because a modal box opened in the constructor would block
    // there. Its own event loop still runs the timer, so the answer arrives whether the box opens
    // during construction or later.
    answerYes();
    TfrmMain frm;
    // Returns as soon as the mode flips from 1 to 0, or after 3000 ms; the check below then
    // reports a question that was not answered.
    fl::WaitPumping([] { return Options().Mode == 0; }, 3000);
    EXPECT_EQ(Options().Mode, 0);
    EXPECT_TRUE(Visible(frm, "acGeneratePassword"));
    EXPECT_TRUE(MenuShown(frm, "miTools"));
    EXPECT_TRUE(frm.Action(QStringLiteral("acExpertMode"))->isChecked());
}

TEST_F(MainFrameModes, CustomModeFollowsModeCfgExceptTag1001AndBadFilesChangeNothing)
{
    TfrmMain frm;
    Options().Mode = 2;
    // No file: every command keeps its visibility.
    frm.ApplyMode();
    EXPECT_TRUE(Visible(frm, "acGeneratePassword"));
    EXPECT_TRUE(Visible(frm, "acLockAll"));
    EXPECT_TRUE(frm.Action(QStringLiteral("acCustomMode"))->isChecked());

    ASSERT_TRUE(QFile::copy(QStringLiteral(FL_TEST_DATA_DIR "/modes/mode.cfg"), ModeFile()));
    frm.ApplyMode();
    EXPECT_FALSE(Visible(frm, "acGeneratePassword"));
    EXPECT_FALSE(Visible(frm, "acLockAll"));
    EXPECT_TRUE(Visible(frm, "acAbout"));
    EXPECT_TRUE(Visible(frm, "acShowGroups")) << "Tag 1001: the custom mode leaves it alone";
    EXPECT_TRUE(Visible(frm, "acExpertMode")) << "Tag 1001";
    EXPECT_TRUE(Visible(frm, "acExit")) << "a command the file does not name keeps its visibility";
    EXPECT_TRUE(MenuShown(frm, "miTools"));

    // Back to expert, then custom again with a damaged file and with an unreadable one.
    Options().Mode = 0;
    frm.ApplyMode();
    // acLockAll does not have Tag 110, so the return to expert mode is not relied on to show it
    // again. Both commands must be visible before the loop, or a wrongly applied file would go
    // unnoticed.
    frm.Action(QStringLiteral("acLockAll"))->setVisible(true);
    ASSERT_TRUE(Visible(frm, "acGeneratePassword"));
    Options().Mode = 2;
    for (const char* kind : {"damaged", "unreadable"}) {
        // The path may hold the sample file or the damaged file from the first pass. Both kinds of
        // entry are cleared, since mkpath cannot make a folder where a file stands.
        QFile::remove(ModeFile());
        QDir(ModeFile()).removeRecursively();
        if (QLatin1String(kind) == QLatin1String("damaged")) {
            QFile f(ModeFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The text breaks off inside the closing tag, after a complete 0 for acLockAll. A
            // reader that applied values while parsing would already have hidden the command, so
            // this shows that the file counts as a whole or not at all.
            f.write("<Configuration><Commands><acLockAll>0</acLo");
        } else {
            // Opening a folder as a file fails whatever rights the user running the tests has.
            ASSERT_TRUE(QDir().mkpath(ModeFile())); // a folder where the file should be
        }
        frm.ApplyMode();
        EXPECT_TRUE(Visible(frm, "acGeneratePassword")) << kind;
        EXPECT_TRUE(Visible(frm, "acLockAll")) << kind;
    }
}

TEST_F(MainFrameModes, PolicyFileForbidsCommandsForcesOptionsAndSurvivesModeChanges)
{
    // The administrator's file, bound to this user.
    {
        // The free SaveLocalPolicy takes only a folder and writes the global policy, so the policy
        // is built there. It is reset afterwards, so that an active policy after construction can
        // only have come from the file.
        TPolicyContainer& p = LocalPolicy();
        p.Active = true;
        p.Token = ExpectedPolicyToken();
        p.AllowedLocations->local = true;
        p.ActionPolicy->ExternalEncryptEnabled = true;
        p.ActionPolicy->ExternalDecryptEnabled = true;
        p.ActionPolicy->ExternalEraseEnabled = false;
        p.ActionPolicy->InstallUSBEnabled = false;
        p.OptionsPolicy->CloseIdle = 0;
        p.OptionsPolicy->NumberOfBackups = 0;
        ::SaveLocalPolicy(DataFolder());
        p.Assign(TPolicyContainer());
        p.Active = false;
    }
    Options().IdleMinimizeT = 300;
    Options().NumberOfBackups = 7;
    TfrmMain frm;
    ASSERT_TRUE(LocalPolicy().Active);
    EXPECT_EQ(Options().IdleMinimizeT, 0) << "CloseIdle 0 forces the idle lock off";
    EXPECT_EQ(Options().NumberOfBackups, 7) << "NumberOfBackups 0 forces nothing";
    QAction* erase = frm.Action(QStringLiteral("acEraseExternal"));
    QAction* encrypt = frm.Action(QStringLiteral("acEncryptExternal"));
    QAction* usb = frm.Action(QStringLiteral("acInstallUSB"));
    EXPECT_FALSE(erase->isEnabled());
    // A forbidden command gets Tag 1001 in place of 110, which takes it out of the mode switching;
    // an allowed one keeps 110 and goes on following the modes.
    EXPECT_EQ(erase->property("Tag").toInt(), 1001);
    EXPECT_TRUE(encrypt->isEnabled());
    EXPECT_EQ(encrypt->property("Tag").toInt(), 110);
    EXPECT_FALSE(usb->isEnabled());
    EXPECT_FALSE(usb->isVisible());

    Options().Mode = 1;
    frm.ApplyMode();
    EXPECT_FALSE(encrypt->isVisible());
    Options().Mode = 0;
    frm.ApplyMode();
    EXPECT_TRUE(encrypt->isVisible());
    EXPECT_TRUE(encrypt->isEnabled());
    EXPECT_FALSE(erase->isEnabled()) << "the forbidden command stays disabled after beginner -> expert";
    EXPECT_FALSE(usb->isVisible()) << "nor does a forbidden installation come back";

    // Saving applies and writes the policy again.
    QFile::remove(LocalPolicyFileName(DataFolder()));
    // The file was removed and the option moved away from the forced value, so the 0 and the new
    // file below can only be the work of this save.
    Options().IdleMinimizeT = 120;
    frm.SaveLocalPolicy();
    EXPECT_EQ(Options().IdleMinimizeT, 0);
    EXPECT_TRUE(QFileInfo::exists(LocalPolicyFileName(DataFolder())));
}

TEST_F(MainFrameModes, WithoutPolicyFileNothingIsForbiddenAndNothingIsWritten)
{
    Options().IdleMinimizeT = 300;
    TfrmMain frm;
    EXPECT_FALSE(LocalPolicy().Active);
    EXPECT_EQ(Options().IdleMinimizeT, 300);
    EXPECT_FALSE(frm.Action(QStringLiteral("acInstallUSB"))->property("Tag").toInt() == 1001);
    frm.SaveLocalPolicy();
    EXPECT_FALSE(QFileInfo::exists(LocalPolicyFileName(DataFolder())))
        << "saving no policy must not make one that forbids local databases at the next start";
}

// ---------------------------------------------------------------------------------------------
// Top bar

class TopBarModeSwitch : public MainFrameModes {
protected:
    void SetUp() override
    {
        MainFrameModes::SetUp();
        // The requested docking is recorded before FailCreate is looked at, so failed attempts are
        // listed too. The bar writes to the fixture's Log, which outlives it and can still be read
        // once the bar is freed.
        SetTopBarFactory([this](bool asAppBar) -> std::unique_ptr<ITopBar> {
            AppBars << asAppBar;
            if (FailCreate) return nullptr;
            return std::make_unique<FakeTopBar>(Log, asAppBar);
        });
        SetViewFactory([this](const TCurFile&, QWidget* parent) {
            Tab = new HotKeyTab(parent);
            return Tab;
        });
    }
    void OpenTab(TfrmMain& frm)
    {
        TCurFile file;
        frm.InitializeTab(file);
        // Index 0 is the Home tab, so the new tab is at index 1. It must be current for the bar to
        // be filled from it.
        frm.PageControl()->setCurrentIndex(1);
    }
    TopBarLog Log;
    QList<bool> AppBars;
    bool FailCreate = false;
    HotKeyTab* Tab = nullptr;
};

TEST_F(TopBarModeSwitch, TopBarStandsForTheMainWindowAndBack)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    frm.TopBarMode();
    EXPECT_TRUE(TopBarActive);
    ASSERT_NE(TopBarWindow(), nullptr);
    // The order matters: the bar is placed and filled before it is shown.
    EXPECT_EQ(Log.Calls, QStringList({"create floating", "monitor 0", "fill Team.frld", "show"}));
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(Options().LastState, 2);

    // Again while it stands: the same bar is filled and shown again.
    Log.Calls.clear();
    frm.TopBarMode();
    EXPECT_EQ(Log.Calls, QStringList({"monitor 0", "fill Team.frld", "show"}));

    frm.NormalMode();
    EXPECT_FALSE(TopBarActive);
    // The pointer is cleared at once, while the object itself lives until events are processed;
    // hence Freed is read later.
    EXPECT_EQ(TopBarWindow(), nullptr);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(Options().LastState, 0);
    EXPECT_EQ(Log.Calls.last(), QStringLiteral("hide"));
    QCoreApplication::processEvents(); // the bar is freed after the event that ended its mode
    EXPECT_EQ(Log.Freed, 1);
}

TEST_F(TopBarModeSwitch, DockingAndMonitorFollowTheOptions)
{
    const int monitors = int(QGuiApplication::screens().size());
    TfrmMain frm;
    frm.ShowMainWindow();
    const struct {
        int Mode, Monitor;
        bool Docked;
        int Expected;
    } cases[] = {{0, 0, false, 0}, {1, monitors, true, monitors}, {2, monitors + 1, true, 0}, {0, -1, false, 0}};
    for (const auto& c : cases) {
        Options().TopBarMode = uint8_t(c.Mode);
        Options().TopBarMonitor = c.Monitor;
        Log.Calls.clear();
        AppBars.clear();
        frm.TopBarMode();
        EXPECT_EQ(AppBars, QList<bool>{c.Docked}) << c.Mode;
        EXPECT_TRUE(Log.Calls.contains(QStringLiteral("monitor %1").arg(c.Expected))) << c.Monitor;
        EXPECT_TRUE(Log.Calls.contains(QStringLiteral("fill none"))) << "the Home tab fills no database";
        // Ends the bar so that the next case creates a new one. A standing bar would be reused,
        // the factory not called, and AppBars would stay empty.
        frm.NormalMode();
    }
}

TEST_F(TopBarModeSwitch, NothingHappensWhileADialogIsOpenAndAFailedBarKeepsTheMainWindow)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    {
        // The guard counts as an open dialog until the inner block ends, so the attempts after it
        // are not held back.
        TModalDialogGuard modal;
        frm.TopBarMode();
    }
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(Log.Calls.isEmpty());

    FailCreate = true;
    frm.TopBarMode();
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(frm.isVisible()) << "no bar, no hidden main window";
    FailCreate = false;

    // A bar that rebuilds itself after a change of the display settings stays up.
    frm.TopBarMode();
    // The first NormalMode uses up the flag and leaves the bar standing with the main window
    // hidden; the second finds it cleared and switches back.
    SetTopBarRebuilding(true);
    frm.NormalMode();
    EXPECT_TRUE(TopBarActive);
    EXPECT_NE(TopBarWindow(), nullptr);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(TopBarRebuilding()) << "seen once, the flag is spent";
    frm.NormalMode();
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(frm.isVisible());
}

TEST_F(TopBarModeSwitch, OlderCallersReachTheSwitchAndTheLockFreesTheBar)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    ASSERT_NE(::TopBarSwitch(), nullptr) << "registered while a top bar can be made";
    OpenTab(frm);
    ::TopBarSwitch()->TopBarMode();
    EXPECT_TRUE(TopBarActive);
    // While the bar stands, selecting a tab in the main window is passed on to it.
    frm.SelectFrame(Tab);
    EXPECT_EQ(Log.Calls.last(), QStringLiteral("select Team.frld"));
    frm.FreeTopBar();
    EXPECT_EQ(TopBarWindow(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(Log.Freed, 1);
}

TEST_F(TopBarModeSwitch, WithoutAFactoryTheMainWindowStays)
{
    // Taken away before the window is constructed, so the window does not register itself as the
    // switch.
    SetTopBarFactory({});
    TfrmMain frm;
    frm.ShowMainWindow();
    EXPECT_EQ(::TopBarSwitch(), nullptr);
    // The flag claims a bar that does not exist. TopBarMode has to clear it when no bar can be
    // made, and leave the main window shown.
    TopBarActive = true; // as a start in the top bar sets it
    frm.TopBarMode();
    EXPECT_FALSE(TopBarActive);
    EXPECT_TRUE(frm.isVisible());
}

} // namespace
