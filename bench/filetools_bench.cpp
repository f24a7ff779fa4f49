// The file tools' formats on large files: ".frde" encryption and decryption of 200 MiB (half
// text, half random) between files, and a self-decrypting program decrypting a 100 MiB payload
// as a fresh process (what its user waits for).
#include "filetools/flExtFileFormats.h"
#include "platform/flFileUtils.h"
#include "platform/flOverlay.h"
#include "stub/flQuenbarFormat.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Times encryption and decryption of large files, through the library functions and through a
// program started as its own process. Mixed makes the input from repeated text and pseudo-random
// bytes with a fixed seed, so each run works on the same data; it fills whole 32-bit words, so n
// should be a multiple of 8. The two file benchmarks share a plain file and a key through
// Shared(), built on first use, while the stub benchmark prepares a program copy in a directory of
// its own.
QByteArray Mixed(qsizetype n)
{
    QByteArray b;
    b.reserve(n);
    while (b.size() < n / 2) b += "Quarterly report, page 17: totals carried forward and checked.\n";
    // The last sentence appended can run past the half, so it is cut to the exact length.
    b.truncate(n / 2);
    QByteArray random(n - n / 2, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    return b + random;
}

struct Files {
    // Has to stay ahead of the paths: members are initialised in declaration order, and both paths
    // are built from it.
    QTemporaryDir Dir;
    QString Plain = Dir.filePath(QStringLiteral("data.bin"));
    QString Frde = Dir.filePath(QStringLiteral("data.bin.frde"));
    TKey256 Key = fl::ExtFileKey(QStringLiteral("bench password"));
    Files()
    {
        QFile f(Plain);
        f.open(QIODevice::WriteOnly);
        f.write(Mixed(200 << 20));
    }
};

Files& Shared()
{
    static Files files;
    return files;
}

void BM_FrdeEncrypt200MiB(benchmark::State& state)
{
    Files& f = Shared();
    for (auto _ : state) {
        fl::AtomicFileWriter out(f.Frde, true);
        fl::EncryptFrde(f.Plain, out.device(), f.Key);
        // Inside the timed pass, so completing the target file counts as well.
        out.commit();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_FrdeEncrypt200MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FrdeDecrypt200MiB(benchmark::State& state)
{
    Files& f = Shared();
    // The file is there if the encryption benchmark ran earlier in this process. When a filter
    // selects only this benchmark, the input is made here, outside the timing.
    if (!QFile::exists(f.Frde)) {
        fl::AtomicFileWriter out(f.Frde, true);
        fl::EncryptFrde(f.Plain, out.device(), f.Key);
        out.commit();
    }
    const QString target = f.Dir.filePath(QStringLiteral("out.bin"));
    for (auto _ : state) {
        fl::AtomicFileWriter out(target, true);
        fl::DecryptFrde(f.Frde, out.device(), f.Key);
        out.commit();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_FrdeDecrypt200MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StubDecrypt100MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("payload.bin.exe"));
    QFile::copy(QStringLiteral(FL_QUENBAR_PROGRAM), program);
    const QByteArray payload = fl::MakeStubPayload(Mixed(100 << 20), fl::ExtFileKey(QStringLiteral("stub pw")));
    std::string error;
    // Puts the encrypted payload into the program copy once, ahead of the loop. Without it the
    // program has nothing to decrypt, so a failure ends the benchmark.
    if (!flcore::UpdateOverlayResource(QFile::encodeName(program).toStdString(), flcore::kRtRcData,
                                       flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                                       reinterpret_cast<const uint8_t*>(payload.constData()), std::size_t(payload.size()),
                                       error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the output of the pass before while the clock is stopped, so each run writes its
        // file anew.
        QFile::remove(dir.filePath(QStringLiteral("payload.bin")));
        state.ResumeTiming();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY the child finds no X display. The password goes to its standard input
        // instead, and closing that channel tells it that no more input will come.
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(program, {});
        p.waitForStarted();
        p.write("stub pw\n");
        p.closeWriteChannel();
        p.waitForFinished(120000);
        // 1 is the exit code taken as success here, so even 0 ends the benchmark with an error.
        if (p.exitCode() != 1) state.SkipWithError("the stub did not decrypt");
    }
}
BENCHMARK(BM_StubDecrypt100MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
