// The top bar's pickers: the database, the folder (a tree in a drop-down) and the entry, the
// search box with its result drop-down, the favourites menu, and the operations that keep the bar
// in step with the database view.
#include "views/topbar/flTopBar.h"
#include "server/flManager.h"
#include "server/flServerData.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flFileStorage.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flDatabaseNotices.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewModels.h"
#include "views/topbar/flTopBarPopup.h"
#include "views/topbar/flTopBarSearch.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

namespace {

// Image indexes of the search box's right button.
constexpr int kSearchImage = 63;
constexpr int kClearImage = 135;

// Yields null when there is no active view or it is of another kind, so callers test the result
// before using it.
TMainView* TopBarView() { return dynamic_cast<TMainView*>(ActiveView()); }

// The item data holds the entry's address as an integer, the counterpart of EntryData. The combo
// owns nothing: a pointer read here is good only while the database it came from exists, which is
// why DatabaseGoes empties the box. An index of -1, meaning nothing is chosen, gives null.
TInfo2Item* EntryOf(const QComboBox* combo, int index)
{
    if (index < 0 || index >= combo->count()) return nullptr;
    return reinterpret_cast<TInfo2Item*>(combo->itemData(index).value<quintptr>());
}

QVariant EntryData(const TInfo2Item* item) { return QVariant::fromValue(reinterpret_cast<quintptr>(item)); }

// Whole entries of a collection and its sub-folders, in tree order.
void CollectEntries(const TInfo2Items& items, std::vector<TInfo2Item*>& out)
{
    // Depth first, and folders themselves are not added: entry A, a folder holding B and C, then
    // entry D come out as A, B, C, D. The result is appended, so the caller passes an empty
    // vector.
    for (int i = 0; i < items.Count(); ++i) {
        TInfo2Item* item = items.GetItems(i);
        if (item->IsGroup()) CollectEntries(item->SubItems(), out);
        else out.push_back(item);
    }
}

// Applies to the folder, favourites, type and category lists. The search has its own option,
// HideExpiredSearch.
bool HiddenAsExpired(const TInfo2Item* item) { return Options().HideExpiredList && item->Expired(); }

// Dates are compared by their difference as a double. Cut to an int, a difference of 0.25 would
// become 0 and two different times would count as equal.
int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Server databases and their names

bool IsSafeServerDatabaseName(const QString& name)
{
    // The name becomes the last part of a local path in cbDatabasesChange, so it must be one plain
    // file name: blank text, either kind of slash and a NUL character are refused. "a/b" fails,
    // "work.db" passes.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // These two contain no separator and pass the test above, yet they name the folder itself and
    // its parent.
    return name != QLatin1String(".") && name != QLatin1String("..");
}

// ---------------------------------------------------------------------------------------------
// Creation

void TfrmTopBar::InitPickers()
{
    // Builds both models and wires the pickers. It has to run once, before the other picker
    // methods: they use FFolderModel and FSearchModel without a null test, and a second run would
    // connect each signal twice.
    FFolderModel = new TFolderTreeModel(this);
    vtFolders->setModel(FFolderModel);
    vtFolders->setHeaderHidden(true);
    vtFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click picks the folder just as a single click does, so it must not open or close
    // the branch as well.
    vtFolders->setExpandsOnDoubleClick(false);
    FSearchModel = new TTopBarSearchModel(this);
    vtSearch->setModel(FSearchModel);
    vtSearch->setRootIsDecorated(false);
    vtSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtSearch->setSelectionMode(QAbstractItemView::SingleSelection);
    vtSearch->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtSearch->header()->setVisible(true);
    vtSearch->header()->setSectionsClickable(true);
    vtSearch->header()->setSortIndicatorShown(true);
    // Starting widths. CreateSearchDropDown replaces the first two with the stored ones when the
    // drop-down is first built; the third stays as set here.
    vtSearch->header()->resizeSection(0, 150);
    vtSearch->header()->resizeSection(1, 150);
    vtSearch->header()->resizeSection(2, 156);
    // The header has already turned its sort indicator when this signal arrives, so the order read
    // here is the new one.
    connect(vtSearch->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = vtSearch->header()->sortIndicatorOrder();
        FSearchModel->sort(column, order);
    });

    cbFolder->OnFolderDropDown = [this] { ShowFolderDropDown(); };
    cbEntry->OnDropDown = [this] { cbEntryDropDown(); };
    // The activated signal comes only from a choice made by the user, not from setCurrentIndex.
    // Code that changes a combo itself must therefore call the matching change method afterwards.
    connect(cbDatabases, QOverload<int>::of(&QComboBox::activated), this, [this] { cbDatabasesSelect(); });
    connect(cbEntry, QOverload<int>::of(&QComboBox::activated), this, [this] { cbEntryChange(); });
    connect(vtFolders, &QTreeView::clicked, this, [this](const QModelIndex& i) { vtFoldersNodeClick(i); });
    connect(vtFolders, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { vtFoldersNodeClick(i); });
    connect(vtSearch, &QTreeView::clicked, this, [this] { vtSearchClick(); });
    // Unlike activated, textChanged also fires when the code changes the text. Escape relies on
    // that, while edtSearchRightButtonClick blocks it.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { edtSearchChange(); });
    connect(edtSearchRightButton, &QAction::triggered, this, [this] { edtSearchRightButtonClick(); });
    connect(pmFavorites, &QMenu::aboutToShow, this, [this] { pmFavoritesPopup(); });
    connect(&DatabaseNotices(), &TDatabaseNotices::DatabaseGoes, this,
            [this](IDatabaseView*, TPassFile* database) { DatabaseGoes(database); });

    // One filter serves three widgets and sorts by sender. Each key handler returns true for a key
    // it has dealt with. vtFoldersKeyUp also runs on the key press, whatever its name suggests.
    auto* filter = new TTopBarEventFilter(this, [this](QObject* o, QEvent* e) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (o == cbFolder) return cbFolderKeyDown(key);
            if (o == edtSearch) return edtSearchKeyDown(key);
            if (o == vtFolders) return vtFoldersKeyUp(key);
        } else if (e->type() == QEvent::MouseButtonPress && o == edtSearch) {
            // A click into the box searches again (and opens the results).
            QMetaObject::invokeMethod(this, [this] { edtSearchChange(); }, Qt::QueuedConnection);
        }
        return false;
    });
    for (QObject* o : {static_cast<QObject*>(cbFolder), static_cast<QObject*>(edtSearch),
                       static_cast<QObject*>(vtFolders)})
        o->installEventFilter(filter);
}

// Answers the notice that a database is going away. Another database leaves the bar as it is. For
// the one shown, the combo data, FCollection and FSelectedItem are plain addresses into it, so
// they are all dropped before this returns.
void TfrmTopBar::DatabaseGoes(TPassFile* database)
{
    if (!database || database != WorkingFile) return;
    // The pickers, the search results and the chosen entry are that database's: they go with it
    // (the next tab change fills the bar again).
    if (FFolderForm) FFolderForm->hide();
    if (FSearchForm) FSearchForm->hide();
    // A pick waiting for its target click ends, its window naming the entry with it.
    WMCaptureChanged();
    // A null WorkingFile is also the sign by which DatabaseReadAgain knows that the bar is free to
    // take the new copy.
    WorkingFile = nullptr;
    tbNewPassword->setMenu(nullptr);
    FFolderModel->Clear();
    FSearchModel->Clear();
    FCollection = nullptr;
    {
        const QSignalBlocker block(cbEntry);
        cbEntry->clear();
    }
    cbEntry->setEnabled(false);
    FSelectedItem = nullptr;
    fl::SecureClear(FSelectedText);
    UpdateButtons();
}

void TfrmTopBar::DatabaseReadAgain(TPassFile* database)
{
    // The bar let go of the old copy; one that chose another database meanwhile keeps it.
    if (!database || WorkingFile) return;
    // InitTrees finds the folder and entry again by the fingerprints in the active view's CurFile,
    // so the bar returns to the same entry if it is still there.
    WorkingFile = database;
    InitTrees();
}

// ---------------------------------------------------------------------------------------------
// Databases

void TfrmTopBar::FillDatabases()
{
    // Gathers name and view pairs, sorts them and only then fills the box. FDatabaseViews runs
    // parallel to the box: slot i belongs to item i, with null for a server database that is not
    // open. Whatever adds, removes or reorders items in one must do the same in the other.
    const QSignalBlocker block(cbDatabases);
    cbDatabases->clear();
    FDatabaseViews.clear();
    struct TPair {
        QString Name;
        IDatabaseView* View;
    };
    std::vector<TPair> pairs;
    TfrmMain* main = MainWindow();
    if (main) {
        // Counting starts at 1, as in cbDatabasesChange, so page 0 never gives an item. Tabs whose
        // database has not loaded are left out too.
        for (int i = 1; i < main->PageControl()->count(); ++i) {
            IDatabaseView* v = main->ViewOfTab(i);
            if (v && v->IsLoaded()) pairs.push_back({QFileInfo(v->CurrentFile().LocalFileName).fileName(), v});
        }
        if (main->Manager() && main->Manager()->ServerSignedOn()) {
            for (const auto& f : FLServerData().ServerFiles) {
                // A name that would leave the local-copy folder is never listed.
                if (!IsSafeServerDatabaseName(f->Name)) continue;
                // A server database that is already open was listed through its tab above; without
                // this test it would appear twice.
                if (main->FindFrameByFingerprint(f->ID)) continue;
                pairs.push_back({f->Name, nullptr});
            }
        }
    }
    // Open databases were added before the server's, and a stable sort keeps that order for names
    // that compare equal.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const TPair& a, const TPair& b) { return CompareViewText(a.Name, b.Name) < 0; });
    IDatabaseView* active = ActiveView();
    for (const TPair& p : pairs) {
        const int image = FileLocationImageIndex(p.View ? p.View->Location() : flFRDServer);
        // The item's data tells a server database that is not open yet.
        cbDatabases->addItem(dmStorage ? dmStorage->svgSmall.Icon(image) : QIcon(), p.Name, QVariant(p.View == nullptr));
        FDatabaseViews.push_back(p.View ? p.View->Widget() : nullptr);
        if (p.View && p.View == active) cbDatabases->setCurrentIndex(cbDatabases->count() - 1);
    }
}

// Gives null for an index out of range and for a server database that is not open yet. Callers
// tell the second case by the item's data.
IDatabaseView* TfrmTopBar::DatabaseItemView(int index) const
{
    if (index < 0 || index >= int(FDatabaseViews.size())) return nullptr;
    return dynamic_cast<IDatabaseView*>(FDatabaseViews[size_t(index)].data());
}

void TfrmTopBar::cbDatabasesSelect() { cbDatabasesChange(true); }

// Makes the chosen item the bar's database, opening it from the server first if need be. The steps
// depend on their order: get the view, set WorkingFile, bring its tab to the front, then rebuild
// the trees. AFromCombo tells a user's pick from a call by SelectView and only decides about the
// focus.
void TfrmTopBar::cbDatabasesChange(bool AFromCombo)
{
    const int index = cbDatabases->currentIndex();
    // FLoading turns away a nested call while an open is still running, for example one set off by
    // the tab change further down.
    if (FLoading || index < 0) return;
    FLoading = true;
    cbDatabases->setEnabled(false);
    // The bar itself may be gone when OpenFileObject returns. The guarded pointer shows that, and
    // the clean-up below goes through it instead of through this.
    QPointer<TfrmTopBar> self(this);
    // The destructor runs on each way out, the early returns and a thrown exception included, so
    // the box cannot stay disabled or FLoading stay set.
    struct TEnd {
        QPointer<TfrmTopBar>& Self;
        bool FromCombo;
        ~TEnd()
        {
            if (!Self) return;
            Self->FLoading = false;
            // A database that did not open leaves the box on the one the bar shows: the name
            // must match the entries and the field buttons.
            Self->SelectWorkingDatabaseItem();
            Self->cbDatabases->setEnabled(true);
            // Disabling the box took the focus away from it. Only a pick made in the box gets it
            // back; a tab change must not pull the focus to the bar.
            if (FromCombo && Self->cbDatabases->isVisible()) Self->cbDatabases->setFocus();
        }
    } end{self, AFromCombo};

    IDatabaseView* view = DatabaseItemView(index);
    TfrmMain* main = MainWindow();
    if (!view && cbDatabases->itemData(index).toBool()) {
        // A server database that is not open yet.
        if (!main) return;
        const QString name = cbDatabases->itemText(index);
        // The name is tested again here because it is taken from the box's text and goes straight
        // into a local path. The exception still passes through the clean-up above.
        if (!IsSafeServerDatabaseName(name)) throw Exception(LangText("frmTopBar", "txtInvalidDatabaseName"));
        TCurFile& record = main->CurrentFileObject;
        // The record is the main window's own member, so it is first set to defaults; otherwise
        // fields of an earlier file would go along into this open.
        record = TCurFile();
        record.FileStorageUUID = ServerStorageUUID;
        record.Location = flFRDServer;
        record.LocalFileName = JoinPathChecked(ExpandLocationPath(LocalCopyFolders().Network), name);
        // The name is filled in last, so a sequence such as %1 inside it is kept as text and not
        // replaced by another argument.
        record.DisplayFileName = QStringLiteral("fl-server://%1:%2/data/db/%3")
                                     .arg(Options().ServerAddress)
                                     .arg(Options().ServerPort)
                                     .arg(name);
        record.RemoteFileName = name;
        // Opened as the server location stands: online, or its offline copy.
        if (auto* manager = dynamic_cast<TfrmManager*>(main->Manager())) record.Offline = manager->ServerOffline();
        // Empties the shared record again on success, failure and exception alike. Being declared
        // after the other guard, it runs before it.
        struct TClearRecord {
            TfrmMain* Main;
            ~TClearRecord() { Main->CurrentFileObject = TCurFile(); }
        } clear{main};
        // Success is judged by the active view: if it is the same before and after the call,
        // nothing was opened.
        IDatabaseView* before = ActiveView();
        // A temporary copy is passed, so the call does not work on the very member that is emptied
        // afterwards.
        main->OpenFileObject(TCurFile(record));
        if (!self) return;
        view = ActiveView();
        // A cancelled or failed open leaves the tab that was selected before.
        if (!view || view == before) return;
        FDatabaseViews[size_t(index)] = view->Widget();
        cbDatabases->setItemData(index, QVariant(false));
    }
    // Choosing the database already shown stops here, which keeps the current folder and entry
    // instead of rebuilding the trees.
    if (!view || view->Database() == WorkingFile) return;
    WorkingFile = view->Database();
    if (main) {
        // The tab must change before InitTrees runs, because InitTrees takes images, menu and
        // fingerprints from the active view and not from WorkingFile.
        QTabWidget* pages = main->PageControl();
        for (int i = 1; i < pages->count(); ++i)
            if (main->ViewOfTab(i) == view) {
                const QSignalBlocker block(pages);
                pages->setCurrentIndex(i);
            }
        // The page signal was blocked, so the handler is called by hand: exactly once, and also
        // when the tab was already the current one.
        main->PageControl1Change();
    }
    InitTrees();
}

// Puts the box back on the database the bar really shows. If item 3 was picked and its open was
// cancelled while WorkingFile belongs to item 1, the box returns to item 1. Without a working
// file, or if it is not listed, the box stays as it is.
void TfrmTopBar::SelectWorkingDatabaseItem()
{
    if (!WorkingFile) return;
    for (int i = 0; i < cbDatabases->count(); ++i) {
        IDatabaseView* view = DatabaseItemView(i);
        if (view && view->Database() == WorkingFile) {
            if (cbDatabases->currentIndex() != i) {
                const QSignalBlocker block(cbDatabases);
                cbDatabases->setCurrentIndex(i);
            }
            return;
        }
    }
}

// Follows the view given by the caller. A view missing from the list, such as a tab opened since
// the last fill, causes one refill; if it is still missing, for instance because it has not
// loaded, nothing changes.
void TfrmTopBar::SelectView(IDatabaseView* AView)
{
    if (!AView) return;
    auto find = [&] {
        for (int i = 0; i < int(FDatabaseViews.size()); ++i)
            if (DatabaseItemView(i) == AView) return i;
        return -1;
    };
    int index = find();
    if (index < 0) {
        FillDatabases();
        index = find();
    }
    if (index < 0) return;
    {
        const QSignalBlocker block(cbDatabases);
        cbDatabases->setCurrentIndex(index);
    }
    cbDatabasesChange(false);
}

// ---------------------------------------------------------------------------------------------
// Folder tree and entry lists

void TfrmTopBar::InitTrees()
{
    // Rebuilds folder tree, folder box and entry box for WorkingFile, and finds the former folder
    // and entry again. The active view must already be the one showing WorkingFile. Without a
    // usable view everything is emptied, and the enabled states at the end follow WorkingFile
    // alone.
    cbFolder->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(cbFolder);
        cbFolder->clear();
    }
    TMainView* view = TopBarView();
    if (view && view->Display) {
        // Only the address is kept: the models and FImages refer to the list inside the view's
        // Display, so they have to be set again whenever the view changes.
        const TViewImageList* images = &view->Display->imlMainSmall();
        FFolderModel->SetImages(images);
        FSearchModel->SetImages(images);
        FImages = images;
        {
            const QSignalBlocker block(cbFolder);
            // The folder box holds this single item, whose text and icon UpdateSelectedFolder
            // rewrites. The real choice is made in the tree, and index -1 shows an empty box until
            // then.
            cbFolder->addItem(QString());
            cbFolder->setCurrentIndex(-1);
        }
        tbNewPassword->setMenu(view->pmAdd);
        FillFolderTree(WorkingFile, *FFolderModel, true);
        FFolderModel->SortTree(1, Qt::AscendingOrder);
        // Nothing fills the types and categories children here: no expand button for them.
        for (int r = 0; r < FFolderModel->rowCount(); ++r)
            if (TFolderTreeModel::TNode* root = FFolderModel->Node(FFolderModel->index(r, 0)))
                root->HasLazyChildren = false;
        vtFolders->expand(FFolderModel->FindFolderNode(WorkingFile ? &WorkingFile->Passwords() : nullptr));
        // Copies: showing the folder rewrites the record's fingerprints.
        const QString nodeFinger = view->CurFile.CurrentNodeFinger, itemFinger = view->CurFile.CurrentItemFinger;
        SelectItem(nodeFinger, itemFinger);
        // SelectItem falls back to the first entry when the fingerprint is not listed, so
        // FSelectedItem is null here only if the folder showed no entries at all. The entry is
        // then looked for in the whole database, which may change the folder.
        if (!FSelectedItem && !itemFinger.isEmpty() && WorkingFile) DoLocateInfoItem(WorkingFile->FindItem(itemFinger));
    } else {
        tbNewPassword->setMenu(nullptr);
        FFolderModel->Clear();
        FSearchModel->Clear();
        FImages = nullptr;
        FCollection = nullptr;
        const QSignalBlocker block(cbEntry);
        cbEntry->clear();
        FSelectedItem = nullptr;
    }
    cbFolder->setUpdatesEnabled(true);
    cbFolder->setEnabled(WorkingFile != nullptr);
    cbEntry->setEnabled(WorkingFile != nullptr);
    edtSearch->setEnabled(WorkingFile != nullptr);
    tbFavorites->setEnabled(WorkingFile && !WorkingFile->Favorites.isEmpty());
}

// A tree view can have a current node that is not selected. Only a node that is both counts as the
// chosen folder; otherwise the index is invalid.
QModelIndex TfrmTopBar::SelectedFolderNode() const
{
    const QModelIndex current = vtFolders->selectionModel() ? vtFolders->selectionModel()->currentIndex() : QModelIndex();
    return current.isValid() && vtFolders->selectionModel()->isSelected(current) ? current : QModelIndex();
}

// Changes the tree only. Callers follow it with ShowFolderEntries, in that order, because the
// folder box is filled from the tree's selection. An invalid index clears the selection and the
// current node.
void TfrmTopBar::SelectFolderNode(const QModelIndex& ANode)
{
    if (!vtFolders->selectionModel()) return;
    if (!ANode.isValid()) {
        vtFolders->selectionModel()->clear();
        return;
    }
    for (QModelIndex p = ANode.parent(); p.isValid(); p = p.parent()) vtFolders->expand(p);
    vtFolders->selectionModel()->setCurrentIndex(ANode, QItemSelectionModel::ClearAndSelect);
    vtFolders->scrollTo(ANode);
}

// Works in three steps: the root node of the view's list mode, then the folder by fingerprint
// below it, then the entry in the list this gives. Each step that finds nothing keeps the result
// of the one before.
void TfrmTopBar::SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint)
{
    TMainView* view = TopBarView();
    const TViewMode mode = view && view->Display ? view->Display->CurrentListMode : vmNormal;
    // The root node of the view's list mode.
    QModelIndex selected;
    for (int r = 0; r < FFolderModel->rowCount(); ++r) {
        const QModelIndex root = FFolderModel->index(r, 0);
        if (FFolderModel->NodeData(root)->Mode == mode) {
            selected = root;
            break;
        }
    }
    SelectFolderNode(selected);
    // In the database tree (or a search) the folder by its fingerprint, looked for from that root on.
    if ((mode == vmNormal || mode == vmSearch) && !AGroupFingerPrint.isEmpty()) {
        // Nodes ahead of the chosen root are passed over, so a folder that also stands under an
        // earlier root, such as the favourites, is not taken from there. If no root matched the
        // mode, the search begins at the first node.
        bool started = !selected.isValid();
        QModelIndex found;
        FFolderModel->Walk([&](const QModelIndex& i) {
            if (!started) {
                if (i != selected) return true;
                started = true;
            }
            const TInfo2Item* owner = TFolderTreeModel::OwnerOf(FFolderModel->NodeData(i));
            if (owner && owner->FingerPrint().compare(AGroupFingerPrint, Qt::CaseInsensitive) == 0) {
                found = i;
                // Returning false ends the walk at the first match.
                return false;
            }
            return true;
        });
        if (found.isValid()) {
            selected = found;
            SelectFolderNode(selected);
        }
    }
    ShowFolderEntries(selected);
    // The entry by its fingerprint, else the first one.
    if (!AItemFingerPrint.isEmpty()) {
        // An entry found in position 4 gives index 4; one that is missing from a list of six gives
        // 0; an empty list gives -1.
        int index = -1;
        for (int i = 0; i < cbEntry->count(); ++i)
            if (EntryOf(cbEntry, i)->FingerPrint() == AItemFingerPrint) {
                index = i;
                break;
            }
        if (index < 0 && cbEntry->count() > 0) index = 0;
        const QSignalBlocker block(cbEntry);
        cbEntry->setCurrentIndex(index);
    }
    // Setting the index in code does not raise activated, so FSelectedItem and the view's
    // fingerprint are brought up to date by hand.
    cbEntryChange();
}

// Fills the entry box from a tree node and makes the view follow it. A node without data leaves
// the box empty and the view untouched. The caller must have selected the node already, since
// UpdateSelectedFolder reads the tree and not ANode.
void TfrmTopBar::ShowFolderEntries(const QModelIndex& ANode)
{
    // The entry picker starts empty.
    FCollection = nullptr;
    FSelectedItem = nullptr;
    {
        const QSignalBlocker block(cbEntry);
        cbEntry->clear();
    }
    const TNodeFolder* data = FFolderModel->NodeData(ANode);
    if (!data) return;
    // The view follows the node: its list mode and current node.
    TMainView* view = TopBarView();
    // This must precede the filling: CompareEntriesForList reads CurrentListMode to pick the sort
    // column for the new list.
    if (view && view->Display) view->Display->CurrentListMode = data->Mode;
    auto setNodeFinger = [view](const QString& finger) {
        if (view) view->CurFile.CurrentNodeFinger = finger;
    };
    const TInfo2Item* owner = TFolderTreeModel::OwnerOf(data);
    switch (data->Mode) {
    case vmTrash:
        setNodeFinger(TrashNodeFingerprint);
        PopulateEntries(data->Entries);
        break;
    case vmFavorites:
        if (owner) {
            // A favourite folder opens the folder's own node.
            const QModelIndex own = FindNodeByData(data->Entries);
            if (own.isValid()) {
                // The selection moves first so that the nested call writes the folder's own node
                // into the folder box, and not the favourite.
                SelectFolderNode(own);
                ShowFolderEntries(own);
                return;
            }
            PopulateEntries(data->Entries);
            break;
        }
        setNodeFinger(FavoritesNodeFingerprint);
        PopulateFavorites();
        break;
    // Types and categories gather entries from the whole database, so there is no one folder to
    // record: CurrentNodeFinger keeps its value and FCollection stays null.
    case vmTypes: PopulateTypes(data->InfoClass); break;
    case vmCategories: PopulateCategories(data->Category); break;
    default:
        // A node without an owner records an empty fingerprint, which SelectItem later reads as
        // staying on the root node.
        setNodeFinger(owner ? owner->FingerPrint() : QString());
        PopulateEntries(data->Entries);
        break;
    }
    // PopulateEntries leaves nothing chosen, so the first entry is taken here; for the other lists
    // this changes nothing.
    if (cbEntry->count() > 0) {
        const QSignalBlocker block(cbEntry);
        cbEntry->setCurrentIndex(0);
    }
    UpdateSelectedFolder();
    cbEntryChange();
}

// Takes the vector by value because it sorts it; callers move theirs in. The sort is stable, so
// entries that compare equal keep the order in which they were collected.
void TfrmTopBar::FillEntries(std::vector<TInfo2Item*> AItems, bool ASelectFirst)
{
    std::stable_sort(AItems.begin(), AItems.end(),
                     [this](const TInfo2Item* a, const TInfo2Item* b) { return CompareEntriesForList(a, b) < 0; });
    const QSignalBlocker block(cbEntry);
    cbEntry->setUpdatesEnabled(false);
    cbEntry->clear();
    for (TInfo2Item* item : AItems)
        cbEntry->addItem(FImages ? FImages->Icon(GetEntryImageIndex(WorkingFile, *item)) : QIcon(), item->ID(),
                         EntryData(item));
    cbEntry->setCurrentIndex(ASelectFirst && cbEntry->count() > 0 ? 0 : -1);
    cbEntry->setUpdatesEnabled(true);
}

void TfrmTopBar::PopulateEntries(TInfo2Items* ACollection)
{
    // Only the entries lying directly in this collection are listed, not those of its sub-folders.
    // A null collection gives an empty list.
    FCollection = ACollection;
    std::vector<TInfo2Item*> items;
    if (ACollection)
        for (int i = 0; i < ACollection->Count(); ++i) {
            TInfo2Item* item = ACollection->GetItems(i);
            if (!item->IsGroup() && !HiddenAsExpired(item)) items.push_back(item);
        }
    FillEntries(std::move(items), false);
}

void TfrmTopBar::PopulateFavorites()
{
    std::vector<TInfo2Item*> items;
    if (WorkingFile)
        for (const QString& finger : WorkingFile->Favorites) {
            // A fingerprint that no longer leads to an entry is skipped, and so is a favourite
            // folder, since this box lists entries only.
            TInfo2Item* item = WorkingFile->Passwords().FindByFinger(finger, true);
            if (item && !item->IsGroup() && !HiddenAsExpired(item)) items.push_back(item);
        }
    FillEntries(std::move(items), true);
}

void TfrmTopBar::PopulateTypes(int AInfoClass)
{
    std::vector<TInfo2Item*> all, items;
    if (WorkingFile) CollectEntries(WorkingFile->Passwords(), all);
    // The value 255 lets every type through; any other value must equal the entry's own.
    for (TInfo2Item* item : all)
        if (!HiddenAsExpired(item) && (AInfoClass == 255 || int(item->InfoClass()) == AInfoClass)) items.push_back(item);
    FillEntries(std::move(items), true);
}

void TfrmTopBar::PopulateCategories(const QString& ACategory)
{
    std::vector<TInfo2Item*> all, items;
    if (WorkingFile) CollectEntries(WorkingFile->Passwords(), all);
    for (TInfo2Item* item : all) {
        // An empty ACategory stands for all categories, yet entries without one are still left
        // out. With the categories "Mail", "" and "mail", both an empty ACategory and "MAIL" give
        // the first and the third.
        if (item->Category().isEmpty() || HiddenAsExpired(item)) continue;
        if (ACategory.isEmpty() || item->Category().compare(ACategory, Qt::CaseInsensitive) == 0) items.push_back(item);
    }
    FillEntries(std::move(items), true);
}

// Orders two entries by the column the view uses in its current list mode, so the box matches the
// view's list. Without a view, or for a column not listed here, the result is 0 and the stable
// sort leaves the order alone.
int TfrmTopBar::CompareEntriesForList(const TInfo2Item* A, const TInfo2Item* B) const
{
    const TMainView* view = TopBarView();
    if (!view || !view->Display) return 0;
    const TViewMode mode = view->Display->CurrentListMode;
    const int column = view->Display->SortColumns[size_t(mode)];
    // In the favourites the position is the place in the Favorites list, elsewhere the entry's own
    // index. With favourites X, Y, comparing Y to X gives 1 - 0 = 1, so Y comes later.
    auto position = [&](const TInfo2Item* e) {
        if (mode == vmFavorites && WorkingFile) return int(WorkingFile->Favorites.indexOf(e->FingerPrint()));
        return e->Index();
    };
    switch (column) {
    case 1: return A->Importance() - B->Importance();
    case 2: return CompareViewText(A->ID(), B->ID());
    case 3: return position(A) - position(B);
    case 4: return CompareViewText(A->GetURL(), B->GetURL());
    case 5: return CompareViewText(A->GetLogin(), B->GetLogin());
    case 6: return CompareViewText(A->GetPass(), B->GetPass());
    case 7: return CompareViewText(EntryTypeCaption(*A), EntryTypeCaption(*B));
    case 8: return Sign(A->CDate() - B->CDate());
    case 9: return Sign(A->EDate() - B->EDate());
    case 10: return CompareViewText(A->Category(), B->Category());
    case 11: return CompareViewText(A->GetComment(), B->GetComment());
    case 12: return Sign(A->LastAccessed() - B->LastAccessed());
    default: return 0;
    }
}

// Takes the chosen entry from the box into FSelectedItem and the view's record. It is called by
// hand after changes made in code. With nothing chosen FSelectedItem becomes null, while the
// view's CurrentItemFinger keeps its last value.
void TfrmTopBar::cbEntryChange()
{
    FSelectedItem = EntryOf(cbEntry, cbEntry->currentIndex());
    if (FSelectedItem)
        if (TMainView* view = TopBarView()) view->CurFile.CurrentItemFinger = FSelectedItem->FingerPrint();
    UpdateButtons();
}

void TfrmTopBar::cbEntryDropDown() { AdjustComboWidth(cbEntry); }

void TfrmTopBar::AdjustComboWidth(TComboBoxEx* ACombo)
{
    // Widens the opened list, not the box. With a box of 150 and a longest text of 300 pixels the
    // list becomes 356; on a screen 480 wide the limit of two thirds makes it 320.
    const QFontMetrics metrics(font());
    int width = ACombo->width();
    for (int i = 0; i < ACombo->count(); ++i) width = std::max(width, metrics.horizontalAdvance(ACombo->itemText(i)) + 56);
    if (const QScreen* s = screen()) width = std::min(width, s->geometry().width() * 2 / 3);
    ACombo->ListWidth = width;
}

void TfrmTopBar::DoLocateInfoItem(TInfo2Item* AItem)
{
    // Callers may pass the result of a lookup that found nothing; null leaves the bar as it is.
    if (!AItem) return;
    // A folder is located by its own contents, an entry by the collection that holds it.
    TInfo2Items* collection = AItem->IsGroup() ? &AItem->SubItems() : AItem->Collection();
    const QModelIndex node = FindFolderNode(collection);
    if (node.isValid()) {
        SelectFolderNode(node);
        ShowFolderEntries(node);
    }
    if (!AItem->IsGroup()) {
        // An entry hidden as expired is not in the box. The search then gives -1, and the choice
        // made by ShowFolderEntries stands.
        const int index = FindEntryIndex(AItem);
        if (index >= 0) {
            const QSignalBlocker block(cbEntry);
            cbEntry->setCurrentIndex(index);
        }
    }
    cbEntryChange();
}

void TfrmTopBar::UpdateSelectedFolder()
{
    // Copies the tree's selected node into the single item of the folder box. With no node
    // selected, or before InitTrees has added that item, the box shows nothing.
    const QModelIndex node = SelectedFolderNode();
    const QSignalBlocker block(cbFolder);
    if (!node.isValid() || cbFolder->count() == 0) {
        cbFolder->setCurrentIndex(-1);
        return;
    }
    cbFolder->setItemText(0, FFolderModel->GetFolderCellText(node));
    cbFolder->setItemIcon(0, FImages ? FImages->Icon(FFolderModel->GetFolderImageIndex(node)) : QIcon());
    cbFolder->setCurrentIndex(0);
}

void TfrmTopBar::SelectFavorites()
{
    const QModelIndex node = FFolderModel->FindModeNode(vmFavorites);
    SelectFolderNode(node);
    ShowFolderEntries(node);
}

void TfrmTopBar::DeleteEntry(TInfo2Item* AInfoItem)
{
    const int index = FindEntryIndex(AInfoItem);
    if (index < 0) return;
    const QSignalBlocker block(cbEntry);
    cbEntry->removeItem(index);
}

void TfrmTopBar::EntryChanged(TInfo2Item* AItem)
{
    if (!AItem) return;
    if (AItem->IsGroup()) {
        // A renamed folder needs its tree row redrawn and, as it may be the chosen one, the folder
        // box written again.
        const QModelIndex node = FindFolderNode(&AItem->SubItems());
        if (node.isValid()) emit FFolderModel->dataChanged(node, node);
        UpdateSelectedFolder();
        return;
    }
    const int index = FindEntryIndex(AItem);
    if (index < 0) return;
    const QSignalBlocker block(cbEntry);
    cbEntry->setItemText(index, AItem->ID());
}

// The whole tree is rebuilt; InitTrees brings back folder and entry by their fingerprints.
void TfrmTopBar::FolderChanged() { InitTrees(); }

void TfrmTopBar::DeleteFolderNode(TInfo2Items* ACollection)
{
    const QModelIndex node = FindFolderNode(ACollection);
    if (!node.isValid()) return;
    // A plain model index may not be kept across a change to the model, so the parent is held as a
    // persistent one. It becomes the new choice once the node is gone.
    const QPersistentModelIndex parent = node.parent();
    FFolderModel->DeleteNode(node);
    SelectFolderNode(parent);
    ShowFolderEntries(parent);
}

QModelIndex TfrmTopBar::FindNodeByData(const TInfo2Items* AData) const { return FFolderModel->FindFolderNode(AData); }

// A favourite folder shares its collection with the folder's own node. Favourites are passed over
// here, so the result is the folder's place in the tree.
QModelIndex TfrmTopBar::FindFolderNode(const TInfo2Items* ACollection) const
{
    QModelIndex found;
    FFolderModel->Walk([&](const QModelIndex& i) {
        const TNodeFolder* d = FFolderModel->NodeData(i);
        if (d->Entries == ACollection && d->Mode != vmFavorites) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

// Compares addresses only and does not read the entry. The result is -1 if the entry is not in the
// box.
int TfrmTopBar::FindEntryIndex(const TInfo2Item* AInfoItem) const
{
    for (int i = 0; i < cbEntry->count(); ++i)
        if (EntryOf(cbEntry, i) == AInfoItem) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Folder drop-down

void TfrmTopBar::ShowFolderDropDown()
{
    // Built on first use from the stored size, held within limits: a stored width of 0 opens at
    // 200, one of 1500 at 1000. SaveToolbar reads the size back from this form.
    if (!FFolderForm) {
        FFolderForm = new TTopBarPopupForm(cbFolder, vtFolders);
        FFolderForm->OnReopenRefused = [this] { btnDummy->setFocus(); };
        FFolderForm->resize(std::clamp(Options().TopBarGroupsDropDownWidth, 200, 1000),
                            std::clamp(Options().TopBarGroupsDropDownHeight, 200, 1200));
    }
    FFolderForm->Popup();
    // Popup can decline to open the form, so the tree gets the focus only when it is really
    // showing.
    if (FFolderForm->isVisible()) vtFolders->setFocus();
}

// The common end of a mouse click and the Enter key: closes the drop-down, then selects the node
// before listing its entries.
void TfrmTopBar::vtFoldersNodeClick(const QModelIndex& ANode)
{
    if (!ANode.isValid()) return;
    if (FFolderForm) FFolderForm->hide();
    cbFolder->CloseUp();
    SelectFolderNode(ANode);
    ShowFolderEntries(ANode);
    FocusFolderPicker();
}

bool TfrmTopBar::vtFoldersKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        vtFoldersNodeClick(vtFolders->currentIndex());
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (FFolderForm) FFolderForm->hide();
        return true;
    }
    return false;
}

bool TfrmTopBar::cbFolderKeyDown(int key)
{
    // Up and Down change the folder without opening the tree. Other keys are not consumed.
    const QModelIndex node = SelectedFolderNode();
    if (node.isValid() && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        // Tree order, expanded or not.
        std::vector<QModelIndex> order;
        FFolderModel->Walk([&](const QModelIndex& i) {
            order.push_back(i);
            return true;
        });
        const auto it = std::find(order.begin(), order.end(), node);
        if (it != order.end()) {
            // With the order Root, A, A1, B, Down on A goes to A1 even if A is closed. Past either
            // end the index is invalid and the folder stays.
            const QModelIndex next = key == Qt::Key_Down ? (it + 1 == order.end() ? QModelIndex() : *(it + 1))
                                                         : (it == order.begin() ? QModelIndex() : *(it - 1));
            if (next.isValid()) {
                SelectFolderNode(next);
                ShowFolderEntries(next);
                FocusFolderPicker();
            }
        }
        // The key counts as handled at the ends of the tree too, so the box does not act on it
        // itself.
        return true;
    }
    // Tab and Backtab are left out because they must be able to move the focus away.
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) FocusFolderPicker();
    return false;
}

void TfrmTopBar::FocusFolderPicker()
{
    // The loop does not stop at the first match: the focus passes through each widget that can
    // take it and stays with the last, which is cbFolder when it is enabled and visible.
    for (QWidget* w : {static_cast<QWidget*>(btnDummy), static_cast<QWidget*>(cbEntry), static_cast<QWidget*>(cbFolder)})
        if (w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus) w->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Search

void TfrmTopBar::CreateSearchDropDown()
{
    // Safe to call repeatedly: the form is built once, with size and column widths from the
    // options held within limits.
    if (FSearchForm) return;
    FSearchForm = new TTopBarPopupForm(edtSearch, vtSearch);
    FSearchForm->FActivates = false;
    FSearchForm->OnReopenRefused = [this] { btnDummy->setFocus(); };
    FSearchForm->resize(std::clamp(Options().TopBarSearchDropDownWidth, 200, 1000),
                        std::clamp(Options().TopBarSearchDropDownHeight, 200, 1200));
    vtSearch->header()->resizeSection(0, std::clamp(Options().TopBarSearchCol0, 50, 800));
    vtSearch->header()->resizeSection(1, std::clamp(Options().TopBarSearchCol1, 50, 800));
}

// Runs for each change of the text, for a click into the box and for Enter while the list is
// closed. It searches again, then hides the list if nothing was found or opens it and gives the
// focus back to the box.
void TfrmTopBar::edtSearchChange()
{
    CreateSearchDropDown();
    // Clears FKeepOpen on both ways out, the early return for an empty result included.
    struct TKeepOpen {
        TTopBarPopupForm* Form;
        ~TKeepOpen() { Form->FKeepOpen = false; }
    } keep{FSearchForm};
    FSearchForm->FKeepOpen = true;
    if (dmStorage)
        edtSearchRightButton->setIcon(dmStorage->svgSmall.Icon(edtSearch->text().isEmpty() ? kSearchImage : kClearImage));
    PopulateSearchResults();
    if (FSearchModel->rowCount() == 0) {
        FSearchForm->hide();
        return;
    }
    FSearchForm->Popup();
    // The first row is made current so that Enter can locate it at once and the arrow keys have a
    // row to start from.
    vtSearch->selectionModel()->setCurrentIndex(FSearchModel->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    raise();
    activateWindow();
    if (edtSearch->isEnabled()) edtSearch->setFocus();
    // A selection left in the box would be replaced by the next character typed, so it is removed
    // and the cursor goes to the end.
    edtSearch->deselect();
    edtSearch->setCursorPosition(int(edtSearch->text().size()));
}

void TfrmTopBar::PopulateSearchResults()
{
    FSearchModel->SetDatabase(WorkingFile);
    FSearchModel->SetResults(FindTopBarSearchResults(WorkingFile, edtSearch->text(), Options().HideExpiredSearch));
}

bool TfrmTopBar::edtSearchKeyDown(int key)
{
    // While the list is open, the arrows, Escape and Enter act on it although the focus is in the
    // box. When it is closed or empty, only Enter is taken, to search again.
    const QModelIndex current = vtSearch->selectionModel() ? vtSearch->selectionModel()->currentIndex() : QModelIndex();
    if (FSearchForm && FSearchForm->isVisible() && FSearchModel->rowCount() > 0 && current.isValid()) {
        switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Up: {
            // With five results, Down on row 4 gives 5, which is out of range: the row stays, but
            // the key is still consumed.
            const int row = current.row() + (key == Qt::Key_Down ? 1 : -1);
            if (row >= 0 && row < FSearchModel->rowCount())
                vtSearch->selectionModel()->setCurrentIndex(FSearchModel->index(row, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
            return true;
        }
        case Qt::Key_Escape:
            // Clearing the text runs edtSearchChange at once, which may show the list again, so it
            // is hidden afterwards.
            edtSearch->clear();
            FSearchForm->hide();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            DoLocateInfoItem(FSearchModel->ItemAt(current));
            cbEntry->setFocus();
            FSearchForm->hide();
            return true;
        default: return false;
        }
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        edtSearchChange();
        return true;
    }
    return false;
}

void TfrmTopBar::vtSearchClick()
{
    if (FSearchForm) FSearchForm->hide();
    const QModelIndex current = vtSearch->selectionModel()->currentIndex();
    DoLocateInfoItem(FSearchModel->ItemAt(current));
    cbEntry->setFocus();
}

void TfrmTopBar::edtSearchRightButtonClick()
{
    {
        // With signals live, clearing would start a new search through edtSearchChange. They are
        // blocked, so the icon, the list and the results are dealt with by hand below.
        const QSignalBlocker block(edtSearch);
        edtSearch->clear();
    }
    if (dmStorage) edtSearchRightButton->setIcon(dmStorage->svgSmall.Icon(kSearchImage));
    if (FSearchForm && FSearchForm->isVisible()) {
        FSearchForm->hide();
        FSearchModel->Clear();
    }
}

void TfrmTopBar::CloseSearchDropDown()
{
    if (!FSearchForm || !FSearchForm->isVisible()) return;
    // The close is queued to run after the current event. The form may be deleted before that, so
    // the queued call holds a guarded pointer and tests it.
    QPointer<TTopBarPopupForm> form(FSearchForm);
    QMetaObject::invokeMethod(this, [form] {
        if (form) form->close();
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Favourites

void TfrmTopBar::pmFavoritesPopup()
{
    // Built afresh on each opening, so the menu follows the present favourites. Fingerprints that
    // lead to nothing are passed over.
    pmFavorites->clear();
    if (!WorkingFile) return;
    for (const QString& finger : WorkingFile->Favorites) {
        TInfo2Item* item = WorkingFile->Passwords().FindByFinger(finger, true);
        if (!item) continue;
        QAction* a = pmFavorites->addAction(FImages ? FImages->Icon(GetEntryImageIndex(WorkingFile, *item)) : QIcon(),
                                            item->ID());
        // The action keeps the fingerprint and not the pointer, and the entry is looked up again
        // on the click. If it has gone by then, the lookup's null is ignored by DoLocateInfoItem.
        const QString itemFinger = item->FingerPrint();
        connect(a, &QAction::triggered, this, [this, itemFinger] {
            if (WorkingFile) FavoriteMenuClick(WorkingFile->Passwords().FindByFinger(itemFinger, true));
        });
    }
    UpdateButtons();
}

// A favourite may also be a folder; DoLocateInfoItem then shows its contents.
void TfrmTopBar::FavoriteMenuClick(TInfo2Item* AItem) { DoLocateInfoItem(AItem); }
