#pragma once
// The one owner of "close the open dialogs, then act": every lock, the forced sign-off's closing
// of the server tabs and a close that comes while dialogs run ask here. Open dialogs are
// cancelled (the "close without asking" flag is set only while they are being cancelled and
// while the cancelled ones unwind); each request is carried out once they have gone. One retry
// chain serves every request; a request of a kind that already waits joins it.
#include <QObject>
#include <QPointer>

#include <vector>

class QTimer;
class TfrmMain;

enum class TAfterDialogs {
    LockAll,         // lock every database
    MinimizeLock,    // the client's idle minimize, with "AutoMinimizeLock" also a lock
    ViewLock,        // a view's own lock, which follows its command
    CloseServerTabs, // the server signed the user off
    Close,           // the main window closes
};

class TDialogCloser : public QObject {
public:
    explicit TDialogCloser(TfrmMain* main);

    // Carried out at once when no dialog is open, else once the cancelled dialogs have gone.
    // AByUser: the "Lock all" command itself (also when disabled, as the start's lock): it waits
    // only for dialogs on screen and those it cancelled, not for the modal counter of a dialog
    // its user closed. AView: the view whose own lock waits (ViewLock only).
    void Ask(TAfterDialogs AKind, bool AByUser = false, QObject* AView = nullptr);
    // Cancels every visible modal dialog and menu, the last opened first.
    void CancelDialogs();
    // A request of this kind waits.
    bool Waits(TAfterDialogs AKind) const;
    // A lock of everything (or the idle minimize) waits.
    bool LockWaits() const { return Waits(TAfterDialogs::LockAll) || Waits(TAfterDialogs::MinimizeLock); }
    // A request of this kind waits and its time for cancelling the dialogs is not up yet.
    bool Cancelling(TAfterDialogs AKind) const;
    // The window closed: nothing waits any more.
    void DropAll();

private:
    struct TRequest {
        TAfterDialogs Kind;
        bool ByUser = false;
        QPointer<QObject> View;
        int BudgetMs = 0;     // time left for cancelling, counted in the product's retry steps
        bool Told = false;    // its time is up (the user was told when databases stay open)
        bool FreeViewsDone = false;
    };
    // A dialog, a menu or a dialog's counter is open.
    static bool DialogOpen();
    bool Ready(const TRequest& r) const;
    bool MayCancel(const TRequest& r) const;
    void Continue();
    void Step(bool countTime);
    void CarryOut(const TRequest& r);
    void Schedule();
    int NominalStepMs() const;
    TRequest* Find(TAfterDialogs AKind);

    TfrmMain* FMain;
    std::vector<TRequest> FRequests;
    QTimer* FTimer = nullptr;
    bool FInStep = false;      // a step runs (a request asked meanwhile joins it)
    bool FCancelling = false;  // the dialogs are being cancelled
    bool FFlagHeld = false;    // this owner set the "close without asking" flag
    bool FUnwinding = false;   // dialogs it cancelled may still be returning to their callers
    int FCarrying = -1;        // kind being carried out
};
