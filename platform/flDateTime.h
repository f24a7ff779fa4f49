#pragma once
// Date-times of the file formats: a double counting days since 1899-12-30 00:00 in local time,
// the time of day in the fraction. Before that day the integral part counts back while the
// fraction still moves forward (-1.25 is 1899-12-29 06:00), as the formats have it.
#include <QDateTime>
#include <cstdint>

using TDateTime = double;

namespace fl {

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
constexpr TDateTime kUnixDateDelta = 25569.0; // 1970-01-01 as a TDateTime

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1..9999; false (and result 0) for invalid parts.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result);
// As above; invalid parts raise Exception("Invalid argument to date encode" / "... time encode").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

// Rounded to the millisecond. Values outside years 1..9999 give false and zeros.
bool DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

inline TDateTime DateOf(TDateTime value) { return static_cast<double>(static_cast<int64_t>(value)); }
TDateTime TimeOf(TDateTime value);
// Months added with the day of month clipped to the target month's last day; time kept.
TDateTime IncMonth(TDateTime value, int months = 1);

// Local time. An invalid QDateTime gives 0; a value outside years 1..9999 an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime& value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1970-01-01 taken as they stand, without a time-zone shift.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

} // namespace fl
