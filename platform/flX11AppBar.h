#pragma once
// Docking a window at a screen edge on X11: the EWMH dock window type, the strut that reserves
// its strip (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT, measured from the root window's edges) and
// the watch over the active window's full-screen state.
#include <QByteArray>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace fl {

// The edge codes of a docked bar: 0 left, 1 top, 2 right, 3 bottom.
// The twelve _NET_WM_STRUT_PARTIAL values (left, right, top, bottom, then the start and end of
// each along its edge) that reserve `reserved` at `edge` of a root window of `root` size; all 0
// for an empty rectangle or another edge.
std::array<uint32_t, 12> X11StrutPartial(int edge, const QRect& reserved, const QSize& root);

class TX11AppBar {
public:
    // Opens a connection of its own to $DISPLAY; `Valid` is false without one.
    TX11AppBar();
    ~TX11AppBar();
    TX11AppBar(const TX11AppBar&) = delete;
    TX11AppBar& operator=(const TX11AppBar&) = delete;

    bool Valid() const { return FConn != nullptr; }
    QSize RootSize() const { return FRootSize; }

    // Marks the window as a dock (_NET_WM_WINDOW_TYPE_DOCK) or a tool window (a floating bar),
    // kept off task bars and pagers either way; best before the window is mapped.
    void SetDockType(uint32_t window, bool dock);
    // Reserves `reserved` at `edge` (root coordinates); an empty rectangle removes the struts.
    void SetStrut(uint32_t window, int edge, const QRect& reserved);
    void ClearStrut(uint32_t window);

    // `changed(true)` when the active window turns full-screen, `changed(false)` when the
    // full-screen window stops being active or leaves full screen; from the event loop. An empty
    // function ends the watch.
    void WatchFullScreen(std::function<void(bool)> changed);

private:
    void ReadEvents();
    uint32_t Atom(const char* name);
    void FollowActiveWindow();
    bool FullScreenNow();
    void EventsMayBeQueued();

    xcb_connection_t* FConn = nullptr;
    uint32_t FRoot = 0;
    QSize FRootSize;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void(bool)> FFullScreenChanged;
    uint32_t FWatchedWindow = 0;
    bool FFullScreen = false;
    std::map<std::string, uint32_t> FAtoms;
};

// A CARDINAL property of a window (0 for the root window) as 32-bit values; empty when it is not
// set or there is no X11 display.
std::vector<uint32_t> X11CardinalProperty(uint32_t window, const char* name);
// The atoms of an ATOM-list property of a window, by name; empty when not set.
std::vector<QByteArray> X11AtomListProperty(uint32_t window, const char* name);

} // namespace fl
