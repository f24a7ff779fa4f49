// The session's lock, disconnect, suspend and shutdown reaching the main window through the
// session monitor, with logind and a screen saver faked on a private bus; and the session's idle
// time from the screen saver.
#include "ShellTestEnv.h"

#include "../fakes/FakeLogind.h"
#include "../fakes/FakeShellPeers.h"
#include "platform/flIdleTime.h"
#include "platform/flSessionMonitor.h"
#include "platform/flWait.h"
#include "services/flModalDialogs.h"
#include "shell/flMainFrame.h"

#include <QAction>
#include <QDialog>
#include <QScopeGuard>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace {

bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 3000)
{
    return fl::WaitPumping(done, ms) == fl::TWaitResult::Done;
}

// A view that notes, when it locks, whether the suspend was still held back and whether a
// dialog was still on screen.
class WatchedView : public FakeView {
public:
    WatchedView(const TCurFile& f, QWidget* parent, FakeViewLog& log, std::function<void()> onLock)
        : FakeView(f, parent, log), FOnLock(std::move(onLock))
    {
        FLoaded = true;
    }
    void LockView() override
    {
        if (FOnLock) FOnLock();
        FakeView::LockView();
    }

private:
    std::function<void()> FOnLock;
};

class SessionLock : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_FALSE(Bus.Address().isEmpty()) << "dbus-daemon did not start";
        Fake = std::make_unique<FakeSessionServices>(Bus.Address());
        ASSERT_TRUE(Fake->Ok);
        const QString address = Bus.Address();
        TfrmMain::SessionMonitorProbe() = [address] {
            const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("client-bus"));
            return std::make_unique<fl::TSessionMonitor>(bus, bus);
        };
        StartDataModule();
        SetViewFactory([this](const TCurFile& f, QWidget* parent) {
            return new WatchedView(f, parent, Log, [this] {
                SleepHeldAtLock << Fake->Manager.Held(QStringLiteral("sleep"));
                ShutdownHeldAtLock << Fake->Manager.Held(QStringLiteral("shutdown"));
                DialogOpenAtLock << (Dialog && Dialog->isVisible());
            });
        });
    }
    void TearDown() override
    {
        TfrmMain::SessionMonitorProbe() = nullptr;
        Fake.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client-bus"));
        IsMinimized = false;
        // A flag left set would close a later test's dialogs unasked.
        SetClosingModalDialogs(false);
        ShellTest::TearDown();
    }
    // A main window with loaded databases whose monitor listens to the session.
    std::unique_ptr<TfrmMain> StartClient(int databases = 1)
    {
        auto frm = std::make_unique<TfrmMain>();
        frm->ShowMainWindow();
        for (int i = 0; i < databases; ++i) {
            TCurFile file;
            file.DisplayFileName = QStringLiteral("/d/db%1.frld").arg(i);
            frm->InitializeTab(file);
        }
        frm->PageControl()->setCurrentIndex(1);
        frm->PageControl1Change();
        EXPECT_NE(frm->SessionMonitor(), nullptr);
        // The session is known and the signal rules have reached the bus.
        EXPECT_TRUE(PumpUntil([&] { return !frm->SessionMonitor()->SessionPath().isEmpty(); }));
        fl::SleepPumping(150, nullptr, 10);
        return frm;
    }

    PrivateBus Bus;
    std::unique_ptr<FakeSessionServices> Fake;
    FakeViewLog Log;
    QList<bool> SleepHeldAtLock, ShutdownHeldAtLock, DialogOpenAtLock;
    QDialog* Dialog = nullptr;
};

TEST_F(SessionLock, SessionLockLocksOnlyWithSuspendMinimize)
{
    const struct {
        const char* Event;
        std::function<void(FakeSessionServices&)> Send;
    } events[] = {
        {"logind Lock", [](FakeSessionServices& f) { f.SessionLock(); }},
        {"LockedHint", [](FakeSessionServices& f) { f.SessionProperty(QStringLiteral("LockedHint"), true); }},
        {"screen saver", [](FakeSessionServices& f) { f.ScreenSaverActive(true); }},
    };
    for (const auto& e : events)
        for (bool suspendMinimize : {true, false}) {
            Log = FakeViewLog();
            Options().SuspendMinimize = suspendMinimize;
            Options().SessionChangeMinimize = true; // does not matter for a lock
            auto frm = StartClient();
            e.Send(*Fake);
            if (suspendMinimize) {
                EXPECT_TRUE(PumpUntil([this] { return Log.Locks == 1; })) << e.Event;
                EXPECT_FALSE(frm->isVisible()) << e.Event;
            } else {
                fl::SleepPumping(300, nullptr, 10);
                EXPECT_EQ(Log.Locks, 0) << e.Event;
                EXPECT_TRUE(frm->isVisible()) << e.Event;
            }
        }
    // The screen saver's end and an unlock do nothing.
    Log = FakeViewLog();
    Options().SuspendMinimize = true;
    auto frm = StartClient();
    Fake->ScreenSaverActive(false);
    Fake->SessionProperty(QStringLiteral("LockedHint"), false);
    fl::SleepPumping(300, nullptr, 10);
    EXPECT_EQ(Log.Locks, 0);
}

TEST_F(SessionLock, DisconnectLocksWithSessionChangeMinimize)
{
    for (bool sessionChange : {true, false}) {
        Log = FakeViewLog();
        Options().SessionChangeMinimize = sessionChange;
        Options().SuspendMinimize = false;
        auto frm = StartClient();
        Fake->SessionProperty(QStringLiteral("Active"), true);
        fl::SleepPumping(200, nullptr, 10);
        EXPECT_EQ(Log.Locks, 0) << "becoming active locks nothing";
        Fake->SessionProperty(QStringLiteral("Active"), false);
        if (sessionChange) EXPECT_TRUE(PumpUntil([this] { return Log.Locks == 1; }));
        else {
            fl::SleepPumping(300, nullptr, 10);
            EXPECT_EQ(Log.Locks, 0);
        }
    }
}

TEST_F(SessionLock, SuspendLocksTwoViewsBeforeTheInhibitorIsReleased)
{
    Options().SuspendMinimize = true;
    auto frm = StartClient(2);
    ASSERT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("sleep")); }));
    EXPECT_EQ(Fake->Manager.Inhibits.front().Mode, QStringLiteral("delay"));

    Fake->PrepareForSleep(true);
    ASSERT_TRUE(PumpUntil([this] { return Log.Locks == 2; }));
    EXPECT_EQ(SleepHeldAtLock, QList<bool>({true, true})) << "both views locked while the suspend waited";
    EXPECT_TRUE(PumpUntil([this] { return !Fake->Manager.Held(QStringLiteral("sleep")); }))
        << "then the suspend may go on";
    EXPECT_TRUE(Fake->Manager.Held(QStringLiteral("shutdown")));

    // Back from the suspend: the next one is held back again.
    Fake->PrepareForSleep(false);
    EXPECT_TRUE(PumpUntil([this] { return Fake->Manager.Count(QStringLiteral("sleep")) == 2; }));
    EXPECT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("sleep")); }));
}

TEST_F(SessionLock, WithoutSuspendMinimizeNoSuspendIsHeldBackAndNothingLocks)
{
    Options().SuspendMinimize = false;
    auto frm = StartClient();
    ASSERT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("shutdown")); }));
    EXPECT_EQ(Fake->Manager.Count(QStringLiteral("sleep")), 0);
    Fake->PrepareForSleep(true);
    fl::SleepPumping(300, nullptr, 10);
    EXPECT_EQ(Log.Locks, 0);
}

TEST_F(SessionLock, ShutdownLocksAllBeforeTheInhibitorIsReleased)
{
    Options().SuspendMinimize = false;
    auto frm = StartClient(2);
    ASSERT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("shutdown")); }));
    Fake->PrepareForShutdown(true);
    ASSERT_TRUE(PumpUntil([this] { return Log.Locks == 2; }));
    EXPECT_EQ(ShutdownHeldAtLock, QList<bool>({true, true}));
    EXPECT_TRUE(PumpUntil([this] { return !Fake->Manager.Held(QStringLiteral("shutdown")); }));
}

TEST_F(SessionLock, LockWithAModalDialogOpenCancelsItAndLocks)
{
    Options().SuspendMinimize = true;
    auto frm = StartClient();
    QDialog editor(frm.get());
    Dialog = &editor;
    QTimer::singleShot(100, frm.get(), [this] { Fake->SessionLock(); });
    int result = -1;
    {
        TModalDialogGuard modal; // as the entry editor holds it
        result = editor.exec();
    }
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_TRUE(PumpUntil([this] { return Log.Locks == 1; }));
    EXPECT_EQ(DialogOpenAtLock, QList<bool>{false}) << "no database is locked under an open dialog";
    EXPECT_FALSE(frm->isVisible());
    Dialog = nullptr;
}

TEST_F(SessionLock, SuspendWithAModalDialogOpenStillLocksBeforeItIsReleased)
{
    Options().SuspendMinimize = true;
    auto frm = StartClient();
    ASSERT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("sleep")); }));
    QDialog editor(frm.get());
    Dialog = &editor;
    QTimer::singleShot(100, frm.get(), [this] { Fake->PrepareForSleep(true); });
    {
        TModalDialogGuard modal;
        editor.exec();
    }
    ASSERT_TRUE(PumpUntil([this] { return Log.Locks == 1; }));
    EXPECT_EQ(SleepHeldAtLock, QList<bool>{true});
    EXPECT_TRUE(PumpUntil([this] { return !Fake->Manager.Held(QStringLiteral("sleep")); }));
    Dialog = nullptr;
}

TEST_F(SessionLock, DestructionGivesTheInhibitorsBack)
{
    Options().SuspendMinimize = true;
    {
        auto frm = StartClient();
        ASSERT_TRUE(PumpUntil([this] {
            return Fake->Manager.Held(QStringLiteral("sleep")) && Fake->Manager.Held(QStringLiteral("shutdown"));
        }));
    }
    EXPECT_TRUE(PumpUntil([this] {
        return !Fake->Manager.Held(QStringLiteral("sleep")) && !Fake->Manager.Held(QStringLiteral("shutdown"));
    }));
}

TEST_F(SessionLock, SignalsFromAnotherSenderAreIgnored)
{
    Options().SuspendMinimize = true;
    Options().SessionChangeMinimize = true;
    auto frm = StartClient();
    // Any other program on the bus claiming to be logind or the screen saver.
    QDBusConnection other = QDBusConnection::connectToBus(Bus.Address(), QStringLiteral("impostor"));
    for (auto [path, iface, name, args] :
         std::initializer_list<std::tuple<QString, QString, QString, QVariantList>>{
             {Fake->Manager.SessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {}},
             {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
              QStringLiteral("ActiveChanged"), {true}},
             {QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
              QStringLiteral("PrepareForSleep"), {true}}}) {
        QDBusMessage m = QDBusMessage::createSignal(path, iface, name);
        m.setArguments(args);
        other.send(m);
    }
    fl::SleepPumping(300, nullptr, 10);
    EXPECT_EQ(Log.Locks, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST_F(SessionLock, IdleTimeComesFromTheScreenSaverWhenItAnswers)
{
    // The screen saver answers from a thread of its own, as another program would.
    QThread thread;
    Fake->ScreenSaver.moveToThread(&thread);
    thread.start();
    Fake->ScreenSaver.IdleMs = 123456;
    const QDBusConnection bus = QDBusConnection::connectToBus(Bus.Address(), QStringLiteral("idle-bus"));
    std::unique_ptr<fl::IIdleSource> source = fl::CreateDBusIdleSource(bus);
    ASSERT_NE(source, nullptr);
    uint32_t ms = 0;
    ASSERT_TRUE(source->IdleMilliseconds(ms));
    EXPECT_EQ(ms, 123456u);
    thread.quit();
    thread.wait();
    // Nobody answering: no source, the idle rule is off.
    Fake.reset();
    EXPECT_EQ(fl::CreateDBusIdleSource(bus), nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("idle-bus"));
}

} // namespace

namespace {
// A view whose command still runs when it is asked to lock: its lock waits, and follows (as the
// database view's does) once Finish ends the command.
class BusyView : public WatchedView {
public:
    using WatchedView::WatchedView;
    void LockView() override { FWaits = true; }
    bool LockWaits() const override { return FWaits; }
    void Finish(TfrmMain& main)
    {
        if (!std::exchange(FWaits, false)) return;
        WatchedView::LockView();
        main.SignOffWhenViewsLocked();
    }

private:
    bool FWaits = false;
};

// Signed on to the server; counts its sign-offs.
class SignedOnManager : public FakeManager {
public:
    using FakeManager::FakeManager;
    bool ServerSignedOn() const override { return true; }
    void ServerLogoff() override { ++Logoffs; }
    int Logoffs = 0;
};
} // namespace

// Suspend and shutdown are held back until every database is locked, also a database whose lock
// waits for its view's command: they go on once that lock has run.
TEST_F(SessionLock, SuspendAndShutdownWaitForALockThatFollowsAViewsCommand)
{
    Options().SuspendMinimize = true;
    BusyView* busy = nullptr;
    SetViewFactory([this, &busy](const TCurFile& f, QWidget* parent) -> IDatabaseView* {
        if (busy) return new WatchedView(f, parent, Log, nullptr);
        return busy = new BusyView(f, parent, Log, nullptr);
    });
    for (const char* what : {"sleep", "shutdown"}) {
        SCOPED_TRACE(what);
        busy = nullptr;
        Log.Locks = 0;
        const QString inhibitor = QString::fromLatin1(what);
        auto frm = StartClient(2);
        ASSERT_TRUE(PumpUntil([&] { return Fake->Manager.Held(inhibitor); }));
        if (inhibitor == QLatin1String("sleep")) Fake->PrepareForSleep(true);
        else Fake->PrepareForShutdown(true);
        // The idle view locked; the busy one's lock waits for its command.
        ASSERT_TRUE(PumpUntil([&] { return Log.Locks == 1 && busy->LockWaits(); }));
        EXPECT_TRUE(Fake->Manager.Held(inhibitor)) << "held while a lock waits";
        busy->Finish(*frm);
        EXPECT_EQ(Log.Locks, 2);
        EXPECT_FALSE(Fake->Manager.Held(inhibitor)) << "released once the last lock ran";
        if (inhibitor == QLatin1String("sleep")) Fake->PrepareForSleep(false);
    }
}

// The machine sleeps and wakes while a busy view's lock still waits: that late lock must not give
// up the inhibitor the monitor kept for the next suspend, which is then held until the views are
// locked again.
TEST_F(SessionLock, AResumeBeforeTheWaitingLockRanKeepsTheNextSuspendHeld)
{
    Options().SuspendMinimize = true;
    BusyView* busy = nullptr;
    SetViewFactory([this, &busy](const TCurFile& f, QWidget* parent) -> IDatabaseView* {
        if (busy) return new WatchedView(f, parent, Log, nullptr);
        return busy = new BusyView(f, parent, Log, nullptr);
    });
    auto frm = StartClient(2);
    bool resumed = false;
    // Connected after the main window's handler: set once the window has seen the resume.
    QObject::connect(frm->SessionMonitor(), &fl::TSessionMonitor::PrepareForSleep, frm.get(),
                     [&resumed](bool start) { resumed = resumed || !start; });
    ASSERT_TRUE(PumpUntil([&] { return Fake->Manager.Held(QStringLiteral("sleep")); }));
    Fake->PrepareForSleep(true);
    ASSERT_TRUE(PumpUntil([&] { return Log.Locks == 1 && busy->LockWaits(); }));
    // The system suspended without waiting for the busy view, and is back.
    Fake->PrepareForSleep(false);
    ASSERT_TRUE(PumpUntil([&] { return resumed; }));
    busy->Finish(*frm);
    EXPECT_EQ(Log.Locks, 2);
    EXPECT_TRUE(Fake->Manager.Held(QStringLiteral("sleep"))) << "the next suspend is held";

    Fake->PrepareForSleep(true);
    EXPECT_TRUE(PumpUntil([&] { return !Fake->Manager.Held(QStringLiteral("sleep")); }))
        << "and goes on once everything is locked";
}

// "Lock all" signs off the server only once a view's waiting lock has run. When the user comes
// back first (the window restored), that owed sign-off is cancelled: the later lock does not end
// a session that may be in use again.
TEST_F(SessionLock, ARestoreCancelsTheSignOffLockAllStillOwes)
{
    SignedOnManager* manager = nullptr;
    SetManagerFactory([&manager](QWidget* parent) -> IManager* { return manager = new SignedOnManager(parent); });
    BusyView* busy = nullptr;
    SetViewFactory([this, &busy](const TCurFile& f, QWidget* parent) -> IDatabaseView* {
        return busy = new BusyView(f, parent, Log, nullptr);
    });
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restored" : "not restored");
        auto frm = StartClient(1);
        ASSERT_NE(manager, nullptr);
        frm->Action(QStringLiteral("acLockAll"))->trigger();
        ASSERT_TRUE(busy->LockWaits());
        EXPECT_TRUE(frm->LockAllOwesSignOff());
        EXPECT_EQ(manager->Logoffs, 0) << "the waiting view's requests still need the session";
        if (restore) frm->Action(QStringLiteral("acRestore"))->trigger();
        busy->Finish(*frm);
        EXPECT_EQ(manager->Logoffs, restore ? 0 : 1);
        EXPECT_FALSE(frm->LockAllOwesSignOff());
    }
}

namespace {
// A dialog that will not be cancelled (a copy it must finish first): only its user closes it.
class StubbornDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override { ++Refusals; }
    int Refusals = 0;
};

// A dialog that asks before it drops its input, as the entry editor does, unless the dialogs are
// being closed for a lock; its user answers "keep editing".
class AskingDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override
    {
        if (ClosingModalDialogs()) {
            QDialog::reject();
            return;
        }
        ++Questions;
    }
    int Questions = 0;
};
} // namespace

// A suspend finds a dialog that never closes and belongs to no database: the databases lock at
// once and the suspend goes on; the closing of dialogs ends once the dialog has gone, so the next
// dialog the user opens asks before it closes, as always.
TEST_F(SessionLock, ADialogThatNeverClosesLeavesTheNextDialogItsQuestion)
{
    Options().SuspendMinimize = true;
    TfrmMain::LockRetryMsProbe() = 1;
    auto retries = qScopeGuard([] { TfrmMain::LockRetryMsProbe() = 0; });
    auto frm = StartClient();
    ASSERT_TRUE(PumpUntil([this] { return Fake->Manager.Held(QStringLiteral("sleep")); }));

    StubbornDialog stubborn(frm.get());
    Dialog = &stubborn;
    bool suspendReleased = false;
    QTimer::singleShot(0, &stubborn, [&] {
        Fake->PrepareForSleep(true);
        suspendReleased = fl::WaitPumping([this] { return !Fake->Manager.Held(QStringLiteral("sleep")); },
                                          120000) == fl::TWaitResult::Done;
        // The lock keeps cancelling it for a while.
        fl::WaitPumping([&] { return stubborn.Refusals > 1; }, 20000);
        stubborn.done(QDialog::Accepted); // its user closes it at last
    });
    {
        TModalDialogGuard modal;
        stubborn.exec();
    }
    Dialog = nullptr;
    ASSERT_TRUE(suspendReleased);
    EXPECT_GT(stubborn.Refusals, 1) << "the cancel was tried again while the lock waited";
    EXPECT_EQ(Log.Locks, 1) << "the database the dialog does not belong to locked at once";
    EXPECT_EQ(DialogOpenAtLock, QList<bool>{true});
    EXPECT_TRUE(PumpUntil([&] { return !frm->LockPending(); }));
    EXPECT_FALSE(ClosingModalDialogs());

    // Escape in the next dialog asks; the dialog stays open with its input.
    AskingDialog next(frm.get());
    bool openAfterEscape = false;
    QTimer::singleShot(0, &next, [&] {
        next.reject();
        openAfterEscape = next.isVisible();
        next.done(QDialog::Accepted);
    });
    {
        TModalDialogGuard modal;
        next.exec();
    }
    EXPECT_EQ(next.Questions, 1);
    EXPECT_TRUE(openAfterEscape) << "not closed unasked";
}
