// Save and open of a database of 100 000 entries in 100 folders (title, user name, password, URL
// and a 50-character comment each): read file, Base64, decrypt, inflate, parse, model. Peak
// resident memory of one open is measured in a child process that does nothing else.
#include "BenchDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TKey256 BenchKey()
{
    TKey256 key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 3);
    return key;
}

std::unique_ptr<TPassFile> Generate(bool compressed) { return GenerateBenchDatabase(compressed); }

QString FileName(bool compressed)
{
    return QDir::temp().filePath(compressed ? QStringLiteral("fl_database_bench_z.frld")
                                            : QStringLiteral("fl_database_bench.frld"));
}

TPassFile& Database(bool compressed)
{
    static std::unique_ptr<TPassFile> plain, packed;
    auto& db = compressed ? packed : plain;
    if (!db)
        db = Generate(compressed);
    return *db;
}

void BM_Save(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    TPassFile& db = Database(compressed);
    const TKey256 key = BenchKey();
    for (auto _ : state)
        db.SaveToFile(FileName(compressed), true, key);
    state.counters["bytes"] = static_cast<double>(QFileInfo(FileName(compressed)).size());
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const TKey256 key = BenchKey();
    if (!QFileInfo::exists(FileName(compressed)))
        Database(compressed).SaveToFile(FileName(compressed), true, key);
    int entries = 0;
    for (auto _ : state) {
        auto db = std::make_unique<TPassFile>();
        db->LoadFromFile(FileName(compressed), key);
        db->Loaded();
        entries = db->EntriesCount();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["indexed"] = entries;
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opens the file once and prints the peak resident memory in KiB: run in a fresh process.
int OpenForPeak(const char* file)
{
    long peak = -1;
    try {
        TPassFile db;
        db.LoadFromFile(QString::fromLocal8Bit(file), BenchKey());
        db.Loaded();
        // VmHWM belongs to this process image (ru_maxrss would carry the parent's over exec).
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "VmHWM:", 6) == 0)
                    peak = std::atol(line + 6);
            }
            std::fclose(f);
        }
        if (std::getenv("FL_BENCH_RSS")) {
            long pages = 0, resident = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                    resident = 0;
                std::fclose(f);
            }
            std::fprintf(stderr, "resident after open: %ld KiB\n", resident * 4);
        }
    } catch (...) {
        return 1;
    }
    std::printf("%ld\n", peak);
    return 0;
}

// Peak resident memory (MB) of a fresh process that opens the file once.
void BM_OpenPeakRSS(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const TKey256 key = BenchKey();
    if (!QFileInfo::exists(FileName(compressed)))
        Database(compressed).SaveToFile(FileName(compressed), true, key);
    double peakMB = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const QByteArray file = FileName(compressed).toLocal8Bit();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execl("/proc/self/exe", "database_bench", "--open-peak", file.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[64] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        peakMB = n > 0 ? std::atof(buf) / 1024.0 : -1;
    }
    state.counters["peak_rss_MB"] = peakMB;
}
BENCHMARK(BM_OpenPeakRSS)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--open-peak") == 0)
        return OpenForPeak(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
