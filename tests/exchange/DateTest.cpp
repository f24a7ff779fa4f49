/*
 * Runs the date converters over tables of texts and compares the resulting day numbers, where the
 * whole part counts days and the fraction is the time of day. Unreadable input shows in three
 * ways: the text converters give 0, while the ISO and locale functions return false, which the
 * tables write as -1. Expected values come from Serial with plain calendar parts. The last test
 * goes the other way, from day number to text, and checks the replacement of line break markers.
 */
#include "TestSupport.h"

#include "exchange/Common.DateConverter.h"
#include "exchange/Common.TextTools.h"
#include "exchange/Common.XML.h"
#include "exchange/flFormatSettings.h"

#include <QDate>

namespace {

// Used in failure messages only. Zero is printed as "0" because it means unread here and would
// otherwise appear as the date 30.12.1899.
QString Show(double v) { return v == 0 ? QStringLiteral("0") : exch::FormatDateTimeDMY(v, exch::TFormatSettings::Create("en-US")); }

// Integer division drops the last two digits, so 2031 gives 2000. Two-digit years in the table are
// expected in the century of the day the test runs.
int Century() { return QDate::currentDate().year() / 100 * 100; }

} // namespace

// Every notation the converters read, with what it gives.
TEST(DateConversion, NotationTable)
{
    const TDateConverter en(QStringLiteral("en-us"));
    // The converter takes the month from the first group and the year from the second, so a
    // pattern without groups gives 0 even when it matches.
    const QString mmYY = QStringLiteral("(\\d\\d)/(\\d{2,4})");
    const QString mmYYYY = QStringLiteral("(\\d\\d)(\\d\\d\\d\\d)");
    struct Case {
        const char* what;
        double got;
        double want;
    };
    // One output variable serves all ISO rows: the initialisers run in order and each row copies
    // the value before the next call overwrites it. Offsets are taken off to reach UTC, so 12:00
    // at +02:00 gives 10:00, and 23:00 at -0130 gives 00:30 on the next day.
    double iso = 0;
    const Case cases[] = {
        // Month name, day, comma, year (SplashID).
        {"March 5, 2021", en.TextToDate("March 5, 2021"), Serial(2021, 3, 5)},
        {"january 3, 2019", en.TextToDate("january 3, 2019"), Serial(2019, 1, 3)},
        {"December 31, 1999 extra", en.TextToDate("December 31, 1999 extra"), Serial(1999, 12, 31)},
        {"5 March 2021", en.TextToDate("5 March 2021"), 0},
        {"Smarch 5, 2021", en.TextToDate("Smarch 5, 2021"), 0},
        {"February 30, 2021", en.TextToDate("February 30, 2021"), 0},
        {"03.01.2019", en.TextToDate("03.01.2019"), 0},
        {"empty", en.TextToDate(""), 0},
        // Month and year with a slash (mSecure, SplashID).
        {"07/25", TDateConverter::ExpiryTextToDate("07/25", mmYY), Serial(Century() + 25, 7, 1)},
        {"07/2025", TDateConverter::ExpiryTextToDate("07/2025", mmYY), Serial(2025, 7, 1)},
        {"exp 11/2030 card", TDateConverter::ExpiryTextToDate("exp 11/2030 card", mmYY), Serial(2030, 11, 1)},
        {"13/2025", TDateConverter::ExpiryTextToDate("13/2025", mmYY), 0},
        {"7/25", TDateConverter::ExpiryTextToDate("7/25", mmYY), 0},
        {"no groups", TDateConverter::ExpiryTextToDate("07/25", "\\d\\d/\\d\\d"), 0},
        // Month and year run together (Sticky Password).
        {"072026", TDateConverter::ExpiryTextToDate("072026", mmYYYY), Serial(2026, 7, 1)},
        {"7/2026", TDateConverter::ExpiryTextToDate("7/2026", mmYYYY), 0},
        // ISO 8601 in UTC (Password Agent, Password Safe, Sticky birthdays).
        {"2020-06-01T12:30:15Z", TryISO8601ToDate("2020-06-01T12:30:15Z", iso) ? iso : -1, Serial(2020, 6, 1, 12, 30, 15)},
        {"2020-06-01T12:00:00+02:00", TryISO8601ToDate("2020-06-01T12:00:00+02:00", iso) ? iso : -1, Serial(2020, 6, 1, 10)},
        {"2020-06-01T23:00:00-0130", TryISO8601ToDate("2020-06-01T23:00:00-0130", iso) ? iso : -1, Serial(2020, 6, 2, 0, 30)},
        {"2020-06-01 (date only)", TryISO8601ToDate("2020-06-01", iso) ? iso : -1, Serial(2020, 6, 1)},
        {"20200601T083000", TryISO8601ToDate("20200601T083000", iso) ? iso : -1, Serial(2020, 6, 1, 8, 30)},
        {"2020-13-01", TryISO8601ToDate("2020-13-01", iso) ? iso : -1, -1},
        {"06/01/2020 not ISO", TryISO8601ToDate("06/01/2020", iso) ? iso : -1, -1},
    };
    // A tolerance of one millionth of a day is about 0.09 seconds: wide enough for rounding, too
    // narrow to hide a wrong second.
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.want, 1e-6) << c.what << " gave " << Show(c.got).toStdString();
}

// Dates and times in the user's locale (mSecure, Sticky Password, text last-modified values).
TEST(DateConversion, LocaleDateTimeTable)
{
    const auto en = exch::TFormatSettings::Create("en-us");
    const auto de = exch::TFormatSettings::Create("de-DE");
    const auto gb = exch::TFormatSettings::Create("en-GB");
    // A text without a year, such as "3/5", is expected in the current year.
    const int year = QDate::currentDate().year();
    struct Case {
        const exch::TFormatSettings* fs;
        const char* text;
        double want; // -1: unreadable
    };
    const Case cases[] = {
        {&en, "3/5/2021", Serial(2021, 3, 5)},
        {&en, "03/05/2021 14:07:09", Serial(2021, 3, 5, 14, 7, 9)},
        {&en, "3/5/2021 2:07 PM", Serial(2021, 3, 5, 14, 7)},
        {&en, "3/5/2021 12:30 AM", Serial(2021, 3, 5, 0, 30)},
        {&en, "3/5/21", Serial(2021, 3, 5)},
        {&en, "3/5", Serial(year, 3, 5)},
        {&de, "5.3.2021", Serial(2021, 3, 5)},
        {&de, "05.03.2021 08:05", Serial(2021, 3, 5, 8, 5)},
        {&gb, "05/03/2021", Serial(2021, 3, 5)},
        {&en, "2021/3/5", Serial(2021, 3, 5)},
        {&en, "13/5/2021", -1},
        {&de, "3/5/2021", -1},
        {&en, "3/5/2021 25:00", -1},
        {&en, "yesterday", -1},
        {&en, "", -1},
    };
    for (const Case& c : cases) {
        double v = 0;
        const bool ok = exch::TryStrToDateTime(QLatin1String(c.text), v, *c.fs);
        // For a text that must be refused only the return value counts; the output value is not
        // looked at.
        if (c.want < 0)
            EXPECT_FALSE(ok) << c.text;
        else {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_NEAR(v, c.want, 1e-6) << c.text;
        }
    }
}

TEST(DateConversion, FixedPositionTextsAndLineBreakMarkers)
{
    const auto de = exch::TFormatSettings::Create("de-DE");
    EXPECT_EQ(exch::FormatDateTimeDMY(Serial(2020, 12, 31, 23, 59, 59), de), "31.12.2020 23:59:59");
    EXPECT_EQ(exch::FormatDateTimeDMY(Serial(2001, 2, 3, 4, 5, 6) , de), "03.02.2001 04:05:06");
    // Day number 0 is 30 December 1899, the start of the count.
    EXPECT_EQ(exch::FormatDateDMY(0), "30.12.1899");
    // The marker is found without regard to case, so both "/n" and "/N" become CR LF.
    EXPECT_EQ(ReplaceLineBreaks("a/nb/Nc", "/n"), "a\r\nb\r\nc");
    EXPECT_EQ(ReplaceLineBreaks("a\\nb\\Nc", "\\n"), "a\r\nb\r\nc");
}
