/*
 * Keeps one process-wide factory that makes a tab's page handler, with an inert handler when none
 * is set or it returns null.
 */
#include "shell/browser/web/flBrowserPage.h"

#include "platform/flExceptions.h"

namespace {

// Until the page handler is registered: the tab shows pages, nothing more.
class TNoPageHandler : public IBrowserPageHandler {
public:
    void Attach(QWebEnginePage*) override {}
    void PostWebMessageAsJson(const QString&) override {}
    void ExecuteFillScript(const QString&, std::function<void(bool)>) override
    {
        // The callback is dropped uncalled, so the exception is the caller's only signal.
        throw Exception(QStringLiteral("Not available yet."));
    }
};

TBrowserPageHandlerFactory& Factory()
{
    // Built on first use, so registering during static initialization works too.
    static TBrowserPageHandlerFactory factory;
    return factory;
}

} // namespace

void SetBrowserPageHandlerFactory(TBrowserPageHandlerFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IBrowserPageHandler> CreateBrowserPageHandler(IBrowserTab& tab)
{
    // Tested first because calling an empty std::function throws std::bad_function_call.
    if (Factory())
        if (auto handler = Factory()(tab)) return handler;
    return std::make_unique<TNoPageHandler>();
}
