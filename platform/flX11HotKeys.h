#pragma once
// System-wide hot keys on X11: a passive key grab on the root window for each hot key, in every
// combination with Caps Lock and Num Lock so that the lock keys do not disable it. A Wayland
// session or a missing display makes hot keys unavailable, which Available() and Reason() tell.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>

struct xcb_connection_t;
class QSocketNotifier;

namespace fl {

// Key codes of the shortcut encoding (low byte) to X keysyms; 0 when the key has none.
uint32_t VirtualKeyToKeysym(uint8_t virtualKey);

// Posted to the window that registered a hot key when it is pressed (the WM_HOTKEY stand-in).
class THotKeyEvent : public QEvent {
public:
    explicit THotKeyEvent(int id) : QEvent(EventType()), FId(id) {}
    int Id() const { return FId; }
    static QEvent::Type EventType();

private:
    int FId;
};

class TX11HotKeys : public QObject {
    Q_OBJECT
public:
    // Connects to $DISPLAY unless the session is Wayland or there is no display.
    explicit TX11HotKeys(QObject* parent = nullptr);
    ~TX11HotKeys() override;

    // The process-wide instance (created on first use, on the GUI thread).
    static TX11HotKeys& Instance();

    bool Available() const { return FConnection != nullptr; }
    // Why hot keys are unavailable; empty when they are available.
    const QString& Reason() const { return FReason; }

    // Grabs the shortcut (key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt)
    // under the id, replacing an earlier grab of that id. False when unavailable, when the key
    // has no key code on this keyboard, or when another client holds the combination.
    bool Register(int id, uint16_t shortcut, QObject* receiver = nullptr);
    void Unregister(int id);

private:
    struct TGrab {
        uint8_t Keycode = 0;
        uint16_t Modifiers = 0;
        QPointer<QObject> Receiver; // may go away before a key press
    };
    void ReadEvents();
    bool Grab(uint8_t keycode, uint16_t modifiers);
    void Ungrab(uint8_t keycode, uint16_t modifiers);
    uint8_t KeycodeOf(uint32_t keysym);

    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
    uint16_t FNumLockMask = 0;
    QString FReason;
    std::map<int, TGrab> FGrabs;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace fl
