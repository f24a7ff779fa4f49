// The browser add-on bridge as a host sees it: a native host in another process (the fake host
// of the tests) against a running client with a database of 100 000 entries. Round trips of
// "checkState" on one connection, "getMatchingEntries" by URL over all entries, and a 4 MiB
// request echoed back.
#include "BenchDatabase.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "platform/flWait.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flLoginLocal.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const char* const kPassword = "bench-password-Kx8";

struct TClient {
    QTemporaryDir Home;
    std::unique_ptr<TdmStorage> Dm;
    std::unique_ptr<TfrmMain> Frm;
    QProcess Host;

    TClient()
    {
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = Home.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
        const QString file = Home.filePath(QStringLiteral("bench.frld"));
        auto db = GenerateBenchDatabase(true);
        db->FingerPrint = NewFingerPrint();
        db->KDFType = kdfPBKDF2;
        db->KDFIterations = 1000;
        TCurFile rec;
        rec.KDFType = db->KDFType;
        rec.KDFSalt = db->FingerPrint;
        rec.KDFIterations = db->KDFIterations;
        SavePassFileToFile(file, rec.KeyFromPassword(QString::fromLatin1(kPassword), nullptr), *db);
        MainFrameUnitInitialization();
        RegisterOptionsLoader();
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
        Dm = std::make_unique<TdmStorage>();
        Frm = std::make_unique<TfrmMain>();
        Options().LastFile = file;
        Frm->OpenCommandLineFile();
        auto* view = dynamic_cast<TMainView*>(ActiveView());
        if (view) {
            view->LoginFrameLocal->edtPassword->SetText(QString::fromLatin1(kPassword));
            view->LoginFrameLocal->btnOKClick();
        }
        Host.start(QStringLiteral(FL_ADDON_HOST), {GetPipeSocketPath(), GetPipeName()});
        Host.waitForStarted(10000);
        Line();
    }
    QString Line()
    {
        fl::WaitPumping([&] { return Host.canReadLine() || Host.state() == QProcess::NotRunning; }, 600000);
        return QString::fromUtf8(Host.readLine()).trimmed();
    }
    // n framed requests, each awaited; the host's milliseconds for all of them.
    double Run(int n, const QByteArray& request)
    {
        Host.write("bench " + QByteArray::number(n) + ' ' + request.toBase64() + '\n');
        const QStringList r = Line().split(QLatin1Char(' '));
        if (r.value(0) != QLatin1String("done") || r.value(1).toInt() != n) return -1;
        return r.value(2).toDouble();
    }
};

TClient& Client()
{
    static TClient* client = new TClient(); // lives until the process ends
    return *client;
}

void Report(benchmark::State& state, int n, const QByteArray& request)
{
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const double ms = Client().Run(n, request);
        if (ms < 0) {
            state.SkipWithError("no reply");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        count += n;
    }
    state.counters["ms_per_request"] = total / double(count);
    state.counters["requests_per_s"] = double(count) / (total / 1000.0);
}

void BM_CheckStateRoundTrips(benchmark::State& state)
{
    Report(state, 5000, R"({"cmd":"checkState"})");
}
BENCHMARK(BM_CheckStateRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetMatchingEntriesByUrl(benchmark::State& state)
{
    const QByteArray request = R"({"cmd":"getMatchingEntries","url":"https://site4711.example.com/login"})";
    // The first request after the database opened reads every entry's address once; it is
    // reported on its own, the timed ones follow.
    state.counters["first_request_ms"] = Client().Run(1, request);
    Report(state, 5, request);
}
BENCHMARK(BM_GetMatchingEntriesByUrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Echo4MiB(benchmark::State& state)
{
    const QByteArray request = R"({"cmd":"echo","pad":")" + QByteArray(4 << 20, 'p') + "\"}";
    // The first request of this size finds no memory of that size yet on either side; it is
    // reported on its own, the timed ones follow.
    state.counters["first_request_ms"] = Client().Run(1, request);
    Report(state, 1, request);
}
BENCHMARK(BM_Echo4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0); // the client and its host end with the process
}
