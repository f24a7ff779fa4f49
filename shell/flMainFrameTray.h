#pragma once
// Whether the desktop shows tray icons. Without a tray host the client never hides its window
// (minimize to tray, a locked start and the lock leave it minimized with its taskbar entry).
#include <functional>

bool TrayAvailable();
// Tests replace the answer; empty: ask the desktop.
std::function<bool()>& TrayAvailableProbe();
