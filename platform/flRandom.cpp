#include "platform/flRandom.h"
#include "platform/flExceptions.h"

#include <openssl/rand.h>
#include <limits>
#include <mutex>

namespace fl {
namespace {
std::mutex g_lock;
RandomSource g_source;
}

void RandomFill(void* buffer, std::size_t size)
{
    if (size == 0) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_source) {
            g_source(buffer, size);
            return;
        }
    }
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const int chunk = size > static_cast<std::size_t>(std::numeric_limits<int>::max())
                              ? std::numeric_limits<int>::max() : static_cast<int>(size);
        if (RAND_bytes(p, chunk) != 1)
            throw ECipherException(QStringLiteral("The random number generator failed."));
        p += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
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
    RandomFill(&v, sizeof v);
    return v;
}

uint32_t RandomBelow(uint32_t bound)
{
    if (bound == 0) return 0;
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
}

} // namespace fl
