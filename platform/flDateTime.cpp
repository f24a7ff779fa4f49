/*
 * Converts between calendar parts, QDateTime, Unix seconds and the day-count double of the
 * formats. Encoding checks the date and the time parts separately and then joins them; decoding
 * rounds the double to whole milliseconds first and takes both date and clock from that rounded
 * number. The throwing encoders wrap the Try versions, and month arithmetic and the QDateTime
 * conversions go through the same parts. The one state kept between calls is a per-thread
 * time-zone offset for the current time.
 */
#include "platform/flDateTime.h"
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace fl {
namespace {

constexpr int64_t kMSecsPerDayI = 86400000;
constexpr int64_t kJulianDayOfZero = 2415019; // 1899-12-30

// Rounds to whole milliseconds (half to even); day and time of day as the formats count them.
bool SplitMSecs(TDateTime value, int64_t& day, int64_t& msOfDay)
{
    // The bound lies a little above the last day of year 9999 (2958465) and keeps the product far
    // inside int64_t, so the cast below is defined. NaN and infinities stop here too.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return false;
    const auto total = static_cast<int64_t>(std::nearbyint(value * kMSecsPerDay));
    day = total / kMSecsPerDayI;
    // The division truncates toward zero and the remainder comes from the absolute value: -1.25
    // gives -108000000 ms, so day -1 and 21600000 ms, which is 06:00.
    msOfDay = (total < 0 ? -total : total) % kMSecsPerDayI;
    return true;
}

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index; with 0 days for a bad month, a range check against the result
    // refuses every day.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    result = 0;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = static_cast<double>(QDate(year, month, day).toJulianDay() - kJulianDayOfZero);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result)
{
    result = 0;
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result)
{
    TDateTime d, t;
    result = 0;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
    // Before day 0 the fraction still counts forward within the day.
    result = d >= 0 ? d + t : d - t;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw Exception(LangText("flDateTime", "txtInvalidDate"));
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw Exception(LangText("flDateTime", "txtInvalidTime"));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    TDateTime r;
    if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, r))
        throw Exception(LangText("flDateTime", "txtInvalidDate"));
    return r;
}

// The date is taken after rounding the whole value, so a time just before midnight can carry over:
// 0.9999999999 decodes as 1899-12-31, not as day 0.
bool DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    int h, n, s, ms;
    return DecodeDateTime(value, year, month, day, h, n, s, ms);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    int64_t day = 0, ms = 0;
    // There is no result to report a failure with, so a value that cannot be split reads as
    // midnight.
    if (!SplitMSecs(value, day, ms)) ms = 0;
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    // Cleared first, so that both early returns below leave zeros.
    year = month = day = hour = min = sec = msec = 0;
    int64_t d = 0, ms = 0;
    if (!SplitMSecs(value, d, ms)) return false;
    const QDate date = QDate::fromJulianDay(kJulianDayOfZero + d);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return false;
    date.getDate(&year, &month, &day);
    DecodeTime(value, hour, min, sec, msec);
    return true;
}

// Rebuilt from the decoded parts, which makes the result whole milliseconds and never negative:
// -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value)
{
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / kMSecsPerDay;
}

TDateTime IncMonth(TDateTime value, int months)
{
    int y, m, d, h, n, s, ms;
    if (!DecodeDateTime(value, y, m, d, h, n, s, ms)) return value;
    // Counts months through the years with January as 0, so a carry over the year end is plain
    // division: 2024-01-31 plus 1 gives 24289, hence year 2024 and month 2, and day 31 is clipped
    // to 29.
    int64_t index = static_cast<int64_t>(y) * 12 + (m - 1) + months;
    const auto ny = static_cast<int>(index / 12);
    const auto nm = static_cast<int>(index % 12) + 1;
    TDateTime r;
    // A target outside years 1..9999, including one from a negative index, leaves the value
    // unchanged.
    if (!TryEncodeDateTime(ny, nm, std::min(d, DaysInMonth(ny, nm)), h, n, s, ms, r)) return value;
    return r;
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    if (!DecodeDateTime(value, y, m, d, h, n, s, ms)) return QDateTime();
    return QDateTime(QDate(y, m, d), QTime(h, n, s, ms), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime& value)
{
    if (!value.isValid()) return 0;
    const QDateTime local = value.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    TDateTime r;
    if (!TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                           time.msec(), r))
        return 0;
    return r;
}

TDateTime Now()
{
    // Asking for the local zone makes the C library check the zone file on every call (a few
    // microseconds), and searches ask once per entry: the offset is kept for up to a second.
    struct TOffset {
        int64_t CheckedAt = 0; // monotonic milliseconds, 0 = never
        int64_t OffsetMs = 0;
    };
    thread_local TOffset cache;
    const int64_t utc = QDateTime::currentMSecsSinceEpoch();
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &mono);
    // The added 1 keeps a real reading from being 0, which marks a cache that was never filled.
    const int64_t monoMs = int64_t(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000 + 1;
    if (cache.CheckedAt == 0 || monoMs - cache.CheckedAt >= 1000 || monoMs < cache.CheckedAt) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
        if (!local.isValid()) return 0;
        cache.OffsetMs = int64_t(local.offsetFromUtc()) * 1000;
        cache.CheckedAt = monoMs;
    }
    const int64_t local = utc + cache.OffsetMs;
    int64_t days = local / kMSecsPerDayI;
    int64_t rest = local % kMSecsPerDayI;
    // A local time before 1970 leaves a negative remainder; borrowing a day makes it count
    // forward, so -1 ms becomes day -1 and 86399999 ms.
    if (rest < 0) {
        --days;
        rest += kMSecsPerDayI;
    }
    days += static_cast<int64_t>(kUnixDateDelta);
    // The same sum as encoding the date and the time of day apart.
    return static_cast<double>(days) + static_cast<double>(rest) / kMSecsPerDay;
}
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime UnixToDateTime(int64_t seconds) { return kUnixDateDelta + static_cast<double>(seconds) / kSecsPerDay; }

int64_t DateTimeToUnix(TDateTime value)
{
    // Rounded, because most seconds are not exact binary fractions of a day and truncation could
    // lose one; 25570.5 gives 129600.
    return static_cast<int64_t>(std::nearbyint((value - kUnixDateDelta) * kSecsPerDay));
}

} // namespace fl
