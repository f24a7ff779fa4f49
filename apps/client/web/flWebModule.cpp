// The client's parts on the web engine, loaded on first use (see apps/client/flWebParts.h).
#include "apps/client/flWebParts.h"
#include "apps/client/web/flBrowserParts.h"
#include "editor/webform/flEditWebFormData.h"
#include "platform/web/flWebSignInWindow.h"
#include "services/flUtilities.h"
#include "shell/browser/web/flBrowserPageHandler.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

extern "C" __attribute__((visibility("default"))) int flWebModuleRegister(int version)
{
    if (version != kWebModuleVersion)
        return 0;
    // The sign-in windows of cloud services and identity providers.
    fl::RegisterWebSignIn();
    // "Edit Web Form Data" of the entry editor.
    RegisterWebFormEditor();
    // The built-in browser, and the page side of its tabs (content script, messages, passkeys).
    RegisterBrowserParts();
    RegisterBrowserPageHandler();
    // The web engine stands in for the browser runtime the sign-in checks for.
    SetWebView2Version(QString::fromLatin1(qWebEngineChromiumVersion()));
    return 1;
}
