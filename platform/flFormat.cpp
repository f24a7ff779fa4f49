/*
 * Expands percent directives in one left-to-right pass over the pattern. A directive with a known
 * type takes the next value of the list, converts it and pads it to the width; one that cannot be
 * filled is copied to the output as written. Floating-point values follow the default QLocale,
 * integers do not.
 */
#include "platform/flFormat.h"

#include <QLocale>
#include <vector>

namespace fl {

QString Format(const QString& pattern, std::initializer_list<QVariant> args)
{
    const std::vector<QVariant> values(args);
    const QLocale locale; // shown texts: the chosen language's conventions
    QString out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        // A "%" as the last character has no directive after it and is plain text.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // "%" ["-"] [width] ["." precision] type
        qsizetype j = i + 1;
        bool left = false;
        if (j < n && pattern[j] == u'-') {
            left = true;
            ++j;
        }
        int width = 0;
        // The bound is tested before a digit is added, so width ends at 9999 at most and cannot
        // overflow; further digits are then taken as the type character.
        while (j < n && pattern[j].isDigit() && width < 1000)
            width = width * 10 + pattern[j++].digitValue();
        int precision = -1;
        if (j < n && pattern[j] == u'.') {
            ++j;
            // A point without digits means precision 0, so "%.f" prints no decimals.
            precision = 0;
            while (j < n && pattern[j].isDigit() && precision < 100)
                precision = precision * 10 + pattern[j++].digitValue();
        }
        if (j >= n) {
            out += pattern.mid(i);
            break;
        }
        const QChar type = pattern[j].toLower();
        // An unknown type does not advance next, so the directives after it still get their own
        // values.
        if (type != u's' && type != u'd' && type != u'f' && type != u'x' && type != u'u' && type != u'n') {
            out += pattern.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (next >= values.size()) {
            out += pattern.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // The value counts as used even if its conversion fails below, which keeps later
        // directives matched to their places.
        const QVariant& v = values[next++];
        QString text;
        bool ok = true;
        switch (type.unicode()) {
        case u's':
            text = v.toString();
            if (precision >= 0) text.truncate(precision);
            break;
        case u'd':
        case u'u': {
            const qlonglong value = v.toLongLong(&ok);
            text = QString::number(value);
            if (precision > 0) {
                const bool neg = value < 0;
                QString digits = QString::number(neg ? -value : value);
                // Zeros go between sign and digits: -5 under "%.3d" gives "-005".
                if (digits.size() < precision) digits = digits.rightJustified(precision, u'0');
                text = neg ? QLatin1Char('-') + digits : digits;
            }
            break;
        }
        case u'x':
            // Negative numbers appear in 64-bit two's complement, so -1 gives sixteen F.
            text = QString::number(static_cast<qulonglong>(v.toLongLong(&ok)), 16).toUpper();
            break;
        case u'f':
            text = locale.toString(v.toDouble(&ok), 'f', precision < 0 ? 2 : precision);
            // This is the one difference from "n": in an English locale 1234567.891 gives
            // "1234567.89" here and "1,234,567.89" there.
            text.remove(locale.groupSeparator());
            break;
        case u'n':
            text = locale.toString(v.toDouble(&ok), 'f', precision < 0 ? 2 : precision);
            break;
        }
        if (!ok) {
            out += pattern.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Width is a minimum; longer text is not cut.
        if (text.size() < width)
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        i = j;
    }
    return out;
}

} // namespace fl
