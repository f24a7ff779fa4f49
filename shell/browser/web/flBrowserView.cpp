/*
 * Runs one browser tab: the address bar, the web page and a side bar of database entries that
 * match the page's address or a search text. The constructor builds the widgets, connects the
 * page's signals and attaches the page handler; FormShow loads the first address, and the page's
 * signals then drive icons, caption, commands and list. The current entry is remembered by the
 * fingerprints of entry and database and looked up for each use, since databases can be locked
 * while events run. Fill commands check rights, build a script call and send it through FHandler.
 */
#include "shell/browser/web/flBrowserView.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flSearchEntry.h"
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/addon/flAddonUrlIndex.h"
#include "shell/browser/web/flMainBrowser.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flPageControlBrowser.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace flMainBrowser;

namespace {


QIcon MainIcon(int index) { return CatalogueIcon(TIconSet::Main, index); }

// The first image of the main set that stands for the meaning.
QIcon IconByMeaning(const QString& meaning)
{
    const int n = IconCount(TIconSet::Main);
    for (int i = 0; i < n; ++i)
        if (IconMeaning(TIconSet::Main, i) == meaning) return MainIcon(i);
    // No image has this meaning: the action gets a null icon, which Qt treats as no icon.
    return QIcon();
}

// The page of a tab: the page's own dialogs are not shown and count as not accepted.
class TBrowserPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

// Sets the row height and keeps the width the base class works out. The tree uses uniform row
// heights, so one measured row stands for the whole list.
class TSideBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(48);
        return size;
    }
};

// The order of the tests counts: null first, Database() last. Code that gets a view through this
// test can use Database() without one of its own.
bool ViewUsable(IDatabaseView* v) { return v && !v->IsLocked() && v->IsLoaded() && v->Database(); }

// Looks among the usable views only, so a database that is open but locked or not yet loaded is
// not found. An empty fingerprint finds nothing.
IDatabaseView* ViewByDatabase(const QString& fingerprint)
{
    if (fingerprint.isEmpty()) return nullptr;
    for (IDatabaseView* v : UsableBrowserDatabaseViews())
        if (v->DatabaseFingerprint() == fingerprint) return v;
    return nullptr;
}

// Turns the remembered pair of fingerprints into pointers for immediate use. When view is given it
// is set in every case: to null when the database is not usable, and to the view even when the
// entry is not found, so the return value has to be tested as well.
TInfo2Item* EntryOf(const QString& database, const QString& entry, IDatabaseView** view = nullptr)
{
    IDatabaseView* v = ViewByDatabase(database);
    if (view) *view = v;
    if (!v || entry.isEmpty()) return nullptr;
    return v->Database()->FindItem(entry);
}

// A folder is visited like an item, after its contents: folder A with a1 and a2 gives a1, a2, A.
// The flag comes by reference, so setting it while the walk runs ends every level of the recursion
// at its next test.
template <class F>
void WalkItems(const TInfo2Items& items, F&& visit, const bool& abort)
{
    for (const auto& item : items) {
        if (abort) return;
        // Sub-folders first, then the folder item itself.
        if (item->IsGroup()) WalkItems(item->SubItems(), visit, abort);
        if (abort) return;
        visit(item.get());
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The databases of the side bar

TBrowserViewsSource& BrowserDatabaseViews()
{
    // The source is a function that can be replaced through the returned reference. This default
    // one reads the main window's tabs anew at each call, so it holds no view pointers between
    // calls; without a main window the list is empty.
    static TBrowserViewsSource source = [] {
        std::vector<IDatabaseView*> views;
        TfrmMain* main = MainWindow();
        if (!main) return views;
        // Every tab after the Home tab.
        for (int i = 1; i < main->PageControl()->count(); ++i)
            if (IDatabaseView* v = main->ViewOfTab(i)) views.push_back(v);
        return views;
    };
    return source;
}

std::vector<IDatabaseView*> UsableBrowserDatabaseViews()
{
    std::vector<IDatabaseView*> views;
    // An empty source is allowed and gives no views. The order of the source is kept, and the side
    // bar lists its databases in that order.
    if (const TBrowserViewsSource& source = BrowserDatabaseViews())
        for (IDatabaseView* v : source())
            if (ViewUsable(v)) views.push_back(v);
    return views;
}

// ---------------------------------------------------------------------------------------------
// The side bar's list

void TSideBarModel::SetNodes(std::vector<TDatabaseNode> nodes)
{
    // The reset makes the tree drop its current row and its expanded state, which is why
    // WalkDatabases expands and selects again after it.
    beginResetModel();
    FNodes = std::move(nodes);
    endResetModel();
}

// Database rows are not counted, only the entries below them.
int TSideBarModel::EntryCount() const
{
    int n = 0;
    for (const TDatabaseNode& d : FNodes) n += int(d.Entries.size());
    return n;
}

// Internal id: 0 for a database node, database row + 1 for an entry node.
QModelIndex TSideBarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= 4) return QModelIndex();
    if (!parent.isValid()) return row < int(FNodes.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // The tree has two levels: an entry row, whose id is not 0, has no children.
    if (parent.internalId() != 0 || parent.row() >= int(FNodes.size())) return QModelIndex();
    if (row >= int(FNodes[parent.row()].Entries.size())) return QModelIndex();
    // Entries of the database in row 2 carry the id 3. The added 1 keeps 0 free for database rows,
    // and parent() takes it off again.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TSideBarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0) return QModelIndex();
    // Column 0 whatever the child's column is: rowCount gives children to that column only, and
    // Qt's tree views expect parents there.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TSideBarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(FNodes.size());
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return int(FNodes[parent.row()].Entries.size());
}

int TSideBarModel::columnCount(const QModelIndex&) const { return 4; }

// Both texts are cleared first: false comes with two empty strings, and true with an empty entry
// means a database row. The rows are used without a range check, so the index must stem from the
// present node list.
bool TSideBarModel::NodeData(const QModelIndex& index, QString& database, QString& entry) const
{
    database.clear();
    entry.clear();
    if (!index.isValid()) return false;
    if (index.internalId() == 0) {
        database = FNodes[index.row()].DatabaseFingerprint;
        return true;
    }
    const TDatabaseNode& d = FNodes[index.internalId() - 1];
    database = d.DatabaseFingerprint;
    entry = d.Entries[index.row()];
    return true;
}

// Gives column 0 of the first match, or an invalid index when the entry is not in the list at
// present. Both fingerprints have to match.
QModelIndex TSideBarModel::EntryIndex(const QString& database, const QString& entry) const
{
    for (int i = 0; i < int(FNodes.size()); ++i) {
        if (FNodes[i].DatabaseFingerprint != database) continue;
        for (int j = 0; j < int(FNodes[i].Entries.size()); ++j)
            if (FNodes[i].Entries[j] == entry) return createIndex(j, 0, quintptr(i + 1));
    }
    return QModelIndex();
}

// Looks the database or entry up at each call and keeps no pointer. When a database is locked
// after the list was built, its rows turn to the "not available" text.
QVariant TSideBarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    QString database, entry;
    NodeData(index, database, entry);
    IDatabaseView* view = nullptr;
    // An empty entry marks a database row: bold, with the file's name and the icon of its storage
    // place in the first column.
    if (entry.isEmpty()) {
        view = ViewByDatabase(database);
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::DisplayRole && index.column() == 0)
            return view ? QFileInfo(view->LocalFileName()).fileName() : LangText("TBrowserView", "txtNotAvailable");
        if (role == Qt::DecorationRole && index.column() == 0 && view)
            return CatalogueIcon(TIconSet::Storage, FileLocationImageIndex(view->Location()));
        return QVariant();
    }
    // The tree asks for many roles per cell. Those without an answer leave here, before the entry
    // is searched for.
    if (role != Qt::DisplayRole && !(role == Qt::DecorationRole && index.column() == 0)) return QVariant();
    TInfo2Item* item = EntryOf(database, entry, &view);
    try {
        if (role == Qt::DecorationRole) {
            // A found entry implies a view, since EntryOf returns none without it; the next line
            // relies on that.
            if (!item) return QVariant();
            return view->SmallImage(GetEntryImageIndex(view->Database(), *item));
        }
        if (!item) return LangText("TBrowserView", "txtNotAvailable");
        switch (index.column()) {
        case 0: return item->ID();
        case 1: return EntryTypeCaption(*item);
        case 2: return item->GetLogin();
        case 3: return item->GetURL();
        }
    } catch (...) {
        // Reading an entry may throw, and an exception must not pass through the tree's painting
        // code. Text cells show the fallback and the icon is left out.
        return role == Qt::DisplayRole ? QVariant(LangText("TBrowserView", "txtNotAvailable")) : QVariant();
    }
    return QVariant();
}

QVariant TSideBarModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    // In the order of the columns in data() and of the widths in FitEntryColumns; a new column has
    // to be added in all three and in the column counts.
    static const char* const ids[] = {"txtColDescription", "txtColType", "txtColUsername", "txtColURL"};
    return section >= 0 && section < 4 ? LangText("TBrowserView", ids[section]) : QString();
}

// ---------------------------------------------------------------------------------------------
// Creation

TBrowserView::TBrowserView(QWidget* sheet, TInfo2Item* entry, TfrmBrowser* window)
    : QWidget(sheet), ParentTab(sheet), FWindow(window)
{
    setObjectName(QStringLiteral("BrowserView"));
    // The entry is read here and its pointer is not kept. The address waits in FEntryURL for
    // FormShow. An entry without a pass file gets an empty database fingerprint, for which
    // CurrentEntry finds nothing.
    if (entry) {
        FEntryURL = entry->GetURL();
        FEntryFinger = entry->FingerPrint();
        FEntryDatabase = entry->PassFile() ? entry->PassFile()->FingerPrint : QString();
    }
    CreateComponents();
    FIconIndex = 0;
    UpdateParentCaption();
    siLang.OnChangeLanguage = [this] {
        for (QAction* a : actions()) a->setStatusTip(a->toolTip());
        // The model stores no column titles: headerData looks them up, so this signal is enough to
        // bring in the new language.
        if (FModel) emit FModel->headerDataChanged(Qt::Horizontal, 0, 3);
        UpdateParentCaption();
    };
    // Attached last, when the actions and the language handler exist.
    siLang.Attach(this);
}

TBrowserView::~TBrowserView()
{
    // The record of the active view must not go on pointing to a tab that is gone.
    if (ActiveBrowserView() == this) SetActiveBrowserView(nullptr);
    // The page goes before the view that shows it, and both before the profile.
    FHandler.reset();
    // Without a view there is no page to take down: the engine was refused when the tab was made.
    if (!Browser) return;
    QWebEnginePage* page = Browser->page();
    Browser->setPage(nullptr);
    delete page;
}

// The name is both the object name and the key of the texts: "acBack" reads "acBack.Caption" and
// "acBack.Hint". Adding the action to this widget makes its shortcut work in the tab and lets the
// loops over actions() reach it.
QAction* TBrowserView::NewAction(const char* name, const QString& category, const QKeySequence& shortcut)
{
    const QString id = QString::fromLatin1(name);
    auto* a = new QAction(siLang.Tx(id + QStringLiteral(".Caption")), this);
    a->setObjectName(id);
    const QString hint = siLang.Tx(id + QStringLiteral(".Hint"));
    a->setProperty("Category", category);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    // Only the visible tab's shortcuts act.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    return a;
}

// The actions come first because tool bars and menus take them up below. The page's signals are
// connected before the handler is attached, and the two update calls at the end need every widget
// and action in place.
void TBrowserView::CreateComponents()
{
    const QString nav = QStringLiteral("Navigation"), ent = QStringLiteral("Entry"), vw = QStringLiteral("View");
    acBack = NewAction("acBack", nav, {});
    acForward = NewAction("acForward", nav, {});
    acStop = NewAction("acStop", nav, {});
    acRefresh = NewAction("acRefresh", nav, {});
    acHome = NewAction("acHome", nav, {});
    acGo = NewAction("acGo", nav, {});
    acClearCookies = NewAction("acClearCookies", nav, {});
    acOpenURL = NewAction("acOpenURL", ent, {});
    acUsernameFill = NewAction("acUsernameFill", ent, QKeySequence(Qt::Key_F3));
    acPasswordFill = NewAction("acPasswordFill", ent, QKeySequence(Qt::Key_F2));
    acTOTPFill = NewAction("acTOTPFill", ent, QKeySequence(Qt::Key_F8));
    acAutocomplete = NewAction("acAutocomplete", ent, QKeySequence(Qt::Key_F6));
    acModifyEntry = NewAction("acModifyEntry", ent, QKeySequence(QStringLiteral("Alt+Return")));
    acUsernameCopy = NewAction("acUsernameCopy", ent, QKeySequence(QStringLiteral("Ctrl+F3")));
    acPasswordCopy = NewAction("acPasswordCopy", ent, QKeySequence(QStringLiteral("Ctrl+F2")));
    acTotpCopy = NewAction("acTotpCopy", ent, QKeySequence(QStringLiteral("Ctrl+F8")));
    acSideBar = NewAction("acSideBar", vw, QKeySequence(QStringLiteral("Ctrl+B")));
    // The check mark only shows the setting: the command flips ShowSideBar, and ApplySideBar then
    // sets the mark from it.
    acSideBar->setCheckable(true);
    acSearch = NewAction("acSearch", vw, QKeySequence(QStringLiteral("Ctrl+F")));
    acBack->setIcon(IconByMeaning(QStringLiteral("back")));
    acForward->setIcon(IconByMeaning(QStringLiteral("forward")));
    acStop->setIcon(IconByMeaning(QStringLiteral("stop")));
    acRefresh->setIcon(IconByMeaning(QStringLiteral("refresh")));
    acHome->setIcon(IconByMeaning(QStringLiteral("home")));
    acGo->setIcon(IconByMeaning(QStringLiteral("forward")));
    acOpenURL->setIcon(IconByMeaning(QStringLiteral("globe")));
    acUsernameFill->setIcon(IconByMeaning(QStringLiteral("user")));
    acPasswordFill->setIcon(IconByMeaning(QStringLiteral("key")));
    acTOTPFill->setIcon(IconByMeaning(QStringLiteral("clock")));
    acAutocomplete->setIcon(IconByMeaning(QStringLiteral("form")));
    acModifyEntry->setIcon(IconByMeaning(QStringLiteral("properties")));
    acSideBar->setIcon(IconByMeaning(QStringLiteral("menu")));
    acSearch->setIcon(IconByMeaning(QStringLiteral("search")));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The address bar.
    pnlMainToolbar = new QWidget(this);
    pnlMainToolbar->setObjectName(QStringLiteral("pnlMainToolbar"));
    auto* top = new QHBoxLayout(pnlMainToolbar);
    top->setContentsMargins(2, 2, 2, 2);
    ToolBarNavigate2 = new QToolBar(pnlMainToolbar);
    ToolBarNavigate2->setObjectName(QStringLiteral("ToolBarNavigate2"));
    ToolBarNavigate2->addAction(acBack);
    ToolBarNavigate2->addAction(acForward);
    ToolBarNavigate2->addAction(acRefresh);
    // Kept because this button changes its action: NavigationStarting gives it acStop and
    // NavigationCompleted gives it acRefresh back. It may be null, so both test it.
    tbRefresh = qobject_cast<QToolButton*>(ToolBarNavigate2->widgetForAction(acRefresh));
    if (tbRefresh) tbRefresh->setObjectName(QStringLiteral("tbRefresh"));
    ToolBarNavigate2->addAction(acHome);
    top->addWidget(ToolBarNavigate2);
    cbAddress = new QLineEdit(pnlMainToolbar);
    cbAddress->setObjectName(QStringLiteral("cbAddress"));
    pmLeftButton = new QMenu(this);
    pmLeftButton->setObjectName(QStringLiteral("pmLeftButton"));
    pmLeftButton->addAction(acClearCookies);
    FSecurityButton = cbAddress->addAction(MainIcon(32), QLineEdit::LeadingPosition);
    FSecurityButton->setObjectName(QStringLiteral("SecurityButton"));
    connect(FSecurityButton, &QAction::triggered, this, [this] {
        pmLeftButton->popup(cbAddress->mapToGlobal(QPoint(0, cbAddress->height())));
    });
    cbAddress->installEventFilter(this);
    top->addWidget(cbAddress, 1);
    ToolBarNavigate1 = new QToolBar(pnlMainToolbar);
    ToolBarNavigate1->setObjectName(QStringLiteral("ToolBarNavigate1"));
    ToolBarNavigate1->addAction(acGo);
    pmMainMenu = new QMenu(this);
    pmMainMenu->setObjectName(QStringLiteral("pmMainMenu"));
    pmMainMenu->addAction(FWindow->acNewTab);
    pmMainMenu->addSeparator();
    pmMainMenu->addAction(FWindow->acOfferToSave);
    // The action belongs to the window and not to this tab, so its check mark is read from the
    // settings each time the menu opens.
    connect(pmMainMenu, &QMenu::aboutToShow, this, [this] { FWindow->acOfferToSave->setChecked(BrowserSettings().OfferToSave); });
    auto* tbMenu = new QToolButton(ToolBarNavigate1);
    tbMenu->setObjectName(QStringLiteral("tbMenu"));
    tbMenu->setIcon(IconByMeaning(QStringLiteral("more")));
    tbMenu->setMenu(pmMainMenu);
    tbMenu->setPopupMode(QToolButton::InstantPopup);
    ToolBarNavigate1->addWidget(tbMenu);
    ToolBarNavigate1->addAction(acSideBar);
    top->addWidget(ToolBarNavigate1);
    root->addWidget(pnlMainToolbar);

    // The page and the side bar.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    // A handle wide enough to take with the mouse: the side bar is widened there.
    Splitter1->setHandleWidth(std::max(Splitter1->handleWidth(), 5));
    QWebEnginePage* page = nullptr;
    // A text here means that no web page can be made. Browser then stays null, and Navigate,
    // acGoExecute, UpdateCommands, Address and RunFillScript each test for that.
    if (FWindow->EngineRefusal().isEmpty()) {
        Browser = new QWebEngineView(Splitter1);
        Browser->setObjectName(QStringLiteral("Browser"));
        // A page the window made ready while idle saves starting the page's process now.
        page = FWindow->TakeSparePage();
        if (page) {
            // The tab's view takes over the ownership, as it does for a page made by NewPage with
            // the view as parent.
            page->setParent(Browser);
            // Its blank document leaves the history with the first page.
            FDropSpareHistory = true;
        } else {
            page = NewPage(FWindow->Profile(), Browser);
        }
        Browser->setPage(page);
        Splitter1->addWidget(Browser);
    } else {
        // No page can be shown: the tab stays empty and says why; the side bar still works.
        lblNoPage = new QLabel(FWindow->EngineRefusal(), Splitter1);
        lblNoPage->setObjectName(QStringLiteral("lblNoPage"));
        lblNoPage->setWordWrap(true);
        lblNoPage->setAlignment(Qt::AlignCenter);
        lblNoPage->setMargin(24);
        lblNoPage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Splitter1->addWidget(lblNoPage);
        cbAddress->setReadOnly(true);
        // Turned off once and for good: UpdateCommands returns at once without a Browser and so
        // does not turn them on again.
        for (QAction* a : {acBack, acForward, acStop, acRefresh, acHome, acGo, acClearCookies}) a->setEnabled(false);
    }
    pnlDetails = new QWidget(Splitter1);
    pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
    auto* side = new QVBoxLayout(pnlDetails);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    pnlSmallHeader = new QLabel(pnlDetails);
    pnlSmallHeader->setObjectName(QStringLiteral("pnlSmallHeader"));
    pnlSmallHeader->setMinimumHeight(28);
    side->addWidget(pnlSmallHeader);
    vtEntries = new QTreeView(pnlDetails);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    FModel = new TSideBarModel(vtEntries);
    vtEntries->setModel(FModel);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    // The user cannot fold the databases; WalkDatabases expands them all after each new list.
    vtEntries->setItemsExpandable(false);
    vtEntries->setRootIsDecorated(false);
    vtEntries->setUniformRowHeights(true);
    vtEntries->setContextMenuPolicy(Qt::CustomContextMenu);
    vtEntries->setIconSize(QSize(24, 24));
    // Rows 48 pixels high through the delegate: a style sheet would restyle the whole list per tab.
    vtEntries->setItemDelegate(new TSideBarDelegate(vtEntries));
    vtEntries->header()->setMinimumHeight(48);
    vtEntries->installEventFilter(this);
    // The columns follow the list's width (see FitEntryColumns).
    vtEntries->viewport()->installEventFilter(this);
    FitEntryColumns();
    side->addWidget(vtEntries, 1);
    Panel2 = new QWidget(pnlDetails);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* bottom = new QVBoxLayout(Panel2);
    bottom->setContentsMargins(2, 2, 2, 2);
    ToolBarNavigate3 = new QToolBar(Panel2);
    ToolBarNavigate3->setObjectName(QStringLiteral("ToolBarNavigate3"));
    ToolBarNavigate3->addAction(acOpenURL);
    ToolBarNavigate3->addAction(acUsernameFill);
    ToolBarNavigate3->addAction(acPasswordFill);
    ToolBarNavigate3->addAction(acTOTPFill);
    ToolBarNavigate3->addAction(acAutocomplete);
    ToolBarNavigate3->addSeparator();
    ToolBarNavigate3->addAction(acModifyEntry);
    ToolBarNavigate3->addAction(FWindow->acGeneratePassword);
    bottom->addWidget(ToolBarNavigate3);
    edtSearch = new QLineEdit(Panel2);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setClearButtonEnabled(true);
    edtSearch->installEventFilter(this);
    bottom->addWidget(edtSearch);
    side->addWidget(Panel2);
    Splitter1->addWidget(pnlDetails);
    // The page takes up all change in width when the window is resized, and the side bar keeps its
    // own.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    root->addWidget(Splitter1, 1);

    TimerSearch = new QTimer(this);
    TimerSearch->setObjectName(QStringLiteral("TimerSearch"));
    TimerSearch->setSingleShot(true);
    // A starting value only: the text handler below sets the delay from the options before each
    // start.
    TimerSearch->setInterval(200);

    // The entries' popup menu.
    pmEntries = new QMenu(this);
    pmEntries->setObjectName(QStringLiteral("pmEntries"));
    pmEntries->addAction(acOpenURL);
    pmEntries->setDefaultAction(acOpenURL);
    pmEntries->addSeparator();
    QMenu* user = pmEntries->addMenu(QString());
    user->setObjectName(QStringLiteral("miUsername"));
    user->addAction(acUsernameFill);
    user->addAction(acUsernameCopy);
    QMenu* pass = pmEntries->addMenu(QString());
    pass->setObjectName(QStringLiteral("miPassword"));
    pass->addAction(acPasswordFill);
    pass->addAction(acPasswordCopy);
    QMenu* totp = pmEntries->addMenu(QString());
    totp->setObjectName(QStringLiteral("miTOTP"));
    totp->addAction(acTOTPFill);
    totp->addAction(acTotpCopy);
    pmEntries->addAction(acAutocomplete);
    pmEntries->addSeparator();
    pmEntries->addAction(acModifyEntry);
    // Each sub-menu follows its fill action. UpdateEntryActions gives the copy action the same
    // state, so a sub-menu is off exactly when both of its commands are.
    connect(pmEntries, &QMenu::aboutToShow, this, [this, user, pass, totp] {
        UpdateEntryActions();
        user->setEnabled(acUsernameFill->isEnabled());
        pass->setEnabled(acPasswordFill->isEnabled());
        totp->setEnabled(acTOTPFill->isEnabled());
    });
    connect(vtEntries, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Taken over before the menu opens, so that its commands and their enabled state belong to
        // the list's current row.
        SelectCurrentEntry();
        pmEntries->popup(vtEntries->viewport()->mapToGlobal(p));
    });

    // Commands.
    connect(acBack, &QAction::triggered, this, [this] { if (Browser && Browser->history()->canGoBack()) Browser->back(); });
    connect(acForward, &QAction::triggered, this, [this] { if (Browser && Browser->history()->canGoForward()) Browser->forward(); });
    connect(acRefresh, &QAction::triggered, this, [this] { if (Browser) Browser->reload(); });
    connect(acStop, &QAction::triggered, this, [this] { if (Browser) Browser->stop(); });
    connect(acHome, &QAction::triggered, this, [this] { Navigate(BrowserSettings().HomePage); });
    connect(acGo, &QAction::triggered, this, [this] { acGoExecute(); });
    connect(acClearCookies, &QAction::triggered, this, [this] { ClearCookiesAndData(); });
    // Wraps the entry commands. Nothing runs while the tab is suspended, EAbort ends a command
    // silently, and other standard exceptions become a message, because they must not travel
    // through Qt's signal dispatch. The inner function holds its own copy of body, which outlives
    // this call.
    auto guarded = [this](std::function<void()> body) {
        return [this, body] {
            if (FSuspended) return;
            try {
                body();
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                MessageDlg(this, fl::kProductName, QString::fromUtf8(e.what()), TDialogIcon::Error);
            }
        };
    };
    connect(acOpenURL, &QAction::triggered, this, guarded([this] {
                IDatabaseView* v = nullptr;
                if (TInfo2Item* e = CheckedEntry(arUse, &v)) Navigate(e->GetURL());
            }));
    connect(acUsernameFill, &QAction::triggered, this, guarded([this] { FillCommand(cfkUserName); }));
    connect(acPasswordFill, &QAction::triggered, this, guarded([this] { FillCommand(cfkPassword); }));
    connect(acTOTPFill, &QAction::triggered, this, guarded([this] { FillCommand(cfkTOTP); }));
    connect(acAutocomplete, &QAction::triggered, this, guarded([this] { FillCommand(cfkText); }));
    connect(acUsernameCopy, &QAction::triggered, this, guarded([this] { CopyCommand(cfkUserName); }));
    connect(acPasswordCopy, &QAction::triggered, this, guarded([this] { CopyCommand(cfkPassword); }));
    connect(acTotpCopy, &QAction::triggered, this, guarded([this] { CopyCommand(cfkTOTP); }));
    connect(acModifyEntry, &QAction::triggered, this, guarded([this] { acModifyEntryExecute(); }));
    connect(acSideBar, &QAction::triggered, this, [this] {
        BrowserSettings().ShowSideBar = !BrowserSettings().ShowSideBar;
        ApplySideBar();
    });
    connect(acSearch, &QAction::triggered, this, [this] {
        if (!BrowserSettings().ShowSideBar) {
            BrowserSettings().ShowSideBar = true;
            ApplySideBar();
            // The side bar was hidden until now. Pending show and layout events run first, so that
            // the search box can take the focus.
            QCoreApplication::processEvents();
        }
        if (edtSearch->isEnabled()) edtSearch->setFocus();
    });
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        // Sizes set by ApplySideBar and the width of a hidden side bar are not the user's choice
        // and are not stored.
        if (FApplyingSideBar || !pnlDetails->isVisible()) return;
        // Stored for 96 dots per inch: 300 pixels at 144 dots are kept as 200, and ApplySideBar
        // turns 200 into 300 again.
        BrowserSettings().SideBarWidth = pnlDetails->width() * 96 / std::max(1, logicalDpiX());
    });
    connect(vtEntries, &QTreeView::clicked, this, [this] { SelectCurrentEntry(); });
    connect(vtEntries, &QTreeView::doubleClicked, this, [this] {
        SelectCurrentEntry();
        // A double click on a database row ends here, since such a row leaves the entry empty.
        if (FEntryFinger.isEmpty()) return;
        // Needed before trigger(), which does nothing on a disabled action: an entry without an
        // address opens nothing.
        UpdateEntryActions();
        QCoreApplication::processEvents();
        acOpenURL->trigger();
    });
    connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each change of the text starts the wait anew, so a search runs once the typing pauses.
        TimerSearch->stop();
        if (text.trimmed().isEmpty()) {
            FModel->SetNodes({});
            return;
        }
        const int delay = Options().SearchDelay;
        // With a delay of 0 or less no timer runs, and the search waits for the Return key in
        // SearchKey.
        if (delay > 0) {
            TimerSearch->setInterval(delay);
            TimerSearch->start();
        }
    });
    connect(TimerSearch, &QTimer::timeout, this, [this] {
        TimerSearch->stop();
        PopulateSearchResults();
    });

    // The page.
    if (page) {
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            // The engine's own error page (a refused certificate, an unreachable host) is no page
            // of the address: it ends the navigation as failed.
            if (info.isErrorPage()) {
                // The start of the error page is passed over, so that it does not count as a new
                // navigation; only its end is reported.
                if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) NavigationCompleted(false);
                return;
            }
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: NavigationStarting(info.url()); break;
            case QWebEngineLoadingInfo::LoadSucceededStatus: NavigationCompleted(true); break;
            // Failed and stopped loads both end as unsuccessful.
            default: NavigationCompleted(false); break;
            }
        });
        connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            FAddressUrl = url;
            // An address the user is typing is not overwritten.
            if (!cbAddress->hasFocus()) cbAddress->setText(url.toString());
            UpdateCommands();
            // The list is renewed here and not at the end of a load, because the address can
            // change without one, as with a fragment. An error in the list must not leave the
            // slot.
            try {
                ListMatchingEntries();
            } catch (...) {
            }
        });
        connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
            // The engine names a blank page without a title by its address: it reads "New Tab" as
            // every new tab does.
            const QUrl url = Browser->url();
            const bool blank = url.isEmpty() || url.toString() == QLatin1String("about:blank");
            SetDocumentTitle(blank && title == QLatin1String("about:blank") ? QString() : title);
        });
        connect(page, &QWebEnginePage::iconUrlChanged, this, [this](const QUrl& url) { FaviconUrlChanged(url); });
        connect(page, &QWebEnginePage::iconChanged, this, [this](const QIcon& icon) { FaviconChanged(icon); });
        connect(page, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            // The page stays refused: the error is neither accepted nor deferred.
            FCertErrorOccurred = true;
            // From an address with "/a?b=1#c" only the part before it is kept. NavigationStarting
            // cuts new addresses in the same way, so other pages of that server match too.
            FCertErrorOrigin = error.url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
            error.rejectCertificate();
            UpdateSecurityIcon();
        });
        connect(page, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
            // Only windows the user asked for open, each as a tab.
            if (!request.isUserInitiated()) return;
            // Copied out of the request, which is valid only during this handler.
            const QString address = request.requestedUrl().toString();
            // Opened from the event loop, after the engine's signal has ended. With qApp as the
            // context the call is still made if this tab is closed in the meantime.
            QTimer::singleShot(0, qApp, [address] { OpenBrowserUri(address); });
        });
        // Lets window.open reach newWindowRequested, where the handler above decides whether a tab
        // opens.
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    }
    // Created even without a page, so that the methods passing calls on to FHandler find an object
    // there.
    FHandler = CreateBrowserPageHandler(*this);
    if (page) FHandler->Attach(page);
    UpdateCommands();
    UpdateEntryActions();
}

QWebEnginePage* TBrowserView::Page() const { return Browser ? Browser->page() : nullptr; }

QWebEnginePage* TBrowserView::NewPage(QWebEngineProfile* profile, QObject* parent)
{
    return new TBrowserPage(profile, parent);
}

void TBrowserView::FormShow(const QString& address)
{
    // The accent colour by palette (a style sheet costs a restyle of the label per tab).
    QPalette header = pnlSmallHeader->palette();
    // Without a main window a fixed colour stands in for the accent colour.
    header.setColor(QPalette::Window, QColor(MainWindow() ? MainWindow()->AccentColor() : QStringLiteral("#0D4E88")));
    header.setColor(QPalette::WindowText, Qt::white);
    pnlSmallHeader->setPalette(header);
    pnlSmallHeader->setAutoFillBackground(true);
    QFont bold = pnlSmallHeader->font();
    bold.setWeight(QFont::DemiBold);
    pnlSmallHeader->setFont(bold);
    ApplySideBar();
    // The entry given at creation (it may belong to no open database tab).
    QString url = address.isEmpty() ? FEntryURL : address;
    // Used for one show only: a later call without an address goes to the home page.
    FEntryURL.clear();
    if (!url.trimmed().isEmpty()) Navigate(url);
    else Navigate(BrowserSettings().HomePage);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TBrowserView::Navigate(const QString& address)
{
    // fromUserInput completes partial input, such as a host name without a scheme. Text it can
    // make nothing of gives an invalid address, and the page then turns blank.
    const QUrl url = QUrl::fromUserInput(address);
    if (!Browser) {
        // Nothing is loaded: the address box keeps what would have been shown.
        cbAddress->setText(url.isValid() ? url.toString() : address);
        return;
    }
    Browser->setUrl(url.isValid() ? url : QUrl(QStringLiteral("about:blank")));
}

void TBrowserView::acGoExecute()
{
    if (!Browser) return;
    // The running load ends first, so that its late signals do not mix with those of the new
    // address.
    Browser->stop();
    QString text = cbAddress->text().trimmed();
    if (!text.contains(QLatin1String("://")) && !text.startsWith(QLatin1String("about:"), Qt::CaseInsensitive))
        text = QStringLiteral("https://") + text;
    const QString canonical = CanonicalizeURL(text, ICU_BROWSER_MODE);
    // Text that has no canonical form is still tried as it was typed.
    Navigate(canonical.isEmpty() ? text : canonical);
}

void TBrowserView::NavigationStarting(const QUrl& url)
{
    FNavigating = true;
    // The old page's icon goes at once; the icon signals bring the new one.
    FIconIndex = 0;
    FIconName.clear();
    // The engine's error page for a refused certificate is a navigation of its own: the error
    // stays with its address.
    FCertErrorOccurred = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) == FCertErrorOrigin;
    // Counts as failed until NavigationCompleted(true) clears it, so that a page is not shown as
    // secure before it has loaded.
    FNavigationErrorOccurred = true;
    FAddressUrl = url;
    UpdateSecurityIcon();
    if (!cbAddress->hasFocus()) cbAddress->setText(url.toString());
    // The base domain is the key under which the window stores site icons. The page's icon address
    // may replace it later in FaviconUrlChanged.
    FIconName = GetBaseDomain(url.toString());
    if (tbRefresh) tbRefresh->setDefaultAction(acStop);
    UpdateCommands();
    UpdateParentCaption();
}

void TBrowserView::NavigationCompleted(bool success)
{
    // The next tab's page gets ready once this one is shown, not while it loads.
    FWindow->PrepareSparePageLater();
    // Done once, when the first load has ended: the spare page's blank document would otherwise be
    // a step that Back leads to.
    if (FDropSpareHistory) {
        FDropSpareHistory = false;
        Browser->history()->clear();
    }
    if (tbRefresh) tbRefresh->setDefaultAction(acRefresh);
    FNavigating = false;
    FNavigationErrorOccurred = !success;
    // Set for failed loads too.
    FLastLoaded = FAddressUrl;
    // Both updates read the flags set above, so they come last.
    UpdateSecurityIcon();
    UpdateCommands();
}

void TBrowserView::UpdateSecurityIcon()
{
    FSecurityButton->setVisible(true);
    const QString address = FAddressUrl.toString();
    // While a page loads the neutral image is shown, whatever the last page was.
    if (FNavigating) {
        FSecurityImage = 32;
    } else if (IsBrowsableURL(address)) {
        // Three things have to hold: an https address, no certificate error at this origin and a
        // load that ended well. Other web addresses get image 64.
        FPageSecure = IsHttpsURL(address) && !FCertErrorOccurred && !FNavigationErrorOccurred;
        FSecurityImage = FPageSecure ? 35 : 64;
    } else {
        FSecurityImage = 32;
    }
    FSecurityButton->setIcon(MainIcon(FSecurityImage));
}

void TBrowserView::UpdateCommands()
{
    if (!Browser) return;
    // Until the first load has ended, the history may hold the spare page's blank document, so
    // Back stays off even if the history would allow it.
    acBack->setEnabled(Browser->history()->canGoBack() && !FDropSpareHistory);
    acForward->setEnabled(Browser->history()->canGoForward());
    acStop->setEnabled(FNavigating);
}

QString TBrowserView::TabTextOf(const QString& documentTitle)
{
    QString text = documentTitle;
    // A single "&" in a tab's text would mark the next letter as a shortcut; doubled, it is shown
    // as written.
    text.replace(QLatin1String("&"), QLatin1String("&&"));
    // Measured after the doubling: a text of 300 characters becomes its first 257 and three dots,
    // 260 in all.
    if (text.size() > 260) text = text.left(257) + QStringLiteral("...");
    return text;
}

QString TBrowserView::TabText() const { return TabTextOf(FDocumentTitle); }

void TBrowserView::SetDocumentTitle(const QString& title)
{
    // Remembers that the title is our own text and not the page's, so that UpdateParentCaption can
    // translate it again after a change of language.
    FDefaultTitle = title.isEmpty();
    FDocumentTitle = title.isEmpty() ? LangText("TBrowserView", "txtNewTab") : title;
    UpdateParentCaption();
}

void TBrowserView::UpdateParentCaption()
{
    if (FDocumentTitle.isEmpty() || FDefaultTitle) {
        FDefaultTitle = true;
        FDocumentTitle = LangText("TBrowserView", "txtNewTab");
    }
    const int index = FWindow->PageControl1->indexOf(ParentTab);
    // The sheet may not be among the window's tabs; then there is no caption to set.
    if (index < 0) return;
    FWindow->PageControl1->setTabText(index, TabText());
    FWindow->PageControl1->setTabIcon(index, FWindow->Image(FIconIndex < 0 ? 0 : FIconIndex));
    // The window's title follows the tab in front; a tab in the background changes only its own
    // text and icon.
    if (FWindow->PageControl1->currentIndex() == index) FWindow->setWindowTitle(WindowCaption(TabText()));
}

void TBrowserView::FaviconUrlChanged(const QUrl& url)
{
    try {
        if (IsBrowsableURL(url.toString())) {
            FIconName = GetBaseDomain(url.toString());
            // Index 0 is the default image, so only a result above 0 counts as a stored site icon.
            // Without one the default stays until FaviconChanged brings the picture.
            const int found = FWindow->FindImage(FIconName);
            // A site's icon serves its next pages; a new one comes with the page's icon.
            FIconIndex = found > 0 ? found : 0;
        } else {
            FIconIndex = 0;
            FIconName.clear();
        }
        UpdateParentCaption();
    } catch (...) {
    }
}

void TBrowserView::FaviconChanged(const QIcon& icon)
{
    try {
        // The engine loaded the icon already: no second download.
        if (FIconName.isEmpty() || icon.isNull()) return;
        int index = FWindow->FindImage(FIconName);
        // Added only when the name has no image yet, so a site's pages share one. FIconName has to
        // be set before: without a name the icon is dropped above.
        if (index <= 0) index = FWindow->AddImage(FIconName, icon);
        FIconIndex = index;
        UpdateParentCaption();
    } catch (...) {
    }
}

void TBrowserView::ClearCookiesAndData()
{
    if (!Page()) return;
    // Works on the whole profile, so other tabs that share it lose their cookies as well. The
    // reload at the end shows this page without them.
    QWebEngineProfile* profile = Page()->profile();
    // The engine offers no per-site data removal beyond cookies: the address's cookies go with all
    // cookies, then the HTTP cache.
    profile->cookieStore()->deleteAllCookies();
    profile->clearHttpCache();
    Browser->reload();
}

// ---------------------------------------------------------------------------------------------
// Side bar

void TBrowserView::ApplySideBar()
{
    // Tells the splitterMoved handler that the sizes now come from the settings and not from the
    // mouse.
    FApplyingSideBar = true;
    const TBrowserSettings& s = BrowserSettings();
    acSideBar->setChecked(s.ShowSideBar);
    const int width = s.SideBarWidth * logicalDpiX() / 96;
    pnlDetails->setVisible(s.ShowSideBar);
    // Before the first layout the splitter may be narrower than the side bar. The page is given at
    // least 200 pixels: a side bar of 300 in a splitter of 100 makes the total 500 and the sizes
    // 200 and 300.
    const int total = std::max(Splitter1->width(), width + 200);
    Splitter1->setSizes({total - width, width});
    FApplyingSideBar = false;
}

// Renews the list in the mode now in force: a search text goes before the page's address. An error
// leaves the present list, because the model gets its new nodes at the very end of a walk.
void TBrowserView::UpdateAssistant()
{
    try {
        if (!edtSearch->text().trimmed().isEmpty()) PopulateSearchResults();
        else ListMatchingEntries();
    } catch (...) {
    }
}

// Runs accept over all items of the usable databases, folders included, and gives the result to
// the model in one piece. With selectCurrent the remembered entry becomes the current row again if
// it is in the new list.
void TBrowserView::WalkDatabases(const std::function<bool(IDatabaseView*, TInfo2Item*)>& accept, bool selectCurrent)
{
    // An Escape or Down key pressed before this walk must not end it.
    FAbortSearch = false;
    std::vector<TSideBarModel::TDatabaseNode> nodes;
    const bool hideExpired = Options().HideExpiredSearch;
    for (IDatabaseView* v : UsableBrowserDatabaseViews()) {
        TSideBarModel::TDatabaseNode node;
        node.DatabaseFingerprint = v->DatabaseFingerprint();
        WalkItems(v->Database()->Passwords(), [&](TInfo2Item* item) {
            // The rights and expiry tests cost more than the address or the search: matches only.
            if (!accept(v, item)) return;
            if (!item->CanUse()) return;
            if (hideExpired && item->GetExpired()) return;
            // Kept as a fingerprint, since the list outlives the walk and the item may not.
            node.Entries.push_back(item->FingerPrint());
        }, FAbortSearch);
        // A database without entries is left out.
        if (!node.Entries.empty()) nodes.push_back(std::move(node));
        // An aborted walk still shows what it has found up to then.
        if (FAbortSearch) break;
    }
    // Painting waits through the reset, the expanding and the selecting, so the tree is drawn once
    // in its final state.
    vtEntries->setUpdatesEnabled(false);
    FModel->SetNodes(std::move(nodes));
    vtEntries->expandAll();
    if (selectCurrent && !FEntryFinger.isEmpty()) {
        const QModelIndex i = FModel->EntryIndex(FEntryDatabase, FEntryFinger);
        // Setting the row in code raises no clicked signal, so the remembered entry is not changed
        // by this.
        if (i.isValid()) vtEntries->setCurrentIndex(i);
    }
    vtEntries->setUpdatesEnabled(true);
}

void TBrowserView::ListMatchingEntries()
{
    // While there is a search text the list belongs to the search, and a new page address leaves
    // it alone.
    if (!edtSearch->text().trimmed().isEmpty()) return;
    const QString address = Browser ? CanonicalizeURL(Browser->url().toString(), ICU_BROWSER_MODE) : QString();
    // Without a page, or on one that is no web address, such as a blank page, the list is emptied.
    if (address.isEmpty() || !IsBrowsableURL(address)) {
        FModel->SetNodes({});
        return;
    }
    std::unique_ptr<TAddonUrlMatcher> matcher;
    IDatabaseView* matcherView = nullptr;
    WalkDatabases([&](IDatabaseView* v, TInfo2Item* item) {
        // The walk finishes one database before it starts the next, so a new view means that the
        // last matcher is done. Each matcher is built for one view and used for all of its items.
        if (v != matcherView) {
            if (matcher) matcher->WalkComplete();
            matcher = std::make_unique<TAddonUrlMatcher>(address, v);
            matcherView = v;
        }
        // Folders compare the address themselves; entries go through the database's matcher.
        return item->IsGroup() ? item->IsURLMatches(address) : matcher->IsURLMatches(item);
    }, true);
}

void TBrowserView::PopulateSearchResults()
{
    const QString text = edtSearch->text().trimmed();
    if (text.isEmpty()) return;
    // Built once from the text and then used for each item of the walk.
    TSearchEntryEngine engine(text);
    WalkDatabases([&](IDatabaseView*, TInfo2Item* item) { return engine.IsMatch(item); }, false);
}

void TBrowserView::FitEntryColumns()
{
    // Description, Type, Username, URL at 96 dots per inch, as given: squeezed into the side bar
    // they showed only the first letters. A narrower list scrolls sideways (the side bar widens
    // with its splitter); a wider one gives the rest to the last column.
    static const int widths[] = {150, 120, 150, 150};
    const int dpi = std::max(1, logicalDpiX());
    const int room = vtEntries->viewport()->width();
    QHeaderView* header = vtEntries->header();
    // Sized here: a stretched last section keeps a minimum of its own and ran past a narrow list.
    header->setStretchLastSection(false);
    int used = 0;
    for (int i = 0; i < 3; ++i) {
        // The width 150 becomes 225 pixels at 144 dots per inch.
        const int size = widths[i] * dpi / 96;
        header->resizeSection(i, size);
        used += size;
    }
    // At 96 dots the first three columns take 420 pixels. A list of 700 leaves 280 for the last;
    // in a list of 300 it keeps its 150, and the list scrolls.
    header->resizeSection(3, std::max(widths[3] * dpi / 96, room - used));
}

bool TBrowserView::eventFilter(QObject* watched, QEvent* e)
{
    // The address box has this filter before the tree is made, so events can arrive while
    // vtEntries is still null.
    if (e->type() == QEvent::Resize && vtEntries && watched == vtEntries->viewport()) FitEntryColumns();
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (watched == cbAddress && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            QCoreApplication::processEvents();
            acGoExecute();
            // The key is used up here and does not go on to the edit box or its parents.
            return true;
        }
        if (watched == edtSearch) {
            bool handled = false;
            SearchKey(k, handled);
            // Keys that SearchKey does not use go on to the edit box as normal typing.
            if (handled) return true;
        }
        if (watched == vtEntries && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            SelectCurrentEntry();
            if (!FEntryFinger.isEmpty()) {
                UpdateEntryActions();
                QCoreApplication::processEvents();
                acOpenURL->trigger();
            }
            // Used up on a database row too, where nothing is opened.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TBrowserView::SearchKey(QKeyEvent* k, bool& handled)
{
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The search runs now; a timer left running would repeat it.
        TimerSearch->stop();
        PopulateSearchResults();
        handled = true;
        break;
    case Qt::Key_Escape:
        // Escape works in two steps: the first sets the abort flag, the next, with the flag still
        // set, clears the text. Each new walk resets the flag.
        if (!FAbortSearch) FAbortSearch = true;
        else edtSearch->clear();
        handled = true;
        break;
    case Qt::Key_Down:
        // Ends a walk in progress before the focus moves to the list.
        FAbortSearch = true;
        QCoreApplication::processEvents();
        vtEntries->setFocus();
        // The first row is a database row; its entries start one row below it.
        if (FModel->rowCount() > 0) vtEntries->setCurrentIndex(FModel->index(0, 0));
        handled = true;
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Entry commands

void TBrowserView::SelectCurrentEntry()
{
    // Takes over the list's current row. Without one, or on a database row, both fingerprints end
    // up empty and the entry commands are turned off.
    QString database, entry;
    FModel->NodeData(vtEntries->currentIndex(), database, entry);
    FEntryFinger = entry;
    FEntryDatabase = entry.isEmpty() ? QString() : database;
    UpdateEntryActions();
}

TInfo2Item* TBrowserView::CurrentEntry(IDatabaseView** view) const { return EntryOf(FEntryDatabase, FEntryFinger, view); }

void TBrowserView::SetCurrentEntry(const QString& entryFingerprint, const QString& databaseFingerprint)
{
    FEntryFinger = entryFingerprint;
    FEntryDatabase = entryFingerprint.isEmpty() ? QString() : databaseFingerprint;
    // An entry that cannot be found in a usable database is not remembered. This comes before
    // ListMatchingEntries, which selects the remembered entry's row.
    if (!CurrentEntry()) FEntryFinger.clear(), FEntryDatabase.clear();
    ListMatchingEntries();
    UpdateEntryActions();
}

void TBrowserView::UpdateEntryActions()
{
    TInfo2Item* e = CurrentEntry();
    bool url = false, user = false, pass = false, totp = false;
    if (e) {
        // Reading an entry may throw. The values read before that keep their result, and the rest
        // stay off.
        try {
            url = !e->GetURL().isEmpty();
            user = !e->GetLogin().isEmpty();
            pass = !e->GetPass().isEmpty();
            totp = !e->GetOTP().isEmpty();
        } catch (...) {
        }
    }
    acOpenURL->setEnabled(url);
    acUsernameFill->setEnabled(user);
    acPasswordFill->setEnabled(pass);
    acTOTPFill->setEnabled(totp);
    acUsernameCopy->setEnabled(user);
    acPasswordCopy->setEnabled(pass);
    acTotpCopy->setEnabled(totp);
    // Filling the whole form and editing need only an entry, whatever its fields hold.
    acAutocomplete->setEnabled(e != nullptr);
    acModifyEntry->setEnabled(e != nullptr);
}

// Gives the entry of the list's current row after the right and the conditional access have been
// checked, or null. The view pointer is read here without a test, so callers must pass one, and
// they must test the result.
TInfo2Item* TBrowserView::CheckedEntry(uint32_t right, IDatabaseView** view)
{
    SelectCurrentEntry();
    TInfo2Item* e = CurrentEntry(view);
    if (!e || !*view || !(*view)->Database()) return nullptr;
    // Copies, because a click on another row while the checks pump events changes the members. The
    // look-ups below have to find the entry that was checked.
    const QString entry = FEntryFinger, database = FEntryDatabase;
    if (dmStorage) {
        dmStorage->CheckItemPolicy((*view)->Database(), e, right);
        // The checks may ask and pump events: look the entry up again.
        e = EntryOf(database, entry, view);
        if (!e) return nullptr;
        dmStorage->CheckConditionalAccess(this, dynamic_cast<IStorageView*>(*view), e);
        // The second check may have closed or locked the database too, so the result can still be
        // null.
        e = EntryOf(database, entry, view);
    }
    return e;
}

// Gives the inside of a string literal; the caller adds the quotes. Since everything above ASCII
// is escaped, the result fits a JSON text and a script alike.
QString TBrowserView::JsonString(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 32 || u > 127 || u == '<' || u == '>') out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else out += c;
        }
    }
    return out;
}

// Has to keep the order of the field type enumeration and agree with the table in
// flBrowserScript.cpp. A value outside 0 to 11 gives "text".
QString TBrowserView::WebFieldTypeName(int fieldType)
{
    static const char* const names[] = {"text", "password", "memo", "date", "number", "checkbox",
                                        "decimal", "email", "url", "iban", "cardNumber", "password"};
    return fieldType >= 0 && fieldType < 12 ? QString::fromLatin1(names[fieldType]) : QStringLiteral("text");
}

QString TBrowserView::FillOutData(const TInfo2Item& entry)
{
    auto field = [](const QString& id, const QString& name, const QString& value, const QString& type, const QString& ac) {
        // The five values go in with one arg call, which replaces all markers in a single pass.
        // With chained calls, a password containing "%4" would have that part replaced by a later
        // value.
        return QStringLiteral("{\"elemId\":\"%1\",\"name\":\"%2\",\"value\":\"%3\",\"type\":\"%4\",\"autocomplete\":\"%5\"}")
            .arg(JsonString(id), JsonString(name), JsonString(value), JsonString(type), JsonString(ac));
    };
    QString login = entry.GetLogin(), pass = entry.GetPass();
    QStringList fields;
    fields << field(entry.LoginId(), entry.LoginId(), login,
                    login.contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("text"), QStringLiteral("username"));
    fields << field(entry.PassId(), entry.PassId(), pass, QStringLiteral("password"), QStringLiteral("current-password"));
    if (entry.InfoClass() == icPassword || entry.InfoClass() == icCustom) {
        const TPswFields& custom = entry.GetFields();
        for (int i = 0; i < custom.Count(); ++i) {
            const TPswField* f = custom[i];
            // The login and the password were added above; of the entry's field list only the
            // custom kind follows.
            if (f->Kind() != fkCustom) continue;
            QString value = f->GetValue();
            fields << field(f->InputId(), f->Name(), value, WebFieldTypeName(f->Type_()), QString());
            WipeString(value);
        }
    }
    QString data = QStringLiteral("{\"entryId\":\"%1\",\"fields\":[%2]").arg(JsonString(entry.FingerPrint()), fields.join(QLatin1Char(',')));
    const QString otp = entry.GetOTP();
    // An entry without a code gets no "totp" key at all.
    if (!otp.isEmpty()) data += QStringLiteral(",\"totp\":\"%1\"").arg(JsonString(otp));
    data += QLatin1Char('}');
    WipeString(login);
    WipeString(pass);
    // join has copied the pieces into data, so they can be wiped here. The returned text holds the
    // same secrets and is wiped by FillCommand.
    for (QString& f : fields) WipeString(f);
    return data;
}

// The script comes by reference so that wiping reaches the caller's own string. It is wiped
// whether the call succeeds or throws, and an exception goes on to the command's wrapper.
void TBrowserView::RunFillScript(QString& script)
{
    try {
        if (!Browser) throw Exception(FWindow->EngineRefusal());
        FHandler->ExecuteFillScript(script, {});
    } catch (...) {
        WipeString(script);
        throw;
    }
    WipeString(script);
}

void TBrowserView::FillCommand(int kind)
{
    IDatabaseView* view = nullptr;
    // The user name needs the right to use the entry; the password, the code and the whole form
    // need the right to read it.
    const uint32_t right = kind == cfkUserName ? arUse : arRead;
    TInfo2Item* e = CheckedEntry(right, &view);
    if (!e) return;
    QString script;
    if (kind == cfkUserName) {
        QString v = e->GetLogin();
        if (v.isEmpty()) return;
        // The second argument is the element id stored with the entry. A login "anna" with the id
        // "user" gives populateUserName("anna", "user").
        script = QStringLiteral("window.flManager.populateUserName(\"%1\", \"%2\");").arg(JsonString(v), JsonString(e->LoginId()));
        WipeString(v);
    } else if (kind == cfkPassword) {
        QString v = e->GetPass();
        if (v.isEmpty()) return;
        script = QStringLiteral("window.flManager.populatePassword(\"%1\", \"%2\");").arg(JsonString(v), JsonString(e->PassId()));
        WipeString(v);
    } else if (kind == cfkTOTP) {
        QString v = e->GetOTP();
        if (v.isEmpty()) return;
        // No element id is passed for the code; the second argument is empty.
        script = QStringLiteral("window.flManager.populateOtp(\"%1\", \"\");").arg(JsonString(v));
        WipeString(v);
    } else {
        // Reached with cfkText by the autocomplete command, and by any kind not named above.
        QString data = FillOutData(*e);
        script = QStringLiteral("window.flManager.populateFields(%1, false);").arg(data);
        WipeString(data);
    }
    RunFillScript(script);
}

void TBrowserView::CopyCommand(int kind)
{
    TInfo2Item* e = CurrentEntry();
    if (!e) return;
    CopyFieldToClipboard(e, kind);
}

void TBrowserView::acModifyEntryExecute()
{
    IDatabaseView* view = nullptr;
    TInfo2Item* e = CurrentEntry(&view);
    if (!e || !view) return;
    // Copied before the editor opens, since the members follow the list's current row and may
    // change while it is open.
    const QString entry = FEntryFinger, database = FEntryDatabase;
    auto* editing = dynamic_cast<IEntryEditingView*>(view);
    if (EditEntry(this, editing, e)) {
        // The editor pumped events: the entry and its view are looked up again.
        if (TInfo2Item* again = EntryOf(database, entry, &view)) view->DoUpdateEntry(again);
    }
}

void TBrowserView::SetActionsSuspended(bool suspended)
{
    // Each change re-registers every shortcut of the tab: only real changes are made.
    if (FSuspended == suspended) return;
    FSuspended = suspended;
    // With WidgetShortcut a key counts only when this widget itself has the focus, not a child
    // such as the address box. Menus and tool bars still trigger the actions, which is why the
    // command wrapper tests FSuspended too.
    for (QAction* a : actions()) a->setShortcutContext(suspended ? Qt::WidgetShortcut : Qt::WidgetWithChildrenShortcut);
}

// ---------------------------------------------------------------------------------------------
// What the page handler uses

QUrl TBrowserView::Address() const { return Browser ? Browser->url() : QUrl(); }

QString TBrowserView::Origin() const
{
    const QUrl u = Address();
    // Addresses without a host, such as "about:blank", have no origin and give an empty text.
    if (u.host().isEmpty()) return QString();
    // The user name and password part is cut as well, which leaves scheme, host and port.
    return u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void TBrowserView::PostWebMessageAsJson(const QString& json) { FHandler->PostWebMessageAsJson(json); }

QWidget* TBrowserView::OwnerWindow() const { return const_cast<TBrowserView*>(this); }

// Read from the settings at each call, so a change made in the menu counts at once.
bool TBrowserView::OfferToSave() const { return BrowserSettings().OfferToSave; }
