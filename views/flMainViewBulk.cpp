// Commands that change several selected entries at once (kind, new passwords), hand out or take
// back rights on the enterprise server, edit the database's categories and auto-complete
// sequences, and move an entry within its folder's own order.
#include "shell/flSharedLinkSeams.h"
#include "views/flMainView.h"

#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flWaitScreen.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "views/flMainViewDisplay.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

namespace {
// Keeps a widget from painting while a command rebuilds what it shows.
class TPaintSuspended {
public:
    explicit TPaintSuspended(QWidget* w) : FWidget(w), FWas(w->updatesEnabled()) { w->setUpdatesEnabled(false); }
    ~TPaintSuspended() { FWidget->setUpdatesEnabled(FWas); }
    TPaintSuspended(const TPaintSuspended&) = delete;
    TPaintSuspended& operator=(const TPaintSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWas;
};

void CheckShareBelow(TPassFile* db, const TInfo2Items& list)
{
    for (const auto& child : list) {
        dmStorage->CheckItemPolicy(db, child.get(), arShare);
        if (child->IsGroup())
            CheckShareBelow(db, child->SubItems());
    }
}

// The use right on the item and, for a folder, the share right on all it holds; a refusal is
// shown and ends the command.
void CheckUseAndShare(TPassFile* db, TInfo2Item* item)
{
    dmStorage->CheckItemPolicy(db, item, arUse);
    if (item->IsGroup())
        CheckShareBelow(db, item->SubItems());
}
} // namespace

void TMainView::acChangeTypeExecute()
{
    if (!WorkingFile_)
        return;
    TPassFile* db = WorkingFile_.get();
    TPaintSuspended still(Display->vtEntries);
    // Refused entries are left out without a word.
    std::vector<TInfo2Item*> items;
    for (TInfo2Item* item : Display->SelectedItemsInListOrder()) {
        if (item->IsGroup() || item->IsLink())
            continue;
        try {
            if (dmStorage->CheckItemPolicy(db, item, arRead | arModify, false, true))
                items.push_back(item);
        } catch (const EAbort&) {
        }
        if (!WorkingFile_)
            return;
    }
    if (items.empty() || !EntryEditors().ExecuteChangeType(this, items) || !WorkingFile_)
        return;
    Display->ShowFolderNode(Display->SelectedFolderNode());
    SetModified(true);
}

void TMainView::acRegeneratePasswordExecute()
{
    if (!WorkingFile_ || Display->SelectedItemsInListOrder().isEmpty())
        return;
    TModalDialogGuard modal;
    if (MessageDlg(this, QApplication::applicationDisplayName(), EntryText("IDS_93"), TDialogIcon::Question,
                   tcbYes | tcbNo) != mrYes)
        return;
    TPassFile* db = WorkingFile_.get();
    const bool server = IsServerDatabase();
    // The entries are held across the server's waits: a lock (or a close) asked meanwhile ends
    // the run between two entries and follows it.
    const TViewWork work(this);
    try {
        if (server) {
            ShowWaitScreen();
            RequireEditingManager()->EnsureConnected(CurFile);
        }
        // Each selected entry with a password gets a new one of the same kind; the old one goes to its history.
        for (TInfo2Item* item : Display->SelectedItemsInListOrder()) {
            // A folder holds no password of its own.
            if (item->IsGroup() || item->IsLink() || !item->CanModify())
                continue;
            // The check runs also for an entry that turns out to have no password.
            dmStorage->CheckItemPolicy(db, item, arRead | arUse);
            QString old = item->GetPass();
            fl::ScopedWipe<QString> wipeOld(old);
            if (old.isEmpty())
                continue;
            QString fresh = RegeneratePasswordLike(old);
            fl::ScopedWipe<QString> wipeFresh(fresh);
            // On a server the entry is locked while it changes.
            IManager* manager = server ? RequireEditingManager() : nullptr;
            if (manager && !manager->LockItem(CurFile, item))
                throw EAbort();
            // The entry as the server holds it: a failed update puts all of it back (history,
            // dates, author), not only the password.
            std::unique_ptr<TInfo2Item> before;
            if (manager) {
                before = std::make_unique<TInfo2Item>(nullptr);
                before->Assign(*item);
            }
            try {
                // The new password gets a fresh change and expiry date.
                item->AddToHistory(item->HistoryItems());
                item->SetCDate(fl::Now());
                item->SetPass(fresh);
                item->SetEDate(DefaultExpiryDate());
                SetEntryAuthorAndDate(db, *item);
                // A refused server update ends the run.
                if (manager && !manager->UpdateItem(CurFile, item))
                    throw Exception(manager->LastServerResponse());
            } catch (...) {
                if (before)
                    item->Assign(*before);
                if (manager)
                    manager->UnlockItem(CurFile, item);
                throw;
            }
            if (manager) {
                manager->UnlockItem(CurFile, item);
                // A pause between server updates with the events running. A close or a lock asked
                // meanwhile ends the run here, between two whole entries; it follows the command.
                QThread::msleep(10);
                QCoreApplication::processEvents();
                QThread::msleep(10);
                if (!WorkingFile_ || CloseOrLockPending())
                    break;
            }
        }
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
    }
    if (server)
        HideWaitScreen();
    if (!WorkingFile_)
        return;
    SetModified(true);
    Display->vtEntriesChange();
}

void TMainView::acGrantAccessExecute()
{
    if (!WorkingFile_)
        return;
    TInfo2Item* item = Display->SelectedItemsInListOrder().value(0);
    if (!item || item->IsGroup())
        return;
    TFRDAccessRights rights;
    CheckUseAndShare(WorkingFile_.get(), item);
    if (!EntryDialogs().ExecuteGrantAccess(item, rights) || !WorkingFile_)
        return;
    IManager* manager = RequireEditingManager();
    if (manager->AddPermission(item, rights)) {
        if (WorkingFile_)
            WorkingFile_->AccessPermissions().Add()->Assign(rights);
        return;
    }
    // The manager's account of a refusal is never empty: the server's text, else its result's.
    MessageDlg(this, QApplication::applicationDisplayName(), manager->LastServerResponse(), TDialogIcon::Warning,
               tcbClose);
}

void TMainView::acCreateSharedLinkExecute()
{
    if (!WorkingFile_)
        return;
    TInfo2Item* item = Display->SelectedItemsInListOrder().value(0);
    if (!item || item->IsGroup())
        return;
    CheckUseAndShare(WorkingFile_.get(), item);
    dmStorage->CheckItemPolicy(WorkingFile_.get(), item, arShare);
    RunCreateSharedLink(this, item);
}

void TMainView::acRevokeAccessExecute()
{
    if (!WorkingFile_)
        return;
    const QList<TInfo2Item*> selected = Display->SelectedItemsInListOrder();
    if (selected.isEmpty())
        return;
    if (!AskYes("IDS_91", "IDS_92", tcbYes | tcbCancel) || !WorkingFile_)
        return;
    std::vector<TInfo2Item*> items;
    for (TInfo2Item* item : selected) {
        CheckUseAndShare(WorkingFile_.get(), item);
        items.push_back(item);
    }
    if (!items.empty())
        RequireEditingManager()->RevokePermission(items);
}

void TMainView::acEditCategoriesExecute()
{
    if (!WorkingFile_)
        return;
    QStringList working = WorkingFile_->Categories;
    QString selected;
    if (!EntryEditors().ExecuteListEditor(working, EntryText("IDS_886"), EntryText("IDS_887"), selected,
                                          QStringLiteral("edit-categories")) ||
        !WorkingFile_)
        return;
    TPassFile* db = WorkingFile_.get();
    // The server learns the difference; its answers change nothing here.
    if (IsServerDatabase() && db->CanModify) {
        if (IManager* manager = EditingManager()) {
            ShowWaitScreen();
            setEnabled(false);
            struct TRestore {
                QWidget* View;
                ~TRestore()
                {
                    View->setEnabled(true);
                    HideWaitScreen();
                }
            } restore{this};
            auto send = [](const std::function<bool()>& step) {
                try {
                    step();
                } catch (...) {
                }
            };
            for (const QString& name : working)
                if (!db->Categories.contains(name))
                    send([&] { return manager->AddCategory(CurFile, name); });
            for (const QString& name : db->Categories)
                if (!working.contains(name))
                    send([&] { return manager->DeleteCategory(CurFile, name); });
        }
    }
    // The database keeps the edited list whatever the server answered.
    db->Categories = working;
    SetModified(true);
}

void TMainView::acAutoSequencesExecute()
{
    // The sequence dialog sets the list and marks the database modified itself.
    if (!TopBarActive && WorkingFile_)
        EntryToolRoutines().ExecuteAutoSequences(this);
}

void TMainView::acMoveUpExecute() { MoveInFolder(true); }

void TMainView::acMoveDownExecute() { MoveInFolder(false); }

void TMainView::MoveInFolder(bool AUp)
{
    if (!WorkingFile_ || Display->CurrentListMode != vmNormal)
        return;
    TInfo2Item* item = Display->SelectedItemsInListOrder().value(0);
    TInfo2Items* list = item ? item->Collection() : nullptr;
    if (!list)
        return;
    // An entry passes every folder up to the next entry, a folder every entry up to the next
    // folder.
    int at = list->IndexOf(item);
    bool moved = false;
    for (;;) {
        if (AUp ? at <= 0 : at >= list->Count() - 1)
            break;
        const int to = AUp ? at - 1 : at + 1;
        list->Move(at, to);
        at = to;
        moved = true;
        const TInfo2Item* passed = list->GetItems(AUp ? at + 1 : at - 1);
        if (passed->IsGroup() == item->IsGroup())
            break;
    }
    if (!moved)
        return;
    {
        TPaintSuspended still(Display->vtEntries);
        Display->ShowFolderNode(Display->SelectedFolderNode());
        if (const QModelIndex node = Display->FindEntryNode(item); node.isValid()) {
            Display->vtEntries->selectionModel()->setCurrentIndex(
                node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            Display->vtEntries->scrollTo(node);
        }
    }
    // Unmarked, the new order would be lost on close without a question.
    SetModified(true);
}
