/*
 * Checks the conversion between QString and single-byte code pages in both directions. The first
 * tests pass the code page explicitly, while the last one uses the stored setting that calls
 * without a code page fall back on. That test expects to find 1252 in force and puts it back
 * before its final checks, so tests that rely on the setting do not depend on their order.
 */
#include "platform/flAnsi.h"

#include <gtest/gtest.h>

TEST(Ansi, Cp1252TableBothWays)
{
    struct Case { char16_t ch; unsigned char byte; };
    const Case cases[] = {
        {u'A', 0x41}, {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x2026, 0x85}, {0x02C6, 0x88},
        {0x0160, 0x8A}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x201D, 0x94}, {0x2014, 0x97},
        {0x2122, 0x99}, {0x0153, 0x9C}, {0x0178, 0x9F}, {0x00A0, 0xA0}, {0x00E4, 0xE4}, {0x00FF, 0xFF},
        // Unassigned bytes travel as the C1 controls of the same value.
        {0x0081, 0x81}, {0x008D, 0x8D}, {0x008F, 0x8F}, {0x0090, 0x90}, {0x009D, 0x9D},
    };
    for (const Case& c : cases) {
        const QString s(QChar(c.ch));
        EXPECT_EQ(fl::ToAnsi(s, 1252), QByteArray(1, char(c.byte))) << int(c.ch);
        EXPECT_EQ(fl::FromAnsi(QByteArray(1, char(c.byte)), 1252), s) << int(c.byte);
    }
}

TEST(Ansi, EveryByteRoundTrips)
{
    // The zero byte is among the 256 values, so a conversion that stops at a terminator fails
    // here, as does one that maps two bytes to the same character.
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    for (int cp : {1252, 28591}) EXPECT_EQ(fl::ToAnsi(fl::FromAnsi(all, cp), cp), all) << cp;
}

TEST(Ansi, UnmappableBecomesQuestionMark)
{
    // C1 controls that 1252 uses for other characters, Cyrillic, CJK, a surrogate pair (one "?"),
    // and a lone surrogate.
    const QString s = QString::fromUtf16(u"a\u0080b\u0416\u4E2D") + QString::fromUcs4(U"\U0001F600") +
                      QChar(0xD800) + u'z';
    EXPECT_EQ(fl::ToAnsi(s, 1252), QByteArray("a?b????z"));
    EXPECT_EQ(fl::ToAnsi(QString::fromUtf16(u"\u20AC\u00E9"), 28591), QByteArray("?\xE9"));
}

TEST(Ansi, CodePageSetting)
{
    EXPECT_EQ(fl::AnsiCodePage(), 1252);
    // A refused code page must leave the one in force unchanged.
    EXPECT_FALSE(fl::SetAnsiCodePage(437));
    EXPECT_EQ(fl::AnsiCodePage(), 1252);
    ASSERT_TRUE(fl::SetAnsiCodePage(65001));
    EXPECT_EQ(fl::ToAnsi(QString::fromUtf16(u"\u20AC")), QByteArray("\xE2\x82\xAC"));
    ASSERT_TRUE(fl::SetAnsiCodePage(1252));
    EXPECT_EQ(fl::ToAnsi(QString::fromUtf16(u"\u20AC")), QByteArray("\x80"));
    EXPECT_EQ(fl::FromAnsi(QByteArray("\x80")), QString::fromUtf16(u"\u20AC"));
}
