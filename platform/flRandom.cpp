/*
 * Random bytes come from RAND_bytes unless SetRandomSource has installed a function, which then
 * serves the requests instead. Buffers are filled directly by SystemFill, single words from
 * PoolFill's per-thread pool. An atomic flag mirrors whether a source is set, so the usual path
 * takes no lock.
 */
#include "platform/flRandom.h"
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

namespace fl {
namespace {
std::mutex g_lock;
RandomSource g_source;
std::atomic<bool> g_hasSource{false};

// The 32-bit words of RandomUInt32 and RandomBelow (the password generators draw millions)
// come from a per-thread pool that RAND_bytes refills: one call per 4 KiB instead of one per
// word. Handed-out bytes are zeroed in the pool, the rest is wiped when the thread ends.
struct TRandomPool {
    unsigned char Bytes[4096];
    std::size_t Used = sizeof Bytes;
    ~TRandomPool() { OPENSSL_cleanse(Bytes, sizeof Bytes); }
};

void SystemFill(void* buffer, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const int chunk = size > static_cast<std::size_t>(std::numeric_limits<int>::max())
                              ? std::numeric_limits<int>::max() : static_cast<int>(size);
        // A failure raises, so no caller goes on with an unfilled buffer.
        if (RAND_bytes(p, chunk) != 1)
            throw ECipherException(LangText("flRandom", "txtRandomFailed"));
        p += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
}

void PoolFill(void* buffer, std::size_t size)
{
    thread_local TRandomPool pool;
    if (pool.Used + size > sizeof pool.Bytes) {
        // Used is reset only after the refill succeeds; if it throws, the pool still counts as
        // spent and no old bytes are handed out.
        SystemFill(pool.Bytes, sizeof pool.Bytes);
        pool.Used = 0;
    }
    std::memcpy(buffer, pool.Bytes + pool.Used, size);
    OPENSSL_cleanse(pool.Bytes + pool.Used, size);
    pool.Used += size;
}
}

void RandomFill(void* buffer, std::size_t size)
{
    if (size == 0) return;
    if (g_hasSource.load(std::memory_order_acquire)) {
        // The source runs under this non-recursive lock, so it must not call RandomFill or
        // SetRandomSource itself.
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_source) {
            g_source(buffer, size);
            return;
        }
    }
    SystemFill(buffer, size);
}

QByteArray RandomBytes(int size)
{
    QByteArray out(size < 0 ? 0 : size, Qt::Uninitialized);
    RandomFill(out.data(), static_cast<std::size_t>(out.size()));
    return out;
}

uint32_t RandomUInt32()
{
    uint32_t v = 0;
    // An installed source bypasses the pool, so leftover pool bytes never mix into its sequence.
    if (g_hasSource.load(std::memory_order_acquire)) RandomFill(&v, sizeof v);
    else PoolFill(&v, sizeof v);
    return v;
}

uint32_t RandomBelow(uint32_t bound)
{
    if (bound == 0) return 0;
    // The limit is a multiple of bound, which makes each remainder equally likely: for 10 it is
    // 4294967290, and the six values from there up are drawn again.
    const uint32_t limit = std::numeric_limits<uint32_t>::max() - std::numeric_limits<uint32_t>::max() % bound;
    uint32_t v;
    do {
        v = RandomUInt32();
    } while (v >= limit);
    return v % bound;
}

void SetRandomSource(RandomSource source)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_source = std::move(source);
    g_hasSource.store(static_cast<bool>(g_source), std::memory_order_release);
}

} // namespace fl
