// The advanced search over 100 000 entries: a description mask and a password criterion (every
// entry's password decrypted and wiped), then the hits sorted by name as the result list does.
#include "BenchDatabase.h"

#include "views/flSearchPass.h"

#include <benchmark/benchmark.h>

namespace {

const TPassFile& Database()
{
    static const std::unique_ptr<TPassFile> db = GenerateBenchDatabase(false);
    return *db;
}

void BM_AdvancedSearchMaskAndPassword(benchmark::State& state)
{
    const TPassFile& db = Database();
    TSearchPassCriteria criteria;
    criteria.Description = QStringLiteral("entry 1*");
    criteria.Password = QStringLiteral("Xq9");
    size_t found = 0;
    for (auto _ : state) {
        std::vector<TInfo2Item*> hits;
        TSearchPassMatcher(criteria).Scan(db.Passwords(), hits);
        found = hits.size();
        TSearchPassModel model;
        model.SetItems(std::move(hits));
        model.sort(TSearchPassModel::colDescription, Qt::AscendingOrder);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["hits"] = double(found);
}
BENCHMARK(BM_AdvancedSearchMaskAndPassword)->Unit(benchmark::kMillisecond);

// The password criterion alone: every one of the 100 000 passwords is decrypted.
void BM_AdvancedSearchPasswordOnly(benchmark::State& state)
{
    TSearchPassCriteria criteria;
    criteria.Password = QStringLiteral("-9999-");
    size_t found = 0;
    for (auto _ : state) {
        std::vector<TInfo2Item*> hits;
        TSearchPassMatcher(criteria).Scan(Database().Passwords(), hits);
        found = hits.size();
    }
    state.counters["hits"] = double(found);
}
BENCHMARK(BM_AdvancedSearchPasswordOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
