#pragma once
// The on-screen keyboard toggle of the password forms: a checkable button, enabled while the
// client has a keyboard, kept in step with the keyboard's visibility broadcast (0x070F).
class QToolButton;
class QWidget;

// Sets the toggle up with its start state (the "VKbdVisible" option).
void SetUpKeyboardToggle(QToolButton* toggle, bool on);
// The toggle was clicked: shows the keyboard for the form (may be nil) and its edit, or hides it;
// then the edit takes the focus.
void KeyboardToggleClick(const QToolButton* toggle, QWidget* form, QWidget* edit);
// Shows the keyboard when the toggle is on (after the form is on screen).
void ShowKeyboardIfOn(const QToolButton* toggle, QWidget* form, QWidget* edit);
