// The client's keyboard service: the one keyboard window of the run, its settings in the options
// file, and its registration as the password forms' keyboard.
#include "shell/keyboard/VirtualKbd.h"

#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"

#include <QApplication>
#include <QDialog>

namespace {
const QString kSection = QStringLiteral("Virtual Keyboard");

class TOptionsKeyboardSettings : public IKeyboardSettings {
public:
    // An entry stored with an empty value counts as absent. The options file is fetched on each
    // call rather than kept, so one that is loaded later is picked up.
    bool Has(const QString& name) const override
    {
        TFLIniFile* ini = OptionsIniFile();
        return ini && !ini->ReadString(kSection, name, QString()).isEmpty();
    }
    int ReadInteger(const QString& name, int def) const override
    {
        TFLIniFile* ini = OptionsIniFile();
        return ini ? ini->ReadInteger(kSection, name, def) : def;
    }
    void WriteInteger(const QString& name, int value) override
    {
        if (TFLIniFile* ini = OptionsIniFile()) ini->WriteInteger(kSection, name, value);
    }
};

// Turns null by itself when the window is destroyed, for instance together with the dialog that
// owns it; the next ShowVirtualKeyboard then makes a new one.
QPointer<TfrmVirtualKbd> GKeyboard;
std::function<std::unique_ptr<fl::TKeyboardLayouts>()> GLayouts;

// A modal dialog blocks every window but its own: the keyboard then lives as the dialog's tool
// window, so its keys still take clicks.
QWidget* OwnerFor(QWidget* form)
{
    QWidget* window = form ? form->window() : nullptr;
    return window && window->isModal() ? window : nullptr;
}
} // namespace

std::unique_ptr<IKeyboardSettings> OptionsKeyboardSettings() { return std::make_unique<TOptionsKeyboardSettings>(); }

void ShowVirtualKeyboard(QWidget* form, QWidget* edit)
{
    QWidget* owner = OwnerFor(form);
    if (!GKeyboard) {
        GKeyboard = new TfrmVirtualKbd(owner, OptionsKeyboardSettings(), GLayouts ? GLayouts() : nullptr);
    } else if (GKeyboard->parentWidget() != owner) {
        const bool visible = GKeyboard->isVisible();
        GKeyboard->hide();
        // setParent hides a widget, and without the flags it would become an embedded child;
        // passing them on keeps it a window of its own, and the show below restores it.
        GKeyboard->setParent(owner, GKeyboard->windowFlags());
        if (visible) GKeyboard->show();
    }
    GKeyboard->SetTarget(form, edit);
    GKeyboard->show();
    GKeyboard->raise();
    try {
        if (form && form->isEnabled() && form->isVisible()) {
            // The window is activated before the edit gets the focus, because showing and raising
            // the keyboard may have taken the activation.
            form->window()->activateWindow();
            if (edit && edit->isEnabled() && edit->isVisible()) edit->setFocus();
        }
    } catch (...) {
    }
}

void HideVirtualKeyboard()
{
    if (!GKeyboard) return;
    TfrmVirtualKbd* keyboard = GKeyboard;
    // Cleared first, so that a call arriving while the window hides or saves finds no keyboard and
    // cannot release it twice.
    GKeyboard = nullptr;
    keyboard->hide();
    keyboard->SaveSettings();
    // Deferred because the request may come from an event the keyboard itself is still handling.
    keyboard->deleteLater();
}

TfrmVirtualKbd* VirtualKeyboardWindow() { return GKeyboard; }

void RegisterVirtualKeyboard()
{
    // Hiding ignores which form asked, since all forms share the one window.
    TVirtualKeyboardLink::SetKeyboardHooks([](QWidget* form, QWidget* edit) { ShowVirtualKeyboard(form, edit); },
                                           [](QWidget*, QWidget*) { HideVirtualKeyboard(); });
}

void SetVirtualKeyboardLayouts(std::function<std::unique_ptr<fl::TKeyboardLayouts>()> factory)
{
    // A window that already exists keeps its layouts.
    GLayouts = std::move(factory);
}
