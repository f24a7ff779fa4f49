// The top bar window: creation, showing and hiding, activation, the floating drag and the timers.
#include "views/topbar/flTopBar.h"

#include "platform/flWait.h"
#include "services/flIniFile.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "services/_langman.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

namespace {

TfrmTopBar* GTopBarForm = nullptr;

} // namespace

TfrmTopBar* TopBarForm() { return GTopBarForm; }
void SetTopBarForm(TfrmTopBar* bar) { GTopBarForm = bar; }

TfrmTopBar::TfrmTopBar(QWidget* AOwner, bool AsAppBar) : TAppDeskBar(AOwner, AsAppBar) { FormCreate(); }

TfrmTopBar::TfrmTopBar(QWidget* AOwner) : TAppDeskBar(AOwner) { FormCreate(); }

TfrmTopBar::~TfrmTopBar() { FormDestroy(); }

void TfrmTopBar::ShowFormError(const QString& message)
{
    MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(), message, TDialogIcon::Warning);
}

void TfrmTopBar::FormCreate()
{
    setObjectName(QStringLiteral("frmTopBar"));
    setProperty("HelpKeyword", QStringLiteral("topbar-mode"));
    setFont(QFont(QStringLiteral("Segoe UI")));
    try {
        CreateControls();
        CreateActions();
        CreateButtons();
        // The focus button stays out of sight; the bar starts at the screen's top left.
        btnDummy->move(-1000, btnDummy->y());
        move(0, 0);
        cbFolder->clear();
        cbFolder->addItem(QString());
        // The first ApplyOptions places the bar by its mode; later ones only bring it to the front.
        FFirstTime = true;
        // The pickers' lists show as many rows as the folder drop-down is high (at least 8).
        const int r = std::max(fontMetrics().height() + 4, 18);
        const int lines = Options().TopBarGroupsDropDownHeight / r > 7 ? Options().TopBarGroupsDropDownHeight / r : 8;
        cbEntry->setMaxVisibleItems(lines);
        cbDatabases->setMaxVisibleItems(lines);
        // The texts of the language; again when it changes.
        siLang.OnChangeLanguage = [this] { LanguageChanged(); };
        siLang.Attach(this);
        UpdateTexts();
        InitPickers();
        InitFieldTransfer();
        LoadToolbar();
        // The window colours follow the style; the option's own colours paint over it.
        for (QWidget* w : {Panel1, static_cast<QWidget*>(ToolBar1), static_cast<QWidget*>(lblDatabase),
                           static_cast<QWidget*>(lblFolder), static_cast<QWidget*>(lblEntry)})
            w->setAutoFillBackground(!Options().DefaultColor);
    } catch (const std::exception& e) {
        ShowFormError(QString::fromUtf8(e.what()));
    }
}

void TfrmTopBar::CreateControls()
{
    auto* outer = new QVBoxLayout(this);
    // Padding 2 on every side.
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);
    outer->setSizeConstraint(QLayout::SetNoConstraint);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(Panel1, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto label = [this](const char* name, const QString& text) {
        auto* l = Named(new QLabel(text, Panel1), name);
        return l;
    };
    auto combo = [this](const char* name, int tag) {
        auto* c = Make<TComboBoxEx>(Panel1, name);
        c->setProperty("Tag", tag);
        return c;
    };
    Image1 = label("Image1", QString());
    lblDatabase = label("lblDatabase", QString());
    cbDatabases = combo("cbDatabases", 0);
    lblFolder = label("lblFolder", QString());
    cbFolder = combo("cbFolder", 100);
    lblEntry = label("lblEntry", QString());
    cbEntry = combo("cbEntry", 0);
    edtSearch = new QLineEdit(Panel1);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    QFont italic = edtSearch->font();
    italic.setItalic(true);
    edtSearch->setFont(italic);
    edtSearchRightButton = edtSearch->addAction(QIcon(), QLineEdit::TrailingPosition);
    edtSearchRightButton->setObjectName(QStringLiteral("edtSearchRightButton"));
    if (dmStorage) edtSearchRightButton->setIcon(dmStorage->svgSmall.Icon(63));
    ToolBar1 = new TTopBarToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    for (QWidget* w : std::initializer_list<QWidget*>{Image1, lblDatabase, cbDatabases, lblFolder, cbFolder, lblEntry,
                                                      cbEntry, edtSearch, ToolBar1})
        row->addWidget(w, 0, Qt::AlignVCenter);
    // The labels move a floating bar as the panel does.
    for (QWidget* w : std::initializer_list<QWidget*>{Panel1, Image1, lblDatabase, lblFolder, lblEntry})
        w->installEventFilter(this);

    // Outside the panel.
    vtFolders = new QTreeView(this);
    vtFolders->setObjectName(QStringLiteral("vtFolders"));
    vtFolders->hide();
    vtSearch = new QTreeView(this);
    vtSearch->setObjectName(QStringLiteral("vtSearch"));
    vtSearch->hide();
    btnDummy = new QToolButton(this);
    btnDummy->setObjectName(QStringLiteral("btnDummy"));
    btnDummy->setGeometry(-1000, 0, 2, 2);
    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    RefreshTimer->setInterval(100);
    connect(RefreshTimer, &QTimer::timeout, this, [this] { RefreshTimerTimer(); });
    DragDetectTimer = new QTimer(this);
    DragDetectTimer->setObjectName(QStringLiteral("DragDetectTimer"));
    DragDetectTimer->setInterval(200);
    pmFavorites = Make<QMenu>(this, "pmFavorites");
    pmCustomFields = Make<QMenu>(this, "pmCustomFields");
    pmGlobalFields = Make<QMenu>(this, "pmGlobalFields");
    pmTANs = Make<QMenu>(this, "pmTANs");
    pmCustomize = Make<QMenu>(this, "pmCustomize");
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pmCustomizePopup();
        pmCustomize->popup(Panel1->mapToGlobal(pos));
    });
}

QAction* TfrmTopBar::Action(const QString& name) const
{
    for (QAction* a : actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

QToolButton* TfrmTopBar::ButtonByTag(int tag) const
{
    for (int i = 0; i < ToolBar1->ButtonCount(); ++i)
        if (ToolBar1->Button(i)->property("Tag").toInt() == tag) return ToolBar1->Button(i);
    return nullptr;
}

int TfrmTopBar::ScaleToMain(int value) const
{
    // The bar's pixels per inch over the main window's: both follow the same screen scale here
    // unless the bar stands on another monitor.
    const QWidget* main = MainWindow();
    const qreal mainDpi = main ? main->logicalDpiX() : logicalDpiX();
    return mainDpi > 0 ? int(qRound(value * logicalDpiX() / mainDpi)) : value;
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void TfrmTopBar::showEvent(QShowEvent* e)
{
    TAppDeskBar::showEvent(e);
    if (!e->spontaneous()) {
        WatchMonitorDpi();
        FormShow();
    }
}

void TfrmTopBar::WatchMonitorDpi()
{
    QWindow* window = windowHandle();
    if (!window || FMonitorDpi > 0) return;
    FMonitorDpi = window->screen() ? window->screen()->logicalDotsPerInch() : 96;
    auto check = [this] {
        const QScreen* s = windowHandle() ? windowHandle()->screen() : nullptr;
        if (!s || qFuzzyCompare(s->logicalDotsPerInch(), FMonitorDpi)) return;
        FMonitorDpi = s->logicalDotsPerInch();
        FormAfterMonitorDpiChanged();
    };
    connect(window, &QWindow::screenChanged, this, [this, check](QScreen* s) {
        if (s) connect(s, &QScreen::logicalDotsPerInchChanged, this, check);
        check();
    });
    if (QScreen* s = window->screen()) connect(s, &QScreen::logicalDotsPerInchChanged, this, check);
}

void TfrmTopBar::hideEvent(QHideEvent* e)
{
    TAppDeskBar::hideEvent(e);
    if (!e->spontaneous()) FormHide();
}

void TfrmTopBar::closeEvent(QCloseEvent* e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    TAppDeskBar::closeEvent(e);
}

void TfrmTopBar::FormShow()
{
    // Whatever happens, the main window goes.
    struct THideMain {
        ~THideMain()
        {
            if (TfrmMain* m = MainWindow()) m->hide();
        }
    } hideMain;
    try {
        // No drag is going on; the hidden button takes the focus, so no picker has it.
        InMove = false;
        btnDummy->setFocus();
        // The bar has no taskbar entry of its own (a tool window); it comes to the front.
        raise();
        activateWindow();
        ApplyOptions();
        KeepOnScreen();
        // Asked to start minimized: the main window's minimize, once the show is over. Otherwise a
        // floating bar (mode 0) keeps itself above other programs.
        if (FMustMinimize) {
            FMustMinimize = false;
            // After the show has ended: the minimize hides this very window.
            QMetaObject::invokeMethod(
                this,
                [] {
                    if (TfrmMain* m = MainWindow())
                        if (QAction* a = m->Action(QStringLiteral("acMinimize"))) a->trigger();
                },
                Qt::QueuedConnection);
        } else if (Options().TopBarMode == 0) {
            RefreshTimer->start();
        }
        UpdateButtons();
    } catch (const std::exception& e) {
        ShowFormError(QString::fromUtf8(e.what()));
    }
}

void TfrmTopBar::FormHide()
{
    RefreshTimer->stop();
    SaveToolbar();
    if (FFormStorageActive)
        if (TFLIniFile* ini = OptionsIniFile()) SaveFormSettings(*ini, this, QStringLiteral("TopBar"));
}

void TfrmTopBar::SetFormStorageActive(bool value)
{
    FFormStorageActive = value;
    if (value)
        if (TFLIniFile* ini = OptionsIniFile()) RestoreFormSettings(*ini, this, QStringLiteral("TopBar"));
    KeepOnScreen();
}

void TfrmTopBar::InitTopBar(TPassFile* APassFile)
{
    struct TLoading {
        bool& Flag;
        ~TLoading() { Flag = false; }
    } loading{FLoading};
    FLoading = true;
    WorkingFile = APassFile;
    FillDatabases();
    InitTrees();
    SetFormStorageActive(Options().TopBarPosition == 1 && Options().TopBarMode == 0);
    if (!FFormStorageActive) move(WorkArea().left(), y());
}

void TfrmTopBar::KeepOnScreen()
{
    if (FullScreen) return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const int screenHeight = primary->geometry().height();
    int left = x(), top = y();
    if (top + height() > screenHeight) top = screenHeight - height();
    if (top < 0) top = 0;
    const int total = GetTotalMonitorWidth();
    if (left + width() > total) left = total - width();
    if (left < 0) left = 0;
    if (left != x() || top != y()) move(left, top);
}

// ---------------------------------------------------------------------------------------------
// Activation, timers and the display

bool TfrmTopBar::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate: FormActivate(); break;
    case QEvent::WindowDeactivate: {
        FormDeactivate();
        // A window of another program or of the client other than the bar: the search list goes.
        const QWidget* active = QApplication::activeWindow();
        if (!active || (active != this && active->parentWidget() != this)) CloseSearchDropDown();
        break;
    }
    default: break;
    }
    return TAppDeskBar::event(e);
}

void TfrmTopBar::FormActivate() { RefreshTimer->start(); }

void TfrmTopBar::FormDeactivate() { RefreshTimer->stop(); }

bool TfrmTopBar::FormCloseQuery()
{
    RefreshTimer->stop();
    return true;
}

void TfrmTopBar::FormDestroy()
{
    if (GTopBarForm == this) GTopBarForm = nullptr;
}

void TfrmTopBar::RefreshTimerTimer()
{
    // Another program is in front: the bar goes on top again.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) raise();
}

void TfrmTopBar::FormAfterMonitorDpiChanged()
{
    FFirstTime = true;
    ApplyOptions();
    PostActivate(WA_CLICKACTIVE);
}

void TfrmTopBar::WMDisplayChange()
{
    if (!FullScreen) return;
    const TfrmMain* main = MainWindow();
    FMustMinimize = IsMinimized || (main && main->isMinimized());
    // The switch back to the main window sees the flag and leaves both windows; it clears it.
    SetTopBarRebuilding(true);
    const bool storage = FFormStorageActive;
    FFormStorageActive = false;
    QPointer<TfrmTopBar> self(this);
    acRestore->trigger();
    // A Restore refused while a dialog is open did not see it.
    SetTopBarRebuilding(false);
    if (!self) return;
    FFormStorageActive = storage;
    // The bar docks again on the changed display.
    FFirstTime = true;
    ApplyOptions();
}

// ---------------------------------------------------------------------------------------------
// Dragging a floating bar by its panel

bool TfrmTopBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Panel1 || watched == Image1 || watched == lblDatabase || watched == lblFolder ||
        watched == lblEntry) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // A window manager may leave Qt with a stale window position (seen: 0,0 while the bar
            // sits elsewhere); the press tells where the window really is, and the drag adds to that.
            const QPoint origin =
                me->globalPosition().toPoint() - static_cast<QWidget*>(watched)->mapTo(this, me->position().toPoint());
            if (!FullScreen && origin != pos()) move(origin);
            Panel1MouseDown(me->button(), me->globalPosition().toPoint());
            return false;
        }
        case QEvent::MouseMove:
            Panel1MouseMove(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            return false;
        case QEvent::MouseButtonRelease: Panel1MouseUp(); return false;
        default: break;
        }
    }
    return TAppDeskBar::eventFilter(watched, e);
}

void TfrmTopBar::Panel1MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    // The pressed control holds the mouse until the release; positions are global, so the move
    // does not depend on which control was pressed.
    if (button == Qt::LeftButton && !FullScreen) {
        InMove = true;
        startX = pos.x();
        startY = pos.y();
    }
    CloseSearchDropDown();
}

void TfrmTopBar::Panel1MouseMove(const QPoint& pos)
{
    if (!InMove || FullScreen) return;
    move(x() + pos.x() - startX, y() + pos.y() - startY);
    startX = pos.x();
    startY = pos.y();
}

void TfrmTopBar::Panel1MouseUp()
{
    if (!InMove || FullScreen) return;
    KeepOnScreen();
    InMove = false;
}

void TfrmTopBar::pmCustomizePopup()
{
    acLargeIcons->setChecked(Options().LargeTopbarButtons);
    acSmallIcons->setChecked(!Options().LargeTopbarButtons);
}
