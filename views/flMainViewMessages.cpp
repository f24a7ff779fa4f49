// The view's private messages: work deferred until the current event has returned (a tree may not
// be rebuilt inside its own event). A message about an entry or folder carries fingerprints and
// the identity of the database, never a pointer; on delivery the objects are looked up again and
// a message whose objects are gone does nothing. Also the double-click actions.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/flOptions.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewToolHooks.h"
#include "views/topbar/flTopBar.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace {
constexpr uint32_t kAutoComplete = 0x1620;
constexpr uint32_t kEntryChanged = TViewChangeQueue::MessageId;
constexpr uint32_t kFolderChanged = 0x1652;

bool TriggerIfEnabled(QAction* a)
{
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

} // namespace

void TMainView::PostEntryChanged(TInfo2Item* AEntry)
{
    if (!WorkingFile_ || !AEntry)
        return;
    FChanges.Post(false, WorkingFile_->FingerPrint, AEntry->FingerPrint());
}

void TMainView::PostFolderChanged(TInfo2Items* ACollection)
{
    if (!WorkingFile_ || !ACollection)
        return;
    FChanges.Post(true, WorkingFile_->FingerPrint, CollectionMark(ACollection));
}

bool TMainView::HandleViewMessage(fl::TPrivateMessageEvent& m)
{
    switch (m.Msg) {
    case kAutoComplete:
        QCoreApplication::processEvents();
        TriggerIfEnabled(Action(QStringLiteral("acAutoCompletion")));
        return true;
    case kEntryChanged:
    case kFolderChanged:
        // Only the view's own form of the message: numbers from elsewhere name nothing.
        if (FChanges.IsOwnEvent(m))
            HandlePendingChanges();
        return true;
    case WM_VIEW_ENTRY_ACTIVATE:
        RunCommand([this] { WMViewEntryActivate(); });
        return true;
    case WM_VIEW_FOLDER_CLICKED:
        if (FIsLocked || QApplication::activeModalWidget())
            return true;
        RunCommand([this] { PromptSecondPassword(ActiveInfoItems()); });
        return true;
    case WM_SERVER_OFFLINE_CHANGED:
        WMServerOfflineChanged(m.WParam != 0);
        return true;
    case WM_VIEW_SHELL_ENTRY:
        WMViewShellEntry();
        return true;
    default: return false;
    }
}

void TMainView::HandlePendingChanges()
{
    // Taken first: a change posted while these are shown goes with the next event.
    const std::vector<TViewChangeQueue::TChange> changes = FChanges.Take();
    if (!WorkingFile_)
        return;
    const TViewChangeQueue::TFound found = TViewChangeQueue::Find(
        changes, WorkingFile_.get(), [this](const QString& mark) { return CollectionByMark(mark); });
    const std::vector<TInfo2Item*>& entries = found.Entries;
    const std::vector<TInfo2Items*>& folders = found.Folders;
    try {
        // The bar shows the changes; the view's own tree and list follow when the main window
        // comes back (showing a node here would overwrite the bar's choice of folder and list mode).
        if (TfrmTopBar* bar = ShowingTopBar(WorkingFile_.get())) {
            for (TInfo2Item* item : entries)
                bar->EntryChanged(item);
            if (!folders.empty())
                bar->FolderChanged();
            return;
        }
        Display->ApplyChanges(entries, folders);
    } catch (...) {
    }
}

void TMainView::WMViewEntryActivate()
{
    UpdateActions();
    TInfo2Item* item = ActiveInfoItem();
    if (!item)
        return;
    const TViewMode mode = Display->CurrentListMode;
    if (mode == vmTrash) {
        TriggerIfEnabled(Action(QStringLiteral("acModify")));
        return;
    }
    if (item->IsGroup()) {
        Display->ActivateFolderEntry();
        return;
    }
    if (mode == vmSearch) {
        TriggerIfEnabled(Action(QStringLiteral("acOpenPath")));
        return;
    }
    RunDoubleClickAction(Options().DblClckAction1);
    RunDoubleClickAction(Options().DblClckAction2);
}

void TMainView::RunDoubleClickAction(int AAction)
{
    auto enabled = [this](const char* name) {
        QAction* a = Action(QString::fromLatin1(name));
        return a && a->isEnabled();
    };
    switch (AAction) {
    case 1: TriggerIfEnabled(Action(QStringLiteral("acModify"))); break;
    case 2:
        if (enabled("acAutoCompletion"))
            StartAC->start();
        break;
    case 3:
        if (enabled("acOpenURL"))
            if (TInfo2Item* item = ActiveInfoItem())
                OpenEntryURLRoutine()(item, QString(), 0);
        break;
    case 4:
        if (enabled("acTopBar"))
            ResolvedViewToolHooks().TopBarMode();
        break;
    case 5: TriggerIfEnabled(Action(QStringLiteral("acCopyUserToClip"))); break;
    case 6: TriggerIfEnabled(Action(QStringLiteral("acCopyPassToClip"))); break;
    case 7: TriggerIfEnabled(Action(QStringLiteral("acCopyURLToClip"))); break;
    default: break;
    }
}

void TMainView::WMViewShellEntry()
{
    // Taken first: whatever happens, a second message finds nothing to do.
    const QString finger = ShellEntry;
    ShellEntry.clear();
    if (finger.isEmpty() || !WorkingFile_)
        return;
    try {
        if (TInfo2Item* item = WorkingFile_->FindItem(finger)) {
            Display->ShowShellEntry(finger);
            // An entry without an address has nothing to open (connection entries start their program).
            const TInfoClass kind = item->InfoClass();
            if (!item->GetURL().isEmpty() || kind == icRDP || kind == icPuTTy || kind == icTeamViewer)
                OpenEntryURLRoutine()(item, QString(), 0);
        }
    } catch (...) {
    }
}

void TMainView::WMServerOfflineChanged(bool AOffline)
{
    if (!WorkingFile_ || FIsLocked || CurFile.Location != flFRDServer || CurFile.Offline == AOffline)
        return;
    CurFile.Offline = AOffline;
    fl::PostPrivateMessage(this, WM_VIEW_STATE_CHANGED);
    if (!AOffline)
        RunCommand([this] { SwitchToOnlineMode(); });
}
