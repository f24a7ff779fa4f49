#include "platform/flX11Windows.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fl {

namespace {

struct TFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    TReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property read whole (up to 64 KiB), or nothing.
TReply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    if (prop == XCB_ATOM_NONE) return nullptr;
    return TReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 16384), nullptr));
}

QString Title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8)
{
    if (auto p = Property(c, w, netWmName, utf8); p && xcb_get_property_value_length(p.get()) > 0)
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                                 xcb_get_property_value_length(p.get()));
    if (auto p = Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY); p && xcb_get_property_value_length(p.get()) > 0)
        return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(p.get())),
                                   xcb_get_property_value_length(p.get()));
    return {};
}

} // namespace

QStringList X11WindowTitles()
{
    QStringList titles;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return titles;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return titles;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");

    std::vector<xcb_window_t> windows;
    if (auto list = Property(c, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        list && list->format == 32 && xcb_get_property_value_length(list.get()) > 0) {
        const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        windows.assign(w, w + xcb_get_property_value_length(list.get()) / 4);
    } else if (TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)); tree) {
        const xcb_window_t* w = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            TReply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w[i]), nullptr));
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) windows.push_back(w[i]);
        }
    }
    for (xcb_window_t w : windows) {
        const QString title = Title(c, w, netWmName, utf8).left(255);
        if (!title.isEmpty() && !titles.contains(title)) titles << title;
    }
    xcb_disconnect(c);
    titles.sort();
    return titles;
}

} // namespace fl
