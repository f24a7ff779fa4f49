// The browser add-on bridge as a host sees it: a native host in another process (the fake host
// of the tests) against a running client with a database of 100 000 entries. Round trips of
// "checkState" on one connection, "getMatchingEntries" by URL over all entries, and a 4 MiB
// request echoed back.
#include "BenchAddonClient.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

TBenchAddonClient& Client()
{
    static TBenchAddonClient* client = new TBenchAddonClient(); // lives until the process ends
    return *client;
}

void Report(benchmark::State& state, int n, const QByteArray& request)
{
    ReportRoundTrips(state, Client(), n, request);
}

void BM_CheckStateRoundTrips(benchmark::State& state)
{
    Report(state, 5000, R"({"cmd":"checkState"})");
}
BENCHMARK(BM_CheckStateRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetMatchingEntriesByUrl(benchmark::State& state)
{
    const QByteArray request = R"({"cmd":"getMatchingEntries","url":"https://site4711.example.com/login"})";
    // The first request after the database opened reads every entry's address once; it is
    // reported on its own, the timed ones follow.
    state.counters["first_request_ms"] = Client().Run(1, request);
    Report(state, 5, request);
}
BENCHMARK(BM_GetMatchingEntriesByUrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Echo4MiB(benchmark::State& state)
{
    const QByteArray request = R"({"cmd":"echo","pad":")" + QByteArray(4 << 20, 'p') + "\"}";
    // The first request of this size finds no memory of that size yet on either side; it is
    // reported on its own, the timed ones follow.
    state.counters["first_request_ms"] = Client().Run(1, request);
    Report(state, 1, request);
}
BENCHMARK(BM_Echo4MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0); // the client and its host end with the process
}
