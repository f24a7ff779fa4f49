#include "platform/flX11Foreground.h"

#include "platform/flX11Session.h"
#include "platform/flX11Windows.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fl {

namespace {

template <class T>
using TReply = TXcbReply<T>;

// One connection for the process, opened again after the server closed it. The callers ask
// from the GUI thread, several times a second.
class TConnection {
public:
    TConnection()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        int screen = 0;
        FConn = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(FConn)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConn));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.data) FRoot = it.data->root;
    }
    ~TConnection()
    {
        if (FConn) xcb_disconnect(FConn);
    }
    bool Valid() const { return FConn && !xcb_connection_has_error(FConn) && FRoot; }
    static TConnection& Shared()
    {
        static std::unique_ptr<TConnection> shared;
        if (!shared || !shared->Valid()) shared = std::make_unique<TConnection>();
        return *shared;
    }
    xcb_connection_t* Conn() const { return FConn; }
    xcb_window_t Root() const { return FRoot; }

private:
    xcb_connection_t* FConn = nullptr;
    xcb_window_t FRoot = 0;
};

} // namespace

namespace {

// The child of the root window that holds the window; 0 when it is gone.
uint32_t TopLevelAncestor(TConnection& x, xcb_window_t w)
{
    xcb_connection_t* c = x.Conn();
    for (int depth = 0; depth < 64; ++depth) {
        xcb_generic_error_t* error = nullptr; // taken here, so it never queues on the shared connection
        TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), &error));
        std::free(error);
        if (!tree) return 0;
        if (tree->parent == x.Root() || tree->parent == XCB_NONE) return w;
        w = tree->parent;
    }
    return 0;
}

// The top-level ancestor of the input focus; 0 when the focus is on no window.
uint32_t FocusTopLevel(TConnection& x)
{
    xcb_connection_t* c = x.Conn();
    TReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == x.Root())
        return 0;
    return TopLevelAncestor(x, focus->focus);
}

} // namespace

uint32_t X11ForegroundWindow()
{
    if (const uint32_t active = X11ActiveWindow()) return active;
    TConnection& x = TConnection::Shared();
    if (!x.Valid()) return 0;
    xcb_connection_t* c = x.Conn();
    // A window manager that announces the active window says none is active.
    if (const xcb_atom_t active = X11ExistingAtom(c, "_NET_ACTIVE_WINDOW"); active != XCB_ATOM_NONE) {
        TReply<xcb_get_property_reply_t> p(
            xcb_get_property_reply(c, xcb_get_property(c, 0, x.Root(), active, XCB_ATOM_ANY, 0, 0), nullptr));
        if (p && p->type != XCB_ATOM_NONE) return 0;
    }
    // No window manager: the focus window, walked up to its top-level ancestor.
    return FocusTopLevel(x);
}

TX11KeyboardTarget X11KeyboardTarget()
{
    TX11KeyboardTarget target;
    TConnection& x = TConnection::Shared();
    if (!x.Valid()) return target;
    xcb_connection_t* c = x.Conn();
    if (const xcb_atom_t active = X11ExistingAtom(c, "_NET_ACTIVE_WINDOW"); active != XCB_ATOM_NONE) {
        const std::vector<uint32_t> values = X11Values32(X11ReadProperty(c, x.Root(), active, XCB_ATOM_WINDOW).get());
        if (!values.empty()) target.Active = values[0];
    }
    target.FocusTopLevel = FocusTopLevel(x);
    return target;
}

uint32_t X11TopLevelOf(uint32_t window)
{
    if (!window) return 0;
    TConnection& x = TConnection::Shared();
    if (!x.Valid() || window == x.Root()) return 0;
    return TopLevelAncestor(x, window);
}

bool X11KeyboardIn(const TX11KeyboardTarget& target, uint32_t window)
{
    const uint32_t topLevel = X11TopLevelOf(window);
    if (!topLevel || target.FocusTopLevel != topLevel) return false;
    // The manager may name the client window or its frame.
    return !target.Active || target.Active == window || X11TopLevelOf(target.Active) == topLevel;
}

bool X11KeyboardSettled(const TX11KeyboardTarget& target)
{
    TConnection& x = TConnection::Shared();
    if (!x.Valid()) return true;
    xcb_connection_t* c = x.Conn();
    // Without a manager that announces the active window, the focus alone tells.
    const xcb_atom_t active = X11ExistingAtom(c, "_NET_ACTIVE_WINDOW");
    bool announced = false;
    if (active != XCB_ATOM_NONE)
        for (const uint32_t atom :
             X11Values32(X11ReadProperty(c, x.Root(), X11ExistingAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).get()))
            announced = announced || atom == active;
    if (!announced) return true;
    return target.FocusTopLevel && target.Active && X11TopLevelOf(target.Active) == target.FocusTopLevel;
}

bool X11WindowExists(uint32_t window)
{
    if (!window) return false;
    TConnection& x = TConnection::Shared();
    if (!x.Valid()) return false;
    xcb_generic_error_t* error = nullptr; // a gone window answers with an error, taken here
    TReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(x.Conn(), xcb_get_window_attributes(x.Conn(), window), &error));
    std::free(error);
    return a != nullptr;
}

} // namespace fl
