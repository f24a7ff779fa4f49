// The Recent and Favorites lists of the Home card and the current-file record of their items.
#include "server/flManager.h"
#include "server/flManagerInternal.h"

#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>

#include <climits>


// Fills the Recent and Favorites lists from the one MRU collection in the settings and turns a
// selected row back into a file record. BuildRecent and BuildFavorites first purge items whose
// storage location is gone, then have BuildRecentList refill and sort the lists. Each row keeps a
// plain pointer to its MRU item, so a deletion must be followed by a rebuild before a row is read
// again. SelectedRecentItem reads that pointer for the popup and the favorite, remove and open
// actions; for opening, MRUItemToCurFile combines the item with its location as stored now.
void TfrmManager::BuildRecentList(QTreeView* list, bool favoritesOnly)
{
    auto* model = static_cast<TFileListModel*>(list->model());
    list->setUpdatesEnabled(false);
    // Painting resumes on every way out, an exception while reading a file or sorting included.
    auto end = qScopeGuard([list] { list->setUpdatesEnabled(true); });
    model->Clear();
    TMRUItems& items = FSettings.MRUItems;
    for (int i = items.Count() - 1; i >= 0; --i) {
        TMRUItem* item = items.Items(i);
        const TFileStorageItem* location = FSettings.StorageLocations.FindByUuid(item->FileStorageUUID);
        if (!location) continue;
        if (favoritesOnly && !item->IsFavorited) continue;
        TNodeFile node;
        node.Name = item->FileName;
        node.Location = location->Title;
        node.Date = item->Opened;
        // Negative sizes become 0 here, since the cast to unsigned would turn -1 into 4294967295.
        node.Size = uint32_t(qMax(0, item->Size));
        // The size noted at opening goes stale with every save; a file at hand shows its own.
        if (item->Location == flLocal || item->Location == flUSB) {
            const QFileInfo file(ExpandLocationPath(item->Path));
            // A file that is missing, or a path that is a folder, keeps the size noted in the
            // item. A 5 GiB file shows as 4294967295 bytes, the most the field holds.
            if (file.isFile())
                node.Size = uint32_t(qMin<qint64>(file.size(), UINT32_MAX));
        }
        node.IsFavorited = item->IsFavorited;
        node.Data = item;
        model->Add(node);
    }
    // The list itself, not favoritesOnly, picks the sort state, the same way RecentHeaderClicked
    // picks the one it changes.
    const bool favorites = list == vtFavorites;
    const int column = favorites ? FFavoritesSortColumn : FRecentSortColumn;
    const bool descending = favorites ? FFavoritesDescending : FRecentDescending;
    list->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    model->Sort(column, descending);
}

bool TfrmManager::PurgeRecentItems()
{
    bool purged = false;
    TMRUItems& items = FSettings.MRUItems;
    // Counting down keeps the indexes still to be visited valid after a Delete.
    for (int i = items.Count() - 1; i >= 0; --i)
        // Recent files go with their storage location; backups are not kept among them.
        if (!FSettings.StorageLocations.FindByUuid(items.Items(i)->FileStorageUUID)) {
            items.Delete(i);
            purged = true;
        }
    return purged;
}

void TfrmManager::BuildRecent()
{
    // The MRU list changed (here or in the main window's routines): Favorites must not keep
    // rows on items that are gone.
    PurgeRecentItems();
    BuildRecentList(vtRecent, false);
    BuildRecentList(vtFavorites, true);
}

void TfrmManager::BuildFavorites()
{
    // Recent is refilled only if the purge deleted something: its rows would then point to items
    // that are gone.
    if (PurgeRecentItems()) BuildRecentList(vtRecent, false);
    BuildRecentList(vtFavorites, true);
}

QTreeView* TfrmManager::ActiveRecentList() const
{
    // The inner page says nothing about what is on screen while another card is shown, so the card
    // is checked first.
    if (pcCards->currentWidget() != tsWelcome) return nullptr;
    if (pcRecent->currentWidget() == tsRecent) return vtRecent;
    if (pcRecent->currentWidget() == tsFavorites) return vtFavorites;
    return nullptr;
}

void TfrmManager::RecentHeaderClicked(QTreeView* list, int column)
{
    const bool favorites = list == vtFavorites;
    // References, so that the new order lands in the fields BuildRecentList reads at the next
    // refill.
    int& sortColumn = favorites ? FFavoritesSortColumn : FRecentSortColumn;
    bool& descending = favorites ? FFavoritesDescending : FRecentDescending;
    // Compared before sortColumn is overwritten: with column 2 ascending, a click on 2 gives
    // descending, and a click on 0 then sorts 0 ascending.
    descending = column == sortColumn ? !descending : false;
    sortColumn = column;
    list->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    static_cast<TFileListModel*>(list->model())->Sort(column, descending);
}

TMRUItem* TfrmManager::SelectedRecentItem() const
{
    QTreeView* list = ActiveRecentList();
    const TNodeFile* node = list ? static_cast<TFileListModel*>(list->model())->Node(CurrentRow(list)) : nullptr;
    return node ? node->Data : nullptr;
}

void TfrmManager::ShowRecentPopup(QTreeView* list, const QPoint& pos)
{
    // The item comes from the list on the active page; the list passed in only places the menu.
    const TMRUItem* item = SelectedRecentItem();
    if (!item) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmRecent"));
    menu.addAction(Action(QStringLiteral("acRemoveRecent")));
    menu.addAction(Action(item->IsFavorited ? QStringLiteral("acRemoveFromFavorites") : QStringLiteral("acAddToFavorites")));
    menu.exec(list->viewport()->mapToGlobal(pos));
}

void TfrmManager::AddToFavorites(bool favorite)
{
    TMRUItem* item = SelectedRecentItem();
    if (!item) return;
    // The flag sits on the shared MRU item, so one write counts for both lists once they are
    // refilled.
    item->IsFavorited = favorite;
    BuildRecent();
    BuildFavorites();
}

void TfrmManager::RemoveRecentItem()
{
    TMRUItem* item = SelectedRecentItem();
    if (!item) return;
    // Until the rebuild below, the rows still hold the deleted item, so the selection must not be
    // read in between.
    FSettings.MRUItems.Delete(FSettings.MRUItems.IndexOf(item));
    BuildRecent();
    BuildFavorites();
}

void TfrmManager::RecentPageChanged(int page)
{
    if (page == 0) BuildRecent();
    else BuildFavorites();
    const int row = FindLocationNode(LocationIdHome);
    // Without a Home row the list is still refilled; only the selection in the location tree is
    // left alone.
    if (row < 0) return;
    // Raised for the selection change alone and lowered by the guard, even if a handler of that
    // change throws.
    FChanging = true;
    auto end = qScopeGuard([this] { FChanging = false; });
    vtLocations->selectionModel()->setCurrentIndex(LocationModel()->index(row), QItemSelectionModel::ClearAndSelect);
}

TFileStorageItem* TfrmManager::MRUItemToCurFile(const TMRUItem* item, TCurFile& file) const
{
    if (!item) return nullptr;
    try {
        TFileStorageItem* location = FSettings.FindStorageLocation(item->FileStorageUUID);
        if (!location) return nullptr;
        // The caller's record is untouched if the item or its location is missing, but may be half
        // filled if something below throws.
        file = TCurFile();
        file.FileStorageUUID = location->UUID;
        file.Location = item->Location;
        // Only the last part of the name is kept: "docs/a.dat" becomes "a.dat".
        file.RemoteFileName = QFileInfo(item->FileName).fileName();
        file.DisplayFileName = ExpandLocationPath(item->Path);
        // The address as the location is now (its type or port may have changed since).
        if (location->LocationID == LocationIdInternet && !file.RemoteFileName.isEmpty())
            file.DisplayFileName = location->CombineURL(file.RemoteFileName);
        file.LocalFileName = GetLocalCopyPath(item->Path);
        file.CurrentNodeFinger = item->LastNodeFinger;
        file.CurrentItemFinger = item->LastItemFinger;
        return location;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TfrmManager::SelectRecentFile()
{
    const TMRUItem* item = SelectedRecentItem();
    SelectedFile = TCurFile();
    if (!item || !MRUItemToCurFile(item, SelectedFile)) {
        // Cleared a second time because a failed MRUItemToCurFile can leave some fields set.
        SelectedFile = TCurFile();
        throw EAbort();
    }
}

bool TfrmManager::MRUItemToTabFile(const QString& displayName, TCurFile& file)
{
    // An unknown display name needs no check here if the search gives null: MRUItemToCurFile
    // answers null for a null item.
    return MRUItemToCurFile(FSettings.MRUItems.FindByDisplayName(displayName), file) != nullptr;
}
