#pragma once
// A connection to $DISPLAY and the root window of its default screen, closed with the object;
// null without a display. Internal to the X11 files of this folder.
#include <QSize>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace fl {

struct TX11Connection {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    QSize RootSize;
    TX11Connection()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        int screenNumber = 0;
        Conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(Conn)) {
            xcb_disconnect(Conn);
            Conn = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(Conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        Root = it.data->root;
        RootSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    ~TX11Connection()
    {
        if (Conn) xcb_disconnect(Conn);
    }
    TX11Connection(const TX11Connection&) = delete;
    TX11Connection& operator=(const TX11Connection&) = delete;
    // Hands the connection to an owner that keeps it open past this object.
    xcb_connection_t* Release()
    {
        xcb_connection_t* c = Conn;
        Conn = nullptr;
        return c;
    }
};

} // namespace fl
