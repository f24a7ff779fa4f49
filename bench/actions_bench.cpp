// The view's action state with 100 000 entries listed and all of them selected: one UpdateActions
// plus UpdateStatusBar (what follows every selection change), and the entry list's menu being
// prepared (pmMainPopup). The main window exists for its status bar and menus. Offscreen.
#include "BenchGuiApp.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEntries = 100000;

struct TBench {
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TMainView> View;
};

// Made on first use, gone before the application ends.
std::unique_ptr<TBench> GBench;

TBench& Bench()
{
    if (!GBench)
        GBench = [] {
            auto b = std::make_unique<TBench>();
            Options().GroupMode = 0;
            // The backup on opening cannot reach the made-up path; its message is answered.
            TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); });
            b->Main = std::make_unique<TfrmMain>();
            auto db = std::make_unique<TPassFile>();
            TInfo2Item* folder = db->Passwords().Add();
            folder->SetIsGroup(true);
            folder->SetID(QStringLiteral("Everything"));
            for (int n = 0; n < kEntries; ++n) {
                TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
                e->SetID(QStringLiteral("entry %1").arg((n * 7919) % kEntries));
                e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
                e->SetPass(QStringLiteral("pw-%1").arg(n));
                e->SetURL(QStringLiteral("https://site%1.example.com").arg(n));
            }
            db->RebuildIndex();
            TCurFile record;
            record.LocalFileName = record.DisplayFileName = QStringLiteral("/nonexistent/bench.frld");
            b->View = std::make_unique<TMainView>(nullptr, record);
            b->View->resize(1280, 900);
            b->View->show();
            b->View->LoadWorkingFile(record, db);
            b->View->SelectItem(folder->FingerPrint(), QString());
            b->View->Display->vtEntries->selectAll();
            QCoreApplication::processEvents();
            return b;
        }();
    return *GBench;
}

void BM_UpdateActionsAndStatusBar(benchmark::State& state)
{
    TBench& b = Bench();
    for (auto _ : state) {
        b.View->UpdateActions();
        b.View->UpdateStatusBar();
    }
    state.counters["selected"] = b.View->Display->SelectedEntryCount();
    state.counters["status_ok"] = b.Main->StatusPanel(2)->text() == QStringLiteral("100000 item(s) selected");
}
BENCHMARK(BM_UpdateActionsAndStatusBar)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EntryMenuPopup(benchmark::State& state)
{
    TBench& b = Bench();
    for (auto _ : state)
        b.View->pmMainPopup();
    state.counters["items"] = b.View->pmMain->actions().size();
}
BENCHMARK(BM_EntryMenuPopup)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (GBench) {
        GBench->View->SetModified(false);
        GBench.reset();
    }
    return 0;
}
