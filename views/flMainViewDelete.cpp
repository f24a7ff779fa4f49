// Deleting entries and folders, the recycle bin and restoring from it. A server database only
#include "shell/flBrowserSeams.h"
// asks and collects fingerprints here; the manager makes the change (or journals it offline).
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "platform/flExceptions.h"
#include "services/WarningStorage.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewItems.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QApplication>
#include <QSet>
#include <QTimer>
#include <exception>

namespace {
// A question about n items, in its own words for a single one ("these 1 items" reads wrong).
QString CountedQuestion(const QString& one, const QString& many, int n)
{
    return n == 1 ? one : ArgD(ChooseCountForms(many, {n}), n);
}

bool YesNoWarning(QWidget* owner, const QString& text)
{
    return MessageDlg(owner, QApplication::applicationDisplayName(), text, TDialogIcon::Warning, tcbYes | tcbNo) ==
           mrYes;
}

void ServerFailure(QWidget* owner, const QString& title, const QString& response)
{
    TTaskDialog dialog;
    dialog.Caption = QApplication::applicationDisplayName();
    dialog.Title = title;
    dialog.Text = response;
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = tcbOk;
    dialog.Execute(owner);
}

// True when a folder above the item is in the set (the item goes with it).
bool BelowOneOf(const TInfo2Item* item, const QSet<const TInfo2Item*>& set)
{
    for (const TInfo2Item* p = item->ParentItem(); p; p = p->ParentItem())
        if (set.contains(p))
            return true;
    return false;
}


} // namespace

// ---- display side ----

QList<TInfo2Item*> TMainViewDisplay::SelectedItemsInListOrder() const
{
    QList<TInfo2Item*> items;
    const QItemSelectionModel* selection = vtEntries->selectionModel();
    if (!selection->hasSelection())
        return items;
    FEntries->Walk([&](const QModelIndex& index) {
        if (TInfo2Item* item = FEntries->ItemAt(index); item && selection->isSelected(index))
            items.append(item);
        return true;
    });
    return items;
}

std::vector<TInfo2Item*> TMainViewDisplay::ListEntriesInOrder() const
{
    std::vector<TInfo2Item*> items;
    FEntries->Walk([&](const QModelIndex& index) {
        if (TInfo2Item* item = FEntries->ItemAt(index); item && !item->IsGroup())
            items.push_back(item);
        return true;
    });
    return items;
}

std::vector<TInfo2Item*> TMainView::ViewListEntries() const
{
    return WorkingFile_ ? Display->ListEntriesInOrder() : std::vector<TInfo2Item*>();
}

void TMainViewDisplay::DeleteNodeEntries(const QList<TInfo2Item*>& items, bool dropEmptyHeaders)
{
    ChangeDelay->stop();
    QSet<const TInfo2Item*> set;
    set.reserve(items.size());
    for (const TInfo2Item* item : items)
        set.insert(item);
    FEntries->DeleteItems(set, dropEmptyHeaders);
    FSelectionCount = -1;
    FCurrentNode = QPersistentModelIndex();
    ExpandGroupHeaders();
}

// ---- the view's commands ----

void TMainView::TrimRecycleBin()
{
    if (!WorkingFile_)
        return;
    TInfo2Items& bin = WorkingFile_->TrashCan();
    const int drop = bin.Count() - std::max(0, WorkingFile_->RecycleKeepNumber);
    if (drop <= 0)
        return;
    QList<TInfo2Item*> dropped;
    for (int i = 0; i < drop; ++i) {
        dropped.append(bin[i]);
        ScheduleDocumentDrops(bin[i]);
    }
    // The oldest go; a list that shows them lets go of them first.
    Display->DeleteNodeEntries(dropped, false);
    WorkingFile_->ApplyRecycleBinSettings();
}

void TMainView::acDeleteExecute(QObject* Sender)
{
    if (!WorkingFile_ || TopBarActive)
        return;
    const QList<TInfo2Item*> items = Display->SelectedItemsInListOrder();
    if (items.isEmpty())
        return;
    TModalDialogGuard modal;
    // For good from the recycle bin or the templates, by the delete-for-good command, or without a bin.
    const TViewMode mode = Display->CurrentListMode;
    const bool permanent = mode == vmTrash || mode == vmTemplates || Sender == Action(QStringLiteral("acDeleteComplete")) ||
                           WorkingFile_->RecycleKeepNumber == 0;
    // A server database asks for a reason; the move to the bin may be silenced by its warning setting.
    const int n = int(items.size());
    QString reason;
    if (permanent) {
        const QString text = CountedQuestion(EntryText("IDS_926_1"), EntryText("IDS_926"), n);
        if (IsServerDatabase() ? RequireEditingManager()->AskDeleteReason(text, reason) != mrYes : !YesNoWarning(this, text))
            return;
    } else {
        const QString text = CountedQuestion(EntryText("IDS_926A_1"), EntryText("IDS_926A"), n);
        if (IsServerDatabase()) {
            if (RequireEditingManager()->AskDeleteGroupReason(text, reason) != mrYes)
                return;
        } else {
            const bool silent = dmStorage && dmStorage->WarningStorage &&
                                dmStorage->WarningStorage->Warnings()[wnRecycleBin]->Checked;
            if (!silent && !YesNoWarning(this, text))
                return;
        }
    }
    // The entries are held while the server's answer is awaited: a lock or close waits.
    const TViewWork work(this);
    DeleteEntries(items, permanent, reason);
}

void TMainView::DeleteEntries(const std::vector<TInfo2Item*>& items, const QString& reason,
                              std::vector<TInfo2Item*>& deleted)
{
    QList<TInfo2Item*> handled;
    auto report = [&] { deleted.insert(deleted.end(), handled.begin(), handled.end()); };
    try {
        DeleteEntries(QList<TInfo2Item*>(items.begin(), items.end()), false, reason, arRead | arDelete, &handled);
    } catch (...) {
        report();
        throw;
    }
    report();
}

int TMainView::DeleteEntries(const QList<TInfo2Item*>& AItems, bool APermanent, const QString& AReason,
                             uint32_t ARights, QList<TInfo2Item*>* AHandled)
{
    TPassFile* db = WorkingFile_.get();
    if (!db || AItems.isEmpty())
        return 0;
    const bool server = IsServerDatabase();
    const bool permanent = APermanent || db->RecycleKeepNumber == 0;
    const TViewMode mode = Display->CurrentListMode;
    // Rights first, in order; a refusal stops there and what came before is still done.
    QList<TInfo2Item*> handled;
    QSet<const TInfo2Item*> handledSet;
    QStringList fingers;
    bool folderSeen = false;
    std::exception_ptr refusal;
    try {
        for (TInfo2Item* item : AItems) {
            dmStorage->CheckItemPolicy(db, item, ARights, true, false);
            folderSeen = folderSeen || item->IsGroup();
            if (server)
                fingers << item->FingerPrint();
            handled.append(item);
            handledSet.insert(item);
        }
    } catch (...) {
        refusal = std::current_exception();
    }
    int count = int(handled.size());
    if (!server && !handled.isEmpty()) {
        const bool dropHeaders = Display->FGroupMode != 0 && mode != vmSearch && mode != vmTemplates;
        Display->DeleteNodeEntries(handled, dropHeaders);
        TInfo2Items& bin = db->TrashCan();
        for (TInfo2Item* item : handled) {
            // An entry inside a folder handled here goes with its folder.
            if (BelowOneOf(item, handledSet))
                continue;
            if (permanent) {
                DeleteInfoItem(item);
            } else {
                IndexItemTree(db, item, false);
                item->SetCollection(&bin);
            }
        }
        if (mode == vmTemplates)
            db->UpdateTemplates();
    }
    // The server learns of the entries handled; when it refuses, none counts as deleted.
    if (server && !fingers.isEmpty()) {
        IManager* manager = RequireEditingManager();
        const bool ok = permanent ? manager->DeleteItems(CurFile, fingers, AReason)
                                  : manager->MoveToTrash(CurFile, fingers, AReason);
        if (!ok) {
            ServerFailure(this, EntryText("IDS_CouldNotDeleteObjects"), manager->LastServerResponse());
            count = 0;
        }
    }
    if (AHandled && count > 0)
        *AHandled = handled;
    // The view lets go of the deleted entries and shows the database as it is now.
    if (!handled.isEmpty()) {
        CurFile.CurrentItemFinger.clear();
        TrimRecycleBin();
        if (folderSeen || server)
            Display->BuildTree();
        Display->RefreshDetailsAndFavorites();
        SetModified(true);
        Display->vtEntriesChange();
        UpdateBrowserAssistant();
    }
    if (refusal)
        std::rethrow_exception(refusal);
    return count;
}

void TMainView::acDeleteGroupExecute()
{
    const QModelIndex node = Display->SelectedFolderNode();
    const TNodeFolder* data = Display->FolderModel()->NodeData(node);
    if (!WorkingFile_ || !data || Display->FolderModel()->Level(node) < 1 || !data->Entries || !data->Entries->Owner())
        return;
    TPassFile* db = WorkingFile_.get();
    TInfo2Item* folder = data->Entries->Owner();
    TModalDialogGuard modal;
    // The question names the folder and counts what it holds.
    folder->SubItems().UpdateItemsCount();
    const int entries = folder->SubItems().ItemsCount();
    const int subItems = entries + folder->SubItems().GroupsCount();
    // The count goes in before the name, so a "%d" in the folder's name stays as it is.
    const QString text =
        entries < 1 ? EntryText("txtDoYouDelete")
                    : ArgS(ArgD(ChooseCountForms(EntryText("txtDoYouDelete2"), {subItems}), subItems), folder->ID());
    // A server database asks for a reason; locally only a delete for good asks.
    QString reason;
    if (IsServerDatabase()) {
        IManager* manager = RequireEditingManager();
        const int answer = db->RecycleKeepNumber != 0 ? manager->AskDeleteGroupReason(text, reason)
                                                       : manager->AskDeleteReason(text, reason);
        if (answer != mrYes)
            return;
    } else if (db->RecycleKeepNumber == 0 && !YesNoWarning(this, text)) {
        return;
    }
    const TViewWork work(this);
    dmStorage->CheckItemPolicy(db, folder, arRead | arDelete, true, false);
    if (IsServerDatabase()) {
        // The server moves the folder to its bin or deletes it; offline the tree drops it at once.
        IManager* manager = RequireEditingManager();
        manager->EnsureConnected(CurFile);
        const QStringList fingers{folder->FingerPrint()};
        const bool ok = db->RecycleKeepNumber != 0 ? manager->MoveToTrash(CurFile, fingers, reason)
                                                   : manager->DeleteItems(CurFile, fingers, reason);
        if (!ok) {
            ServerFailure(this, EntryText("IDS_CouldNotDeleteObjects"), manager->LastServerResponse());
            throw EAbort();
        }
        // Offline the manager has freed the folder already, and with it its node: the parent shows.
    } else {
        // Locally a folder already in the bin goes for good, else it moves to the bin.
        Display->DeleteNodeFolder(&folder->SubItems());
        if (ItemInRecycleBin(folder)) {
            DeleteInfoItem(folder);
        } else {
            IndexItemTree(db, folder, false);
            folder->SetCollection(&db->TrashCan());
        }
    }
    TrimRecycleBin();
    SetModified(true);
}

void TMainView::EmptyRecycleBinNow()
{
    if (!WorkingFile_)
        return;
    TInfo2Items& bin = WorkingFile_->TrashCan();
    QList<TInfo2Item*> all;
    for (const auto& item : bin)
        all.append(item.get());
    Display->DeleteNodeEntries(all, false);
    for (int i = bin.Count() - 1; i >= 0; --i)
        DeleteInfoItem(bin[i]);
}

void TMainView::acEmptyRecyleBinExecute()
{
    if (!WorkingFile_)
        return;
    TInfo2Items& bin = WorkingFile_->TrashCan();
    if (bin.Count() < 1)
        return;
    const QString text = CountedQuestion(EntryText("IDS_926_1"), EntryText("IDS_926"), bin.Count());
    QString reason;
    if (IsServerDatabase() ? RequireEditingManager()->AskDeleteReason(text, reason) != mrYes : !YesNoWarning(this, text))
        return;
    const TViewWork work(this);
    if (IsServerDatabase()) {
        QStringList fingers;
        for (int i = bin.Count() - 1; i >= 0; --i)
            fingers << bin[i]->FingerPrint();
        IManager* manager = RequireEditingManager();
        if (!manager->DeleteItems(CurFile, fingers, reason))
            ServerFailure(this, EntryText("IDS_CouldNotDeleteObjects"), manager->LastServerResponse());
    } else {
        EmptyRecycleBinNow();
    }
    Display->ShowFolderNode(Display->SelectedFolderNode());
    SetModified(true);
}

namespace {
// The entries of the list's nodes that lie directly in the recycle bin.
QList<TInfo2Item*> BinItems(const QList<TInfo2Item*>& items)
{
    QList<TInfo2Item*> result;
    for (TInfo2Item* item : items)
        if (item->Collection() && item->Collection()->IsTrash())
            result.append(item);
    return result;
}
} // namespace

void TMainView::acRestoreFromBinExecute()
{
    if (!WorkingFile_)
        return;
    RestoreEntries(BinItems(Display->SelectedItemsInListOrder()));
}

void TMainView::acRestoreAllExecute()
{
    if (!WorkingFile_)
        return;
    QList<TInfo2Item*> shown;
    const TEntryListModel* list = Display->EntryModel();
    list->Walk([&](const QModelIndex& index) {
        if (TInfo2Item* item = list->ItemAt(index))
            shown.append(item);
        return true;
    });
    RestoreEntries(BinItems(shown));
}

int TMainView::RestoreEntries(const QList<TInfo2Item*>& AItems)
{
    TPassFile* db = WorkingFile_.get();
    if (!db)
        return 0;
    const TViewWork work(this);
    int count = 0;
    if (IsServerDatabase()) {
        QStringList fingers;
        for (TInfo2Item* item : AItems)
            fingers << item->FingerPrint();
        if (!fingers.isEmpty()) {
            IManager* manager = RequireEditingManager();
            if (manager->RestoreFromTrash(CurFile, fingers))
                count = int(fingers.size());
            else
                ServerFailure(this, EntryText("IDS_108"), manager->LastServerResponse());
        }
    } else {
        Display->DeleteNodeEntries(AItems, false);
        for (TInfo2Item* item : AItems) {
            // The folder it came from, or the top level when that folder is gone.
            TInfo2Items* target = item->GetOriginalCollection();
            if (!target)
                continue;
            item->SetCollection(target);
            IndexItemTree(db, item, true);
            ++count;
        }
    }
    SetModified(true);
    Display->BuildTree();
    return count;
}
