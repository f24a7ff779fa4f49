/*
 * Checks the text form of floating-point numbers: up to 15 significant digits with a decimal
 * comma, whatever the system locale. One table of values and texts drives the formatting test, the
 * test that reads the texts back, and a probe whose output is compared under several locales.
 * Reading is more lenient than writing, and a separate table fixes what it accepts.
 */
#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flFloatFormat.h"
#include "tests/support/LocaleProbe.h"

#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

struct FloatCase { double value; const char* text; };
// Plain notation reaches up to 15 digits before the comma and down to 0,0001, and beyond that an
// exponent is used. 1234567890123456 has 16 digits, so it is rounded to 1,23456789012346E15.
// Negative zero loses its sign.
const FloatCase kGeneral[] = {
    {0.0, "0"}, {-0.0, "0"}, {1, "1"}, {-1, "-1"}, {100, "100"}, {12.5, "12,5"}, {-12.5, "-12,5"},
    {0.1, "0,1"}, {0.1 + 0.2, "0,3"}, {1.0 / 3, "0,333333333333333"}, {2.0 / 3, "0,666666666666667"},
    {0.0001, "0,0001"}, {0.000123, "0,000123"}, {0.00001, "1E-5"}, {0.0000123, "1,23E-5"},
    {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1,23456789012346E15"},
    {999999999999999.0, "999999999999999"}, {9999999999999999.0, "1E16"},
    {1e15, "1E15"}, {1e20, "1E20"}, {-2.5e-10, "-2,5E-10"},
    {DBL_MAX, "1,79769313486232E308"}, {4.9406564584124654e-324, "4,94065645841247E-324"},
    {45366.0, "45366"}, {45366.5, "45366,5"}, {45678.1234567891234, "45678,1234567891"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"}, {HUGE_VAL, "INF"}, {-HUGE_VAL, "-INF"},
};

} // namespace

TEST(FloatFormat, GeneralFormatTable)
{
    for (const FloatCase& c : kGeneral) {
        EXPECT_EQ(fl::FloatToStrGeneral(c.value), QString::fromLatin1(c.text)) << c.text;
        // The buffer variant takes the decimal separator as an argument and returns the length,
        // which is used here so that no terminator is needed.
        char buf[fl::kFloatTextMax];
        EXPECT_EQ(QByteArray(buf, fl::FormatFloatGeneral(c.value, buf, '.')), QByteArray(c.text).replace(',', '.'));
    }
    EXPECT_EQ(fl::FloatToStrGeneral(fl::EncodeDateTime(2024, 3, 15, 13, 45, 30)), QStringLiteral("45366,5732638889"));
}

TEST(FloatFormat, WrittenTextReadsBack)
{
    for (const FloatCase& c : kGeneral) {
        if (std::isnan(c.value)) continue;
        double v = -7;
        ASSERT_TRUE(fl::TryStrToFloat(QString::fromLatin1(c.text), v)) << c.text;
        // 15 digits do not always give the same double back; they give the same text again.
        EXPECT_EQ(fl::FloatToStrGeneral(v), QString::fromLatin1(c.text));
    }
}

TEST(FloatFormat, LenientReading)
{
    struct Case { const char* text; bool ok; double value; };
    // Comma and point both count as the decimal separator, but only one may occur, so 1.000,5 is
    // refused and not read as a thousand. 1e-400 is too small and becomes 0, while 1e400 is too
    // large and is refused.
    const Case cases[] = {
        {"12,5", true, 12.5}, {"12.5", true, 12.5}, {"  -3,25 ", true, -3.25}, {"+4", true, 4},
        {",5", true, 0.5}, {"5,", true, 5}, {"1E3", true, 1000}, {"1,5e-2", true, 0.015}, {"2E+2", true, 200},
        {"inf", true, HUGE_VAL}, {"-INF", true, -HUGE_VAL}, {"1e-400", true, 0},
        {"", false, 0}, {"   ", false, 0}, {"abc", false, 0}, {"1,2,3", false, 0}, {"1.000,5", false, 0},
        {"1e", false, 0}, {"e5", false, 0}, {",", false, 0}, {"12 5", false, 0}, {"1e400", false, 0},
        {"0x10", false, 0}, {"--1", false, 0},
    };
    for (const Case& c : cases) {
        // No case has the value -7, so finding it afterwards proves that a refused text leaves the
        // variable untouched.
        double v = -7;
        EXPECT_EQ(fl::TryStrToFloat(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, -7) << c.text;
        // The variant for raw characters and a length has to accept and refuse the same texts.
        double b = -7;
        EXPECT_EQ(fl::TryStrToFloat(c.text, qsizetype(strlen(c.text)), b), c.ok) << c.text;
    }
    double n = 0;
    EXPECT_TRUE(fl::TryStrToFloat(u"NaN", n));
    EXPECT_TRUE(std::isnan(n));
    EXPECT_EQ(fl::StrToFloatDef(u"x", 2.5), 2.5);
    // A long run of digits is no reason to read out of bounds.
    EXPECT_FALSE(fl::TryStrToFloat(QString(5000, u'9'), n));
}

// Probe of the locale test below: formats a table of numbers, dates and ANSI text.
TEST(DISABLED_PlatformLocaleProbe, Write)
{
    QByteArray out;
    for (const FloatCase& c : kGeneral) out += fl::FloatToStrGeneral(c.value).toLatin1() + '\n';
    out += fl::FloatToStrGeneral(fl::EncodeDateTime(2024, 3, 15, 13, 45, 30, 250)).toLatin1() + '\n';
    double v = 0;
    out += QByteArray::number(fl::TryStrToFloat(u"12,5", v) ? v : -1) + '\n';
    out += fl::ToAnsi(QString::fromUtf16(u"\u20ACu\u00E4\u0416")) + '\n';
    ASSERT_TRUE(fltest::WriteLocaleProbe(out));
}

TEST(FloatFormat, SameBytesUnderEveryLocale)
{
    QByteArray body;
    fltest::ExpectSameBytesUnderLocales(QStringLiteral("DISABLED_PlatformLocaleProbe.Write"), &body);
    // Empty output would also be the same under every locale, so one known line is looked for.
    // 13:45:30.250 is 49530.25 / 86400 of a day, or 0,5732667824 after rounding to 15 digits in
    // total.
    EXPECT_TRUE(body.contains("\n45366,5732667824\n")) << body.toStdString();
}
