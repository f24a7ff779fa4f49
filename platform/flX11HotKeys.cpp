/*
 * Turns shortcuts into passive key grabs on the X root window and posts a THotKeyEvent to the
 * receiver when one is pressed. The constructor opens its own connection, finds the Num Lock
 * modifier and has a socket notifier call ReadEvents when data arrives. Register goes from key
 * code to keysym to X key code, takes the grabs and records them in FGrabs. ReadEvents matches
 * presses against that table, and Unregister and the destructor release what it lists.
 */
#include "platform/flX11HotKeys.h"
#include "platform/flLanguageData.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace fl {

namespace {

constexpr uint32_t XK_Num_Lock = 0xFF7F;
constexpr uint16_t kShortcutShift = 0x2000;
constexpr uint16_t kShortcutCtrl = 0x4000;
constexpr uint16_t kShortcutAlt = 0x8000;

bool IsWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

uint32_t VirtualKeyToKeysym(uint8_t vk)
{
    // The lower-case keysym is the unshifted one, which KeycodeOf finds at level 0: 'A' (0x41)
    // gives 0x61.
    if (vk >= 'A' && vk <= 'Z') return 'a' + (vk - 'A');
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 0x70 && vk <= 0x87) return 0xFFBE + (vk - 0x70); // F1..F24
    if (vk >= 0x60 && vk <= 0x69) return 0xFFB0 + (vk - 0x60); // numeric keypad 0..9
    switch (vk) {
    case 0x08: return 0xFF08; // Backspace
    case 0x09: return 0xFF09; // Tab
    case 0x0D: return 0xFF0D; // Return
    case 0x13: return 0xFF13; // Pause
    case 0x1B: return 0xFF1B; // Escape
    case 0x20: return 0x0020; // space
    case 0x21: return 0xFF55; // Page Up
    case 0x22: return 0xFF56; // Page Down
    case 0x23: return 0xFF57; // End
    case 0x24: return 0xFF50; // Home
    case 0x25: return 0xFF51; // Left
    case 0x26: return 0xFF52; // Up
    case 0x27: return 0xFF53; // Right
    case 0x28: return 0xFF54; // Down
    case 0x2C: return 0xFF61; // Print
    case 0x2D: return 0xFF63; // Insert
    case 0x2E: return 0xFFFF; // Delete
    case 0x6A: return 0xFFAA; // keypad *
    case 0x6B: return 0xFFAB; // keypad +
    case 0x6D: return 0xFFAD; // keypad -
    case 0x6E: return 0xFFAE; // keypad .
    case 0x6F: return 0xFFAF; // keypad /
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
    }
}

QEvent::Type THotKeyEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TX11HotKeys::TX11HotKeys(QObject* parent) : QObject(parent)
{
    if (IsWaylandSession()) {
        FReason = LangText("flX11HotKeys", "txtWayland");
        return;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        FReason = LangText("flX11HotKeys", "txtNoDisplay");
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even when it fails, and that object still has to be
        // released.
        xcb_disconnect(c);
        FReason = LangText("flX11HotKeys", "txtDisplayUnreachable");
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    // KeycodeOf below reads FConnection, so it has to be set before the Num Lock search.
    FConnection = c;
    FRoot = it.data->root;

    // Num Lock is whichever modifier carries its key; usually Mod2.
    FNumLockMask = XCB_MOD_MASK_2;
    if (const uint8_t numLock = KeycodeOf(XK_Num_Lock)) {
        xcb_get_modifier_mapping_reply_t* map =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (map) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            // The reply holds eight rows, one per modifier, of keycodes_per_modifier codes each.
            // With 4 per row, a match at index 17 lies in row 4, so the mask is 1 << 4 = 0x10,
            // which is Mod2.
            for (int mod = 0; mod < 8; ++mod)
                for (int k = 0; k < map->keycodes_per_modifier; ++k)
                    if (codes[mod * map->keycodes_per_modifier + k] == numLock) FNumLockMask = uint16_t(1u << mod);
            std::free(map);
        }
    }

    FNotifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TX11HotKeys::ReadEvents);
}

TX11HotKeys::~TX11HotKeys()
{
    if (!FConnection) return;
    for (const auto& [id, grab] : FGrabs) Ungrab(grab.Keycode, grab.Modifiers);
    xcb_flush(FConnection);
    // The notifier watches the descriptor that xcb_disconnect closes, so it goes first.
    delete FNotifier;
    xcb_disconnect(FConnection);
}

TX11HotKeys& TX11HotKeys::Instance()
{
    // As a child of the application object the instance is deleted with it, so nothing may call
    // this after the application is gone.
    static TX11HotKeys* instance = new TX11HotKeys(QCoreApplication::instance());
    return *instance;
}

// Searches the server's current core mapping, a table of count rows with per keysyms each; within
// a level the lowest key code wins. 0 can stand for "none" because X key codes start at 8. Needs
// an open connection.
uint8_t TX11HotKeys::KeycodeOf(uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(FConnection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, count), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    uint8_t found = 0;
    // The unshifted symbol first: "r" is the R key, not a key whose shifted level happens to be r.
    for (int level = 0; level < per && !found; ++level)
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * per + level] == keysym) found = uint8_t(setup->min_keycode + k);
    std::free(map);
    return found;
}

bool TX11HotKeys::Grab(uint8_t keycode, uint16_t modifiers)
{
    // A passive grab matches the modifier state exactly, so each lock combination needs its own.
    // With Num Lock on 0x10, Ctrl (0x04) is grabbed as 0x04, 0x06, 0x14 and 0x16. Ungrab has to go
    // through the same list.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, FNumLockMask, uint16_t(XCB_MOD_MASK_LOCK | FNumLockMask)};
    int done = 0;
    for (uint16_t lock : locks) {
        // The checked form lets xcb_request_check wait for the server's answer here, so a refusal
        // does not land in the event queue.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(FConnection, 1, FRoot, modifiers | lock, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(FConnection, cookie)) {
            std::free(error);
            // Another client holds this combination: give back what we took.
            for (int i = 0; i < done; ++i) xcb_ungrab_key(FConnection, keycode, FRoot, modifiers | locks[i]);
            xcb_flush(FConnection);
            return false;
        }
        ++done;
    }
    xcb_flush(FConnection);
    return true;
}

void TX11HotKeys::Ungrab(uint8_t keycode, uint16_t modifiers)
{
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, FNumLockMask, uint16_t(XCB_MOD_MASK_LOCK | FNumLockMask)};
    for (uint16_t lock : locks) xcb_ungrab_key(FConnection, keycode, FRoot, modifiers | lock);
}

bool TX11HotKeys::Register(int id, uint16_t shortcut, QObject* receiver)
{
    if (!FConnection) return false;
    // The replies below read any key event already sent into the connection's queue, where the
    // socket notifier would not see it.
    QMetaObject::invokeMethod(this, &TX11HotKeys::ReadEvents, Qt::QueuedConnection);
    // The old grab goes before the new key is looked up, so a failure further down leaves the id
    // without any grab.
    Unregister(id);
    const uint32_t keysym = VirtualKeyToKeysym(uint8_t(shortcut & 0xFF));
    if (!keysym) return false;
    const uint8_t keycode = KeycodeOf(keysym);
    if (!keycode) return false;
    // For example, 0x4041 is Ctrl+A: keysym 0x61 from the low byte, modifiers 0x04.
    uint16_t modifiers = 0;
    if (shortcut & kShortcutShift) modifiers |= XCB_MOD_MASK_SHIFT;
    if (shortcut & kShortcutCtrl) modifiers |= XCB_MOD_MASK_CONTROL;
    if (shortcut & kShortcutAlt) modifiers |= XCB_MOD_MASK_1;
    if (!Grab(keycode, modifiers)) return false;
    FGrabs[id] = TGrab{keycode, modifiers, receiver};
    return true;
}

void TX11HotKeys::Unregister(int id)
{
    auto it = FGrabs.find(id);
    if (it == FGrabs.end()) return;
    if (FConnection) {
        Ungrab(it->second.Keycode, it->second.Modifiers);
        xcb_flush(FConnection);
    }
    FGrabs.erase(it);
}

void TX11HotKeys::ReadEvents()
{
    // Lock and other modifier bits are dropped before comparing: Ctrl with Num Lock on 0x10
    // arrives as 0x14, and 0x14 & 0x0D = 0x04 matches the stored value.
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            for (const auto& [id, grab] : FGrabs)
                if (grab.Keycode == key->detail && grab.Modifiers == (key->state & relevant)) {
                    // Posted, not sent: the receiver runs later from the event loop and may
                    // register or unregister keys without disturbing this walk over FGrabs. The
                    // event queue takes ownership of the event.
                    if (grab.Receiver) QCoreApplication::postEvent(grab.Receiver, new THotKeyEvent(id));
                }
        }
        std::free(event);
    }
}

} // namespace fl
