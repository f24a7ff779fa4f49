#pragma once
// The page side of a browser tab: puts the content script and the message channel into the
// tab's page and answers the page's messages (typed user names, submitted log-ins, passkey
// requests). The page is untrusted: whatever it sends, it can only reach its own tab's origin.
#include "shell/browser/flBrowserPage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWebEnginePage;
class TBrowserChannel;
class TJsonNode;
class TfrmMain;

class TBrowserPageHandler : public IBrowserPageHandler {
public:
    // Beyond this many "fields" a submitted form is refused.
    static constexpr int MaxFormFields = 500;

    explicit TBrowserPageHandler(IBrowserTab& tab);
    ~TBrowserPageHandler() override;

    void Attach(QWebEnginePage* page) override;
    void PostWebMessageAsJson(const QString& json) override;
    void ExecuteFillScript(const QString& script, std::function<void(bool ok)> done) override;

    // Handles one page message; the reply text, empty when none is due.
    QByteArray HandleMessage(const QString& text);
    TBrowserChannel* Channel() const { return FChannel; }

    // The millisecond tick of the debounce windows; tests set a clock of their own (empty: the
    // platform's monotonic tick).
    static std::function<uint32_t()>& Clock();

    // Last user name reported by the page and the address it came from.
    const QString& LastUser() const { return FLastUser; }
    const QString& LastURL() const { return FLastURL; }

private:
    void HandleLastUser(TJsonNode& message);
    void HandleFormSubmit(TJsonNode& message);
    void HandleWebAuthnCreate(TJsonNode& message);
    void HandleWebAuthnGet(TJsonNode& message);
    // The message's "url", refused unless it lies in the tab's own origin.
    QString OwnOriginUrl(const TJsonNode& message) const;
    // The main window; std::logic_error without one.
    static TfrmMain& Main();
    // Raises the silent abort when the handler went away during a prompt.
    static void CheckAlive(const std::weak_ptr<int>& alive);

    IBrowserTab& FTab;
    QPointer<QWebEnginePage> FPage;
    TBrowserChannel* FChannel = nullptr;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    QString FLastUser;
    QString FLastURL;
    uint32_t FLastSubmitTick = 0;
    bool FSubmitSeen = false;
    // A submit is being handled (its prompt is open): repeats that arrive meanwhile are dropped.
    bool FSubmitBusy = false;
    // Log-ins the user declined, by digest of origin, user name and password, for the page load
    // they were declined in (FLoadSerial counts the page's loads).
    QSet<QByteArray> FDeclined;
    quint64 FDeclinedLoad = 0;
    quint64 FLoadSerial = 0;
    QMetaObject::Connection FLoadStarted;
    uint32_t FLastPasskeyTick = 0;
    bool FPasskeySeen = false;
};

// Registers the handler factory for the browser's tabs (and, with false, takes it back).
void RegisterBrowserPageHandler(bool on = true);
