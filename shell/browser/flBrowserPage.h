#pragma once
// The meeting point of a browser tab and the handler of its page: the handler puts the content
// script and the message channel into the tab's page and answers the page's messages; the tab
// gives the handler what it needs of the tab (its address, its current entry, a parent for
// prompts) and runs its fill scripts through the handler.
//
// Entries travel as fingerprints: a prompt pumps events, and the entry or its database may be
// gone when it returns, so both sides look entries up again after every prompt.
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWebEnginePage;
class QWidget;

// What one tab offers to the handler of its page (implemented by the tab, TBrowserView).
class IBrowserTab {
public:
    virtual ~IBrowserTab() = default;
    // The page's current address (the passkey origin is always taken from here, never from a
    // message).
    virtual QUrl Address() const = 0;
    // Scheme, host and port of Address() ("https://example.com", "http://127.0.0.1:8080"); empty
    // for an address without a host (about:blank, data:).
    virtual QString Origin() const = 0;
    // Posts a reply to the page (through the handler's channel object).
    virtual void PostWebMessageAsJson(const QString& json) = 0;
    // The side bar's current entry (FEntry): its fingerprint and its database's fingerprint; both
    // empty when there is none.
    virtual QString EntryFingerprint() const = 0;
    virtual QString EntryDatabaseFingerprint() const = 0;
    // Makes the entry with this fingerprint (in the database of that fingerprint) the current
    // entry and rebuilds the side bar's matching entries; an empty or unknown fingerprint clears it.
    virtual void SetCurrentEntry(const QString& entryFingerprint, const QString& databaseFingerprint) = 0;
    // Rebuilds the side bar from the current address (after an entry was stored).
    virtual void ListMatchingEntries() = 0;
    // The parent of the prompts the handler shows (the tab's view).
    virtual QWidget* OwnerWindow() const = 0;
    // "Offer to save passkeys and passwords" (section "Browser" of the options file), read fresh.
    virtual bool OfferToSave() const = 0;
};

// The page side of one tab (implemented by the handler; one per tab, freed with the tab).
class IBrowserPageHandler {
public:
    virtual ~IBrowserPageHandler() = default;
    // The tab's page, once, before its first navigation: put in the content script and the
    // message channel (at document creation, main world, top document) and start answering the
    // page's messages. The page outlives no tab; the handler must not keep it past its own life.
    virtual void Attach(QWebEnginePage* page) = 0;
    // Posts a reply to the page.
    virtual void PostWebMessageAsJson(const QString& json) = 0;
    // Runs one of the content script's fill calls in the page ("window.flManager.populate...;",
    // built by the tab with every value escaped). done(true) when the page answered true;
    // done(false) for any other answer. Raises when the handler cannot run fill scripts.
    virtual void ExecuteFillScript(const QString& script, std::function<void(bool ok)> done) = 0;
};

// Makes the handler of a new tab. Until one is registered, tabs get a handler that attaches
// nothing, posts nothing and whose fill scripts throw std::logic_error. The registry stays
// out of the browser's library (which the client loads late), so the client takes it back alone.
using TBrowserPageHandlerFactory = std::function<std::unique_ptr<IBrowserPageHandler>(IBrowserTab& tab)>;
void SetBrowserPageHandlerFactory(TBrowserPageHandlerFactory factory);
bool IsBrowserPageHandlerRegistered();
std::unique_ptr<IBrowserPageHandler> CreateBrowserPageHandler(IBrowserTab& tab);
