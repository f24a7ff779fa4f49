// The database display: controls, actions and menus, and the private messages it posts to itself.
#include "views/flMainViewDisplay.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "platform/flMessages.h"
#include "services/flLangTexts.h"
#include "services/flIconCatalogue.h"
#include "services/flOptions.h"
#include "views/flLongText.h"
#include "views/flViewTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// ---- TViewTree ----

void TViewTree::keyPressEvent(QKeyEvent* e)
{
    // A handler that returns true has consumed the key, so QTreeView does not see it. Without a
    // handler, or when it returns false, Qt's own handling (arrows, edit key, type-to-search)
    // applies.
    if (OnKeyDown && OnKeyDown(e))
        return;
    QTreeView::keyPressEvent(e);
}

void TViewTree::keyboardSearch(const QString& search)
{
    if (!OnIncrementalSearch) {
        QTreeView::keyboardSearch(search);
        return;
    }
    // An invalid index means no row matched; current row, selection and scroll position then stay
    // as they are.
    const QModelIndex found = OnIncrementalSearch(search);
    if (found.isValid()) {
        // Current row and selection move together in one call. In the folder tree this raises
        // currentChanged, which shows the folder; in the entry list it raises selectionChanged,
        // which starts ChangeDelay.
        selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(found);
    }
}

// ---- TMainViewDisplay ----

TMainViewDisplay::TMainViewDisplay(QWidget* parent, QObject* actionOwner) : QWidget(parent), FActionOwner(actionOwner)
{
    setObjectName(QStringLiteral("pnlDisplay"));
    // Set before any control exists, as the default receiver. The click handler reads the member
    // at the moment it posts, so a view that assigns another target later needs no reconnecting.
    MessageTarget = this;
    // The models come before CreateControls, which hands them to the two trees and then uses the
    // selection models and header sections that result.
    FFolders = new TFolderTreeModel(this);
    FEntries = new TEntryListModel(this);
    FFolders->SetImages(&FSmall);
    FEntries->SetImages(&FSmall);
    FGroupMode = Options().GroupMode;
    CreateActions();
    CreateControls();
    CreateDetailsPanel();
    // Navigation and details keep their widths; the list takes what is left.
    Splitter1->setStretchFactor(0, 0);
    // Index 0 is the navigation panel and index 1 the list, in the order CreateControls makes
    // them. CreateControls puts only these two into the splitter, so index 2 relies on
    // CreateDetailsPanel having run first.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setStretchFactor(2, 0);
    Splitter1->setSizes({250, 600, 519});
    pnlDetails->installEventFilter(this);
    CreateMenus();
    // CreateActions leaves acGroupNone, acGroupType and acGroupCategory unchecked, unlike the sort
    // actions, so their state is brought up to date here, once FGroupMode and the actions exist.
    UpdateGroupActions();
    ClearDetails();
}

TMainViewDisplay::~TMainViewDisplay()
{
    // Drops the pointers only: clearing a QList of pointers deletes no widget. Widgets with a
    // parent are deleted by Qt's parent-child ownership.
    FRows.clear();
}

// Both pointers are borrowed and stay the caller's. They are stored before ClearDisplay runs, so
// the clearing already sees a null FWorkingFile. With a non-null database no tree is built here;
// that is a separate step through BuildTree.
void TMainViewDisplay::SetDatabase(TPassFile* database, TCurFile* curFile)
{
    FWorkingFile = database;
    FCurFile = curFile;
    FEntries->SetDatabase(database);
    if (!database)
        ClearDisplay();
}

void TMainViewDisplay::SetViewId(int id)
{
    FViewId = id;
    FEntries->SetViewId(id);
}

// Looks the caption up under the view's name, e.g. "acUpGroup" becomes "acUpGroup.Caption" in
// TMainView. When the action owner already has the action, that caption is not used.
QAction* TMainViewDisplay::NewAction(const QString& name, int tag)
{
    // A display of its own (no view) names its actions like the view's catalogue.
    return NewAction(name, LangDispatcher().Text(QStringLiteral("TMainView"), name + QStringLiteral(".Caption")), tag);
}

// Never returns null. An action found directly under FActionOwner is returned as it is: caption
// and tag are ignored, so its data is whatever the owner set. Otherwise a new action is made,
// owned by the display. Either way the name is entered in FActions, and settings the caller then
// makes, such as shortcut or checkable, act on the owner's own action if there is one.
QAction* TMainViewDisplay::NewAction(const QString& name, const QString& caption, int tag)
{
    if (FActionOwner)
        if (auto* owned = FActionOwner->findChild<QAction*>(name, Qt::FindDirectChildrenOnly)) {
            FActions.insert(name, owned);
            return owned;
        }
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setData(tag);
    FActions.insert(name, action);
    return action;
}

QAction* TMainViewDisplay::Action(const QString& name) const
{
    // An unknown name gives null; value() does not add an entry to the map, which FindCommand
    // relies on to go on to its next source.
    return FActions.value(name);
}

// Runs before CreateControls, so vtFolders and the other controls are still null here. The
// handlers may use them because they read the members when triggered, not when connected. With
// this display as the connection's context, the handlers are disconnected when it is destroyed,
// even on actions that belong to the owner.
void TMainViewDisplay::CreateActions()
{
    // Folder navigation and tree sort.
    NewAction(QStringLiteral("acBackGroup"))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    NewAction(QStringLiteral("acForwardGroup"))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    NewAction(QStringLiteral("acUpGroup"))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    NewAction(QStringLiteral("acExpandAll"));
    NewAction(QStringLiteral("acCollapseAll"));
    connect(Action(QStringLiteral("acBackGroup")), &QAction::triggered, this, [this] { acBackGroupExecute(); });
    connect(Action(QStringLiteral("acForwardGroup")), &QAction::triggered, this, [this] { acForwardGroupExecute(); });
    connect(Action(QStringLiteral("acUpGroup")), &QAction::triggered, this, [this] { acUpGroupExecute(); });
    connect(Action(QStringLiteral("acExpandAll")), &QAction::triggered, this, [this] {
        // The selected node is looked up at trigger time; with no folder selected nothing happens.
        const QModelIndex node = SelectedFolderNode();
        if (node.isValid())
            vtFolders->expand(node);
    });
    connect(Action(QStringLiteral("acCollapseAll")), &QAction::triggered, this, [this] {
        const QModelIndex node = SelectedFolderNode();
        if (node.isValid())
            vtFolders->collapse(node);
    });

    // A QActionGroup is exclusive by default, so checking one action unchecks the others of its
    // group. Field and direction need separate groups to stay independent.
    FTreeSortGroup = new QActionGroup(this);
    const char* const treeSorts[] = {"acSortGroupNone", "acSortGroupName", "acSortGroupCategory"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = NewAction(QString::fromLatin1(treeSorts[i]), i);
        a->setCheckable(true);
        // The loop index is both the tag and the value compared with the stored option: TreeSort 1
        // checks acSortGroupName. A value outside 0 to 2 leaves the three unchecked.
        a->setChecked(i == Options().TreeSort);
        FTreeSortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { acSortGroupExecute(a); });
    }
    FTreeDirGroup = new QActionGroup(this);
    for (const auto& [name, order] :
         {std::pair{"acSortGroupAsc", Qt::AscendingOrder}, std::pair{"acSortGroupDesc", Qt::DescendingOrder}}) {
        // Direction tags are 0 and 1 and overlap the field tags 0 to 2 above, while both groups
        // share acSortGroupExecute. The tag alone therefore does not tell a field from a
        // direction.
        QAction* a = NewAction(QString::fromLatin1(name), int(order));
        a->setCheckable(true);
        // Ascending matches the initial FTreeOrder; change the two together.
        a->setChecked(order == Qt::AscendingOrder);
        FTreeDirGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { acSortGroupExecute(a); });
    }

    // Grouping of the list.
    FGroupGroup = new QActionGroup(this);
    const char* const groups[] = {"acGroupNone", "acGroupType", "acGroupCategory"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = NewAction(QString::fromLatin1(groups[i]), i);
        a->setCheckable(true);
        FGroupGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { acGroupExecute(a); });
    }
    QAction* sub = NewAction(QStringLiteral("acGroupSubfolders"), 6);
    sub->setEnabled(false);
    sub->setVisible(false);

    // Favourites.
    QAction* fav = NewAction(QStringLiteral("acFavorites"));
    fav->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    connect(fav, &QAction::triggered, this, [this] { acFavoritesExecute(); });
    for (const auto& [name, asc] : {std::pair{"acSortFavAscending", true}, std::pair{"acSortFavDescending", false}}) {
        QAction* a = NewAction(QString::fromLatin1(name));
        // The direction travels in the capture, not in the action's data. The init-capture asc =
        // asc is needed because C++17 does not let a lambda capture a structured binding by its
        // plain name.
        connect(a, &QAction::triggered, this, [this, asc = asc] { acSortFavExecute(asc); });
    }

    // List sort.
    FSortGroup = new QActionGroup(this);
    // Each pair is an action name and the tag given to a newly made action. The tags do not follow
    // the order of the table: acByNumber stands last with tag 3.
    const std::pair<const char*, int> sorts[] = {
        {"acByImportance", 1}, {"acByDescription", 2}, {"acByURL", 4},       {"acByUsername", 5},
        {"acByPassword", 6},   {"acByType", 7},        {"acByModified", 8},  {"acByExpiring", 9},
        {"acByCategory", 10},  {"acByComment", 11},    {"acByAccessed", 12}, {"acByNumber", 3}};
    for (const auto& [name, tag] : sorts) {
        QAction* a = NewAction(QString::fromLatin1(name), tag);
        a->setCheckable(true);
        // Only acByDescription has tag 2, so it alone starts checked.
        a->setChecked(tag == 2);
        FSortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { acSortByExecute(a); });
    }
    FSortDirGroup = new QActionGroup(this);
    for (const auto& [name, order] :
         {std::pair{"acSortAsc", Qt::AscendingOrder}, std::pair{"acSortDesc", Qt::DescendingOrder}}) {
        QAction* a = NewAction(QString::fromLatin1(name), int(order));
        a->setCheckable(true);
        // Ascending matches the initial FListOrder.
        a->setChecked(order == Qt::AscendingOrder);
        FSortDirGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, order = order] { acSortDirExecute(order); });
    }

    // Search.
    QAction* search = NewAction(QStringLiteral("acSearch"), ViewText("txtSearchHint"));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(search, &QAction::triggered, this, [this] { acSearchExecute(); });
    connect(NewAction(QStringLiteral("acExitSearch")), &QAction::triggered, this,
            [this] { acExitSearchExecute(); });
    // The advanced search dialog: over the whole database, or over the current folder.
    QAction* advanced = NewAction(QStringLiteral("acSearchAdvanced"));
    advanced->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    connect(advanced, &QAction::triggered, this, [this] {
        // The database is read when the action fires, since SetDatabase can replace it or set it
        // to null. With null, no dialog is asked for.
        if (FWorkingFile)
            OnAdvancedSearch(&FWorkingFile->Passwords());
    });
    connect(NewAction(QStringLiteral("acFolderSearch")), &QAction::triggered, this, [this] {
        // The folder is the one active at trigger time; if there is none, nothing is searched.
        if (TInfo2Items* folder = ActiveInfoItems())
            OnAdvancedSearch(folder);
    });
}

// Builds path box, search box, folder tree, entry list and the two timers. The order matters in
// two places: widgets enter Splitter1 in the order of their indices, and selection models are
// connected only after setModel, because setModel gives the tree a new one.
void TMainViewDisplay::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnlMainToolbar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    edtPath = new QComboBox(bar);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setEditable(false);
    edtPath->setMinimumWidth(200);
    barLayout->addWidget(edtPath, 1);
    edtSearch = new QLineEdit(bar);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(ViewText("txtSearchHint"));
    edtSearchLeft = edtSearch->addAction(CatalogueIcon(TIconSet::Main, 63), QLineEdit::LeadingPosition);
    edtSearchClear = edtSearch->addAction(CatalogueIcon(TIconSet::Main, 135), QLineEdit::TrailingPosition);
    edtSearchClear->setVisible(false);
    connect(edtSearchClear, &QAction::triggered, this, [this] { edtSearchRightButtonClick(); });
    // textEdited fires for typing but not for setText, so filling or clearing the box from code
    // does not go through edtSearchChange.
    connect(edtSearch, &QLineEdit::textEdited, this, [this] { edtSearchChange(edtSearch); });
    edtSearch->installEventFilter(this);
    // Holds until the first resize of pnlDetails; eventFilter then sets a fixed width, which
    // replaces minimum and maximum.
    edtSearch->setMinimumWidth(260);
    barLayout->addWidget(edtSearch);
    layout->addWidget(bar);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(Splitter1, 1);

    pnlNavigation = new QWidget(Splitter1);
    pnlNavigation->setObjectName(QStringLiteral("pnlNavigation"));
    auto* navLayout = new QVBoxLayout(pnlNavigation);
    navLayout->setContentsMargins(0, 0, 0, 0);
    vtFolders = new TViewTree(pnlNavigation);
    vtFolders->setObjectName(QStringLiteral("vtFolders"));
    vtFolders->setModel(FFolders);
    vtFolders->setHeaderHidden(true);
    vtFolders->setUniformRowHeights(true);
    vtFolders->setContextMenuPolicy(Qt::CustomContextMenu);
    // In-place editing starts with the platform's edit key only, so a double click stays free for
    // expanding a folder.
    vtFolders->setEditTriggers(QAbstractItemView::EditKeyPressed);
    navLayout->addWidget(vtFolders);
    connect(vtFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Another folder node stops a running search.
                FAbortSearch = true;
                // The guard skips the handler while the display itself is changing the node. It
                // stands after the abort flag, so such a change still stops a search.
                if (FShowingFolder)
                    return;
                // A mouse click moves the current node before it selects it: the list and the
                // details must both describe the new one.
                if (current.isValid() && !vtFolders->selectionModel()->isSelected(current))
                    vtFolders->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
                // Comes after the selection has been corrected, so code that asks for the selected
                // node gets the same one as current.
                vtFoldersChange(current);
            });
    connect(vtFolders, &QTreeView::expanded, this, [this](const QModelIndex& index) { vtFoldersExpanding(index); });
    connect(vtFolders, &QTreeView::clicked, this,
            [this] { fl::PostPrivateMessage(MessageTarget, WM_VIEW_FOLDER_CLICKED); });
    connect(vtFolders, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { vtFoldersContextPopup(pos); });
    vtFolders->OnKeyDown = [this](QKeyEvent* e) { return vtFoldersKeyDown(e); };
    // Finds the first node in walk order whose owner's ID begins with the text. Returning false
    // ends the walk, true goes on. A depth of 0 or less means no limit; with 2, a match on level 3
    // is passed over and the walk continues. Nodes without an owner are skipped, and no match
    // returns an invalid index.
    vtFolders->OnIncrementalSearch = [this](const QString& text) {
        QModelIndex found;
        const int depth = Options().DepthLimitedSearch;
        FFolders->Walk([&](const QModelIndex& index) {
            const TInfo2Item* owner = TFolderTreeModel::OwnerOf(FFolders->NodeData(index));
            if (owner && owner->ID().startsWith(text, Qt::CaseInsensitive) &&
                (depth <= 0 || FFolders->Level(index) <= depth)) {
                found = index;
                return false;
            }
            return true;
        });
        return found;
    };

    vtEntries = new TViewTree(Splitter1);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    vtEntriesHeader = new TViewHeader(vtEntries);
    vtEntries->setHeader(vtEntriesHeader);
    vtEntries->setModel(FEntries);
    vtEntries->setItemDelegate(new TLongTextDelegate(vtEntries));
    // Lets Qt measure one row and use its height for the whole list, which is fast for long lists
    // but requires rows of equal height.
    vtEntries->setUniformRowHeights(true);
    vtEntries->setRootIsDecorated(true);
    vtEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setAllColumnsShowFocus(true);
    // With Qt's own sorting off, a header click does not sort the model by itself; it goes to
    // vtEntriesHeaderClick. The sort arrow is therefore shown and kept by this class.
    vtEntries->setSortingEnabled(false);
    vtEntries->setContextMenuPolicy(Qt::CustomContextMenu);
    vtEntriesHeader->setSectionsMovable(true);
    vtEntriesHeader->setSectionsClickable(true);
    vtEntriesHeader->setSortIndicatorShown(true);
    vtEntriesHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    vtEntriesHeader->setStretchLastSection(false);
    // Both tables are indexed by logical column, so they stay right when the user drags columns
    // elsewhere. A column added to the model needs an entry in each, at the same position.
    static const int widths[kEntryColumnCount] = {40, 40, 150, 54, 200, 200, 150, 150, 220, 180, 150, 227, 180, 227};
    static const bool shown[kEntryColumnCount] = {true, true, true, false, true, true, false, false, true,
                                                  false, false, false, false, false};
    for (int i = 0; i < kEntryColumnCount; ++i) {
        // The sections exist only once the model is set. Hidden columns get a width too: column 3
        // is sized to 54 and then hidden, and comes back with that width when shown.
        vtEntriesHeader->resizeSection(i, widths[i]);
        vtEntriesHeader->setSectionHidden(i, !shown[i]);
    }
    // Fixed sections cannot be resized by the user.
    vtEntriesHeader->setSectionResizeMode(colIcon, QHeaderView::Fixed);
    vtEntriesHeader->setSectionResizeMode(colImportance, QHeaderView::Fixed);
    vtEntriesHeader->SetStretchSection(colDescription);
    connect(vtEntriesHeader, &QHeaderView::sectionClicked, this, [this](int column) { vtEntriesHeaderClick(column); });
    connect(vtEntriesHeader, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmHeaderPopup(pos); });
    // Gathers a burst of selection changes into one update. start() on a running timer begins the
    // 100 ms anew, so changes at 0, 60 and 120 ms lead to a single vtEntriesChange at about 220
    // ms.
    ChangeDelay = new QTimer(this);
    ChangeDelay->setSingleShot(true);
    ChangeDelay->setInterval(100);
    connect(ChangeDelay, &QTimer::timeout, this, [this] { vtEntriesChange(); });
    connect(vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ChangeDelay->start(); });
    connect(vtEntries, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { vtEntriesNodeDblClick(index); });
    vtEntries->OnKeyDown = [this](QKeyEvent* e) { return vtEntriesKeyDown(e); };
    // Same prefix match as in the folder tree, but without a depth limit. Rows for which ItemAt
    // gives no item are passed over.
    vtEntries->OnIncrementalSearch = [this](const QString& text) {
        QModelIndex found;
        FEntries->Walk([&](const QModelIndex& index) {
            const TInfo2Item* item = FEntries->ItemAt(index);
            if (item && item->ID().startsWith(text, Qt::CaseInsensitive)) {
                found = index;
                return false;
            }
            return true;
        });
        return found;
    };

    TimerSearch = new QTimer(this);
    TimerSearch->setObjectName(QStringLiteral("TimerSearch"));
    // Single shot: one start leads to at most one TimerSearchTimer call, and starting it again
    // while it runs puts the call off by another 200 ms.
    TimerSearch->setSingleShot(true);
    TimerSearch->setInterval(200);
    connect(TimerSearch, &QTimer::timeout, this, [this] { TimerSearchTimer(); });
}

void TMainViewDisplay::CreateMenus()
{
    // The menus are made empty and belong to the display.
    pmGroups = new QMenu(this);
    pmGroups->setObjectName(QStringLiteral("pmGroups"));
    pmTrashGroup = new QMenu(this);
    pmTrashGroup->setObjectName(QStringLiteral("pmTrashGroup"));
    pmFavorites = new QMenu(this);
    pmFavorites->setObjectName(QStringLiteral("pmFavorites"));
    pmHeader = new QMenu(this);
    pmHeader->setObjectName(QStringLiteral("pmHeader"));
}

// Looks in three places, nearest first: the display's own actions, the direct children of the
// action owner, then ActionLookup. The first hit wins, and null means that none of them knows the
// name.
QAction* TMainViewDisplay::FindCommand(const QString& name) const
{
    if (QAction* own = Action(name))
        return own;
    if (FActionOwner)
        if (auto* owned = FActionOwner->findChild<QAction*>(name, Qt::FindDirectChildrenOnly))
            return owned;
    return ActionLookup ? ActionLookup(name) : nullptr;
}

// Fills a menu from action names ("-" a separator, ">txtId" opens a sub-menu with the view's text
// of that identifier until "<"); a name the view has no command for is left out.
void TMainViewDisplay::FillMenu(QMenu* menu, const QStringList& names)
{
    menu->clear();
    // target is where the next action goes, while sub-menus are always added to menu itself, so
    // they do not nest. For example "a", ">txtId", "b", "<", "c" gives a, a sub-menu holding b,
    // then c.
    QMenu* target = menu;
    for (const QString& name : names) {
        if (name == QLatin1String("-"))
            target->addSeparator();
        else if (name.startsWith(QLatin1Char('>')))
            target = menu->addMenu(LangDispatcher().Text(QStringLiteral("TMainView"), name.mid(1)));
        else if (name == QLatin1String("<"))
            target = menu;
        else if (QAction* a = FindCommand(name))
            target->addAction(a);
    }
}

bool TMainViewDisplay::event(QEvent* e)
{
    // The type check has to come first, since it is what makes the cast below valid. A private
    // message with another number falls through to QWidget::event.
    if (e->type() == fl::TPrivateMessageEvent::EventType()) {
        auto* m = static_cast<fl::TPrivateMessageEvent*>(e);
        // Counts as handled even when ActivateFolderEntry returns false, for instance because no
        // folder was activated.
        if (m->Msg == WM_VIEW_ENTRY_ACTIVATE) {
            ActivateFolderEntry();
            return true;
        }
        // Taken without further work: the folder was already shown through currentChanged.
        if (m->Msg == WM_VIEW_FOLDER_CLICKED)
            return true;
    }
    // Captions that changed while the view was out of sight are fitted once it is laid out.
    if (e->type() == QEvent::Show && FFitFolderPanel)
        QTimer::singleShot(0, this, [this] { FitFolderPanel(); });
    return QWidget::event(e);
}

// Serves pnlDetails, edtSearch and controls marked with DetailKind. Returning true keeps the event
// from the watched control. The resize branch does not return, so the panel still gets its event;
// a panel 519 wide with a 5 pixel splitter handle gives a search box of 516, and 120 is the least.
bool TMainViewDisplay::eventFilter(QObject* watched, QEvent* e)
{
    // The search box above the details panel is as wide as the panel.
    if (watched == pnlDetails && e->type() == QEvent::Resize)
        edtSearch->setFixedWidth(qMax(120, pnlDetails->width() + Splitter1->handleWidth() - 8));
    // An object without the property yields an invalid QVariant, whose toInt() is 0, so unmarked
    // controls never match kind 3.
    if (e->type() == QEvent::MouseButtonRelease && watched->property("DetailKind").toInt() == 3) {
        // Only a left-button release on a label opens the address; other buttons go on to the
        // label as usual.
        if (auto* label = qobject_cast<QLabel*>(watched); label && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            OpenDetailURL(label);
            return true;
        }
    }
    if (watched == edtSearch && e->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(e);
        // True means the key was consumed, so the line edit does not get the release.
        if (edtSearchKeyUp(key->key()))
            return true;
    }
    if (watched == edtSearch && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Down is handled on release; keep the line edit from using it meanwhile.
        if (key == Qt::Key_Down)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}
