#pragma once
// Foreign top-level windows of the X11 desktop.
#include <QStringList>

namespace fl {
// Titles of the desktop's visible top-level windows (the window manager's client list, or the
// mapped children of the root window without one); empty without an X11 display.
QStringList X11WindowTitles();
} // namespace fl
