#include "apps/client/flWebParts.h"

#include "editor/flEditorCallouts.h"
#include "platform/flExceptions.h"
#include "platform/flModulePath.h"
#include "platform/flWebEngineSandbox.h"
#include "platform/flWebSignIn.h"
#include "services/flBrowserLaunch.h"
#include "services/flUtilities.h"
#include "services/flWebView2Source.h"
#include "shell/browser/flBrowserPage.h"
#include "shell/flBrowserSeams.h"
#include "shell/flRequiredRoutine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace {

const char* const kModuleName = "flWebParts.so";

void* GModule = nullptr;
QString GError;
// A stand-in calls its seam again once the module registered; were the stand-in still there,
// this stops the second call from loading in a circle.
int GForwarding = 0;

struct TForwarding {
    TForwarding() { ++GForwarding; }
    ~TForwarding() { --GForwarding; }
};

// The browser's stand-ins, for a window asked for: load the module, then call the routine it
// registered. A module that cannot be loaded says why; one that loaded but left the stand-in in
// place was built wrong.
template <class F, class... TArgs>
void ForwardToBrowser(F TBrowserRoutines::*member, const char* name, TArgs&&... args)
{
    if (GForwarding)
        throw std::logic_error(std::string("the web module did not register ") + name);
    if (!LoadWebModule())
        throw Exception(WebModuleError());
    TForwarding forwarding;
    // A copy: the stand-in itself has just been replaced.
    RequiredRoutine(BrowserRoutineRegistry().Registered().*member, name)(std::forward<TArgs>(args)...);
}

// An engine that cannot sandbox its pages ends the program as it starts: say so instead.
void RefuseWithoutEngine()
{
    const QString why = fl::WebEngineRefusal();
    if (!why.isEmpty())
        throw Exception(why);
}

} // namespace

QString WebModulePath()
{
#ifdef FL_WEB_MODULE_BUILT
    return fl::ModulePath(QLatin1String(kModuleName), FL_WEB_MODULE_BUILT);
#else
    return fl::ModulePath(QLatin1String(kModuleName), nullptr);
#endif
}

bool LoadWebModule()
{
    if (!GModule) {
        const QByteArray path = QFile::encodeName(WebModulePath());
        // Everything it calls must be there now: a missing symbol fails here, not in a dialog.
        GModule = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!GModule) {
            GError = LangText("flClientParts", "txtWebModuleNotLoaded").arg(QString::fromLocal8Bit(dlerror()));
            return false;
        }
    }
    auto* entry = reinterpret_cast<int (*)(int)>(dlsym(GModule, "flWebModuleRegister"));
    if (!entry || !entry(kWebModuleVersion)) {
        GError = LangText("flClientParts", "txtWebModuleMismatch");
        return false;
    }
    return true;
}

bool WebModuleLoaded()
{
    return GModule != nullptr;
}

QString WebModuleError()
{
    return GError;
}

void RegisterWebParts()
{
    // A module that cannot be loaded says why, as the browser's stand-ins do: the sign-in and the
    // web-form editor otherwise ended as if the user had closed a window never shown.
    fl::SetWebSignInRunner([](const fl::TWebSignInRequest& request) {
        if (GForwarding)
            return false;
        RefuseWithoutEngine();
        if (!LoadWebModule())
            throw Exception(WebModuleError());
        TForwarding forwarding;
        // A copy: the stand-in itself has just been replaced.
        const fl::TWebSignInRunner runner = fl::WebSignInRunner();
        return runner && runner(request);
    });
    fl::SetWebSignInShower([](const fl::TWebSignInRequest& request) {
        if (GForwarding)
            return;
        RefuseWithoutEngine();
        if (!LoadWebModule())
            throw Exception(WebModuleError());
        TForwarding forwarding;
        const fl::TWebSignInShower shower = fl::WebSignInShower();
        if (shower)
            shower(request);
    });
    SetWebFormEditor([](TInfo2Item* entry) {
        if (GForwarding)
            return false;
        // A null entry opens nothing.
        if (entry)
            RefuseWithoutEngine();
        if (!LoadWebModule())
            throw Exception(WebModuleError());
        TForwarding forwarding;
        const TWebFormEditorFunc editor = WebFormEditor();
        return editor && editor(entry);
    });
    // The built-in browser: a window asked for loads the module. Before that no browser window
    // exists, so there is no side bar to refresh and no window to close: those load nothing.
    TRoutineRegistry<TBrowserRoutines>& browser = BrowserRoutineRegistry();
    browser.Set(&TBrowserRoutines::ShowBrowser,
                [](TInfo2Item* entry) { ForwardToBrowser(&TBrowserRoutines::ShowBrowser, "ShowBrowser", entry); });
    browser.Set(&TBrowserRoutines::OpenBrowserUri,
                [](const QString& address) { ForwardToBrowser(&TBrowserRoutines::OpenBrowserUri, "OpenBrowserUri", address); });
    browser.Set(&TBrowserRoutines::UpdateBrowserAssistant, [] {});
    browser.Set(&TBrowserRoutines::CloseBrowserWindow, [] {});
    // "<Internal Browser>" is offered from the start; choosing it opens the window as above.
    SetBuiltinBrowser([](TInfo2Item* entry, const QString& url) {
        if (entry) ShowBrowser(entry);
        else OpenBrowserUri(url);
    });
    // The sign-in asks for the engine's version before it shows a window: that is when it loads.
    SetWebView2VersionSource([] {
        if (!LoadWebModule())
            return QString();
        return GetWebView2Version();
    });
    // No version means the module did not load: its reason is the one to show.
    SetWebEngineMissingReason([] { return WebModuleError(); });
}

void UnregisterWebParts()
{
    fl::SetWebSignInRunner({});
    fl::SetWebSignInShower({});
    SetWebFormEditor({});
    // The module's own registrations too: it stays loaded, but nothing reaches it any more.
    BrowserRoutineRegistry().Replace({});
    SetBuiltinBrowser({});
    SetBrowserPageHandlerFactory(nullptr);
    SetWebView2VersionSource({});
    SetWebEngineMissingReason({});
    SetWebView2Version(QString());
}
