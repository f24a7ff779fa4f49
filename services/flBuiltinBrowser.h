#pragma once
// Whether the shell's built-in browser is registered (SetBuiltinBrowser of the launch routines).
bool IsBuiltinBrowserRegistered();
