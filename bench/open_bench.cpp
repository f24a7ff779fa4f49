// Opening a database of 100 000 entries (PBKDF2 with 16 384 iterations, compressed) as a user
// does: from the command-line open through the log-in frame's LOGIN to the shown view, inside one
// running client, and as a whole fresh process (client parts started with the file, the password
// given on stdin, until the view shows, then closed) - the figure a user waits for. The fresh
// process also with 10 000 and 1 000 000 entries, and its peak resident memory; the view's Save of
// the opened database. The client's parts are the program's own registration, and the bench links
// what the program links, so the fresh process loads the libraries the program loads. Each case
// reports the median of its runs with the smallest and largest.
#include "BenchDatabase.h"

#include "apps/client/flClientParts.h"
#include "platform/flWebAuthnLib.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "shell/flMainFrame.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flLoginLocal.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kPassword = "bench-password-Kx8";

// Median, smallest and largest of a case's runs as counters NAME, NAME_min, NAME_max.
void ReportSpread(benchmark::State& state, const char* name, std::vector<double> values)
{
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    state.counters[name] = median;
    state.counters[std::string(name) + "_min"] = values.front();
    state.counters[std::string(name) + "_max"] = values.back();
}

QString BenchFile(int entries = kBenchFolders * kBenchPerFolder)
{
    if (entries == kBenchFolders * kBenchPerFolder)
        return QDir::temp().filePath(QStringLiteral("fl_open_bench_pbkdf2.frld"));
    return QDir::temp().filePath(QStringLiteral("fl_open_bench_pbkdf2_%1.frld").arg(entries));
}

void EnsureBenchFile(int entries = kBenchFolders * kBenchPerFolder)
{
    if (QFileInfo::exists(BenchFile(entries))) return;
    auto db = GenerateBenchDatabase(true, entries / kBenchPerFolder);
    db->FingerPrint = NewFingerPrint();
    db->KDFType = kdfPBKDF2;
    db->KDFIterations = 16384;
    TCurFile rec;
    rec.KDFType = db->KDFType;
    rec.KDFSalt = db->FingerPrint;
    rec.KDFIterations = db->KDFIterations;
    SavePassFileToFile(BenchFile(entries), rec.KeyFromPassword(QString::fromLatin1(kPassword), nullptr), *db);
}

// The peak resident memory of this process in KiB (VmHWM: this image's own, not the parent's).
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

// The client's own folders below a temporary one, never the user's.
void UsePrivateFolders(const QString& root)
{
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(path));
    }
}

void StartClientParts()
{
    // As the program's main and start do.
    fl::LoadWebAuthnLibrary();
    RegisterClientParts();
    MainFrameUnitInitialization();
    RegisterOptionsLoader();
    LoginWarningProbe() = [](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    TfrmMain::WarningProbe() = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
}

// Types the password into the shown frame and presses LOGIN; true when the view shows the database.
bool LoginShown(const QString& password)
{
    auto* view = dynamic_cast<TMainView*>(ActiveView());
    if (!view || !view->LoginFrameLocal->isVisible()) return false;
    view->LoginFrameLocal->edtPassword->SetText(password);
    view->LoginFrameLocal->btnOKClick();
    QCoreApplication::processEvents();
    return view->IsLoaded() && view->pnlMainBG->isVisible();
}

// One client for the cases inside a running program.
TfrmMain& WarmClient()
{
    static std::unique_ptr<TdmStorage> dm;
    static std::unique_ptr<TfrmMain> frm;
    if (!frm) {
        StartClientParts();
        dm = std::make_unique<TdmStorage>();
        frm = std::make_unique<TfrmMain>();
    }
    return *frm;
}

void BM_OpenToShownView(benchmark::State& state)
{
    EnsureBenchFile();
    TfrmMain& frm = WarmClient();
    const QString password = QString::fromLatin1(kPassword);
    int entries = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Options().LastFile = BenchFile();
        frm.OpenCommandLineFile();
        if (!LoginShown(password)) {
            state.SkipWithError("the database did not open");
            return;
        }
        ms.push_back(clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        auto* view = dynamic_cast<TMainView*>(ActiveView());
        entries = view->WorkingFile()->PasswordsCount();
        frm.CloseFrame(view);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    ReportSpread(state, "open_ms", ms);
}
BENCHMARK(BM_OpenToShownView)->Unit(benchmark::kMillisecond)->Iterations(7);

// The view's Save of the opened database (a copy of the bench file, default options).
void BM_SaveOpenedDatabase(benchmark::State& state)
{
    EnsureBenchFile();
    TfrmMain& frm = WarmClient();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("saved.frld"));
    if (!QFile::copy(BenchFile(), copy)) {
        state.SkipWithError("cannot copy the bench file");
        return;
    }
    Options().LastFile = copy;
    frm.OpenCommandLineFile();
    if (!LoginShown(QString::fromLatin1(kPassword))) {
        state.SkipWithError("the database did not open");
        return;
    }
    auto* view = dynamic_cast<TMainView*>(ActiveView());
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!view->acSaveListExecute()) {
            state.SkipWithError("the save failed");
            break;
        }
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    state.counters["bytes"] = double(QFileInfo(copy).size());
    ReportSpread(state, "save_ms", ms);
    frm.CloseFrame(view);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SaveOpenedDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// The child: a fresh client with the file named first; the password comes on stdin.
int RunChild(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // as the program's main
    QApplication app(argc, argv);
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stdin)) return 3;
    line[std::strcspn(line, "\r\n")] = 0;
    QString password = QString::fromUtf8(line);
    fl::SecureZero(line, sizeof line);
    StartClientParts();
    int rc = 2;
    {
        auto dm = std::make_unique<TdmStorage>();
        TfrmMain frm({QString::fromLocal8Bit(argv[2])});
        if (LoginShown(password)) {
            std::printf("SHOWN\n");
            std::fflush(stdout);
            rc = 0;
        }
        fl::SecureClear(password);
        frm.CloseForExit();
        frm.close();
    }
    MainFrameUnitFinalization();
    std::printf("PEAK %ld\n", PeakResidentKiB());
    std::fflush(stdout);
    return rc;
}

// Starts the child; milliseconds until it reports the shown view and until it has ended, and
// its peak resident memory in MiB.
bool RunFreshProcess(int entries, bool hugePages, double& shownMs, double& endedMs, double& peakMiB)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    QElapsedTimer clock;
    clock.start();
    const QByteArray file = BenchFile(entries).toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        if (hugePages) setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
        else unsetenv("GLIBC_TUNABLES");
        execl("/proc/self/exe", "open_bench", "--child", file.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const QByteArray pw = QByteArray(kPassword) + '\n';
    if (write(in[1], pw.constData(), size_t(pw.size())) != pw.size()) return false;
    close(in[1]);
    char buf[128] = {};
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    shownMs = clock.nsecsElapsed() / 1e6;
    const bool shown = n > 0 && std::strncmp(buf, "SHOWN", 5) == 0;
    // The rest (the peak line) comes as the child ends.
    if (n < 0) n = 0;
    while (n < ssize_t(sizeof buf - 1)) {
        const ssize_t got = read(out[0], buf + n, sizeof buf - 1 - size_t(n));
        if (got <= 0) break;
        n += got;
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    endedMs = clock.nsecsElapsed() / 1e6;
    const char* peak = std::strstr(buf, "PEAK ");
    peakMiB = peak ? std::atof(peak + 5) / 1024.0 : -1;
    return shown && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_FreshProcessToShownView(benchmark::State& state)
{
    const int entries = int(state.range(0));
    EnsureBenchFile(entries);
    const bool hugePages = state.range(1) != 0;
    double shown = 0, ended = 0, peak = 0;
    std::vector<double> shownMs, endedMs, peakMiB;
    for (auto _ : state) {
        if (!RunFreshProcess(entries, hugePages, shown, ended, peak)) {
            state.SkipWithError("the fresh client did not show the database");
            return;
        }
        shownMs.push_back(shown);
        endedMs.push_back(ended);
        peakMiB.push_back(peak);
    }
    ReportSpread(state, "shown_ms", shownMs);
    ReportSpread(state, "ended_ms", endedMs);
    ReportSpread(state, "peak_MiB", peakMiB);
}
BENCHMARK(BM_FreshProcessToShownView)
    ->ArgNames({"entries", "hugetlb"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
    QTemporaryDir home;
    UsePrivateFolders(home.path());
    TFLRegistry::SetDefaultFileName(QString());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
