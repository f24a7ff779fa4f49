// The database properties over 100 000 entries: the dialog filled with its counters, a dated
// local backup copy of that database (synced), and the website-icon run over 1 000 web entries of
// 1 000 sites against a loopback icon service (without the pause, and the pause's overhead).
#include "BenchGuiApp.h"
#include "editor/flImagesEditor.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesClipboard.h"
#include "storage/flInternetProgress.h"
#include "tests/fakes/FakeEditingView.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tooldialogs/flBackupCopy.h"
#include "tooldialogs/flFileProperties.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

struct Database {
    TPassFile Db;
    FakeEditingView View;
    Database(int n, bool web)
    {
        View.File = &Db;
        int k = 0;
        for (int f = 0; f < 100; ++f) {
            TInfo2Item* folder = Db.Passwords().Add();
            folder->SetIsGroup(true);
            folder->SetID(QStringLiteral("Folder %1").arg(f));
            for (int i = 0; i < n / 100; ++i, ++k) {
                TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
                e->SetID(QStringLiteral("Entry %1").arg(k));
                e->SetLogin(QStringLiteral("user%1").arg(k));
                e->SetPass(QStringLiteral("Pass-%1-word").arg(k));
                e->SetURL(web ? QStringLiteral("https://www.site%1.example/login").arg(k)
                              : QStringLiteral("ftp://site%1.example/").arg(k));
                e->SetEDate(k % 10 == 0 ? 1000.0 : 0.0);
                Db.AddToIndex(e);
            }
        }
    }
};

QByteArray Png()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return buf.data();
}

void BM_PropertiesOpenWithCounters100k(benchmark::State& state)
{
    Database data(100000, false);
    data.View.Cur.DisplayFileName = data.View.Cur.LocalFileName = QDir::tempPath() + "/bench.frld";
    for (auto _ : state) {
        TfrmFileProps form;
        form.FCurrentFrame = &data.View;
        form.LoadFromView();
        benchmark::DoNotOptimize(form.lblContains->text());
    }
}
BENCHMARK(BM_PropertiesOpenWithCounters100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LocalBackupCopy100k(benchmark::State& state)
{
    Database data(100000, false);
    QTemporaryDir dir;
    const QString file = dir.filePath("Work.frld");
    TKey256 key{};
    key.fill(3);
    SavePassFileToFile(file, key, data.Db);
    QDir().mkpath(dir.filePath("backups"));
    data.Db.BackupPath = dir.filePath("backups");
    int minute = 0;
    for (auto _ : state) {
        // A new minute each time, so each copy is a new file.
        SetBackupClock([m = minute++] { return 46088.0 + m / 1440.0; });
        QString name = file, error;
        if (!MakeBackupCopy(&data.Db, name, error, true))
            state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["bytes"] = double(QFileInfo(file).size());
    SetBackupClock({});
}
BENCHMARK(BM_LocalBackupCopy100k)->Unit(benchmark::kMillisecond)->Iterations(5);

class Service {
public:
    Service()
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(&FContext, [this] {
            FServer = new fltest::FakeHttpServer([body = Png()](const fltest::FakeHttpRequest&) {
                fltest::FakeHttpReply reply;
                reply.Body = body;
                return reply;
            });
            // As a real icon service does: the run keeps its connection.
            FServer->KeepAlive = true;
            FServer->Start();
            Url = FServer->BaseUrl();
        }, Qt::BlockingQueuedConnection);
    }
    ~Service()
    {
        QMetaObject::invokeMethod(&FContext, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    QString Url;
    int Connections() const { return FServer->Connections; }

private:
    QThread FThread;
    QObject FContext;
    fltest::FakeHttpServer* FServer = nullptr;
};

void IconRun(benchmark::State& state, int entries, int pause)
{
    Service service;
    SetFaviconServiceURL(service.Url);
    TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrOk); });
    TUpdateIconsThread::PauseMs() = pause;
    Database data(entries, true);
    data.View.Cur.DisplayFileName = data.View.Cur.LocalFileName = QDir::tempPath() + "/bench.frld";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(IconCacheFolder()).removeRecursively();
        data.Db.ClearIcons();
        TfrmFileProps form;
        form.FCurrentFrame = &data.View;
        form.LoadFromView();
        state.ResumeTiming();
        form.btnRebuildIcons->click();
        // The GUI thread sleeps until the worker hands something back, as in the modal dialog's
        // own loop (a busy loop here would take a core from the worker and the service).
        while (IconRunProgressWindow() || form.Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The run frees itself once the worker has left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (data.Db.IconsCount() != entries) {
            const std::string text = "not every icon arrived: " + std::to_string(data.Db.IconsCount());
            state.SkipWithError(text.c_str());
            break;
        }
    }
    state.counters["connections"] = service.Connections();
    TUpdateIconsThread::PauseMs() = 100;
    TTaskDialog::SetPresenter(nullptr);
}

void BM_IconRun1000SitesNoPause(benchmark::State& state) { IconRun(state, 1000, 0); }
BENCHMARK(BM_IconRun1000SitesNoPause)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100 sites with the 100 ms pause: the time above 100 × 100 ms is the run's own overhead.
void BM_IconRun100SitesWithPause(benchmark::State& state) { IconRun(state, 100, 100); }
BENCHMARK(BM_IconRun100SitesWithPause)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
