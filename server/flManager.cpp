// The manager form: its creation and events, the layout it keeps in the options, the header and
// the error reporting, and the helpers its source files share.
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"

#include "platform/flFormat.h"
#include "platform/flMessages.h"
#include "platform/flTlsClient.h"
#include "server/flCheckCertificate.h"
#include "server/flCloudCache.h"
#include "server/flDiffieHellman.h"
#include "server/flLoginServer.h"
#include "server/flServerData.h"
#include "server/flWindowsAuth.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "services/_langman.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString ManagerSection = QStringLiteral("Manager");

// The splitter beside the location tree tells when its own width changed (its first layout, a
// resize of the window): the tree is fitted to its names in the room there is then.
class TManagerTreeSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;
    std::function<void()> OnResized;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QSplitter::resizeEvent(e);
        if (OnResized) OnResized();
    }
};

// The card's title: the whole name of a location, whatever its length, gives way to the tree
// beside it; cut with an ellipsis, it shows whole in its tooltip.
class TCardTitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    void SetTitle(const QString& title)
    {
        setText(title);
        UpdateToolTip();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect r = contentsRect();
        style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        UpdateToolTip();
    }

private:
    void UpdateToolTip()
    {
        const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
        setToolTip(cut ? text() : QString());
    }
};

constexpr int DefaultTreeWidth = 240;
constexpr int FilterDelayMs = 400;

} // namespace

QString WithSlash(const QString& path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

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

bool ContainsFilter(const QString& name, const QLineEdit* filter)
{
    const QString text = filter ? filter->text() : QString();
    return text.isEmpty() || name.contains(text, Qt::CaseInsensitive);
}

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

int CurrentRow(const QTreeView* list)
{
    if (!list || !list->selectionModel()) return -1;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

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

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TfrmManager::TfrmManager(QWidget* parent, TSettingsContainer* settings, TFLIniFile* options)
    : QWidget(parent), FSettings(settings ? *settings : SettingsContainer()),
      FOptions(options ? options : OptionsIniFile()), siLang1(QStringLiteral("TfrmManager"), &LangDispatcher()),
      FClient(std::make_unique<TServerClient>(&siLang1))
{
    setObjectName(QStringLiteral("frmManager"));
    ConnectClient();
    TimerConnection = NewTimer(this, QStringLiteral("TimerConnection"),
                               ConnectionIntervalMsProbe() > 0 ? ConnectionIntervalMsProbe() : 1000);
    connect(TimerConnection, &QTimer::timeout, this, [this] { TimerConnectionTimer(); });
    TimerPushQueue = NewTimer(this, QStringLiteral("TimerPushQueue"), 50);
    connect(TimerPushQueue, &QTimer::timeout, this, [this] { TimerPushQueueTimer(); });
    TimerRefreshViews = NewTimer(this, QStringLiteral("TimerRefreshViews"), 50);
    connect(TimerRefreshViews, &QTimer::timeout, this, [this] { TimerRefreshViewsTimer(); });
    FormCreate();
    CreateSession();
    // The built-in titles and headers follow the language.
    // After a change of language the lists' columns fit the new texts once the lists hold them; at
    // start the stored widths stay as the user left them (UpdateTexts only widens a cut header).
    auto fitLists = [this] {
        for (QTreeView* list : {vtRecent, vtFavorites, vtLocalFiles, vtCloudFiles, vtInternetFiles, vtServerFiles})
            FitColumnsToTexts(list);
    };
    siLang1.OnChangeLanguage = [this, fitLists] {
        UpdateTexts();
        BuildLocations();
        // The rebuild keeps the shown location, whose card still has the title of the former
        // language; the server's card says its state in the language.
        if (FActiveLocation && CardOfId(FActiveLocation->LocationID) != tsFLServer)
            SetCardCaption(CardOfId(FActiveLocation->LocationID), FActiveLocation->Title);
        if (TFileStorageItem* server = FSettings.StorageLocations.FindByUuid(ServerStorageUUID))
            UpdateServerCardCaption(server);
        BuildRecent();
        BuildFavorites();
        // The tree first: the lists fit into what it leaves.
        FitTreeToNames();
        fitLists();
    };
    siLang1.Attach(this);
    // Names come and go with a sign-in, an added, renamed or removed location: one fit after the
    // tree has settled.
    const QAbstractItemModel* nodes = vtLocations->model();
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(nodes, changed, this, [this] { QueueTreeFit(); });
    connect(nodes, &QAbstractItemModel::dataChanged, this, [this] { QueueTreeFit(); });
    connect(nodes, &QAbstractItemModel::modelReset, this, [this] { QueueTreeFit(); });
    FitTreeToNames();
}

// The tree is wide enough for its longest name, and narrows back to the width the user chose (or
// to the names alone) when they need less; a width the user chose only grows, up to half the
// window, when the names need more.
void TfrmManager::FitTreeToNames()
{
    FTreeFitQueued = false;
    if (!vtLocations) return;
    const QList<int> sizes = splMain->sizes();
    if (sizes.size() != 2) return;
    // The chosen node shows its name bold: room for the widest name as it shows then, and for
    // the scroll bar when the nodes need one.
    QFont boldFont = vtLocations->font();
    boldFont.setBold(true);
    const QFontMetrics plain(vtLocations->font()), bold(boldFont);
    int boldExtra = 0;
    const QAbstractItemModel* nodes = vtLocations->model();
    for (int r = 0; r < nodes->rowCount(); ++r) {
        const QString name = nodes->index(r, 0).data().toString();
        boldExtra = qMax(boldExtra, bold.horizontalAdvance(name) - plain.horizontalAdvance(name));
    }
    int need = static_cast<QAbstractItemView*>(vtLocations)->sizeHintForColumn(0) + boldExtra +
               2 * vtLocations->frameWidth() + 8;
    if (vtLocations->verticalScrollBar()->isVisible()) need += vtLocations->verticalScrollBar()->width();
    if (FTreeWidth > 0) need = qMin(need, (sizes[0] + sizes[1]) / 2);
    const int fitted = qMax(FTreeWidth, need);
    if (fitted != sizes[0]) splMain->setSizes({fitted, qMax(200, sizes[0] + sizes[1] - fitted)});
}

void TfrmManager::QueueTreeFit()
{
    if (FTreeFitQueued) return;
    FTreeFitQueued = true;
    QMetaObject::invokeMethod(this, [this] { FitTreeToNames(); }, Qt::QueuedConnection);
}

void TfrmManager::UpdateTexts()
{
    SetCardCaption(tsWelcome, fl::Format(Text("IDS_119"), {ProgramTitle()}));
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
    // Each column at least as wide as its header in this language, also over a stored width.
    for (QTreeView* list : {vtRecent, vtFavorites, vtLocalFiles, vtCloudFiles, vtInternetFiles, vtServerFiles}) {
        if (auto* model = qobject_cast<TFileListModel*>(list->model())) model->RetranslateHeaders();
        FitColumnsToHeaders(list);
    }
}

TfrmManager::~TfrmManager()
{
    ClearSharedSecret();
    TimerConnection->stop();
    TimerReconnectFLServer->stop();
    FClient->TcpClient().Disconnect();
    SaveControlState();
    if (QWidget* w = window(); w && w != this) w->removeEventFilter(this);
}

QString TfrmManager::Text(const char* id) const
{
    return siLang1.Tx(QString::fromLatin1(id));
}

void TfrmManager::FormCreate()
{
    FAccentColor = DarkStyle() ? QStringLiteral("#030A14") : QStringLiteral("#0D4E88");
    CreateActions();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new TManagerTreeSplitter(Qt::Horizontal, this);
    splitter->OnResized = [this] { FitTreeToNames(); };
    splMain = splitter;
    // Only a width the user dragged is the user's; the fit's own widths are not.
    connect(splMain, &QSplitter::splitterMoved, this, [this] { FTreeWidth = splMain->sizes().value(0); });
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
    lblHeader = new TCardTitleLabel(pnlHeader);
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
    auto fileCard = [this](const char* card, QTreeView*& list, const char* listName, QLineEdit*& filter,
                           const char* filterName, bool localToolbar) {
        QWidget* made = CreateFileCard(QString::fromLatin1(card), list, filter, localToolbar);
        list->setObjectName(QString::fromLatin1(listName));
        filter->setObjectName(QString::fromLatin1(filterName));
        return made;
    };
    tsLocalFiles = fileCard("tsLocalFiles", vtLocalFiles, "vtLocalFiles", edtFilterLocal, "edtFilterLocal", true);
    tsCloudFiles = fileCard("tsCloudFiles", vtCloudFiles, "vtCloudFiles", edtFilterCloud, "edtFilterCloud", false);
    tsInternet = fileCard("tsInternet", vtInternetFiles, "vtInternetFiles", edtFilterInternet, "edtFilterInternet", false);
    tsFLServer = fileCard("tsFLServer", vtServerFiles, "vtServerFiles", edtFilterServer, "edtFilterServer", false);
    // The server list shows name, rights and comments only.
    for (int c : {1, 2, 3, 4, 5}) vtServerFiles->setColumnHidden(c, c < 4);
    CreateAddStorageCard();
    // Only the card in sight holds the panel beside the tree to its width: a card out of sight
    // (a sign-in frame, a tool row in another language) never squeezes the tree's names.
    auto onlyShownCardCounts = [this] {
        for (int i = 0; i < pcCards->count(); ++i) {
            const auto policy = pcCards->widget(i) == pcCards->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            pcCards->widget(i)->setSizePolicy(policy, policy);
        }
    };
    connect(pcCards, &QStackedWidget::currentChanged, this, onlyShownCardCounts);
    onlyShownCardCounts();

    splMain->addWidget(vtLocations);
    splMain->addWidget(right);
    splMain->setStretchFactor(0, 0);
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({DefaultTreeWidth, 800});

    TimerFilter = NewTimer(this, QStringLiteral("TimerFilter"), FilterDelayMs, true);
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
    static_cast<TCardTitleLabel*>(lblHeader)->SetTitle(fl::Format(Text("IDS_119"), {ProgramTitle()}));
    // The name column of each file list takes half its width at first (the cards share one width).
    for (QTreeView* list : {vtLocalFiles, vtCloudFiles, vtInternetFiles, vtServerFiles}) {
        list->header()->resizeSection(0, qMax(200, pcCards->width() / 2));
        list->header()->resizeSection(2, qMax(list->header()->sectionSize(2), 170));
    }
    // Recent and Favorites show every column at the size the window opens with, in the language
    // it opens in: widths beyond the texts' need give way first.
    for (QTreeView* list : {vtRecent, vtFavorites}) FitColumnsToTexts(list);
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
    // A width fitted to the names is not the user's choice: the next start fits it again.
    if (FTreeWidth > 0) write(QStringLiteral("lw"), FTreeWidth);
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
    if (QWidget* card = pcCards->currentWidget())
        static_cast<TCardTitleLabel*>(lblHeader)->SetTitle(card->property("caption").toString());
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
    MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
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

void ShowWarningTask(QWidget* owner, const QString& caption, const QString& title, const QString& text,
                     unsigned buttons)
{
    TTaskDialog dialog;
    dialog.Caption = caption;
    dialog.Title = title;
    dialog.Text = text;
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = buttons;
    TModalDialogGuard modal;
    dialog.Execute(owner);
}

void TfrmManager::BindHomeButtons()
{
    // A button follows its main-window action: disabled while the action is (or is missing).
    QWidget* w = window();
    for (QPushButton* b : tsWelcome->findChildren<QPushButton*>()) {
        const QString name = b->property("action").toString();
        if (name.isEmpty()) continue;
        QAction* a = w && w != this ? w->findChild<QAction*>(name) : nullptr;
        auto sync = [b, a] { b->setEnabled(a && a->isEnabled()); };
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
