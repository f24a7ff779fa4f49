// The enabling rules of the view's actions, computed in one place (UpdateActions), and the
// coalescing timer that runs them after selection, focus, model and Modified changes.
#include "model/flAccessRights.h"
#include "services/flLocalPolicy.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewActions.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {
bool Readable(const TInfo2Item* item)
{
    return item && item->CanRead() && item->InfoClass() != icDocument;
}

} // namespace

void TMainView::ApplyRule(QAction* AAction, bool ARule)
{
    const TViewActionRow* row = FindViewActionRow(AAction->objectName().toLatin1().constData());
    const bool enabled = ARule && row && row->Handler == TActionHandler::View && !(row->Flags & afDisabled) &&
                         HasHandler(AAction);
    AAction->setProperty("Rule", ARule);
    // Held off although its rule allows it: the rule stays its state for the next update.
    AAction->setProperty("Forced", ARule && !enabled);
    AAction->setEnabled(enabled);
}

bool TMainView::HasHandler(const QAction* AAction) const
{
    if (!AAction)
        return false;
    // Menus, tool buttons and action groups listen to triggered too; whatever listens beyond
    // them is a handler.
    int others = AAction->actionGroup() ? 1 : 0;
    for (QObject* o : AAction->associatedObjects())
        if (qobject_cast<QMenu*>(o) || qobject_cast<QToolButton*>(o))
            ++others;
    const auto* own = dynamic_cast<const TViewAction*>(AAction);
    return !own || own->TriggerReceivers() > others;
}

void TMainView::QueueUpdateActions()
{
    if (FUpdateTimer && !FUpdateTimer->isActive())
        FUpdateTimer->start();
}

void TMainView::UpdateActions()
{
    try {
        // The database-bound actions follow whether a database is loaded.
        TPassFile* db = WorkingFile_.get();
        if (db && FileFunctionsDisabled) {
            // A database again: every command starts from its own state, the rules follow.
            for (QAction* a : std::as_const(FActionIndex)) {
                a->setProperty("Forced", false);
                a->setEnabled(true);
            }
            EnableFileConnectedFuncs();
        }
        else if (!db && !FileFunctionsDisabled)
            DisableFileConnectedFuncs();

        // What the rules say, per action (the handler test comes at the end).
        QHash<QAction*, bool> rules;
        auto set = [this, &rules](const char* name, bool enabled) {
            if (QAction* a = CatalogueAction(name)) {
                a->setEnabled(enabled);
                rules.insert(a, enabled);
            }
        };
        auto on = [this](const char* name) {
            const QAction* a = CatalogueAction(name);
            return a && a->isEnabled();
        };

        const TMainViewDisplay* d = Display;
        const QModelIndex node = d->SelectedFolderNode();
        const TInfo2Item* owner = db ? TFolderTreeModel::OwnerOf(d->FolderModel()->NodeData(node)) : nullptr;
        const TViewMode mode = d->CurrentListMode;
        const TInfo2Item* item = db ? ActiveInfoItem() : nullptr;
        const int count = db ? d->SelectedEntryCount() : 0;
        FSelectedCount = count;
        const bool one = count == 1;
        const bool normal = mode == vmNormal;
        const bool listed = normal || mode == vmSearch;
        const bool doc = item && item->InfoClass() == icDocument;
        const bool offlineCopy = IsServerDatabase() && CurFile.Offline;

        // Folder and clipboard actions.
        if (!db) {
            for (const char* n : {"acRenameGroup", "acDeleteGroup", "acAdd", "acAddGroup", "acImportList", "acPaste",
                                  "acCopy", "acCut", "acDuplicate", "acRegeneratePassword"})
                set(n, false);
        } else {
            const bool canInsert = owner ? owner->CanInsert() : db->CanInsert;
            const bool canAdd = normal && canInsert;
            set("acRenameGroup", owner && owner->CanModify());
            set("acDeleteGroup", owner && owner->CanDelete());
            set("acAdd", canAdd);
            set("acAddGroup", canAdd);
            set("acImportList", canAdd && !offlineCopy);
            set("acPaste", canAdd && !PasteRunning() && TransferPending());
            const bool treeFocused = d->vtFolders->hasFocus();
            if (owner) {
                set("acCopy", treeFocused ? normal && Readable(owner) : listed && Readable(item));
                const TInfo2Item* parent = owner->ParentItem();
                set("acCut", treeFocused ? normal && parent && parent->CanModify() : normal && item && owner->CanModify());
            } else {
                set("acCopy", normal && Readable(item));
                set("acCut", normal && item && db->CanModify);
            }
            set("acDuplicate", item && listed && one && item->CanRead() && !doc && canInsert);
        }
        // The kind actions are acAdd with a kind (and show by the kinds the database allows).
        for (const char* n : {"acAddPassword", "acAddCreditCard", "acAddLicense", "acAddIdentity", "acAddInformation",
                              "acAddECCard", "acAddEncryptedFile", "acAddDocument", "acAddRDP", "acAddPuTTy",
                              "acAddTeamViewer", "acAddCertificate", "acAddCustom"})
            set(n, on("acAdd"));
        UpdateAddEntryActions();

        // The other rules. acAnalyzePasswords first: export and print follow its new state.
        set("acAnalyzePasswords", db && db->Passwords().Count() > 0);
        set("acExportList", CatalogueAction("acExportList")->isVisible() && on("acAnalyzePasswords"));
        set("acPrintList", CatalogueAction("acPrintList")->isVisible() && on("acAnalyzePasswords"));
        const bool canDelete = item && mode != vmFavorites && item->CanDelete();
        set("acDelete", canDelete);
        set("acDeleteComplete", canDelete);
        set("acModify", item);
        set("acPrintPassword", item && (db->AccessRights & arRightP) && listed);
        set("acChangeType", item && item->CanModify() && listed && !item->IsLink());
        if (db)
            set("acRegeneratePassword",
                item && listed && item->CanRead() && item->CanModify() && !doc && !item->IsLink());
        set("acCreateLink", on("acDuplicate") && item &&
                                (item->InfoClass() == icPassword || item->InfoClass() == icRDP ||
                                 item->InfoClass() == icCustom) &&
                                !item->IsLink());
        set("acAddTemplate", db && db->CanInsert);
        set("acCopyUserToClip", item && one && item->HasLogin());
        const bool url = item && one && !item->GetURL().isEmpty();
        set("acCopyURLToClip", url);
        set("acOpenURL", url);
        set("acCreateShellLink", url && mode != vmTrash && mode != vmTemplates);
        set("acAutoCompletion", item && one && item->CanAutoComplete());
        const bool pass = item && one && item->HasPass() && item->CanRead();
        set("acCopyPassToClip", pass);
        set("acPartialPassword", pass);
        set("acCopyTAN", item && one && item->TANs().GetFirstTAN());
        set("acLock", db && !FIsLocked);
        set("acChangeListAccessKey", !CurFile.IsReadOnly && db && db->CanModify);
        set("acSaveList", db && !SaveInProgress && (db->AccessRights & arRightS) && FModified);
        set("acSynchronize", db && db->CanModify && (db->AccessRights & arRightY));
        set("acGroupProps", db && owner && owner->CanModify() && node.isValid());
        set("acSelectAll", d->EntryModel()->rowCount() > 0);
        set("acClose", db || FIsLocked);
        set("acRestoreFromBin", item && mode == vmTrash);
        set("acOpenPath", one && mode == vmSearch);
        set("acTopBar", db && !TopBarActive && !FIsLocked);
        set("acBackGroup", d->FHistoryBack.size() > 1);
        set("acForwardGroup", !d->FHistoryForward.isEmpty());
        set("acUpGroup", node.isValid() && d->FolderModel()->Level(node) > 0);
        set("acSharedEntries", db && CurFile.Location == flFRDServer && !offlineCopy);

        // The context menu's rules hold for the keys as well: favourites, custom order, bin.
        const bool binHasItems = db && db->TrashCan().Count() > 0;
        set("acEmptyRecyleBin", binHasItems);
        set("acRestoreAll", binHasItems);
        set("acAddToFavorites", count > 0 && normal);
        set("acRemoveFromFavorites", count > 0 && mode == vmFavorites);
        bool favUp = false, favDown = false;
        if (one && CatalogueAction("acByNumber")->isChecked() && mode == vmFavorites &&
            d->SortColumns[vmFavorites] == 3) {
            const QModelIndex entry = d->FindEntryNode(item);
            favUp = entry.isValid() && entry.row() > 0;
            favDown = entry.isValid() && entry.row() + 1 < d->EntryModel()->rowCount(entry.parent());
        }
        set("acFavoritesMoveUp", favUp);
        set("acFavoritesMoveDown", favDown);
        set("acRemoteBackup", db && CurFile.Location != flFRDServer);

        // Commands without a handler by design and view commands whose handler is not connected
        // stay disabled.
        // Without a database nothing but closing the locked view may run. A command without a
        // rule keeps the state others gave it (file functions, the folder menu).
        std::size_t rows = 0;
        const TViewActionRow* table = ViewActionRows(rows);
        QAction* close = CatalogueAction("acClose");
        for (std::size_t i = 0; i < rows; ++i) {
            QAction* a = CatalogueAction(table[i].Name);
            bool rule = rules.contains(a) ? rules.value(a)
                        : a->property("Forced").toBool() ? a->property("Rule").toBool()
                                                          : a->isEnabled();
            if ((!db && a != close) || table[i].Handler == TActionHandler::None)
                rule = false;
            ApplyRule(a, rule);
        }
    } catch (...) {
    }
}

void TMainView::UpdateAddEntryActions()
{
    TPassFile* db = WorkingFile_.get();
    if (!db)
        return;
    // Bit n of the database's kinds for the kind with Tag n; custom types by bit 12.
    for (const char* n : {"acAddPassword", "acAddCreditCard", "acAddLicense", "acAddIdentity", "acAddInformation",
                          "acAddECCard", "acAddEncryptedFile", "acAddDocument", "acAddRDP", "acAddPuTTy",
                          "acAddTeamViewer", "acAddCertificate"}) {
        QAction* a = CatalogueAction(n);
        const int bit = a->data().toInt();
        a->setVisible((db->InfoClasses >> bit) & 1u);
    }
    const bool custom = (db->InfoClasses >> 12) & 1u;
    CatalogueAction("acAddCustom")->setVisible(custom);
    if (miCustom1)
        miCustom1->menuAction()->setVisible(custom);
    if (miCustom2)
        miCustom2->menuAction()->setVisible(custom);
}

void TMainView::ConnectUpdateTriggers()
{
    // Selection and focus: the list's and the tree's; Modified calls in itself.
    connect(Display, &TMainViewDisplay::SelectionChanged, this, [this] {
        QueueUpdateActions();
        FMenusDue = true;
    });
    connect(Display, &TMainViewDisplay::StateChanged, this, [this] { QueueUpdateActions(); });
    connect(Display->vtFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { QueueUpdateActions(); });
    connect(Display->vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QueueUpdateActions();
        FMenusDue = true;
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if ((from && isAncestorOf(from)) || (to && isAncestorOf(to)))
            QueueUpdateActions();
    });
    for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(Display->EntryModel()),
                                  static_cast<QAbstractItemModel*>(Display->FolderModel())}) {
        connect(m, &QAbstractItemModel::modelReset, this, [this] { QueueUpdateActions(); });
        connect(m, &QAbstractItemModel::rowsInserted, this, [this] { QueueUpdateActions(); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { QueueUpdateActions(); });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { QueueUpdateActions(); });
        connect(m, &QAbstractItemModel::dataChanged, this, [this] { QueueUpdateActions(); });
    }
    // After the actions: the dynamic menus and the status bar follow a new selection.
    connect(FUpdateTimer, &QTimer::timeout, this, [this] {
        if (!FMenusDue)
            return;
        FMenusDue = false;
        UpdateMenuItems();
        if (ActiveView() == static_cast<IDatabaseView*>(this))
            UpdateStatusBar();
    });
}

void TMainView::DisconnectUpdateTriggers()
{
    // The view is going: nothing may queue an update on it any more.
    disconnect(qApp, nullptr, this, nullptr);
    if (Display) {
        disconnect(Display, nullptr, this, nullptr);
        disconnect(Display->EntryModel(), nullptr, this, nullptr);
        disconnect(Display->FolderModel(), nullptr, this, nullptr);
        disconnect(Display->vtEntries->selectionModel(), nullptr, this, nullptr);
        disconnect(Display->vtFolders->selectionModel(), nullptr, this, nullptr);
    }
    if (FUpdateTimer)
        FUpdateTimer->stop();
}
