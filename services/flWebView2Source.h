#pragma once
// Where the built-in browser engine's version comes from when it is not known at start: the
// engine is loaded only when first needed, and asking for its version is such a need.
#include <QString>
#include <functional>

// Asked by GetWebView2Version while no version is set; an empty answer is asked again next time.
void SetWebView2VersionSource(std::function<QString()> source);
// Why the engine is not there (the module that failed to load, and how), asked once its version
// came back empty; empty while nothing is registered or nothing is known.
void SetWebEngineMissingReason(std::function<QString()> reason);
QString WebEngineMissingReason();
