// Password quality with the generated common-password dictionary: the cost of one quality-bar
// update while a password is typed.
#include "BenchDictionary.h"
#include "model/flDictionary.h"
#include "model/flEstimateQuality.h"

#include <benchmark/benchmark.h>

static void BM_EstimateQuality(benchmark::State& state)
{
    // The pattern is 24 characters, so five repeats give 120, enough for the largest argument,
    // 100. An argument above 120 would still time only 120 characters, as left() cannot lengthen
    // the text.
    const QString password = QString::fromLatin1("Kx9#mP2$vL7@nQ4!wR8&zT5*").repeated(5).left(int(state.range(0)));
    double bits = 0, match = 0;
    TPasswordStrength strength = psWeak;
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimatePasswordQuality(password, bits, match, strength));
}
BENCHMARK(BM_EstimateQuality)->Arg(8)->Arg(16)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

static void BM_DictionaryContains(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DictionaryContains(u"elephant"));
}
BENCHMARK(BM_DictionaryContains)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Comes before the benchmarks run, and a failure ends with exit code 1, so no figures appear
    // without the dictionary.
    if (!OpenBenchDictionary(argv[0]))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
