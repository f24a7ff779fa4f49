/*
 * Marks a window as a dock or tool window, writes the properties that reserve its strip, and tells
 * a callback when the active window enters or leaves full screen. TX11AppBar does this on one
 * connection of its own, whose events collect in a queue. Waiting for a reply can leave events
 * there unnoticed, so its window methods end by scheduling a ReadEvents pass, which asks the
 * server for the present state and reports only a difference. The free property readers use a
 * short-lived connection for each call.
 */
#include "platform/flX11AppBar.h"

#include "platform/flX11Connection.h"
#include "platform/flX11Session.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstring>

namespace fl {

std::array<uint32_t, 12> X11StrutPartial(int edge, const QRect& reserved, const QSize& root)
{
    std::array<uint32_t, 12> s{};
    if (reserved.isEmpty()) return s;
    // Each width is measured from the root window's own edge, whatever monitor the strip is on.
    switch (edge) {
    case 0:
        // A bar 40 wide at x 1920, on a monitor to the right of another, gives 1960 here and not
        // 40.
        s[0] = uint32_t(qMax(0, reserved.x() + reserved.width()));
        s[4] = uint32_t(qMax(0, reserved.top()));
        // QRect's bottom() is the last row inside: y 0 with height 1080 gives start 0 and end
        // 1079.
        s[5] = uint32_t(qMax(0, reserved.bottom()));
        break;
    case 2:
        // With a root window 3840 wide and a strip starting at x 3800 this is 40.
        s[1] = uint32_t(qMax(0, root.width() - reserved.x()));
        s[6] = uint32_t(qMax(0, reserved.top()));
        s[7] = uint32_t(qMax(0, reserved.bottom()));
        break;
    case 1:
        s[2] = uint32_t(qMax(0, reserved.y() + reserved.height()));
        s[8] = uint32_t(qMax(0, reserved.left()));
        s[9] = uint32_t(qMax(0, reserved.right()));
        break;
    case 3:
        s[3] = uint32_t(qMax(0, root.height() - reserved.y()));
        s[10] = uint32_t(qMax(0, reserved.left()));
        s[11] = uint32_t(qMax(0, reserved.right()));
        break;
    default:
        break;
    }
    return s;
}

TX11AppBar::TX11AppBar()
{
    TX11Connection d;
    if (!d.Conn) return;
    FRoot = d.Root;
    FRootSize = d.RootSize;
    // Release empties d, so its destructor leaves the connection open and this object now has to
    // close it.
    FConn = d.Release();
}

TX11AppBar::~TX11AppBar()
{
    // The notifier watches the connection's descriptor, so it has to go before xcb_disconnect
    // closes that.
    FNotifier.reset();
    if (FConn) xcb_disconnect(FConn);
}

uint32_t TX11AppBar::Atom(const char* name)
{
    if (!FConn) return 0;
    const auto known = FAtoms.find(name);
    if (known != FAtoms.end()) return known->second;
    const uint32_t atom = X11InternAtom(FConn, name);
    // Only an atom that was found is kept; a failed lookup is tried again on the next call.
    if (atom != XCB_ATOM_NONE) FAtoms.emplace(name, atom);
    return atom;
}

// The notifier is the context of the queued call, so the call is dropped if the watch ends or this
// object goes first. Queuing also keeps the callback from running inside the method that the
// caller is still in.
void TX11AppBar::EventsMayBeQueued()
{
    // Waiting for a reply reads every event already sent into the connection's queue: the socket
    // then stays quiet and the notifier would not fire for them.
    if (FNotifier) QMetaObject::invokeMethod(FNotifier.get(), [this] { ReadEvents(); }, Qt::QueuedConnection);
}

void TX11AppBar::SetDockType(uint32_t window, bool dock)
{
    if (!FConn || !window) return;
    const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t state = Atom("_NET_WM_STATE");
    // A floating bar is a tool window.
    const xcb_atom_t kind = Atom(dock ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &kind);
    // Off task bars and pagers either way; states already there stay.
    std::vector<uint32_t> states = X11Values32(X11ReadProperty(FConn, window, state, XCB_ATOM_ATOM).get());
    for (xcb_atom_t skip : {Atom("_NET_WM_STATE_SKIP_TASKBAR"), Atom("_NET_WM_STATE_SKIP_PAGER")})
        if (std::find(states.begin(), states.end(), skip) == states.end()) states.push_back(skip);
    // Replace mode overwrites the whole list, which is why the present states were read first and
    // the two marks only added to them.
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
    // A round trip, so the marks are on the server before the caller maps the window through
    // its own connection.
    std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    EventsMayBeQueued();
}

void TX11AppBar::SetStrut(uint32_t window, int edge, const QRect& reserved)
{
    if (!FConn || !window) return;
    if (reserved.isEmpty()) {
        ClearStrut(window);
        return;
    }
    const std::array<uint32_t, 12> s = X11StrutPartial(edge, reserved, FRootSize);
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                        12, s.data());
    // The first four of the twelve values are the widths, which is all that this property holds.
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        s.data());
    // Sends the buffered requests without waiting for the server to carry them out, unlike the
    // round trip in SetDockType.
    xcb_flush(FConn);
    EventsMayBeQueued();
}

void TX11AppBar::ClearStrut(uint32_t window)
{
    if (!FConn || !window) return;
    // Deleting a property that is not set is no error in X11, so a window without struts may come
    // here too.
    xcb_delete_property(FConn, window, Atom("_NET_WM_STRUT_PARTIAL"));
    xcb_delete_property(FConn, window, Atom("_NET_WM_STRUT"));
    xcb_flush(FConn);
    EventsMayBeQueued();
}

bool TX11AppBar::FullScreenNow()
{
    if (!FConn) return false;
    const std::vector<uint32_t> active = X11Values32(X11ReadProperty(FConn, FRoot, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW).get());
    // No value and the value 0 both mean that no window is active.
    if (active.empty() || !active[0]) return false;
    // A window that is closed or hidden covers nothing, whatever the manager still reports.
    TXcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, active[0]), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    const xcb_atom_t fullScreen = Atom("_NET_WM_STATE_FULLSCREEN");
    for (uint32_t a : X11Values32(X11ReadProperty(FConn, active[0], Atom("_NET_WM_STATE"), XCB_ATOM_ATOM).get()))
        if (a == fullScreen) return true;
    return false;
}

void TX11AppBar::WatchFullScreen(std::function<void(bool)> changed)
{
    if (!FConn) return;
    FFullScreenChanged = std::move(changed);
    if (!FFullScreenChanged) {
        FNotifier.reset();
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &none);
        xcb_flush(FConn);
        return;
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the state is read below, so a change of the active window in between still
    // arrives as an event. An event mask belongs to the client that sets it; what other programs
    // selected on the root window stays.
    xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
    FNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(FConn), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { ReadEvents(); });
    // The state at the start is only recorded: a window already full-screen causes no call, the
    // next difference does.
    FFullScreen = FullScreenNow();
    FollowActiveWindow();
    xcb_flush(FConn);
    // Events that arrived during the round trips above wait in the connection's queue.
    QMetaObject::invokeMethod(FNotifier.get(), [this] { ReadEvents(); }, Qt::QueuedConnection);
}

void TX11AppBar::FollowActiveWindow()
{
    const std::vector<uint32_t> active = X11Values32(X11ReadProperty(FConn, FRoot, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW).get());
    const uint32_t window = active.empty() ? 0 : active[0];
    // The window already watched keeps its event mask.
    if (window == FWatchedWindow) return;
    // Only the active window's state matters; a window that is gone just yields an error event.
    if (FWatchedWindow) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(FConn, FWatchedWindow, XCB_CW_EVENT_MASK, &none);
    }
    FWatchedWindow = window;
    if (window) {
        // Property changes bring the full-screen state, structure events tell that the window was
        // unmapped or destroyed.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, window, XCB_CW_EVENT_MASK, &mask);
    }
}

void TX11AppBar::ReadEvents()
{
    if (!FConn) return;
    const xcb_atom_t active = Atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = Atom("_NET_WM_STATE");
    // The round trips below may queue further events without the socket signalling them again,
    // so the loop runs until a pass finds nothing of interest.
    for (;;) {
        bool check = false;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) {
            // The mask removes the bit that marks events sent by another client, so these count as
            // well. Errors, such as one for a window that has gone, have type 0, match no branch
            // and are just freed.
            const uint8_t type = ev->response_type & 0x7F;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                if ((p->window == FRoot && p->atom == active) || (p->window == FWatchedWindow && p->atom == state))
                    check = true;
            } else if (type == XCB_UNMAP_NOTIFY) {
                check = check || reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window == FWatchedWindow;
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
                if (d->window == FWatchedWindow) {
                    // Forgotten here, so that FollowActiveWindow sends no request for the
                    // destroyed window and selects events afresh if the same id turns up again.
                    FWatchedWindow = 0;
                    check = true;
                }
            }
            std::free(ev);
        }
        // However many events a pass has drained, they lead to one check of the state.
        if (!check) return;
        // Comes before the state is read: the server handles one connection's requests in order,
        // so a change after the reading is sure to raise an event on the new window.
        FollowActiveWindow();
        const bool fullScreen = FullScreenNow();
        xcb_flush(FConn);
        // Going from one full-screen window straight to another finds true both times and makes no
        // call.
        if (fullScreen != FFullScreen) {
            FFullScreen = fullScreen;
            if (FFullScreenChanged) FFullScreenChanged(fullScreen);
        }
    }
}

std::vector<uint32_t> X11CardinalProperty(uint32_t window, const char* name)
{
    TX11Connection d;
    if (!d.Conn) return {};
    // The reply lives until this expression ends, by which time the values are in a vector of
    // their own.
    return X11Values32(X11ReadProperty(d.Conn, window ? window : d.Root, X11InternAtom(d.Conn, name), XCB_ATOM_CARDINAL).get());
}

std::vector<QByteArray> X11AtomListProperty(uint32_t window, const char* name)
{
    TX11Connection d;
    if (!d.Conn) return {};
    std::vector<QByteArray> names;
    for (uint32_t a : X11Values32(X11ReadProperty(d.Conn, window ? window : d.Root, X11InternAtom(d.Conn, name), XCB_ATOM_ATOM).get())) {
        TXcbReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(d.Conn, xcb_get_atom_name(d.Conn, a), nullptr));
        // An atom whose name cannot be read is left out, so the list may be shorter than the
        // property. The name in the reply has no terminating zero, hence the explicit length.
        if (r) names.emplace_back(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
    }
    return names;
}

} // namespace fl
