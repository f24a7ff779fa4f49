#pragma once
// A desktop toolbar window: docked along one edge of a monitor, where the desktop reserves its
// strip (on X11 a dock window with EWMH struts), optionally hidden to a 2-pixel strip that slides
// out when the pointer touches it; or an ordinary floating, always-on-top window. The top bar
// derives from it and supplies the controls.
#include "views/topbar/flAppBarGeometry.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace fl {
class TX11AppBar;
}

// The notification the desktop sends a docked bar, and its kinds (wParam).
constexpr int WM_APPBAR_NOTIFY = 0x0EC1;
enum TAppBarNotification { ABN_STATECHANGE = 0, ABN_POSCHANGED = 1, ABN_FULLSCREENAPP = 2 };
// How the bar's window became (in)active.
enum TActivateState { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

class TAppDeskBar : public QWidget {
    Q_OBJECT
public:
    // Ids of the hide-check (500 ms) and show-check (50 ms) timers.
    static constexpr int kHideTimerId = 100;
    static constexpr int kShowTimerId = 101;
    static constexpr int kHideTimerMs = 500;
    static constexpr int kShowTimerMs = 50;
    static constexpr int kSlideOutMs = 200;
    static constexpr int kSlideInMs = 400;

    // Registers the window as a desktop toolbar and starts hidden. `owner` is the main form: it
    // owns the bar's lifetime and counts as "our own" window for the activation rules.
    explicit TAppDeskBar(QWidget* owner);
    // The same; registers and starts hidden only when `asAppBar`.
    TAppDeskBar(QWidget* owner, bool asAppBar);
    ~TAppDeskBar() override;

    // 0 the primary monitor, n >= 1 the n-th of the screen list; fills `WorkArea` from it.
    void InitializeMonitor(int AMonitor);
    // Docks the bar on an edge (or floats it) with auto-hide and always-on-top as given.
    void InitializeBar(TAppBarEdge ASide, bool AAutoHide, bool AAlwaysOnTop);

    bool AlwaysOnTop() const { return FAlwaysOnTop; }
    void SetAlwaysOnTop(bool value);
    int DefaultBarWidth() const { return FDefaultBarWidth; }
    void SetDefaultBarWidth(int value) { FDefaultBarWidth = value; }
    int DefaultBarHeight() const { return FDefaultBarHeight; }
    void SetDefaultBarHeight(int value) { FDefaultBarHeight = value; }

    TAppBarEdge Side() const { return FSide; }
    bool AutoHide() const { return FAutoHide; }
    bool Hiding() const { return FHiding; }
    bool Registered() const { return FRegistered; }
    bool Docked() const { return AppBarDocked(FSide); }
    // The work area of the chosen monitor (empty until InitializeMonitor), the rectangle of the
    // shown bar and the strip reserved at the edge (empty while not docked).
    QRect WorkArea() const { return FWorkArea; }
    QRect BarRect() const { return FBarRect; }
    QRect ReservedRect() const { return FReservedRect; }
    // A slide between the shown and the hidden rectangle is running.
    bool Sliding() const { return FSlideTimer.isActive(); }
    // Whether docking at an edge is possible here (an X11 desktop, or a test platform); on
    // Wayland only the floating bar exists.
    static bool DockingAvailable();

    // Delivers WM_ACTIVATE after the current event (the bar posts it to itself to stay out);
    // `other` as for WMActivate (none: a window of another program).
    void PostActivate(TActivateState state, QWidget* other = nullptr);
    // A desktop notification as the desktop would send it (wParam, lParam).
    void SendAppBarNotify(int wParam, int lParam);

signals:
    // The bar finished sliding out (false) or in to its strip (true).
    void SlideFinished(bool hidden);

protected:
    // WM_ACTIVATE: `other` is the window that becomes active (deactivation) or was active before.
    virtual void WMActivate(TActivateState state, QWidget* other);
    // WM_APPBAR_NOTIFY from the desktop.
    virtual void WMAppBarNotify(int wParam, int lParam);
    // The monitor layout or resolution changed (WM_DISPLAYCHANGE); nothing here.
    virtual void WMDisplayChange();
    // The window was moved or resized.
    virtual void WMWindowPosChanged();
    // The hide-check and show-check timers (ids 100 and 101).
    virtual void WMTimer(int id);
    // Whether the foreground window keeps a shown auto-hide bar out: the bar itself, the main
    // form, or a window whose parent is one of them (drop-downs of the bar).
    virtual bool IsOwnForegroundWindow(QWidget* window) const;
    // The pointer is over the window (a hidden bar: its strip).
    void MouseOverBar();

    void RegisterBar();
    void UnregisterBar();
    void SetBarPos(TAppBarEdge edge, const QRect& r);
    void UpdateBarPosition();
    void HideBar();
    void ShowBar();
    void StartHideTimer();
    void StartShowTimer();
    void SlideWindow(const QRect& target);

    QWidget* MainForm() const { return FMainForm.data(); }

    // Activation, pointer, move, show and timer events reach the handlers above from here; a
    // derived form that overrides it passes the event on.
    bool event(QEvent* event) override;

private:
    void SetDefaults();
    void ApplyZOrder(bool activate);
    void ApplyWindowKind();
    void ApplyStrut();
    void MoveWindow(const QRect& r);
    void SlideStep();
    void ConnectScreen(QScreen* screen);

    bool FRegistered = false;
    TAppBarEdge FSide = abeFloating;
    bool FAutoHide = false;
    bool FAlwaysOnTop = true;
    int FDefaultBarHeight = 30;
    int FDefaultBarWidth = 800;
    bool FHiding = false;

    QRect FBarRect;
    QRect FWorkArea;
    QRect FReservedRect;
    int FMonitor = 0;
    QPointer<QWidget> FMainForm;
    QPointer<QScreen> FScreen;

    QBasicTimer FHideTimer;
    QBasicTimer FShowTimer;
    QTimer FSlideTimer;
    QElapsedTimer FSlideClock;
    TAppBarSlide FSlide;
    QRect FSlideTarget;
    bool FPlacing = false;
    bool FDockType = false;
    bool FKindSet = false;

    std::unique_ptr<fl::TX11AppBar> FX11;
};
