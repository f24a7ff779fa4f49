#pragma once
// The foreground window of the X11 desktop, also without a window manager.
#include <cstdint>

namespace fl {
// The window manager's active window (X11ActiveWindow); without a window manager that announces
// one, the top-level window that holds the input focus. 0 without an X11 display or when no
// window is active.
uint32_t X11ForegroundWindow();
// Whether the window still exists on the display.
bool X11WindowExists(uint32_t window);
} // namespace fl
