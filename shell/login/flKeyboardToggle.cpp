/*
 * Ties a checkable button to the on-screen keyboard: clicks show or hide it, and visibility
 * broadcasts correct the button.
 */
#include "shell/login/flKeyboardToggle.h"

#include "services/flDialogTemplate.h"

#include <QToolButton>

void SetUpKeyboardToggle(QToolButton* toggle, bool on)
{
    toggle->setCheckable(true);
    toggle->setChecked(on);
    const bool available = TVirtualKeyboardLink::HasKeyboard();
    toggle->setEnabled(available);
    // With the toggle as context object, Qt drops the connection when the button is destroyed.
    QObject::connect(&TKeyboardBroadcast::Instance(), &TKeyboardBroadcast::KeyboardVisibilityChanged, toggle,
                     [toggle](int wParam) { toggle->setChecked(wParam != 0); });
}

void KeyboardToggleClick(const QToolButton* toggle, QWidget* form, QWidget* edit)
{
    if (toggle->isChecked()) TVirtualKeyboardLink::ShowKeyboard(form, edit);
    else TVirtualKeyboardLink::HideKeyboard(form, edit);
    if (edit && edit->isEnabled() && edit->isVisible()) edit->setFocus();
}

void ShowKeyboardIfOn(const QToolButton* toggle, QWidget* form, QWidget* edit)
{
    // The stored option can check the button while no keyboard exists, so enabled counts too.
    if (toggle->isChecked() && toggle->isEnabled()) TVirtualKeyboardLink::ShowKeyboard(form, edit);
}
