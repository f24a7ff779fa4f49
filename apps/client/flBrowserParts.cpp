#include "apps/client/flBrowserParts.h"

#include "services/_langman.h"
#include "services/flUtilities.h"
#include "shell/browser/web/flMainBrowser.h"
#include "shell/flBrowserSeams.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

void RegisterBrowserParts()
{
    TRoutineRegistry<TBrowserRoutines>& r = BrowserRoutineRegistry();
    r.Set(&TBrowserRoutines::ShowBrowser, [](TInfo2Item* entry) { flMainBrowser::ShowBrowser(entry); });
    r.Set(&TBrowserRoutines::OpenBrowserUri, [](const QString& address) { flMainBrowser::OpenBrowserUri(address); });
    r.Set(&TBrowserRoutines::UpdateBrowserAssistant, [] { flMainBrowser::UpdateBrowserAssistant(); });
    r.Set(&TBrowserRoutines::CloseBrowserWindow, [] { flMainBrowser::CloseBrowserWindow(); });
    // "<Internal Browser>": an entry opens on its own tab (on its URL), a bare address on a new one.
    SetBuiltinBrowser([](TInfo2Item* entry, const QString& url) {
        if (entry) flMainBrowser::ShowBrowser(entry);
        else flMainBrowser::OpenBrowserUri(url);
    });
    // The web engine stands in for the browser runtime the sign-in checks for.
    SetWebView2Version(QString::fromLatin1(qWebEngineChromiumVersion()));
}

void UnregisterBrowserParts()
{
    BrowserRoutineRegistry().Replace({});
    SetBuiltinBrowser({});
    SetWebView2Version(QString());
}
