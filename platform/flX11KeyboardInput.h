#pragma once
// The X11 keyboard as an on-screen keyboard drives it: the core keyboard's xkb keymap, its
// groups (layouts) and locked modifiers through XKB, and XTest presses of physical key codes.
// A Wayland session or a missing display makes all of it unavailable.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace fl {

class TX11Keyboard {
public:
    // Connects to $DISPLAY (not in a Wayland session) and sets up XKB and XTest.
    TX11Keyboard();
    ~TX11Keyboard();
    TX11Keyboard(const TX11Keyboard&) = delete;
    TX11Keyboard& operator=(const TX11Keyboard&) = delete;

    bool Available() const;
    const QString& Reason() const { return FReason; }

    // The core keyboard's keymap (a new reference for the caller); nullptr on failure.
    xkb_keymap* NewKeymap(xkb_context* context);
    // The layout names of the XKB rules ("us,de" gives {"us", "de"}); empty when not announced.
    QStringList RulesLayouts();
    // The effective group and whether Caps Lock is locked; false when the server did not answer.
    bool ReadState(int& group, bool& capsLocked);
    // Locks the keyboard to a group.
    bool LockGroup(int group);
    // Whether the server announced a new keymap since the last call (no round trip).
    bool KeymapChanged();

    // The key code of a keysym in the core mapping (first column preferred); 0 when none.
    uint8_t KeycodeOf(uint32_t keysym);
    // Presses the modifiers in order, presses and releases the key, releases the modifiers in
    // reverse order.
    bool Press(const std::vector<uint8_t>& modifiers, uint8_t keycode);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FReason;
};

} // namespace fl
