// The folder tree of the display: building, showing a node in the list, selection by
// fingerprints, history, grouping and tree sort, node lookups and the tree's menus and keys.
#include "views/flMainViewDisplay.h"
#include "views/flMainViewHelpers.h"

#include <QScrollBar>
#include <QSplitter>

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "views/flViewTexts.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

void TMainViewDisplay::LoadImageLists()
{
    FSmall.LoadCustomIcons(FWorkingFile);
    FLarge.LoadCustomIcons(FWorkingFile);
    // The rows themselves do not change when the custom icons are loaded again, so both views are
    // asked to repaint with the new pictures.
    vtFolders->viewport()->update();
    vtEntries->viewport()->update();
}

// Refilling the tree drops its nodes, so what must survive is carried over by fingerprint: the
// expanded folders in a local set, the selected folder and entry in FCurFile. Without a working
// file the tree stays as it is.
void TMainViewDisplay::BuildTree()
{
    if (!FWorkingFile)
        return;
    // Remember the expanded folders by their owners' fingerprints.
    QSet<QString> expanded;
    FFolders->Walk([&](const QModelIndex& index) {
        if (vtFolders->isExpanded(index))
            if (const TInfo2Item* owner = TFolderTreeModel::OwnerOf(FFolders->NodeData(index)))
                expanded.insert(owner->FingerPrint());
        return true;
    });
    // The flag is up while the model is torn down and refilled, so that selection changes caused
    // by the refill can be told from the user's own.
    FShowingFolder = true;
    FillFolderTree(FWorkingFile, *FFolders, false);
    FShowingFolder = false;
    vtFolders->expand(FFolders->FindFolderNode(&FWorkingFile->Passwords()));
    SortTree();
    // The conditional makes copies of both fingerprints. ShowFolderNode, reached through
    // SelectItem, writes CurrentNodeFinger while the selection is still being restored.
    SelectItem(FCurFile ? FCurFile->CurrentNodeFinger : QString(), FCurFile ? FCurFile->CurrentItemFinger : QString());
    // SelectItem returns without selecting when the remembered folder has no node any more, for
    // example after it was deleted. The root folder is shown then, so the list is not left without
    // a folder.
    if (!SelectedFolderNode().isValid()) {
        const QModelIndex root = FFolders->FindFolderNode(&FWorkingFile->Passwords());
        SelectFolderNode(root, true);
    }
    Options().FileWasClosed = false;
    FWorkingFile->Passwords().UpdateItemsCount();
    // Folders that are gone simply find no match in the set, and new ones stay collapsed. Nodes
    // without an owner are not remembered, which is why the root was expanded separately above.
    FFolders->Walk([&](const QModelIndex& index) {
        if (const TInfo2Item* owner = TFolderTreeModel::OwnerOf(FFolders->NodeData(index)))
            if (expanded.contains(owner->FingerPrint()))
                vtFolders->expand(index);
        return true;
    });
}

void TMainViewDisplay::SortTree()
{
    FFolders->SortTree(Options().TreeSort, FTreeOrder);
}

QModelIndex TMainViewDisplay::SelectedFolderNode() const
{
    const QModelIndexList rows = vtFolders->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

// Makes the node current and, if show is set, fills the list from it. The explicit call also
// refills the list when the node was current already and the selection model has no change to
// report. With show off the caller can first finish its work on the tree, as DeleteNodeFolder
// does.
void TMainViewDisplay::SelectFolderNode(const QModelIndex& node, bool show)
{
    FShowingFolder = true;
    vtFolders->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
    FShowingFolder = false;
    if (show)
        ShowFolderNode(node);
}

// Fills the entry list from one tree node and brings everything that depends on it into line: list
// mode, history, remembered folder, caption, sort and navigation actions. The old rows go first,
// so an invalid node leaves an empty list.
void TMainViewDisplay::ShowFolderNode(const QModelIndex& node)
{
    // A search still walking must not add to the folder's list.
    ++FSearchGeneration;
    ChangeDelay->stop();
    FEntries->Clear();
    // No real selection count equals -1, so the count kept from the previous list cannot be taken
    // for the new one.
    FSelectionCount = -1;
    FCurrentNode = QPersistentModelIndex();
    const TNodeFolder* data = FFolders->NodeData(node);
    if (!data) {
        SetViewCaption(QModelIndex());
        return;
    }
    CurrentListMode = data->Mode;
    FEntries->SetMode(CurrentListMode);
    FEntries->SetGroupMode(FGroupMode);
    // The last entry of the back history is the folder on show, so showing it again adds nothing.
    // acBackGroupExecute relies on this: with A, B in the history it removes B and shows A, which
    // is already last and is not added twice.
    if (FHistoryBack.isEmpty() || FHistoryBack.last() != data->Entries)
        FHistoryBack.append(data->Entries);
    const bool hide = Options().HideExpiredList;
    // The folder shown is noted in the current file so that BuildTree and RefreshCurrentView can
    // return to it. The type and category lists do not write it, so the folder noted before them
    // stays.
    QString* nodeFinger = FCurFile ? &FCurFile->CurrentNodeFinger : nullptr;
    switch (data->Mode) {
    case vmTrash:
        if (nodeFinger)
            *nodeFinger = TrashNodeFingerprint;
        FEntries->PopulateEntries(data->Entries, hide);
        break;
    case vmFavorites:
        // A node in this mode that stands for a folder leads to that folder's own place in the
        // tree. The nested call does the filling and all the updates below, hence the return.
        // Without an owner or an own node, the list of favourites is shown instead.
        if (const TInfo2Item* owner = TFolderTreeModel::OwnerOf(data)) {
            const QModelIndex own = FFolders->FindFolderNode(&owner->SubItems());
            if (own.isValid()) {
                SelectFolderNode(own, true);
                return;
            }
        }
        if (nodeFinger)
            *nodeFinger = FavoritesNodeFingerprint;
        FEntries->PopulateFavorites(hide);
        break;
    case vmTypes: FEntries->PopulateTypes(data->InfoClass, hide); break;
    case vmCategories: FEntries->PopulateCategories(data->Category, hide); break;
    case vmTemplates:
        if (nodeFinger)
            *nodeFinger = TemplatesNodeFingerprint;
        FEntries->PopulateTemplates();
        break;
    default:
        if (nodeFinger) {
            const TInfo2Item* owner = TFolderTreeModel::OwnerOf(data);
            *nodeFinger = owner ? owner->FingerPrint() : QString();
        }
        FEntries->PopulateEntries(data->Entries, hide);
        break;
    }
    AfterFill();
    SetViewCaption(node);
    UpdateSortActions();
    UpdateLocationColumn();
    vtEntriesChange();
    // A node may be reached without the user opening its parents, for instance by locating an
    // entry, so the whole path above it is opened.
    for (QModelIndex parent = node.parent(); parent.isValid(); parent = parent.parent())
        vtFolders->expand(parent);
    UpdateNavigationActions();
}

void TMainViewDisplay::AfterFill()
{
    // Each list mode has its own sort column, while the direction is shared by them.
    // CurrentListMode must therefore be set before this is called, as ShowFolderNode does.
    FEntries->sort(SortColumns[size_t(CurrentListMode)], FListOrder);
    ExpandGroupHeaders();
}

void TMainViewDisplay::ExpandGroupHeaders()
{
    const int rows = FEntries->rowCount();
    for (int i = 0; i < rows; ++i) {
        const QModelIndex index = FEntries->index(i, 0);
        // A top-level row that has no item but has children is a group heading. Rows of entries
        // are passed over, so an ungrouped list is left as it is.
        if (!FEntries->ItemAt(index) && FEntries->rowCount(index) > 0)
            vtEntries->expand(index);
    }
}

void TMainViewDisplay::SetViewCaption(const QString& text, int imageIndex, bool sharedImage)
{
    // Rewriting the path box must not look like the user choosing a path in it, so its signals are
    // held back until the end of the method.
    const QSignalBlocker block(edtPath);
    if (edtPath->count() == 0)
        edtPath->addItem(QString());
    // The box is cut down to one entry, which is then reused. With four entries the one at index 1
    // is removed three times.
    while (edtPath->count() > 1)
        edtPath->removeItem(1);
    edtPath->setItemText(0, text);
    // A shared image comes from the program's catalogue. Otherwise the index refers to FSmall, the
    // set that LoadImageLists fills with the working file's custom icons.
    edtPath->setItemIcon(0, sharedImage ? CatalogueIcon(TIconSet::Main, imageIndex) : FSmall.Icon(imageIndex));
    edtPath->setCurrentIndex(0);
}

void TMainViewDisplay::SetViewCaption(const QModelIndex& node)
{
    SetViewCaption(GetFolderCellText(node), GetFolderImageIndex(node));
}

QString TMainViewDisplay::GetFolderCellText(const QModelIndex& node) const
{
    return FFolders->GetFolderCellText(node);
}

int TMainViewDisplay::GetFolderImageIndex(const QModelIndex& node) const
{
    return FFolders->GetFolderImageIndex(node);
}

QModelIndex TMainViewDisplay::FindFolderNode(const TInfo2Items* collection) const
{
    return FFolders->FindFolderNode(collection);
}

QModelIndex TMainViewDisplay::FindFolderNodeByFinger(const QString& fingerprint) const
{
    return FFolders->FindFolderNodeByFinger(fingerprint);
}

QModelIndex TMainViewDisplay::FindModeNode(TViewMode mode) const
{
    return FFolders->FindModeNode(mode);
}

void TMainViewDisplay::SelectFavoritesNode()
{
    const QModelIndex node = FindModeNode(vmFavorites);
    if (node.isValid())
        SelectFolderNode(node, true);
}

// Shows a folder and selects an entry in it, both given by fingerprint. The entry's present parent
// outranks the folder passed in, so an entry that was moved meanwhile is still found. An unknown
// folder changes nothing, and an unknown entry still shows the folder.
void TMainViewDisplay::SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint)
{
    if (!FWorkingFile)
        return;
    QString folderFinger = AGroupFingerPrint;
    if (!AItemFingerPrint.isEmpty()) {
        if (const TInfo2Item* item = FWorkingFile->FindItem(AItemFingerPrint)) {
            const TInfo2Item* parent = item->ParentItem();
            // An entry at the top has no parent item. The empty fingerprint is the same value that
            // ShowFolderNode notes for a folder without an owner.
            folderFinger = parent ? parent->FingerPrint() : QString();
        }
    }
    QModelIndex node;
    // The three special nodes are tested on the fingerprint passed in, not on the entry's parent.
    // An entry picked among the favourites is thus selected there again and not in its own folder.
    if (AGroupFingerPrint.compare(FavoritesNodeFingerprint, Qt::CaseInsensitive) == 0)
        node = FindModeNode(vmFavorites);
    else if (AGroupFingerPrint.compare(TrashNodeFingerprint, Qt::CaseInsensitive) == 0)
        node = FindModeNode(vmTrash);
    else if (AGroupFingerPrint.compare(TemplatesNodeFingerprint, Qt::CaseInsensitive) == 0)
        node = FindModeNode(vmTemplates);
    else
        node = FindFolderNodeByFinger(folderFinger);
    if (!node.isValid())
        return;
    SelectFolderNode(node, true);
    vtFolders->scrollTo(node, QAbstractItemView::PositionAtCenter);
    if (AItemFingerPrint.isEmpty())
        return;
    // The row can be looked up only now, since SelectFolderNode has just filled the list anew and
    // earlier indexes are void.
    const QModelIndex entry = FEntries->FindEntryNodeByFinger(AItemFingerPrint);
    if (entry.isValid()) {
        vtEntries->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        vtEntries->scrollTo(entry, QAbstractItemView::PositionAtCenter);
        vtEntriesChange();
    }
}

void TMainViewDisplay::LocateInfoItem(TInfo2Item* AItem)
{
    DoLocateInfoItem(AItem);
}

// Unlike SelectItem this takes the item itself and goes to the folder that holds it, whatever list
// was on show. If the item has no row there, the folder stays on show and no row is selected by
// this method.
void TMainViewDisplay::DoLocateInfoItem(TInfo2Item* AItem)
{
    if (!AItem)
        return;
    const QModelIndex folder = FindFolderNode(AItem->Collection());
    if (!folder.isValid())
        return;
    SelectFolderNode(folder, true);
    const QModelIndex node = FEntries->FindNodeByEntry(AItem);
    if (!node.isValid())
        return;
    vtEntries->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vtEntries->scrollTo(node, QAbstractItemView::PositionAtCenter);
    vtEntriesChange();
}

void TMainViewDisplay::RefreshCurrentView()
{
    // In a normal folder the list is filled again through the remembered fingerprints. The other
    // modes keep their rows and just have the current selection evaluated again.
    if (CurrentListMode == vmNormal && FCurFile)
        SelectItem(FCurFile->CurrentNodeFinger, FCurFile->CurrentItemFinger);
    else
        vtEntriesChange();
}

TInfo2Items* TMainViewDisplay::ActiveInfoItems() const
{
    if (!FWorkingFile)
        return nullptr;
    const TNodeFolder* data = FFolders->NodeData(SelectedFolderNode());
    // With no node selected the root folder counts as the active one. Without a working file the
    // result is null, which callers have to test for.
    return data ? data->Entries : &FWorkingFile->Passwords();
}

void TMainViewDisplay::DeleteNodeFolder(TInfo2Items* ACollection)
{
    const QModelIndex node = FindFolderNode(ACollection);
    if (!node.isValid())
        return;
    // The parent is kept as a persistent index because the child's removal changes the model. The
    // order matters: the selection leaves the node first, then the node is deleted, and the list
    // is filled once the tree is consistent again.
    const QPersistentModelIndex parent = node.parent();
    TInfo2Item* folder = ACollection->Owner();
    SelectFolderNode(parent, false);
    FFolders->DeleteNode(node);
    ShowFolderNode(parent);
    // The folder may still lie in the parent until its caller moves or frees it: its row goes now,
    // with a group heading it leaves empty, and the details count the parent without it.
    if (folder) {
        FEntries->DeleteItem(folder, true);
        ShowDetails();
    }
}

void TMainViewDisplay::UpdateNodeFolder(TInfo2Items* ACollection)
{
    const QModelIndex node = FindFolderNode(ACollection);
    if (node.isValid())
        emit FFolders->dataChanged(node, node);
}

void TMainViewDisplay::FolderChanged(TInfo2Items* collection)
{
    // A folder without a node cannot be refreshed in place, so the whole tree is built, which
    // fills the list as well. Otherwise just the children below the node are renewed, and the list
    // shows the selected folder, which need not be the changed one.
    const QModelIndex node = FindFolderNode(collection);
    if (!node.isValid()) {
        BuildTree();
        return;
    }
    FFolders->RebuildChildren(node);
    ShowFolderNode(SelectedFolderNode());
    vtFolders->expand(node);
}

// Brings tree and list up to date after a batch of changes with as little refilling as possible.
// One changed folder and three changed entries fill the list once and update no single row, while
// three entries alone update three rows and fill nothing.
void TMainViewDisplay::ApplyChanges(const std::vector<TInfo2Item*>& entries, const std::vector<TInfo2Items*>& folders)
{
    bool rebuilt = false;
    for (TInfo2Items* collection : folders) {
        const QModelIndex node = FindFolderNode(collection);
        if (!node.isValid()) {
            // The whole tree again, which shows the list too: the other folders are in it.
            BuildTree();
            rebuilt = true;
            break;
        }
        FFolders->RebuildChildren(node);
        vtFolders->expand(node);
    }
    if (!folders.empty() && !rebuilt)
        ShowFolderNode(SelectedFolderNode());
    // A list filled again shows every entry as it is now, the details with it.
    const bool rowsCurrent = !folders.empty();
    bool details = false;
    for (TInfo2Item* item : entries) {
        if (!rowsCurrent) {
            UpdateNodeEntry(item);
            // The details are redrawn once after the loop, and just when the entry they show is
            // among the changed ones.
            details = details || ActiveInfoItem() == item;
        }
        // A folder appears both as a row in the list and as a node in the tree, so its node is
        // repainted as well, even if the list was filled again.
        if (item->IsGroup())
            UpdateNodeFolder(&item->SubItems());
    }
    if (details)
        ShowDetails();
}

void TMainViewDisplay::CheckCategory(const QString& ACategory)
{
    if (ACategory.isEmpty() || !FWorkingFile)
        return;
    // The comparison heeds case, so "Mail" and "mail" are kept as two categories. A new one goes
    // to the end of the list.
    if (!FWorkingFile->Categories.contains(ACategory))
        FWorkingFile->Categories.append(ACategory);
}

void TMainViewDisplay::RefreshDetailsAndFavorites()
{
    if (!FWorkingFile)
        return;
    ShowDetails();
    if (CurrentListMode == vmFavorites) {
        FEntries->PopulateFavorites(Options().HideExpiredList);
        AfterFill();
    }
}

// Returns a reference to the one function object of the process. Assigning to it replaces the
// question box for later calls, so the question can be answered without a window.
std::function<bool(QWidget*, const QString&)>& TMainViewDisplay::ConfirmProbe()
{
    static std::function<bool(QWidget*, const QString&)> probe = [](QWidget* owner, const QString& text) {
        return TMessageBox::question(owner, QApplication::applicationDisplayName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    return probe;
}

// Asks before folders with content are moved; a ticked warning option means the question is no
// longer wanted. A refusal raises EAbort. acPasteExecute calls this before the first item is
// moved, so nothing has to be undone then.
void TMainViewDisplay::ConfirmMoveFolders(const QList<TInfo2Item*>& items)
{
    if (dmStorage && dmStorage->WarningStorage && dmStorage->WarningStorage->Warnings()[wnMovingFolders]->Checked)
        return;
    int subItems = 0;
    int folders = 0;
    QString first;
    std::function<int(const TInfo2Items&)> count = [&](const TInfo2Items& list) {
        int n = 0;
        // Each item counts as one plus whatever lies below it. A folder with two entries and a
        // subfolder of three gives 2 + 1 + 3 = 6; the moved folder itself is not counted.
        for (const auto& item : list)
            n += 1 + (item->IsGroup() ? count(item->SubItems()) : 0);
        return n;
    };
    for (const TInfo2Item* item : items) {
        if (!item || !item->IsGroup())
            continue;
        // The name is taken from the first folder met and is used in the text only if it remains
        // the only one.
        if (folders++ == 0)
            first = item->ID();
        subItems += count(item->SubItems());
    }
    // Single entries and empty folders are moved without a question.
    if (subItems <= 0)
        return;
    // The count goes in before the name, so a "%d" in the folder's name stays as it is.
    const QString text = folders == 1
                             ? ArgS(ArgD(ChooseCountForms(ViewText("txtDoYouMove"), {subItems}), subItems), first)
                             : ArgD(ChooseCountForms(ViewText("txtDoYouMove2"), {subItems}), subItems);
    if (!ConfirmProbe()(window(), text))
        throw EAbort();
}

void TMainViewDisplay::ClearDisplay()
{
    // The timers are stopped and the search generation is raised before the models are emptied, so
    // that no delayed step works on rows that are gone.
    ChangeDelay->stop();
    TimerSearch->stop();
    ++FSearchGeneration;
    FShowingFolder = true;
    FEntries->Clear();
    FFolders->Clear();
    FShowingFolder = false;
    // The histories hold pointers to the folders' item lists, which belong to the file, so they
    // are emptied along with the tree.
    FHistoryBack.clear();
    FHistoryForward.clear();
    FSelectionCount = -1;
    FCurrentNode = QPersistentModelIndex();
    SetViewCaption(QModelIndex());
    ClearDetails();
    ShowDetails();
}

// ---- tree events ----

void TMainViewDisplay::vtFoldersChange(const QModelIndex& current)
{
    // When no node is current the list keeps its content; it is not emptied from here.
    if (current.isValid())
        ShowFolderNode(current);
    UpdateLocationColumn();
}

void TMainViewDisplay::vtFoldersExpanding(const QModelIndex& index)
{
    // The children of top-level nodes may be filled in only at the moment the node is opened.
    // Deeper nodes need nothing here.
    if (FFolders->Level(index) == 0)
        FFolders->FillLazyChildren(index);
}

bool TMainViewDisplay::vtFoldersKeyDown(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        ShowFolderNode(SelectedFolderNode());
        return true;
    }
    // Insert, F2 and Delete run the folder commands, when they exist.
    if (e->key() == Qt::Key_Insert || e->key() == Qt::Key_F2 || e->key() == Qt::Key_Delete) {
        const char* name = e->key() == Qt::Key_Insert ? "acAddGroup"
                           : e->key() == Qt::Key_F2   ? "acRenameGroup"
                                                      : "acDeleteGroup";
        // While a folder name is being edited, Delete belongs to the text, so the key is reported
        // as not handled.
        if (e->key() == Qt::Key_Delete && GroupIsEdited)
            return false;
        if (ActionLookup)
            if (QAction* a = ActionLookup(QString::fromLatin1(name)); a && a->isEnabled()) {
                a->trigger();
                return true;
            }
        // These keys count as handled even if their command is missing or disabled.
        return true;
    }
    return false;
}

namespace {
// Items bound to an action show only while their action is enabled and visible; the menu
// holds the actions themselves, so a hidden one is taken out of it.
void HideDisabledMenuItems(QMenu* menu)
{
    // QMenu::actions returns a copy of the list, so removing from the menu does not disturb the
    // loop. Removing an action does not delete it.
    for (QAction* a : menu->actions()) {
        if (a->menu())
            HideDisabledMenuItems(a->menu());
        else if (!a->isSeparator() && (!a->isEnabled() || !a->isVisible()))
            menu->removeAction(a);
    }
}
} // namespace

void TMainViewDisplay::vtFoldersContextPopup(const QPoint& pos)
{
    const QModelIndex node = vtFolders->indexAt(pos);
    if (!node.isValid())
        return;
    // The clicked folder becomes the selected one first, because menu commands such as cut and
    // copy work on the active folder.
    SelectFolderNode(node, true);
    const TNodeFolder* data = FFolders->NodeData(node);
    QMenu* menu = nullptr;
    if (data->Mode == vmNormal) {
        FillMenu(pmGroups, {"acAddGroup", "-", "acExpandAll", "acCollapseAll", "-", ">txtSortBy", "acSortGroupNone",
                            "acSortGroupName", "acSortGroupCategory", "-", "acSortGroupAsc", "acSortGroupDesc", "<",
                            "-", "acCut", "acCopy", "acPaste", "-", "acDeleteGroup", "acRenameGroup", "-",
                            "acFolderSearch", "acPrintFolder", "acExportList", "-", "acAddToFavorites", "-",
                            "acGroupProps"});
        // The marks and enabled states are set each time the menu opens. This has to come before
        // HideDisabledMenuItems, which takes disabled commands out of the menu.
        Action(QStringLiteral("acSortGroupNone"))->setChecked(Options().TreeSort == 0);
        Action(QStringLiteral("acSortGroupName"))->setChecked(Options().TreeSort == 1);
        Action(QStringLiteral("acSortGroupCategory"))->setChecked(Options().TreeSort == 2);
        Action(QStringLiteral("acSortGroupAsc"))->setChecked(FTreeOrder == Qt::AscendingOrder);
        Action(QStringLiteral("acSortGroupDesc"))->setChecked(FTreeOrder == Qt::DescendingOrder);
        // At most one of the two is enabled: an open folder offers collapsing, a closed one with
        // children offers expanding, and a closed one without children neither.
        Action(QStringLiteral("acCollapseAll"))->setEnabled(vtFolders->isExpanded(node));
        Action(QStringLiteral("acExpandAll"))->setEnabled(!vtFolders->isExpanded(node) && FFolders->hasChildren(node));
        if (QAction* print = FindCommand(QStringLiteral("acPrintFolder")))
            print->setEnabled(true);
        if (QAction* favorite = FindCommand(QStringLiteral("acAddToFavorites"))) {
            const TInfo2Items* current = ActiveInfoItems();
            const TInfo2Item* owner = current ? current->Owner() : nullptr;
            // A folder without an owner, such as the root, has no fingerprint to store and cannot
            // become a favourite. One that is a favourite already is not offered again.
            favorite->setEnabled(owner && FWorkingFile &&
                                 !FWorkingFile->Favorites.contains(owner->FingerPrint(), Qt::CaseInsensitive));
        }
        menu = pmGroups;
    } else if (data->Mode == vmTrash) {
        FillMenu(pmTrashGroup, {"acEmptyRecyleBin", "acRestoreAll", "-", "acRecycleBinSettings"});
        const bool items = FWorkingFile && FWorkingFile->TrashCan().Count() > 0;
        for (const char* name : {"acEmptyRecyleBin", "acRestoreAll"})
            if (QAction* a = FindCommand(QString::fromLatin1(name)))
                a->setEnabled(items);
        menu = pmTrashGroup;
    } else if (data->Mode == vmFavorites) {
        FillMenu(pmFavorites, {"acPrintFolder"});
        menu = pmFavorites;
    }
    if (!menu)
        return;
    HideDisabledMenuItems(menu);
    // QMenu::isEmpty does not count separators, so a menu of which just the lines are left is not
    // opened.
    if (!menu->isEmpty())
        menu->popup(vtFolders->viewport()->mapToGlobal(pos));
}

// ---- actions ----

void TMainViewDisplay::acBackGroupExecute()
{
    // The last entry is the folder on show, so going back needs at least two. With A, B, C in the
    // back history, C moves to the forward history and B is shown.
    if (FHistoryBack.size() <= 1)
        return;
    FHistoryForward.append(FHistoryBack.takeLast());
    const QModelIndex node = FindFolderNode(FHistoryBack.last());
    if (node.isValid())
        SelectFolderNode(node, true);
    UpdateNavigationActions();
}

void TMainViewDisplay::acForwardGroupExecute()
{
    if (FHistoryForward.isEmpty())
        return;
    const QModelIndex node = FindFolderNode(FHistoryForward.last());
    if (node.isValid())
        SelectFolderNode(node, true);
    // Showing the folder has added it to the back history, so it now leaves the forward one.
    // ShowFolderNode set the navigation actions while the entry was still there, hence the second
    // update below.
    FHistoryForward.removeLast();
    UpdateNavigationActions();
}

void TMainViewDisplay::acUpGroupExecute()
{
    const QModelIndex node = SelectedFolderNode();
    if (node.isValid() && FFolders->Level(node) > 0)
        SelectFolderNode(node.parent(), true);
}

void TMainViewDisplay::acGroupExecute(QAction* action)
{
    const int mode = action->data().toInt();
    if (mode != FGroupMode) {
        // The mode must be set before the list is shown, since ShowFolderNode hands it to the
        // model ahead of filling. Choosing the current mode again refills nothing but still
        // restores the check marks.
        FGroupMode = mode;
        ShowFolderNode(SelectedFolderNode());
    }
    UpdateGroupActions();
}

void TMainViewDisplay::UpdateGroupActions()
{
    Action(QStringLiteral("acGroupNone"))->setChecked(FGroupMode == 0);
    Action(QStringLiteral("acGroupType"))->setChecked(FGroupMode == 1);
    Action(QStringLiteral("acGroupCategory"))->setChecked(FGroupMode == 2);
    Action(QStringLiteral("acGroupSubfolders"))->setChecked(FGroupMode == 6);
    Options().GroupMode = FGroupMode;
    UpdateNavigationActions();
}

void TMainViewDisplay::UpdateNavigationActions()
{
    Action(QStringLiteral("acBackGroup"))->setEnabled(FHistoryBack.size() > 1);
    Action(QStringLiteral("acForwardGroup"))->setEnabled(!FHistoryForward.isEmpty());
    const QModelIndex node = SelectedFolderNode();
    Action(QStringLiteral("acUpGroup"))->setEnabled(node.isValid() && FFolders->Level(node) > 0);
}

void TMainViewDisplay::acSortGroupExecute(QAction* action)
{
    const QString name = action->objectName();
    if (name == QLatin1String("acSortGroupAsc"))
        FTreeOrder = Qt::AscendingOrder;
    else if (name == QLatin1String("acSortGroupDesc"))
        FTreeOrder = Qt::DescendingOrder;
    else
        Options().TreeSort = action->data().toInt();
    action->setChecked(true);
    SortTree();
}

void TMainViewDisplay::acSortFavExecute(bool ascending)
{
    if (!FWorkingFile || CurrentListMode != vmFavorites || FEntries->rowCount() == 0)
        return;
    // This reorders the favourites held in the working file, not just the rows on show, so the
    // owner is told through OnSetModified that the file has changed.
    FWorkingFile->SortFavorites(ascending);
    ShowFolderNode(SelectedFolderNode());
    if (OnSetModified)
        OnSetModified();
}

void TMainViewDisplay::acFavoritesExecute()
{
    // While the top bar stands for the main window, its favourites are the ones in sight.
    if (TfrmTopBar* bar = TopBarActive ? TopBarForm() : nullptr) {
        bar->SelectFavorites();
        return;
    }
    SelectFavoritesNode();
}

void TMainViewDisplay::UpdateTexts()
{
    FEntries->UpdateTexts();
    UpdateLocationColumn();
    edtSearch->setPlaceholderText(ViewText("txtSearchHint"));
    const QModelIndex node = SelectedFolderNode();
    if (node.isValid())
        SetViewCaption(node);
    if (FWorkingFile)
        ShowDetails();
    // Comes last because the width needed depends on the captions in the new language.
    FitFolderPanel();
}

void TMainViewDisplay::FitFolderPanel()
{
    // The panel only grows, and not past a third of the splitter: a width the user chose stays
    // where the new captions fit in it. Out of sight the sizes are not the shown ones yet.
    FFitFolderPanel = !vtFolders->isVisible();
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() == 3 && !FFitFolderPanel) {
        const int total = sizes[0] + sizes[1] + sizes[2];
        const int want = std::min(FolderCaptionsWidth(), total / 3);
        // The panel grows at the cost of the middle pane, which must be wider than the growth; the
        // third keeps its size. With 150, 500, 250 and captions needing 220, the limit is 900 / 3
        // = 300, so the result is 220, 430, 250.
        if (want > sizes[0] && sizes[1] > want - sizes[0])
            Splitter1->setSizes({want, sizes[1] - (want - sizes[0]), sizes[2]});
    }
}

int TMainViewDisplay::FolderCaptionsWidth() const
{
    // Room for the vertical scroll bar is counted even while none is shown, so captions are not
    // cut off when it appears. A hint of 200, a frame of 1 and a bar of 17 give 200 + 2 + 17 + 4 =
    // 223.
    return vtFolders->sizeHintForColumn(0) + 2 * vtFolders->frameWidth() +
           vtFolders->verticalScrollBar()->sizeHint().width() + 4;
}
