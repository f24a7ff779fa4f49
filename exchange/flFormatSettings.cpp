/*
 * Turns Qt locale data into the separators, part order and names of TFormatSettings, and uses them
 * to read typed dates and times and to write day-first texts. Reading runs one Scanner over the
 * text, first through ScanDate and then through ScanTime; both put the position back when they
 * fail, so a text that is no date can be tried again as a time. The user's settings are one
 * process-wide value, filled from the system locale on first use unless a caller has replaced it.
 */
#include "exchange/flFormatSettings.h"

#include "platform/flDateTime.h"

#include <QDate>
#include <QLocale>

#include <cmath>
#include <optional>

namespace exch {

namespace {

// Brings a name into the form language_COUNTRY before Qt sees it: "en-us" becomes "en_US", and
// "DE" without a country becomes "de".
QLocale LocaleByName(const QString& name)
{
    QString n = name.trimmed();
    n.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype us = n.indexOf(QLatin1Char('_'));
    if (us > 0)
        n = n.left(us).toLower() + QLatin1Char('_') + n.mid(us + 1).toUpper();
    else
        n = n.toLower();
    return QLocale(n);
}

// Returns the first character of a format that is no letter, quote or blank: "dd.MM.yyyy" gives
// the full stop. With a non-empty after, the search starts behind the first of its characters, so
// "h:mm" with "hH" gives the colon. A null character means none was found, and the caller then
// keeps its default.
QChar FirstSeparator(const QString& format, const QString& after)
{
    bool seen = after.isEmpty();
    for (const QChar c : format) {
        if (!seen) {
            seen = after.contains(c);
            continue;
        }
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return QChar();
}

TFormatSettings FromLocale(const QLocale& locale)
{
    TFormatSettings fs;
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QChar ds = FirstSeparator(dateFormat, QString());
    if (!ds.isNull())
        fs.DateSeparator = ds;
    const qsizetype d = dateFormat.indexOf(QLatin1Char('d'));
    const qsizetype m = dateFormat.indexOf(QLatin1Char('M'));
    const qsizetype y = dateFormat.indexOf(QLatin1Char('y'));
    // The order follows from where each letter first appears. In "yyyy-MM-dd" they stand at 0, 5
    // and 8, which is YMD; in "dd.MM.yyyy" d at 0 comes before M at 3, which is DMY; everything
    // else counts as MDY.
    if (y >= 0 && y < m && y < d)
        fs.DateOrder = TDateOrder::YMD;
    else if (d >= 0 && m >= 0 && d < m)
        fs.DateOrder = TDateOrder::DMY;
    else
        fs.DateOrder = TDateOrder::MDY;
    const QChar ts = FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hH"));
    if (!ts.isNull())
        fs.TimeSeparator = ts;
    const QString dp = locale.decimalPoint();
    if (!dp.isEmpty())
        fs.DecimalSeparator = dp.at(0);
    fs.LongMonthNames.clear();
    fs.ShortMonthNames.clear();
    for (int i = 1; i <= 12; ++i) {
        fs.LongMonthNames << locale.monthName(i, QLocale::LongFormat);
        fs.ShortMonthNames << locale.monthName(i, QLocale::ShortFormat);
    }
    // A locale without day-half texts keeps the defaults AM and PM.
    if (!locale.amText().isEmpty())
        fs.TimeAMString = locale.amText();
    if (!locale.pmText().isEmpty())
        fs.TimePMString = locale.pmText();
    return fs;
}

std::optional<TFormatSettings>& UserOverride()
{
    static std::optional<TFormatSettings> value;
    return value;
}

// A cursor over the text in the manner of the lenient date scanner: blanks before every token.
struct Scanner {
    // Only a reference is held, so the text must outlive the scanner.
    const QString& s;
    qsizetype pos = 0;

    void SkipBlanks()
    {
        while (pos < s.size() && s.at(pos).isSpace())
            ++pos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return pos >= s.size();
    }
    // Reads at most nine digits, which keeps the value within an int; a tenth makes it fail. The
    // digit count goes back as well, because callers tell "24" from "0024" by it. On failure the
    // position may have moved, so callers restore it.
    bool Number(int& value, int& digits)
    {
        SkipBlanks();
        value = 0;
        digits = 0;
        while (pos < s.size() && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
            if (digits >= 9)
                return false;
            value = value * 10 + (s.at(pos).unicode() - '0');
            ++digits;
            ++pos;
        }
        return digits > 0;
    }
    bool Char(QChar c)
    {
        SkipBlanks();
        if (pos < s.size() && s.at(pos) == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool Word(const QString& w)
    {
        SkipBlanks();
        // An empty word must not match, or settings with an empty AM text would turn every time
        // into a morning one.
        if (w.isEmpty() || s.mid(pos, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        pos += w.size();
        return true;
    }
};

int CurrentYear() { return QDate::currentDate().year(); }

bool ScanDate(Scanner& sc, double& value, const TFormatSettings& fs)
{
    const qsizetype start = sc.pos;
    int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    if (!sc.Number(n[0], len[0]) || !sc.Char(fs.DateSeparator) || !sc.Number(n[1], len[1])) {
        sc.pos = start;
        return false;
    }
    // With two parts the year is the current one, and YMD is read month first like MDY.
    int count = 2;
    const qsizetype beforeThird = sc.pos;
    if (sc.Char(fs.DateSeparator)) {
        if (sc.Number(n[2], len[2]))
            count = 3;
        else if (fs.DateSeparator == QLatin1Char(' '))
            sc.pos = beforeThird;
        // A trailing separator ("1.2.") is accepted as it stands.
    }
    int y, m, d, ylen;
    if (count == 2) {
        y = CurrentYear();
        ylen = 4;
        if (fs.DateOrder == TDateOrder::DMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else if (fs.DateOrder == TDateOrder::YMD || len[0] > 2) {
        // More than two digits in front can only be a year, so "2024/03/05" is read year first
        // even where the locale's order is MDY.
        y = n[0];
        ylen = len[0];
        m = n[1];
        d = n[2];
    } else if (fs.DateOrder == TDateOrder::DMY) {
        d = n[0];
        m = n[1];
        y = n[2];
        ylen = len[2];
    } else {
        m = n[0];
        d = n[1];
        y = n[2];
        ylen = len[2];
    }
    if (ylen <= 2) {
        // Two-digit years fall into the 100 years that end 50 years after this one.
        const int base = CurrentYear() - 50;
        // If this year is 2025, base is 1975: 80 becomes 1980 and stays, while 30 becomes 1930,
        // which lies before base, and so 2030.
        y += base / 100 * 100;
        if (y < base)
            y += 100;
    }
    if (!fl::TryEncodeDate(y, m, d, value)) {
        sc.pos = start;
        return false;
    }
    return true;
}

bool ScanTime(Scanner& sc, double& value, const TFormatSettings& fs)
{
    const qsizetype start = sc.pos;
    int h = 0, mi = 0, s = 0, ms = 0, len = 0;
    if (!sc.Number(h, len)) {
        sc.pos = start;
        return false;
    }
    bool hasMinutes = false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(mi, len)) {
            sc.pos = start;
            return false;
        }
        hasMinutes = true;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(s, len)) {
                sc.pos = start;
                return false;
            }
            if (sc.Char(fs.DecimalSeparator) || sc.Char(QLatin1Char('.'))) {
                if (!sc.Number(ms, len) || len > 3) {
                    sc.pos = start;
                    return false;
                }
                // The digits are a decimal fraction, not a count: ".5" is multiplied twice and
                // gives 500 milliseconds.
                for (int i = len; i < 3; ++i)
                    ms *= 10;
            }
        }
    }
    int ampm = 0;
    if (sc.Word(fs.TimeAMString) || sc.Word(QStringLiteral("AM")))
        ampm = 1;
    else if (sc.Word(fs.TimePMString) || sc.Word(QStringLiteral("PM")))
        ampm = 2;
    // A bare number is no time by itself: "7" is refused, while "7 pm" and "7:00" are read.
    if (!hasMinutes && ampm == 0) {
        sc.pos = start;
        return false;
    }
    if (ampm != 0) {
        if (h < 1 || h > 12) {
            sc.pos = start;
            return false;
        }
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
        if (ampm == 1 && h == 12)
            h = 0;
        else if (ampm == 2 && h < 12)
            h += 12;
    }
    if (!fl::TryEncodeTime(h, mi, s, ms, value)) {
        sc.pos = start;
        return false;
    }
    return true;
}

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Four(int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); }

} // namespace

TFormatSettings TFormatSettings::Create(const QString& localeName)
{
    return FromLocale(LocaleByName(localeName));
}

// Gives a reference to the stored value, which ResetUserFormatSettings destroys; do not keep it
// across that call.
const TFormatSettings& UserFormatSettings()
{
    auto& o = UserOverride();
    if (!o)
        o = FromLocale(QLocale::system());
    return *o;
}

void SetUserFormatSettings(const TFormatSettings& settings) { UserOverride() = settings; }

void ResetUserFormatSettings() { UserOverride().reset(); }

// Succeeds only if the whole text is used up. On failure value is left untouched, so a caller may
// test the result and use its own fallback.
bool TryStrToDateTime(const QString& text, double& value, const TFormatSettings& fs)
{
    Scanner sc{text};
    double date = 0, time = 0;
    if (ScanDate(sc, date, fs)) {
        if (sc.AtEnd()) {
            value = date;
            return true;
        }
        if (ScanTime(sc, time, fs) && sc.AtEnd()) {
            // Before day zero the fraction still counts forward from midnight, so 6:00 on day -1
            // is -1.25 and the time has to be subtracted.
            value = date < 0 ? date - time : date + time;
            return true;
        }
        return false;
    }
    sc.pos = 0;
    if (ScanTime(sc, time, fs) && sc.AtEnd()) {
        value = time;
        return true;
    }
    return false;
}

QString FormatDateTimeDMY(double value, const TFormatSettings& fs)
{
    int y, m, d, h, n, s, ms;
    fl::DecodeDateTime(value, y, m, d, h, n, s, ms);
    return Two(d) + QLatin1Char('.') + Two(m) + QLatin1Char('.') + Four(y) + QLatin1Char(' ') + Two(h) +
           fs.TimeSeparator + Two(n) + fs.TimeSeparator + Two(s);
}

QString FormatDateDMY(double value)
{
    int y, m, d, h, n, s, ms;
    fl::DecodeDateTime(value, y, m, d, h, n, s, ms);
    return Two(d) + QLatin1Char('.') + Two(m) + QLatin1Char('.') + Four(y);
}

} // namespace exch
