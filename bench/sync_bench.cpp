// Synchronising two databases of 100 000 entries in 100 folders that differ in 1 000 entries
// (400 modified, 150 missing on each side, 300 moved): the comparison, "Recommended actions",
// applying every row and comparing again, and the dialog shown with its rows. Runs offscreen.
#include "BenchDatabase.h"
#include "BenchGuiApp.h"
#include "tests/fakes/FakeEditingView.h"

#include "model/flInfoItems.h"
#include "server/flSyncDialog.h"
#include "services/flIconCatalogue.h"
#include "shell/flEditingSeams.h"

#include <QElapsedTimer>
#include <QTreeWidget>

#include <chrono>
#include <memory>

namespace {

// The view the dialog works on, owning its database.
class TBenchView : public FakeEditingView {
public:
    void Own(std::unique_ptr<TPassFile> db)
    {
        Owned = std::move(db);
        File = Owned.get();
    }

private:
    std::unique_ptr<TPassFile> Owned;
};

// The pair: the second a copy of the first, then 1 000 differences.
struct TPair {
    TBenchView View1, View2;
    TPair()
    {
        View1.Own(GenerateBenchDatabase(false));
        View1.Cur.LocalFileName = QStringLiteral("/bench/first.frld");
        View2.Own(std::make_unique<TPassFile>());
        View2.File->Passwords().Assign(View1.File->Passwords());
        View2.Cur.LocalFileName = QStringLiteral("/bench/second.frld");
        TInfo2Items& top1 = View1.File->Passwords();
        TInfo2Items& top2 = View2.File->Passwords();
        // Spread over the folders: entry i of folder f.
        auto at = [](TInfo2Items& top, int f, int i) { return top[f]->SubItems()[i]; };
        for (int k = 0; k < 400; ++k) {
            TInfo2Item* e = at(top2, k % 100, 10 + k / 100);
            e->SetComment(QStringLiteral("Changed on the second side %1").arg(k));
            e->SetCDate(e->CDate() + 1);
        }
        // Deleting from the back keeps the indexes of the ones still to go.
        for (int k = 149; k >= 0; --k) {
            TInfo2Items& list1 = top1[k % 100]->SubItems();
            list1.Delete(500 + k / 100);
            TInfo2Items& list2 = top2[(k + 50) % 100]->SubItems();
            list2.Delete(600 + k / 100);
        }
        for (int k = 0; k < 300; ++k) {
            TInfo2Item* e = at(top2, k % 100, 800 + k / 100);
            e->SetCollection(&top2[(k + 1) % 100]->SubItems());
        }
        View1.File->RebuildIndex();
        View2.File->RebuildIndex();
    }
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void CheckRows(benchmark::State& state, const flsync::TfrmSyncFiles& dialog, int expected)
{
    int rows = 0;
    for (const auto& group : dialog.Groups())
        rows += int(group->Children.size());
    if (rows != expected)
        state.SkipWithError(QStringLiteral("%1 rows, not %2").arg(rows).arg(expected).toUtf8().constData());
}

// 400 modified + 300 missing + 300 moved.
constexpr int kDifferences = 1000;

void BM_Compare(benchmark::State& state)
{
    TPair pair;
    for (auto _ : state) {
        flsync::TfrmSyncFiles dialog;
        dialog.Prepare(&pair.View1, &pair.View2);
        const auto start = Clock::now();
        dialog.CompareDatabases();
        state.SetIterationTime(Seconds(start));
        CheckRows(state, dialog, kDifferences);
    }
}
BENCHMARK(BM_Compare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RecommendedActions(benchmark::State& state)
{
    TPair pair;
    flsync::TfrmSyncFiles dialog;
    dialog.Prepare(&pair.View1, &pair.View2);
    dialog.CompareDatabases();
    for (auto _ : state) {
        dialog.ResetActions();
        const auto start = Clock::now();
        dialog.RecommendedActions();
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_RecommendedActions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ApplyAllAndCompareAgain(benchmark::State& state)
{
    for (auto _ : state) {
        TPair pair;
        flsync::TfrmSyncFiles dialog;
        dialog.Prepare(&pair.View1, &pair.View2);
        dialog.CompareDatabases();
        dialog.RecommendedActions();
        dialog.CheckAll();
        const auto start = Clock::now();
        dialog.Synchronize();
        state.SetIterationTime(Seconds(start));
        // The modified pairs keep their second-side dates, so nothing is left.
        CheckRows(state, dialog, 0);
        if (dialog.AppliedCount() != kDifferences)
            state.SkipWithError("not every row applied");
    }
}
BENCHMARK(BM_ApplyAllAndCompareAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// From show() until the list with its rows has been painted.
void BM_DialogShownWithRows(benchmark::State& state)
{
    TPair pair;
    for (auto _ : state) {
        flsync::TfrmSyncFiles dialog;
        dialog.resize(1280, 900);
        dialog.Prepare(&pair.View1, &pair.View2);
        dialog.CompareDatabases();
        const auto start = Clock::now();
        dialog.show();
        dialog.Tree()->viewport()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(start));
        CheckRows(state, dialog, kDifferences);
    }
}
BENCHMARK(BM_DialogShownWithRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// What the user waits for: the dialog made, prepared, compared and shown.
void BM_DialogOpened(benchmark::State& state)
{
    TPair pair;
    for (auto _ : state) {
        const auto start = Clock::now();
        flsync::TfrmSyncFiles dialog;
        dialog.resize(1280, 900);
        dialog.Prepare(&pair.View1, &pair.View2);
        dialog.CompareDatabases();
        dialog.show();
        dialog.Tree()->viewport()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_DialogOpened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
