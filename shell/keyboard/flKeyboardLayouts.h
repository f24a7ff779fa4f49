#pragma once
// The keyboard layouts the on-screen keyboard shows: an xkbcommon keymap with its groups. On X11
// it is the core keyboard's keymap, and the group is the server's (switched through XKB); on any
// other platform it is compiled from layout names ("us" unless XKB_DEFAULT_LAYOUT names others)
// and the group is the keyboard's own. Keys are physical positions by their xkb names ("AC01").
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

struct xkb_context;
struct xkb_keymap;

namespace fl {

class TX11Keyboard;

// The modifiers a caption or a typed key is computed for.
struct TKeyLevel {
    bool Shift = false;
    bool Level3 = false; // AltGr, or Ctrl and Alt latched together
    bool Caps = false;
};

class TKeyboardLayouts {
public:
    // From layout names, comma-separated ("us,de"); empty names take the xkbcommon defaults.
    static std::unique_ptr<TKeyboardLayouts> FromNames(const QString& layouts);
    // The X11 server's keyboard; nullptr when there is no X11 display or it cannot be read.
    static std::unique_ptr<TKeyboardLayouts> FromX11();
    // X11 on the xcb platform, else from names.
    static std::unique_ptr<TKeyboardLayouts> ForPlatform();
    ~TKeyboardLayouts();
    TKeyboardLayouts(const TKeyboardLayouts&) = delete;
    TKeyboardLayouts& operator=(const TKeyboardLayouts&) = delete;

    bool Valid() const { return FKeymap != nullptr; }
    bool IsX11() const { return FX11 != nullptr; }
    TX11Keyboard* X11() const { return FX11.get(); }

    int GroupCount() const;
    // The full name of a group ("German"); the two-letter abbreviation of its language ("DE").
    QString GroupName(int group) const;
    QString GroupAbbrev(int group) const;
    // The active group: the server's on X11 (one round trip), else the one last set.
    int CurrentGroup();
    // Makes the group active (on X11 for the whole display); false when it cannot.
    bool SetGroup(int group);
    // The server's Caps Lock state on X11; false elsewhere (the keyboard keeps its own).
    bool ServerCapsLocked();
    // On X11, reloads the keymap when the server announced a new one; true when it did.
    bool Refresh();

    // The character the key gives in the group at that level ("" for none). A dead key gives
    // its spacing character.
    QString KeyText(const QString& keyName, int group, const TKeyLevel& level) const;
    // Whether the group's right Alt key is the third-level key (AltGr).
    bool HasThirdLevel(int group) const;
    // The key that reaches the third level (ISO_Level3_Shift) in the group; 0 when none.
    uint32_t Level3Keycode(int group) const;
    // The key code of a physical position (an X key code on X11); 0 when the keymap lacks it.
    uint32_t Keycode(const QString& keyName) const;
    // The key code of the key that gives the keysym at level 1 of the group; 0 when none.
    uint32_t KeycodeOfSym(uint32_t keysym, int group) const;

private:
    TKeyboardLayouts() = default;
    void SetKeymap(xkb_keymap* keymap);

    xkb_context* FContext = nullptr;
    xkb_keymap* FKeymap = nullptr;
    std::unique_ptr<TX11Keyboard> FX11;
    QStringList FShortNames; // "us", "de": the names of the groups as the rules give them
    int FGroup = 0;
};

} // namespace fl
