// Locking every database, minimizing and restoring the main window, the idle rules of the
// auto-minimize timer, and the desktop session's lock, disconnect, suspend and shutdown.
#include "platform/flIdleTime.h"
#include "platform/flMessages.h"
#include "platform/flSessionMonitor.h"
#include "platform/flWait.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flUtilitiesForms.h"
#include "shell/flDialogCloser.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameTray.h"
#include "shell/flMessageIds.h"
#include "tools/flOptionsFile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <utility>
#include <QWindowStateChangeEvent>
#include <algorithm>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace {

constexpr int AutoMinimizeIdleMs = 5000;

uint32_t LockNow()
{
    const auto& probe = TfrmMain::TickProbe();
    return probe ? probe() : fl::GetTickCount32();
}

} // namespace

// Notes the client's own input (the tick the auto-minimize rule measures from) and follows the
// main window's minimize and restore, whoever caused them.
class TInputTickFilter final : public QObject {
public:
    explicit TInputTickFilter(TfrmMain* main) : QObject(main), FMain(main) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            // Alt combinations are the system's keys (menus, window commands), not input.
            if (!(static_cast<QKeyEvent*>(e)->modifiers() & Qt::AltModifier)) Note();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::WindowActivate:
            Note();
            break;
        case QEvent::Wheel:
            if (static_cast<QWheelEvent*>(e)->angleDelta().y() != 0) Note();
            break;
        case QEvent::Move:
            // A window moved; child widgets move whenever a layout changes.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) Note();
            break;
        case QEvent::WindowStateChange:
            if (watched == FMain) {
                const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
                const bool now = FMain->windowState() & Qt::WindowMinimized;
                if (!was && now) FMain->ApplicationMinimize();
                else if (was && !now) FMain->ApplicationRestore();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Note() { FMain->FLastTick = LockNow(); }
    TfrmMain* FMain;
};

int& TfrmMain::LockRetryMsProbe()
{
    static int ms = 0;
    return ms;
}

std::function<uint32_t()>& TfrmMain::TickProbe()
{
    static std::function<uint32_t()> probe;
    return probe;
}

std::function<fl::IIdleSource*()>& TfrmMain::IdleSourceProbe()
{
    static std::function<fl::IIdleSource*()> probe;
    return probe;
}

std::function<std::unique_ptr<fl::TSessionMonitor>()>& TfrmMain::SessionMonitorProbe()
{
    static std::function<std::unique_ptr<fl::TSessionMonitor>()> probe;
    return probe;
}

std::function<void(const char*)>& TfrmMain::ReleaseStepProbe()
{
    static std::function<void(const char*)> probe;
    return probe;
}

namespace {
fl::IIdleSource* SystemIdleSource()
{
    // Looked for once, on first use.
    static std::unique_ptr<fl::IIdleSource> source = fl::CreateSystemIdleSource();
    return source.get();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

void TfrmMain::CreateLockHandlers()
{
    FDialogCloser = new TDialogCloser(this);
    TimerAutoMinimize = new QTimer(this);
    TimerAutoMinimize->setObjectName(QStringLiteral("TimerAutoMinimize"));
    TimerAutoMinimize->setInterval(AutoMinimizeIdleMs);
    connect(TimerAutoMinimize, &QTimer::timeout, this, &TfrmMain::TimerAutoMinimizeTimer);
    FLastTick = LockNow();
    qApp->installEventFilter(new TInputTickFilter(this));

    // The window's own "Minimize" command (the hot key and the timer run it too).
    QAction* minimize = Action(QStringLiteral("acMinimize"));
    if (!minimize) minimize = AddAction(QStringLiteral("acMinimize"));
    minimize->setEnabled(true);
    connect(minimize, &QAction::triggered, this, &TfrmMain::acMinimizeExecute);

#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        const bool mayAsk = manager.allowsInteraction();
        const bool allowed = QueryEndSession(mayAsk);
        if (mayAsk) manager.release();
        if (!allowed) manager.cancel();
    });
#endif
}

void TfrmMain::StartSessionMonitor()
{
    const auto& probe = SessionMonitorProbe();
    std::unique_ptr<fl::TSessionMonitor> monitor =
        probe ? probe()
              : std::make_unique<fl::TSessionMonitor>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    if (!monitor) return;
    FSessionMonitor = monitor.release();
    FSessionMonitor->setParent(this);
    connect(FSessionMonitor, &fl::TSessionMonitor::SessionLocked, this, [this] {
        // A locked or logged-off session: "SuspendMinimize" alone decides.
        if (Options().SuspendMinimize) LockForSession();
    });
    connect(FSessionMonitor, &fl::TSessionMonitor::SessionDisconnected, this, [this] {
        if (Options().SessionChangeMinimize) LockForSession();
    });
    connect(FSessionMonitor, &fl::TSessionMonitor::PrepareForSleep, this, [this](bool start) {
        if (!start) {
            // Back from the suspend: a lock that still waits for its view no longer holds it, and
            // must not give up the inhibitor the monitor keeps for the next one.
            FSleepLockPending = false;
            return;
        }
        if (!Options().SuspendMinimize) {
            FSessionMonitor->ReleaseInhibitor(fl::TInhibitor::Sleep);
            return;
        }
        FSleepLockPending = true;
        LockForSession();
    });
    connect(FSessionMonitor, &fl::TSessionMonitor::PrepareForShutdown, this, [this](bool start) {
        if (!start) return;
        // The lock saves every changed local database before the machine goes down.
        FShutdownLockPending = true;
        LockForSession();
    });
    ApplySessionOptions();
}

void TfrmMain::ApplySessionOptions()
{
    if (!FSessionMonitor) return;
    FSessionMonitor->HoldInhibitor(fl::TInhibitor::Sleep, Options().SuspendMinimize);
    FSessionMonitor->HoldInhibitor(fl::TInhibitor::Shutdown, true);
}

// ---------------------------------------------------------------------------------------------
// The three window commands

void TfrmMain::LockAll()
{
    // The lock's own minimize (no tray) asking again: the lock under way covers it.
    if (FInLock) {
        LockViews(false);
        return;
    }
    // Whoever asks (keys, menus, minimize, the tray, the top bar), a dialog still open may list
    // or hold entries of a database: the dialogs go first, the lock follows. Without a dialog the
    // lock runs at once, also while a server call waits.
    FDialogCloser->Ask(TAfterDialogs::LockAll, true);
}

bool TfrmMain::LockPending() const { return FDialogCloser && FDialogCloser->LockWaits(); }

bool TfrmMain::DialogOfViewShown(IDatabaseView* view) const
{
    QWidget* page = view ? view->Widget() : nullptr;
    if (!page) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !(w->isModal() || w == QApplication::activeModalWidget())) continue;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (p == page) return true;
    }
    return false;
}

void TfrmMain::LockViews(bool AFreeOnly)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TEnd {
        TfrmMain* Main;
        bool WasInLock;
        ~TEnd()
        {
            // The next restore shows the main window, not the bar.
            if (TopBarActive && TopBarWindow()) Main->FreeTopBar();
            Main->FInLock = WasInLock;
            QApplication::restoreOverrideCursor();
        }
    } end{this, FInLock};
    FInLock = true;
    if (TopBarActive)
        if (ITopBar* bar = TopBarWindow()) bar->HideBar();
    // The window goes first, so nothing of a database stays on screen while the views lock;
    // they lock from the last tab to the first. The window then waits hidden for a restore.
    SaveFormSettings(FIni, this, QStringLiteral("Main"));
    HideToTray();
    // Without a tray the window waits minimized: the show/hide key then restores it.
    if (isMinimized()) IsMinimized = true;
    // A view whose command or work still runs locks once it has returned (its dialogs cancelled);
    // its last requests need the session, so the sign-off waits for those locks, and no other
    // server view's own lock signs off before them.
    FSignOffWhenLocked = true;
    for (int i = PageControl1->count() - 1; i >= 1; --i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v || v->IsLocked()) continue;
        // Under a dialog that stays, a view it belongs to waits until it has gone.
        if (AFreeOnly && !v->IsBusy() && DialogOfViewShown(v)) continue;
        v->LockView();
    }
    // The sign-off waits for the views a dialog still holds.
    if (!AFreeOnly) SignOffWhenViewsLocked();
    PageControl1Change();
}

void TfrmMain::SignOffWhenViewsLocked()
{
    if (AnyViewLockWaits()) return;
    if (std::exchange(FSignOffWhenLocked, false)) {
        const bool serverViewLocked = std::exchange(FServerViewLocked, false);
        if (FManager && (serverViewLocked || FManager->ServerSignedOn())) FManager->ServerLogoff();
    }
    // The last waiting lock has run: a suspend or shutdown held for it may go on.
    AfterSessionLock();
}

bool TfrmMain::AnyViewLockWaits() const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->LockWaits()) return true;
    return false;
}

void TfrmMain::acMinimizeExecute()
{
    if (QCoreApplication::closingDown() || ModalDialogCount() > 0) return;
    IsMinimized = true;
    Options().LastState = 1;
    if (TopBarActive && TopBarWindow()) {
        TopBarWindow()->HideBar();
        ApplicationMinimize(); // IsMinimized is set: only the timer rule
        return;
    }
    // A hidden (locked) window stays hidden; the next show/hide key restores it.
    if (!isVisible()) return;
    // IsMinimized is already set, so the minimize handler neither locks nor hides.
    showMinimized();
}

void TfrmMain::Restore()
{
    if (QCoreApplication::closingDown()) return;
    IsMinimized = false;
    CancelOwedSignOff();
    if (TopBarActive && TopBarWindow()) {
        ITopBar* bar = TopBarWindow();
        Options().LastState = 2;
        bar->ShowBar();
        if (QWidget* w = bar->Widget()) {
            BringWindowToFront(w);
            w->activateWindow();
        }
    } else {
        // A window that was maximized before it was minimized or locked comes back maximized.
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                       (FMaximized ? Qt::WindowMaximized : Qt::WindowNoState));
        ShowMainWindow();
        Options().LastState = 0;
        BringWindowToFront(this);
        if (IDatabaseView* view = ActiveView()) fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
        else if (FManager) fl::PostPrivateMessage(FManager->Widget(), WM_MANAGER_STATE_CHANGED);
    }
    StartAutoMinimizeTimer();
}

// ---------------------------------------------------------------------------------------------
// Minimize and restore handlers

void TfrmMain::ApplicationMinimize()
{
    if (!IsMinimized && !QCoreApplication::closingDown()) {
        IsMinimized = true;
        // The lock's own minimize (no tray) must not start another lock.
        if (!FInLock) {
            const TOptionValues& o = Options();
            if (o.AutoLockOnMinimize) {
                Action(QStringLiteral("acLockAll"))->trigger();
            } else if (TopBarActive && TopBarWindow()) {
                TopBarWindow()->HideBar();
            } else if (o.MinimizeToTray) {
                HideToTray();
            }
            Options().LastState = 1;
        }
    }
    if (Options().IdleMinimizeT <= 0) StopAutoMinimizeTimer();
}

void TfrmMain::ApplicationRestore()
{
    IsMinimized = false;
    FLastTick = LockNow();
    // A restore from the taskbar measures the client's idle time again as well.
    if (isVisible()) StartAutoMinimizeTimer();
}

// ---------------------------------------------------------------------------------------------
// The auto-minimize timer

void TfrmMain::StartAutoMinimizeTimer()
{
    if (!TimerAutoMinimize) return;
    StopAutoMinimizeTimer();
    const TOptionValues& o = Options();
    int interval = o.AutoMinimizeT > 0 ? o.AutoMinimizeT * 1000 : AutoMinimizeIdleMs;
    if (o.IdleMinimizeT > 0) interval = std::min(interval, AutoMinimizeIdleMs);
    TimerAutoMinimize->setInterval(interval);
    FLastTick = LockNow();
    if (o.AutoMinimizeT > 0 || o.IdleMinimizeT > 0) TimerAutoMinimize->start();
}

void TfrmMain::StopAutoMinimizeTimer()
{
    if (TimerAutoMinimize) TimerAutoMinimize->stop();
}

void TfrmMain::TimerAutoMinimizeTimer()
{
    // A close asks its questions: the answer decides, no idle rule cancels them (a refused or
    // failed close starts the timer again).
    if (FInCloseQuery) return;
    const TOptionValues& o = Options();
    // The whole session idle: everything locks, also while minimized (repeated each tick).
    if (o.IdleMinimizeT > 0)
        if (fl::IIdleSource* source = IdleSourceProbe() ? IdleSourceProbe()() : SystemIdleSource()) {
            uint32_t idle = 0;
            if (source->IdleMilliseconds(idle) && idle > uint32_t(o.IdleMinimizeT) * 1000u)
                FDialogCloser->Ask(TAfterDialogs::LockAll);
        }
    // A minimized or hidden client has nothing to minimize.
    if (o.AutoMinimizeT <= 0 || IsMinimized || isMinimized()) return;
    if (!isVisible() && !(TopBarActive && TopBarWindow())) return;
    // The client's own input only; other programs' input does not count.
    if (LockNow() - FLastTick <= uint32_t(o.AutoMinimizeT) * 1000u) return;
    if (o.AutoMinimizeLock) {
        FDialogCloser->Ask(TAfterDialogs::MinimizeLock);
    } else if (ModalDialogCount() == 0) {
        if (TopBarActive && TopBarWindow()) ApplicationMinimize();
        else showMinimized();
    }
}

// ---------------------------------------------------------------------------------------------
// Dialogs and the session

void TfrmMain::TryToCloseModalDialogs() { FDialogCloser->CancelDialogs(); }

void TfrmMain::LockForSession() { FDialogCloser->Ask(TAfterDialogs::LockAll); }

std::function<void(const QString& text)>& TfrmMain::LockNoticeProbe()
{
    static std::function<void(const QString&)> probe;
    return probe;
}

void TfrmMain::TellLockWaits()
{
    QStringList names;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsLoaded() && !v->IsLocked())
            names << v->TabCaption();
    if (names.isEmpty()) return;
    const QString text = siLang->Tx(QStringLiteral("txtLockWaitsForDialog")).arg(names.join(QStringLiteral(", ")));
    if (LockNoticeProbe()) LockNoticeProbe()(text);
    else if (dmStorage) dmStorage->ShowDesktopNotification(text);
}

void TfrmMain::AfterSessionLock(bool AEvenIfWaiting)
{
    if (!FSessionMonitor) return;
    // A lock that waits for its view's command holds the system until it has run
    // (SignOffWhenViewsLocked comes back here).
    if (!AEvenIfWaiting && AnyViewLockWaits()) return;
    // The databases are locked: suspend or shutdown may go on.
    if (FSleepLockPending) FSessionMonitor->ReleaseInhibitor(fl::TInhibitor::Sleep);
    if (FShutdownLockPending) FSessionMonitor->ReleaseInhibitor(fl::TInhibitor::Shutdown);
    FSleepLockPending = FShutdownLockPending = false;
}

bool TfrmMain::QueryEndSession(bool mayAsk)
{
    // From the end of the session: "CloseAsMinimize" does not apply.
    CloseForExit();
    if (!mayAsk) {
        // No question may be asked: the lock saves the changed local databases, once the open
        // dialogs have unwound.
        FClosingForExit = false;
        LockForSession();
        return true;
    }
    const bool allowed = DialogsUnwound() && !AnyViewBusy() ? FormCloseQuery() : AskViewsBeforeSessionEnd();
    if (allowed) TryToCloseModalDialogs();
    return allowed;
}

bool TfrmMain::AskViewsBeforeSessionEnd()
{
    TModalDialogGuard modal;
    FClosingForExit = false;
    SaveSession();
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        if (IDatabaseView* v = ViewOfTab(i); v && !v->CanContinueOnSave()) return false;
    SaveSettings(FIni);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The end of the session from outside

int& TfrmMain::MessageLoopLevel()
{
    static int level = 0;
    return level;
}

bool TfrmMain::AnyViewBusy() const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsBusy()) return true;
    return false;
}

bool TfrmMain::DialogsUnwound() const
{
    if (ModalDialogCount() > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    // A cancelled dialog is hidden at once; its loop ends only when its caller runs again.
    const int level = MessageLoopLevel();
    return level <= 0 || QThread::currentThread()->loopLevel() <= level;
}

void TfrmMain::EndSession()
{
    if (FClosed) return;
    CloseForExit();
    FSessionEnding = true;
    // Nothing locks or minimizes the window while it closes.
    StopAutoMinimizeTimer();
    if (FDialogCloser->Waits(TAfterDialogs::Close)) {
        // Asked again while the dialogs unwind: a dialog that came up meanwhile goes too.
        FDialogCloser->Ask(TAfterDialogs::Close);
        return;
    }
    if (FInCloseQuery) {
        // A close asks its questions now (Exit): they are cancelled, the end follows.
        QueueDeferredClose();
        return;
    }
    close();
}

void TfrmMain::QueueDeferredClose()
{
    // Cancelled here, the dialogs' loops end once this event returns to them; the close follows.
    FDialogCloser->Ask(TAfterDialogs::Close);
}

void TfrmMain::CloseLoopsAfterGivingUp()
{
    SetClosingModalDialogs(false);
    if (FSessionEnding && MessageLoopLevel() > 0) QCoreApplication::exit(0);
}

void TfrmMain::FinishSessionEnd()
{
    if (FClosed || !FSessionEnding) return;
    if (FormCloseQuery()) FClosed = true;
}

// ---------------------------------------------------------------------------------------------
// Release steps of the destruction

void TfrmMain::ReleaseSessionMonitor()
{
    // Nothing of the session or the timer locks the window any more.
    StopAutoMinimizeTimer();
    if (FSessionMonitor) FSessionMonitor->Release();
}

void TfrmMain::ReleaseInhibitors()
{
    if (!FSessionMonitor) return;
    FSessionMonitor->ReleaseInhibitor(fl::TInhibitor::Sleep);
    FSessionMonitor->ReleaseInhibitor(fl::TInhibitor::Shutdown);
}

void TfrmMain::ReleaseClipboard() { ClearClipboardOnExit(); }
