// Import and export of TAN lists.
#include "editor/flTanFiles.h"

#include "exchange/flFormatSettings.h"
#include "model/flAccessRights.h"
#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flLanguageData.h"
#include "services/flUtilities.h"

#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>

QString TanFileFilter() { return LangText("TTanFiles", "txtFilter"); }

namespace {

// Both limits are inclusive: 1000 lines pass and 1001 are refused, blank lines counted. The line
// length is measured after trimming and is tested for CSV and plain lists, not for XML.
constexpr int kMaxLines = 1000;
constexpr int kMaxLineLength = 100;


// Blanks and control characters at both ends go, as the file formats trim.
QString Trimmed(const QString& text)
{
    return XmlTrimmed(text).toString();
}

// The first bytes choose the encoding: a UTF-8, UTF-16LE or UTF-16BE byte-order mark, otherwise
// the ANSI code page. The mark is cut off before decoding, or it would end up inside the first
// line and become part of the first TAN.
QString DecodeText(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(data.mid(2));
    }
    if (data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(data.mid(2));
    }
    return fl::FromAnsi(data);
}

// Lines end at CR LF, CR or LF; a break at the very end opens no further line.
QStringList SplitTanLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Blank lines are kept, because ImportTANs numbers plain TANs by their line and counts all
    // lines against the limit. "A\r\n\r\nB" gives "A", an empty line and "B".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // CR LF is one break. Without this skip the LF would end a second, empty line and shift
        // the numbers of all the lines after it.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

// The lines hold plain TANs: they and the joined text are wiped once the bytes are made.
QByteArray JoinLines(QStringList& lines, bool utf8)
{
    QString text;
    // The caller's list is emptied of its contents here, so it can't be used again afterwards. The
    // last line gets its CR LF too, and an empty list gives empty bytes.
    for (QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
        WipeString(line);
    }
    QByteArray bytes = utf8 ? text.toUtf8() : fl::ToAnsi(text);
    WipeString(text);
    return bytes;
}

// Values already in the list, compared without regard to case; kept while one import runs so
// that a long file is not checked against every TAN decrypted again for each line.
class TKnownValues {
public:
    // Reads each TAN of the list once. The object doesn't follow later changes of the list, so
    // whoever adds a TAN must also call Add.
    explicit TKnownValues(const TTANItems& list)
    {
        for (const auto& t : list) {
            QString v = t->GetValue();
            Add(v);
            WipeString(v);
        }
    }
    ~TKnownValues()
    {
        for (QString& v : FValues)
            WipeString(v);
    }
    // The hash set turns away most new values without a search. Two different values can share a
    // hash, so a hit is confirmed against the stored texts. "ab12" is found when "AB12" was added.
    bool Contains(const QString& value) const
    {
        const QString folded = value.toCaseFolded();
        if (!FHashes.contains(qHash(folded)))
            return false;
        return FValues.contains(folded);
    }
    void Add(const QString& value)
    {
        // The folded form is both stored and hashed, as Contains folds its argument before
        // hashing; hashing the raw value would miss entries that differ in case.
        FValues << value.toCaseFolded();
        FHashes.insert(qHash(FValues.last()));
    }

private:
    QStringList FValues;
    QSet<size_t> FHashes;
};

// Reads the data twice: a strict pass that only looks for errors, then the parser whose tree is
// imported. As the check runs to the end first, a malformed file adds nothing to the list.
void ReadXml(const QByteArray& data, TTANItems& list, const std::function<void(TTANItem*)>& onAdded)
{
    // Our reader takes any text; a file that is no XML must say so instead of importing nothing.
    QXmlStreamReader check(data);
    while (!check.atEnd())
        check.readNext();
    if (check.hasError())
        throw Exception(LangText("TTanFiles", "txtInvalidXml")
                            .arg(check.errorString())
                            .arg(check.lineNumber())
                            .arg(check.columnNumber()));
    TXmlParser parser;
    parser.LoadFromBytes(data);
    TKnownValues known(list);
    const TXmlNode* root = parser.Root();
    // Well-formed XML with another root element is no error; the import ends with nothing added.
    if (!root || root->Name.compare(QLatin1String("TANLIST"), Qt::CaseInsensitive) != 0)
        return;
    for (const TXmlNode* node : root->ChildNodes()) {
        const QString value = node->GetChildValue(QStringLiteral("VALUE"));
        // Values are noted as they are added, so a TAN that appears twice in the file comes in
        // once, with the data of its first node.
        if (value.isEmpty() || known.Contains(value))
            continue;
        known.Add(value);
        TTANItem* tan = list.Add();
        // Without a number the TAN keeps the one the list gave it.
        const QString number = node->GetChildValue(QStringLiteral("NUMBER"));
        if (!number.isEmpty())
            tan->SNumber = number;
        tan->SetValue(value);
        if (const TXmlNode* used = node->GetChildNode(QStringLiteral("USED"))) {
            try {
                const TDateTime moment = ParseDmyDateTime(used->Value);
                // Moments up to 1 count as unused and are stored as 0, matching ExportTANs, which
                // writes USED only for values above 1.
                tan->Used = moment > 1 ? moment : 0;
            } catch (const Exception&) {
                tan->Used = 0; // an impossible date leaves the TAN unused
            }
        }
        int64_t amount = 0;
        // An empty or unreadable amount becomes 0 and does not cost the TAN itself.
        if (!TryParseTanAmount(node->GetChildValue(QStringLiteral("AMOUNT")), amount))
            amount = 0;
        tan->Amount = amount;
        tan->Comment = node->GetChildValue(QStringLiteral("COMMENT"));
        tan->CCode = node->GetChildValue(QStringLiteral("CCODE"));
        // Called last, so the callback sees the TAN with all its fields filled.
        onAdded(tan);
    }
}

// Fields are taken by position, in the order ExportTANs writes them: number, value, time of use,
// amount, comment, CCode. Missing fields at the end leave the new TAN's own defaults. An exception
// raised here costs just this line, since ImportTANs catches it and goes on.
void ReadCsvLine(const QString& raw, TTANItems& list, TKnownValues& known,
                 const std::function<void(TTANItem*)>& onAdded, const QLocale& locale)
{
    const QString line = Trimmed(raw);
    if (line.size() > kMaxLineLength)
        throw Exception(LangText("TTanFiles", "txtLineTooLong"));
    if (line.isEmpty())
        return;
    QStringList fields = DelimitedTextToStringList(line);
    for (QString& f : fields)
        f = Trimmed(f);
    if (fields.isEmpty())
        return;
    // A line with a single field holds the TAN alone; the number then stays as the list gave it.
    // From two fields on, the number comes first.
    const QString value = fields.size() >= 2 ? fields[1] : fields[0];
    if (value.isEmpty() || known.Contains(value))
        return;
    known.Add(value);
    TTANItem* tan = list.Add();
    if (fields.size() >= 2)
        tan->SNumber = fields[0];
    tan->SetValue(value);
    if (fields.size() >= 3) {
        TDateTime used = 0;
        // A date that can't be read marks the TAN as unused instead of rejecting the line; the
        // amount below falls back to 0 in the same way.
        tan->Used = TryParseTanDateTime(fields[2], used, locale) ? used : 0;
    }
    if (fields.size() >= 4) {
        int64_t amount = 0;
        tan->Amount = TryParseTanAmount(fields[3], amount, locale) ? amount : 0;
    }
    if (fields.size() >= 5)
        tan->Comment = fields[4];
    if (fields.size() >= 6)
        tan->CCode = fields[5];
    onAdded(tan);
}

} // namespace

QString TanDateTimeText(TDateTime value, const QLocale& locale)
{
    // 0 stands for an unused TAN, and a value below 1 has a time but no day to show, so 0.5 gives
    // an empty text.
    if (value < 1)
        return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(value);
    if (!dt.isValid())
        return QString();
    QString text = locale.toString(dt.date(), locale.dateFormat(QLocale::ShortFormat));
    if (fl::TimeOf(value) != 0)
        text += QLatin1Char(' ') + locale.toString(dt.time(), TimeFormatWithoutZone(locale));
    return text;
}

// Amounts are whole numbers of 1/10000. With a point as separator, -12500 splits into 1 and
// "2500", loses the trailing zeros and becomes "-1.25".
QString TanAmountText(int64_t amount, const QLocale& locale)
{
    const bool negative = amount < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
    // counterpart does not fit the signed type.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
    QString text = QString::number(magnitude / 10000);
    // The padding keeps the zeros after the separator: 50 becomes "0050", then "005", so the text
    // reads 0.005 and not 0.5.
    QString fraction = QString::number(magnitude % 10000).rightJustified(4, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + fraction;
    return negative ? QLatin1Char('-') + text : text;
}

// For display: the symbol and any digit grouping make the text unreadable for TryParseTanAmount,
// and two decimals drop the finer units, so 12345 shows as 1.23.
QString TanCurrencyText(int64_t amount, const QLocale& locale)
{
    return locale.toCurrencyString(double(amount) / 10000.0, locale.currencySymbol(), 2);
}

// Accepts an optional sign, digits, and optionally the separator with more digits. On failure the
// amount is left untouched. With a point as separator, "-1.23456" gives whole 1 and fraction 2345,
// rounded up to 2346 by the 6, so the result is -12346.
bool TryParseTanAmount(const QString& text, int64_t& amount, const QLocale& locale)
{
    const QString t = text.trimmed();
    const QString point = locale.decimalPoint();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    uint64_t whole = 0;
    int digits = 0;
    // isDigit also accepts the digits of other scripts, for which subtracting '0' would give a
    // wrong number; the test below 128 keeps to 0 to 9.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++digits) {
        whole = whole * 10 + uint64_t(t[i].unicode() - '0');
        // Tested after each digit, so the multiplication can't overflow. The largest whole part
        // times 10000 is 9 * 10^18, which still fits int64_t with the fraction added.
        if (whole > 900000000000000ULL)
            return false;
    }
    uint64_t fraction = 0; // in 1/10000, rounded half away from zero
    int fractionDigits = 0;
    // The separator is compared as a string, since a locale may use more than one character for
    // it.
    if (i < t.size() && QStringView(t).mid(i).startsWith(point)) {
        i += point.size();
        uint64_t scaled = 0;
        int taken = 0;
        bool roundUp = false;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++fractionDigits) {
            const int d = t[i].unicode() - '0';
            if (taken < 4) {
                scaled = scaled * 10 + uint64_t(d);
                ++taken;
            } else if (taken == 4) {
                // The fifth decimal alone decides the rounding; later ones are checked as digits
                // but change nothing.
                roundUp = d >= 5;
                ++taken;
            }
        }
        // Fills up to four places, so ".5" counts as 5000 and not as 5.
        for (int k = std::min(taken, 4); k < 4; ++k)
            scaled *= 10;
        // Rounding may reach 10000, which the sum below carries into the whole part: "1.99995"
        // gives 10000 + 10000, exactly 2.
        fraction = scaled + (roundUp ? 1 : 0);
    }
    // Any leftover character fails the text, as does one without a digit such as "-" or a lone
    // separator. Digits on one side of the separator are enough.
    if (i != t.size() || digits + fractionDigits == 0)
        return false;
    const uint64_t total = whole * 10000 + fraction;
    amount = negative ? -int64_t(total) : int64_t(total);
    return true;
}

bool TryParseTanDateTime(const QString& text, TDateTime& value, const QLocale& locale)
{
    // Parsed into a local, so the caller's value stays as it was when the text is no date.
    double v = 0;
    if (!exch::TryStrToDateTime(text.trimmed(), v, exch::TFormatSettings::Create(locale.name())))
        return false;
    value = v;
    return true;
}

QByteArray ExportTANs(const QList<const TTANItem*>& tans, int filter, const QLocale& locale)
{
    QStringList lines;
    switch (filter) {
    case tffCSV:
        for (const TTANItem* tan : tans) {
            QString comment = tan->Comment;
            // A record must fit on one line, because the import splits the file at line breaks
            // before it looks at fields.
            comment.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            QString value = tan->GetValue();
            lines << StringListToDelimitedText({tan->SNumber, value,
                                                tan->Used > 1 ? TanDateTimeText(tan->Used, locale) : QString(),
                                                TanAmountText(tan->Amount, locale), comment, tan->CCode});
            WipeString(value);
        }
        return JoinLines(lines, false);
    case tffXML: {
        const exch::TFormatSettings fs = exch::TFormatSettings::Create(locale.name());
        // The declared encoding must agree with the UTF-8 flag given to JoinLines at the end of
        // this case.
        lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") << QStringLiteral("<TANLIST>");
        for (const TTANItem* tan : tans) {
            QString value = tan->GetValue();
            lines << QStringLiteral("<TAN>") << QStringLiteral("<NUMBER>%1</NUMBER>").arg(XMLEscape(tan->SNumber))
                  << QStringLiteral("<VALUE>%1</VALUE>").arg(XMLEscape(value));
            WipeString(value);
            if (tan->Used > 1)
                lines << QStringLiteral("<USED FMT=\"dd.mm.yyyy hh:mm:ss\">%1</USED>")
                             .arg(XMLEscape(exch::FormatDateTimeDMY(tan->Used, fs)));
            // asprintf writes a point whatever the locale, so the separator is put in afterwards.
            // The width of 8 pads with blanks in front, which TryParseTanAmount trims: 15000
            // becomes "    1.50".
            QString amount = QString::asprintf("%8.2f", double(tan->Amount) / 10000.0);
            amount.replace(QLatin1Char('.'), locale.decimalPoint());
            lines << QStringLiteral("<AMOUNT>%1</AMOUNT>").arg(amount)
                  << QStringLiteral("<COMMENT>%1</COMMENT>").arg(XMLEscape(tan->Comment))
                  << QStringLiteral("<CCODE>%1</CCODE>").arg(XMLEscape(tan->CCode)) << QStringLiteral("</TAN>");
        }
        lines << QStringLiteral("</TANLIST>");
        return JoinLines(lines, true);
    }
    default:
        // Text and all other filters write bare values. Numbers are not kept; a later import
        // numbers the TANs by line.
        for (const TTANItem* tan : tans)
            lines << tan->GetValue();
        return JoinLines(lines, false);
    }
}

void ImportTANs(const QByteArray& data, int filter, TTANItems& list, const std::function<void(TTANItem*)>& onAdded,
                const QLocale& locale)
{
    QString text = DecodeText(data);
    QStringList lines = SplitTanLines(text);
    // The decoded file holds plain TANs; wiped however the import ends.
    struct TWipeText {
        QString& Text;
        QStringList& Lines;
        ~TWipeText()
        {
            WipeString(Text);
            for (QString& line : Lines)
                WipeString(line);
        }
    } wipe{text, lines};
    // The limit covers XML as well, which is why the text is decoded and split before the filter
    // is looked at.
    if (lines.size() > kMaxLines)
        throw Exception(LangText("TTanFiles", "txtListTooLong"));
    switch (filter) {
    case tffCSV: {
        TKnownValues known(list);
        for (const QString& line : lines) {
            try {
                ReadCsvLine(line, list, known, onAdded, locale);
            } catch (const std::exception&) {
                // A bad line is dropped; the others still come in.
            }
        }
        break;
    }
    // XML gets the raw bytes, not the decoded text, because the document can declare its own
    // encoding.
    case tffXML: ReadXml(data, list, onAdded); break;
    default: {
        TKnownValues known(list);
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = Trimmed(lines[i]);
            if (line.size() > kMaxLineLength)
                throw Exception(LangText("TTanFiles", "txtLineTooLong"));
            if (line.isEmpty() || known.Contains(line))
                continue;
            known.Add(line);
            TTANItem* tan = list.Add();
            // The number is the line's place in the file, with blank and repeated lines counted:
            // "A", "", "A", "B" gives A number 1 and B number 4.
            tan->SNumber = QString::number(i + 1);
            tan->SetValue(line);
            onAdded(tan);
        }
        break;
    }
    }
}
