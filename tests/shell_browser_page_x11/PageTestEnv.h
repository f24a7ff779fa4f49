/*
 * Serves HTML held in maps over loopback servers, loads it in a live web engine page and lets a
 * test watch both directions of the page's message channel. A message from the page is recorded
 * and then answered by the handler, whose calls back to its tab land in plain fields a test can
 * read. The engine works asynchronously, so loading and script calls pump events until a result or
 * a timeout comes. Setup and teardown depend on their order, because the tab, the handler and the
 * page point at each other.
 */
#pragma once
// A bare web view with the browser's page handler on the real main window: pages from loopback
// servers, a tab of the test's own that records what the handler asks of it.
#include "../views/ViewTestEnv.h"
#include "../support/PumpEvents.h"
#include "../support/TestAuthority.h"
#include "tests/fakes/FakeHttpServer.h"

#include "shell/browser/web/flBrowserChannel.h"
#include "shell/browser/flBrowserPage.h"
#include "shell/browser/web/flBrowserPageHandler.h"
#include "shell/browser/web/flBrowserScript.h"
#include "shell/flWebPromptSeams.h"

#include <QEventLoop>
#include <QMap>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <optional>

namespace pagetest {

// Records the page's console and accepts the certificate of the test's own TLS server only.
class TTestPage : public QWebEnginePage {
public:
    explicit TTestPage(QWebEngineProfile* profile) : QWebEnginePage(profile)
    {
        // Only the first certificate of the chain, the server's own, is compared. While TrustedPem
        // is empty nothing matches, so the certificate is rejected.
        connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError e) {
            const auto chain = e.certificateChain();
            if (!chain.isEmpty() && chain.first().toPem() == TrustedPem) e.acceptCertificate();
            else e.rejectCertificate();
        });
    }
    QStringList Console;
    QByteArray TrustedPem;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        Console << message;
    }
};

// Stands in for the browser's tab: it answers the handler from plain fields and counts or stores
// what the handler asks. View and Handler are borrowed and must be set before use.
class TTestTab : public IBrowserTab {
public:
    QUrl Address() const override { return FixedAddress.isEmpty() ? View->url() : QUrl(FixedAddress); }
    QString Origin() const override
    {
        const QUrl u = Address();
        if (u.host().isEmpty()) return QString();
        QString o = u.scheme() + QStringLiteral("://") + u.host();
        const int def = u.scheme() == QLatin1String("https") ? 443 : 80;
        if (u.port(-1) != -1 && u.port(-1) != def) o += QLatin1Char(':') + QString::number(u.port());
        return o;
    }
    void PostWebMessageAsJson(const QString& json) override { Handler->PostWebMessageAsJson(json); }
    QString EntryFingerprint() const override { return EntryFp; }
    QString EntryDatabaseFingerprint() const override { return DatabaseFp; }
    void SetCurrentEntry(const QString& entry, const QString& database) override
    {
        EntryFp = entry;
        DatabaseFp = database;
    }
    void ListMatchingEntries() override { ++Listed; }
    QWidget* OwnerWindow() const override { return View; }
    bool OfferToSave() const override { return Offer; }

    QWebEngineView* View = nullptr;
    IBrowserPageHandler* Handler = nullptr;
    QString FixedAddress;
    QString EntryFp, DatabaseFp;
    int Listed = 0;
    bool Offer = true;
};

using TPages = QMap<QByteArray, QByteArray>;

inline fltest::FakeHttpReply Html(const QByteArray& body)
{
    return {200, body, {{"Content-Type", "text/html; charset=utf-8"}}};
}

// One web view for the whole run's profile; never freed before the pages.
inline QWebEngineProfile* TestProfile()
{
    static QWebEngineProfile* profile = new QWebEngineProfile();
    return profile;
}

class PageTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The old values are taken before they are overwritten; nullopt marks a variable that was
        // not set, as distinct from one set to empty.
        for (const char* v : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"})
            SavedEnv.append({v, qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt});
        // Root runs of the CI container need the engine's sandbox off; the GPU is not there.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Both variables must be in place before the engine starts, since it reads them only then.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        ViewTest::SetUp();
        ASSERT_TRUE(Site.Start());
        ASSERT_TRUE(Other.Start());
        ASSERT_TRUE(Tls.StartTls(fltest::TestAuthority::Instance().CertFile(), fltest::TestAuthority::Instance().KeyFile()));
        Page = new TTestPage(TestProfile());
        QFile cert(fltest::TestAuthority::Instance().CertFile());
        // Parsing the file and writing it out again gives the same PEM form that the page's check
        // compares with.
        if (cert.open(QIODevice::ReadOnly)) Page->TrustedPem = QSslCertificate(cert.readAll()).toPem();
        WebView = new QWebEngineView;
        WebView->setPage(Page);
        WebView->resize(800, 600);
        WebView->show();
        Tab.View = WebView;
        Handler = std::make_unique<TBrowserPageHandler>(Tab);
        Tab.Handler = Handler.get();
        Handler->Attach(Page);
        // Every message the page posts, then the handler's answer.
        Handler->Channel()->SetHandler([this](const QString& text) {
            // Recorded before the handler runs, so silenced messages are listed too. With Silent
            // on, the handler never sees the message and a test can post replies of its own.
            Posted << text;
            if (Silent) return QByteArray();
            return Handler->HandleMessage(text);
        });
        // The function captures this fixture, so TearDown has to take it out again. Time stands
        // still unless a test changes Ticks.
        TBrowserPageHandler::Clock() = [this] { return Ticks; };
    }
    void TearDown() override
    {
        // The handler goes first, while the page it was attached to still exists; then the view,
        // then the page it shows. After a failed SetUp the pointers may still be null, which is
        // harmless here.
        Handler.reset();
        delete WebView;
        delete Page;
        TBrowserPageHandler::Clock() = nullptr;
        SetWebCredentialPrompts({});
        ViewTest::TearDown();
        for (const auto& [name, value] : SavedEnv) value ? qputenv(name, *value) : qunsetenv(name);
    }

    QString SiteUrl(const char* path) const { return Site.BaseUrl() + QLatin1String(path); }
    QString OtherUrl(const char* path) const
    {
        // Another port means another origin, so the browser keeps these pages apart from those of
        // Site.
        return QStringLiteral("http://localhost:%1%2").arg(Other.Port()).arg(QLatin1String(path));
    }
    QString TlsUrl(const char* path) const { return Tls.BaseUrl() + QLatin1String(path); }

    bool Load(const QString& url)
    {
        std::optional<bool> ok;
        // Connected before the load starts so that the signal cannot be missed, and disconnected
        // before the local it writes to goes away. A timeout counts as a failed load.
        auto c = QObject::connect(Page, &QWebEnginePage::loadFinished, [&](bool r) { ok = r; });
        Page->load(QUrl(url));
        PumpUntil([&] { return ok.has_value(); }, 30000);
        QObject::disconnect(c);
        return ok.value_or(false);
    }
    QVariant Js(const QString& script)
    {
        // The optional tells "no answer yet" from an answer that is itself invalid, such as
        // undefined. The caller gets an invalid QVariant for undefined and for a timeout alike.
        std::optional<QVariant> result;
        Page->runJavaScript(script, [&](const QVariant& v) { result = v; });
        PumpUntil([&] { return result.has_value(); }, 20000);
        return result.value_or(QVariant());
    }
    // Waits until the expression is truthy in the page; its last value.
    QVariant WaitJs(const QString& expression, int timeoutMs = 20000)
    {
        QVariant v;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            v = Js(expression);
            // QVariant decides what is true here, so the strings "0" and "false" keep the loop
            // waiting.
            if (v.isValid() && !v.isNull() && v.toBool()) return v;
            WaitMs(20);
        }
        // After a timeout this is the last untrue value, so callers have to check it.
        return v;
    }
    // Messages of that type the page posted.
    QStringList PostedOfType(const char* type) const
    {
        QStringList found;
        // A text search that expects no space after the colon; ignoring case, "lastuser" also
        // finds a message typed "LASTUSER".
        for (const QString& p : Posted)
            if (p.contains(QStringLiteral("\"type\":\"%1\"").arg(QLatin1String(type)), Qt::CaseInsensitive)) found << p;
        return found;
    }
    QByteArray Serve(const TPages& pages, const fltest::FakeHttpRequest& r)
    {
        // The query is cut off: "/login?a=1" finds the page "/login". An unknown path yields a
        // null array, which the servers turn into a 404, while a page registered as "" is served
        // empty.
        const QByteArray path = r.Path.split('?').first();
        return pages.value(path);
    }

    TPages Pages;
    // The map is read at each request, so a test may add pages after the server has started.
    fltest::FakeHttpServer Site{[this](const fltest::FakeHttpRequest& r) {
        const QByteArray body = Serve(Pages, r);
        return body.isNull() ? fltest::FakeHttpReply{404, "", {}} : Html(body);
    }};
    TPages OtherPages;
    fltest::FakeHttpServer Other{[this](const fltest::FakeHttpRequest& r) {
        const QByteArray body = Serve(OtherPages, r);
        return body.isNull() ? fltest::FakeHttpReply{404, "", {}} : Html(body);
    }};
    fltest::FakeHttpServer Tls{[this](const fltest::FakeHttpRequest& r) {
        const QByteArray body = Serve(Pages, r);
        return body.isNull() ? fltest::FakeHttpReply{404, "", {}} : Html(body);
    }};
    TTestPage* Page = nullptr;
    QWebEngineView* WebView = nullptr;
    TTestTab Tab;
    std::unique_ptr<TBrowserPageHandler> Handler;
    QStringList Posted;
    bool Silent = false;
    uint32_t Ticks = 100000;
    QList<QPair<const char*, std::optional<QByteArray>>> SavedEnv;
};

} // namespace pagetest
