// Moving many entries through the view's own commands: copy and paste of 10 000 selected entries
// into another view's folder, and a drop of 10 000 dragged entries on another folder of the same
// view. Views and databases are made afresh, untimed, for each run. Offscreen.
#include "BenchGuiApp.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewModels.h"

#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// It serves both as the number of entries and as the modulus that shuffles their names in
// MakeView.
constexpr int kEntries = 10000;

// Full and Empty are plain pointers into the database passed to View. They rely on the view
// keeping that database, and must not be used after Finish.
struct TBenchView {
    std::unique_ptr<TMainView> View;
    TInfo2Item* Full = nullptr;  // the folder with the entries
    TInfo2Item* Empty = nullptr; // a folder without any
};

// With withEntries false both folders exist but stay empty, which gives a paste target. The
// pending events are processed before returning, so showing the window is not counted in the
// caller's timed part.
TBenchView MakeView(const QString& name, bool withEntries)
{
    auto db = std::make_unique<TPassFile>();
    TInfo2Item* full = db->Passwords().Add();
    full->SetIsGroup(true);
    full->SetID(QStringLiteral("Everything"));
    TInfo2Item* empty = db->Passwords().Add();
    empty->SetIsGroup(true);
    empty->SetID(QStringLiteral("Inbox"));
    if (withEntries)
        for (int n = 0; n < kEntries; ++n) {
            TInfo2Item* e = full->SubItems().AddEntry(icPassword);
            // 7919 and 10 000 share no factor, so each number from 0 to 9999 comes up once, out of
            // order: n = 1 gives 7919, n = 2 gives 15838 - 10000 = 5838.
            e->SetID(QStringLiteral("entry %1").arg((n * 7919) % kEntries));
            e->SetLogin(QStringLiteral("user%1@example.com").arg(n));
            e->SetPass(QStringLiteral("pw-%1").arg(n));
            e->SetURL(QStringLiteral("https://site%1.example.com/").arg(n));
        }
    db->RebuildIndex();
    TCurFile record;
    record.LocalFileName = record.DisplayFileName = QStringLiteral("/nonexistent/") + name;
    TBenchView v;
    v.Full = full;
    v.Empty = empty;
    v.View = std::make_unique<TMainView>(nullptr, record);
    v.View->resize(1280, 900);
    v.View->show();
    v.View->LoadWorkingFile(record, db);
    QCoreApplication::processEvents();
    return v;
}

// The modified mark is cleared before the view is destroyed. Callers read their counts first,
// because the folders are reached through pointers into the view's database.
void Finish(TBenchView& v)
{
    if (!v.View) return;
    v.View->SetModified(false);
    v.View.reset();
}

void BM_PasteIntoAnotherView(benchmark::State& state)
{
    Options().GroupMode = 0;
    // Each task dialog is answered with Yes, so that no question waits for a user in the middle of
    // a run.
    TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); });
    int pasted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBenchView source = MakeView(QStringLiteral("source.frld"), true);
        TBenchView target = MakeView(QStringLiteral("target.frld"), false);
        target.View->SelectItem(target.Empty->FingerPrint(), QString());
        source.View->SelectItem(source.Full->FingerPrint(), QString());
        source.View->activateWindow();
        source.View->Display->vtEntries->setFocus();
        source.View->Display->vtEntries->selectAll();
        QCoreApplication::processEvents();
        if (!source.View->Display->vtEntries->hasFocus()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the entry list has no focus");
            break;
        }
        state.ResumeTiming();
        source.View->acCopyExecute();
        target.View->acPasteExecute();
        QCoreApplication::processEvents();
        state.PauseTiming();
        pasted = target.Empty->SubItems().Count();
        Finish(source);
        Finish(target);
        // The timer must be running again here, as the next pass begins with PauseTiming.
        state.ResumeTiming();
    }
    state.counters["pasted"] = pasted;
}
// The count is fixed because the library would otherwise derive it from the timed part alone,
// while each pass also builds 10 000 entries untimed.
BENCHMARK(BM_PasteIntoAnotherView)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DropMoveOnAnotherFolder(benchmark::State& state)
{
    Options().GroupMode = 0;
    TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); });
    int moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBenchView v = MakeView(QStringLiteral("drop.frld"), true);
        v.View->SelectItem(v.Full->FingerPrint(), QString());
        v.View->Display->vtEntries->selectAll();
        QCoreApplication::processEvents();
        if (!v.View->vtEntriesStartDrag()) {
            state.SkipWithError("nothing to drag");
            break;
        }
        // The drop handler gets a bare pointer, so the data is owned here and lives until the pass
        // ends.
        std::unique_ptr<QMimeData> data(v.View->ItemDragData());
        const QModelIndex node = v.View->Display->FindFolderNode(&v.Empty->SubItems());
        // Scrolling comes before visualRect, whose rectangle is in viewport coordinates and shifts
        // with the scroll position.
        v.View->Display->vtFolders->scrollTo(node);
        const QPoint point = v.View->Display->vtFolders->visualRect(node).center();
        state.ResumeTiming();
        v.View->vtFoldersDragDrop(data.get(), point);
        QCoreApplication::processEvents();
        state.PauseTiming();
        moved = v.Empty->SubItems().Count();
        // The drag is ended while the view still exists, since Finish destroys it.
        v.View->vtEntriesEndDrag();
        Finish(v);
        state.ResumeTiming();
    }
    state.counters["moved"] = moved;
}
BENCHMARK(BM_DropMoveOnAnotherFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
