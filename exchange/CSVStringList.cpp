/*
 * Cuts CSV text in two stages that must agree on quoting: SetText splits a text into logical
 * lines, and SetDelimitedText splits one such line into fields. Both take a quote as opening only
 * at the start of a value, and both read a doubled quote inside a quoted value as part of it.
 * Either stage replaces the list's content, and Clear wipes the strings before they go.
 */
#include "exchange/CSVStringList.h"

#include "platform/flWipe.h"

namespace {

// Code 0 is no blank here, while RemoveBlankLines does count it as one.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

} // namespace

TCSVStringList::~TCSVStringList() { Clear(); }

void TCSVStringList::Clear()
{
    for (QString& s : FItems)
        fl::SecureClear(s);
    FItems.clear();
}

void TCSVStringList::SetText(const QString& text)
{
    Clear();
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    qsizetype lineStart = 0;
    bool inQuotes = false;
    // A quote opens a quoted value only where a value starts; one inside an unquoted value is an
    // ordinary character and must not swallow the following line breaks.
    bool atFieldStart = true;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = p[i];
        if (inQuotes) {
            if (c == QuoteChar) {
                // A doubled quote stands for a quote character and leaves the value open, so both
                // are stepped over together.
                if (i + 1 < n && p[i + 1] == QuoteChar) {
                    i += 2;
                    continue;
                }
                inQuotes = false;
                atFieldStart = true; // text behind a closing quote starts the next value
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            FItems.append(text.mid(lineStart, i - lineStart));
            // CR LF advances by two, so it makes one line break with no empty line in between.
            i += (c == QLatin1Char('\r') && i + 1 < n && p[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            lineStart = i;
            atFieldStart = true;
            continue;
        }
        // Without StrictDelimiter, blanks keep the start of a value open, so a quote behind a
        // comma and a blank still opens a quoted value.
        if (c == QuoteChar && atFieldStart) {
            inQuotes = true;
        } else if (c == Delimiter) {
            atFieldStart = true;
        } else if (!(IsBlank(c) && !StrictDelimiter)) {
            atFieldStart = false;
        }
        ++i;
    }
    // A quote left open runs to the end of the text, which then becomes part of this last line.
    if (lineStart < n)
        FItems.append(text.mid(lineStart));
}

QString TCSVStringList::Text() const
{
    QString out;
    for (const QString& s : FItems)
        out += s + LineBreak;
    return out;
}

void TCSVStringList::SetDelimitedText(const QString& line)
{
    // The line must not be an element of this same list, because Clear wipes and drops the
    // elements first.
    Clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        if (!StrictDelimiter)
            while (i < n && IsBlank(line.at(i)))
                ++i;
    };
    skipBlanks();
    while (i < n) {
        QString field;
        if (line.at(i) == QuoteChar) {
            ++i;
            while (i < n) {
                if (line.at(i) == QuoteChar) {
                    if (i + 1 < n && line.at(i + 1) == QuoteChar) {
                        field += QuoteChar;
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                field += line.at(i);
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (i < n && line.at(i) != Delimiter)
                ++i;
            qsizetype end = i;
            if (!StrictDelimiter)
                while (end > start && IsBlank(line.at(end - 1)))
                    --end;
            field = line.mid(start, end - start);
        }
        // Text behind a closing quote becomes a field of its own: "a"b,c gives a, b and c.
        FItems.append(field);
        skipBlanks();
        if (i < n && line.at(i) == Delimiter) {
            ++i;
            skipBlanks();
            if (i >= n)
                FItems.append(QString()); // a delimiter at the end leaves an empty last value
        }
    }
}

void TCSVStringList::RemoveBlankLines()
{
    QStringList kept;
    for (QString& s : FItems) {
        bool blank = true;
        for (const QChar c : s)
            if (!(c.unicode() <= 32)) {
                blank = false;
                break;
            }
        if (blank)
            fl::SecureClear(s);
        else
            kept.append(s);
    }
    FItems.swap(kept);
    // The old strings are shared with the kept ones or already wiped.
}
