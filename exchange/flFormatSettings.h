#pragma once
// Date, time and number settings of a locale, and the lenient date-and-time reading and the
// fixed-position writing that the exchange format and the converters use.
#include <QString>
#include <QStringList>

namespace exch {

enum class TDateOrder { MDY, DMY, YMD };

struct TFormatSettings {
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char('.');
    TDateOrder DateOrder = TDateOrder::MDY;
    QStringList LongMonthNames;  // January first
    QStringList ShortMonthNames;
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");

    // Settings of a named locale ("en-us", "de-DE", "de_DE"); the C locale's for an unknown name.
    static TFormatSettings Create(const QString& localeName);
};

// The user's settings: from the process locale, unless replaced (tests, an options override).
const TFormatSettings& UserFormatSettings();
void SetUserFormatSettings(const TFormatSettings& settings);
void ResetUserFormatSettings();

// Reads a date, a time, or a date followed by a time, as the user would type them in that locale:
// one- or two-digit parts, two-digit years in a window around the current year, an optional
// AM/PM mark. False when the text is not such a value.
bool TryStrToDateTime(const QString& text, double& value, const TFormatSettings& fs);

// "dd.mm.yyyy hh:mm:ss" with the locale's time separator, and "dd.mm.yyyy".
QString FormatDateTimeDMY(double value, const TFormatSettings& fs);
QString FormatDateDMY(double value);

} // namespace exch
