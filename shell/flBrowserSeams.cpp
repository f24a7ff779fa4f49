#include "shell/flBrowserSeams.h"

#include "services/flNotAvailable.h"

TRoutineRegistry<TBrowserRoutines>& BrowserRoutineRegistry()
{
    static TRoutineRegistry<TBrowserRoutines> registry;
    return registry;
}

namespace {

// A registered routine runs from a copy: a stand-in replaces its own registration while it runs.
// False after "Not available yet." while none is registered.
template <class F, class... A>
bool RunRegistered(F TBrowserRoutines::*member, A&&... args)
{
    const F routine = BrowserRoutineRegistry().Registered().*member;
    if (!routine) {
        ShowNotAvailable();
        return false;
    }
    routine(std::forward<A>(args)...);
    return true;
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

bool ShowBrowser(TInfo2Item* entry) { return RunRegistered(&TBrowserRoutines::ShowBrowser, entry); }

bool OpenBrowserUri(const QString& address) { return RunRegistered(&TBrowserRoutines::OpenBrowserUri, address); }

void UpdateBrowserAssistant() { RunQuietly(&TBrowserRoutines::UpdateBrowserAssistant); }

void CloseBrowserWindow() { RunQuietly(&TBrowserRoutines::CloseBrowserWindow); }
