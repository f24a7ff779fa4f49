/*
 * Draws random bytes and words first from an injected source and then from the system one, and
 * checks the texts and codes of the exception classes. The injected source outlives the call that
 * sets it, so each test that installs one passes nullptr again before it draws real bytes. Fixed
 * bytes allow exact comparisons; real ones are judged by range, spread and repeats.
 */
#include "platform/flExceptions.h"
#include "platform/flRandom.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <set>

TEST(Random, InjectedSourceIsUsedAndCanBeRemoved)
{
    fl::SetRandomSource([](void* p, std::size_t n) { std::memset(p, 0xAB, n); });
    EXPECT_EQ(fl::RandomBytes(4), QByteArray(4, char(0xAB)));
    fl::SetRandomSource(nullptr);
    // Drawn from the system source again: 64 bytes of one value would be a broken source.
    const QByteArray a = fl::RandomBytes(64);
    EXPECT_NE(a, QByteArray(64, char(0xAB)));
    EXPECT_NE(a, fl::RandomBytes(64));
}

TEST(Random, BelowStaysInRangeAndCoversIt)
{
    std::set<uint32_t> seen;
    // If the seven values are equally likely, the chance that 2000 draws miss one is about 7 *
    // (6/7)^2000, far below 10^-100, so a missing value means a real gap.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = fl::RandomBelow(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    // No number lies below 0, yet the call has to return; it gives 0, as a limit of 1 does.
    EXPECT_EQ(fl::RandomBelow(0), 0u);
    EXPECT_EQ(fl::RandomBelow(1), 0u);
}

TEST(Random, WordsComeFromTheInjectedSourceOrFreshPoolRefills)
{
    fl::SetRandomSource([](void* p, std::size_t n) { std::memset(p, 0x11, n); });
    // Four equal bytes make the same word in either byte order.
    EXPECT_EQ(fl::RandomUInt32(), 0x11111111u);
    fl::SetRandomSource(nullptr);
    // 3000 words span several refills of the pool; a refill that repeated old bytes or handed
    // out zeroed ones would show as repeated words.
    std::set<uint32_t> words;
    for (int i = 0; i < 3000; ++i) words.insert(fl::RandomUInt32());
    // 3000 draws from 2^32 values repeat about 0.001 times on average; the bound still tolerates
    // four repeats.
    EXPECT_GT(words.size(), 2995u);
    EXPECT_EQ(words.count(0u), 0u);
}

TEST(Exceptions, TextsAndCodes)
{
    EXPECT_EQ(EInvalidFileFormat().Message(), QStringLiteral("Invalid file format."));
    EXPECT_EQ(EInvalidPassword().Message(), QStringLiteral("Invalid password."));
    EXPECT_STREQ(EInvalidPassword().what(), "Invalid password.");

    struct Case { std::function<void()> raise; int code; };
    const Case cases[] = {
        {[] { throw EFLBadRequest(); }, 400},      {[] { throw EFLNotAuthorized(); }, 401},
        {[] { throw EFLForbidden(); }, 403},       {[] { throw EFLNotFound(); }, 404},
        {[] { throw EFLNotAllowed(); }, 405},      {[] { throw EFLNotAcceptable(); }, 406},
        {[] { throw EFLRequestTimeout(); }, 408},  {[] { throw EFLInternal(); }, 500},
        {[] { throw EFLNotImplemented(); }, 501},  {[] { throw EInvalidPassword(); }, 500},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& e) {
            // The catch sees only std::exception, so the code has to come from the thrown object's
            // real type. EInvalidPassword names no HTTP status and gets 500.
            EXPECT_EQ(RequestErrorCode(e), c.code);
        }
    }
    EXPECT_EQ(WebAuthnErrorName(EFLNotAllowedError()), QStringLiteral("NotAllowedError"));
    EXPECT_EQ(WebAuthnErrorName(EFLDataError()), QStringLiteral("DataError"));
    EXPECT_TRUE(WebAuthnErrorName(EFLNotFound()).isEmpty());
}
