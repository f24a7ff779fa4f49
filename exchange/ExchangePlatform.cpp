/*
 * Converts between calendar values and day-count serials, decodes Windows-1252 text and erases
 * secrets, with no state kept between calls. A date encodes to whole days and a time to a fraction
 * of a day, so the sum of the two is a complete serial, which is how Now builds its result. The
 * encoders return false on out-of-range input and leave the serial as it was.
 */
#include "exchange/ExchangePlatform.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <openssl/crypto.h>

#include <cmath>

namespace exch {

namespace {
// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 controls as Windows does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Subtracted from Qt's Julian day to get a serial: 1 January 1900 is Julian day 2415021, so its
// serial is 2.
const qint64 kJulianDayOfSerialZero = 2415019; // 30 December 1899
const qint64 kMSecsPerDay = 86400000;
} // namespace

QString DecodeAnsi(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // One byte gives one character, so the text has the size of the input. Outside the table's
        // range a byte equals its Unicode value: 0xE9 becomes U+00E9, while 0x80 becomes U+20AC
        // through the table.
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

bool TryEncodeDate(int year, int month, int day, double& serial)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    serial = double(QDate(year, month, day).toJulianDay() - kJulianDayOfSerialZero);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& serial)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // Noon is 43200000 of 86400000 milliseconds, or 0.5. The largest input, 23:59:59.999, stays
    // below 1, so adding a time never moves the date.
    serial = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
    return true;
}

void DecodeDateTime(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
    year = month = day = hour = minute = second = msec = 0;
    // NaN, infinities and far-off values leave all seven outputs zero. The bound also keeps the
    // later casts to integer in range.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return;
    // The integer part counts days; the time is the fraction's magnitude, also before 1899.
    double whole = std::trunc(serial);
    // For -1.25 the whole part is -1 and the magnitude 0.25, which gives 06:00 on 29 December
    // 1899.
    qint64 ms = qint64(std::llround(std::fabs(serial - whole) * double(kMSecsPerDay)));
    // Rounding can fill a whole day: 1.9999999999 rounds to 86400000 ms, which becomes midnight of
    // day 2. Negative serials carry away from zero, because their whole part was truncated towards
    // it.
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        whole += serial < 0 ? -1 : 1;
    }
    const QDate date = QDate::fromJulianDay(qint64(whole) + kJulianDayOfSerialZero);
    year = date.year();
    month = date.month();
    day = date.day();
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

double Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    double d = 0, t = 0;
    TryEncodeDate(now.date().year(), now.date().month(), now.date().day(), d);
    const QTime time = now.time();
    TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), t);
    return d + t;
}

void Wipe(QString& text)
{
    if (text.isEmpty()) {
        text.clear();
        return;
    }
    // Qt strings share their buffer between copies. Detaching first limits the overwrite to this
    // object's own buffer, so other holders keep their text.
    text.detach();
    // Unlike a plain memset, this call is not optimised away although the buffer is not read
    // again.
    OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void Wipe(QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        bytes.clear();
        return;
    }
    bytes.detach();
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace exch
