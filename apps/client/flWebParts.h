#pragma once
// The client's parts on the web engine (sign-in windows, the web-form editor, the built-in
// browser) live in a module loaded on first use, so that a start that shows no web page never
// maps the engine. Their seams are registered at start with stand-ins that load the module, let
// it register the real parts, and call the seam again.
#include <QString>

// The module's entry is flWebModuleRegister(kWebModuleVersion); another number refuses.
inline constexpr int kWebModuleVersion = 1;

// Registers the stand-ins (and a version probe that loads the module when asked).
void RegisterWebParts();
void UnregisterWebParts();

// Loads the module once and lets it register its parts (again, when they were taken back). False
// when it cannot be loaded; WebModuleError() then says why.
bool LoadWebModule();
bool WebModuleLoaded();
QString WebModuleError();
// Where the module is looked for: beside the program first, then where the build put it.
QString WebModulePath();
