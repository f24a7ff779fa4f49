/*
 * Injects pointer motion and button events over one X connection, each followed by a round trip,
 * so a call returns only after the server has taken its event.
 */
#pragma once
// Pointer input as a mouse would make it, through the XTEST extension of the X server in $DISPLAY.
#include <QPoint>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>

class FakeMouse {
public:
    FakeMouse() : FConn(xcb_connect(nullptr, nullptr)) {}
    ~FakeMouse() { xcb_disconnect(FConn); }
    FakeMouse(const FakeMouse&) = delete;
    FakeMouse& operator=(const FakeMouse&) = delete;
    void MoveTo(const QPoint& p)
    {
        // Detail 0 makes the motion absolute, in root window coordinates.
        xcb_test_fake_input(FConn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(), int16_t(p.x()), int16_t(p.y()), 0);
        Sync();
    }
    void Button(uint8_t button, bool press)
    {
        // The event carries no position: it lands where the pointer already is.
        xcb_test_fake_input(FConn, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        Sync();
    }
    void Click(uint8_t button)
    {
        Button(button, true);
        Button(button, false);
    }
    void ClickAt(const QPoint& p, uint8_t button = 1)
    {
        MoveTo(p);
        Click(button);
    }
    // Still owned here; the destructor disconnects it.
    xcb_connection_t* Conn() const { return FConn; }
    xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root; }

private:
    void Sync()
    {
        xcb_flush(FConn);
        // The server handles a connection's requests in order, so this reply proves the earlier
        // input was processed.
        std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    }
    xcb_connection_t* FConn;
};
