#pragma once
// Raises a window and gives it the keyboard focus, as a window manager does on a click into it
// (the test servers run none). Returns once the server has done it.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

inline void RaiseAndFocus(uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}
