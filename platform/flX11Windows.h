#pragma once
// Foreign top-level windows of the X11 desktop.
#include <QRect>
#include <QStringList>
#include <cstdint>

namespace fl {
// Titles of the desktop's visible top-level windows (the window manager's client list, or the
// mapped children of the root window without one); empty without an X11 display.
QStringList X11WindowTitles();
// The window the window manager reports as the active one (_NET_ACTIVE_WINDOW); 0 when it
// reports none or there is no X11 display.
uint32_t X11ActiveWindow();
// The title of a window, at most 255 characters; empty when it has none or is gone.
QString X11WindowTitle(uint32_t window);
// Whether a Ctrl, Alt, AltGr or Shift key is held down on the keyboard at this moment (the key
// map of the server, so it sees keys held for other programs); false without an X11 display.
bool X11ModifierKeysDown();
// Asks the window manager to activate a window (_NET_ACTIVE_WINDOW, as a pager would); false
// without an X11 display or for window 0.
bool X11ActivateWindow(uint32_t window);
// A window's frame on the root window; an empty rectangle when it is gone or there is no display.
QRect X11WindowRect(uint32_t window);
} // namespace fl
