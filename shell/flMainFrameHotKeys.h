#pragma once
// The main window's system-wide hot keys: ids, option values and what they reach outside the
// client (the foreground window, the keyboard's held keys). Tests replace those sources.
#include <QString>
#include <cstdint>
#include <functional>

// Hot-key ids of the main window.
enum THotKeyId : int {
    hkShowHide = 214,
    hkTopBar = 215,
    hkFindUser = 216,
    hkFindPass = 217,
    hkFindAuto = 218,
    hkFindTOTP = 219,
    hkSelectedUser = 226,
    hkSelectedPass = 227,
    hkSelectedAuto = 228,
    hkSelectedTOTP = 229,
};

// The hot keys' options by id (the shortcut encoding of the options; 0: none).
uint16_t HotKeyOption(int id);

// Longest wait for the held keys to be released before typing; then nothing is typed.
constexpr uint32_t kHotKeyReleaseWait = 2000;

struct THotKeyHooks {
    std::function<uint32_t()> ForegroundWindow; // the active window (EWMH); 0: none
    std::function<bool()> ModifiersDown;        // Ctrl, Alt or Shift held
};
// Empty members use the X11 sources.
THotKeyHooks& HotKeyHooks();
