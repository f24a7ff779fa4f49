// Locking, minimizing and the idle rules of the main window, measured on a test clock with a fake
// idle source of the whole session; dialogs cancelled before a lock; the end of the session; the
// release steps of the destruction.
#include "ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "../fakes/FakeShellPeers.h"
#include "platform/flExceptions.h"
#include "platform/flIdleTime.h"
#include "platform/flWait.h"
#include "services/flModalDialogs.h"
#include "shell/flMainFrame.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>

namespace {

class FakeIdleSource : public fl::IIdleSource {
public:
    bool IdleMilliseconds(uint32_t& ms) override
    {
        if (!Known) return false;
        ms = Ms;
        return true;
    }
    uint32_t Ms = 0;
    bool Known = true;
};

class MainFrameLock : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        TfrmMain::TickProbe() = [this] { return Clock; };
        TfrmMain::IdleSourceProbe() = [this] { return &Idle; };
        SetViewFactory([this](const TCurFile& f, QWidget* parent) {
            auto* v = new FakeView(f, parent, Log);
            v->FLoaded = true;
            return v;
        });
    }
    void TearDown() override
    {
        TfrmMain::TickProbe() = nullptr;
        TfrmMain::IdleSourceProbe() = nullptr;
        TfrmMain::ReleaseStepProbe() = nullptr;
        TfrmMain::LockRetryMsProbe() = 0;
        TfrmMain::LockNoticeProbe() = nullptr;
        IsMinimized = false;
        TopBarActive = false;
        SetTopBarFactory({});
        SetTopBarSwitch(nullptr);
        ShellTest::TearDown();
    }
    // The dialogs are cancelled again every millisecond, so the 200 tries and the notice that
    // follows them come at once; the notices are kept instead of shown.
    QStringList& FastRetriesAndNotices()
    {
        TfrmMain::LockRetryMsProbe() = 1;
        TfrmMain::LockNoticeProbe() = [this](const QString& text) { Notices << text; };
        return Notices;
    }
    QStringList Notices;
    void OpenTab(TfrmMain& frm, const QString& name = QStringLiteral("/d/a.frld"))
    {
        TCurFile file;
        file.DisplayFileName = name;
        frm.InitializeTab(file);
        frm.PageControl()->setCurrentIndex(frm.PageControl()->count() - 1);
        frm.PageControl1Change();
    }
    // One tick of the timer after the clock moved on, then the posted lock messages.
    void Tick(TfrmMain& frm, uint32_t advanceMs)
    {
        Clock += advanceMs;
        frm.TimerAutoMinimizeTimer();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    uint32_t Clock = 1000000;
    FakeIdleSource Idle;
    FakeViewLog Log;
};

TEST_F(MainFrameLock, TimerIntervalFollowsBothIdleOptions)
{
    const struct {
        int AutoMinimizeT, IdleMinimizeT;
        bool Runs;
        int Interval;
    } cases[] = {{0, 300, true, 5000}, {60, 0, true, 60000}, {60, 300, true, 5000}, {3, 300, true, 3000},
                 {0, 0, false, 5000}};
    for (const auto& c : cases) {
        Options().AutoMinimizeT = c.AutoMinimizeT;
        Options().IdleMinimizeT = c.IdleMinimizeT;
        TfrmMain frm;
        frm.ShowMainWindow();
        const std::string what = std::to_string(c.AutoMinimizeT) + "/" + std::to_string(c.IdleMinimizeT);
        EXPECT_EQ(frm.AutoMinimizeTimer()->isActive(), c.Runs) << what;
        EXPECT_EQ(frm.AutoMinimizeTimer()->interval(), c.Interval) << what;
        EXPECT_EQ(frm.AutoMinimizeTimer()->objectName(), QStringLiteral("TimerAutoMinimize"));
    }
}

TEST_F(MainFrameLock, SystemIdleLocksEverythingAlsoWhileMinimized)
{
    Options().AutoMinimizeT = 0;
    Options().IdleMinimizeT = 300;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    frm.Action(QStringLiteral("acMinimize"))->trigger();
    ASSERT_TRUE(frm.isMinimized());
    EXPECT_TRUE(frm.AutoMinimizeTimer()->isActive()) << "the idle rule keeps the timer running";

    Idle.Ms = 300000;
    Tick(frm, 5000);
    EXPECT_EQ(Log.Locks, 0) << "exactly 300 s is not more than 300 s";
    Idle.Known = false;
    Idle.Ms = 900000;
    Tick(frm, 5000);
    EXPECT_EQ(Log.Locks, 0) << "an unknown idle time never locks";
    Idle.Known = true;
    Idle.Ms = 300001;
    Tick(frm, 5000);
    EXPECT_EQ(Log.Locks, 1);
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(MainFrameLock, WithoutIdleSourceTheSystemRuleIsOff)
{
    TfrmMain::IdleSourceProbe() = [] { return static_cast<fl::IIdleSource*>(nullptr); };
    Options().IdleMinimizeT = 1;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    Tick(frm, 3600000);
    EXPECT_EQ(Log.Locks, 0);
    EXPECT_TRUE(frm.isVisible());
}

TEST_F(MainFrameLock, ClientIdleMinimizesOnlyByTheClientsOwnInput)
{
    Options().AutoMinimizeT = 60;
    Options().IdleMinimizeT = 0;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    ASSERT_EQ(frm.AutoMinimizeTimer()->interval(), 60000);
    QCoreApplication::processEvents(); // the showing's own events are behind us
    // Other programs are in use all the time: the session is never idle.
    Idle.Ms = 0;

    // A key press in the client at 50 s starts the measure again; a key release does not.
    Clock += 50000;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(frm.PageControl(), &press);
    EXPECT_EQ(frm.LastInputTick(), Clock);
    Clock += 5000;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(frm.PageControl(), &release);
    EXPECT_EQ(frm.LastInputTick(), Clock - 5000);

    Tick(frm, 55000); // 60 s since the key press
    EXPECT_FALSE(frm.isMinimized());
    Tick(frm, 1);
    EXPECT_TRUE(frm.isMinimized());
    EXPECT_TRUE(IsMinimized);
    EXPECT_EQ(Options().LastState, 1);
    EXPECT_EQ(Log.Locks, 0) << "without \"AutoMinimizeLock\" it only minimizes";
    EXPECT_FALSE(frm.AutoMinimizeTimer()->isActive()) << "no idle rule: the timer stops while minimized";

    // Restoring starts the measure again.
    frm.Action(QStringLiteral("acRestore"))->trigger();
    EXPECT_FALSE(frm.isMinimized());
    EXPECT_TRUE(frm.AutoMinimizeTimer()->isActive());
    EXPECT_EQ(frm.LastInputTick(), Clock);
}

TEST_F(MainFrameLock, ClientIdleWithAutoMinimizeLockMinimizesAndLocks)
{
    Options().AutoMinimizeT = 60;
    Options().IdleMinimizeT = 0;
    Options().AutoMinimizeLock = true;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    Tick(frm, 60001);
    EXPECT_EQ(Log.Locks, 1);
    EXPECT_TRUE(IsMinimized);
    EXPECT_FALSE(frm.isVisible()) << "hidden where the tray can bring it back";
}

TEST_F(MainFrameLock, MinimizeCommandNeverLocksTheWindowsOwnMinimizeDoes)
{
    Options().AutoLockOnMinimize = true;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    frm.Action(QStringLiteral("acMinimize"))->trigger();
    EXPECT_TRUE(frm.isMinimized());
    EXPECT_TRUE(frm.isVisible()) << "the command keeps the taskbar entry";
    EXPECT_EQ(Log.Locks, 0);
    EXPECT_EQ(Options().LastState, 1);

    frm.Action(QStringLiteral("acRestore"))->trigger();
    EXPECT_FALSE(IsMinimized);
    ASSERT_FALSE(frm.isMinimized());
    // The window's minimize button (the window manager sets the state).
    frm.setWindowState(frm.windowState() | Qt::WindowMinimized);
    EXPECT_EQ(Log.Locks, 1);
    EXPECT_FALSE(frm.isVisible());

    // Nothing while a dialog is open.
    frm.Action(QStringLiteral("acRestore"))->trigger();
    {
        TModalDialogGuard modal;
        frm.Action(QStringLiteral("acMinimize"))->trigger();
    }
    EXPECT_FALSE(IsMinimized);
    EXPECT_FALSE(frm.isMinimized());
}

TEST_F(MainFrameLock, MinimizeToTrayHidesOnlyWhereATrayCanBringItBack)
{
    Options().MinimizeToTray = true;
    for (bool tray : {true, false}) {
        TrayAvailableProbe() = [tray] { return tray; };
        IsMinimized = false;
        TfrmMain frm;
        frm.ShowMainWindow();
        frm.setWindowState(frm.windowState() | Qt::WindowMinimized);
        EXPECT_TRUE(IsMinimized);
        EXPECT_EQ(frm.isVisible(), !tray) << "tray " << tray;
        frm.Action(QStringLiteral("acRestore"))->trigger();
        EXPECT_TRUE(frm.isVisible());
        EXPECT_FALSE(frm.isMinimized());
    }
}

TEST_F(MainFrameLock, IdleLockCancelsOpenDialogsLastFirstThenLocks)
{
    Options().IdleMinimizeT = 300;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    QStringList closed;
    bool closingSeen = false;
    QDialog editor(&frm), question(&frm);
    QObject::connect(&editor, &QDialog::finished, [&](int r) {
        closed << QStringLiteral("editor %1").arg(r);
        closingSeen = ClosingModalDialogs();
    });
    QObject::connect(&question, &QDialog::finished, [&](int r) { closed << QStringLiteral("question %1").arg(r); });
    // An editor (raising the counter as the entry editor does) with a question on top of it; the
    // idle tick comes while both are open.
    QTimer::singleShot(0, &frm, [&] {
        QTimer::singleShot(0, &frm, [&] {
            Idle.Ms = 300001;
            Clock += 5000;
            frm.TimerAutoMinimizeTimer();
        });
        TModalDialogGuard modal;
        question.exec();
    });
    {
        TModalDialogGuard modal;
        editor.exec();
    }
    EXPECT_EQ(closed, QStringList({"question 0", "editor 0"}));
    EXPECT_TRUE(closingSeen);
    ASSERT_EQ(fl::WaitPumping([this] { return Log.Locks == 1; }, 2000), fl::TWaitResult::Done);
    EXPECT_FALSE(ClosingModalDialogs()) << "cleared once the lock ran";
    EXPECT_FALSE(frm.isVisible());
}

namespace {
// A dialog that will not be cancelled (a copy it must finish first): only its user closes it.
class RefusingDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override { ++Refusals; }
    int Refusals = 0;
};
} // namespace

// Each lock source meets a dialog of the second database that refuses to close: the first
// database locks at once and the window goes, the user is told which database the dialog keeps
// open, and that one locks as soon as its dialog has gone; nothing is dropped.
TEST_F(MainFrameLock, ADialogThatStaysLocksTheOtherViewsAtOnceAndItsOwnOnceItCloses)
{
    QStringList& notices = FastRetriesAndNotices();
    const struct {
        const char* Name;
        std::function<void(TfrmMain&)> Ask;
    } sources[] = {
        {"Lock all", [](TfrmMain& f) { f.Action(QStringLiteral("acLockAll"))->trigger(); }},
        {"session idle",
         [this](TfrmMain& f) {
             Idle.Ms = 300001;
             f.TimerAutoMinimizeTimer();
         }},
        {"client idle",
         [this](TfrmMain& f) {
             Clock += 60001;
             f.TimerAutoMinimizeTimer();
         }},
        {"-lock of a later start", [](TfrmMain& f) { f.WMInstanceCommand(1); }},
    };
    Options().IdleMinimizeT = 300;
    Options().AutoMinimizeT = 60;
    Options().AutoMinimizeLock = true;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.Name);
        Idle.Ms = 0;
        notices.clear();
        TfrmMain frm;
        frm.ShowMainWindow();
        OpenTab(frm, QStringLiteral("/d/a.frld"));
        OpenTab(frm, QStringLiteral("/d/b.frld"));
        IDatabaseView* free = frm.ViewOfTab(1);
        IDatabaseView* held = frm.ViewOfTab(2);
        RefusingDialog dialog(held->Widget());
        bool freeLockedAtOnce = false, heldOpenMeanwhile = false, windowGone = false, told = false;
        QTimer::singleShot(0, &dialog, [&] {
            source.Ask(frm);
            freeLockedAtOnce = free->IsLocked();
            windowGone = !frm.isVisible() || frm.isMinimized();
            told = fl::WaitPumping([&] { return !notices.isEmpty(); }, 20000) == fl::TWaitResult::Done;
            heldOpenMeanwhile = !held->IsLocked();
            dialog.done(QDialog::Accepted); // its user closes it at last
        });
        {
            TModalDialogGuard modal;
            dialog.exec();
        }
        EXPECT_TRUE(freeLockedAtOnce);
        EXPECT_TRUE(windowGone);
        EXPECT_GT(dialog.Refusals, 1) << "the cancel was tried again while the lock waited";
        ASSERT_TRUE(told) << "never a silent give-up";
        EXPECT_TRUE(notices.first().contains(QStringLiteral("b.frld")) && !notices.first().contains(QStringLiteral("a.frld")))
            << notices.first().toStdString();
        EXPECT_TRUE(heldOpenMeanwhile) << "no database is locked under its dialog";
        EXPECT_EQ(fl::WaitPumping([&] { return held->IsLocked() && !frm.LockPending(); }, 20000),
                  fl::TWaitResult::Done)
            << "the lock follows once the dialog has gone";
        EXPECT_EQ(Log.Locks, 2);
        EXPECT_FALSE(ClosingModalDialogs());
        Log = FakeViewLog();
    }
}

// Lock all asked twice, the event loop turned between, while a cancelled dialog inside a tab
// still unwinds: the views lock once, after the dialog has returned to its caller.
TEST_F(MainFrameLock, TwoLockAllsWhileADialogUnwindsLockOnceAfterIt)
{
    const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm, QStringLiteral("/d/a.frld"));
    OpenTab(frm, QStringLiteral("/d/b.frld"));
    int locksUnderTheDialog = -1;
    QDialog dialog(frm.ViewOfTab(1)->Widget());
    QTimer::singleShot(0, &dialog, [&] {
        QTimer::singleShot(0, &frm, [&] { frm.Action(QStringLiteral("acLockAll"))->trigger(); });
        QCoreApplication::processEvents();
        QTimer::singleShot(0, &frm, [&] { frm.Action(QStringLiteral("acLockAll"))->trigger(); });
        QCoreApplication::processEvents();
        locksUnderTheDialog = Log.Locks;
    });
    int result = -1;
    {
        TModalDialogGuard modal;
        result = dialog.exec();
    }
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(locksUnderTheDialog, 0);
    ASSERT_EQ(fl::WaitPumping([&] { return !frm.LockPending() && Log.Locks >= 2; }, 20000), fl::TWaitResult::Done);
    QCoreApplication::processEvents();
    EXPECT_EQ(Log.Locks, 2) << "one lock of each view";
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(ClosingModalDialogs());
}

// The session's lock asked while a dialog holds the modal counter waits for it; asked again
// once the counter is down, it locks at once, and once.
TEST_F(MainFrameLock, ASessionLockDoesNothingWhileADialogIsOpen)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    {
        TModalDialogGuard modal;
        frm.LockForSession();
        EXPECT_TRUE(frm.LockPending());
    }
    EXPECT_EQ(Log.Locks, 0);
    frm.LockForSession();
    EXPECT_EQ(Log.Locks, 1);
    EXPECT_FALSE(frm.LockPending());
}

TEST_F(MainFrameLock, RestoreShowsAnExistingTopBarAndTheLockFreesIt)
{
    TopBarLog bars;
    SetTopBarFactory([&bars](bool asAppBar) { return std::make_unique<FakeTopBar>(bars, asAppBar); });
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    OpenTab(frm, QStringLiteral("/d/b.frld"));
    frm.TopBarMode();
    ASSERT_NE(TopBarWindow(), nullptr);
    frm.Action(QStringLiteral("acMinimize"))->trigger();
    EXPECT_EQ(bars.Calls.last(), QStringLiteral("hide"));
    EXPECT_TRUE(IsMinimized);
    EXPECT_FALSE(frm.isVisible()) << "the main window stays hidden behind the bar";
    frm.Action(QStringLiteral("acRestore"))->trigger();
    EXPECT_EQ(bars.Calls.last(), QStringLiteral("show"));
    EXPECT_EQ(Options().LastState, 2);
    EXPECT_FALSE(frm.isVisible());

    frm.Action(QStringLiteral("acLockAll"))->trigger();
    EXPECT_EQ(Log.Locks, 2);
    EXPECT_EQ(bars.Calls.last(), QStringLiteral("hide"));
    EXPECT_EQ(TopBarWindow(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(bars.Freed, 1);
    // No bar any more: the restore shows the main window.
    frm.Action(QStringLiteral("acRestore"))->trigger();
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(Options().LastState, 0);
}

TEST_F(MainFrameLock, EndOfSessionAsksLikeExitAndARefusalKeepsTheSession)
{
    Options().CloseAsMinimize = true;
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    Log.RefuseClose = true;
    EXPECT_FALSE(frm.QueryEndSession(true));
    EXPECT_FALSE(frm.isMinimized()) << "\"CloseAsMinimize\" does not apply to the end of the session";
    EXPECT_EQ(frm.PageControl()->count(), 2);
    // Without a question allowed the databases are locked (and saved) instead.
    EXPECT_TRUE(frm.QueryEndSession(false));
    EXPECT_EQ(Log.Locks, 1);
    Log.RefuseClose = false;
    EXPECT_TRUE(frm.QueryEndSession(true));
    EXPECT_EQ(frm.PageControl()->count(), 1);
    // A later close of the window asks by "CloseAsMinimize" again.
    frm.ShowMainWindow();
    EXPECT_FALSE(frm.close());
}

TEST_F(MainFrameLock, EndFromOutsideLetsTheDialogsUnwindThenSavesWithoutAQuestion)
{
    const struct {
        const char* Name;
        bool Dialog;   // a box runs on the stack of code inside a tab, parented into the tab
        bool SaveFails;
    } cases[] = {{"nothing open", false, false}, {"box in a tab", true, false}, {"box, save fails", true, true}};
    // The test's loop stands for the program's message loop; the box runs one deeper.
    const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Log = FakeViewLog();
        Log.RefuseClose = true; // a question would keep the window open: none may be asked
        Log.FailEndSave = c.SaveFails;
        Options().CloseAsMinimize = true;
        Options().AutoSave = false;
        const QString optionsFile = Dm->IniFileObject()->FileName();
        QFile::remove(optionsFile);
        int closed = 0, tabsWhenTheBoxReturned = -1, boxResult = -1;
        {
            TfrmMain frm;
            frm.ShowMainWindow();
            OpenTab(frm);
            OpenTab(frm, QStringLiteral("/d/b.frld"));
            QEventLoop loop;
            QObject::connect(&frm, &TfrmMain::Closed, &loop, [&] {
                ++closed;
                loop.quit();
            });
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            QTimer::singleShot(0, &frm, [&] {
                if (!c.Dialog) {
                    frm.EndSession();
                    return;
                }
                QDialog box(frm.PageControl()->widget(2));
                QTimer::singleShot(0, &box, [&] {
                    frm.EndSession();
                    frm.EndSession(); // a second signal changes nothing
                });
                boxResult = box.exec();
                // Back in the code of the tab: it is still there.
                tabsWhenTheBoxReturned = frm.PageControl()->count();
            });
            loop.exec();
            EXPECT_TRUE(frm.IsClosed());
            EXPECT_FALSE(frm.isMinimized()) << "\"CloseAsMinimize\" does not apply";
            EXPECT_EQ(frm.PageControl()->count(), 1);
        }
        EXPECT_EQ(closed, 1);
        if (c.Dialog) {
            EXPECT_EQ(boxResult, QDialog::Rejected);
            EXPECT_EQ(tabsWhenTheBoxReturned, 3);
        }
        EXPECT_EQ(Log.EndSaves, 2) << "each changed database is saved without a question";
        EXPECT_EQ(Log.Closed, 2);
        EXPECT_FALSE(ClosingModalDialogs());
        EXPECT_EQ(ModalDialogCount(), 0);
        // The options went to the file.
        EXPECT_FALSE(TFLIniFile(optionsFile).ReadBool(QStringLiteral("Options"), QStringLiteral("AutoSave"), true));
    }
}

TEST_F(MainFrameLock, SessionManagerEndWhileADialogRunsFreesNoTabUnderIt)
{
    const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    OpenTab(frm, QStringLiteral("/d/b.frld"));
    // The question allowed: the views agree, the box is cancelled, every tab stays until the end.
    // Refused: the log-out is cancelled and the box stays. No question: the lock waits for the box.
    const struct {
        bool MayAsk, Refuse, Allowed;
        int BoxResult;
        int LocksAfter;
    } cases[] = {{true, false, true, QDialog::Rejected, 0},
                 {true, true, false, QDialog::Accepted, 0},
                 {false, false, true, QDialog::Rejected, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MayAsk ? (c.Refuse ? "refused" : "asked") : "no question");
        Log = FakeViewLog();
        Log.RefuseClose = c.Refuse;
        bool allowed = !c.Allowed;
        int tabsInside = -1, locksInside = -1, boxResult = -1;
        QEventLoop loop;
        QTimer::singleShot(0, &frm, [&] {
            QDialog box(frm.PageControl()->widget(1));
            QTimer::singleShot(0, &box, [&] {
                allowed = frm.QueryEndSession(c.MayAsk);
                tabsInside = frm.PageControl()->count();
                locksInside = Log.Locks;
                // A refusal leaves the box to its user.
                if (box.isVisible()) box.accept();
            });
            boxResult = box.exec();
            loop.quit();
        });
        loop.exec();
        EXPECT_EQ(allowed, c.Allowed);
        EXPECT_EQ(tabsInside, 3);
        EXPECT_EQ(locksInside, 0);
        EXPECT_EQ(boxResult, c.BoxResult);
        EXPECT_EQ(fl::WaitPumping([&] { return Log.Locks == c.LocksAfter; }, 5000), fl::TWaitResult::Done);
        EXPECT_EQ(frm.PageControl()->count(), 3);
        frm.ShowMainWindow();
    }
    EXPECT_FALSE(ClosingModalDialogs());
}

TEST_F(MainFrameLock, EveryReleaseStepRunsAfterAFailedOneAndTheFirstErrorIsShownOnce)
{
    QStringList steps;
    TfrmMain::ReleaseStepProbe() = [&steps](const char* step) {
        steps << QString::fromLatin1(step);
        if (steps.size() <= 2) throw Exception(QStringLiteral("failure %1").arg(steps.size()));
    };
    {
        TfrmMain frm;
        AnswerNextMessageBox();
    }
    EXPECT_EQ(steps, QStringList({"hot keys", "clipboard", "session", "pipe server", "inhibitors", "tray", "top bar"}));
    EXPECT_EQ(BoxText, QStringLiteral("failure 1"));
}

} // namespace

namespace {
// Counts the server sign-offs of "Lock all" (always signed on).
class LogoffCountingManager : public FakeManager {
public:
    using FakeManager::FakeManager;
    bool ServerSignedOn() const override { return true; }
    void ServerLogoff() override { ++Logoffs; }
    int Logoffs = 0;
};

// A dialog that will not close while it finishes a copy: a cancel meant for every dialog is
// refused; its user's own Escape asks first whether to drop the input (the user keeps it).
class CopyingDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override
    {
        if (ClosingModalDialogs()) ++Cancels;
        else ++Questions;
    }
    int Cancels = 0;
    int Questions = 0;
};

// A view whose close asks whether to keep its changes in a modal question: Yes lets the close
// go on, Cancel (or any cancel of the question) keeps the client running.
class AskingOnCloseView : public FakeView {
public:
    AskingOnCloseView(const TCurFile& file, QWidget* parent, FakeViewLog& log, int& questions)
        : FakeView(file, parent, log), FQuestions(questions)
    {
    }
    bool CanContinueOnSave() override
    {
        QDialog question(Widget());
        const bool answer = question.exec() == QDialog::Accepted;
        ++FQuestions;
        return answer;
    }

private:
    int& FQuestions;
};
} // namespace

// A server call waits in a loop of its own without any dialog: a lock asked meanwhile (the
// session's or Lock all) hides the window and locks at once; no lock stays waiting, so nothing
// tells the user of a dialog that does not exist.
TEST_F(MainFrameLock, ALockDuringAServerWaitWithoutADialogLocksAtOnce)
{
    QStringList& notices = FastRetriesAndNotices();
    const struct {
        const char* Name;
        std::function<void(TfrmMain&)> Ask;
    } sources[] = {
        {"session lock", [](TfrmMain& f) { f.LockForSession(); }},
        {"session lock, then Lock all",
         [](TfrmMain& f) {
             f.LockForSession();
             f.Action(QStringLiteral("acLockAll"))->trigger();
         }},
        {"Lock all", [](TfrmMain& f) { f.Action(QStringLiteral("acLockAll"))->trigger(); }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.Name);
        notices.clear();
        Log = FakeViewLog();
        // The test's loop stands for the program's message loop; the server call waits one deeper.
        const QScopedValueRollback<int> level(TfrmMain::MessageLoopLevel(), 1);
        TfrmMain frm;
        frm.ShowMainWindow();
        OpenTab(frm, QStringLiteral("/d/a.frld"));
        OpenTab(frm, QStringLiteral("/d/b.frld"));
        bool lockedAtOnce = false, hiddenAtOnce = false, waitingAfter = true;
        QEventLoop program;
        QTimer::singleShot(0, &program, [&] {
            bool replied = false;
            QTimer::singleShot(0, &frm, [&] {
                source.Ask(frm);
                lockedAtOnce = frm.ViewOfTab(1)->IsLocked() && frm.ViewOfTab(2)->IsLocked();
                hiddenAtOnce = !frm.isVisible() || frm.isMinimized();
                waitingAfter = frm.LockPending();
                replied = true;
            });
            fl::WaitPumping([&] { return replied; }, 20000); // the server call's wait
            program.quit();
        });
        program.exec();
        EXPECT_TRUE(lockedAtOnce);
        EXPECT_TRUE(hiddenAtOnce);
        EXPECT_FALSE(waitingAfter) << "no lock waits for a wait without a dialog";
        EXPECT_EQ(Log.Locks, 2) << "each view locked once";
        EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    }
}

// Lock all waits for a dialog of a view; the dialog's user closes it and chooses Exit at once:
// the waiting lock does not cancel Exit's question (nothing locks while it asks), and the
// lock follows the answer: after Cancel the client runs on locked, after Yes it closes.
TEST_F(MainFrameLock, AWaitingLockLeavesExitsQuestionToItsUserAndFollowsTheAnswer)
{
    QStringList& notices = FastRetriesAndNotices();
    int questions = 0;
    SetViewFactory([this, &questions](const TCurFile& f, QWidget* parent) {
        auto* v = new AskingOnCloseView(f, parent, Log, questions);
        v->FLoaded = true;
        return v;
    });
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "Cancel");
        notices.clear();
        questions = 0;
        Log = FakeViewLog();
        TfrmMain frm;
        frm.ShowMainWindow();
        OpenTab(frm);
        IDatabaseView* view = frm.ViewOfTab(1);
        {
            CopyingDialog copying(view->Widget());
            QTimer::singleShot(0, &copying, [&] {
                frm.Action(QStringLiteral("acLockAll"))->trigger();
                fl::WaitPumping([&] { return copying.Cancels > 1; }, 20000);
                copying.done(QDialog::Accepted); // its user closes it
            });
            TModalDialogGuard modal;
            copying.exec();
        }
        ASSERT_TRUE(frm.LockPending());
        ASSERT_FALSE(view->IsLocked()) << "its dialog kept it open";
        // Exit, before the waiting lock looked again; the question waits for its user, who answers
        // once the lock has waited its whole time for cancelling.
        bool lockedDuringTheQuestion = true;
        auto answer = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* q = qobject_cast<QDialog*>(w); q && q->isVisible() && q->parentWidget() == view->Widget()) {
                    fl::WaitPumping([&] { return !notices.isEmpty() || !q->isVisible(); }, 20000);
                    lockedDuringTheQuestion = view->IsLocked();
                    if (q->isVisible()) q->done(yes ? QDialog::Accepted : QDialog::Rejected);
                    return;
                }
        };
        QTimer::singleShot(0, &frm, answer);
        frm.Action(QStringLiteral("acExit"))->trigger();
        EXPECT_EQ(questions, 1);
        EXPECT_FALSE(lockedDuringTheQuestion) << "nothing locks while Exit asks";
        EXPECT_EQ(frm.IsClosed(), yes) << "the question was answered by its user, not cancelled";
        if (!yes) {
            EXPECT_EQ(fl::WaitPumping([&] { return view->IsLocked() && !frm.LockPending(); }, 20000),
                      fl::TWaitResult::Done)
                << "the lock follows the answer";
            EXPECT_FALSE(ClosingModalDialogs());
        }
    }
}

// A lock waits for a dialog that refuses the cancel: between the cancels that dialog is asked
// as usual, so its user's own Escape gets its question, and the lock follows once it has gone.
TEST_F(MainFrameLock, ADialogThatRefusesTheCancelKeepsItsOwnQuestionWhileTheLockWaits)
{
    FastRetriesAndNotices();
    const struct {
        const char* Name;
        std::function<void(TfrmMain&)> Ask;
    } sources[] = {
        {"Lock all", [](TfrmMain& f) { f.Action(QStringLiteral("acLockAll"))->trigger(); }},
        {"session lock", [](TfrmMain& f) { f.LockForSession(); }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.Name);
        Log = FakeViewLog();
        TfrmMain frm;
        frm.ShowMainWindow();
        OpenTab(frm);
        CopyingDialog copying(frm.ViewOfTab(1)->Widget());
        bool flagSetBetweenCancels = true;
        QTimer::singleShot(0, &copying, [&] {
            source.Ask(frm);
            fl::WaitPumping([&] { return copying.Cancels > 2; }, 20000);
            flagSetBetweenCancels = ClosingModalDialogs();
            copying.reject(); // Escape by its user
            copying.done(QDialog::Accepted);
        });
        {
            TModalDialogGuard modal;
            copying.exec();
        }
        EXPECT_GT(copying.Cancels, 2);
        EXPECT_FALSE(flagSetBetweenCancels);
        EXPECT_EQ(copying.Questions, 1) << "its user's Escape asked";
        EXPECT_EQ(fl::WaitPumping([&] { return Log.Locks == 1 && !frm.LockPending(); }, 20000), fl::TWaitResult::Done);
        EXPECT_FALSE(ClosingModalDialogs());
    }
}

namespace {
// A dialog whose cancel lets the session ask for a lock while the cancel is under way (its
// handlers run in the cancel's turn of the event loop).
class LockingOnCancelDialog : public QDialog {
public:
    LockingOnCancelDialog(QWidget* parent, TfrmMain& main) : QDialog(parent), FMain(main) {}
    void reject() override
    {
        QDialog::reject();
        FMain.LockForSession();
    }

private:
    TfrmMain& FMain;
};
} // namespace

// A lock asked while the dialogs are being cancelled for another joins it: the lock runs once
// (one sign-off of the server), after the dialog has returned.
TEST_F(MainFrameLock, ALockAskedWhileTheDialogsAreCancelledRunsTheLockOnce)
{
    LogoffCountingManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) -> IManager* { return manager = new LogoffCountingManager(parent); });
    TfrmMain frm;
    frm.ShowMainWindow();
    ASSERT_NE(manager, nullptr);
    OpenTab(frm);
    LockingOnCancelDialog dialog(&frm, frm);
    int locksUnderTheDialog = -1;
    QTimer::singleShot(0, &dialog, [&] {
        frm.Action(QStringLiteral("acLockAll"))->trigger();
        locksUnderTheDialog = Log.Locks;
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(locksUnderTheDialog, 0);
    ASSERT_EQ(fl::WaitPumping([&] { return Log.Locks == 1 && !frm.LockPending(); }, 20000), fl::TWaitResult::Done);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->Logoffs, 1) << "one lock";
    EXPECT_FALSE(frm.isVisible());
}

// The session bus delivers many lock requests while a dialog refuses the cancel: they join the
// waiting lock without using up its time for cancelling; the notice comes only once that time
// is up.
TEST_F(MainFrameLock, ABurstOfLockRequestsDoesNotUseUpTheWaitingLocksTime)
{
    QStringList& notices = FastRetriesAndNotices();
    TfrmMain frm;
    frm.ShowMainWindow();
    OpenTab(frm);
    RefusingDialog dialog(frm.ViewOfTab(1)->Widget());
    bool toldAfterTheBurst = true, cancelledAfterTheBurst = false, toldAtLast = false;
    QTimer::singleShot(0, &dialog, [&] {
        for (int i = 0; i < 300; ++i) frm.LockForSession();
        toldAfterTheBurst = !notices.isEmpty();
        const int refusals = dialog.Refusals;
        cancelledAfterTheBurst =
            fl::WaitPumping([&] { return dialog.Refusals > refusals; }, 20000) == fl::TWaitResult::Done;
        toldAtLast = fl::WaitPumping([&] { return !notices.isEmpty(); }, 60000) == fl::TWaitResult::Done;
        dialog.done(QDialog::Accepted);
    });
    {
        TModalDialogGuard modal;
        dialog.exec();
    }
    EXPECT_FALSE(toldAfterTheBurst);
    EXPECT_TRUE(cancelledAfterTheBurst) << "the cancelling goes on";
    EXPECT_TRUE(toldAtLast);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(fl::WaitPumping([&] { return Log.Locks == 1 && !frm.LockPending(); }, 20000), fl::TWaitResult::Done);
}
