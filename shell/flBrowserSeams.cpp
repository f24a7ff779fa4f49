#include "shell/flBrowserSeams.h"

#include "shell/flRequiredRoutine.h"

TRoutineRegistry<TBrowserRoutines>& BrowserRoutineRegistry()
{
    static TRoutineRegistry<TBrowserRoutines> registry;
    return registry;
}

namespace {

// A registered routine runs from a copy: a stand-in replaces its own registration while it runs.
template <class F, class... A>
void RunRegistered(F TBrowserRoutines::*member, const char* name, A&&... args)
{
    RequiredRoutine(BrowserRoutineRegistry().Registered().*member, name)(std::forward<A>(args)...);
}

// The window's own upkeep: nothing to do without a browser, and its errors concern no caller.
void RunQuietly(std::function<void()> TBrowserRoutines::*member)
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    if (!(r.*member)) return;
    try {
        (r.*member)();
    } catch (...) {
    }
}

} // namespace

bool ShowBrowser(TInfo2Item* entry)
{
    RunRegistered(&TBrowserRoutines::ShowBrowser, "ShowBrowser", entry);
    return true;
}

bool OpenBrowserUri(const QString& address)
{
    RunRegistered(&TBrowserRoutines::OpenBrowserUri, "OpenBrowserUri", address);
    return true;
}

void UpdateBrowserAssistant() { RunQuietly(&TBrowserRoutines::UpdateBrowserAssistant); }

void CloseBrowserWindow() { RunQuietly(&TBrowserRoutines::CloseBrowserWindow); }
