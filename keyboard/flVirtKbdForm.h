#pragma once
// The keyboard program's build of the on-screen keyboard: a window that never takes the focus
// and types into the foreground window of another program through XTest, with the latched
// modifiers pressed around each key. Its placement and options live in the product's registry.
#include "shell/keyboard/VirtualKbd.h"

#include <QDBusConnection>

class QTimer;

namespace fl {

// "Virtual Keyboard" below the product's registry key.
std::unique_ptr<IKeyboardSettings> RegistryKeyboardSettings();

class TfrmVirtKbdProgram : public TfrmVirtualKbd {
    Q_OBJECT
public:
    // The bus carries the keyboard's broadcast (shown, closed) and its close request.
    TfrmVirtKbdProgram(std::unique_ptr<IKeyboardSettings> settings, const QDBusConnection& bus,
                       std::unique_ptr<TKeyboardLayouts> layouts = {});
    // Saves the settings, then announces the end on the bus.
    ~TfrmVirtKbdProgram() override;

    // The "%d:%d" argument: the window's top-left corner when both numbers are above 0.
    void PlaceFromArgument(const QString& argument);

    // Why typing into other programs is unavailable (Wayland, no display); empty when it works.
    const QString& TypingUnavailable() const { return FUnavailable; }
    QLabel* lblNotice = nullptr;
    // The program's own texts (section TfrmVirtKbdProgram); they follow a change of language.
    TLangTexts siLangProgram{QStringLiteral("TfrmVirtKbdProgram"), &LangDispatcher()};

public slots:
    // The registered broadcast: wParam 0 ends the program.
    void KeyboardMessage(int wParam);

protected:
    bool CanAct(TKeyKind kind) const override;
    bool SendKey(int row, int column, TKeyKind kind, const QString& character) override;
    void ToggleCaps() override;
    void PrepareTarget() override {}
    void FormShow() override;
    void FormHide() override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The message hook's first step: remember a foreground window that is not ours.
    void TrackForegroundWindow();
    // Presses the latched modifiers (Shift, Alt, Ctrl; the third level by its own key), taps
    // the key and releases them in reverse order.
    bool PressWithModifiers(uint32_t keycode);
    // The notice why typing is unavailable, in the active language.
    void UpdateNotice();

    QDBusConnection FBus;
    QTimer* FForegroundTimer = nullptr;
    uint32_t FTargetWindow = 0;
    QString FUnavailable;
    // Set when the reason is the program's own (no X11 keyboard layouts), not the platform's.
    bool FNoX11Layouts = false;
};

// The program: single instance ("flVirtKbdMutex"; a later start brings the running keyboard to
// the front and ends), settings, placement from the first argument, the message loop.
int RunVirtualKeyboard(const QStringList& arguments);

// The program's language and theme: the language file "flVirtKbd.sib" of the program folder
// when there is one, then "ActiveLanguage" (which the client keeps equal to its "Language"
// option) and "ColorTheme" of the product's registry.
void LoadVirtKbdLanguageAndTheme(const QString& programFolder);

} // namespace fl
