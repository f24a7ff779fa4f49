/*
 * Converts date texts from exports into the date number that fl::TryEncodeDate makes, with 0 for a
 * text that cannot be read. One method looks up month names in the locale settings chosen at
 * construction; the other is static and takes month and year from an expression the caller
 * supplies. Range checks are left to the encoder.
 */
#include "exchange/Common.DateConverter.h"

#include "platform/flDateTime.h"

#include <QDate>
#include <QRegularExpression>

TDateConverter::TDateConverter(const QString& LocaleName) : Formats(exch::TFormatSettings::Create(LocaleName)) {}

double TDateConverter::TextToDate(const QString& S) const
{
    int month = 0;
    const qsizetype blank = S.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString word = S.left(blank);
        for (int i = 0; i < Formats.LongMonthNames.size(); ++i)
            if (word.compare(Formats.LongMonthNames.at(i), Qt::CaseInsensitive) == 0) {
                month = i + 1;
                break;
            }
    }
    // With English names, "March 5, 2021" gives month 3 from the word before the blank, then day 5
    // and year 2021.
    static const QRegularExpression re(QStringLiteral("(\\d{1,2}), (\\d\\d\\d\\d)"));
    const QRegularExpressionMatch m = re.match(S);
    if (!m.hasMatch())
        return 0;
    double value = 0;
    if (!fl::TryEncodeDate(m.captured(2).toInt(), month, m.captured(1).toInt(), value))
        return 0;
    return value;
}

double TDateConverter::ExpiryTextToDate(const QString& ExpiryText, const QString& RegExp)
{
    const QRegularExpression re(RegExp);
    if (!re.isValid() || re.captureCount() < 2)
        return 0;
    const QRegularExpressionMatch m = re.match(ExpiryText);
    if (!m.hasMatch() || !m.hasCaptured(1) || !m.hasCaptured(2))
        return 0;
    bool okMonth = false, okYear = false;
    const int month = m.captured(1).toInt(&okMonth);
    int year = m.captured(2).toInt(&okYear);
    if (!okMonth || !okYear)
        return 0;
    // In 2025 the century is 2025 / 100 * 100 = 2000, so 27 becomes 2027.
    if (year < 100)
        year += QDate::currentDate().year() / 100 * 100;
    double value = 0;
    if (!fl::TryEncodeDate(year, month, 1, value))
        return 0;
    return value;
}
