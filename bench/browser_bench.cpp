// The built-in browser: a fresh process until its first page is shown, a new tab until its page is
// shown, and the assistant side bar rebuilt over a database of 100 000 entries (by the page's
// address and by a search). Pages come from a loopback server of the bench.
#include "BenchDatabase.h"
#include "BenchGuiApp.h"

#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "shell/browser/web/flBrowserView.h"
#include "shell/browser/web/flMainBrowser.h"
#include "tests/fakes/FakeDatabaseTab.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

class TPageServer : public QObject {
public:
    TPageServer()
    {
        FServer.listen(QHostAddress::LocalHost);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    const QByteArray body = "<!doctype html><html><head><title>Bench</title></head><body>page</body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Url(int n) const { return QStringLiteral("http://127.0.0.1:%1/page%2").arg(FServer.serverPort()).arg(n); }

private:
    QTcpServer FServer;
};

bool WaitShown(TBrowserView* v, const QString& url)
{
    QElapsedTimer t;
    t.start();
    while (!(v->LastLoaded().toString() == url && !v->IsNavigating()) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return v->LastLoaded().toString() == url;
}

void Idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class TBenchDatabase : public FakeDatabaseTab {
public:
    // A tab page as the client's views have (the address index of the add-on bridge lives on it).
    TBenchDatabase() : FakeDatabaseTab(QStringLiteral("bench.frld")) { Page = &FPage; }
    QWidget FPage;
    TPassFile* Database() const override { return Big.get(); }
    bool IsLoaded() const override { return true; }
    QString DatabaseFingerprint() const override { return Big->FingerPrint; }
    std::unique_ptr<TPassFile> Big = GenerateBenchDatabase(false);
};

TPageServer* Server = nullptr;
char* Self = nullptr;

// From the program's start (fork and exec included) until the child says its first page is
// shown; its teardown afterwards is not part of the figure. The child loads from our server, so
// the loop serves it.
void RunToFirstPage(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    QElapsedTimer t;
    t.start();
    QProcess child;
    child.start(program, arguments);
    qint64 shownAt = -1;
    while (child.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (shownAt < 0 && child.canReadLine() && child.readLine().startsWith("shown")) shownAt = t.nsecsElapsed();
        child.waitForFinished(1);
    }
    if (shownAt < 0 && child.readAllStandardOutput().contains("shown")) shownAt = t.nsecsElapsed();
    state.SetIterationTime((shownAt < 0 ? t.nsecsElapsed() : shownAt) / 1e9);
    if (child.exitCode() != 0 || shownAt < 0) state.SkipWithError("the child did not show its page");
}

// A fresh process of the client's program (bench/browser_start: the client's libraries, the web
// module loaded on first use) that opens the browser on a page, with the browser's profile
// from an earlier run in the user's data folder, as every run after the first has it.
void BM_FreshProcessToFirstPage(benchmark::State& state)
{
    QTemporaryDir data;
    const QStringList arguments{Server->Url(0), data.path()};
    // The first run makes the profile; it is measured below on its own.
    QProcess first;
    first.start(QStringLiteral(FL_BROWSER_START_PROGRAM), arguments);
    first.waitForStarted();
    while (first.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        first.waitForFinished(1);
    }
    for (auto _ : state) RunToFirstPage(state, QStringLiteral(FL_BROWSER_START_PROGRAM), arguments);
}
BENCHMARK(BM_FreshProcessToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same on a user's very first run: no profile yet.
void BM_FirstRunToFirstPage(benchmark::State& state)
{
    for (auto _ : state) RunToFirstPage(state, QStringLiteral(FL_BROWSER_START_PROGRAM), {Server->Url(0)});
}
BENCHMARK(BM_FirstRunToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// This bench's own process as the child (the engine linked into the program, a new profile each
// run): the figure as it was measured before the client's own start was.
void BM_BenchProcessToFirstPage(benchmark::State& state)
{
    for (auto _ : state) RunToFirstPage(state, QString::fromLocal8Bit(Self), {QStringLiteral("--first-page"), Server->Url(0)});
}
BENCHMARK(BM_BenchProcessToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewTabToPageShown(benchmark::State& state)
{
    flMainBrowser::ShowBrowser(nullptr);
    int n = 1;
    for (auto _ : state) {
        const QString url = Server->Url(n++);
        QElapsedTimer t;
        // A user opens tabs some time apart: the window makes the next tab's page ready meanwhile.
        Idle(1000);
        t.start();
        flMainBrowser::OpenBrowserUri(url);
        const bool shown = WaitShown(flMainBrowser::ActiveBrowserView(), url);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!shown) state.SkipWithError("page not shown");
    }
    flMainBrowser::CloseBrowserWindow();
}
BENCHMARK(BM_NewTabToPageShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void SideBar(benchmark::State& state, const QString& search)
{
    TBenchDatabase db;
    // One entry in a thousand belongs to the page, so that the lookup by address lists some.
    for (const auto& folder : db.Big->Passwords())
        for (int i = 0; i < folder->SubItems().Count(); i += 1000)
            folder->SubItems()[i]->SetURL(Server->Url(0));
    BrowserDatabaseViews() = [&db] { return std::vector<IDatabaseView*>{&db}; };
    Options().HideExpiredSearch = true;
    flMainBrowser::OpenBrowserUri(Server->Url(0));
    TBrowserView* v = flMainBrowser::ActiveBrowserView();
    WaitShown(v, Server->Url(0));
    v->edtSearch->blockSignals(true);
    v->edtSearch->setText(search);
    v->edtSearch->blockSignals(false);
    for (auto _ : state) {
        v->UpdateAssistant();
        benchmark::DoNotOptimize(v->SideBarModel()->EntryCount());
    }
    state.counters["listed"] = v->SideBarModel()->EntryCount();
    flMainBrowser::CloseBrowserWindow();
    BrowserDatabaseViews() = {};
}

void BM_SideBarByAddress100k(benchmark::State& state) { SideBar(state, QString()); }
BENCHMARK(BM_SideBarByAddress100k)->Unit(benchmark::kMillisecond);
void BM_SideBarSearch100k(benchmark::State& state) { SideBar(state, QStringLiteral("user4711@")); }
BENCHMARK(BM_SideBarSearch100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Only bench processes turn the engine's sandbox off (root runs of the CI container).
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    Self = argv[0];
    if (argc == 3 && std::strcmp(argv[1], "--first-page") == 0) {
        TBenchGuiApp app(argc, argv);
        const QString url = QString::fromLocal8Bit(argv[2]);
        flMainBrowser::OpenBrowserUri(url);
        const bool shown = WaitShown(flMainBrowser::ActiveBrowserView(), url);
        if (shown) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
        flMainBrowser::CloseBrowserWindow();
        return shown ? 0 : 1;
    }
    TBenchGuiApp app(argc, argv);
    TPageServer server;
    Server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
