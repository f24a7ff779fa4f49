#include "apps/client/web/flBrowserParts.h"

#include "services/flBrowserLaunch.h"
#include "shell/browser/web/flMainBrowser.h"
#include "shell/flBrowserSeams.h"

void RegisterBrowserParts()
{
    // Plain functions, so that the client (and its tests) can tell them from its stand-ins.
    TRoutineRegistry<TBrowserRoutines>& r = BrowserRoutineRegistry();
    r.Set(&TBrowserRoutines::ShowBrowser, &flMainBrowser::ShowBrowser);
    r.Set(&TBrowserRoutines::OpenBrowserUri, &flMainBrowser::OpenBrowserUri);
    r.Set(&TBrowserRoutines::UpdateBrowserAssistant, &flMainBrowser::UpdateBrowserAssistant);
    r.Set(&TBrowserRoutines::CloseBrowserWindow, &flMainBrowser::CloseBrowserWindow);
    // "<Internal Browser>": an entry opens on its own tab (on its URL), a bare address on a new one.
    SetBuiltinBrowser([](TInfo2Item* entry, const QString& url) {
        if (entry) flMainBrowser::ShowBrowser(entry);
        else flMainBrowser::OpenBrowserUri(url);
    });
}
