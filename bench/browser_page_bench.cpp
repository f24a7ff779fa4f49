// Page messages of the built-in browser: a page of a real web engine posts "lastuser" through the
// content script and waits for the program's reply, one after the other; the time of one round
// trip (page -> channel -> handler -> channel -> page), measured in the page.
#include "shell/browser/flBrowserPage.h"
#include "shell/browser/web/flBrowserPageHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <optional>

// The web engine frees some of its objects through a base of another size.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

class TBenchTab : public IBrowserTab {
public:
    QUrl Address() const override { return View->url(); }
    QString Origin() const override { return QStringLiteral("http://bench.localhost"); }
    void PostWebMessageAsJson(const QString&) override {}
    QString EntryFingerprint() const override { return {}; }
    QString EntryDatabaseFingerprint() const override { return {}; }
    void SetCurrentEntry(const QString&, const QString&) override {}
    void ListMatchingEntries() override {}
    QWidget* OwnerWindow() const override { return View; }
    bool OfferToSave() const override { return true; }
    QWebEngineView* View = nullptr;
};

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QVariant Js(QWebEnginePage* page, const QString& script)
{
    std::optional<QVariant> result;
    page->runJavaScript(script, [&](const QVariant& v) { result = v; });
    PumpUntil([&] { return result.has_value(); }, 20000);
    return result.value_or(QVariant());
}

void BM_PageMessageRoundTrip(benchmark::State& state)
{
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(400, 300);
    view.show();
    TBenchTab tab;
    tab.View = &view;
    TBrowserPageHandler handler(tab);
    handler.Attach(&page);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page.setHtml(QStringLiteral("<html><body>bench</body></html>"), QUrl(QStringLiteral("http://bench.localhost/page")));
    if (!PumpUntil([&] { return loaded; }, 30000)) {
        state.SkipWithError("page not loaded");
        return;
    }
    const int rounds = int(state.range(0));
    Js(&page, QStringLiteral("window.__rt = async function (n) { const t = performance.now();"
                             " for (let i = 0; i < n; i++) await window.flManager.send({type: 'lastuser',"
                             " url: location.origin + location.pathname, user: 'u' + i});"
                             " window.__ms = performance.now() - t; };"));
    // The channel is up once one message went through.
    Js(&page, QStringLiteral("window.__ms = null; window.__rt(1);"));
    PumpUntil([&] { return Js(&page, QStringLiteral("window.__ms !== null")).toBool(); }, 20000);
    for (auto _ : state) {
        Js(&page, QStringLiteral("window.__ms = null; window.__rt(%1);").arg(rounds));
        QVariant ms;
        PumpUntil([&] { ms = Js(&page, QStringLiteral("window.__ms")); return !ms.isNull() && ms.isValid(); }, 60000);
        state.SetIterationTime(ms.toDouble() / 1000.0 / rounds);
    }
    state.counters["rounds"] = rounds;
}
BENCHMARK(BM_PageMessageRoundTrip)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Bench runs only: root runs of the build container need the engine's sandbox off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
