// The clean-up of old passwords over 100 000 entries that all match: the filter alone, and the
// whole run of the window (filter, list filled, sorted by description, status text), as the user
// waits for it after ticking a criterion.
#include "BenchGuiApp.h"
#include "editor/flOldPasswords.h"
#include "model/flPassFile.h"
#include "shell/flEditingSeams.h"
#include "tests/fakes/FakeEditingView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// 100 folders of 1 000 entries, none ever used, names in scrambled order.
struct Database {
    TPassFile Db;
    FakeEditingView View;
    Database()
    {
        View.File = &Db;
        int n = 0;
        for (int f = 0; f < 100; ++f) {
            TInfo2Item* folder = Db.Passwords().Add();
            folder->SetIsGroup(true);
            folder->SetID(QStringLiteral("Folder %1").arg(f));
            for (int i = 0; i < 1000; ++i, ++n) {
                TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
                e->SetID(QStringLiteral("Entry %1").arg((n * 7919) % 100003));
                e->SetLogin(QStringLiteral("user%1").arg(n % 977));
                e->SetURL(QStringLiteral("https://site%1.example.com/login").arg(n % 10007));
                e->SetLastAccessed(0);
            }
        }
    }
};

Database* GDb = nullptr;

void BM_CleanUpFilterOnly100k(benchmark::State& state)
{
    TCleanUpFilter filter;
    filter.NeverUsed = true;
    for (auto _ : state) {
        auto entries = FilterCleanUpEntries(GDb->Db.Passwords(), filter);
        if (entries.size() != 100000)
            state.SkipWithError("not all matched");
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_CleanUpFilterOnly100k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's run after "Unused entries" is ticked: all 100 000 listed and sorted.
void BM_CleanUpWindowFilterSorted100k(benchmark::State& state)
{
    TfrmOldPasswords form(&GDb->View, false);
    for (auto _ : state) {
        state.PauseTiming();
        form.chkShowNeverUsed->setChecked(false);
        state.ResumeTiming();
        form.chkShowNeverUsed->setChecked(true); // runs the filter
        if (form.Model->rowCount() != 100000)
            state.SkipWithError("not all listed");
    }
}
BENCHMARK(BM_CleanUpWindowFilterSorted100k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp start(argc, argv);
    QElapsedTimer build;
    build.start();
    Database db;
    GDb = &db;
    std::fprintf(stderr, "100 000 entries built in %.0f ms\n", build.nsecsElapsed() / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
