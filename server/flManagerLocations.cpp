// The storage locations of the manager: the tree and its nodes, adding, editing and removing
// internet and cloud locations, and the routines the storage layer registers for them.
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"

#include "shell/flRequiredRoutine.h"

#include "model/flModelUtils.h"
#include "platform/flFormat.h"
#include "server/flCloudCache.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "services/_langman.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStackedWidget>

// The routines sit in one slot per type. A second registration replaces the first whole, and
// InternetRoutines hands out a reference to that same slot.
void SetInternetRoutines(TInternetRoutines routines)
{
    Registered<TInternetRoutines>() = std::move(routines);
}

const TInternetRoutines& InternetRoutines()
{
    return Registered<TInternetRoutines>();
}

bool RunInternetProfileDialog(TFileStorageItem& location, bool isNew)
{
    return RequiredRoutine(Registered<TInternetProfileDialog>(), "InternetProfileDialog")(location, isNew);
}

void SetInternetProfileDialog(TInternetProfileDialog dialog)
{
    Registered<TInternetProfileDialog>() = std::move(dialog);
}

// Tells an empty slot from a filled one without the error that EditLocation and
// AddInternetLocation raise when no dialog is registered.
bool IsInternetProfileDialogRegistered()
{
    return bool(Registered<TInternetProfileDialog>());
}

void SetCloudSignIn(TCloudSignIn signIn)
{
    Registered<TCloudSignIn>() = std::move(signIn);
}

// ---------------------------------------------------------------------------------------------
// The location tree's focus rule

QModelIndex TLocationTreeView::PastHeader(const QModelIndex& header, const QModelIndex& from) const
{
    // The direction of travel is read from the ids, not the rows. From a node with id 280, header
    // 512 counts as below (280 < 512), so the step is one row down; header 256 counts as above, so
    // it is one row up. With no previous node the id is 0 and the step goes down.
    const uint32_t id = header.data(Qt::UserRole).toUInt();
    const uint32_t fromId = from.isValid() ? from.data(Qt::UserRole).toUInt() : 0;
    QModelIndex target = model()->index(header.row() + (fromId < id ? 1 : -1), 0);
    // Past the end of the list, or on another header, the focus stays where it came from. That
    // index may itself be invalid, so callers must check the result.
    if (!target.isValid() || IsLocationHeader(target.data(Qt::UserRole).toUInt())) target = from;
    return target;
}

QModelIndex TLocationTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The base class only computes the next index here, so currentIndex() is still the node being
    // left and gives PastHeader its direction.
    const QModelIndex next = QTreeView::moveCursor(action, modifiers);
    if (next.isValid() && IsLocationHeader(next.data(Qt::UserRole).toUInt())) return PastHeader(next, currentIndex());
    return next;
}

void TLocationTreeView::mousePressEvent(QMouseEvent* e)
{
    // A press below the last node ends here. The base class doesn't see it and so can't drop the
    // selection.
    if (!indexAt(e->position().toPoint()).isValid()) {
        e->accept();
        return;
    }
    QTreeView::mousePressEvent(e);
}

void TLocationTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    // Clearing the model leaves no current node; that is not reported as a focus change.
    if (!current.isValid()) return;
    if (IsLocationHeader(current.data(Qt::UserRole).toUInt())) {
        // A click: the view sets its selection after this, so the move waits for that.
        const QPersistentModelIndex target(PastHeader(current, previous));
        // The target is a persistent index because rows can change before the queued call runs. It
        // then follows its row or turns invalid, which the lambda tests. The move enters
        // currentChanged again with a real node, and only then is OnFocusChanged called, with the
        // header's row as the previous one.
        QMetaObject::invokeMethod(
            this,
            [this, target] {
                if (target.isValid()) selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
            },
            Qt::QueuedConnection);
        return;
    }
    if (OnFocusChanged) OnFocusChanged(current.row(), previous.isValid() ? previous.row() : -1);
}

// ---------------------------------------------------------------------------------------------
// Location tree

TLocationTreeModel* TfrmManager::LocationModel() const
{
    // The unchecked cast requires that the tree is given no other kind of model.
    return static_cast<TLocationTreeModel*>(vtLocations->model());
}

const TNodeLocation* TfrmManager::SelectedNode() const
{
    // The node belongs to the model's own list, so the pointer holds only until the tree is
    // rebuilt or a row goes. Callers that change the tree copy ID and UUID first.
    const QModelIndexList rows = vtLocations->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : LocationModel()->Node(rows.first().row());
}

int TfrmManager::FindLocationNode(uint32_t id) const
{
    // Several internet or cloud locations can share one id, and this returns the topmost. Use
    // FindLocationNodeByUuid to reach a particular one.
    const TLocationTreeModel* m = LocationModel();
    for (int row = 0; row < m->Count(); ++row)
        if (m->Node(row)->ID == id) return row;
    return -1;
}

// The built-in location of that id, appended with its sort state when it is missing.
static TFileStorageItem* EnsureLocation(TFileStorageItems& c, const QString& uuid, int sortColumn, int sortDirection)
{
    // The sort arguments count only for a new entry; an existing one keeps the order stored with
    // it.
    if (TFileStorageItem* item = c.FindByUuid(uuid)) return item;
    TFileStorageItem* item = c.Add();
    item->UUID = uuid;
    item->SortColumn = sortColumn;
    item->SortDirection = sortDirection;
    return item;
}

void TfrmManager::InitFileStorage()
{
    // Runs at each rebuild: title, id and path are written afresh over the stored values, so the
    // language and the folder in force win, while the sort state stays.
    TFileStorageItem* local = EnsureLocation(FSettings.StorageLocations, LocalFilesStorageUUID, 0, 0);
    local->Title = Text("IDS_130");
    local->LocationID = LocationIdLocal;
    local->Path = DatabasesFolderPath();

    TFileStorageItem* server = EnsureLocation(FSettings.StorageLocations, ServerStorageUUID, 0, 0);
    server->Title = QStringLiteral("FL Enterprise Server");
    // Signed on to host "alpha" at port 4000, the title reads "FL Enterprise Server (alpha:4000)";
    // signed off, it is the bare name.
    if (ServerSignedOn())
        server->Title += QLatin1Char(' ') + fl::Format(QStringLiteral("(%s:%d)"), {Options().ServerAddress, Options().ServerPort});
    server->LocationID = LocationIdServer;
    // Closed at once when an older run left it open, not only once its list is shown.
    if (QFileInfo(OfflineFolder()).isDir()) MakeOfflineFolder(OfflineFolder());
    server->Host = Options().ServerAddress;
    server->Port = Options().ServerPort;
    server->Username = Options().ServerLogin;
}

void TfrmManager::InitBackupStorage()
{
    TFileStorageItems& backups = FSettings.BackupLocations;
    // Only a missing entry is created and moved, so an existing one keeps its place. Column 2 is
    // Modified in a file list.
    if (!backups.FindByUuid(BackupStorageUUID)) {
        EnsureLocation(backups, BackupStorageUUID, 2, 1); // newest first
        // The new entry was appended, so it is the last one: with two others stored, it moves from
        // index 2 to 0.
        backups.Move(backups.Count() - 1, 0);
    }
    TFileStorageItem* backup = backups.FindByUuid(BackupStorageUUID);
    backup->Title = Text("IDS_129");
    backup->LocationID = LocationIdBackup;
    backup->Path = BackupFolderPath();
}

void TfrmManager::BuildLocations()
{
    const TNodeLocation* selected = SelectedNode();
    // The conditional yields a temporary copy of the UUID. RebuildTree takes it by reference and
    // still needs it after clearing the model that held the original. Id 0 means nothing was
    // selected, and then no selection is restored.
    RebuildTree(selected ? selected->ID : 0, selected ? selected->UUID : QString());
    NotifyLocationsChanged();
}

void TfrmManager::RebuildTree(uint32_t previousId, const QString& previousUuid)
{
    TLocationTreeModel* m = LocationModel();
    {
        // FChanging is a plain flag without nesting. SelectRow sets and clears it itself, so the
        // selection is restored only after this block has ended; inside it, SelectRow would clear
        // the flag too early.
        FChanging = true;
        vtLocations->setUpdatesEnabled(false);
        auto end = qScopeGuard([this] {
            vtLocations->setUpdatesEnabled(true);
            FChanging = false;
        });
        // The old rows go before the settings entries are touched, since each location row holds a
        // bare pointer to its entry.
        m->Clear();
        InitFileStorage();
        InitBackupStorage();
        // A location that left the settings meanwhile is no longer the active one.
        if (FActiveLocation && FSettings.StorageLocations.IndexOf(FActiveLocation) < 0 &&
            FSettings.BackupLocations.IndexOf(FActiveLocation) < 0)
            FActiveLocation = nullptr;
        m->Add({LocationIdHome, QString(), Text("txtHome"), StorageLocationImageIndex(LocationIdHome), nullptr});
        m->Add({LocationIdHeaderStorage, QString(), Text("IDS_79"), -1, nullptr});
        for (const auto& item : FSettings.StorageLocations) {
            const uint32_t id = item->LocationID;
            // The server node is listed whatever the policy says; the other storage locations need
            // its permission. A location left out here stays in the settings.
            if (id != LocationIdServer && !IsLocationIdAllowed(id)) continue;
            m->Add({id, item->UUID, item->Title, StorageLocationImageIndex(id), item.get()});
        }
        m->Add({LocationIdAddStorage, QString(), Text("IDS_80"), StorageLocationImageIndex(LocationIdAddStorage), nullptr});
        m->Add({LocationIdHeaderBackup, QString(), Text("IDS_81"), -1, nullptr});
        for (const auto& item : FSettings.BackupLocations)
            m->Add({item->LocationID, item->UUID, item->Title, StorageLocationImageIndex(item->LocationID), item.get()});
    }
    // The same location again by its id; another of the same kind or Home when it is gone.
    if (previousId) {
        if (!previousUuid.isEmpty()) SelectLocationByUuid(previousUuid);
        // Home has no UUID and is found again by its id. Each fallback runs only while nothing is
        // selected.
        if (!SelectedNode()) SelectLocation(int(previousId));
        if (!SelectedNode()) SelectLocation(LocationIdHome);
    }
}

void TfrmManager::SelectRow(int row, int recentPage)
{
    const QModelIndex index = LocationModel()->index(row);
    if (!index.isValid()) return;
    {
        FChanging = true;
        auto end = qScopeGuard([this] { FChanging = false; });
        vtLocations->selectionModel()->clearSelection();
        vtLocations->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // Called directly because Qt reports no change when the row is already current, as when the
    // user picks Favorites while Home is shown. The flag has been cleared by now.
    Guarded([this, row, recentPage] { LocationChanged(row, recentPage); });
}

void TfrmManager::SelectLocation(int id)
{
    // Page -1 leaves the Home card's page as it is. Ids 2 and 3 have no node: id 3, for example,
    // becomes Home with page 1.
    int page = -1;
    uint32_t nodeId = uint32_t(id);
    if (nodeId == LocationIdRecent || nodeId == LocationIdFavorites) {
        page = nodeId == LocationIdRecent ? 0 : 1;
        nodeId = LocationIdHome;
    }
    const int row = FindLocationNode(nodeId);
    if (row >= 0 && !IsLocationHeader(nodeId)) SelectRow(row, page);
}

int TfrmManager::FindLocationNodeByUuid(const QString& uuid) const
{
    // Home, the headers and the add row carry an empty UUID, so without this test an empty search
    // would find Home.
    if (uuid.isEmpty()) return -1;
    const TLocationTreeModel* m = LocationModel();
    for (int row = 0; row < m->Count(); ++row)
        if (m->Node(row)->UUID.compare(uuid, Qt::CaseInsensitive) == 0) return row;
    return -1;
}

void TfrmManager::SelectLocationByUuid(const QString& uuid)
{
    const int row = FindLocationNodeByUuid(uuid);
    if (row >= 0) SelectRow(row);
}

QWidget* TfrmManager::CardOfId(uint32_t id) const
{
    switch (id) {
    case LocationIdLocal:
    case LocationIdBackup: return tsLocalFiles;
    case LocationIdServer: return tsFLServer;
    case LocationIdInternet: return tsInternet;
    case LocationIdAddStorage: return tsAddStorage;
    // The range test needs the cloud ids to lie between these two without any other kind among
    // them. Ids that match nothing, Home included, get the welcome card.
    default: return id >= LocationIdDropbox && id <= LocationIdOneDrive4B ? tsCloudFiles : tsWelcome;
    }
}

void TfrmManager::LocationChanged(int row, int recentPage)
{
    const TNodeLocation* node = LocationModel()->Node(row);
    if (!node || IsLocationHeader(node->ID)) return;
    // The guard refreshes the actions and turns painting on again even when loading a list throws,
    // so the window can't stay frozen.
    setUpdatesEnabled(false);
    auto end = qScopeGuard([this] {
        UpdateActions();
        setUpdatesEnabled(true);
    });
    pcCards->setCurrentWidget(CardOfId(node->ID));
    if (recentPage >= 0) {
        // With its signals blocked, the page control switches without running whatever is
        // connected to its page change.
        const QSignalBlocker block(pcRecent);
        pcRecent->setCurrentIndex(recentPage);
    }
    ApplyHeaderColor();
    UpdateHeaderCaption();
    // Mode 3 lets backups pass, mode 0 only ".frle" files. It is set before the refresh below,
    // which lists by it.
    const int mode = node->ID == LocationIdBackup ? 3 : 0;
    const bool modeChanged = mode != FFileFilterMode;
    FFileFilterMode = mode;
    TFileStorageItem* item = node->Data;
    // Home and the add row have no entry, so going there makes the active location null. Coming
    // back to the former location therefore counts as a change and lists it again.
    if (item != FActiveLocation) {
        ClearFilters();
        FActiveLocation = item;
        RefreshLocationStorage(item, false);
        UpdateHeaderCaption();
    } else if (modeChanged) {
        // The same location again (a rebuild): its list follows the reset file-type filter.
        RefreshLocationStorage(item, false);
        UpdateHeaderCaption();
    }
}

void TfrmManager::ShowLocationPopup(const QPoint& pos)
{
    const QModelIndex index = vtLocations->indexAt(pos);
    // A click on empty space gives row -1 and no node, and the three actions are then disabled.
    FPopupRow = index.isValid() ? index.row() : -1;
    const TNodeLocation* node = LocationModel()->Node(FPopupRow);
    const bool editable = node && node->Data && IsEditableLocationId(node->ID);
    for (const char* name : {"acRenameLocation", "acRemoveLocation", "acEditLocation"})
        Action(QString::fromLatin1(name))->setEnabled(editable);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmLocations"));
    menu.addAction(Action(QStringLiteral("acRenameLocation")));
    menu.addAction(Action(QStringLiteral("acRemoveLocation")));
    menu.addSeparator();
    menu.addAction(Action(QStringLiteral("acEditLocation")));
    // Blocks until the menu closes, so an action chosen from it still finds the clicked row in
    // FPopupRow.
    menu.exec(vtLocations->viewport()->mapToGlobal(pos));
    FPopupRow = -1; // later triggers act on the selected node
}

// The node of an action: the given row, else the selected node.
static int ResolveRow(const TLocationTreeView* tree, int row)
{
    if (row >= 0) return row;
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmManager::RenameLocation(int row)
{
    row = ResolveRow(vtLocations, row);
    const TNodeLocation* node = LocationModel()->Node(row);
    // Built-in locations fail the id range 276 to 282, and rows without an entry fail the Data
    // test.
    if (!node || !node->Data || !IsEditableLocationId(node->ID)) return;
    // Only opens the editor. The new name comes in later through the model's setData.
    vtLocations->edit(LocationModel()->index(row));
}

void TfrmManager::RemoveLocation(int row)
{
    row = ResolveRow(vtLocations, row);
    const TNodeLocation* node = LocationModel()->Node(row);
    if (!node || !node->Data || !IsEditableLocationId(node->ID)) return;
    // Copied because the node pointer may be stale once the dialog has closed.
    const QString uuid = node->UUID;
    TTaskDialog dialog;
    dialog.Caption = ProgramTitle();
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.Title = fl::Format(Text("IDS_3"), {node->Data->Title});
    dialog.Text = Text("IDS_15");
    dialog.CommonButtons = tcbYes | tcbNo;
    dialog.DefaultButton = mrNo;
    {
        TModalDialogGuard modal;
        dialog.Execute(this);
    }
    if (dialog.ModalResult != mrYes) return;
    // The tree may have been rebuilt while the question was open.
    TFileStorageItem* item = FSettings.StorageLocations.FindByUuid(uuid);
    if (!item) return;
    row = FindLocationNodeByUuid(uuid);
    // Only the entry and its access data go; remote files stay untouched.
    const TNodeLocation* selected = SelectedNode();
    // Taken before the row goes. If the removed location was itself selected, RebuildTree won't
    // find its UUID and moves to another of that id, or to Home.
    const uint32_t selectedId = selected ? selected->ID : 0;
    const QString selectedUuid = selected ? selected->UUID : QString();
    // The entry is about to be deleted, and the active pointer must not outlive it.
    if (item == FActiveLocation) FActiveLocation = nullptr;
    {
        FChanging = true;
        auto end = qScopeGuard([this] { FChanging = false; });
        // The row goes before its entry, so at no moment does a node point to a deleted one.
        LocationModel()->RemoveRow(row);
        FSettings.StorageLocations.Delete(FSettings.StorageLocations.IndexOf(item));
    }
    RebuildTree(selectedId, selectedUuid);
    // Its databases leave Recent and Favorites with it.
    BuildRecent();
    BuildFavorites();
}

void TfrmManager::EditLocation(int row)
{
    row = ResolveRow(vtLocations, row);
    const TNodeLocation* node = LocationModel()->Node(row);
    if (!node || !node->Data || !IsEditableLocationId(node->ID)) return;
    const TInternetProfileDialog& dialog = Registered<TInternetProfileDialog>();
    if (!dialog) ThrowNotRegistered("InternetProfileDialog");
    const QString uuid = node->UUID;
    bool confirmed = false;
    {
        TModalDialogGuard modal;
        // The dialog gets the settings' own entry, not a copy; false marks it as an existing
        // location.
        confirmed = dialog(*node->Data, false);
    }
    // The tree may have been rebuilt while the dialog was open: find the node again.
    row = FindLocationNodeByUuid(uuid);
    TNodeLocation* changed = LocationModel()->Node(row);
    if (!confirmed || !changed || !changed->Data) return;
    // Caption and image in the node are copies, so they must be carried over from the edited entry
    // before the repaint.
    changed->Caption = changed->Data->Title;
    changed->ImageIndex = StorageLocationImageIndex(changed->Data->LocationID);
    LocationModel()->NodeChanged(row);
    // The address comes first: it rewrites the stored paths, and the title step then rebuilds
    // Recent and Favorites from them.
    LocationAddressChanged(changed->Data);
    LocationTitleChanged(changed->Data);
}

void TfrmManager::LocationAddressChanged(const TFileStorageItem* location)
{
    if (!location || location->LocationID != LocationIdInternet) return;
    // Recent and Favorites find an open database by its address: theirs follows too.
    for (int i = 0; i < FSettings.MRUItems.Count(); ++i) {
        TMRUItem* item = FSettings.MRUItems.Items(i);
        // Only the last part of the stored name is kept: "old/work.frle" gives "work.frle", which
        // CombineURL joins to the location's new address. Entries without a file name are left
        // alone.
        const QString name = QFileInfo(item->FileName).fileName();
        if (item->Location == flInternet && !name.isEmpty() &&
            item->FileStorageUUID.compare(location->UUID, Qt::CaseInsensitive) == 0)
            item->Path = location->CombineURL(name);
    }
    // Open tabs are told as well; a tab without a database view yields null and is passed over.
    if (TfrmMain* main = MainWindow())
        for (int i = 0; i < main->PageControl()->count(); ++i)
            if (IDatabaseView* view = main->ViewOfTab(i)) view->StorageLocationChanged(*location);
}

void TfrmManager::ClearCloudFileList()
{
    ModelOf(vtCloudFiles)->Clear();
}

void TfrmManager::LocationTitleChanged(const TFileStorageItem* location)
{
    // Only the active location has its title on a card, but Recent and Favorites are rebuilt in
    // any case, even for a null location.
    if (location && location == FActiveLocation) SetCardCaption(CardOfId(location->LocationID), location->Title);
    BuildRecent();
    BuildFavorites();
}

std::unique_ptr<TFileStorageItem> TfrmManager::CreateCloudLocation(uint32_t id)
{
    // No standard exception leaves this method. An abort ends silently, other errors are shown,
    // and both give the caller null.
    try {
        // Without the storage layer's sign-in there is nothing the web engine could be used for.
        if (CloudBaseTitle(id).isEmpty()) throw Exception(Text("IDS_70"));
        // A registered sign-in takes precedence; the built-in one also needs a connector factory.
        // The routine is copied, so replacing the registration during a long sign-in doesn't touch
        // the one running.
        TCloudSignIn signIn = Registered<TCloudSignIn>();
        if (!signIn) {
            if (!CloudConnectorFactory()) ThrowNotRegistered("CloudConnectorFactory");
            signIn = &SignInCloudLocation;
        }
        // Done before the main window is disabled, so a prompt from it doesn't face a locked
        // window.
        if (dmStorage) dmStorage->CheckAndPromptWebView2();
        auto item = std::make_unique<TFileStorageItem>();
        // No second location can be added while the sign-in pumps messages.
        QWidget* main = window();
        if (main) main->setEnabled(false);
        // Also runs when the sign-in throws, and before the catch blocks, so ShowError finds the
        // window enabled again.
        auto enable = qScopeGuard([main] {
            if (main) main->setEnabled(true);
        });
        // Id, fingerprint and cache folder are ready before the sign-in, which receives the entry
        // half filled and completes it.
        item->UUID = NewFingerPrint();
        item->LocationID = id;
        const QString cache = CloudCacheFolder(id);
        if (!cache.isEmpty()) QDir().mkpath(cache);
        signIn(*item);
        return item;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowError(e);
    }
    return nullptr;
}

void TfrmManager::AddCloudLocation(uint32_t id)
{
    std::unique_ptr<TFileStorageItem> item = CreateCloudLocation(id);
    // Null means the failure was already shown or the user gave up; nothing has been added to the
    // settings.
    if (!item) return;
    // The sign-in named it after its service.
    item->Title = FSettings.StorageLocations.FindUniqueTitle(item->Title.isEmpty() ? CloudBaseTitle(id) : item->Title);
    // Kept aside because the move below empties the pointer. The entry joins the settings only
    // now, after a successful sign-in.
    const QString uuid = item->UUID;
    FSettings.StorageLocations.Add(std::move(item));
    BuildLocations();
    // BuildLocations restores the former selection, so the new location has to be selected
    // afterwards.
    SelectLocationByUuid(uuid);
}

void TfrmManager::AddInternetLocation()
{
    auto item = std::make_unique<TFileStorageItem>();
    item->UUID = NewFingerPrint();
    item->LocationID = LocationIdInternet;
    const TInternetProfileDialog& dialog = Registered<TInternetProfileDialog>();
    // Nothing is caught here, unlike in CreateCloudLocation: a missing dialog or an error from it
    // reaches the caller, and the unfinished entry is freed on the way.
    if (!dialog) ThrowNotRegistered("InternetProfileDialog");
    bool confirmed = false;
    {
        TModalDialogGuard modal;
        confirmed = dialog(*item, true);
    }
    if (!confirmed) return; // cancelled: the location is discarded silently
    const QString uuid = item->UUID;
    FSettings.StorageLocations.Add(std::move(item));
    BuildLocations();
    SelectLocationByUuid(uuid);
}

void TfrmManager::ApplyPolicy()
{
    for (const char* name : {"acAddInternet", "acAddDropbox", "acAddGoogleDrive", "acAddOneDrive", "acAddOneDrive4B",
                             "acAddBox", "acAddHiDrive"}) {
        QAction* a = Action(QString::fromLatin1(name));
        // Each action carries its location id as a property; one without it would be checked as id
        // 0. RebuildTree applies the same test to stored locations.
        const bool allowed = IsLocationIdAllowed(a->property("locationId").toUInt());
        // Both states are set from the result, not just switched off, so a later call brings back
        // an action that has become allowed.
        a->setEnabled(allowed);
        a->setVisible(allowed);
    }
}
