/*
 * Queries and steers windows on an X11 display: which are open, which is active or under a point,
 * their titles and rectangles, whether modifier keys are held, and a request to activate one. The
 * functions share no state: X11TopLevelWindows works on the caller's connection, while the other
 * public ones hold a TX11Connection of their own for the length of the call. Another client's
 * window can vanish between two requests, so replies are checked before use. A failure shows up
 * only as an empty, zero or false result.
 */
#include "platform/flX11Windows.h"

#include "platform/flX11Connection.h"

#include "platform/flX11Session.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fl {

namespace {

// Prefers the UTF-8 name and falls back to WM_NAME, decoded as Latin-1. An empty property counts
// as a missing one. The length is passed along because property data carries no terminating zero.
QString Title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8)
{
    if (auto p = X11ReadProperty(c, w, netWmName, utf8); p && xcb_get_property_value_length(p.get()) > 0)
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                                 xcb_get_property_value_length(p.get()));
    if (auto p = X11ReadProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY); p && xcb_get_property_value_length(p.get()) > 0)
        return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(p.get())),
                                   xcb_get_property_value_length(p.get()));
    return {};
}

} // namespace

// Trusts the window manager's client list when it has entries; a missing list and an empty one
// both lead to a walk over the root's direct children.
std::vector<uint32_t> X11TopLevelWindows(xcb_connection_t* c, uint32_t root)
{
    std::vector<uint32_t> windows =
        X11Values32(X11ReadProperty(c, root, X11ExistingAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW).get());
    if (!windows.empty()) return windows;
    TXcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return windows;
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        TXcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w[i]), nullptr));
        // Override-redirect windows are those a manager leaves alone, such as menus and tooltips.
        // The reply is null when the window was destroyed after the tree was read.
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) windows.push_back(w[i]);
    }
    return windows;
}

uint32_t X11ActiveWindow()
{
    TX11Connection d;
    if (!d.Conn) return 0;
    auto p = X11ReadProperty(d.Conn, d.Root, X11ExistingAtom(d.Conn, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // One window id takes four bytes in format 32; anything shorter or of another format must not
    // be read as one.
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
}

QString X11WindowTitle(uint32_t window)
{
    TX11Connection d;
    if (!d.Conn || !window) return {};
    // The same 255-unit cut as in X11WindowTitles, so a long title reads the same from both.
    return Title(d.Conn, window, X11ExistingAtom(d.Conn, "_NET_WM_NAME"), X11ExistingAtom(d.Conn, "UTF8_STRING")).left(255);
}

// Descends from the root towards the point and returns the first window carrying WM_STATE, the
// mark of a managed client. If none carries it, the answer is the root's child at that point, or 0
// over the bare root.
uint32_t X11ClientWindowAt(const QPoint& screenPoint)
{
    TX11Connection d;
    if (!d.Conn) return 0;
    const xcb_atom_t wmState = X11ExistingAtom(d.Conn, "WM_STATE");
    xcb_window_t topLevel = 0;
    xcb_window_t current = d.Root;
    // Each step asks which child of the current window holds the point; a frame of the window
    // manager holds the client a level or two further down.
    for (int depth = 0; depth < 32; ++depth) {
        TXcbReply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
            d.Conn,
            xcb_translate_coordinates(d.Conn, d.Root, current, int16_t(screenPoint.x()), int16_t(screenPoint.y())),
            nullptr));
        if (!r || r->child == XCB_WINDOW_NONE) break;
        current = r->child;
        if (!topLevel) topLevel = current;
        if (wmState != XCB_ATOM_NONE) {
            // A length of 0 fetches no data: the reply's type alone tells whether the property
            // exists.
            TXcbReply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(d.Conn, xcb_get_property(d.Conn, 0, current, wmState, XCB_ATOM_ANY, 0, 0), nullptr));
            if (state && state->type != XCB_ATOM_NONE) return current;
        }
    }
    return topLevel;
}

bool X11ModifierKeysDown()
{
    // Control, Shift, Alt, Meta (left and right) and AltGr.
    static constexpr xcb_keysym_t modifiers[] = {0xFFE3, 0xFFE4, 0xFFE1, 0xFFE2, 0xFFE9,
                                                 0xFFEA, 0xFFE7, 0xFFE8, 0xFE03};
    TX11Connection d;
    if (!d.Conn) return false;
    const xcb_setup_t* setup = xcb_get_setup(d.Conn);
    // Key codes lie between 8 and 255, so the count is at most 248 and fits the request's 8-bit
    // field.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    TXcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        d.Conn, xcb_get_keyboard_mapping(d.Conn, setup->min_keycode, uint8_t(count)), nullptr));
    TXcbReply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(d.Conn, xcb_query_keymap(d.Conn), nullptr));
    // False also stands for "could not tell", not just for "no modifier held".
    if (!map || !keys) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
        const int keycode = setup->min_keycode + k;
        // The key state is a bit vector of 32 bytes: key code 37 is bit 5 of byte 4.
        if (!(keys->keys[keycode / 8] & (1u << (keycode % 8)))) continue;
        // Each key code owns a row of per keysyms, and a modifier's keysym may sit at any level of
        // it, so the whole row is searched.
        for (int level = 0; level < per; ++level)
            for (xcb_keysym_t m : modifiers)
                if (syms[k * per + level] == m) return true;
    }
    return false;
}

QStringList X11WindowTitles()
{
    QStringList titles;
    TX11Connection d;
    if (!d.Conn) return titles;
    xcb_connection_t* c = d.Conn;
    const xcb_window_t root = d.Root;
    const xcb_atom_t netWmName = X11ExistingAtom(c, "_NET_WM_NAME"), utf8 = X11ExistingAtom(c, "UTF8_STRING");

    for (xcb_window_t w : X11TopLevelWindows(c, root)) {
        const QString title = Title(c, w, netWmName, utf8).left(255);
        if (!title.isEmpty() && !titles.contains(title)) titles << title;
    }
    titles.sort();
    return titles;
}

QRect X11WindowRect(uint32_t window)
{
    TX11Connection d;
    if (!d.Conn || !window) return {};
    TXcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(d.Conn, xcb_get_geometry(d.Conn, window), nullptr));
    if (!g) return {};
    // The geometry's own x and y are relative to the parent, which may be a manager's frame, so
    // the window's origin is translated to root coordinates instead.
    TXcbReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        d.Conn, xcb_translate_coordinates(d.Conn, window, d.Root, 0, 0), nullptr));
    if (!t) return {};
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

} // namespace fl

namespace fl {

// True means the request was sent, not that the window has the focus; a caller that needs the
// focus must wait for it. viaWindowManager is written only once there is a connection, so it stays
// untouched when the result is false.
bool X11RequestActivation(uint32_t window, bool* viaWindowManager)
{
    if (!window) return false;
    TX11Connection d;
    if (!d.Conn) return false;
    const xcb_atom_t netActive = X11ExistingAtom(d.Conn, "_NET_ACTIVE_WINDOW");
    bool managerHandles = false;
    if (auto p = X11ReadProperty(d.Conn, d.Root, X11ExistingAtom(d.Conn, "_NET_SUPPORTED"), XCB_ATOM_ATOM); p && p->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(p.get()));
        const int n = xcb_get_property_value_length(p.get()) / 4;
        for (int i = 0; i < n; ++i) managerHandles = managerHandles || (netActive != XCB_ATOM_NONE && atoms[i] == netActive);
    }
    if (viaWindowManager) *viaWindowManager = managerHandles;
    if (managerHandles) {
        // The window manager decides; source 2 is a pager, whose requests managers honour.
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = netActive;
        ev.data.data32[0] = 2;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, because that is where a window manager
        // listens for such requests.
        xcb_send_event(d.Conn, 0, d.Root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ev));
    } else {
        // No manager: raise it and give it the focus ourselves.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(d.Conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(d.Conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    // The reply is not needed, but waiting for it flushes the queued requests and ensures the
    // server has handled them before d goes out of scope.
    std::free(xcb_get_input_focus_reply(d.Conn, xcb_get_input_focus(d.Conn), nullptr));
    return true;
}

} // namespace fl
