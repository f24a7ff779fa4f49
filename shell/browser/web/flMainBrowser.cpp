#include "shell/browser/web/flMainBrowser.h"

#include "model/flProtectedValues.h"
#include "platform/flMessages.h"
#include "platform/flProductName.h"
#include "platform/flWebEngineSandbox.h"
#include "platform/web/flWebEngine.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flIniFile.h"
#include "services/flResources.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/browser/web/flBrowserView.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlBrowser.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const QString kSection = QStringLiteral("Browser");

QPointer<TfrmBrowser> GWindow;
TBrowserView* GActiveView = nullptr;

// One profile for every tab of every window of the run; it goes with the last window, after
// the pages that use it.
QWebEngineProfile* GProfile = nullptr;
int GProfileUsers = 0;

QWebEngineProfile* AcquireProfile()
{
    if (!GProfile) {
        const QString data = DataFolder();
        GProfile = fl::CreateWebProfile(QStringLiteral("Browser"), data.isEmpty() ? QString() : data + QStringLiteral("/Browser"),
                                        nullptr);
    }
    ++GProfileUsers;
    return GProfile;
}

void ReleaseProfile()
{
    if (--GProfileUsers > 0) return;
    delete GProfile;
    GProfile = nullptr;
    GProfileUsers = 0;
}

QString AccentColor()
{
    if (TfrmMain* main = MainWindow()) return main->AccentColor();
    return QStringLiteral("#0D4E88");
}

int Scaled(const QWidget* w, int pixels) { return (pixels * w->logicalDpiX() + 48) / 96; }

// An image of the program's small list as the title bar shows it: light strokes, at the size
// given and twice that for screens of double density.
QIcon TitleBarImage(int index, int size)
{
    QSvgRenderer picture(IconSvg(TIconSet::Main, index, true));
    QIcon icon;
    for (const int ratio : {1, 2}) {
        QPixmap pm(size * ratio, size * ratio);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        picture.render(&p);
        p.end();
        pm.setDevicePixelRatio(ratio);
        icon.addPixmap(pm);
    }
    return icon;
}

// The custom title bar: the accent colour, the white logo at the left, the caption in white.
class TBrowserTitleBar : public QWidget {
public:
    // The white logo is the main window's picture (":/LOGO_WHITE" of the shell's resources).
    explicit TBrowserTitleBar(QWidget* parent) : QWidget(parent), FLogo(QStringLiteral(":/LOGO_WHITE")) {}
    QString Caption;

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter p(this);
            p.fillRect(rect(), QColor(AccentColor()));
            const int side = height();
            const int inset = Scaled(this, 10);
            if (FLogo.isValid()) FLogo.render(&p, QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
            p.setPen(Qt::white);
            p.drawText(QRect(side, 0, width() - side, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       Caption);
        } catch (...) {
        }
    }

private:
    QSvgRenderer FLogo;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The unit

namespace flMainBrowser {

TBrowserSettings& BrowserSettings()
{
    static TBrowserSettings settings;
    return settings;
}

void LoadBrowserSettings()
{
    TBrowserSettings& s = BrowserSettings();
    const TFLIniFile* ini = OptionsIniFile();
    if (!ini) return;
    s.ShowSideBar = ini->ReadBool(kSection, QStringLiteral("ShowSideBar"), s.ShowSideBar);
    s.SideBarWidth = ini->ReadInteger(kSection, QStringLiteral("SideBarWidth"), s.SideBarWidth);
    s.HomePage = ini->ReadString(kSection, QStringLiteral("HomePage"), s.HomePage);
    s.OfferToSave = ini->ReadBool(kSection, QStringLiteral("OfferToSave"), s.OfferToSave);
}

void SaveBrowserSettings()
{
    const TBrowserSettings& s = BrowserSettings();
    TFLIniFile* ini = OptionsIniFile();
    if (!ini) return;
    ini->WriteBool(kSection, QStringLiteral("ShowSideBar"), s.ShowSideBar);
    ini->WriteInteger(kSection, QStringLiteral("SideBarWidth"), s.SideBarWidth);
    ini->WriteString(kSection, QStringLiteral("HomePage"), s.HomePage);
    ini->WriteBool(kSection, QStringLiteral("OfferToSave"), s.OfferToSave);
}

TfrmBrowser* BrowserWindow() { return GWindow.data(); }
TBrowserView* ActiveBrowserView() { return GActiveView; }
void SetActiveBrowserView(TBrowserView* view) { GActiveView = view; }

QString WindowCaption(const QString& tabText) { return QStringLiteral("%1 - %2").arg(tabText, fl::kProgramTitle); }

namespace {
TfrmBrowser* EnsureWindow()
{
    if (!GWindow) GWindow = new TfrmBrowser;
    return GWindow;
}

void ShowWindow(TfrmBrowser* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

void FocusAddress()
{
    if (TBrowserView* v = GActiveView)
        if (v->cbAddress->isEnabled() && v->cbAddress->isVisibleTo(v)) v->cbAddress->setFocus();
}
} // namespace

void ShowBrowser(TInfo2Item* entry)
{
    TfrmBrowser* w = EnsureWindow();
    QWidget* sheet = entry ? w->FindTabByEntry(entry) : nullptr;
    if (!sheet) sheet = w->InitializeTab(entry);
    w->SetActiveTab(sheet);
    ShowWindow(w);
    FocusAddress();
}

void OpenBrowserUri(const QString& address)
{
    TfrmBrowser* w = EnsureWindow();
    QWidget* sheet = w->InitializeTab(nullptr, address);
    w->SetActiveTab(sheet);
    ShowWindow(w);
}

void UpdateBrowserAssistant()
{
    if (QCoreApplication::closingDown() || !GWindow || !GActiveView) return;
    try {
        GActiveView->UpdateAssistant();
    } catch (...) {
    }
}

void CloseBrowserWindow()
{
    try {
        delete GWindow.data();
    } catch (...) {
    }
    GWindow = nullptr;
}

} // namespace flMainBrowser

using namespace flMainBrowser;

// ---------------------------------------------------------------------------------------------
// The window

TfrmBrowser::TfrmBrowser(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmBrowser"));
    // Its own task-bar button, independent of the main window's minimising.
    setAttribute(Qt::WA_DeleteOnClose);
    // An engine that cannot sandbox its pages ends the whole program as it starts: then no
    // engine is started, and the tabs say why.
    FEngineRefusal = fl::WebEngineRefusal();
    if (FEngineRefusal.isEmpty()) AcquireProfile();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TitleBarPanel1 = new TBrowserTitleBar(central);
    TitleBarPanel1->setObjectName(QStringLiteral("TitleBarPanel1"));
    layout->addWidget(TitleBarPanel1);
    PageControl1 = new flPageControlBrowser::TPageControl(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->tabBar()->setUsesScrollButtons(true);
    PageControl1->installEventFilter(this);
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    acNewTab = new QAction(this);
    acNewTab->setObjectName(QStringLiteral("acNewTab"));
    acNewTab->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    acNewTab->setShortcutContext(Qt::WindowShortcut);
    connect(acNewTab, &QAction::triggered, this, [this] { acNewTabExecute(); });
    acOfferToSave = new QAction(this);
    acOfferToSave->setObjectName(QStringLiteral("acOfferToSave"));
    acOfferToSave->setCheckable(true);
    connect(acOfferToSave, &QAction::triggered, this, [this] { acOfferToSaveExecute(); });
    acGeneratePassword = new QAction(this);
    acGeneratePassword->setObjectName(QStringLiteral("acGeneratePassword"));
    acGeneratePassword->setIcon(CatalogueIcon(TIconSet::Main, 149));
    connect(acGeneratePassword, &QAction::triggered, this, [this] { acGeneratePasswordExecute(); });
    addAction(acNewTab);
    // The tabs' views keep their own texts; the window's are its commands and its empty title.
    siLang.OnChangeLanguage = [this] {
        if (FNewTabButtonItem) FNewTabButtonItem->setToolTip(acNewTab->toolTip());
        if (PageControl1->count() == 0) {
            setWindowTitle(WindowCaption(siLang.Tx(QStringLiteral("txtWebBrowser"))));
            static_cast<TBrowserTitleBar*>(TitleBarPanel1)->Caption = windowTitle();
            TitleBarPanel1->update();
        }
    };
    siLang.Attach(this);
    FormCreate();
}

void TfrmBrowser::FormCreate()
{
    // The defaults are the values held now (the built-in ones at the first creation).
    LoadBrowserSettings();
    acOfferToSave->setChecked(BrowserSettings().OfferToSave);
    setWindowTitle(WindowCaption(siLang.Tx(QStringLiteral("txtWebBrowser"))));
    // Its own task-bar button shows the program's icon.
    setWindowIcon(QIcon(ResourcePixmap(QStringLiteral("MAINICON"), QSize(64, 64))));
    InitTitleBar();
    // Image 0: the program's icon under the empty name.
    FImages.clear();
    FImages.append({QString(), QIcon(ResourcePixmap(QStringLiteral("MAINICON"), QSize(24, 24)))});
    const QScreen* s = screen();
    const qreal dpi = s ? s->logicalDotsPerInch() : 96.0;
    resize(qRound(1100 * dpi / 96.0), qRound(760 * dpi / 96.0));
}

void TfrmBrowser::InitTitleBar()
{
    TitleBarPanel1->setFixedHeight(Scaled(this, 36));
    static_cast<TBrowserTitleBar*>(TitleBarPanel1)->Caption = windowTitle();
    auto* bar = new QHBoxLayout(TitleBarPanel1);
    bar->setContentsMargins(0, 0, Scaled(this, 4), 0);
    bar->addStretch(1);
    FNewTabButtonItem = new QToolButton(TitleBarPanel1);
    FNewTabButtonItem->setObjectName(QStringLiteral("FNewTabButtonItem"));
    FNewTabButtonItem->setProperty("Tag", 6);
    FNewTabButtonItem->setAutoRaise(true);
    FNewTabButtonItem->setToolTip(acNewTab->toolTip());
    // The bar is always the accent colour with white button text: image 6 is drawn in the light
    // strokes of the dark style, whatever the program's style (the light style's dark strokes
    // hardly show on the accent colour).
    FNewTabButtonItem->setIcon(TitleBarImage(6, Scaled(this, 16)));
    FNewTabButtonItem->setIconSize(QSize(Scaled(this, 16), Scaled(this, 16)));
    FNewTabButtonItem->setStyleSheet(QStringLiteral("QToolButton{color:white;border:none;padding:6px;}"
                                                    "QToolButton:hover{background:palette(highlight);}"));
    bar->addWidget(FNewTabButtonItem);
    connect(FNewTabButtonItem, &QToolButton::clicked, acNewTab, &QAction::trigger);
}

TfrmBrowser::~TfrmBrowser()
{
    // The pages go before the profile; the views hold the pages.
    GActiveView = nullptr;
    while (PageControl1->count() > 0) {
        QWidget* sheet = PageControl1->widget(PageControl1->count() - 1);
        PageControl1->removeTab(PageControl1->count() - 1);
        delete sheet;
    }
    try {
        SaveBrowserSettings();
    } catch (...) {
    }
    if (GWindow == this) GWindow = nullptr;
    delete FSparePage;
    if (FEngineRefusal.isEmpty()) ReleaseProfile();
}

QWebEngineProfile* TfrmBrowser::Profile() const { return GProfile; }

QWebEnginePage* TfrmBrowser::ReadySparePage() const
{
    // One still loading its blank document would report that load to the tab.
    return FSparePage && FSparePage->property("flSpareReady").toBool() ? FSparePage : nullptr;
}

QWebEnginePage* TfrmBrowser::TakeSparePage()
{
    QWebEnginePage* page = ReadySparePage();
    if (!page) return nullptr;
    FSparePage = nullptr;
    page->disconnect(this);
    return page;
}

void TfrmBrowser::PrepareSparePageLater()
{
    if (FSparePage || FSparePending) return;
    FSparePending = true;
    QTimer::singleShot(0, this, [this] {
        FSparePending = false;
        PrepareSparePage();
    });
}

void TfrmBrowser::PrepareSparePage()
{
    if (FSparePage || QCoreApplication::closingDown() || !GProfile || !FEngineRefusal.isEmpty()) return;
    // Starting a page's process is most of a new tab's wait: the blank document starts it now,
    // and the tab's first address then loads in that process.
    FSparePage = TBrowserView::NewPage(GProfile, nullptr);
    connect(FSparePage, &QWebEnginePage::loadFinished, this, [page = FSparePage] { page->setProperty("flSpareReady", true); });
    FSparePage->setUrl(QUrl(QStringLiteral("about:blank")));
}

int TfrmBrowser::TabCount() const { return PageControl1->count(); }

TBrowserView* TfrmBrowser::ViewOfTab(int index) const
{
    QWidget* sheet = PageControl1->widget(index);
    return sheet ? sheet->findChild<TBrowserView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* TfrmBrowser::InitializeTab(TInfo2Item* entry, const QString& address)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("TabSheet%1").arg(PageControl1->count() + 1));
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    PageControl1->blockSignals(true);
    const int index = PageControl1->addTab(sheet, QIcon(), LangText("TBrowserView", "txtNewTab"));
    PageControl1->blockSignals(false);
    auto* view = new TBrowserView(sheet, entry, this);
    l->addWidget(view);
    GActiveView = view;
    view->setVisible(true);
    view->FormShow(address);
    PageControl1->setTabIcon(index, Image(0));
    UpdateTabWidth();
    return sheet;
}

void TfrmBrowser::CloseFrame(TBrowserView* view)
{
    setUpdatesEnabled(false);
    try {
        GActiveView = nullptr;
        QWidget* sheet = view ? view->ParentTab : nullptr;
        delete view;
        if (sheet) {
            PageControl1->removeTab(PageControl1->indexOf(sheet));
            delete sheet;
        }
        if (PageControl1->count() > 0) PageControl1->setCurrentIndex(PageControl1->count() - 1);
    } catch (...) {
    }
    PageControl1Change();
    UpdateTabWidth();
    setUpdatesEnabled(true);
}

QWidget* TfrmBrowser::FindTabByEntry(TInfo2Item* entry) const
{
    if (!entry) return nullptr;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (TBrowserView* v = ViewOfTab(i); v && v->EntryFingerprint() == entry->FingerPrint()) return PageControl1->widget(i);
    return nullptr;
}

void TfrmBrowser::PageControl1Change()
{
    if (QCoreApplication::closingDown()) return;
    // Hidden tabs' shortcuts keep still; the active tab's come back below.
    const int active = PageControl1->currentIndex();
    for (int i = PageControl1->count() - 1; i >= 0; --i)
        if (TBrowserView* v = ViewOfTab(i); v && i != active) v->SetActionsSuspended(true);
    GActiveView = ViewOfTab(active);
    // The active tab brings its assistant up to date, takes back its shortcuts and names the window.
    if (TBrowserView* v = GActiveView) {
        v->UpdateAssistant();
        v->SetActionsSuspended(false);
        v->UpdateParentCaption();
    }
}

void TfrmBrowser::SetActiveTab(QWidget* sheet)
{
    // A change of the current tab runs the page-change handling through the signal; otherwise it
    // runs here.
    if (PageControl1->currentWidget() != sheet) PageControl1->setCurrentWidget(sheet);
    else PageControl1Change();
}

void TfrmBrowser::acNewTabExecute()
{
    QWidget* sheet = InitializeTab(nullptr);
    SetActiveTab(sheet);
    if (GActiveView && GActiveView->cbAddress->isEnabled()) GActiveView->cbAddress->setFocus();
}

void TfrmBrowser::acOfferToSaveExecute()
{
    BrowserSettings().OfferToSave = !BrowserSettings().OfferToSave;
    acOfferToSave->setChecked(BrowserSettings().OfferToSave);
}

void TfrmBrowser::acGeneratePasswordExecute()
{
    QString password;
    try {
        if (ExecuteRandPass(this, password, nullptr)) CopyFieldToClipboard(nullptr, cfkText, password);
    } catch (...) {
        WipeString(password);
        throw;
    }
    WipeString(password);
}

int TfrmBrowser::FindImage(const QString& name) const
{
    for (int i = 0; i < FImages.size(); ++i)
        if (FImages[i].first == name) return i;
    return -1;
}

int TfrmBrowser::AddImage(const QString& name, const QIcon& icon)
{
    FImages.append({name, icon});
    return int(FImages.size()) - 1;
}

QIcon TfrmBrowser::Image(int index) const
{
    if (index < 0 || index >= FImages.size()) index = 0;
    return FImages.isEmpty() ? QIcon() : FImages[index].second;
}

void TfrmBrowser::UpdateTabWidth()
{
    auto* hook = PageControl1->BrowserHook();
    if (PageControl1->count() == 0) return;
    // At most 200 and at least 100 pixels (96 dpi); the lower limit wins on a narrow control.
    int width = PageControl1->width() / PageControl1->count();
    width = std::min(width, hook->Scale(200));
    width = std::max(width, hook->Scale(100));
    hook->SetTabWidth(width);
}

bool TfrmBrowser::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == PageControl1 && e->type() == QEvent::Resize) UpdateTabWidth();
    return QMainWindow::eventFilter(watched, e);
}

bool TfrmBrowser::event(QEvent* e)
{
    if (e->type() == fl::TPrivateMessageEvent::EventType()) {
        auto* m = static_cast<fl::TPrivateMessageEvent*>(e);
        if (m->Msg == WM_CLOSE_TAB) {
            // The tab style hook names the clicked tab by its index (0 is the first tab). An index
            // outside the tabs closes nothing.
            try {
                const int index = int(m->WParam);
                if (index < 0 || index >= PageControl1->count()) throw std::out_of_range("tab index");
                CloseFrame(ViewOfTab(index));
                if (PageControl1->count() == 0) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            } catch (...) {
            }
            return true;
        }
    }
    if (e->type() == QEvent::WindowTitleChange && TitleBarPanel1) {
        static_cast<TBrowserTitleBar*>(TitleBarPanel1)->Caption = windowTitle();
        TitleBarPanel1->update();
    }
    return QMainWindow::event(e);
}

void TfrmBrowser::closeEvent(QCloseEvent* e)
{
    // Freed when closed; the next request makes a new window with fresh tabs.
    if (GWindow == this) GWindow = nullptr;
    if (GActiveView && GActiveView->window() == this) GActiveView = nullptr;
    QMainWindow::closeEvent(e);
}

void TfrmBrowser::showEvent(QShowEvent* e)
{
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        if (TFLIniFile* ini = OptionsIniFile()) RestoreFormSettings(*ini, this, kSection);
    }
    QMainWindow::showEvent(e);
}

void TfrmBrowser::hideEvent(QHideEvent* e)
{
    if (TFLIniFile* ini = OptionsIniFile()) SaveFormSettings(*ini, this, kSection);
    QMainWindow::hideEvent(e);
}
