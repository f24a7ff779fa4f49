// Key comparison: the result, and that it takes the constant-time road.
#include "model/flPassFileIO.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

namespace {
int GConstantTimeCompares = 0;
} // namespace

// The program is linked with the compare wrapped (see CMakeLists.txt): every call of the model's
// code lands here first.
extern "C" int __real_CRYPTO_memcmp(const void* a, const void* b, size_t len);
extern "C" int __wrap_CRYPTO_memcmp(const void* a, const void* b, size_t len)
{
    ++GConstantTimeCompares;
    return __real_CRYPTO_memcmp(a, b, len);
}

TEST(KeyCompare, SameKey256ComparesEveryByteInConstantTime)
{
    TKey256 a{}, b{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(i * 7 + 1);
    struct Case {
        int Byte; // -1: no difference
        bool Same;
    } cases[] = {{-1, true}, {0, false}, {15, false}, {31, false}};
    for (const Case& c : cases) {
        TKey256 other = b;
        if (c.Byte >= 0) other[size_t(c.Byte)] ^= 0x80;
        GConstantTimeCompares = 0;
        EXPECT_EQ(SameKey256(a, other), c.Same) << c.Byte;
        EXPECT_EQ(GConstantTimeCompares, 1) << "not compared in constant time";
    }
}
