#pragma once
// The foreground window of the X11 desktop, also without a window manager.
#include <cstdint>

namespace fl {
// The window manager's active window (X11ActiveWindow); without a window manager that announces
// one, the top-level window that holds the input focus. 0 without an X11 display or when no
// window is active.
uint32_t X11ForegroundWindow();
// Where keyboard input goes: the window manager's active window (0 without one that announces
// it) and the top-level window that holds the input focus (0 when the focus is on no window).
// Typing into one window compares it before each key.
struct TX11KeyboardTarget {
    uint32_t Active = 0;
    uint32_t FocusTopLevel = 0;
    bool operator==(const TX11KeyboardTarget&) const = default;
};
TX11KeyboardTarget X11KeyboardTarget();
// The top-level window that holds the window (the child of the root window: a window manager's
// frame, or the window itself without one); 0 when it is gone or there is no display.
uint32_t X11TopLevelOf(uint32_t window);
// Whether keyboard input goes into the window: the input focus lies inside its top-level window
// and a window manager that announces the active window has it (or its frame) active.
bool X11KeyboardIn(const TX11KeyboardTarget& target, uint32_t window);
// Whether a switch of the keyboard has come to rest: where a window manager announces the active
// window, the input focus lies in it (a manager passes through "focus moved, no active window
// yet" while it switches); without one, always.
bool X11KeyboardSettled(const TX11KeyboardTarget& target);
// Whether the window still exists on the display.
bool X11WindowExists(uint32_t window);
} // namespace fl
