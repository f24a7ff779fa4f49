#pragma once
// Walks a whole CSV file line by line and splits the current line into fields.
#include "exchange/CSVStringList.h"
#include "platform/flExceptions.h"

#include <QIODevice>

// Errors of a string list read out of range.
FL_DECLARE_EXCEPTION(EStringListError, Exception)

class TCSVParser {
public:
    TCSVParser();

    // Reads the whole stream, decodes it (byte-order mark; else UTF-8 when the bytes are valid
    // UTF-8; else the ANSI code page), cuts it into logical lines, drops blank lines and positions
    // on the first data line.
    void Load(QIODevice* Stream, bool HasHeader, bool StrictDelimiter);
    // Field of the current line by zero-based index; empty when the line has fewer fields.
    QString GetField(int index) const;
    QString Fields(int index) const { return GetField(index); }
    int FieldCount() const { return FLine.Count(); }
    bool EndReached() const { return FEndReached; }
    void SkipLine(int LinesToSkip);
    void SetLineBreak(const QString& lineBreak);

    // Decoding of a CSV file's bytes, as Load does it.
    static QString DecodeBytes(const QByteArray& bytes);

private:
    void SplitCurrentLine();

    int FCurrentLine = 0;
    bool FHasHeader = false;
    TCSVStringList FWhole;
    TCSVStringList FLine;
    bool FEndReached = false;
};
