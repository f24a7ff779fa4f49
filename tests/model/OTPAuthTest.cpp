/*
 * Checks Base32 coding and one-time passwords against published test vectors, then argument
 * errors, padding, validation and the making of secrets. Secrets travel as Base32 text, so
 * SecretOf turns the plain ASCII keys of the vectors into the form the authenticator takes. Code
 * calculation receives a counter or time step, not a clock time; the tests divide by the period
 * themselves. Only the validation test depends on the current time, and only the last test
 * replaces the global random source.
 */
#include "model/flOTPAuth.h"
#include "platform/flRandom.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

const QString kRfc4226Secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"); // "12345678901234567890"

QString SecretOf(const char* ascii)
{
    return Base32Encode(QByteArray(ascii));
}

} // namespace

TEST(OTPAuth, Base32MatchesRfc4648Vectors)
{
    // The encoder writes no "=" padding. "f" is 01100110: the first five bits give 12, M, and the
    // other three, filled up with two zero bits, give 24, Y.
    const struct { const char* plain; const char* encoded; } cases[] = {
        {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base32Encode(QByteArray(c.plain)), QString::fromLatin1(c.encoded)) << c.plain;
        EXPECT_EQ(Base32Decode(QString::fromLatin1(c.encoded)), QByteArray(c.plain)) << c.encoded;
    }
    EXPECT_EQ(SecretOf("12345678901234567890"), kRfc4226Secret);
    // Lower case, blanks, padding and foreign characters are cleaned, not rejected.
    EXPECT_EQ(Base32Normalize(QStringLiteral(" mzx w6\t==ytb!oi\n")), QStringLiteral("MZXW6YTBOI"));
    // 0, 1, 8 and 9 are not in the Base32 alphabet, so cleaning leaves nothing and the result is
    // empty instead of an error.
    EXPECT_TRUE(Base32Decode(QStringLiteral("0189 ==")).isEmpty());
}

TEST(OTPAuth, Rfc4226HotpVectors)
{
    const uint32_t expected[] = {755224, 287082, 359152, 969429, 338314, 254676, 287922, 162583, 399871, 520489};
    for (int counter = 0; counter < 10; ++counter) {
        // The short form has to agree with the full one called with six digits and SHA-1 in the
        // next check.
        EXPECT_EQ(TflOTPAuthenticator::CalculateOTP(kRfc4226Secret, counter), expected[counter]) << counter;
        EXPECT_EQ(TflOTPAuthenticator::GetOTP(kRfc4226Secret, counter, 6, 30, oaSHA1),
                  QString::number(expected[counter]).rightJustified(6, QLatin1Char('0')));
    }
    // The secret in lower case with blanks and padding gives the same codes.
    EXPECT_EQ(TflOTPAuthenticator::CalculateOTP(QStringLiteral("gezd gnbv gy3t qojq gezd gnbv gy3t qojq===="), 1),
              287082u);
}

TEST(OTPAuth, Rfc6238TotpVectorsForAllHashes)
{
    // Each hash has a key of its own length: 20, 32 and 64 bytes. With one key for all three, the
    // expected codes would not match.
    const QString sha1 = SecretOf("12345678901234567890");
    const QString sha256 = SecretOf("12345678901234567890123456789012");
    const QString sha512 = SecretOf("1234567890123456789012345678901234567890123456789012345678901234");
    const struct { int64_t time; const char* codes[3]; } cases[] = {
        {59LL, {"94287082", "46119246", "90693936"}},
        {1111111109LL, {"07081804", "68084774", "25091201"}},
        {1111111111LL, {"14050471", "67062674", "99943326"}},
        {1234567890LL, {"89005924", "91819424", "93441116"}},
        {2000000000LL, {"69279037", "90698825", "38618901"}},
        {20000000000LL, {"65353130", "77737706", "47863826"}},
    };
    for (const auto& c : cases) {
        // 59 / 30 gives step 1. 1111111109 and 1111111111 are two seconds apart but fall into
        // steps 37037036 and 37037037, so their codes differ. The last time does not fit 32 bits.
        const int64_t step = c.time / 30;
        EXPECT_EQ(TflOTPAuthenticator::GetOTP(sha1, step, 8, 30, oaSHA1), QLatin1String(c.codes[0])) << c.time;
        EXPECT_EQ(TflOTPAuthenticator::GetOTP(sha256, step, 8, 30, oaSHA256), QLatin1String(c.codes[1])) << c.time;
        EXPECT_EQ(TflOTPAuthenticator::GetOTP(sha512, step, 8, 30, oaSHA512), QLatin1String(c.codes[2])) << c.time;
    }
}

TEST(OTPAuth, ArgumentErrors)
{
    // Returns the text of an EArgumentException, or an empty string if nothing was thrown, which
    // then fails the comparison. Other exception types pass through and fail the test.
    auto message = [](auto&& call) -> QString {
        try {
            call();
        } catch (const EArgumentException& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { TflOTPAuthenticator::CalculateOTP(kRfc4226Secret, 0, 3, 30, oaSHA1); }),
              QStringLiteral("ADigits must be >= 4"));
    EXPECT_EQ(message([] { TflOTPAuthenticator::CalculateOTP(kRfc4226Secret, 5, 6, 0, oaSHA1); }),
              QStringLiteral("APeriod must be > 0"));
    // The text is not empty, but no character survives the cleaning, so it is refused like an
    // empty secret.
    EXPECT_EQ(message([] { TflOTPAuthenticator::CalculateOTP(QStringLiteral("0189"), 0); }),
              QStringLiteral("Secret is empty or invalid Base32."));
    // A value outside the three algorithms used here raises a different exception type from the
    // bad numbers above.
    EXPECT_THROW(TflOTPAuthenticator::CalculateOTP(kRfc4226Secret, 0, 6, 30, TOTPAlgorithm(7)), EInvalidOpException);
}

TEST(OTPAuth, GetOTPPadsAndTenDigitsKeepTheWholeValue)
{
    // Counter 1 has the truncated value 1094287082.
    EXPECT_EQ(TflOTPAuthenticator::GetOTP(kRfc4226Secret, 1, 10, 30, oaSHA1), QStringLiteral("1094287082"));
    // Shorter codes are the tail of the same value, 287082 with six digits and 94287082 with
    // eight. More than ten digits can only add zeros in front.
    EXPECT_EQ(TflOTPAuthenticator::GetOTP(kRfc4226Secret, 1, 12, 30, oaSHA1), QStringLiteral("001094287082"));
    // Counter 7 gives 162583, so with 8 digits the value 4162583 needs one leading zero.
    EXPECT_EQ(TflOTPAuthenticator::GetOTP(kRfc4226Secret, 7, 8, 30, oaSHA1).size(), 8);
}

TEST(OTPAuth, ValidateTOTPAcceptsNeighbourStepsOnly)
{
    const QString secret = kRfc4226Secret;
    // A long period keeps the step from rolling over during the test.
    const int period = 100000;
    // Read once, so that all codes below refer to the same step even if the loop takes a while.
    const int64_t step = CurrentTimeStep(period);
    auto code = [&](int64_t s) { return TflOTPAuthenticator::GetOTP(secret, s, 6, period, oaSHA256); };
    for (int c = -3; c <= 3; ++c) {
        const bool inWindow = c >= -1 && c <= 1;
        // Two steps can give the same six digits by chance. A code from outside the window is then
        // rightly accepted, and the expectation has to allow for it.
        const bool collides = code(step + c) == code(step - 1) || code(step + c) == code(step)
                              || code(step + c) == code(step + 1);
        EXPECT_EQ(TflOTPAuthenticator::ValidateTOTP(secret, code(step + c), 1, 6, period, oaSHA256),
                  inWindow || collides)
            << c;
    }
    const QString now = TflOTPAuthenticator::GetOTP(secret, step, 6, period, oaSHA1);
    // A window of 0 accepts the current step only; blanks around the code are ignored.
    EXPECT_TRUE(TflOTPAuthenticator::ValidateTOTP(secret, QStringLiteral("  ") + now + QStringLiteral(" "), 0, 6,
                                                  period, oaSHA1));
    // The comparison is numeric, so leading zeros do not matter.
    EXPECT_TRUE(TflOTPAuthenticator::ValidateTOTP(secret, QStringLiteral("000") + now, 0, 6, period, oaSHA1));
    EXPECT_FALSE(TflOTPAuthenticator::ValidateTOTP(secret, QStringLiteral("abc"), 1, 6, period, oaSHA1));
    EXPECT_FALSE(TflOTPAuthenticator::ValidateTOTP(secret, QStringLiteral("-5"), 1, 6, period, oaSHA1));
    // The code itself is right, so the refusal comes from the negative window alone.
    EXPECT_FALSE(TflOTPAuthenticator::ValidateTOTP(secret, now, -1, 6, period, oaSHA1));
}

TEST(OTPAuth, GenerateOTPSecretDrawsFromTheRandomSource)
{
    const QString secret = TflOTPAuthenticator::GenerateOTPSecret(0);
    // Size 0 selects a default: 32 characters of 5 bits are 160 bits, or 20 bytes. One byte needs
    // two characters.
    EXPECT_EQ(secret.size(), 32);
    EXPECT_EQ(Base32Normalize(secret), secret);
    EXPECT_EQ(TflOTPAuthenticator::GenerateOTPSecret(1).size(), 2);
    EXPECT_NE(TflOTPAuthenticator::GenerateOTPSecret(20), TflOTPAuthenticator::GenerateOTPSecret(20));

    // Five bytes of 0xFF are 40 one bits, or eight groups of value 31, which Base32 writes as 7.
    // This shows that the secret comes from the replaceable source.
    fl::SetRandomSource([](void* buffer, std::size_t size) { memset(buffer, 0xFF, size); });
    const QString fixed = TflOTPAuthenticator::GenerateOTPSecret(5);
    // The source is global, so the replacement is removed before the check, and later draws do not
    // get the constant bytes.
    fl::SetRandomSource(nullptr);
    EXPECT_EQ(fixed, QStringLiteral("77777777"));
}
