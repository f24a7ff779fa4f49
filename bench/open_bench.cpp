// Opening a database of 100 000 entries (PBKDF2 with 16 384 iterations, compressed) as a user
// does: from the command-line open through the log-in frame's LOGIN to the shown view, inside one
// running client, and as a whole fresh process (client parts started with the file, the password
// given on stdin, until the view shows, then closed) - the figure a user waits for. The fresh
// process also with 10 000 and 1 000 000 entries, and its peak resident memory; the view's Save of
// the opened database. A database of 1 000 entries with one entry whose description is 1 MiB of
// text and one whose comment is: opened (against the same database without those two), each of
// the two selected in the shown view, and opened as a fresh process. The client's parts are the program's own registration, and the bench links
// what the program links, so the fresh process loads the libraries the program loads. Each case
// reports the median of its runs with the smallest and largest.
#include "BenchDatabase.h"
#include "../tests/support/PasswordKey.h"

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

// Saves a generated database under the bench password with the usual PBKDF2 settings.
void SaveBenchDatabase(const QString& path, TPassFile& db)
{
    db.FingerPrint = NewFingerPrint();
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 16384;
    SavePassFileToFile(path, PasswordKeyOf(db, QString::fromLatin1(kPassword)), db);
}

void EnsureBenchFile(int entries = kBenchFolders * kBenchPerFolder)
{
    if (QFileInfo::exists(BenchFile(entries))) return;
    auto db = GenerateBenchDatabase(true, entries / kBenchPerFolder);
    SaveBenchDatabase(BenchFile(entries), *db);
}

// 1 MiB of words, blanks, a few characters the XML writer escapes and, for a comment, line breaks.
QString LargeText(bool lineBreaks)
{
    static const char* const words[] = {"alpha", "Bravo", "charlie", "Delta&echo", "foxtrot", "<golf>", "hotel", "india"};
    QString text;
    text.reserve(1 << 20);
    for (int n = 0; text.size() < (1 << 20); ++n) {
        text += QLatin1String(words[n % 8]);
        text += lineBreaks && n % 12 == 11 ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    text.truncate(1 << 20);
    return text;
}

const char* const kLargeDescription = "BENCH-LARGE-DESCRIPTION";
const char* const kLargeComment = "BENCH-LARGE-COMMENT";
const char* const kSmallEntry = "BENCH-SMALL-ENTRY";

// 1 000 entries in one folder; with withLarge also an entry with a 1 MiB description and one with
// a 1 MiB comment.
QString LargeTextFile(bool withLarge)
{
    return QDir::temp().filePath(withLarge ? QStringLiteral("fl_open_bench_large_text.frld")
                                           : QStringLiteral("fl_open_bench_large_text_none.frld"));
}

void EnsureLargeTextFile(bool withLarge)
{
    if (QFileInfo::exists(LargeTextFile(withLarge))) return;
    auto db = GenerateBenchDatabase(true, 1);
    TInfo2Items& folder = db->Passwords()[0]->SubItems();
    folder[0]->SetFingerPrint(QString::fromLatin1(kSmallEntry));
    if (withLarge) {
        TInfo2Item* e = folder.AddEntry(icPassword);
        e->SetFingerPrint(QString::fromLatin1(kLargeDescription));
        e->SetID(LargeText(false));
        e->SetLogin(QStringLiteral("large@example.com"));
        e->SetComment(QStringLiteral("A short comment"));
        e = folder.AddEntry(icPassword);
        e->SetFingerPrint(QString::fromLatin1(kLargeComment));
        e->SetID(QStringLiteral("Entry with a large comment"));
        e->SetLogin(QStringLiteral("large@example.com"));
        e->SetComment(LargeText(true));
    }
    SaveBenchDatabase(LargeTextFile(withLarge), *db);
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

// Opens file as a user does and returns the milliseconds until the view shows it, or -1.
double OpenShown(TfrmMain& frm, const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    Options().LastFile = file;
    frm.OpenCommandLineFile();
    if (!LoginShown(QString::fromLatin1(kPassword))) return -1;
    QCoreApplication::processEvents(); // what the shown view lays out and paints
    return clock.nsecsElapsed() / 1e6;
}

// Argument 0: the 1 000 entries alone; 1: with the 1 MiB description and the 1 MiB comment (the
// database's top is shown); 2: the same reopened after the 1 MiB description was selected, so the
// view shows its folder and selects it again.
void BM_OpenLargeText(benchmark::State& state)
{
    const bool withLarge = state.range(0) != 0;
    const bool reselect = state.range(0) == 2;
    EnsureLargeTextFile(withLarge);
    TfrmMain& frm = WarmClient();
    const QString large = QString::fromLatin1(kLargeDescription);
    if (OpenShown(frm, LargeTextFile(withLarge)) < 0) {
        state.SkipWithError("the database did not open");
        return;
    }
    // The view remembers the selected entry for the next opening (or, selecting none, forgets it).
    dynamic_cast<TMainView*>(ActiveView())->SelectItem(QString(), reselect ? large : QString());
    frm.CloseFrame(ActiveView());
    QCoreApplication::processEvents();
    std::vector<double> ms;
    bool selected = false;
    for (auto _ : state) {
        const double took = OpenShown(frm, LargeTextFile(withLarge));
        if (took < 0) {
            state.SkipWithError("the database did not open");
            return;
        }
        ms.push_back(took);
        state.PauseTiming();
        const TInfo2Item* active = dynamic_cast<TMainView*>(ActiveView())->ActiveInfoItem();
        selected = active && active->FingerPrint() == large;
        frm.CloseFrame(ActiveView());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (reselect && !selected)
        state.SkipWithError("the reopened view did not select the entry again");
    ReportSpread(state, "open_ms", ms);
}
BENCHMARK(BM_OpenLargeText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Selecting an entry in the shown view until the list and the details panel are painted, coming
// from a small entry of the same folder. Argument 0: a small entry; 1: the 1 MiB description;
// 2: the 1 MiB comment.
void BM_SelectLargeText(benchmark::State& state)
{
    EnsureLargeTextFile(true);
    TfrmMain& frm = WarmClient();
    if (OpenShown(frm, LargeTextFile(true)) < 0) {
        state.SkipWithError("the database did not open");
        return;
    }
    auto* view = dynamic_cast<TMainView*>(ActiveView());
    const char* const targets[] = {kSmallEntry, kLargeDescription, kLargeComment};
    const QString target = QString::fromLatin1(targets[state.range(0)]);
    const QString other = state.range(0) == 0 ? view->WorkingFile()->Passwords()[0]->SubItems()[1]->FingerPrint()
                                              : QString::fromLatin1(kSmallEntry);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        view->SelectItem(QString(), other);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        view->SelectItem(QString(), target);
        QCoreApplication::processEvents();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    ReportSpread(state, "select_ms", ms);
    frm.CloseFrame(view);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SelectLargeText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(7);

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
bool RunFreshProcess(const QString& path, bool hugePages, double& shownMs, double& endedMs, double& peakMiB)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    QElapsedTimer clock;
    clock.start();
    const QByteArray file = path.toLocal8Bit();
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
        if (!RunFreshProcess(BenchFile(entries), hugePages, shown, ended, peak)) {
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

// A fresh client opening the 1 MiB description and comment (argument 1) or the same database
// without them (0).
void BM_FreshProcessLargeText(benchmark::State& state)
{
    const bool withLarge = state.range(0) != 0;
    EnsureLargeTextFile(withLarge);
    double shown = 0, ended = 0, peak = 0;
    std::vector<double> shownMs, peakMiB;
    for (auto _ : state) {
        if (!RunFreshProcess(LargeTextFile(withLarge), false, shown, ended, peak)) {
            state.SkipWithError("the fresh client did not show the database");
            return;
        }
        shownMs.push_back(shown);
        peakMiB.push_back(peak);
    }
    ReportSpread(state, "shown_ms", shownMs);
    ReportSpread(state, "peak_MiB", peakMiB);
}
BENCHMARK(BM_FreshProcessLargeText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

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
