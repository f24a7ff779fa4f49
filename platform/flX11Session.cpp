/*
 * Opens an X11 connection for synthesized input and wraps common xcb requests. OpenX11InputSession
 * checks the environment, the connection, XTEST, XKB and the core keyboard in that order, then
 * hands the connection to the caller, who has to close it. The property helpers chain: an atom
 * goes into X11ReadProperty, whose reply goes into X11Values32, and a failure passes along as no
 * atom, null or an empty list.
 */
#include "platform/flX11Session.h"

#include "platform/flX11Typing.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstring>

namespace fl {

QString OpenX11InputSession(TX11InputSession& session)
{
    session = {};
    const QString unavailable = X11TypingUnavailableReason();
    if (!unavailable.isEmpty()) return unavailable;
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screen);
    // Failures after xcb_connect go through here so that the connection is closed.
    auto fail = [&](const char* reason) {
        xcb_disconnect(conn);
        return QString::fromLatin1(reason);
    };
    if (!conn || xcb_connection_has_error(conn)) return fail("Cannot connect to the X11 display.");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(conn, &xcb_test_id);
    if (!xtest || !xtest->present) return fail("The X server has no XTEST extension.");
    // xkbcommon-x11 needs this setup on the connection before the device query below.
    if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return fail("The X server has no XKB extension.");
    const int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
    if (device < 0) return fail("The keyboard of the X server cannot be read.");
    // Filled in only after the last check, so a failed call leaves the session at its defaults.
    session.Conn = conn;
    session.Root = it.data ? it.data->root : 0;
    session.Device = device;
    return {};
}

namespace {

uint32_t Atom(xcb_connection_t* conn, const char* name, bool onlyIfExists)
{
    TXcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, onlyIfExists ? 1 : 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : uint32_t(XCB_ATOM_NONE);
}

} // namespace

uint32_t X11ExistingAtom(xcb_connection_t* conn, const char* name)
{
    return Atom(conn, name, true);
}

uint32_t X11InternAtom(xcb_connection_t* conn, const char* name)
{
    return Atom(conn, name, false);
}

TXcbReply<xcb_get_property_reply_t> X11ReadProperty(xcb_connection_t* conn, uint32_t window, uint32_t property,
                                                    uint32_t type)
{
    if (property == XCB_ATOM_NONE || !window) return nullptr;
    return TXcbReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 16384), nullptr));
}

std::vector<uint32_t> X11Values32(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32) return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes give 3 values.
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply) / 4);
}

} // namespace fl
