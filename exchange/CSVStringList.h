#pragma once
// A string list that reads CSV text: whole logical lines (a line break inside a quoted value stays
// in its line) and the fields of one line.
#include <QString>
#include <QStringList>

class TCSVStringList {
public:
    TCSVStringList() = default;
    ~TCSVStringList();
    TCSVStringList(const TCSVStringList&) = delete;
    TCSVStringList& operator=(const TCSVStringList&) = delete;

    QChar Delimiter = QLatin1Char(',');
    QChar QuoteChar = QLatin1Char('"');
    // Joins the lines in Text(); lines are split at LF, CR LF and CR alike.
    QString LineBreak = QStringLiteral("\r\n");
    bool StrictDelimiter = false;

    // Replaces the content by the logical lines of a text. A line break at the very end adds no
    // empty line; an empty line between two line breaks is an empty line.
    void SetText(const QString& text);
    QString Text() const;
    // Replaces the content by the fields of one line.
    void SetDelimitedText(const QString& line);

    int Count() const { return int(FItems.size()); }
    const QString& operator[](int index) const { return FItems.at(index); }
    const QStringList& Strings() const { return FItems; }
    // Removes lines made only of blanks and control characters.
    void RemoveBlankLines();
    // Overwrites every string before dropping it: the lists hold imported secrets.
    void Clear();

private:
    QStringList FItems;
};
