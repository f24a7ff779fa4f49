// Deleting a large selection through the view's command: 10 000 selected entries of one folder to
// the recycle bin (the bin then trimmed to its default 1000), with the bin large enough to keep
// them all, and for good. The database and view are made afresh, untimed, for each run. Offscreen.
#include "BenchGuiApp.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/WarningStorage.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSelected = 10000;

std::unique_ptr<TMainView> MakeView(int keep)
{
    auto db = std::make_unique<TPassFile>();
    db->RecycleKeepNumber = keep;
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Everything"));
    for (int n = 0; n < kSelected; ++n) {
        TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
        e->SetID(QStringLiteral("entry %1").arg((n * 7919) % kSelected));
        e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
        e->SetPass(QStringLiteral("pw-%1").arg(n));
    }
    // Others beside it, untouched.
    for (int n = 0; n < 1000; ++n)
        db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("other %1").arg(n));
    db->RebuildIndex();
    TCurFile record;
    record.LocalFileName = record.DisplayFileName = QStringLiteral("/nonexistent/bench.frld");
    auto view = std::make_unique<TMainView>(nullptr, record);
    view->resize(1280, 900);
    view->show();
    view->LoadWorkingFile(record, db);
    view->SelectItem(folder->FingerPrint(), QString());
    view->Display->vtEntries->selectAll();
    QCoreApplication::processEvents();
    return view;
}

void Delete(benchmark::State& state, int keep, const char* action)
{
    Options().GroupMode = 0;
    dmStorage->WarningStorage->Warnings()[wnRecycleBin]->Checked = true;
    TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); }); // the question of a delete for good
    int left = 0;
    int bin = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TMainView> view = MakeView(keep);
        view->UpdateActions();
        QAction* command = view->Action(QString::fromLatin1(action));
        state.ResumeTiming();
        command->trigger();
        QCoreApplication::processEvents();
        state.PauseTiming();
        left = view->WorkingFile()->Passwords()[0]->SubItems().Count();
        bin = view->WorkingFile()->TrashCan().Count();
        view->SetModified(false);
        view.reset();
        state.ResumeTiming();
    }
    state.counters["left"] = left;
    state.counters["bin"] = bin;
}

void BM_ToBinTrimmedTo1000(benchmark::State& state) { Delete(state, 1000, "acDelete"); }
void BM_ToBinKeepingAll(benchmark::State& state) { Delete(state, 100000, "acDelete"); }
void BM_ForGood(benchmark::State& state) { Delete(state, 1000, "acDeleteComplete"); }
BENCHMARK(BM_ToBinTrimmedTo1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ToBinKeepingAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ForGood)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
