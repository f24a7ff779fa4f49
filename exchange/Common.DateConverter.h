#pragma once
// Dates written in the notations of other managers' exports.
#include "exchange/flFormatSettings.h"

#include <QString>

class TDateConverter {
public:
    explicit TDateConverter(const QString& LocaleName);

    // "March 5, 2021": full month name of the locale, blank, day, comma, blank, four-digit year;
    // 0 when unreadable.
    double TextToDate(const QString& S) const;
    // First day of the month that the expression finds (group 1 month, group 2 year; years
    // below 100 in the current century); 0 when unreadable.
    static double ExpiryTextToDate(const QString& ExpiryText, const QString& RegExp);

    exch::TFormatSettings Formats;
};
