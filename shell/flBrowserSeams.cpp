#include "shell/flBrowserSeams.h"

#include "services/flNotAvailable.h"

TRoutineRegistry<TBrowserRoutines>& BrowserRoutineRegistry()
{
    static TRoutineRegistry<TBrowserRoutines> registry;
    return registry;
}

bool ShowBrowser(TInfo2Item* entry)
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    if (!r.ShowBrowser) {
        ShowNotAvailable();
        return false;
    }
    r.ShowBrowser(entry);
    return true;
}

bool OpenBrowserUri(const QString& address)
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    if (!r.OpenBrowserUri) {
        ShowNotAvailable();
        return false;
    }
    r.OpenBrowserUri(address);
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
