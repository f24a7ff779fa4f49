// The top bar's search box on 100 000 entries: for each keystroke the search engine walks the
// database and the drop-down's result model is filled (and its first screen of rows drawn as
// text), with texts of one, two and three characters.
#include "BenchDatabase.h"
#include "BenchGuiApp.h"

#include "views/topbar/flTopBarSearch.h"

#include <benchmark/benchmark.h>

namespace {

TPassFile& Database()
{
    static const std::unique_ptr<TPassFile> db = GenerateBenchDatabase(false);
    return *db;
}

void BM_TopBarSearch(benchmark::State& state)
{
    static const char* const texts[] = {"7", "77", "777"};
    const QString text = QString::fromLatin1(texts[state.range(0) - 1]);
    TTopBarSearchModel model;
    model.SetDatabase(&Database());
    size_t results = 0;
    for (auto _ : state) {
        model.SetResults(FindTopBarSearchResults(&Database(), text, true));
        // The rows a drop-down of 480 pixels shows.
        for (int row = 0; row < std::min(model.rowCount(), 30); ++row)
            for (int column = 0; column < 3; ++column) benchmark::DoNotOptimize(model.data(model.index(row, column)));
        results = model.Results().size();
    }
    state.counters["results"] = double(results);
}
BENCHMARK(BM_TopBarSearch)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// The engine's walk alone, to tell its share from the model's.
void BM_TopBarSearchEngineOnly(benchmark::State& state)
{
    static const char* const texts[] = {"7", "77", "777"};
    const QString text = QString::fromLatin1(texts[state.range(0) - 1]);
    for (auto _ : state) benchmark::DoNotOptimize(FindTopBarSearchResults(&Database(), text, true));
}
BENCHMARK(BM_TopBarSearchEngineOnly)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
