// The enterprise-server transport over loopback TLS against the fake server: small request round
// trips, a 64 MiB packet each way, and reading a large database list into the directory (time,
// memory held, and the lookup by id). Offscreen.
#include "BenchGuiApp.h"

#include "../tests/fakes/FakeEnterpriseServer.h"
#include "../tests/fakes/FakeServerStart.h"
#include "model/flCSDataPacket.h"
#include "platform/flTlsClient.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <malloc.h>
#include <openssl/rand.h>

namespace {

using namespace fl::server;

struct TBenchServer {
    TBenchServer()
    {
        Certs = fltest::MakeFakeCertificates(Dir.path(), fltest::FakeCertKind::Trusted);
        // OpenSSL takes its default authorities from this variable, so it is set before the client
        // connects. It holds for the whole process, and each further TBenchServer replaces it with
        // its own file.
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certs.CaFile));
        Fake = std::make_unique<fltest::FakeEnterpriseServer>(fltest::TrustedFakeConfig(Certs));
        Fake->Start();
        Manager = std::make_unique<TfrmManager>(nullptr, &Settings, nullptr);
        Manager->Client().OpenServerConnection(QStringLiteral("localhost"), Fake->Port());
        Manager->Client().TcpClient().ReadTimeout = 60000;
    }
    // Sends one packet over the connection opened in the constructor and waits for the answer.
    // Exceptions become false, so the timing loops have a single failure path.
    bool Request(uint32_t code, const QByteArray& data = {})
    {
        TCSDataPacket p;
        p.dwRequestType = code;
        p.SetPacketText(QStringLiteral("bench.frle"));
        p.SetPacketData(data);
        try {
            return Manager->Client().ServerRequest(p);
        } catch (const std::exception&) {
            return false; // the connection is gone
        }
    }
    // Members are destroyed from the bottom up: the manager goes first, while the settings it
    // points to and the server it talks to still exist, and the certificate folder goes last.
    QTemporaryDir Dir;
    fltest::FakeCertificateSet Certs;
    TSettingsContainer Settings;
    std::unique_ptr<fltest::FakeEnterpriseServer> Fake;
    std::unique_ptr<TfrmManager> Manager;
};

// The fake's own share of each iteration (decoding and encoding on its side) and what is left
// for the client and the loopback connection; and the processor time of the client's threads
// (the process's less the fake thread's, which includes its TLS and socket work).
struct TSplit {
    // Takes the starting values that Report subtracts, so it is built after the server and its
    // handler, just before the loop. Members are initialised in declaration order, which puts the
    // wall clock last, after the other readings.
    explicit TSplit(TBenchServer& s)
        : Server(s), Busy(s.Fake->Statistics().BusyMs), FakeCpu(s.Fake->Statistics().CpuMs), Cpu(ProcessCpuMs()),
          Start(Clock::now())
    {
    }
    // Gives averages per iteration. With 2000 iterations, 500 ms of wall time, 200 ms of it in the
    // fake, and a scale of 1000, fake_us is 200 / 2000 * 1000 = 100 and client_us is 150. The
    // lower bound of 1 avoids a division by zero.
    void Report(benchmark::State& state, double scale) const
    {
        const double n = double(std::max<int64_t>(1, state.iterations()));
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
        const double fake = Server.Fake->Statistics().BusyMs - Busy;
        const double fakeCpu = Server.Fake->Statistics().CpuMs - FakeCpu;
        state.counters["fake_" + Unit(scale)] = fake / n * scale;
        state.counters["client_" + Unit(scale)] = (wall - fake) / n * scale;
        state.counters["client_cpu_" + Unit(scale)] = (ProcessCpuMs() - Cpu - fakeCpu) / n * scale;
    }
    // Only the exact value 1.0 is labelled ms; any other scale reads us, so callers pass 1.0 or
    // 1000.0.
    static std::string Unit(double scale) { return scale == 1.0 ? "ms" : "us"; }
    static double ProcessCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    using Clock = std::chrono::steady_clock;
    TBenchServer& Server;
    double Busy;
    double FakeCpu;
    double Cpu;
    Clock::time_point Start;
};

void BM_SmallRoundTrip(benchmark::State& state)
{
    TBenchServer s;
    TSplit split(s);
    for (auto _ : state)
        if (!s.Request(csGetFile)) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("request failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
    split.Report(state, 1000.0);
}
BENCHMARK(BM_SmallRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Packet64MiBEachWay(benchmark::State& state)
{
    TBenchServer s;
    QByteArray payload(64 << 20, '\0');
    // Random bytes cannot be made smaller by compression, so the full 64 MiB has to travel.
    RAND_bytes(reinterpret_cast<unsigned char*>(payload.data()), int(payload.size()));
    // The handler captures its own QByteArray, which shares the buffer with payload instead of
    // copying 64 MiB, and replies with the same bytes that the client sends.
    s.Fake->SetHandler(csCreateDocument, [payload](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Data = payload;
        return r;
    });
    TSplit split(s);
    for (auto _ : state)
        if (!s.Request(csCreateDocument, payload)) {
            state.SkipWithError(s.Manager->Client().LastServerResponseText().toUtf8().constData());
            break;
        }
    // Doubled because the payload goes up and comes back: three iterations count as 384 MiB.
    state.SetBytesProcessed(state.iterations() * payload.size() * 2);
    split.Report(state, 1.0);
}
BENCHMARK(BM_Packet64MiBEachWay)->Unit(benchmark::kMillisecond)->Iterations(3);

QByteArray BigList()
{
    QJsonArray files, users, groups;
    for (int i = 0; i < 10000; ++i)
        files.append(QJsonObject{{"name", QStringLiteral("database %1.frle").arg(i)},
                                 {"id", QStringLiteral("F-%1").arg(i)}, {"rights", "rw"}, {"comments", ""}});
    // The number is padded to 12 digits, so user 97 ends in 000000000097; BM_FindById builds its
    // ids in the same form.
    for (int i = 0; i < 100000; ++i)
        users.append(QJsonObject{{"name", QStringLiteral("user%1").arg(i)},
                                 {"id", QStringLiteral("0B6E5B0C-1111-4A5D-9000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                                 {"fullname", QStringLiteral("User Number %1").arg(i)},
                                 {"email", QStringLiteral("user%1@example.com").arg(i)}, {"roles", "0"}});
    for (int i = 0; i < 20000; ++i)
        groups.append(QJsonObject{{"name", QStringLiteral("group%1").arg(i)}, {"id", QStringLiteral("G-%1").arg(i)},
                                  {"description", "A group"}, {"email", ""}});
    return QJsonDocument(QJsonObject{{"files", files}, {"users", users}, {"groups", groups}})
        .toJson(QJsonDocument::Compact);
}

void BM_ReadDirectoryList(benchmark::State& state)
{
    // The text is made once, outside the timing; each iteration then times both parsing it and
    // loading the result.
    const QByteArray json = BigList();
    size_t held = 0;
    for (auto _ : state) {
        // What the heap holds more afterwards (the allocator's own count; under the address
        // sanitizer's allocator this reads 0).
        const size_t before = mallinfo2().uordblks;
        auto data = std::make_unique<TFLServerData>();
        // The parsed document is a temporary that ends with this statement, so the reading below
        // counts what data keeps.
        data->LoadFromJson(QJsonDocument::fromJson(json).object());
        (void)data->ServerUsers.FindById(QStringLiteral("x")); // the index is part of what is held
        held = mallinfo2().uordblks - before;
        state.PauseTiming();
        // Freed while the timer is paused, so the time covers building only, and before the next
        // iteration takes its own starting count.
        data.reset();
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = double(held) / (1 << 20);
}
BENCHMARK(BM_ReadDirectoryList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindById(benchmark::State& state)
{
    TFLServerData data;
    data.LoadFromJson(QJsonDocument::fromJson(BigList()).object());
    QStringList ids;
    // Steps of 97 spread the 1000 ids over the list without repeats: the last is 999 * 97 = 96903,
    // still below 100000. The hex letters are lower case where BigList has upper case, so a hit
    // depends on a lookup that ignores case.
    for (int i = 0; i < 1000; ++i)
        ids << QStringLiteral("0b6e5b0c-1111-4a5d-9000-%1").arg((i * 97) % 100000, 12, 10, QLatin1Char('0'));
    (void)data.ServerUsers.FindById(ids[0]); // the index is made by the first lookup
    int n = 0;
    // Goes round the 1000 ids, so successive lookups ask for different users.
    for (auto _ : state) benchmark::DoNotOptimize(data.ServerUsers.FindById(ids[n++ % ids.size()]));
}
BENCHMARK(BM_FindById)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
