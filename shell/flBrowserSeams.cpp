#include "shell/flBrowserSeams.h"

#include "services/flNotAvailable.h"

TRoutineRegistry<TBrowserRoutines>& BrowserRoutineRegistry()
{
    static TRoutineRegistry<TBrowserRoutines> registry;
    return registry;
}

bool ShowBrowser(TInfo2Item* entry)
{
    // A copy: a stand-in replaces its own registration while it runs.
    const auto routine = BrowserRoutineRegistry().Registered().ShowBrowser;
    if (!routine) {
        ShowNotAvailable();
        return false;
    }
    routine(entry);
    return true;
}

bool OpenBrowserUri(const QString& address)
{
    // A copy: a stand-in replaces its own registration while it runs.
    const auto routine = BrowserRoutineRegistry().Registered().OpenBrowserUri;
    if (!routine) {
        ShowNotAvailable();
        return false;
    }
    routine(address);
    return true;
}

void UpdateBrowserAssistant()
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    if (!r.UpdateBrowserAssistant) return;
    try {
        r.UpdateBrowserAssistant();
    } catch (...) {
    }
}

void CloseBrowserWindow()
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    if (!r.CloseBrowserWindow) return;
    try {
        r.CloseBrowserWindow();
    } catch (...) {
    }
}
