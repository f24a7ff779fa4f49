#pragma once
// Keys pressed as a keyboard would, through the XTEST extension of the X server in $DISPLAY.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

constexpr uint32_t XK_Control_L = 0xFFE3, XK_Alt_L = 0xFFE9, XK_Shift_L = 0xFFE1, XK_Num_Lock = 0xFF7F,
                   XK_Caps_Lock = 0xFFE5;

class FakeKeyboard {
public:
    FakeKeyboard() : FConn(xcb_connect(nullptr, nullptr)) {}
    ~FakeKeyboard() { xcb_disconnect(FConn); }
    FakeKeyboard(const FakeKeyboard&) = delete;
    FakeKeyboard& operator=(const FakeKeyboard&) = delete;
    uint8_t Keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(FConn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(FConn, xcb_get_keyboard_mapping(FConn, setup->min_keycode, count), nullptr);
        uint8_t found = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * map->keysyms_per_keycode] == keysym) found = uint8_t(setup->min_keycode + k);
        std::free(map);
        return found;
    }
    // Returns once the server has taken the key.
    void Key(uint32_t keysym, bool press)
    {
        xcb_test_fake_input(FConn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, Keycode(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(FConn);
        Sync();
    }
    // Presses the modifiers and taps the key; the modifiers are released unless asked to stay down.
    void Chord(std::initializer_list<uint32_t> modifiers, uint32_t keysym, bool release = true)
    {
        for (uint32_t m : modifiers) Key(m, true);
        Key(keysym, true);
        Key(keysym, false);
        if (release)
            for (uint32_t m : modifiers) Key(m, false);
    }
    void Tap(uint32_t keysym)
    {
        Key(keysym, true);
        Key(keysym, false);
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }
    xcb_connection_t* FConn;
};
