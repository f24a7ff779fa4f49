#pragma once
// The modal-dialog counter, which the auto-lock, auto-minimize, session locks, hand-over,
// auto-save, reconnect and automation calls read (they do nothing while it is above 0).

// Raises the counter by one.
void BeginModalDialog();
// Lowers the counter by one; it never goes below 0.
void EndModalDialog();
// The current count; GUI thread only.
int ModalDialogCount();
// Set while the main window cancels every open dialog (before locking or minimising): dialogs
// then close without questions or validation. The view and the entry editor clear it.
bool ClosingModalDialogs();
void SetClosingModalDialogs(bool value);

// Holds the counter up for a scope, so an exception cannot leave it raised.
class TModalDialogGuard {
public:
    TModalDialogGuard() { BeginModalDialog(); }
    ~TModalDialogGuard() { EndModalDialog(); }
    TModalDialogGuard(const TModalDialogGuard&) = delete;
    TModalDialogGuard& operator=(const TModalDialogGuard&) = delete;
};
