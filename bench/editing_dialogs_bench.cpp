// The editing dialogs over a large database: the entry picker opening on 100 000 entries, a
// sort of a 10 000-entry folder by URL, and the custom-field editor opening with its name
// suggestions gathered from 100 000 entries.
#include "editor/flCustomFieldEdit.h"
#include "editor/flSelectEntry.h"
#include "model/flPassFile.h"
#include "BenchGuiApp.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Measures how long the editing dialogs and their entry model take over a large database. A dialog
// pass creates a fresh form, shows it and processes the pending events, so the work queued by
// show() is timed too. main builds one Database before the benchmarks run and publishes it through
// GDb, which three of the four benchmarks read; the flat layout keeps a static database of its
// own. The dialogs reach the data through a view that merely points at a TPassFile, so the file
// has to outlive the use of the view.
class BenchView : public IStorageView {
public:
    TPassFile* File = nullptr;
    TPassFile* WorkingFile() const override { return File; }
    bool IsServerDatabase() const override { return false; }
};

// 100 folders of 990 entries, 1 000 entries at the top level: 100 000 entries. Every entry has
// a user name, a URL and two custom fields (names repeat every 500 entries).
struct Database {
    TPassFile Db;
    BenchView View;
    TInfo2Item* Deep = nullptr;
    TInfo2Item* BigFolder = nullptr;

    Database()
    {
        View.File = &Db;
        auto fill = [](TInfo2Item* e, int n) {
            // The factor scatters the names, so entries are not stored in sorted order: n = 12
            // gives Entry 95028, n = 13 gives 102947 % 100003 = 2944. The product stays within int
            // for the n used here, at most 109 999.
            e->SetID(QStringLiteral("Entry %1").arg((n * 7919) % 100003));
            e->SetLogin(QStringLiteral("user%1").arg(n % 977));
            e->SetURL(QStringLiteral("https://site%1.example.com/login").arg((n * 31) % 10007));
            for (int k = 0; k < 2; ++k) {
                TPswField* f = e->Fields().Add();
                // Neighbouring entries share a name: entry 499 gets Field 499 and Field 0. There
                // are 500 distinct names in all.
                f->SetName(QStringLiteral("Field %1").arg((n + k) % 500));
                f->SetValue(QStringLiteral("v"));
            }
        };
        int n = 0;
        for (int f = 0; f < 100; ++f) {
            TInfo2Item* folder = Db.Passwords().Add();
            folder->SetIsGroup(true);
            folder->SetID(QStringLiteral("Folder %1").arg(f));
            for (int i = 0; i < 990; ++i)
                fill(folder->SubItems().AddEntry(i % 10 == 0 ? icCustom : icPassword), n++);
            // An entry in the middle of a folder in the middle of the list, which
            // BM_PickerOpen100k preselects.
            if (f == 57)
                Deep = folder->SubItems()[500];
        }
        for (int i = 0; i < 1000; ++i)
            fill(Db.Passwords().AddEntry(icPassword), n++);
        // A separate folder of 10 000 entries for the URL sort.
        BigFolder = Db.Passwords().Add();
        BigFolder->SetIsGroup(true);
        BigFolder->SetID(QStringLiteral("Big"));
        // n runs from 100 000 to 109 999 here. 31 shares no factor with the prime 10007 and the
        // range is shorter than 10007, so the 10 000 URLs all differ and the sort meets no ties;
        // the first two are site7837 and site7868.
        for (int i = 0; i < 10000; ++i)
            fill(BigFolder->SubItems().AddEntry(icPassword), n++);
    }
};

Database* GDb = nullptr;

void BM_PickerOpen100k(benchmark::State& state)
{
    for (auto _ : state) {
        TfrmSelectEntry form;
        form.SetView(&GDb->View);
        form.Preselect(GDb->Deep);
        form.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.SelectedEntry());
        form.hide();
    }
}
BENCHMARK(BM_PickerOpen100k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The worst layout: all 100 000 entries at the top level, so the opening sorts them all
// (dialog:0 the model alone, dialog:1 the dialog shown).
void BM_PickerOpenFlat100k(benchmark::State& state)
{
    static TPassFile flat;
    static BenchView view;
    // The library calls this function again for the second argument, so the static database is
    // filled on the first call only, ahead of the timed loop.
    if (flat.Passwords().Count() == 0) {
        view.File = &flat;
        for (int n = 0; n < 100000; ++n) {
            TInfo2Item* e = flat.Passwords().AddEntry(icPassword);
            e->SetID(QStringLiteral("Entry %1").arg((n * 7919) % 100003));
            e->SetURL(QStringLiteral("https://site%1.example.com").arg(n % 10007));
        }
    }
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // The model is local to the pass, so its destruction is timed along with the loading.
            TSelectEntryModel model;
            model.SetDatabase(&flat);
            continue;
        }
        TfrmSelectEntry form;
        form.SetView(&view);
        form.show();
        QApplication::processEvents();
        form.hide();
    }
}
BENCHMARK(BM_PickerOpenFlat100k)->ArgName("dialog")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortFolder10kByURL(benchmark::State& state)
{
    TSelectEntryModel model;
    model.SetDatabase(&GDb->Db);
    const QModelIndex big = model.FindChild(QModelIndex(), GDb->BigFolder);
    // Rows below a folder are loaded on demand; fetching them here gives the sort its rows and
    // keeps the loading out of the timing.
    model.fetchMore(big);
    bool ascending = true;
    for (auto _ : state) {
        model.sort(TSelectEntryModel::colURL, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        // Reversing the direction after each pass keeps the next sort from meeting rows already in
        // the requested order.
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortFolder10kByURL)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FieldEditorOpen100k(benchmark::State& state)
{
    // The form is handed no view here, so the global current view is set for the loop and cleared
    // afterwards, so that it does not stay in force.
    SetCurrentView(&GDb->View);
    TPswFields fields;
    TPswField* field = fields.Add();
    field->SetName(QStringLiteral("Field"));
    for (auto _ : state) {
        TfrmEditCustomField form;
        form.LoadField(field);
        form.show();
        QApplication::processEvents();
        form.hide();
    }
    SetCurrentView(nullptr);
}
BENCHMARK(BM_FieldEditorOpen100k)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp start(argc, argv);
    QElapsedTimer build;
    build.start();
    Database db;
    // Must be set before the benchmarks run, as they dereference it; db lives until main returns.
    GDb = &db;
    // Only direct children are counted: 100 folders, 1 000 entries and the big folder make 1 101.
    std::fprintf(stderr, "database of %d top-level items built in %.0f ms\n", db.Db.Passwords().Count(),
                 build.nsecsElapsed() / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
