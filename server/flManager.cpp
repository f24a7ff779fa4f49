#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "services/flNotAvailable.h"

#include "server/flCloudCache.h"
#include "server/flLoginServer.h"
#include "server/flServerData.h"
#include "server/flWindowsAuth.h"
#include "platform/flFileUtils.h"
#include "platform/flTlsClient.h"

#include "platform/flTlsClient.h"
#include "server/flCheckCertificate.h"
#include "server/flDiffieHellman.h"
#include "server/flServerData.h"

#include "model/flModelUtils.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "services/flFileStorage.h"
#include "services/flIconCatalogue.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flProgress.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "platform/flMessages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ManagerSection = QStringLiteral("Manager");
constexpr int DefaultTreeWidth = 240;
constexpr int FilterDelayMs = 400;

TInternetProfileDialog& InternetProfileDialog()
{
    static TInternetProfileDialog dialog;
    return dialog;
}

TCloudSignIn& CloudSignIn()
{
    static TCloudSignIn signIn;
    return signIn;
}

QString AppTitle()
{
    const QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Ferrolock Keep 19") : title;
}

} // namespace

QString WithSlash(const QString& path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

namespace {

// The folders of the options, with the fall-backs the main window creates them with.
QString DatabasesFolderPath()
{
    const QString p = Options().Passwords;
    return WithSlash(ExpandLocationPath(p.isEmpty() ? DatabasesFolder() : p));
}

QString BackupFolderPath()
{
    const QString p = Options().Backups;
    return WithSlash(ExpandLocationPath(p.isEmpty() ? DatabasesFolder() + QStringLiteral("/Backup") : p));
}

} // namespace

bool ContainsFilter(const QString& name, const QLineEdit* filter)
{
    const QString text = filter ? filter->text() : QString();
    return text.isEmpty() || name.contains(text, Qt::CaseInsensitive);
}

namespace {

QString CloudBaseTitle(uint32_t id)
{
    switch (id) {
    case LocationIdDropbox: return QStringLiteral("Dropbox");
    case LocationIdGoogleDrive: return QStringLiteral("Google Drive");
    case LocationIdOneDrive: return QStringLiteral("OneDrive");
    case LocationIdBox: return QStringLiteral("Box");
    case LocationIdHiDrive: return QStringLiteral("HiDrive");
    case LocationIdOneDrive4B: return QStringLiteral("OneDrive for Business");
    default: return QString();
    }
}


// Selected nodes in bold, and rows high enough for the storage pictures.
class TLocationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(qMax(s.height(), 30));
        return s;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_Selected) option->font.setBold(true);
    }
};

QTreeView* NewList(QWidget* parent, const QString& name, TFileListModel::TKind kind)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(name);
    list->setModel(new TFileListModel(kind, list));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(true);
    list->header()->setStretchLastSection(true);
    list->setIconSize(kind == TFileListModel::lkRecent ? QSize(32, 16) : QSize(16, 16));
    return list;
}

int CurrentRow(const QTreeView* list)
{
    if (!list || !list->selectionModel()) return -1;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace

QString CloudCacheFolder(uint32_t id)
{
    const TLocalCopyFolders& f = LocalCopyFolders();
    switch (id) {
    case LocationIdDropbox: return f.Dropbox;
    case LocationIdGoogleDrive: return f.GoogleDrive;
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: return f.OneDrive;
    case LocationIdBox: return f.Box;
    case LocationIdHiDrive: return f.HiDrive;
    default: return QString();
    }
}

TInternetRoutines& InternetRoutinesRef()
{
    static TInternetRoutines routines;
    return routines;
}

void SetInternetRoutines(TInternetRoutines routines)
{
    InternetRoutinesRef() = std::move(routines);
}

const TInternetRoutines& InternetRoutines()
{
    return InternetRoutinesRef();
}

bool RunInternetProfileDialog(TFileStorageItem& location, bool isNew)
{
    const TInternetProfileDialog& dialog = InternetProfileDialog();
    if (!dialog) {
        ShowNotAvailable();
        return false;
    }
    return dialog(location, isNew);
}

void SetInternetProfileDialog(TInternetProfileDialog dialog)
{
    InternetProfileDialog() = std::move(dialog);
}

bool IsInternetProfileDialogRegistered()
{
    return bool(InternetProfileDialog());
}

void SetCloudSignIn(TCloudSignIn signIn)
{
    CloudSignIn() = std::move(signIn);
}

bool IsCloudSignInRegistered()
{
    return bool(CloudSignIn());
}

// ---------------------------------------------------------------------------------------------
// The location tree's focus rule

QModelIndex TLocationTreeView::PastHeader(const QModelIndex& header, const QModelIndex& from) const
{
    const uint32_t id = header.data(Qt::UserRole).toUInt();
    const uint32_t fromId = from.isValid() ? from.data(Qt::UserRole).toUInt() : 0;
    QModelIndex target = model()->index(header.row() + (fromId < id ? 1 : -1), 0);
    if (!target.isValid() || IsLocationHeader(target.data(Qt::UserRole).toUInt())) target = from;
    return target;
}

QModelIndex TLocationTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTreeView::moveCursor(action, modifiers);
    if (next.isValid() && IsLocationHeader(next.data(Qt::UserRole).toUInt())) return PastHeader(next, currentIndex());
    return next;
}

void TLocationTreeView::mousePressEvent(QMouseEvent* e)
{
    if (!indexAt(e->position().toPoint()).isValid()) {
        e->accept();
        return;
    }
    QTreeView::mousePressEvent(e);
}

void TLocationTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (!current.isValid()) return;
    if (IsLocationHeader(current.data(Qt::UserRole).toUInt())) {
        // A click: the view sets its selection after this, so the move waits for that.
        const QPersistentModelIndex target(PastHeader(current, previous));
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
// Creation and destruction

TfrmManager::TfrmManager(QWidget* parent, TSettingsContainer* settings, TFLIniFile* options)
    : QWidget(parent), FSettings(settings ? *settings : SettingsContainer()),
      FOptions(options ? options : OptionsIniFile()), siLang1(QStringLiteral("TfrmManager"), &LangDispatcher()),
      csNetwork2(std::make_unique<TTlsClient>()), FECDH(std::make_unique<TECDH>()),
      FLCertChainEngine(std::make_unique<TFLCertChainEngine>())
{
    setObjectName(QStringLiteral("frmManager"));
    csNetwork2->Port = 25019;
    TimerConnection = new QTimer(this);
    TimerConnection->setObjectName(QStringLiteral("TimerConnection"));
    TimerConnection->setInterval(1000);
    connect(TimerConnection, &QTimer::timeout, this, [this] { TimerConnectionTimer(); });
    TimerPushQueue = new QTimer(this);
    TimerPushQueue->setObjectName(QStringLiteral("TimerPushQueue"));
    TimerPushQueue->setInterval(50);
    connect(TimerPushQueue, &QTimer::timeout, this, [this] { TimerPushQueueTimer(); });
    TimerRefreshViews = new QTimer(this);
    TimerRefreshViews->setObjectName(QStringLiteral("TimerRefreshViews"));
    TimerRefreshViews->setInterval(50);
    connect(TimerRefreshViews, &QTimer::timeout, this, [this] { TimerRefreshViewsTimer(); });
    FormCreate();
    CreateSession();
    // The built-in titles and headers follow the language.
    siLang1.OnChangeLanguage = [this] {
        UpdateTexts();
        BuildLocations();
        BuildRecent();
        BuildFavorites();
    };
    siLang1.Attach(this);
}

void TfrmManager::UpdateTexts()
{
    SetCardCaption(tsWelcome, fl::Format(Text("IDS_119"), {AppTitle()}));
    SetCardCaption(tsAddStorage, Text("IDS_80"));
    if (auto* started = tsWelcome->findChild<QLabel*>(QStringLiteral("lblGettingStarted")))
        started->setText(Text("strsGettingStarted"));
    pcRecent->setTabText(pcRecent->indexOf(tsRecent), Text("strsRecent"));
    pcRecent->setTabText(pcRecent->indexOf(tsFavorites), Text("strsFavorites"));
    for (QLineEdit* filter : {edtFilterLocal, edtFilterCloud, edtFilterInternet, edtFilterServer}) {
        filter->setPlaceholderText(Text("strsSearch"));
        filter->setToolTip(Text("strsSearch"));
    }
    const QStringList modes = Text("txtFilterModes").split(QLatin1Char('\n'));
    for (QWidget* card : {tsLocalFiles, tsCloudFiles, tsInternet, tsFLServer}) {
        auto* button = card->findChild<QToolButton*>(card->objectName() + QStringLiteral("Filter"));
        if (!button) continue;
        button->setText(Text("txtFilter"));
        if (QMenu* menu = button->menu())
            for (QAction* item : menu->actions()) {
                const int tag = item->data().toInt();
                if (tag >= 0 && tag < modes.size()) item->setText(modes[tag]);
            }
    }
    for (QTreeView* list : {vtRecent, vtFavorites, vtLocalFiles, vtCloudFiles, vtInternetFiles, vtServerFiles})
        if (auto* model = qobject_cast<TFileListModel*>(list->model())) model->RetranslateHeaders();
}

TfrmManager::~TfrmManager()
{
    ClearSharedSecret();
    TimerConnection->stop();
    TimerReconnectFLServer->stop();
    csNetwork2->Disconnect();
    SaveControlState();
    if (QWidget* w = window(); w && w != this) w->removeEventFilter(this);
}

QString TfrmManager::Text(const char* id) const
{
    const QString key = QString::fromLatin1(id);
    const QString text = siLang1.GetTextOrDefault(key);
    return text.isEmpty() ? key : text;
}

void TfrmManager::FormCreate()
{
    FAccentColor = DarkStyle() ? QStringLiteral("#030A14") : QStringLiteral("#0D4E88");
    CreateActions();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setChildrenCollapsible(false);
    layout->addWidget(splMain);

    CreateLocationTree();

    auto* right = new QWidget(splMain);
    right->setObjectName(QStringLiteral("pnlCards"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    pnlHeader = new QWidget(right);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setAutoFillBackground(true);
    auto* headerLayout = new QHBoxLayout(pnlHeader);
    headerLayout->setContentsMargins(16, 10, 16, 10);
    lblHeader = new QLabel(pnlHeader);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont hf = lblHeader->font();
    hf.setPointSizeF(hf.pointSizeF() + 5);
    lblHeader->setFont(hf);
    headerLayout->addWidget(lblHeader);
    rightLayout->addWidget(pnlHeader);

    pcCards = new QStackedWidget(right);
    pcCards->setObjectName(QStringLiteral("pcCards"));
    rightLayout->addWidget(pcCards, 1);
    CreateHomeCard();
    tsLocalFiles = CreateFileCard(QStringLiteral("tsLocalFiles"), vtLocalFiles, edtFilterLocal, true);
    vtLocalFiles->setObjectName(QStringLiteral("vtLocalFiles"));
    edtFilterLocal->setObjectName(QStringLiteral("edtFilterLocal"));
    tsCloudFiles = CreateFileCard(QStringLiteral("tsCloudFiles"), vtCloudFiles, edtFilterCloud, false);
    vtCloudFiles->setObjectName(QStringLiteral("vtCloudFiles"));
    edtFilterCloud->setObjectName(QStringLiteral("edtFilterCloud"));
    tsInternet = CreateFileCard(QStringLiteral("tsInternet"), vtInternetFiles, edtFilterInternet, false);
    vtInternetFiles->setObjectName(QStringLiteral("vtInternetFiles"));
    edtFilterInternet->setObjectName(QStringLiteral("edtFilterInternet"));
    tsFLServer = CreateFileCard(QStringLiteral("tsFLServer"), vtServerFiles, edtFilterServer, false);
    vtServerFiles->setObjectName(QStringLiteral("vtServerFiles"));
    edtFilterServer->setObjectName(QStringLiteral("edtFilterServer"));
    // The server list shows name, rights and comments only.
    for (int c : {1, 2, 3, 4, 5}) vtServerFiles->setColumnHidden(c, c < 4);
    CreateAddStorageCard();

    splMain->addWidget(vtLocations);
    splMain->addWidget(right);
    splMain->setStretchFactor(0, 0);
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({DefaultTreeWidth, 800});

    TimerFilter = new QTimer(this);
    TimerFilter->setObjectName(QStringLiteral("TimerFilter"));
    TimerFilter->setSingleShot(true);
    TimerFilter->setInterval(FilterDelayMs);
    connect(TimerFilter, &QTimer::timeout, this, [this] { Guarded([this] { TimerFilterTimer(); }); });

    for (QTreeView* list : {vtRecent, vtFavorites}) {
        list->header()->resizeSection(0, 220);
        list->header()->resizeSection(1, 140);
        list->header()->resizeSection(2, 150);
    }
    LoadControlState();
    pcRecent->setCurrentWidget(tsRecent);
    UpdateTexts();
    BuildLocations();
    BuildRecent();
    BuildFavorites();
    ApplyPolicy();
    ApplyHeaderColor();
    // The program starts on the Home node.
    if (!SelectedNode()) SelectLocation(LocationIdHome);
    UpdateActions();
}

QAction* TfrmManager::NewAction(const QString& name, const std::function<void()>& run)
{
    auto* a = new QAction(this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
    FActions.insert(name, a);
    return a;
}

void TfrmManager::CreateActions()
{
    NewAction(QStringLiteral("acRenameLocation"), [this] { RenameLocation(FPopupRow); });
    // Sign in only leaves the offline state: the server card's sign-on frame does the rest.
    NewAction(QStringLiteral("acServerLogin"), [this] { SetServerOffline(false); });
    NewAction(QStringLiteral("acServerLogoff"), [this] { LogoffServer(); });
    // The certificate of the last server check; nothing before the first connection.
    NewAction(QStringLiteral("acServerCertificate"), [this] { FLCertChainEngine->ViewCertLastVerified(this, true, QString()); });
    NewAction(QStringLiteral("acServerModify"), [this] { ChangePassword(); });
    NewAction(QStringLiteral("acServerAccount"), [this] { ShowServerAccount(); });
    NewAction(QStringLiteral("acRemoveLocation"), [this] { RemoveLocation(FPopupRow); });
    NewAction(QStringLiteral("acEditLocation"), [this] { EditLocation(FPopupRow); });
    NewAction(QStringLiteral("acRemoveRecent"), [this] { RemoveRecentItem(); });
    NewAction(QStringLiteral("acAddToFavorites"), [this] { AddToFavorites(true); });
    NewAction(QStringLiteral("acRemoveFromFavorites"), [this] { AddToFavorites(false); });
    NewAction(QStringLiteral("acOpen"), [this] { OpenSelectedFile(ActiveFileList()); });
    NewAction(QStringLiteral("acNewDatabase"), [this] {
        if (TfrmMain* main = MainWindow()) main->CreateNewDatabase(FActiveLocation);
    });
    NewAction(QStringLiteral("acDelete"), [this] { DeleteSelectedFile(); });
    NewAction(QStringLiteral("acRename"), [] {});
    NewAction(QStringLiteral("acBack"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoBack(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    NewAction(QStringLiteral("acForward"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoForward(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    NewAction(QStringLiteral("acUp"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoUp(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    NewAction(QStringLiteral("acRefresh"), [this] { RefreshLocationStorage(FActiveLocation, true); });

    const std::pair<const char*, uint32_t> adders[] = {
        {"acAddInternet", LocationIdInternet}, {"acAddDropbox", LocationIdDropbox},
        {"acAddGoogleDrive", LocationIdGoogleDrive}, {"acAddOneDrive", LocationIdOneDrive},
        {"acAddOneDrive4B", LocationIdOneDrive4B}, {"acAddBox", LocationIdBox}, {"acAddHiDrive", LocationIdHiDrive},
    };
    for (const auto& [name, id] : adders) {
        const uint32_t locationId = id;
        // The cloud services' names are not translated; the Internet server's caption is text.
        QAction* a = NewAction(QString::fromLatin1(name), [this, locationId] {
            if (locationId == LocationIdInternet) AddInternetLocation();
            else AddCloudLocation(locationId);
        });
        if (locationId != LocationIdInternet) a->setText(CloudBaseTitle(locationId));
        a->setIcon(CatalogueIcon(TIconSet::Storage, StorageLocationImageIndex(locationId)));
        a->setProperty("locationId", uint(locationId));
    }
}

void TfrmManager::CreateLocationTree()
{
    vtLocations = new TLocationTreeView(splMain);
    vtLocations->setObjectName(QStringLiteral("vtLocations"));
    auto* model = new TLocationTreeModel(vtLocations);
    model->OnRenamed = [this](int row) { LocationTitleChanged(LocationModel()->Node(row)->Data); };
    vtLocations->setModel(model);
    vtLocations->setItemDelegate(new TLocationDelegate(vtLocations));
    vtLocations->setHeaderHidden(true);
    vtLocations->setRootIsDecorated(false);
    vtLocations->setSelectionMode(QAbstractItemView::SingleSelection);
    vtLocations->setEditTriggers(QAbstractItemView::EditKeyPressed);
    vtLocations->setContextMenuPolicy(Qt::CustomContextMenu);
    vtLocations->setIconSize(QSize(20, 20));
    vtLocations->OnFocusChanged = [this](int row, int) {
        if (!FChanging) Guarded([this, row] { LocationChanged(row); });
    };
    connect(vtLocations, &QWidget::customContextMenuRequested, this, &TfrmManager::ShowLocationPopup);
}

void TfrmManager::CreateHomeCard()
{
    tsWelcome = new QWidget(pcCards);
    tsWelcome->setObjectName(QStringLiteral("tsWelcome"));
    auto* layout = new QVBoxLayout(tsWelcome);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* started = new QLabel(tsWelcome);
    started->setObjectName(QStringLiteral("lblGettingStarted"));
    QFont f = started->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    started->setFont(f);
    layout->addWidget(started);

    // Three equal buttons: each takes a third of the panel.
    auto* buttons = new QWidget(tsWelcome);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 4, 0, 8);
    const struct {
        const char* Name;
        const char* Action;
        const char* NotAvailable;
        int Image;
    } defs[] = {
        {"btnEnterpriseServer", "acConnectToServer", "strsServerNotAvailable", 2},
        {"btnNewDatabase", "acNewList", "strsNewNotAvailable", 9},
        {"btnOpenDatabase", "acOpenDatabase", "strsOpenNotAvailable", 1},
    };
    for (const auto& d : defs) {
        auto* b = new QPushButton(CatalogueIcon(TIconSet::Storage, d.Image), QString(), buttons);
        b->setObjectName(QString::fromLatin1(d.Name));
        b->setProperty("action", QString::fromLatin1(d.Action));
        b->setProperty("notAvailable", QString::fromLatin1(d.NotAvailable));
        b->setIconSize(QSize(24, 24));
        b->setMinimumHeight(44);
        const char* action = d.Action;
        connect(b, &QPushButton::clicked, this, [this, action] { RunMainAction(action); });
        bl->addWidget(b, 1);
    }
    layout->addWidget(buttons);

    pcRecent = new QTabWidget(tsWelcome);
    pcRecent->setObjectName(QStringLiteral("pcRecent"));
    tsRecent = new QWidget(pcRecent);
    tsRecent->setObjectName(QStringLiteral("tsRecent"));
    tsFavorites = new QWidget(pcRecent);
    tsFavorites->setObjectName(QStringLiteral("tsFavorites"));
    vtRecent = NewList(tsRecent, QStringLiteral("vtRecent"), TFileListModel::lkRecent);
    vtFavorites = NewList(tsFavorites, QStringLiteral("vtFavorites"), TFileListModel::lkRecent);
    for (auto [page, list] : {std::pair{tsRecent, vtRecent}, std::pair{tsFavorites, vtFavorites}}) {
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(list);
        QTreeView* view = list;
        connect(list, &QAbstractItemView::activated, this, [this] {
            Guarded([this] {
                SelectRecentFile();
                OpenChosenFile();
            });
        });
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { ShowRecentPopup(view, pos); });
        connect(list->header(), &QHeaderView::sectionClicked, this,
                [this, view](int column) { RecentHeaderClicked(view, column); });
    }
    pcRecent->addTab(tsRecent, QString());
    pcRecent->addTab(tsFavorites, QString());
    connect(pcRecent, &QTabWidget::currentChanged, this, [this](int page) { Guarded([this, page] { RecentPageChanged(page); }); });
    layout->addWidget(pcRecent, 1);
    pcCards->addWidget(tsWelcome);
}

QWidget* TfrmManager::CreateFileCard(const QString& name, QTreeView*& list, QLineEdit*& filter, bool localToolbar)
{
    auto* card = new QWidget(pcCards);
    card->setObjectName(name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    auto tool = [card, bar](QAction* a) {
        auto* b = new QToolButton(card);
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        b->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        bar->addWidget(b);
        return b;
    };
    if (localToolbar) {
        tool(Action(QStringLiteral("acBack")));
        tool(Action(QStringLiteral("acForward")));
        tool(Action(QStringLiteral("acUp")));
        cbLocalPath = new QComboBox(card);
        cbLocalPath->setObjectName(QStringLiteral("cbLocalPath"));
        cbLocalPath->setEditable(true);
        cbLocalPath->setInsertPolicy(QComboBox::NoInsert);
        cbLocalPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(cbLocalPath->lineEdit(), &QLineEdit::returnPressed, this, [this] { Guarded([this] { LocalPathEntered(); }); });
        bar->addWidget(cbLocalPath, 1);
        auto* browse = new QToolButton(card);
        browse->setObjectName(QStringLiteral("btnBrowseLocalPath"));
        browse->setText(QStringLiteral("..."));
        connect(browse, &QToolButton::clicked, this, [this] { Guarded([this] { BrowseLocalPath(); }); });
        bar->addWidget(browse);
    } else {
        bar->addStretch(1);
    }
    // The session and the signed-on user's account on the server card.
    if (card->objectName() == QLatin1String("tsFLServer"))
        for (const char* account :
             {"acServerLogin", "acServerLogoff", "acServerModify", "acServerAccount", "acServerCertificate"})
            tool(Action(QString::fromLatin1(account)));
    tool(Action(QStringLiteral("acRefresh")))->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* filterButton = new QToolButton(card);
    filterButton->setObjectName(name + QStringLiteral("Filter"));
    filterButton->setAutoRaise(true);
    filterButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(filterButton);
    menu->setObjectName(name + QStringLiteral("FilterMenu"));
    auto* group = new QActionGroup(menu);
    for (int tag = 0; tag < 4; ++tag) {
        QAction* item = menu->addAction(QString());
        item->setCheckable(true);
        item->setData(tag);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, tag] { Guarded([this, tag] { SetFileFilterMode(tag); }); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) item->setChecked(item->data().toInt() == FFileFilterMode);
    });
    filterButton->setMenu(menu);
    bar->addWidget(filterButton);
    layout->addLayout(bar);

    filter = new QLineEdit(card);
    QAction* clear = filter->addAction(CatalogueIcon(TIconSet::Main, 63), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("acClearFilter"));
    QLineEdit* edit = filter;
    connect(clear, &QAction::triggered, edit, [edit] { edit->clear(); });
    connect(filter, &QLineEdit::textChanged, this, [this, edit, clear] {
        clear->setIcon(CatalogueIcon(TIconSet::Main, edit->text().isEmpty() ? 63 : 135));
        FilterTextChanged(edit);
    });
    layout->addWidget(filter);

    auto* notice = new QLabel(card);
    notice->setObjectName(QStringLiteral("lblNotice"));
    notice->setWordWrap(true);
    notice->setVisible(false);
    notice->setMargin(6);
    layout->addWidget(notice);

    list = NewList(card, QString(), TFileListModel::lkFiles);
    for (int c : {1, 4, 5}) list->setColumnHidden(c, true);
    QTreeView* view = list;
    connect(list, &QAbstractItemView::activated, this, [this, view] { Guarded([this, view] { OpenSelectedFile(view); }); });
    connect(list, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) { ShowFilePopup(view, pos); });
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, view](int column) { Guarded([this, view, column] { FileListHeaderClicked(view, column); }); });
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    layout->addWidget(list, 1);
    pcCards->addWidget(card);
    return card;
}

void TfrmManager::CreateAddStorageCard()
{
    tsAddStorage = new QWidget(pcCards);
    tsAddStorage->setObjectName(QStringLiteral("tsAddStorage"));
    auto* layout = new QVBoxLayout(tsAddStorage);
    layout->setContentsMargins(16, 12, 16, 12);
    for (const char* name : {"acAddInternet", "acAddDropbox", "acAddGoogleDrive", "acAddOneDrive", "acAddOneDrive4B",
                             "acAddBox", "acAddHiDrive"}) {
        QAction* a = Action(QString::fromLatin1(name));
        auto* b = new QToolButton(tsAddStorage);
        b->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name).mid(2));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(24, 24));
        b->setMinimumHeight(40);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    pcCards->addWidget(tsAddStorage);
}

void TfrmManager::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (FShown) {
        // Back on the Home tab: databases saved meanwhile show their current size.
        BuildRecentList(vtRecent, false);
        BuildRecentList(vtFavorites, true);
        return;
    }
    FShown = true;
    // The main window's close saves the layout while the options file is still to be written.
    if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
    BindHomeButtons();
    ApplyHeaderColor();
    lblHeader->setText(fl::Format(Text("IDS_119"), {AppTitle()}));
    // The name column of each file list takes half its width at first (the cards share one width).
    for (QTreeView* list : {vtLocalFiles, vtCloudFiles, vtInternetFiles, vtServerFiles}) {
        list->header()->resizeSection(0, qMax(200, pcCards->width() / 2));
        list->header()->resizeSection(2, qMax(list->header()->sectionSize(2), 170));
    }
}

bool TfrmManager::event(QEvent* e)
{
    if (e->type() == fl::TPrivateMessageEvent::EventType()) {
        auto& m = static_cast<fl::TPrivateMessageEvent&>(*e);
        m.accept();
        if (m.Msg == WM_SERVER_DISCONNECT) {
            DoDisconnect();
            ResetServerState();
            return true;
        }
        // A state change: the tree, the header and the main window's commands follow it.
        if (m.Msg == WM_MANAGER_STATE_CHANGED) {
            BuildLocations();
            UpdateHeaderCaption();
            if (TfrmMain* main = MainWindow(); main && main->isVisible()) {
                vtLocations->viewport()->update();
                main->PageControl1Change();
            }
            UpdateServerFrame();
            UpdateActions();
            OpenWaitingSharedLinks();
        }
        return true;
    }
    return QWidget::event(e);
}

bool TfrmManager::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Close && watched == window()) SaveControlState();
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Layout persistence

void TfrmManager::LoadControlState()
{
    if (!FOptions) return;
    const double scale = logicalDpiX() / 96.0;
    auto width = [&](const QString& key, int current) {
        return qRound(FOptions->ReadInteger(ManagerSection, key, qRound(current / scale)) * scale);
    };
    if (FOptions->ValueExists(ManagerSection, QStringLiteral("lw"))) {
        FTreeWidth = qMax(80, width(QStringLiteral("lw"), FTreeWidth));
        splMain->setSizes({FTreeWidth, qMax(200, splMain->width() - FTreeWidth)});
    }
    for (auto [list, prefix] : {std::pair{vtRecent, "wr%1"}, std::pair{vtFavorites, "wf%1"}}) {
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            const QString key = QString::fromLatin1(prefix).arg(c);
            if (FOptions->ValueExists(ManagerSection, key))
                list->header()->resizeSection(c, qMax(20, width(key, list->header()->sectionSize(c))));
        }
    }
    FRecentDescending = FOptions->ReadInteger(ManagerSection, QStringLiteral("sdr"), FRecentDescending ? 1 : 0) == 1;
    FFavoritesDescending = FOptions->ReadInteger(ManagerSection, QStringLiteral("sdf"), FFavoritesDescending ? 1 : 0) == 1;
}

void TfrmManager::SaveControlState()
{
    if (!FOptions) return;
    const double scale = logicalDpiX() / 96.0;
    auto write = [&](const QString& key, int pixels) { FOptions->WriteInteger(ManagerSection, key, qRound(pixels / scale)); };
    const QList<int> sizes = splMain->sizes();
    if (!sizes.isEmpty() && sizes.first() > 0) FTreeWidth = sizes.first();
    write(QStringLiteral("lw"), FTreeWidth);
    for (auto [list, prefix] : {std::pair{vtRecent, "wr%1"}, std::pair{vtFavorites, "wf%1"}})
        for (int c = 0; c < list->model()->columnCount(); ++c)
            write(QString::fromLatin1(prefix).arg(c), list->header()->sectionSize(c));
    FOptions->WriteInteger(ManagerSection, QStringLiteral("sdr"), FRecentDescending ? 1 : 0);
    FOptions->WriteInteger(ManagerSection, QStringLiteral("sdf"), FFavoritesDescending ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Header

void TfrmManager::SetAccentColor(const QString& color)
{
    FAccentColor = color;
    ApplyHeaderColor();
}

void TfrmManager::ApplyHeaderColor()
{
    FHeaderColor = pcCards->currentWidget() == tsFLServer && FServerOffline ? QColor(178, 34, 34) : QColor(FAccentColor);
    QPalette pal = pnlHeader->palette();
    pal.setColor(QPalette::Window, FHeaderColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    pnlHeader->setPalette(pal);
    lblHeader->setPalette(pal);
}

void TfrmManager::SetCardCaption(QWidget* card, const QString& caption)
{
    card->setProperty("caption", caption);
    if (pcCards->currentWidget() == card) UpdateHeaderCaption();
}

QString TfrmManager::HeaderCaption() const
{
    return lblHeader->text();
}

void TfrmManager::UpdateHeaderCaption()
{
    if (QWidget* card = pcCards->currentWidget()) lblHeader->setText(card->property("caption").toString());
}

void TfrmManager::SetServerOffline(bool offline)
{
    FServerOffline = offline;
    LocationModel()->SetServerOffline(offline);
    if (TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID)) {
        // Only the card on show is refreshed; the others fill when they are selected.
        if (FActiveLocation == server) RefreshServerCard(server, true);
    }
    ApplyHeaderColor();
    fl::PostPrivateMessage(this, WM_MANAGER_STATE_CHANGED);
    if (Options().AutoOffline)
        if (QWidget* target = MainWindow() ? static_cast<QWidget*>(MainWindow()) : window())
            fl::PostPrivateMessage(target, WM_SERVER_OFFLINE_CHANGED, offline ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Errors

void TfrmManager::ShowError(const std::exception& e)
{
    MessageDlg(this, AppTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
}

void TfrmManager::Guarded(const std::function<void()>& run)
{
    try {
        run();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmManager::ShowNotAvailable(QWidget* card, const QString& text)
{
    if (auto* notice = card->findChild<QLabel*>(QStringLiteral("lblNotice"))) {
        notice->setText(text);
        notice->setVisible(!text.isEmpty());
    }
}

QString TfrmManager::NoticeText(const QWidget* card) const
{
    const auto* notice = card->findChild<QLabel*>(QStringLiteral("lblNotice"));
    return notice && !notice->isHidden() ? notice->text() : QString();
}

void TfrmManager::BindHomeButtons()
{
    // A button whose main-window action is missing or disabled looks so and says why.
    QWidget* w = window();
    for (QPushButton* b : tsWelcome->findChildren<QPushButton*>()) {
        const QString name = b->property("action").toString();
        if (name.isEmpty()) continue;
        QAction* a = w && w != this ? w->findChild<QAction*>(name) : nullptr;
        const QByteArray notAvailable = b->property("notAvailable").toByteArray();
        auto sync = [this, b, a, notAvailable] {
            const bool enabled = a && a->isEnabled();
            b->setEnabled(enabled);
            b->setToolTip(enabled ? QString() : Text(notAvailable.constData()));
        };
        if (a) connect(a, &QAction::changed, b, sync);
        sync();
    }
}

void TfrmManager::RunMainAction(const char* name)
{
    QWidget* w = window();
    QAction* a = w ? w->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    if (a && a->isEnabled()) a->trigger();
}

// ---------------------------------------------------------------------------------------------
// Location tree

TLocationTreeModel* TfrmManager::LocationModel() const
{
    return static_cast<TLocationTreeModel*>(vtLocations->model());
}

const TNodeLocation* TfrmManager::SelectedNode() const
{
    const QModelIndexList rows = vtLocations->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : LocationModel()->Node(rows.first().row());
}

int TfrmManager::FindLocationNode(uint32_t id) const
{
    const TLocationTreeModel* m = LocationModel();
    for (int row = 0; row < m->Count(); ++row)
        if (m->Node(row)->ID == id) return row;
    return -1;
}

// The copies of server databases are the user's alone, the folder as much as its files: made
// 0700, and one of the user's that an older run left open to others is closed (a link or another
// user's folder is left as it is). A folder that cannot be made shows as missing in the list.
static void MakeOfflineFolder(const QString& folder)
{
    try {
        fl::EnsurePrivateDirectory(folder);
    } catch (const std::exception&) {
        return;
    }
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & 077) != 0) (void)::chmod(native.constData(), st.st_mode & 07700);
}

// The built-in location of that id, appended with its sort state when it is missing.
static TFileStorageItem* EnsureLocation(TFileStorageItems& c, const QString& uuid, int sortColumn, int sortDirection)
{
    if (TFileStorageItem* item = c.FindByUuid(uuid)) return item;
    TFileStorageItem* item = c.Add();
    item->UUID = uuid;
    item->SortColumn = sortColumn;
    item->SortDirection = sortDirection;
    return item;
}

void TfrmManager::InitFileStorage()
{
    TFileStorageItem* local = EnsureLocation(FSettings.StorageLocations, LocalFilesStorageUUID, 0, 0);
    local->Title = Text("IDS_130");
    local->LocationID = LocationIdLocal;
    local->Path = DatabasesFolderPath();

    TFileStorageItem* server = EnsureLocation(FSettings.StorageLocations, ServerStorageUUID, 0, 0);
    server->Title = QStringLiteral("FL Enterprise Server");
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
    if (!backups.FindByUuid(BackupStorageUUID)) {
        EnsureLocation(backups, BackupStorageUUID, 2, 1); // newest first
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
    RebuildTree(selected ? selected->ID : 0, selected ? selected->UUID : QString());
    NotifyLocationsChanged();
}

void TfrmManager::RebuildTree(uint32_t previousId, const QString& previousUuid)
{
    TLocationTreeModel* m = LocationModel();
    {
        FChanging = true;
        vtLocations->setUpdatesEnabled(false);
        auto end = qScopeGuard([this] {
            vtLocations->setUpdatesEnabled(true);
            FChanging = false;
        });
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
    Guarded([this, row, recentPage] { LocationChanged(row, recentPage); });
}

void TfrmManager::SelectLocation(int id)
{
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
    default: return id >= LocationIdDropbox && id <= LocationIdOneDrive4B ? tsCloudFiles : tsWelcome;
    }
}

void TfrmManager::LocationChanged(int row, int recentPage)
{
    const TNodeLocation* node = LocationModel()->Node(row);
    if (!node || IsLocationHeader(node->ID)) return;
    setUpdatesEnabled(false);
    auto end = qScopeGuard([this] {
        UpdateActions();
        setUpdatesEnabled(true);
    });
    pcCards->setCurrentWidget(CardOfId(node->ID));
    if (recentPage >= 0) {
        const QSignalBlocker block(pcRecent);
        pcRecent->setCurrentIndex(recentPage);
    }
    ApplyHeaderColor();
    UpdateHeaderCaption();
    const int mode = node->ID == LocationIdBackup ? 3 : 0;
    const bool modeChanged = mode != FFileFilterMode;
    FFileFilterMode = mode;
    TFileStorageItem* item = node->Data;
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
    if (!node || !node->Data || !IsEditableLocationId(node->ID)) return;
    vtLocations->edit(LocationModel()->index(row));
}

void TfrmManager::RemoveLocation(int row)
{
    row = ResolveRow(vtLocations, row);
    const TNodeLocation* node = LocationModel()->Node(row);
    if (!node || !node->Data || !IsEditableLocationId(node->ID)) return;
    const QString uuid = node->UUID;
    TTaskDialog dialog;
    dialog.Caption = AppTitle();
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
    const uint32_t selectedId = selected ? selected->ID : 0;
    const QString selectedUuid = selected ? selected->UUID : QString();
    if (item == FActiveLocation) FActiveLocation = nullptr;
    {
        FChanging = true;
        auto end = qScopeGuard([this] { FChanging = false; });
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
    const TInternetProfileDialog& dialog = InternetProfileDialog();
    if (!dialog) throw Exception(Text("strsProfileNotAvailable"));
    const QString uuid = node->UUID;
    bool confirmed = false;
    {
        TModalDialogGuard modal;
        confirmed = dialog(*node->Data, false);
    }
    // The tree may have been rebuilt while the dialog was open: find the node again.
    row = FindLocationNodeByUuid(uuid);
    TNodeLocation* changed = LocationModel()->Node(row);
    if (!confirmed || !changed || !changed->Data) return;
    changed->Caption = changed->Data->Title;
    changed->ImageIndex = StorageLocationImageIndex(changed->Data->LocationID);
    LocationModel()->NodeChanged(row);
    LocationAddressChanged(changed->Data);
    LocationTitleChanged(changed->Data);
}

void TfrmManager::LocationAddressChanged(const TFileStorageItem* location)
{
    if (!location || location->LocationID != LocationIdInternet) return;
    // Recent and Favorites find an open database by its address: theirs follows too.
    for (int i = 0; i < FSettings.MRUItems.Count(); ++i) {
        TMRUItem* item = FSettings.MRUItems.Items(i);
        const QString name = QFileInfo(item->FileName).fileName();
        if (item->Location == flInternet && !name.isEmpty() &&
            item->FileStorageUUID.compare(location->UUID, Qt::CaseInsensitive) == 0)
            item->Path = location->CombineURL(name);
    }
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
    if (location && location == FActiveLocation) SetCardCaption(CardOfId(location->LocationID), location->Title);
    BuildRecent();
    BuildFavorites();
}

std::unique_ptr<TFileStorageItem> TfrmManager::CreateCloudLocation(uint32_t id)
{
    try {
        // Without the storage layer's sign-in there is nothing the web engine could be used for.
        if (CloudBaseTitle(id).isEmpty()) throw Exception(Text("IDS_70"));
        const TCloudSignIn& signIn = CloudSignIn();
        if (!signIn) throw Exception(Text("strsCloudNotAvailable"));
        if (dmStorage) dmStorage->CheckAndPromptWebView2();
        auto item = std::make_unique<TFileStorageItem>();
        // No second location can be added while the sign-in pumps messages.
        QWidget* main = window();
        if (main) main->setEnabled(false);
        auto enable = qScopeGuard([main] {
            if (main) main->setEnabled(true);
        });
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
    if (!item) return;
    // The sign-in named it after its service.
    item->Title = FSettings.StorageLocations.FindUniqueTitle(item->Title.isEmpty() ? CloudBaseTitle(id) : item->Title);
    const QString uuid = item->UUID;
    FSettings.StorageLocations.Add(std::move(item));
    BuildLocations();
    SelectLocationByUuid(uuid);
}

void TfrmManager::AddInternetLocation()
{
    auto item = std::make_unique<TFileStorageItem>();
    item->UUID = NewFingerPrint();
    item->LocationID = LocationIdInternet;
    const TInternetProfileDialog& dialog = InternetProfileDialog();
    if (!dialog) throw Exception(Text("strsProfileNotAvailable"));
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
        const bool allowed = IsLocationIdAllowed(a->property("locationId").toUInt());
        a->setEnabled(allowed);
        a->setVisible(allowed);
    }
}

// ---------------------------------------------------------------------------------------------
// Recent and Favorites

void TfrmManager::BuildRecentList(QTreeView* list, bool favoritesOnly)
{
    auto* model = static_cast<TFileListModel*>(list->model());
    list->setUpdatesEnabled(false);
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
        node.Size = uint32_t(qMax(0, item->Size));
        // The size noted at opening goes stale with every save; a file at hand shows its own.
        if (item->Location == flLocal || item->Location == flUSB) {
            const QFileInfo file(ExpandLocationPath(item->Path));
            if (file.isFile())
                node.Size = uint32_t(qMin<qint64>(file.size(), UINT32_MAX));
        }
        node.IsFavorited = item->IsFavorited;
        node.Data = item;
        model->Add(node);
    }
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
    if (PurgeRecentItems()) BuildRecentList(vtRecent, false);
    BuildRecentList(vtFavorites, true);
}

QTreeView* TfrmManager::ActiveRecentList() const
{
    if (pcCards->currentWidget() != tsWelcome) return nullptr;
    if (pcRecent->currentWidget() == tsRecent) return vtRecent;
    if (pcRecent->currentWidget() == tsFavorites) return vtFavorites;
    return nullptr;
}

void TfrmManager::RecentHeaderClicked(QTreeView* list, int column)
{
    const bool favorites = list == vtFavorites;
    int& sortColumn = favorites ? FFavoritesSortColumn : FRecentSortColumn;
    bool& descending = favorites ? FFavoritesDescending : FRecentDescending;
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
    item->IsFavorited = favorite;
    BuildRecent();
    BuildFavorites();
}

void TfrmManager::RemoveRecentItem()
{
    TMRUItem* item = SelectedRecentItem();
    if (!item) return;
    FSettings.MRUItems.Delete(FSettings.MRUItems.IndexOf(item));
    BuildRecent();
    BuildFavorites();
}

void TfrmManager::RecentPageChanged(int page)
{
    if (page == 0) BuildRecent();
    else BuildFavorites();
    const int row = FindLocationNode(LocationIdHome);
    if (row < 0) return;
    FChanging = true;
    auto end = qScopeGuard([this] { FChanging = false; });
    vtLocations->selectionModel()->setCurrentIndex(LocationModel()->index(row), QItemSelectionModel::ClearAndSelect);
}

// ---------------------------------------------------------------------------------------------
// File lists

TFileListModel* TfrmManager::ModelOf(const QTreeView* list) const
{
    return list ? static_cast<TFileListModel*>(list->model()) : nullptr;
}

QTreeView* TfrmManager::ListOfLocation(const TFileStorageItem* location) const
{
    if (!location) return nullptr;
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup: return vtLocalFiles;
    case LocationIdServer: return vtServerFiles;
    case LocationIdInternet: return vtInternetFiles;
    default:
        return location->LocationID >= LocationIdDropbox && location->LocationID <= LocationIdOneDrive4B ? vtCloudFiles
                                                                                                          : nullptr;
    }
}

QTreeView* TfrmManager::ActiveFileList() const
{
    return ListOfLocation(FActiveLocation);
}

QLineEdit* TfrmManager::FilterOf(const QTreeView* list) const
{
    if (list == vtLocalFiles) return edtFilterLocal;
    if (list == vtCloudFiles) return edtFilterCloud;
    if (list == vtInternetFiles) return edtFilterInternet;
    if (list == vtServerFiles) return edtFilterServer;
    return nullptr;
}

bool TfrmManager::FileNameFilterMatch(const QString& fileName) const
{
    return ::FileNameFilterMatch(fileName, FFileFilterMode);
}

void TfrmManager::SetFileFilterMode(int mode)
{
    FFileFilterMode = mode;
    RefreshLocationStorage(FActiveLocation, false);
}

void TfrmManager::InitVirtualTree(QTreeView* list, TFileStorageItem* location)
{
    ModelOf(list)->Clear();
    if (!location) return;
    const int column = qBound(0, int(location->SortColumn), ModelOf(list)->columnCount() - 1);
    list->header()->setSortIndicator(column, location->SortDirection ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrmManager::SortFileList(QTreeView* list)
{
    const QHeaderView* h = list->header();
    ModelOf(list)->Sort(h->sortIndicatorSection(), h->sortIndicatorOrder() == Qt::DescendingOrder);
}

void TfrmManager::FileListHeaderClicked(QTreeView* list, int column)
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != list) return;
    const bool descending = location->SortColumn == column && location->SortDirection == 0;
    location->SortColumn = column;
    location->SortDirection = descending ? 1 : 0;
    list->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    SortFileList(list);
}

// Rows are added in the fillers' order; the location's last file is selected after sorting.
void TfrmManager::EndFill(QTreeView* list, const QString& lastFile, bool sort)
{
    if (sort) SortFileList(list);
    const TFileListModel* m = ModelOf(list);
    if (!lastFile.isEmpty())
        for (int row = 0; row < m->Count(); ++row)
            if (!m->Node(row)->IsFolder && m->Node(row)->Name.compare(lastFile, Qt::CaseInsensitive) == 0) {
                list->selectionModel()->setCurrentIndex(m->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                list->scrollTo(m->index(row, 0));
                break;
            }
    UpdateActions();
}

void TfrmManager::RefreshLocationStorage(TFileStorageItem* location, bool forced)
{
    if (FLoading || !location) return;
    FLoading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto end = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        FLoading = false;
    });
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup: FillLocalFileList(location); break;
    case LocationIdServer: RefreshServerCard(location, forced); break;
    case LocationIdInternet: FillInternetFileList(location); break;
    default:
        if (location->LocationID >= LocationIdDropbox && location->LocationID <= LocationIdOneDrive4B)
            FillCloudFileList(location, forced);
        break;
    }
}

void TfrmManager::RefreshLocationStorage(const QString& storageId)
{
    // The lists are shared by the locations of a kind: only the shown one is refilled, the
    // others are read when they are selected.
    TFileStorageItem* location = FSettings.FindStorageLocation(storageId);
    if (location && location == FActiveLocation) Guarded([this, location] { RefreshLocationStorage(location, true); });
}

void TfrmManager::FillLocalFileList(TFileStorageItem* location)
{
    SetCardCaption(tsLocalFiles, location->Title);
    vtLocalFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtLocalFiles->setUpdatesEnabled(true); });
    InitVirtualTree(vtLocalFiles, location);
    const QString folder = WithSlash(location->GetCurrentPath());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + folder);
    cbLocalPath->setEditText(QDir::toNativeSeparators(folder));
    TFileListModel* m = ModelOf(vtLocalFiles);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        const bool isFolder = info.isDir();
        if (!ContainsFilter(name, edtFilterLocal)) continue;
        if (!isFolder && !FileNameFilterMatch(name)) continue;
        TNodeFile node;
        node.Name = name;
        node.IsFolder = isFolder;
        node.Location = folder;
        if (!isFolder) {
            node.Size = uint32_t(qMin<qint64>(info.size(), UINT32_MAX));
            node.Date = fl::QDateTimeToDateTime(info.lastModified());
        }
        m->Add(node);
    }
    EndFill(vtLocalFiles, location->LastFile);
}

QString TfrmManager::OfflineFolder() const
{
    return DatabasesFolderPath() + QStringLiteral("Network/");
}

void TfrmManager::FillOfflineServerFileList()
{
    TFileListModel* m = ModelOf(vtServerFiles);
    vtServerFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtServerFiles->setUpdatesEnabled(true); });
    m->Clear();
    const QString folder = OfflineFolder();
    MakeOfflineFolder(folder);
    if (!QFileInfo(folder).isDir())
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + folder);
    const TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        const QString name = info.fileName();
        if (!ContainsFilter(name, edtFilterServer) || !FileNameFilterMatch(name)) continue;
        TNodeFile node;
        node.Name = name;
        node.Location = folder;
        node.Size = uint32_t(qMin<qint64>(info.size(), UINT32_MAX));
        node.Date = fl::QDateTimeToDateTime(info.lastModified());
        m->Add(node);
    }
    EndFill(vtServerFiles, server ? server->LastFile : QString(), false);
}

void TfrmManager::FillServerFileList()
{
    TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID);
    vtServerFiles->setUpdatesEnabled(false);
    auto end = qScopeGuard([this] { vtServerFiles->setUpdatesEnabled(true); });
    InitVirtualTree(vtServerFiles, server);
    const QString network = LocalCopyFolders().Network;
    if (!network.isEmpty()) MakeOfflineFolder(network);
    TFileListModel* m = ModelOf(vtServerFiles);
    m->Clear();
    const TFLServerFiles& files = FLServerData().ServerFiles;
    for (int i = 0; i < files.Count(); ++i) {
        const TFLServerFile* f = files.GetItem(i);
        if (!ContainsFilter(f->Name, edtFilterServer) || !FileNameFilterMatch(f->Name)) continue;
        TNodeFile node;
        node.Name = f->Name;
        node.Rights = f->RightsString;
        node.Comments = f->Comments;
        node.Location = WithSlash(network);
        m->Add(node);
    }
    EndFill(vtServerFiles, server ? server->LastFile : QString());
}

void TfrmManager::RefreshServerCard(TFileStorageItem* location, bool /*refresh*/)
{
    // Where the connection goes, which the sign-on reply may have told the options otherwise;
    // before any connection, where the location says.
    const TTlsClient& c = *csNetwork2;
    const bool connection = !c.Host.isEmpty();
    SetCardCaption(tsFLServer, fl::Format(QStringLiteral("%s - FL Enterprise Server [%s:%d]"),
                                          {FServerOffline ? QStringLiteral("OFFLINE") : QStringLiteral("ONLINE"),
                                           connection ? c.Host : location->Host,
                                           connection ? int(c.Port) : location->Port}));
    if (FServerOffline) {
        ShowNotAvailable(tsFLServer, QString());
        FillOfflineServerFileList();
    } else {
        ShowNotAvailable(tsFLServer, QString());
        FillServerFileList();
    }
    UpdateServerFrame();
}

void TfrmManager::ClearFilters()
{
    const bool loading = FLoading;
    FLoading = true;
    auto end = qScopeGuard([this, loading] { FLoading = loading; });
    for (QLineEdit* e : {edtFilterLocal, edtFilterServer, edtFilterCloud, edtFilterInternet}) e->clear();
    TimerFilter->stop();
}

void TfrmManager::FilterTextChanged(QLineEdit*)
{
    if (FLoading) return;
    TimerFilter->start(); // restarts: a burst of typing refreshes once
}

void TfrmManager::TimerFilterTimer()
{
    TimerFilter->stop();
    RefreshLocationStorage(FActiveLocation, false);
}

void TfrmManager::NavigateLocal(const std::function<void(TFileStorageItem&)>& step)
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    step(*location);
    RefreshLocationStorage(location, false);
}

void TfrmManager::LocalPathEntered()
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    const QString typed = QDir::fromNativeSeparators(cbLocalPath->currentText().trimmed());
    if (typed.isEmpty() || !QFileInfo(typed).isDir()) {
        cbLocalPath->setEditText(QDir::toNativeSeparators(location->GetCurrentPath()));
        throw EDirectoryNotFoundException(fl::SysErrorMessage(ENOENT) + QStringLiteral(": ") + typed);
    }
    location->Navigate(WithSlash(typed));
    RefreshLocationStorage(location, false);
}

void TfrmManager::BrowseLocalPath()
{
    TFileStorageItem* location = FActiveLocation;
    if (!location || ListOfLocation(location) != vtLocalFiles) return;
    const QString typed = QDir::fromNativeSeparators(cbLocalPath->currentText().trimmed());
    QString chosen;
    {
        TModalDialogGuard modal;
        chosen = QFileDialog::getExistingDirectory(this, QString(), QFileInfo(typed).isDir() ? typed : QString());
    }
    if (chosen.isEmpty()) return;
    location->Navigate(WithSlash(chosen));
    RefreshLocationStorage(location, false);
}

// ---------------------------------------------------------------------------------------------
// From a row to the current-file record

void TfrmManager::SelectCurrentFile()
{
    QTreeView* list = ActiveFileList();
    const TNodeFile* node = list ? ModelOf(list)->Node(CurrentRow(list)) : nullptr;
    if (!node || node->IsFolder) throw EAbort();
    TFileStorageItem* location = FActiveLocation;
    SelectedFile = TCurFile();
    SelectedFile.FileStorageUUID = location->UUID;
    location->LastFile = node->Name;
    const QString& name = node->Name;
    const TLocalCopyFolders& cache = LocalCopyFolders();
    auto remote = [&](TFileLocation where, const QString& folder, const QString& display) {
        // Without its cache folder a remote file has no local name (not one beside the program).
        if (folder.isEmpty()) throw EAbort();
        SelectedFile.Location = where;
        SelectedFile.LocalFileName = JoinPathChecked(folder, name);
        SelectedFile.DisplayFileName = display;
        SelectedFile.RemoteFileName = name;
    };
    switch (location->LocationID) {
    case LocationIdLocal:
    case LocationIdBackup:
        SelectedFile.Location = flLocal;
        SelectedFile.LocalFileName = JoinPathChecked(WithSlash(node->Location), name);
        SelectedFile.DisplayFileName = SelectedFile.LocalFileName;
        break;
    case LocationIdServer:
        // Listed from the offline folder, which is the cache folder once the main window set it.
        remote(flFRDServer, cache.Network.isEmpty() ? OfflineFolder() : cache.Network,
               flScheme::Server + fl::Format(QStringLiteral("%s:%d/data/db/%s"),
                                             {Options().ServerAddress, Options().ServerPort, name}));
        SelectedFile.Offline = FServerOffline;
        break;
    case LocationIdInternet: remote(flInternet, cache.Internet, location->CombineURL(name)); break;
    case LocationIdDropbox: remote(flDropbox, cache.Dropbox, flScheme::Dropbox + name); break;
    case LocationIdGoogleDrive: remote(flGoogleDrive, cache.GoogleDrive, flScheme::GDrive + name); break;
    case LocationIdOneDrive:
    case LocationIdOneDrive4B: remote(flOneDrive, cache.OneDrive, flScheme::OneDrive + name); break;
    case LocationIdBox: remote(flBoxNet, cache.Box, flScheme::Box + name); break;
    case LocationIdHiDrive: remote(flHiDrive, cache.HiDrive, flScheme::HiDrive + name); break;
    default: throw EAbort();
    }
    SelectedFile.LocalFileName = ExpandLocationPath(SelectedFile.LocalFileName);
}

TFileStorageItem* TfrmManager::MRUItemToCurFile(const TMRUItem* item, TCurFile& file) const
{
    if (!item) return nullptr;
    try {
        TFileStorageItem* location = FSettings.FindStorageLocation(item->FileStorageUUID);
        if (!location) return nullptr;
        file = TCurFile();
        file.FileStorageUUID = location->UUID;
        file.Location = item->Location;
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
        SelectedFile = TCurFile();
        throw EAbort();
    }
}

bool TfrmManager::MRUItemToTabFile(const QString& displayName, TCurFile& file)
{
    return MRUItemToCurFile(FSettings.MRUItems.FindByDisplayName(displayName), file) != nullptr;
}

void TfrmManager::OpenChosenFile()
{
    // SelectedFile holds data only while the main window opens it, also when that fails.
    auto clear = qScopeGuard([this] { SelectedFile = TCurFile(); });
    const TCurFile file = SelectedFile;
    if (TfrmMain* main = MainWindow()) main->OpenFileObject(file);
}

void TfrmManager::OpenSelectedFile(QTreeView* list)
{
    if (!list || list != ActiveFileList()) return;
    const TNodeFile* node = ModelOf(list)->Node(CurrentRow(list));
    if (!node) return;
    if (node->IsFolder) {
        if (list == vtLocalFiles) NavigateLocal([node](TFileStorageItem& l) { l.Navigate(WithSlash(node->Location + node->Name)); });
        return;
    }
    SelectCurrentFile();
    OpenChosenFile();
}

namespace {

// A tab holds the database under its display name, or under another name of the same local file
// (a link in the folder path, a hard link): deleting it would take the open database away.
bool IsOpenInATab(TfrmMain& main, const TCurFile& file)
{
    if (main.FindTabByDisplayName(file.DisplayFileName)) return true;
    if (IsURLLocation(file.LocalFileName)) return false;
    struct stat target;
    if (::stat(QFile::encodeName(file.LocalFileName).constData(), &target) != 0) return false;
    for (int i = 1; i < main.PageControl()->count(); ++i) {
        IDatabaseView* v = main.ViewOfTab(i);
        if (!v) continue;
        for (const QString& name : {v->CurFileDisplayName(), v->LockedFileDisplayName(), v->LocalFileName()}) {
            struct stat open;
            if (!name.isEmpty() && !IsURLLocation(name) &&
                ::stat(QFile::encodeName(ExpandLocationPath(name)).constData(), &open) == 0 &&
                open.st_dev == target.st_dev && open.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

} // namespace

void TfrmManager::DeleteSelectedFile()
{
    SelectCurrentFile();
    auto clear = qScopeGuard([this] { SelectedFile = TCurFile(); });
    if (MessageDlg(this, AppTitle(), Text("STR_7"), TDialogIcon::Warning, tcbYes | tcbNo, mrNo) != mrYes) return;
    if (TfrmMain* main = MainWindow(); main && IsOpenInATab(*main, SelectedFile)) {
        MessageDlg(this, AppTitle(), Text("IDS_CannotDelete"), TDialogIcon::Warning);
        return;
    }
    try {
        switch (SelectedFile.Location) {
        case flLocal:
        case flUSB:
        case flFRDServer:
            if (::unlink(QFile::encodeName(SelectedFile.LocalFileName).constData()) != 0) fl::RaiseOSError(errno);
            break;
        case flInternet: {
            QString error;
            if (!DeleteInternetFile(FActiveLocation, SelectedFile.RemoteFileName, error)) throw Exception(error);
            break;
        }
        default:
            if (!DeleteCloudFile(FActiveLocation, SelectedFile.RemoteFileName, false)) {
                const TStorageConnector* c = FActiveLocation ? FActiveLocation->Connector() : nullptr;
                throw Exception(c ? c->CloudLastError() : Text("strsCloudNotAvailable"));
            }
            break;
        }
        QTreeView* list = ActiveFileList();
        ModelOf(list)->RemoveRow(CurrentRow(list));
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowError(e);
    }
    UpdateActions();
}

void TfrmManager::ShowFilePopup(QTreeView* list, const QPoint& pos)
{
    UpdateActions();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmFiles"));
    for (const char* name : {"acOpen", "acNewDatabase", "acDelete"})
        if (QAction* a = Action(QString::fromLatin1(name)); a->isEnabled()) menu.addAction(a);
    if (!menu.isEmpty()) menu.exec(list->viewport()->mapToGlobal(pos));
}

void TfrmManager::UpdateActions()
{
    TFileStorageItem* location = FActiveLocation;
    QTreeView* list = ActiveFileList();
    const TNodeFile* node = list ? ModelOf(list)->Node(CurrentRow(list)) : nullptr;
    const uint32_t id = location ? location->LocationID : 0;
    Action(QStringLiteral("acBack"))->setEnabled(location && location->CanGoBack());
    Action(QStringLiteral("acForward"))->setEnabled(location && location->CanGoForward());
    Action(QStringLiteral("acUp"))->setEnabled(location && list == vtLocalFiles);
    Action(QStringLiteral("acRefresh"))->setEnabled(location != nullptr);
    const bool open = location && node && !node->IsFolder;
    Action(QStringLiteral("acOpen"))->setEnabled(open);
    Action(QStringLiteral("acDelete"))->setEnabled(open && (id != LocationIdServer || FServerOffline));
    Action(QStringLiteral("acNewDatabase"))
        ->setEnabled(id == LocationIdLocal || (id >= LocationIdInternet && id <= LocationIdOneDrive4B));
    Action(QStringLiteral("acServerLogin"))->setEnabled(!fl::server::ServerSignedOn);
    for (const char* name : {"acServerLogoff", "acServerModify", "acServerAccount", "acServerCertificate"})
        Action(QString::fromLatin1(name))->setEnabled(fl::server::ServerSignedOn);
}
