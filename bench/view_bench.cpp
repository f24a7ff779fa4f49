// The database display with one folder of 100 000 entries: filling and showing the list, sorting
// by Description and by Modified each way, and one search keystroke against the engine's own walk
// over the same database. Runs offscreen.
#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "platform/flDateTime.h"
#include "services/flOptions.h"
#include "views/flMainViewDisplay.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEntries = 100000;

struct TBench {
    std::unique_ptr<TPassFile> Db = std::make_unique<TPassFile>();
    TCurFile Cur;
    std::unique_ptr<TMainViewDisplay> D;
    TInfo2Item* Folder = nullptr;
};

TBench& Bench()
{
    static std::unique_ptr<TBench> b = [] {
        auto b = std::make_unique<TBench>();
        b->Folder = b->Db->Passwords().Add();
        b->Folder->SetIsGroup(true);
        b->Folder->SetID(QStringLiteral("Everything"));
        b->Folder->SetFingerPrint(QStringLiteral("F-ALL"));
        static const char* const words[] = {"alpha", "Bravo", "charlie", "Delta", "echo", "foxtrot", "golf", "hotel"};
        for (int n = 0; n < kEntries; ++n) {
            TInfo2Item* e = b->Folder->SubItems().AddEntry(icPassword);
            // Names in no particular order, so that sorting has work to do.
            const int k = (n * 7919) % kEntries;
            e->SetID(QStringLiteral("%1 entry %2").arg(QLatin1String(words[k % 8])).arg(k));
            e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
            e->SetPass(QStringLiteral("pw-%1-Xq9!zR").arg(n));
            e->SetURL(QStringLiteral("https://site%1.example.com/login").arg(n));
            e->SetCDate(fl::EncodeDate(2020 + k % 5, 1 + k % 12, 1 + k % 28) + (k % 1440) / 1440.0);
        }
        b->Db->RebuildIndex();
        Options().GroupMode = 0;
        b->D = std::make_unique<TMainViewDisplay>();
        b->D->resize(1280, 900);
        b->D->show();
        b->D->SetDatabase(b->Db.get(), &b->Cur);
        b->D->LoadImageLists();
        b->D->BuildTree();
        QCoreApplication::processEvents();
        return b;
    }();
    return *b;
}

void ShowFolder(TBench& b)
{
    b.D->SelectItem(QStringLiteral("F-ALL"), QString());
    QCoreApplication::processEvents(); // lay out and paint what shows
}

void BM_FillAndShowFolder(benchmark::State& state)
{
    TBench& b = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.D->SelectItem(QString(), QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        ShowFolder(b);
    }
    state.counters["rows"] = b.D->EntryModel()->rowCount();
}
BENCHMARK(BM_FillAndShowFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument 0: the model's sort alone; 1: with the list laying out and painting the new order.
void RunSort(benchmark::State& state, int column, Qt::SortOrder order)
{
    TBench& b = Bench();
    ShowFolder(b);
    for (auto _ : state) {
        state.PauseTiming();
        b.D->EntryModel()->sort(colIcon, Qt::AscendingOrder); // nothing to do: a fresh start
        state.ResumeTiming();
        b.D->EntryModel()->sort(column, order);
        if (state.range(0) == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        } else {
            QCoreApplication::processEvents();
        }
    }
}
void BM_SortDescriptionAsc(benchmark::State& s) { RunSort(s, colDescription, Qt::AscendingOrder); }
void BM_SortDescriptionDesc(benchmark::State& s) { RunSort(s, colDescription, Qt::DescendingOrder); }
void BM_SortModifiedAsc(benchmark::State& s) { RunSort(s, colModified, Qt::AscendingOrder); }
void BM_SortModifiedDesc(benchmark::State& s) { RunSort(s, colModified, Qt::DescendingOrder); }
BENCHMARK(BM_SortDescriptionAsc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortDescriptionDesc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortModifiedAsc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortModifiedDesc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

const char* const kQuery = "charlie 77";

// The engine alone over the same entries: the floor a keystroke cannot go below.
void BM_EngineWalk(benchmark::State& state)
{
    TBench& b = Bench();
    int matches = 0;
    for (auto _ : state) {
        const TSearchEntryEngine engine(QString::fromLatin1(kQuery));
        matches = 0;
        for (const auto& item : b.Folder->SubItems())
            matches += engine.IsMatch(item.get()) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = matches;
}
BENCHMARK(BM_EngineWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke once the delay has passed: the walk, the list filled, sorted and shown.
void BM_SearchKeystroke(benchmark::State& state)
{
    TBench& b = Bench();
    ShowFolder(b);
    b.D->edtSearch->setText(QString::fromLatin1(kQuery));
    for (auto _ : state) {
        b.D->PopulateSearchResults();
        QCoreApplication::processEvents();
    }
    state.counters["matches"] = b.D->EntryModel()->rowCount();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
