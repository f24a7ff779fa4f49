#pragma once
// What happened to one window on the X server in $DISPLAY, seen from a connection of its own:
// whether it was mapped, whether it got the input focus. Read() takes what the server has sent
// up to now; a window manager's own reactions are in once it has handled a later request
// (WindowManager::HandledEverythingBefore).
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class X11WindowWatch {
public:
    explicit X11WindowWatch(uint32_t window) : FConn(xcb_connect(nullptr, nullptr)), FWindow(window)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(FConn, FWindow, XCB_CW_EVENT_MASK, &mask);
        RoundTrip(FConn);
    }
    ~X11WindowWatch() { xcb_disconnect(FConn); }
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    // Takes the events the server has sent so far.
    void Read()
    {
        RoundTrip(FConn);
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConn)) {
            switch (e->response_type & ~0x80) {
            case XCB_MAP_NOTIFY: ++Maps; break;
            case XCB_FOCUS_IN: {
                const auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
                // The focus on the window itself or inside it, not a pointer's passage.
                if (f->detail != XCB_NOTIFY_DETAIL_POINTER && f->detail != XCB_NOTIFY_DETAIL_VIRTUAL &&
                    f->detail != XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL)
                    ++Focused;
                break;
            }
            default: break;
            }
            std::free(e);
        }
    }
    // Whether the window is on screen now.
    bool Viewable() const { return Viewable(FConn, FWindow); }
    static bool Viewable(xcb_connection_t* c, uint32_t window)
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    // The requests this process's toolkit sent so far have reached the server.
    static void FlushToolkit()
    {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            RoundTrip(x11->connection());
    }
    // The children of the root window that hold the windows, bottom first (the stacking order).
    static std::vector<uint32_t> StackingOrder()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::vector<uint32_t> order;
        if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* w = xcb_query_tree_children(t);
            order.assign(w, w + xcb_query_tree_children_length(t));
            std::free(t);
        }
        xcb_disconnect(c);
        return order;
    }

    int Maps = 0;
    int Focused = 0;

private:
    static void RoundTrip(xcb_connection_t* c)
    {
        xcb_flush(c);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_connection_t* FConn;
    uint32_t FWindow;
};
