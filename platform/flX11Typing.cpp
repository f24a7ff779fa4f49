#include "platform/flX11Typing.h"
#include "platform/flLanguageData.h"

#include "platform/flX11Windows.h"

#include <QPoint>
#include <QThread>
#include <QVector>
#include <QtGlobal>

#include "platform/flX11Session.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace fl {

namespace {

constexpr uint32_t XK_Return = 0xff0d;
constexpr uint32_t XK_Tab = 0xff09;
// How long a receiver that answers pings may take to reach the typed keys.
constexpr int kBusyReceiverMs = 5000;
// What a receiver that takes no pings is given, after a round trip, to reach the typed keys before
// a typing puts other characters on its own lent codes (only when it needs more than there are).
constexpr int kUnansweredReceiverMs = 1000;
// A lent code may take another character once the typing that used it is this long over.
constexpr int kLongOverMs = 10000;
// After this long without typing the lent codes go back to the keyboard.
constexpr int kGiveBackIdleMs = 30000;

using TTypingClock = std::chrono::steady_clock;
using TKeycodeSet = std::bitset<256>;

void Pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

QString X11TypingUnavailableReason()
{
    const QByteArray session = qgetenv("XDG_SESSION_TYPE").toLower();
    if (session == "wayland" || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && session != "x11"))
        return LangText("flX11Typing", "txtWayland");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return LangText("flX11Typing", "txtNoDisplay");
    return {};
}

struct TX11Typer::TImpl {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    xkb_context* Context = nullptr;
    int32_t Device = -1;

    ~TImpl()
    {
        if (Context)
            xkb_context_unref(Context);
        if (Conn)
            xcb_disconnect(Conn);
    }

    xcb_atom_t Atom(const char* name)
    {
        return X11InternAtom(Conn, name);
    }

    void Sync() { std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr)); }

    void FakeKey(uint8_t keycode, bool press)
    {
        xcb_test_fake_input(Conn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, Root, 0, 0,
                            0);
    }

    // The _NET_WM_PID of a window; 0 when it has none.
    uint32_t WindowPid(xcb_window_t w)
    {
        if (!PidAtom)
            PidAtom = Atom("_NET_WM_PID");
        const std::vector<uint32_t> values = X11Values32(X11ReadProperty(Conn, w, PidAtom, XCB_ATOM_CARDINAL).get());
        return values.empty() ? 0 : values[0];
    }

    // The window, or the first window above it, that lists the ping protocol; 0 if none does, or
    // if it is ours (it answers only once the typing is over).
    xcb_window_t PingableWindow(xcb_window_t w, xcb_atom_t protocols, xcb_atom_t ping)
    {
        if (!protocols || !ping)
            return 0;
        for (int depth = 0; w > XCB_INPUT_FOCUS_POINTER_ROOT && w != Root && depth < 32; ++depth) {
            TXcbReply<xcb_get_property_reply_t> list = X11ReadProperty(Conn, w, protocols, XCB_ATOM_ATOM);
            for (uint32_t atom : X11Values32(list.get()))
                if (atom == ping)
                    return WindowPid(w) == uint32_t(::getpid()) ? 0 : w;
            TXcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(Conn, xcb_query_tree(Conn, w), nullptr));
            w = tree ? tree->parent : 0;
        }
        return 0;
    }

    bool WindowExists(xcb_window_t w)
    {
        return TXcbReply<xcb_get_window_attributes_reply_t>(
                   xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, w), nullptr))
               != nullptr;
    }

    // Waits until the program of the window has handled every event the server sent it so far: it
    // answers a ping only after them. False when it takes no pings or does not answer in time.
    bool WaitForProgram(xcb_window_t window, int timeoutMs)
    {
        const xcb_atom_t protocols = X11ExistingAtom(Conn, "WM_PROTOCOLS");
        const xcb_atom_t ping = X11ExistingAtom(Conn, "_NET_WM_PING");
        const xcb_window_t target = PingableWindow(window, protocols, ping);
        if (!target)
            return false;
        // The answer goes to the root window for the structure or the substructure listeners (the
        // toolkits differ); listened to only for the wait, as the root's events would pile up
        // on this connection otherwise.
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, Root, XCB_CW_EVENT_MASK, &mask);
        const uint32_t token = ++PingToken;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = token;
        message.data.data32[2] = target;
        xcb_send_event(Conn, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(Conn);
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!answered && !xcb_connection_has_error(Conn)) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(Conn)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    answered = answered
                               || (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == token);
                }
                std::free(e);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (answered || left.count() <= 0)
                break;
            pollfd fd{xcb_get_file_descriptor(Conn), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<long long>(left.count(), 50)));
        }
        mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(Conn, Root, XCB_CW_EVENT_MASK, &mask);
        Sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(Conn))
            std::free(e);
        return answered;
    }

    uint32_t PingToken = 0;
    xcb_atom_t PidAtom = 0;
};

namespace {

struct TKeyStroke {
    uint8_t Keycode = 0;
    uint8_t Mods = 0; // core modifier mask
};

constexpr uint32_t kUnmappedKeycode = 0xffffffff, kKeycodeOutOfRange = 0xfffffffe;

// Per key code its first keysym in the core keyboard mapping, kUnmappedKeycode for a code
// without any, kKeycodeOutOfRange for one the server does not have.
void ReadCoreKeysyms(xcb_connection_t* conn, uint32_t (&mapped)[256])
{
    std::fill(std::begin(mapped), std::end(mapped), kKeycodeOutOfRange);
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    TXcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, first, uint8_t(last - first + 1)), nullptr));
    if (!map)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int kc = first; kc <= last; ++kc) {
        mapped[kc] = kUnmappedKeycode;
        for (int i = per - 1; i >= 0; --i)
            if (syms[(kc - first) * per + i] != 0)
                mapped[kc] = syms[(kc - first) * per + i];
    }
}

// The keyboard as it is now: keymap lookups and the key codes of the modifiers.
class TKeyboard {
public:
    TKeyboard(xcb_connection_t* conn, xkb_context* context, int32_t device) : FConn(conn)
    {
        FKeymap = xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!FKeymap)
            return;
        if (xkb_state* state = xkb_x11_state_new_from_device(FKeymap, conn, device)) {
            FLayout = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            FCapsLocked = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
            xkb_state_unref(state);
        }
        TXcbReply<xcb_get_modifier_mapping_reply_t> mods(
            xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr));
        if (mods) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
            const int per = mods->keycodes_per_modifier;
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < per; ++k)
                    if (codes[m * per + k]) {
                        FModifierKeys[m] = codes[m * per + k];
                        break;
                    }
        }
        ReadCoreKeysyms(conn, FMapped);
    }
    ~TKeyboard()
    {
        if (FKeymap)
            xkb_keymap_unref(FKeymap);
    }
    bool Valid() const { return FKeymap != nullptr; }

    // The key and modifiers of a keysym in the keymap, leaving out the codes lent to characters.
    bool Lookup(uint32_t keysym, TKeyStroke& stroke, const TKeycodeSet& lent) const
    {
        int bestCost = 99;
        const xkb_keycode_t min = xkb_keymap_min_keycode(FKeymap), max = xkb_keymap_max_keycode(FKeymap);
        for (xkb_keycode_t kc = min; kc <= max && kc <= 255; ++kc) {
            if (lent.test(kc))
                continue;
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(FKeymap, kc);
            if (layouts == 0)
                continue;
            const xkb_layout_index_t layout = FLayout < layouts ? FLayout : 0;
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(FKeymap, kc, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, layout, level, &syms);
                if (n != 1 || syms[0] != keysym)
                    continue;
                xkb_mod_mask_t masks[16];
                const size_t count = xkb_keymap_key_get_mods_for_level(FKeymap, kc, layout, level, masks, 16);
                if (count == 0 && level == 0)
                    masks[0] = 0;
                for (size_t i = 0; i < std::max<size_t>(count, level == 0 ? 1 : 0); ++i) {
                    // Only the eight core modifiers can be pressed; a mask needing Lock is avoided.
                    if (masks[i] & ~0xFFu || (masks[i] & 0x02))
                        continue;
                    bool pressable = true;
                    for (int m = 0; m < 8; ++m)
                        if ((masks[i] & (1u << m)) && !FModifierKeys[m])
                            pressable = false;
                    const int cost = std::popcount(masks[i]);
                    if (pressable && cost < bestCost) {
                        bestCost = cost;
                        stroke.Keycode = uint8_t(kc);
                        stroke.Mods = uint8_t(masks[i]);
                    }
                }
            }
        }
        return bestCost != 99;
    }

    uint8_t ModifierKey(int index) const { return FModifierKeys[index]; }
    // Caps Lock is on: letters would come out in the other case.
    bool CapsLocked() const { return FCapsLocked; }

    // Key codes without any keysym in the core keyboard mapping, lowest last.
    std::vector<uint8_t> SpareKeycodes() const
    {
        std::vector<uint8_t> spare;
        for (int kc = 255; kc >= 0; --kc)
            if (FMapped[kc] == kUnmappedKeycode)
                spare.push_back(uint8_t(kc));
        return spare;
    }
    // The first keysym of a key code in the core keyboard mapping (0 without any).
    uint32_t CoreKeysym(uint8_t keycode) const
    {
        return FMapped[keycode] == kUnmappedKeycode || FMapped[keycode] == kKeycodeOutOfRange ? 0 : FMapped[keycode];
    }

private:
    xcb_connection_t* FConn;
    xkb_keymap* FKeymap = nullptr;
    xkb_layout_index_t FLayout = 0;
    bool FCapsLocked = false;
    uint8_t FModifierKeys[8] = {};
    // Per key code its first keysym in the core mapping, or that it has none or is out of range.
    uint32_t FMapped[256];
};

void SetKeycodeMapping(xcb_connection_t* conn, uint8_t keycode, xcb_keysym_t keysym)
{
    const xcb_keysym_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(conn, 1, keycode, 2, syms);
}

// The spare key codes lent to characters the keymap lacks, shared by the typers of the process.
// A program reads the keymap only when it comes to a change, for a busy one long after the keys
// went out; so a lent code keeps its character while keys typed with it may still be unread. A
// code takes another character only when a typing runs out of free codes, and then only once the
// typing that used it is long over or the window it typed into has reached its keys; after a
// while without typing they all go back.
class TLentKeycodes {
public:
    TLentKeycodes() : FOwner(::getpid()) {}
    ~TLentKeycodes()
    {
        if (::getpid() != FOwner)
            return; // a forked child: the thread and the codes are the parent's
        {
            std::lock_guard lock(Mutex);
            FStop = true;
        }
        FWake.notify_all();
        if (FGiveBack) {
            FGiveBack->join();
            delete FGiveBack;
        }
        GiveBackAll();
    }
    TLentKeycodes(const TLentKeycodes&) = delete;
    TLentKeycodes& operator=(const TLentKeycodes&) = delete;

    // Held by a typing from its reading of the keymap to its end, and by the give-back; the
    // members below are used under it.
    std::mutex Mutex;

    TKeycodeSet Codes() const
    {
        TKeycodeSet codes;
        for (const auto& [keycode, loan] : FLoans)
            codes.set(keycode);
        return codes;
    }
    // Forgets the codes that no longer hold their character (a new keyboard layout took them).
    void ForgetChanged(const TKeyboard& keyboard)
    {
        std::erase_if(FLoans, [&](const auto& l) { return keyboard.CoreKeysym(l.first) != l.second.Keysym; });
    }
    uint64_t BeginTyping() { return ++FTypings; }
    // The code lent to a character; 0 if none is.
    uint8_t CodeOf(uint32_t keysym) const
    {
        for (const auto& [keycode, loan] : FLoans)
            if (loan.Keysym == keysym)
                return keycode;
        return 0;
    }
    // The code holds the character for this typing into the window (newly or still).
    void Lend(uint8_t keycode, uint32_t keysym, uint64_t typing, uint32_t window)
    {
        FLoans[keycode] = TLoan{keysym, typing, window, false, TTypingClock::now()};
        if (!FGiveBack)
            FGiveBack = new std::thread([this] { GiveBackLoop(); });
    }
    // The least recently used code that may take another character now: one whose window has
    // reached the keys typed with it, or one of an earlier typing that is long over; 0 if none.
    uint8_t Reclaimable(uint64_t typing) const
    {
        const auto now = TTypingClock::now();
        uint8_t best = 0;
        for (const auto& [keycode, loan] : FLoans) {
            const bool free = loan.Read || (loan.Typing != typing && now - loan.LastUse >= kLongOver);
            if (free && (!best || loan.LastUse < FLoans.at(best).LastUse))
                best = keycode;
        }
        return best;
    }
    // The windows that may not have read keys typed into them with lent codes.
    std::vector<uint32_t> UnreadWindows() const
    {
        std::vector<uint32_t> windows;
        for (const auto& [keycode, loan] : FLoans)
            if (!loan.Read && std::find(windows.begin(), windows.end(), loan.Window) == windows.end())
                windows.push_back(loan.Window);
        return windows;
    }
    // The window has reached the keys typed into it so far.
    void MarkRead(uint32_t window)
    {
        for (auto& [keycode, loan] : FLoans)
            if (loan.Window == window)
                loan.Read = true;
    }
    void EndTyping(uint64_t typing)
    {
        const auto now = TTypingClock::now();
        for (auto& [keycode, loan] : FLoans)
            if (loan.Typing == typing)
                loan.LastUse = now;
        FLastEnd = now;
        FWake.notify_all();
    }

private:
    static constexpr std::chrono::milliseconds kLongOver{kLongOverMs}, kGiveBackIdle{kGiveBackIdleMs};
    struct TLoan {
        uint32_t Keysym = 0;
        uint64_t Typing = 0; // the typing that used it last
        uint32_t Window = 0; // the focused window of that typing
        bool Read = false;   // the window has reached the keys typed with it
        TTypingClock::time_point LastUse;
    };

    void GiveBackLoop()
    {
        std::unique_lock lock(Mutex);
        while (!FStop) {
            if (FLoans.empty())
                FWake.wait(lock);
            else if (TTypingClock::now() < FLastEnd + kGiveBackIdle)
                FWake.wait_until(lock, FLastEnd + kGiveBackIdle);
            else
                GiveBackAll();
        }
    }
    // The codes that still hold their character get none again.
    void GiveBackAll()
    {
        if (FLoans.empty())
            return;
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(conn)) {
            uint32_t mapped[256];
            ReadCoreKeysyms(conn, mapped);
            for (const auto& [keycode, loan] : FLoans)
                if (mapped[keycode] == loan.Keysym)
                    SetKeycodeMapping(conn, keycode, 0);
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        }
        xcb_disconnect(conn);
        FLoans.clear();
    }

    std::map<uint8_t, TLoan> FLoans;
    uint64_t FTypings = 0;
    TTypingClock::time_point FLastEnd;
    std::condition_variable FWake;
    std::thread* FGiveBack = nullptr; // left alone in a forked child
    bool FStop = false;
    const pid_t FOwner;
};

TLentKeycodes& LentKeycodes()
{
    static TLentKeycodes lent;
    return lent;
}

// The codes lent now, which a key lookup leaves out.
TKeycodeSet LentKeycodesNow()
{
    TLentKeycodes& lent = LentKeycodes();
    std::lock_guard lock(lent.Mutex);
    return lent.Codes();
}

} // namespace

TX11Typer::TX11Typer()
{
    FReason = X11TypingUnavailableReason();
    if (!FReason.isEmpty())
        return;
    auto impl = std::make_unique<TImpl>();
    int screenIndex = 0;
    impl->Conn = xcb_connect(nullptr, &screenIndex);
    if (!impl->Conn || xcb_connection_has_error(impl->Conn)) {
        FReason = LangText("flX11Typing", "txtCannotConnect");
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(impl->Conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenIndex && it.rem; ++i)
        xcb_screen_next(&it);
    impl->Root = it.data ? it.data->root : 0;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(impl->Conn, &xcb_test_id);
    if (!xtest || !xtest->present) {
        FReason = LangText("flX11Typing", "txtNoXTest");
        return;
    }
    if (!xkb_x11_setup_xkb_extension(impl->Conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        FReason = LangText("flX11Typing", "txtNoXkb");
        return;
    }
    impl->Device = xkb_x11_get_core_keyboard_device_id(impl->Conn);
    impl->Context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (impl->Device < 0 || !impl->Context) {
        FReason = LangText("flX11Typing", "txtKeyboardUnreadable");
        return;
    }
    FImpl = std::move(impl);
}

TX11Typer::~TX11Typer() = default;

bool TX11Typer::Available() const
{
    return FImpl != nullptr;
}

const QString& TX11Typer::Reason() const
{
    return FReason;
}

bool TX11Typer::TypeText(const QString& text)
{
    return TypePaced(text, TTypingPace());
}

namespace {

std::vector<uint32_t> KeysymsOf(const QString& text)
{
    std::vector<uint32_t> keysyms;
    for (char32_t cp : text.toUcs4()) {
        if (cp == U'\n' || cp == U'\r')
            keysyms.push_back(XK_Return);
        else if (cp == U'\t')
            keysyms.push_back(XK_Tab);
        else
            keysyms.push_back(xkb_utf32_to_keysym(cp));
    }
    return keysyms;
}

} // namespace

bool TX11Typer::TypePaced(const QString& text, const TTypingPace& pace)
{
    if (!FImpl)
        return false;
    xcb_connection_t* conn = FImpl->Conn;
    const std::vector<uint32_t> keysyms = KeysymsOf(text);
    // One typing at a time; the lent codes hold still meanwhile.
    TLentKeycodes& lent = LentKeycodes();
    std::lock_guard lock(lent.Mutex);
    TKeyboard keyboard(conn, FImpl->Context, FImpl->Device);
    if (!keyboard.Valid()) {
        FReason = LangText("flX11Typing", "txtKeyboardUnreadable");
        return false;
    }
    lent.ForgetChanged(keyboard);
    const TKeycodeSet lentBefore = lent.Codes();
    uint8_t modKeys[8];
    for (int m = 0; m < 8; ++m)
        modKeys[m] = keyboard.ModifierKey(m);
    std::vector<uint8_t> spare = keyboard.SpareKeycodes();
    const uint64_t typing = lent.BeginTyping();
    TXcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    const uint32_t window = focus ? focus->focus : 0;

    // Caps Lock is switched off for the typing and on again afterwards.
    const uint8_t capsKey = keyboard.CapsLocked() ? modKeys[1] : 0;
    auto toggleCaps = [&] {
        if (capsKey) {
            FImpl->FakeKey(capsKey, true);
            FImpl->FakeKey(capsKey, false);
            FImpl->Sync();
        }
    };
    toggleCaps();
    bool complete = true;
    bool stopped = false;
    size_t pos = 0;
    // Each character the keymap lacks (or every character) types with a lent code of its own. The
    // text goes out in runs only when there are not codes enough: before lent codes take other
    // characters, the window must have reached the keys typed with them.
    while (pos < keysyms.size()) {
        std::map<uint32_t, TKeyStroke> strokes;
        bool changed = false;
        size_t end = pos;
        for (; end < keysyms.size(); ++end) {
            const uint32_t ks = keysyms[end];
            if (ks == XKB_KEY_NoSymbol || strokes.count(ks))
                continue;
            TKeyStroke stroke;
            if (!pace.AllThroughSpare && keyboard.Lookup(ks, stroke, lentBefore)) {
                strokes[ks] = stroke;
                continue;
            }
            stroke.Keycode = lent.CodeOf(ks);
            if (!stroke.Keycode) {
                if (!spare.empty()) {
                    stroke.Keycode = spare.back();
                    spare.pop_back();
                } else {
                    stroke.Keycode = lent.Reclaimable(typing);
                }
                if (!stroke.Keycode)
                    break;
                SetKeycodeMapping(conn, stroke.Keycode, ks);
                changed = true;
            }
            lent.Lend(stroke.Keycode, ks, typing, window);
            strokes[ks] = stroke;
        }
        if (changed) {
            FImpl->Sync();
            Pause(FRemapDelayMs);
        }
        for (size_t i = pos; i < end; ++i) {
            if (pace.Proceed && !pace.Proceed()) {
                stopped = true;
                break;
            }
            auto found = strokes.find(keysyms[i]);
            if (found == strokes.end()) {
                complete = false;
                continue;
            }
            const TKeyStroke& s = found->second;
            for (int m = 0; m < 8; ++m)
                if (s.Mods & (1u << m))
                    FImpl->FakeKey(modKeys[m], true);
            FImpl->FakeKey(s.Keycode, true);
            if (pace.HoldMs > 0) {
                xcb_flush(conn);
                Pause(pace.HoldMs);
            }
            FImpl->FakeKey(s.Keycode, false);
            for (int m = 7; m >= 0; --m)
                if (s.Mods & (1u << m))
                    FImpl->FakeKey(modKeys[m], false);
            xcb_flush(conn);
            Pause(pace.BetweenMs);
        }
        FImpl->Sync();
        pos = end;
        if (stopped || pos == keysyms.size())
            break;
        // Out of codes. A program reads the keymap when it comes to a change: each window must
        // have reached the keys typed into it with lent codes before they change (a closed one
        // reads none).
        const std::vector<uint32_t> unread = lent.UnreadWindows();
        if (unread.empty()) { // not even one spare key code
            complete = false;
            break;
        }
        bool unanswered = false;
        for (uint32_t w : unread)
            unanswered = (FImpl->WindowExists(w) && !FImpl->WaitForProgram(w, kBusyReceiverMs)) || unanswered;
        if (unanswered)
            Pause(kUnansweredReceiverMs);
        for (uint32_t w : unread)
            lent.MarkRead(w);
    }
    lent.EndTyping(typing);
    toggleCaps();
    FImpl->Sync();
    if (stopped) {
        FReason.clear();
        return false;
    }
    if (!complete) {
        FReason = LangText("flX11Typing", "txtCharsNotTypeable");
        return false;
    }
    FReason.clear();
    return true;
}

bool TX11Typer::Chord(std::initializer_list<uint32_t> modifierKeysyms, uint32_t keysym, int holdMs)
{
    if (!FImpl)
        return false;
    TKeyboard keyboard(FImpl->Conn, FImpl->Context, FImpl->Device);
    std::vector<uint8_t> mods;
    TKeyStroke key;
    const TKeycodeSet lent = LentKeycodesNow();
    if (!keyboard.Valid() || !keyboard.Lookup(keysym, key, lent)) {
        FReason = LangText("flX11Typing", "txtKeyMissing");
        return false;
    }
    for (uint32_t m : modifierKeysyms) {
        TKeyStroke s;
        if (!keyboard.Lookup(m, s, lent)) {
            FReason = LangText("flX11Typing", "txtKeyMissing");
            return false;
        }
        mods.push_back(s.Keycode);
    }
    // Caps Lock would turn Ctrl+V into Ctrl+Shift+V for some programs.
    const uint8_t capsKey = keyboard.CapsLocked() ? keyboard.ModifierKey(1) : 0;
    if (capsKey) {
        FImpl->FakeKey(capsKey, true);
        FImpl->FakeKey(capsKey, false);
    }
    for (uint8_t m : mods)
        FImpl->FakeKey(m, true);
    FImpl->FakeKey(key.Keycode, true);
    xcb_flush(FImpl->Conn);
    Pause(holdMs);
    FImpl->FakeKey(key.Keycode, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        FImpl->FakeKey(*it, false);
    if (capsKey) {
        FImpl->FakeKey(capsKey, true);
        FImpl->FakeKey(capsKey, false);
    }
    FImpl->Sync();
    return true;
}

QPoint TX11Typer::PointerPosition()
{
    if (!FImpl)
        return {};
    TXcbReply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(FImpl->Conn, xcb_query_pointer(FImpl->Conn, FImpl->Root), nullptr));
    return r ? QPoint(r->root_x, r->root_y) : QPoint();
}

bool TX11Typer::MovePointer(const QPoint& point)
{
    if (!FImpl)
        return false;
    xcb_test_fake_input(FImpl->Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FImpl->Root, int16_t(point.x()),
                        int16_t(point.y()), 0);
    FImpl->Sync();
    return true;
}

uint8_t TX11Typer::PrimaryButton()
{
    // The physical button that the pointer mapping turns into button 1 (swapped for the left hand).
    if (!FImpl)
        return 1;
    TXcbReply<xcb_get_pointer_mapping_reply_t> r(
        xcb_get_pointer_mapping_reply(FImpl->Conn, xcb_get_pointer_mapping(FImpl->Conn), nullptr));
    if (!r)
        return 1;
    const uint8_t* map = xcb_get_pointer_mapping_map(r.get());
    const int n = xcb_get_pointer_mapping_map_length(r.get());
    for (int i = 0; i < n; ++i)
        if (map[i] == 1)
            return uint8_t(i + 1);
    return 1;
}

bool TX11Typer::ClickPrimary(int clicks, int pauseMs)
{
    if (!FImpl)
        return false;
    const uint8_t button = PrimaryButton();
    for (int i = 0; i < clicks; ++i) {
        if (i > 0)
            Pause(pauseMs);
        xcb_test_fake_input(FImpl->Conn, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(FImpl->Conn, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        FImpl->Sync();
    }
    return true;
}

bool TX11Typer::PressKeysym(uint32_t keysym)
{
    if (!FImpl)
        return false;
    TKeyboard keyboard(FImpl->Conn, FImpl->Context, FImpl->Device);
    TKeyStroke s;
    if (!keyboard.Valid() || !keyboard.Lookup(keysym, s, LentKeycodesNow())) {
        FReason = LangText("flX11Typing", "txtKeyMissing");
        return false;
    }
    for (int m = 0; m < 8; ++m)
        if (s.Mods & (1u << m))
            FImpl->FakeKey(keyboard.ModifierKey(m), true);
    FImpl->FakeKey(s.Keycode, true);
    FImpl->FakeKey(s.Keycode, false);
    for (int m = 7; m >= 0; --m)
        if (s.Mods & (1u << m))
            FImpl->FakeKey(keyboard.ModifierKey(m), false);
    FImpl->Sync();
    return true;
}

bool TX11Typer::ActivateWindow(uint32_t window)
{
    if (!FImpl || !window)
        return false;
    xcb_connection_t* conn = FImpl->Conn;
    bool viaWindowManager = false;
    if (!X11RequestActivation(window, &viaWindowManager))
        return false;
    // Wait until the focus is in the window (or, with a window manager, somewhere below it).
    for (int i = 0; i < 50; ++i) {
        TXcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        if (focus && focus->focus == window)
            return true;
        if (viaWindowManager && focus) {
            TXcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(conn, xcb_query_tree(conn, focus->focus), nullptr));
            if (tree && tree->parent == window)
                return true;
        }
        Pause(10);
    }
    return viaWindowManager; // the manager may keep focus on its frame
}

uint32_t TX11Typer::FindWindowOfProcess(qint64 pid)
{
    if (!FImpl)
        return 0;
    for (uint32_t w : X11TopLevelWindows(FImpl->Conn, FImpl->Root))
        if (FImpl->WindowPid(w) == uint32_t(pid))
            return w;
    return 0;
}

bool TypeTextIntoWindow(uint32_t window, const QString& text, QString* errorText)
{
    if (text.isEmpty())
        return true;
    TX11Typer typer;
    bool ok = typer.Available() && typer.ActivateWindow(window) && typer.TypeText(text) &&
              typer.PressKeysym(XK_Return);
    if (!ok && errorText)
        *errorText = typer.Reason().isEmpty() ? LangText("flX11Typing", "txtCannotActivate") : typer.Reason();
    return ok;
}

} // namespace fl
