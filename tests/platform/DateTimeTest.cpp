/*
 * Checks date values stored as a double: whole days counted from 1899-12-30, with the time of day
 * as the fraction. Parts are encoded and decoded again, out-of-range input is refused, and month
 * steps, QDateTime and Unix seconds are converted against known values. Two tests compare the
 * current time with Qt's clock, and one of them switches the process's time zone for a moment and
 * has to restore it.
 */
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"

#include <gtest/gtest.h>
#include <array>
#include <ctime>
#include <limits>
#include <thread>

TEST(DateTime, EncodeDecodeTable)
{
    struct Case { int y, m, d, h, n, s, ms; double value; };
    // In -1.25 the day is -1, or 1899-12-29, and the quarter is added to it as 06:00, not
    // subtracted.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 12, 0, 0, 0, 1.5},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1899, 12, 29, 6, 0, 0, 0, -1.25}, // before day 0 the fraction counts forward
        {2024, 3, 15, 13, 45, 30, 0, 45366 + (13 * 3600 + 45 * 60 + 30) / 86400.0},
        {2000, 2, 29, 23, 59, 59, 999, 36585 + 86399999 / 86400000.0},
        {1, 1, 1, 0, 0, 0, 0, -693593.0},
        {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(fl::EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.value);
        int y, m, d, h, n, s, ms;
        ASSERT_TRUE(fl::DecodeDateTime(c.value, y, m, d, h, n, s, ms));
        EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
    }
}

TEST(DateTime, InvalidPartsAreRefused)
{
    // Starting at 1 shows that a refused date sets the result to 0 and does not just leave it
    // alone.
    TDateTime r = 1;
    EXPECT_FALSE(fl::TryEncodeDate(2023, 2, 29, r));
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(fl::TryEncodeDate(0, 1, 1, r));
    EXPECT_FALSE(fl::TryEncodeDate(10000, 1, 1, r));
    EXPECT_FALSE(fl::TryEncodeTime(24, 0, 0, 0, r));
    EXPECT_FALSE(fl::TryEncodeTime(0, 0, 60, 0, r));
    EXPECT_THROW(fl::EncodeDate(2023, 13, 1), Exception);
    int y, m, d;
    // Day 3000000 lies beyond 2958465, the last day of the year 9999.
    EXPECT_FALSE(fl::DecodeDate(3.0e6, y, m, d));
    EXPECT_FALSE(fl::DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d));
}

TEST(DateTime, RoundingCarriesIntoNextDay)
{
    // 23:59:59.9996 rounds to the next midnight.
    int y, m, d, h, n, s, ms;
    // The time is 86399999.6 ms into day 0. Rounded to 86400000 ms it is a full day, so the date
    // has to move on as well, or the hour would read 24.
    ASSERT_TRUE(fl::DecodeDateTime(1.0 - 0.0004 / 86400.0, y, m, d, h, n, s, ms));
    EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{1899, 12, 31, 0, 0, 0, 0}));
}

TEST(DateTime, IncMonthClipsToMonthEnd)
{
    struct Case { int y, m, d, months, ey, em, ed; };
    // From 31 August 2024 six months lead to February 2025, which has no day 31, so the result is
    // the 28th. Five months back from May 2024 cross into December 2023.
    const Case cases[] = {
        {2024, 1, 31, 1, 2024, 2, 29}, {2023, 1, 31, 1, 2023, 2, 28}, {2024, 3, 31, 1, 2024, 4, 30},
        {2024, 8, 31, 6, 2025, 2, 28}, {2024, 2, 29, 12, 2025, 2, 28}, {2024, 5, 15, -5, 2023, 12, 15},
    };
    for (const Case& c : cases) {
        const TDateTime r = fl::IncMonth(fl::EncodeDateTime(c.y, c.m, c.d, 8, 30, 0), c.months);
        EXPECT_DOUBLE_EQ(r, fl::EncodeDateTime(c.ey, c.em, c.ed, 8, 30, 0)) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTime, QDateTimeInLocalTime)
{
    const QDateTime local(QDate(2021, 7, 4), QTime(10, 20, 30, 400), Qt::LocalTime);
    const TDateTime v = fl::QDateTimeToDateTime(local);
    EXPECT_DOUBLE_EQ(v, fl::EncodeDateTime(2021, 7, 4, 10, 20, 30, 400));
    EXPECT_EQ(fl::DateTimeToQDateTime(v), local);
    // A UTC value is taken at its local wall-clock time.
    EXPECT_DOUBLE_EQ(fl::QDateTimeToDateTime(local.toUTC()), v);
    EXPECT_EQ(fl::QDateTimeToDateTime(QDateTime()), 0);
    EXPECT_FALSE(fl::DateTimeToQDateTime(1.0e7).isValid());

    const TDateTime before = fl::QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime now = fl::Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5.0 / 86400);
    EXPECT_EQ(fl::Date(), fl::DateOf(now)) << "test ran across midnight?";
}

// Now keeps the zone's offset for a while: it must still be the local wall clock in a zone far
// from UTC (a POSIX zone string, so no zone file is needed), read on a fresh thread.
TEST(DateTime, NowFollowsTheLocalZone)
{
    const QByteArray saved = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    // POSIX zone strings count westward, so -5:45 means local time is 5 hours 45 minutes ahead of
    // UTC.
    qputenv("TZ", "XST-5:45");
    tzset();
    TDateTime before = 0, now = 0, after = 0;
    // The join has to come before TZ is restored, so that all three readings fall within the test
    // zone.
    std::thread([&] {
        before = fl::QDateTimeToDateTime(QDateTime::currentDateTime());
        now = fl::Now();
        after = fl::QDateTimeToDateTime(QDateTime::currentDateTime());
    }).join();
    const TDateTime utc = fl::UnixToDateTime(QDateTime::currentSecsSinceEpoch());
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_NEAR(now - utc, (5 * 60 + 45) / 1440.0, 5.0 / 86400);
}

TEST(DateTime, UnixSeconds)
{
    EXPECT_DOUBLE_EQ(fl::UnixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(fl::UnixToDateTime(86400 + 43200), 25570.5);
    // Day 45366 is 19797 days after 25569, the day of 1970-01-01. That makes 1710460800 seconds,
    // plus 49530 for 13:45:30.
    EXPECT_EQ(fl::DateTimeToUnix(fl::EncodeDateTime(2024, 3, 15, 13, 45, 30)), 1710510330);
}
