#pragma once
// Typing into other programs' windows on X11: XTest key events, with each character looked up
// in the keyboard's xkb keymap (level and modifiers). A character the keymap lacks is lent a
// spare key code of its own, which keeps it until a busy receiver can have read the keys typed
// with it: until a later typing needs the code and this one is long over, or a while without
// typing. A Wayland session or a missing display makes typing unavailable, which Available() and
// Reason() say.
#include <QPoint>
#include <QString>
#include <initializer_list>
#include <cstdint>
#include <functional>
#include <memory>

namespace fl {

class TX11Typer {
public:
    // Connects to $DISPLAY unless the session is Wayland or there is no display.
    TX11Typer();
    ~TX11Typer();
    TX11Typer(const TX11Typer&) = delete;
    TX11Typer& operator=(const TX11Typer&) = delete;

    bool Available() const;
    // Why typing is unavailable or why the last call failed; empty otherwise.
    const QString& Reason() const;

    // Presses and releases a key for each character ("\n" is Enter, "\t" is Tab).
    bool TypeText(const QString& text);
    // Timing of TypePaced: how long each key is held and the pause after each character; with
    // AllThroughSpare every character goes through a spare key code given that character
    // (Unicode input), else only those the keymap lacks. Proceed, when set, is asked before each
    // character's keys: false ends the typing there, with nothing more typed (TypePaced returns
    // false, Reason() empty).
    struct TTypingPace {
        int HoldMs = 0;
        int BetweenMs = 0;
        bool AllThroughSpare = false;
        std::function<bool()> Proceed;
    };
    bool TypePaced(const QString& text, const TTypingPace& pace);
    // Modifiers down in order, the key down, held, up, modifiers up in reverse (Ctrl+V).
    bool Chord(std::initializer_list<uint32_t> modifierKeysyms, uint32_t keysym, int holdMs = 0);
    // The pointer on the screen; clicks of the primary button, the pointer mapping honoured.
    QPoint PointerPosition();
    bool MovePointer(const QPoint& point);
    bool ClickPrimary(int clicks, int pauseMs);
    uint8_t PrimaryButton();
    // Presses and releases the key of an X keysym (0xff0d Return) with its modifiers.
    bool PressKeysym(uint32_t keysym);
    // Gives the window the input focus (through the window manager when there is one) and waits
    // briefly until it has it.
    bool ActivateWindow(uint32_t window);
    // The first top-level window (X11TopLevelWindows) whose _NET_WM_PID is pid; 0 when there is none.
    uint32_t FindWindowOfProcess(qint64 pid);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FReason;
    int FRemapDelayMs = 60;
};

// Why typing into other windows is unavailable in this session (Wayland, no display); empty
// when it may work.
QString X11TypingUnavailableReason();

// Brings the window to the front, types the text and presses Enter; nothing for an empty text.
// False with the reason when typing is unavailable or fails.
bool TypeTextIntoWindow(uint32_t window, const QString& text, QString* errorText = nullptr);

} // namespace fl
