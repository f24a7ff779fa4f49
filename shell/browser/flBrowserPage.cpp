/*
 * Keeps the one registered factory of page handlers and makes each tab's handler with it, falling
 * back to TNoPageHandler when no factory is registered or the factory returns null.
 */
#include "shell/browser/flBrowserPage.h"

#include "shell/flRequiredRoutine.h"

namespace {

// Stands for the page side until one is registered: the page runs without the content script.
class TNoPageHandler : public IBrowserPageHandler {
public:
    void Attach(QWebEnginePage*) override {}
    void PostWebMessageAsJson(const QString&) override {}
    void ExecuteFillScript(const QString&, std::function<void(bool)>) override
    {
        ThrowNotRegistered("BrowserPageHandlerFactory");
    }
};

// Created on first use, so a registration made during another unit's static initialisation already
// finds it constructed.
TBrowserPageHandlerFactory& Factory()
{
    static TBrowserPageHandlerFactory factory;
    return factory;
}

} // namespace

void SetBrowserPageHandlerFactory(TBrowserPageHandlerFactory factory) { Factory() = std::move(factory); }
bool IsBrowserPageHandlerRegistered() { return bool(Factory()); }

std::unique_ptr<IBrowserPageHandler> CreateBrowserPageHandler(IBrowserTab& tab)
{
    if (Factory())
        if (std::unique_ptr<IBrowserPageHandler> handler = Factory()(tab)) return handler;
    return std::make_unique<TNoPageHandler>();
}
