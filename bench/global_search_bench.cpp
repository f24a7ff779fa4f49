// Global search over three open databases of 100 000 entries each, the term hitting one entry in
// ten: from Enter in the search box to the sorted rows (30 000 of them).
#include "BenchDatabase.h"
#include "BenchGuiApp.h"
#include "editor/flGlobalSearch.h"
#include "services/flOptions.h"
#include "tests/fakes/FakeDatabaseTab.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Tabs {
    FakeDatabaseTab One{QStringLiteral("one.frld")}, Two{QStringLiteral("two.frld")}, Three{QStringLiteral("three.frld")};

    Tabs()
    {
        for (FakeDatabaseTab* tab : {&One, &Two, &Three}) {
            std::unique_ptr<TPassFile> generated = GenerateBenchDatabase(false);
            int n = 0;
            // Every tenth entry carries the term in its description.
            for (const auto& folder : generated->Passwords()) {
                TInfo2Item* copy = tab->Db.Passwords().Add();
                copy->SetIsGroup(true);
                copy->SetID(folder->ID());
                for (const auto& entry : folder->SubItems()) {
                    TInfo2Item* e = copy->SubItems().AddEntry(icPassword);
                    e->SetID(n++ % 10 == 0 ? entry->ID() + QStringLiteral(" Quokka") : entry->ID());
                    e->SetLogin(entry->GetLogin());
                    e->SetURL(entry->GetURL());
                }
            }
        }
        TfrmGlobalSearch::ViewsProbe() = [this] { return std::vector<IDatabaseView*>{&One, &Two, &Three}; };
    }
};

Tabs& SharedTabs()
{
    static Tabs tabs;
    return tabs;
}

void Search(TfrmGlobalSearch& form)
{
    form.edtSearch->setText(QStringLiteral("quokka"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.edtSearch, &enter);
}

void BM_GlobalSearchEnterToSortedRows(benchmark::State& state)
{
    SharedTabs();
    Options().HideExpiredSearch = true;
    TfrmGlobalSearch form;
    for (auto _ : state) {
        Search(form);
        if (form.Model()->rowCount() != 30000)
            state.SkipWithError("wrong number of hits");
    }
    state.counters["rows"] = form.Model()->rowCount();
}
BENCHMARK(BM_GlobalSearchEnterToSortedRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // One plain measurement first, so the figure also shows without the benchmark library.
    {
        SharedTabs();
        TfrmGlobalSearch form;
        QElapsedTimer t;
        t.start();
        Search(form);
        std::printf("first search, Enter to %d sorted rows: %lld ms\n", form.Model()->rowCount(),
                    static_cast<long long>(t.elapsed()));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
