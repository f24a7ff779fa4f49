// The password generator's advanced page with the real random source: 100,000 passwords of 20
// characters (four classes, one round, no dictionary), and one click of 100 rounds with the
// dictionary on. The reject loops make about five draws per character, so the cost of one draw
// decides the first figure.
#include "BenchDictionary.h"
#include "model/flDictionary.h"
#include "platform/flWipe.h"
#include "tools/flRandomPassRules.h"

#include "platform/flRandom.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

namespace {

TGenSettings FourClasses(int length, int rounds, bool dictionary)
{
    TGenSettings s;
    s.Classes = {true, true, true, true, false};
    s.Weights = {20, 20, 20, 20, 20};
    s.CheckDictionary = dictionary;
    s.Length = length;
    s.Rounds = rounds;
    return s;
}

void BM_HundredThousandPasswords(benchmark::State& state)
{
    const TGenSettings s = FourClasses(20, 1, false);
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            QString p = GenerateAdvancedPassword(s);
            benchmark::DoNotOptimize(p.constData());
            fl::SecureClear(p);
        }
    }
}
BENCHMARK(BM_HundredThousandPasswords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HundredRoundsWithDictionary(benchmark::State& state)
{
    const TGenSettings s = FourClasses(24, 100, true);
    for (auto _ : state) {
        QString p = GenerateAdvancedPassword(s);
        benchmark::DoNotOptimize(p.constData());
        fl::SecureClear(p);
    }
}
BENCHMARK(BM_HundredRoundsWithDictionary)->Unit(benchmark::kMillisecond);

// One draw as the generator makes it (from the pool), and one RAND_bytes call per word for
// comparison (what each draw cost before the pool).
void BM_OneDraw(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(fl::RandomBelow(94));
}
BENCHMARK(BM_OneDraw);

void BM_OneSystemCallPerWord(benchmark::State& state)
{
    uint32_t v = 0;
    for (auto _ : state) {
        RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OneSystemCallPerWord);

} // namespace

int main(int argc, char** argv)
{
    if (!OpenBenchDictionary(argv[0]))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
