// Throughput of the two cipher stream formats on 64 MiB in memory (QBuffer to QBuffer).
// Compare with `openssl speed -evp aes-256-cbc` (and -decrypt) at 16 KiB blocks.
#include "model/FileFunctions.h"

#include <benchmark/benchmark.h>
#include <QBuffer>
#include <QByteArray>

namespace {

constexpr int kSize = 64 << 20;
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

QByteArray Plain()
{
    QByteArray b(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i) b[i] = char(i * 31 + (i >> 8));
    return b;
}

void Run(benchmark::State& state, TEncryptionType mode, bool encrypt)
{
    QByteArray input = Plain();
    if (!encrypt) input = AESCryptBytes(input, kKey, 32, mode, true);
    // Steady state: the destination's pages are touched once before timing.
    QByteArray output(input.size() + 32, '\0');
    output.resize(0);
    for (auto _ : state) {
        QBuffer src(&input);
        src.open(QIODevice::ReadOnly);
        output.resize(0);
        QBuffer dst(&output);
        dst.open(QIODevice::WriteOnly);
        if (mode == etAES_CBC)
            AESStreamCBC(src, dst, kKey, 32, encrypt);
        else
            AESStreamECB(src, dst, kKey, 32, encrypt);
        benchmark::DoNotOptimize(output.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_ECB_Encrypt(benchmark::State& s) { Run(s, etAES_ECB, true); }
void BM_ECB_Decrypt(benchmark::State& s) { Run(s, etAES_ECB, false); }
void BM_CBC_Encrypt(benchmark::State& s) { Run(s, etAES_CBC, true); }
void BM_CBC_Decrypt(benchmark::State& s) { Run(s, etAES_CBC, false); }

} // namespace

BENCHMARK(BM_ECB_Encrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ECB_Decrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CBC_Encrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CBC_Decrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
