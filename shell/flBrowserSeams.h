#pragma once
// The built-in browser as the rest of the client reaches it. The browser window lives in a library
// of its own (shell/browser/web, on the web engine) that the client registers at start. Until
// then the refreshes do nothing; the commands need it (std::logic_error naming it).
#include "shell/flRoutineRegistry.h"

#include <QString>
#include <functional>

class TInfo2Item;

struct TBrowserRoutines {
    // Opens the window (when absent) on the entry's tab, or on a new tab for nullptr.
    std::function<void(TInfo2Item* entry)> ShowBrowser;
    // Opens the window (when absent) with a new tab on the address.
    std::function<void(const QString& address)> OpenBrowserUri;
    // Rebuilds the active tab's side bar (databases opened, closed, locked, entries deleted).
    std::function<void()> UpdateBrowserAssistant;
    // Frees the window at program end.
    std::function<void()> CloseBrowserWindow;
};
TRoutineRegistry<TBrowserRoutines>& BrowserRoutineRegistry();

// True once the registered routine ran; its errors, and a missing routine, raise.
bool ShowBrowser(TInfo2Item* entry);
bool OpenBrowserUri(const QString& address);
// Quiet without a browser; errors are swallowed.
void UpdateBrowserAssistant();
void CloseBrowserWindow();
