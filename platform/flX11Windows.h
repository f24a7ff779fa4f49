#pragma once
// Foreign top-level windows of the X11 desktop.
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace fl {
// The desktop's top-level client windows: the window manager's client list, or without one the
// mapped children of the root window that are not override-redirect (menus, tooltips).
std::vector<uint32_t> X11TopLevelWindows(xcb_connection_t* conn, uint32_t root);
// Titles of the desktop's visible top-level windows (the window manager's client list, or the
// mapped children of the root window without one); empty without an X11 display.
QStringList X11WindowTitles();
// The window the window manager reports as the active one (_NET_ACTIVE_WINDOW); 0 when it
// reports none or there is no X11 display.
uint32_t X11ActiveWindow();
// The title of a window, at most 255 characters; empty when it has none or is gone.
QString X11WindowTitle(uint32_t window);
// The client window under a screen point: descends from the root window through the children
// that contain the point to the first one a window manager marked as a client (WM_STATE);
// without such a mark the top-level window under the point. 0 over the bare desktop or without
// an X11 display.
uint32_t X11ClientWindowAt(const QPoint& screenPoint);
// Whether a Ctrl, Alt, AltGr or Shift key is held down on the keyboard at this moment (the key
// map of the server, so it sees keys held for other programs); false without an X11 display.
bool X11ModifierKeysDown();
// A window's frame on the root window; an empty rectangle when it is gone or there is no display.
QRect X11WindowRect(uint32_t window);
} // namespace fl

namespace fl {
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW); without a manager that
// supports it, raises the window and gives it the input focus. False without an X11 display.
// viaWindowManager: whether the manager was asked.
bool X11RequestActivation(uint32_t window, bool* viaWindowManager = nullptr);
} // namespace fl
