// The installation on a removable drive: 1 GiB of databases (16 files of 64 MiB) installed into
// an empty target folder, beside `cp -p` of the same files, and `cp -p` followed by the sync the
// installation ends with. The target is emptied, untimed, before each run. Offscreen.
#include "BenchGuiApp.h"

#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/flInstallUSB.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QProcess>
#include <QStackedWidget>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

// Compares the installer's own copying with plain cp on the same data. Folders() makes the source
// files once and is called before the clock runs. Each pass then empties the target with
// EmptyDrive, does its timed copy and leaves the result for the next pass to remove. All three
// benchmarks report bytes per second over 16 files of 64 MiB, which is 1 GiB a pass.
constexpr int kFiles = 16;
constexpr qint64 kFileSize = 64LL * 1024 * 1024;

struct TBenchFolders {
    QString Source, Drive;
};

// Beside the build tree (a disk folder rather than a RAM one); FL_BENCH_DIR chooses another.
TBenchFolders& Folders()
{
    // Must stand before the folders below, whose paths are built from it. The whole tree is
    // removed when the program ends.
    static QTemporaryDir base(qEnvironmentVariableIsEmpty("FL_BENCH_DIR")
                                  ? QDir::currentPath() + QStringLiteral("/install_bench-XXXXXX")
                                  : qEnvironmentVariable("FL_BENCH_DIR") + QStringLiteral("/install_bench-XXXXXX"));
    static TBenchFolders f = [] {
        TBenchFolders out{base.path() + QStringLiteral("/dbs"), base.path() + QStringLiteral("/drive")};
        QDir().mkpath(out.Source);
        QDir().mkpath(out.Drive);
        QByteArray block(1024 * 1024, '\0');
        // Since 131 is odd, each run of 256 bytes holds all 256 values once: 7, 138, then 269 -
        // 256 = 13. The files are thus not blocks of zeros, which some file systems store without
        // writing them.
        for (int i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (int n = 0; n < kFiles; ++n) {
            QFile file(out.Source + QStringLiteral("/db%1.frle").arg(n, 2, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly)) break;
            for (qint64 w = 0; w < kFileSize; w += block.size()) file.write(block);
        }
        return out;
    }();
    return f;
}

// The sync at the end writes out what is still pending from the pass before, so that it isn't
// charged to the next timed copy.
void EmptyDrive()
{
    QDir(Folders().Drive).removeRecursively();
    QDir().mkpath(Folders().Drive);
    ::sync();
}

// Drives the real form without a user: the drive list is replaced by the one bench folder, and
// dialogs are answered with OK while their text is kept as the error message.
void BM_InstallDatabases(benchmark::State& state)
{
    const TBenchFolders& f = Folders();
    Options().Passwords = f.Source;
    InstallSystem().Drives = [&f] { return QList<TInstallDrive>{{f.Drive, QStringLiteral("BENCH"), QStringLiteral("Local Disk")}}; };
    QString failure;
    TTaskDialog::SetPresenter([&failure](TTaskDialog& d) {
        failure = d.Text;
        return int(mrOk);
    });
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDrive();
        TfrmCreateInstall form;
        form.Checkall1Click();
        state.ResumeTiming();
        form.btNextClick();
        state.PauseTiming();
        // Checked right after the click, so btNextClick has to return with the installation done.
        // Any other page counts as a failure and ends the loop.
        if (form.PageControl->currentWidget() != form.tsFinish) {
            state.SkipWithError(failure.toUtf8().constData());
            break;
        }
        state.ResumeTiming();
    }
    // The presenter holds a reference to the local failure text, so it must be removed before this
    // function returns.
    TTaskDialog::SetPresenter(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileSize);
}
// Wall time is used because CPU time leaves out the waiting for the disk and, in the cp cases, the
// work of the child process.
BENCHMARK(BM_InstallDatabases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CopyWithCp(benchmark::State& state, bool sync)
{
    const TBenchFolders& f = Folders();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDrive();
        QStringList args{QStringLiteral("-p")};
        for (const QString& name : QDir(f.Source).entryList(QDir::Files)) args << f.Source + u'/' + name;
        args << f.Drive + u'/';
        state.ResumeTiming();
        QProcess cp;
        cp.start(QStringLiteral("cp"), args);
        // -1 waits without a limit; the default of 30 seconds could end the wait before a slow
        // drive has taken the 1 GiB.
        cp.waitForFinished(-1);
        // cp may end while data is still in the page cache; the sync adds the time until it is
        // written out.
        if (sync) ::sync();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileSize);
}

void BM_CpP(benchmark::State& state) { CopyWithCp(state, false); }
BENCHMARK(BM_CpP)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpPThenSync(benchmark::State& state) { CopyWithCp(state, true); }
BENCHMARK(BM_CpPThenSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
