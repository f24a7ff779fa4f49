#include "views/topbar/flAppBar.h"

#include "platform/flX11AppBar.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

namespace {

// Frame step of a slide; the slide itself is timed by the clock, not by the steps.
constexpr int kSlideStepMs = 10;

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The test platforms have no stacking order (and warn on every raise).
void RaiseOnTop(QWidget* w)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) w->raise();
}

} // namespace

TAppDeskBar::TAppDeskBar(QWidget* owner) : TAppDeskBar(owner, true) {}

TAppDeskBar::TAppDeskBar(QWidget* owner, bool asAppBar)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FMainForm(owner)
{
    SetDefaults();
    setMouseTracking(true);
    FSlideTimer.setInterval(kSlideStepMs);
    connect(&FSlideTimer, &QTimer::timeout, this, &TAppDeskBar::SlideStep);
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { WMDisplayChange(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { WMDisplayChange(); });
    if (OnX11()) {
        FX11 = std::make_unique<fl::TX11AppBar>();
        if (!FX11->Valid()) FX11.reset();
    }
    if (asAppBar) {
        RegisterBar();
        FHiding = true;
    }
}

TAppDeskBar::~TAppDeskBar()
{
    if (FRegistered) UnregisterBar();
}

void TAppDeskBar::SetDefaults()
{
    FSide = abeFloating;
    FAutoHide = false;
    FAlwaysOnTop = true;
    const int ppi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    FDefaultBarWidth = ppi * 800 / 96;
    FDefaultBarHeight = ppi * 30 / 96;
}

bool TAppDeskBar::DockingAvailable()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TAppDeskBar::RegisterBar()
{
    if (FRegistered) return;
    if (!DockingAvailable()) return;
    if (OnX11()) {
        if (!FX11) return;
        // A full-screen window opening or closing reaches the bar as the desktop's notification.
        FX11->WatchFullScreen([this](bool opened) { SendAppBarNotify(ABN_FULLSCREENAPP, opened ? 1 : 0); });
    }
    FRegistered = true;
    ApplyWindowKind();
}

void TAppDeskBar::UnregisterBar()
{
    FRegistered = false;
    if (FX11 && internalWinId()) FX11->ClearStrut(uint32_t(internalWinId()));
    FReservedRect = QRect();
    if (FX11) FX11->WatchFullScreen(nullptr);
}

// The dock mark belongs on the window before it is mapped (InitializeBar runs while the bar is
// being shown); window managers that follow later changes of the mark see them too. A bar that
// does not dock is a tool window; neither kind gets a task bar entry.
void TAppDeskBar::ApplyWindowKind()
{
    if (!FX11) return;
    const bool dock = FRegistered && AppBarDocked(FSide);
    // Without a native window the mark waits for the show (a dock needs its window now).
    if (!internalWinId() && !dock) return;
    if (FKindSet && dock == FDockType) return;
    FX11->SetDockType(uint32_t(winId()), dock);
    FDockType = dock;
    FKindSet = true;
}

void TAppDeskBar::InitializeMonitor(int AMonitor)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (AMonitor >= 1 && AMonitor <= screens.size()) screen = screens.at(AMonitor - 1);
    if (!screen) return;
    ConnectScreen(screen);
    const int own = FReservedRect.isEmpty()
                        ? 0
                        : ((FSide == abeLeft || FSide == abeRight) ? FReservedRect.width() : FReservedRect.height());
    FWorkArea = AppBarWorkAreaWithoutOwnStrip(screen->availableGeometry(), screen->geometry(), FSide, own);
}

void TAppDeskBar::ConnectScreen(QScreen* screen)
{
    if (FScreen == screen) return;
    if (FScreen) disconnect(FScreen, nullptr, this, nullptr);
    FScreen = screen;
    connect(screen, &QScreen::geometryChanged, this, [this] { WMDisplayChange(); });
    // Another dock appearing or going changes the work area: the desktop's position change.
    connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        if (FRegistered) SendAppBarNotify(ABN_POSCHANGED, 0);
    });
}

void TAppDeskBar::InitializeBar(TAppBarEdge ASide, bool AAutoHide, bool AAlwaysOnTop)
{
    if (AppBarDocked(ASide) && !DockingAvailable()) {
        static bool told = false;
        if (!told) {
            told = true;
            qInfo("Docking the top bar at a screen edge needs an X11 desktop; on Wayland it floats.");
        }
        ASide = abeFloating;
    }
    // Docking anew ends a slide between the old rectangles.
    FSlideTimer.stop();
    FSide = ASide;
    FAutoHide = AAutoHide;
    FAlwaysOnTop = AAlwaysOnTop;
    // No other program's auto-hide bar is ever reported on this desktop, so the wish stands.
    ApplyWindowKind();
    const QSize defaults(FDefaultBarWidth, FDefaultBarHeight);
    const QRect r = AppBarInitialRect(FSide, FWorkArea, FDefaultBarHeight, geometry(), defaults);
    FBarRect = r;
    // A docked auto-hide bar starts out and hides once the pointer is gone and none of our
    // windows is active: a dock window need not ever be activated, so deactivation alone would
    // leave it out.
    const bool slideIn = Docked() && FAutoHide;
    if (slideIn) FHiding = false;
    SetBarPos(FSide, r);
    ApplyZOrder(false);
    if (slideIn) StartHideTimer();
}

void TAppDeskBar::SetBarPos(TAppBarEdge edge, const QRect& r)
{
    FSide = edge;
    const TAppBarPlacement p = AppBarPlace(edge, r, FWorkArea, FAutoHide, QSize(FDefaultBarWidth, FDefaultBarHeight));
    FReservedRect = (FRegistered && AppBarDocked(edge)) ? p.Reserved : QRect();
    ApplyStrut();
    if (!FAutoHide) FBarRect = p.Bar;
    // A hidden bar stays on its strip when the desktop moves it; a running slide ends where the
    // bar belongs anyway.
    if (Sliding()) return;
    MoveWindow(FHiding && FAutoHide && AppBarDocked(edge) ? AppBarHiddenRect(edge, FBarRect) : FBarRect);
}

void TAppDeskBar::ApplyStrut()
{
    if (!FX11) return;
    if (FReservedRect.isEmpty()) {
        if (internalWinId()) FX11->ClearStrut(uint32_t(internalWinId()));
        return;
    }
    const uint32_t window = uint32_t(winId());
    // Struts count device pixels of the root window.
    const qreal dpr = devicePixelRatioF();
    const QRect native(qRound(FReservedRect.x() * dpr), qRound(FReservedRect.y() * dpr),
                       qRound(FReservedRect.width() * dpr), qRound(FReservedRect.height() * dpr));
    FX11->SetStrut(window, int(FSide), native);
}

void TAppDeskBar::MoveWindow(const QRect& r)
{
    if (r.isEmpty()) return;
    FPlacing = true;
    if (r.height() < minimumHeight() || r.width() < minimumWidth()) setMinimumSize(0, 0);
    setGeometry(r);
    FPlacing = false;
}

void TAppDeskBar::UpdateBarPosition()
{
    const QRect r = AppBarUpdateRect(FSide, FWorkArea, FAutoHide, QSize(FDefaultBarWidth, FDefaultBarHeight), geometry());
    if (FAutoHide) FBarRect = r;
    SetBarPos(FSide, r);
}

void TAppDeskBar::SetAlwaysOnTop(bool value)
{
    FAlwaysOnTop = value;
    ApplyZOrder(false);
}

// Stays-on-top as a window-manager state; changing it must not hide and re-show the window.
void TAppDeskBar::ApplyZOrder(bool /*activate*/)
{
    Qt::WindowFlags f = windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, FAlwaysOnTop);
    if (f != windowFlags()) {
        overrideWindowFlags(f);
        if (QWindow* w = windowHandle()) w->setFlags(f);
    }
    if (FAlwaysOnTop && isVisible()) RaiseOnTop(this);
}

void TAppDeskBar::HideBar()
{
    if (!FAutoHide || !Docked()) return;
    FHideTimer.stop();
    const QRect strip = AppBarHiddenRect(FSide, FBarRect);
    FHiding = true;
    SlideWindow(strip);
}

void TAppDeskBar::ShowBar()
{
    FHiding = false;
    SlideWindow(FBarRect);
    StartHideTimer();
}

void TAppDeskBar::StartHideTimer()
{
    if (FAutoHide) FHideTimer.start(kHideTimerMs, this);
}

void TAppDeskBar::StartShowTimer()
{
    if (FAutoHide && FHiding) FShowTimer.start(kShowTimerMs, this);
}

void TAppDeskBar::MouseOverBar()
{
    if (Docked() && FAutoHide) StartShowTimer();
}

void TAppDeskBar::SlideWindow(const QRect& target)
{
    FSlideTimer.stop();
    const QRect current = geometry();
    FSlideTarget = target;
    FSlide = AppBarSlidePlan(current, target);
    if (current == target || !isVisible() || target.isEmpty()) {
        MoveWindow(target);
        emit SlideFinished(FHiding);
        return;
    }
    if (FSlide.Growing) {
        MoveWindow(FSlide.Start);
        if (FAlwaysOnTop) RaiseOnTop(this);
    }
    FSlideClock.start();
    FSlideTimer.start();
}

void TAppDeskBar::SlideStep()
{
    const qint64 elapsed = FSlideClock.elapsed();
    if (elapsed > FSlide.DurationMs) {
        FSlideTimer.stop();
        MoveWindow(FSlideTarget);
        if (FAlwaysOnTop) RaiseOnTop(this);
        emit SlideFinished(FHiding);
        return;
    }
    FPlacing = true;
    move(AppBarSlidePoint(FSlide, elapsed));
    FPlacing = false;
}

void TAppDeskBar::PostActivate(TActivateState state, QWidget* other)
{
    QMetaObject::invokeMethod(
        this, [this, state, guard = QPointer<QWidget>(other)] { WMActivate(state, guard.data()); },
        Qt::QueuedConnection);
}

void TAppDeskBar::SendAppBarNotify(int wParam, int lParam)
{
    WMAppBarNotify(wParam, lParam);
}

bool TAppDeskBar::IsOwnForegroundWindow(QWidget* window) const
{
    if (!window) return false;
    const QWidget* main = FMainForm.data();
    if (window == this || (main && window == main)) return true;
    const QWidget* parent = window->parentWidget();
    return parent && (parent == this || (main && parent == main));
}

void TAppDeskBar::WMActivate(TActivateState state, QWidget* other)
{
    if (!Docked()) return;
    if (state == WA_INACTIVE) {
        if (!IsOwnForegroundWindow(other)) HideBar();
    } else if (state == WA_CLICKACTIVE) {
        ShowBar();
        FHideTimer.stop();
    }
}

void TAppDeskBar::WMAppBarNotify(int wParam, int lParam)
{
    if (!Docked()) return;
    switch (wParam) {
    case ABN_STATECHANGE: ApplyZOrder(false); break;
    case ABN_POSCHANGED: UpdateBarPosition(); break;
    case ABN_FULLSCREENAPP:
        // Opening: keep the bar's own state; closing: an always-on-top bar comes back on top.
        if (lParam != 0 || FAlwaysOnTop) ApplyZOrder(false);
        break;
    default: break;
    }
}

void TAppDeskBar::WMDisplayChange() {}

void TAppDeskBar::WMWindowPosChanged()
{
    // The struts follow the reserved strip, not the window, so a move needs nothing further.
}

void TAppDeskBar::WMTimer(int id)
{
    if (!Docked()) return;
    if (id == kHideTimerId) {
        if (!FAutoHide || FHiding) return;
        if (frameGeometry().contains(QCursor::pos())) return;
        if (isActiveWindow()) return;
        if (IsOwnForegroundWindow(QApplication::activeWindow())) return;
        FHideTimer.stop();
        HideBar();
    } else if (id == kShowTimerId) {
        FShowTimer.stop();
        if (FAutoHide && FHiding && frameGeometry().contains(QCursor::pos())) ShowBar();
    }
}

bool TAppDeskBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Before the window is mapped: a docked bar must be marked as a dock by then.
        ApplyWindowKind();
        break;
    case QEvent::ActivationChange:
        if (isActiveWindow())
            WMActivate(QGuiApplication::mouseButtons() != Qt::NoButton ? WA_CLICKACTIVE : WA_ACTIVE, nullptr);
        else
            WMActivate(WA_INACTIVE, QApplication::activeWindow());
        break;
    case QEvent::Enter:
    case QEvent::MouseMove:
        MouseOverBar();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (!FPlacing && Docked()) WMWindowPosChanged();
        break;
    case QEvent::Timer: {
        const int timerId = static_cast<QTimerEvent*>(event)->timerId();
        if (timerId == FHideTimer.timerId()) {
            WMTimer(kHideTimerId);
            return true;
        }
        if (timerId == FShowTimer.timerId()) {
            WMTimer(kShowTimerId);
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}
