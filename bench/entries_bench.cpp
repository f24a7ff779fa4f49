// Cost of the entry model at database scale: building 100 000 entries in 100 folders with their
// protected values, copying the tree, counting and finding by fingerprint.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"

#include <benchmark/benchmark.h>

namespace {

// Times the entry model without any dialog: Fill puts password entries into a number of folders,
// and the benchmarks build, copy and search such a tree. Building is the timed work of the first
// benchmark, while the other two fill their database once before the loop. Entry texts depend on
// the index within the folder alone, so they repeat from folder to folder.
void Fill(TPassFile& db, int folders, int perFolder)
{
    const QString comment(50, QLatin1Char('c'));
    for (int f = 0; f < folders; ++f) {
        TInfo2Item* folder = db.Passwords().Add();
        folder->SetIsGroup(true);
        folder->SetID(QStringLiteral("Folder %1").arg(f));
        for (int i = 0; i < perFolder; ++i) {
            TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
            e->SetID(QStringLiteral("Entry %1").arg(i));
            e->SetLogin(QStringLiteral("user%1").arg(i));
            e->SetPass(QStringLiteral("pass-%1-xyz").arg(i));
            e->SetURL(QStringLiteral("https://site%1.example/login").arg(i));
            e->SetComment(comment);
        }
    }
}

void BM_BuildEntries(benchmark::State& state)
{
    for (auto _ : state) {
        // Local to the pass, so freeing the entries is part of the measured time.
        TPassFile db;
        Fill(db, 100, 1000);
        benchmark::DoNotOptimize(db.Passwords().Count());
    }
    // 100 folders of 1 000 entries for each pass; the folders themselves are not counted.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BuildEntries)->Unit(benchmark::kMillisecond);

void BM_AssignTree(benchmark::State& state)
{
    TPassFile db;
    Fill(db, 100, 1000);
    for (auto _ : state) {
        TInfo2Items copy(nullptr, &db);
        copy.Assign(db.Passwords());
        benchmark::DoNotOptimize(copy.Count());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AssignTree)->Unit(benchmark::kMillisecond);

void BM_CountAndFind(benchmark::State& state)
{
    TPassFile db;
    Fill(db, 100, 1000);
    // The last entry of the last folder, the worst case for a search that walks the tree in order.
    const QString last = db.Passwords()[99]->SubItems()[999]->FingerPrint();
    for (auto _ : state) {
        db.Passwords().UpdateItemsCount();
        benchmark::DoNotOptimize(db.FindItem(last));
    }
}
BENCHMARK(BM_CountAndFind)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
