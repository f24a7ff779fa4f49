/*
 * Drives the X11 keyboard over one connection of its own: it reads the keymap, layout names and
 * lock state, switches the group and sends key presses through XTEST. The constructor opens the
 * session and subscribes to keymap events; if the session fails, FImpl stays null and the other
 * methods return false, 0, null or an empty list. KeymapChanged polls those events, which tells a
 * caller that a keymap from NewKeymap or a key code from KeycodeOf may be out of date.
 */
#include "platform/flX11KeyboardInput.h"

#include "platform/flX11Session.h"

#include <xcb/xcb.h>
// The XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

namespace fl {

namespace {
template <class T>
using TReply = TXcbReply<T>;
} // namespace

struct TX11Keyboard::TImpl {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    int32_t Device = -1;

    ~TImpl()
    {
        if (Conn) xcb_disconnect(Conn);
    }
    // The server handles a connection's requests in order, so once this reply is back it has
    // processed everything sent before.
    void Sync() { std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr)); }
};

TX11Keyboard::TX11Keyboard()
{
    TX11InputSession session;
    FReason = OpenX11InputSession(session);
    if (!FReason.isEmpty()) return;
    auto impl = std::make_unique<TImpl>();
    // TX11InputSession does not close its connection; from here on TImpl does.
    impl->Conn = session.Conn;
    impl->Root = session.Root;
    impl->Device = session.Device;
    // Told when the keymap changes (another layout list, another keyboard).
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                           XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                           XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Both event types are selected whole, so no detail list is needed. No reply is awaited, hence
    // the flush.
    xcb_xkb_select_events(impl->Conn, uint16_t(impl->Device), events, 0, events, parts, parts, nullptr);
    xcb_flush(impl->Conn);
    FImpl = std::move(impl);
}

// Defined here because unique_ptr needs the complete TImpl to delete it.
TX11Keyboard::~TX11Keyboard() = default;

bool TX11Keyboard::Available() const { return FImpl != nullptr; }

xkb_keymap* TX11Keyboard::NewKeymap(xkb_context* context)
{
    if (!FImpl || !context) return nullptr;
    return xkb_x11_keymap_new_from_device(context, FImpl->Conn, FImpl->Device, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

QStringList TX11Keyboard::RulesLayouts()
{
    if (!FImpl) return {};
    xcb_connection_t* c = FImpl->Conn;
    const xcb_atom_t atom = X11ExistingAtom(c, "_XKB_RULES_NAMES");
    if (atom == XCB_ATOM_NONE) return {};
    // The length counts 4-byte units, so up to 4096 bytes are read.
    TReply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c, xcb_get_property(c, 0, FImpl->Root, atom, XCB_ATOM_STRING, 0, 1024), nullptr));
    if (!p || p->format != 8) return {};
    // rules, model, layout, variant, options: NUL-separated.
    const QList<QByteArray> parts = QByteArray(static_cast<const char*>(xcb_get_property_value(p.get())),
                                               xcb_get_property_value_length(p.get()))
                                        .split('\0');
    if (parts.size() < 3) return {};
    return QString::fromLatin1(parts[2]).split(QLatin1Char(','));
}

// Both outputs stay untouched on failure.
bool TX11Keyboard::ReadState(int& group, bool& capsLocked)
{
    if (!FImpl) return false;
    TReply<xcb_xkb_get_state_reply_t> s(
        xcb_xkb_get_state_reply(FImpl->Conn, xcb_xkb_get_state(FImpl->Conn, uint16_t(FImpl->Device)), nullptr));
    if (!s) return false;
    group = s->group;
    capsLocked = (s->lockedMods & XCB_MOD_MASK_LOCK) != 0;
    return true;
}

bool TX11Keyboard::LockGroup(int group)
{
    if (!FImpl || group < 0 || group > 3) return false;
    // The zero masks leave modifiers and latches alone; only the locked group changes. XKB has at
    // most four groups, hence the range 0 to 3.
    xcb_void_cookie_t ck = xcb_xkb_latch_lock_state_checked(FImpl->Conn, uint16_t(FImpl->Device), 0, 0, 1,
                                                            uint8_t(group), 0, 0, 0);
    TReply<xcb_generic_error_t> err(xcb_request_check(FImpl->Conn, ck));
    return !err;
}

bool TX11Keyboard::KeymapChanged()
{
    if (!FImpl) return false;
    bool changed = false;
    // The queue is emptied, so several pending events give a single true and the next call starts
    // afresh.
    while (xcb_generic_event_t* e = xcb_poll_for_event(FImpl->Conn)) {
        changed = true; // only XKB events were selected
        std::free(e);
    }
    return changed;
}

uint8_t TX11Keyboard::KeycodeOf(uint32_t keysym)
{
    if (!FImpl) return 0;
    xcb_connection_t* c = FImpl->Conn;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    TReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // Column by column, so a key that gives the keysym unshifted wins over a lower key code that
    // has it only in a later column.
    for (int column = 0; column < per; ++column)
        for (int k = 0; k < count; ++k)
            if (syms[k * per + column] == keysym) return uint8_t(setup->min_keycode + k);
    return 0;
}

bool TX11Keyboard::Press(const std::vector<uint8_t>& modifiers, uint8_t keycode)
{
    if (!FImpl || !keycode) return false;
    xcb_connection_t* c = FImpl->Conn;
    auto fake = [&](uint8_t code, bool down) {
        xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, FImpl->Root, 0, 0, 0);
    };
    // A 0 among the modifiers, as KeycodeOf returns for a missing key, is skipped. Modifiers {50,
    // 37} with key 38 go down as 50, 37, 38 and up as 38, 37, 50.
    for (uint8_t m : modifiers)
        if (m) fake(m, true);
    fake(keycode, true);
    fake(keycode, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        if (*m) fake(*m, false);
    FImpl->Sync();
    // True means the connection still works, not that a window took the key.
    return !xcb_connection_has_error(c);
}

} // namespace fl
