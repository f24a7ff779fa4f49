#pragma once
// Whether the shell registered an on-screen keyboard for the password forms
// (TVirtualKeyboardLink::SetKeyboardHooks); their keyboard toggles stay disabled without one.
bool VirtualKeyboardRegistered();
