// The one owner of "close the open dialogs, then act" (see the header).
#include "shell/flDialogCloser.h"

#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {
// A waiting request looks again every 50 ms (a close every 20 ms); for 10 s it cancels the
// dialogs again, then it tells the user and waits for them to be closed.
constexpr int LockStepMs = 50;
constexpr int CloseStepMs = 20;
constexpr int CancelTimeMs = 10000;

bool IsLockKind(TAfterDialogs k) { return k == TAfterDialogs::LockAll || k == TAfterDialogs::MinimizeLock; }

bool ModalWindowShown()
{
    QWidget* w = QApplication::activeModalWidget();
    return (w && w->isVisible()) || QApplication::activePopupWidget();
}
} // namespace

TDialogCloser::TDialogCloser(TfrmMain* main) : QObject(main), FMain(main)
{
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TDialogCloser::Continue);
}

bool TDialogCloser::DialogOpen()
{
    return ModalDialogCount() > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

TDialogCloser::TRequest* TDialogCloser::Find(TAfterDialogs AKind)
{
    for (TRequest& r : FRequests)
        if (r.Kind == AKind) return &r;
    return nullptr;
}

bool TDialogCloser::Waits(TAfterDialogs AKind) const
{
    return std::any_of(FRequests.begin(), FRequests.end(), [AKind](const TRequest& r) { return r.Kind == AKind; });
}

bool TDialogCloser::Cancelling(TAfterDialogs AKind) const
{
    return std::any_of(FRequests.begin(), FRequests.end(),
                       [AKind](const TRequest& r) { return r.Kind == AKind && r.BudgetMs > 0; });
}

void TDialogCloser::DropAll()
{
    FRequests.clear();
    FTimer->stop();
    if (std::exchange(FFlagHeld, false)) SetClosingModalDialogs(false);
}

void TDialogCloser::Ask(TAfterDialogs AKind, bool AByUser, QObject* AView)
{
    if (FMain->IsClosed()) return;
    // A lock asked while a lock of everything is carried out is that very lock.
    if (IsLockKind(AKind) && FCarrying >= 0) {
        const auto carrying = TAfterDialogs(FCarrying);
        if (carrying == TAfterDialogs::LockAll ||
            (carrying == TAfterDialogs::MinimizeLock && Options().AutoMinimizeLock))
            return;
    }
    // A request of a kind that waits joins it (and does not use up its time); a lock of
    // everything outweighs the idle minimize.
    TRequest* same = nullptr;
    if (AKind == TAfterDialogs::ViewLock) {
        for (TRequest& r : FRequests)
            if (r.Kind == AKind && r.View == AView) same = &r;
    } else if (IsLockKind(AKind)) {
        same = Find(TAfterDialogs::LockAll);
        if (!same) same = Find(TAfterDialogs::MinimizeLock);
        if (same && AKind == TAfterDialogs::LockAll) same->Kind = TAfterDialogs::LockAll;
    } else {
        same = Find(AKind);
    }
    if (same) {
        same->ByUser = same->ByUser || AByUser;
    } else {
        TRequest r;
        r.Kind = AKind;
        r.ByUser = AByUser;
        r.View = AView;
        r.BudgetMs = CancelTimeMs;
        FRequests.push_back(r);
    }
    // Asked from inside a step (a dialog's cancel, a lock being carried out): that step goes on
    // with it.
    if (FInStep || FCancelling) return;
    Step(false);
}

void TDialogCloser::Continue()
{
    if (FInStep || FCancelling) {
        // The timer fired inside a step's own wait: the step looks again when it is done.
        Schedule();
        return;
    }
    Step(true);
}

bool TDialogCloser::MayCancel(const TRequest& r) const
{
    // A close's own questions (Exit asking whether to save) are answered, not cancelled by a
    // lock; only a close from outside cancels them.
    return r.BudgetMs > 0 && (r.Kind == TAfterDialogs::Close || !FMain->FInCloseQuery);
}

bool TDialogCloser::Ready(const TRequest& r) const
{
    switch (r.Kind) {
    case TAfterDialogs::Close:
        return FMain->DialogsUnwound() && !FMain->AnyViewBusy();
    case TAfterDialogs::CloseServerTabs:
        // Tabs are freed: nothing may run below that could still hold one.
        return !DialogOpen() && FMain->DialogsUnwound();
    case TAfterDialogs::LockAll:
        // The user's own Lock all waits only for dialogs on screen and for those it cancelled:
        // a dialog closed by its user, still returning to its caller, does not hold it.
        if (r.ByUser && !FMain->FInCloseQuery && !ModalWindowShown() && !FUnwinding) return true;
        [[fallthrough]];
    default:
        // A view whose command or work runs locks once it has returned; a wait without a dialog
        // (a server call) keeps no lock waiting.
        return !DialogOpen() && !FMain->FInCloseQuery;
    }
}

void TDialogCloser::Step(bool countTime)
{
    FInStep = true;
    FTimer->stop();
    QPointer<TDialogCloser> self(this);
    // Also when a carried-out request throws, the next step may run.
    struct TEndStep {
        QPointer<TDialogCloser>& Self;
        ~TEndStep()
        {
            if (Self) Self->FInStep = false;
        }
    } endStep{self};
    if (FMain->IsClosed()) {
        DropAll();
        return;
    }
    // Also a dialog that came up while the request waited is cancelled.
    bool cancelledNow = false;
    if (ModalWindowShown() &&
        std::any_of(FRequests.begin(), FRequests.end(), [this](const TRequest& r) { return MayCancel(r); })) {
        CancelDialogs();
        if (!self) return;
        cancelledNow = true;
    }
    // A cancelled dialog is hidden at once; its caller runs again only after this event: nothing
    // is carried out before that.
    if (!cancelledNow) {
        if (!DialogOpen()) {
            FUnwinding = false;
            if (std::exchange(FFlagHeld, false)) SetClosingModalDialogs(false);
        }
        // The server's tabs go first, then the rest locks, then the window closes.
        static const TAfterDialogs order[] = {TAfterDialogs::CloseServerTabs, TAfterDialogs::LockAll,
                                              TAfterDialogs::MinimizeLock, TAfterDialogs::ViewLock,
                                              TAfterDialogs::Close};
        for (bool again = true; again && self && !FMain->IsClosed();) {
            again = false;
            for (TAfterDialogs kind : order) {
                auto it = std::find_if(FRequests.begin(), FRequests.end(), [this, kind](const TRequest& r) {
                    return r.Kind == kind && Ready(r);
                });
                if (it == FRequests.end()) continue;
                const TRequest r = *it;
                FRequests.erase(it);
                CarryOut(r);
                again = true;
                break;
            }
        }
        if (!self) return;
        if (FMain->IsClosed()) {
            DropAll();
            return;
        }
    }
    // A dialog stays on screen although it was cancelled: the views it does not belong to lock
    // now, the others once it has gone.
    QWidget* modal = QApplication::activeModalWidget();
    for (TRequest& r : FRequests)
        if (IsLockKind(r.Kind) && !r.FreeViewsDone && modal && modal->isVisible() && MayCancel(r) &&
            (r.Kind == TAfterDialogs::LockAll || Options().AutoMinimizeLock)) {
            r.FreeViewsDone = true;
            FMain->LockViews(true);
            if (!self) return;
            break;
        }
    if (countTime) {
        const int step = NominalStepMs();
        for (size_t i = 0; i < FRequests.size();) {
            TRequest& r = FRequests[i];
            // Also while a close asks (nothing is cancelled then), the user learns in time
            // why the databases stay open.
            if (r.BudgetMs <= 0) {
                ++i;
                continue;
            }
            r.BudgetMs -= step;
            if (r.BudgetMs > 0) {
                ++i;
                continue;
            }
            r.Told = true;
            if (r.Kind == TAfterDialogs::Close) {
                // Something keeps its loop running: every loop ends now, and the program closes
                // the window after its message loop.
                FRequests.erase(FRequests.begin() + std::ptrdiff_t(i));
                FMain->CloseLoopsAfterGivingUp();
                if (!self) return;
                continue;
            }
            if (IsLockKind(r.Kind)) {
                // Only a dialog on screen is named as what keeps databases open.
                if (ModalWindowShown()) FMain->TellLockWaits();
                // The system is not held any longer; the databases lock once the dialog has gone.
                FMain->AfterSessionLock(true);
            }
            ++i;
        }
    }
    FInStep = false;
    Schedule();
}

void TDialogCloser::CarryOut(const TRequest& r)
{
    const int was = FCarrying;
    FCarrying = int(r.Kind);
    struct TRestore {
        TDialogCloser* Self;
        int Was;
        ~TRestore() { Self->FCarrying = Was; }
    } restore{this, was};
    // The next dialog is asked as usual.
    if (std::exchange(FFlagHeld, false)) SetClosingModalDialogs(false);
    switch (r.Kind) {
    case TAfterDialogs::LockAll:
        if (r.ByUser || FMain->Action(QStringLiteral("acLockAll"))->isEnabled()) FMain->LockViews(false);
        FMain->AfterSessionLock();
        break;
    case TAfterDialogs::MinimizeLock:
        FMain->Action(QStringLiteral("acMinimize"))->trigger();
        if (Options().AutoMinimizeLock && FMain->Action(QStringLiteral("acLockAll"))->isEnabled())
            FMain->LockViews(false);
        FMain->AfterSessionLock();
        break;
    case TAfterDialogs::ViewLock:
        // The view's lock follows its command by itself; its dialogs are gone.
        break;
    case TAfterDialogs::CloseServerTabs:
        FMain->CloseServerTabs();
        break;
    case TAfterDialogs::Close:
        FMain->close();
        break;
    }
}

int TDialogCloser::NominalStepMs() const
{
    return Waits(TAfterDialogs::Close) ? CloseStepMs : LockStepMs;
}

void TDialogCloser::Schedule()
{
    if (FRequests.empty() && !FFlagHeld) return;
    const int probe = TfrmMain::LockRetryMsProbe();
    FTimer->start(probe > 0 ? probe : NominalStepMs());
}

void TDialogCloser::CancelDialogs()
{
    if (FCancelling) return;
    FCancelling = true;
    SetClosingModalDialogs(true);
    QList<QPointer<QWidget>> tried;
    auto cancel = [&tried](QWidget* w) {
        tried << w;
        try {
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else w->close();
        } catch (...) {
            // One dialog's error does not keep the others open.
        }
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    };
    auto triedAlready = [&tried](QWidget* w) {
        return std::any_of(tried.begin(), tried.end(), [w](const QPointer<QWidget>& p) { return p == w; });
    };
    // An open menu runs a loop of its own and would keep the dialogs below it from unwinding.
    for (int i = 0; i < 8; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    // The top of the modal stack is the dialog opened last.
    while (QWidget* w = QApplication::activeModalWidget()) {
        if (w == FMain || triedAlready(w) || !w->isVisible() || !w->isEnabled()) break;
        cancel(w);
    }
    // Whatever modal window is left (below one that refused), the newest first.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget* w = it->data();
        if (!w || w == FMain || triedAlready(w) || !w->isVisible() || !w->isEnabled() || !w->isModal()) continue;
        cancel(w);
    }
    FCancelling = false;
    // A dialog that refused to close keeps its own questions; dialogs that went keep the flag
    // while they unwind (their callers read it), until no dialog is left.
    const bool refused =
        std::any_of(tried.begin(), tried.end(), [](const QPointer<QWidget>& w) { return w && w->isVisible(); });
    FFlagHeld = !tried.isEmpty() && !refused;
    if (std::any_of(tried.begin(), tried.end(), [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); }))
        FUnwinding = true;
    SetClosingModalDialogs(FFlagHeld);
    if (FFlagHeld && !FInStep) Schedule();
}
