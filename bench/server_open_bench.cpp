// A server database of 100 000 entries on the fake server over loopback TLS: the download into
// the server stream, the download with the online opening, a double click in the server list up
// to the shown view, and the posting of 1 000 offline changes (figure only). Peak resident memory
// of the client is reported with each: the fake server runs as a process of its own. Offscreen.
#include "BenchDatabase.h"
#include "BenchGuiApp.h"

#include "../tests/fakes/FakeEnterpriseServer.h"
#include "model/FileFunctions.h"
#include "model/flBuiltinKeys.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFileIO.h"
#include "platform/flTlsClient.h"
#include "server/flManager.h"
#include "server/flOfflineRecorder.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flServerSync.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

using namespace fl::server;

const QString kName = QStringLiteral("bench.frle");

long PeakResidentKiB()
{
    long peak = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        std::fclose(f);
    }
    return peak;
}

// Peak resident from here on: the set-up (generating the database, the fake's copy) is not counted.
void ResetPeakResident()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The fake server as a process of its own (the tests' program), so that its copy of the database
// and its prepared replies are not counted in the client's resident memory. Stopped by closing
// its input.
struct TBenchServer {
    TBenchServer()
    {
        Certs = fltest::MakeFakeCertificates(Dir.path(), fltest::FakeCertKind::Trusted);
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certs.CaFile));
        const QString container = Dir.path() + QStringLiteral("/bench.container");
        {
            std::unique_ptr<TPassFile> db = GenerateBenchDatabase(true);
            db->FingerPrint = NewFingerPrint();
            db->KDFType = kdfPBKDF2;
            db->KDFIterations = 16384;
            db->RebuildIndex();
            // Stored as a client saves it: compressed, so encrypted (here under the empty password).
            const TKey256 storeKey = MakeFileKey(QString(), nullptr, kdfLMD, QString(), 4096);
            QFile out(container);
            if (!out.open(QIODevice::WriteOnly) || out.write(db->SaveToBytes(true, storeKey)) < 0) Fail("cannot write the database");
        }
        // What generating the database left in the heap is given back before anything is measured.
        malloc_trim(0);
        QFile settings(Dir.path() + QStringLiteral("/fake.conf"));
        if (!settings.open(QIODevice::WriteOnly)) Fail("cannot write the fake's settings");
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        settings.write("cert=" + QFile::encodeName(Certs.ChainFile) + "\nkey=" + QFile::encodeName(Certs.KeyFile) +
                       "\nuser=anna bench-secret {\"name\":\"anna\",\"id\":\"ANNA-ID\"}\n" + "database=" +
                       kName.toUtf8() + ' ' + QFile::encodeName(container) + "\naccess=anna " + kName.toUtf8() +
                       " rw bench\n");
        settings.close();
        Fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Fake.start(QStringLiteral(FL_FAKE_ENTERPRISE_PROGRAM), {settings.fileName()});
        if (!Fake.waitForStarted(10000)) Fail("the fake server did not start");
        // It reads the database before it prints its port.
        while (!Fake.canReadLine())
            if (!Fake.waitForReadyRead(120000)) Fail("the fake server printed no port");
        Port = uint16_t(Fake.readLine().trimmed().toUInt());
        if (Port == 0) Fail("the fake server printed no port");
        Options().SignOnMode = 1;
        Options().ServerAddress = QStringLiteral("localhost");
        Options().ServerPort = Port;
        Options().ReconnectAuto = false;
    }
    ~TBenchServer()
    {
        Fake.closeWriteChannel();
        if (!Fake.waitForFinished(10000)) {
            Fake.kill();
            Fake.waitForFinished();
        }
    }
    [[noreturn]] static void Fail(const char* what)
    {
        std::fprintf(stderr, "server_open_bench: %s\n", what);
        std::exit(1);
    }
    QTemporaryDir Dir;
    fltest::FakeCertificateSet Certs;
    QProcess Fake;
    uint16_t Port = 0;
};

// Everything the benchmarks keep between runs; let go before the application ends.
std::unique_ptr<TBenchServer> gServer;
std::unique_ptr<TSettingsContainer> gSettings;
std::unique_ptr<TfrmManager> gManager;
std::unique_ptr<TdmStorage> gStorage;
std::unique_ptr<TfrmMain> gMain;

void ReleaseAll()
{
    gMain.reset();
    gStorage.reset();
    gManager.reset();
    gSettings.reset();
    gServer.reset();
}

TBenchServer& Server()
{
    if (!gServer) gServer = std::make_unique<TBenchServer>();
    return *gServer;
}

TCurFile Record(TfrmManager& m)
{
    TCurFile f;
    f.Location = flFRDServer;
    f.RemoteFileName = kName;
    f.LocalFileName = m.OfflineFolder() + kName;
    f.DisplayFileName = QStringLiteral("fl-server://localhost/data/db/") + kName;
    return f;
}

// Drops the downloaded bytes: the wrong key fails at once, and the stream is wiped on that path too.
void DropServerStream(TfrmManager& m)
{
    try {
        m.ReadServerStream(TKey256{}).reset();
    } catch (...) {
    }
}

// One download before the timing (the fake prepares a reply on the first), its bytes dropped.
void Prime(TfrmManager& m)
{
    TCurFile f = Record(m);
    if (m.GetFLServerFile(f)) DropServerStream(m);
}

// Downloads the database into the manager's stream; a failure ends the benchmark and says so.
bool Download(benchmark::State& state, TfrmManager& m, TCurFile& f)
{
    f = Record(m);
    if (m.GetFLServerFile(f)) return true;
    state.SkipWithError("the download failed");
    return false;
}

TfrmManager& SignedManager()
{
    std::unique_ptr<TfrmManager>& manager = gManager;
    if (!manager) {
        gSettings = std::make_unique<TSettingsContainer>();
        manager = std::make_unique<TfrmManager>(nullptr, gSettings.get(), nullptr);
        manager->ConnectToServer(QStringLiteral("localhost"), Server().Port, QStringLiteral("anna"),
                                 QStringLiteral("bench-secret"));
        manager->Client().TcpClient().ReadTimeout = 120000;
        Prime(*manager);
    }
    return *manager;
}

void BM_DownloadIntoServerStream(benchmark::State& state)
{
    TfrmManager& m = SignedManager();
    int64_t bytes = 0;
    ResetPeakResident();
    for (auto _ : state) {
        TCurFile f;
        if (!Download(state, m, f)) return;
        bytes = m.ServerStreamSize();
        state.PauseTiming();
        DropServerStream(m);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["peak_rss_MiB"] = double(PeakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_DownloadIntoServerStream)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DownloadAndOpenOnline(benchmark::State& state)
{
    TfrmManager& m = SignedManager();
    int entries = 0;
    ResetPeakResident();
    for (auto _ : state) {
        TCurFile f;
        if (!Download(state, m, f)) return;
        std::unique_ptr<TPassFile> db = m.OpenOnlineFile(f);
        state.PauseTiming();
        entries = db->PasswordsCount();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["peak_rss_MiB"] = double(PeakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_DownloadAndOpenOnline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListDoubleClickToShownView(benchmark::State& state)
{
    Server();
    std::unique_ptr<TfrmMain>& frm = gMain;
    if (!frm) {
        // A modal box would wait for a click nobody gives offscreen: show what it says, answer it.
        TTaskDialog::SetPresenter([](TTaskDialog& d) {
            std::fprintf(stderr, "box: %s | %s\n", qPrintable(d.Title), qPrintable(d.Text));
            return int(mrOk);
        });
        MainFrameUnitInitialization();
        RegisterOptionsLoader();
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
        if (!dmStorage) gStorage = std::make_unique<TdmStorage>();
        frm = std::make_unique<TfrmMain>();
    }
    auto* m = dynamic_cast<TfrmManager*>(frm->Manager());
    if (!m || !m->ConnectToServer(QStringLiteral("localhost"), Server().Port, QStringLiteral("anna"),
                                  QStringLiteral("bench-secret")) ||
        !m->GetServerDatabases()) {
        state.SkipWithError("no session");
        return;
    }
    m->Client().TcpClient().ReadTimeout = 120000;
    Prime(*m);
    Options().StoreServerFile = false;
    // A configured backup folder, as an installation has: the backup on opening is part of the time.
    Options().Backups = Server().Dir.path() + QStringLiteral("/backups");
    Options().NumberOfBackups = 2;
    ResetPeakResident();
    int entries = 0;
    for (auto _ : state) {
        m->SelectLocation(LocationIdServer);
        QCoreApplication::processEvents();
        m->SelectOfflineFile(kName);
        m->OpenSelectedFile(m->vtServerFiles);
        QCoreApplication::processEvents();
        auto* view = dynamic_cast<TMainView*>(ActiveView());
        if (!view || !view->IsLoaded()) {
            state.SkipWithError("the view did not show the database");
            return;
        }
        state.PauseTiming();
        entries = view->WorkingFile()->PasswordsCount();
        frm->CloseFrame(view);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["peak_rss_MiB"] = double(PeakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_ListDoubleClickToShownView)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PostThousandOfflineChanges(benchmark::State& state)
{
    TfrmManager& m = SignedManager();
    TfrmServerSync::SetPresenter([](TfrmServerSync&) { return 2; });
    ResetPeakResident();
    for (auto _ : state) {
        state.PauseTiming();
        TCurFile f;
        if (!Download(state, m, f)) return;
        std::unique_ptr<TPassFile> server = m.OpenOnlineFile(f);
        // The offline copy: the server's database with 1 000 new entries, all journalled.
        QByteArray bytes = server->SaveToBytes(false, TKey256{});
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        std::unique_ptr<TPassFile> offline = LoadPassFileWithPassword(b, QString(), nullptr);
        QDir().mkpath(m.OfflineFolder());
        TOfflineRecorder journal;
        QFile::remove(f.LocalFileName);
        TInfo2Items& target = offline->Passwords()[0]->SubItems();
        QStringList created;
        for (int i = 0; i < 1000; ++i) {
            TInfo2Item* e = target.AddEntry(icPassword);
            e->SetID(QStringLiteral("Offline %1").arg(i));
            created << e->FingerPrint();
        }
        offline->RebuildIndex();
        SavePassFileToZip(f.LocalFileName, f.Key, *offline);
        journal.InitDB(f.LocalFileName);
        for (const QString& c : created) journal.RecordInsert(c);
        state.ResumeTiming();
        m.ExecuteServerSync(server.get(), f, &journal, true);
        state.PauseTiming();
        if (journal.MustPostToServer()) state.SkipWithError("changes were left unposted");
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = double(PeakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_PostThousandOfflineChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseAll();
    return 0;
}
