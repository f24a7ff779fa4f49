/*
 * Turns a CSV stream into two string lists: the logical lines of the whole file, and the fields of
 * the current line. Load has to run first; it fills the first list and splits the first data line.
 * GetField then reads from that split, and SkipLine moves on and splits again. Moving outside the
 * lines sets the end flag, after which GetField and SkipLine throw until the next Load.
 */
#include "exchange/CSVParser.h"

#include "platform/flAnsi.h"
#include "platform/flWipe.h"

#include <QStringDecoder>

TCSVParser::TCSVParser() = default;

QString TCSVParser::DecodeBytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return dec.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return dec.decode(QByteArrayView(bytes).sliced(2));
    }
    // Exports without a mark are mostly UTF-8 today; text that is not valid UTF-8 is taken to be
    // in the ANSI code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Stateless makes a sequence cut off at the end of the bytes count as an error, so such text
    // goes to the ANSI branch too.
    if (!utf8.hasError())
        return text;
    fl::SecureClear(text);
    return fl::FromAnsi(bytes);
}

void TCSVParser::Load(QIODevice* Stream, bool HasHeader, bool StrictDelimiter)
{
    {
        QByteArray bytes = Stream->readAll();
        fl::ScopedWipe<QByteArray> wipeBytes(bytes);
        QString text = DecodeBytes(bytes);
        fl::ScopedWipe<QString> wipeText(text);
        FWhole.StrictDelimiter = StrictDelimiter;
        FWhole.SetText(text);
    }
    // An empty line carries no record; skipping it keeps the rows behind it.
    FWhole.RemoveBlankLines();
    FHasHeader = HasHeader;
    FCurrentLine = HasHeader ? 1 : 0;
    // With a header and a single line, Count() - FCurrentLine is 1 - 1 = 0, so the end is reached
    // at once.
    FEndReached = FWhole.Count() - FCurrentLine <= 0;
    FLine.StrictDelimiter = StrictDelimiter;
    if (!FEndReached)
        SplitCurrentLine();
    else
        FLine.Clear();
}

void TCSVParser::SplitCurrentLine() { FLine.SetDelimitedText(FWhole[FCurrentLine]); }

QString TCSVParser::GetField(int index) const
{
    if (FEndReached)
        throw EStringListError(QStringLiteral("read past end of file"));
    if (index < 0 || index >= FLine.Count())
        return QString();
    return FLine[index];
}

void TCSVParser::SkipLine(int LinesToSkip)
{
    if (FEndReached)
        throw EStringListError(QStringLiteral("Try to read past last line"));
    FCurrentLine += LinesToSkip;
    // A negative step goes back, so both bounds are checked.
    if (FCurrentLine >= 0 && FCurrentLine < FWhole.Count()) {
        SplitCurrentLine();
    } else {
        FEndReached = true;
        FLine.Clear();
    }
}

void TCSVParser::SetLineBreak(const QString& lineBreak)
{
    FWhole.LineBreak = lineBreak;
    FLine.LineBreak = lineBreak;
}
