// TAN files byte for byte, and what the import makes of odd files.
#include "editor/flTanFiles.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// The files are written in the user's regional format; these tests fix it to US English.
class LocaleScope {
public:
    // The old default is saved before the new one is set. QLocale's default holds for the whole
    // process, so without the restore in the destructor the region would leak into other tests.
    explicit LocaleScope(const char* name) : FOld(QLocale()) { QLocale::setDefault(QLocale(QLatin1String(name))); }
    ~LocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

// Used is 0 for an unused TAN, and the amount is in ten-thousandths: 125000 stands for 12.5.
void AddTan(TTANItems& list, const char* number, const QString& value, TDateTime used, int64_t amount,
            const QString& comment, const QString& ccode)
{
    TTANItem* t = list.Add();
    t->SNumber = QString::fromLatin1(number);
    t->SetValue(value);
    t->Used = used;
    t->Amount = amount;
    t->Comment = comment;
    t->CCode = ccode;
}

// Unused and used TANs, a comment with blank, comma, quote and line break, a value with "ü",
// a value with XML's special characters, a use at exactly midnight.
void Fixture(TTANItems& list)
{
    AddTan(list, "1", QStringLiteral("4711"), 0, 0, QString(), QString());
    AddTan(list, "2", QStringLiteral("T\u00fcr9"), fl::EncodeDateTime(2026, 3, 4, 21, 5, 6), 125000,
           QStringLiteral("paid rent, \"March\"\r\nsecond line"), QStringLiteral("ABC"));
    AddTan(list, "10", QStringLiteral("x&<y>"), fl::EncodeDate(2026, 1, 2), 100, QString(), QStringLiteral("c 1"));
}

// The export takes plain pointers. They belong to the list, so the list must outlive the result.
QList<const TTANItem*> Rows(const TTANItems& list)
{
    QList<const TTANItem*> rows;
    for (const auto& t : list)
        rows << t.get();
    return rows;
}

// Returns the TANs reported by the callback, in the order they were added. They stay in the
// ownership of the list. If the import throws, this result is lost, though TANs added before that
// may remain in the list.
QList<TTANItem*> Import(const QByteArray& data, int filter, TTANItems& list)
{
    QList<TTANItem*> added;
    ImportTANs(data, filter, list, [&added](TTANItem* t) { added << t; });
    return added;
}

// Gives the message of the exception, or an empty text when the import ran through.
QString ImportError(const QByteArray& data, int filter, TTANItems& list)
{
    try {
        Import(data, filter, list);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

// Compares whole files byte for byte, so line ends, quoting, padding and encoding are all fixed.
// Other programs may read these files; a change here is a change of the format.
TEST(TanFiles, GoldenExportsInEachFormat)
{
    LocaleScope us("en_US");
    TTANItems list;
    Fixture(list);

    // Fields with a blank, comma or quote are quoted, and inner quotes are doubled. The line break
    // in the comment becomes one blank. The value's "ü" is the single byte FC, and a use at
    // midnight is written as a date without a time.
    const QByteArray csv = "1,4711,,0,,\r\n"
                           "2,T\xfcr9,\"3/4/26 9:05:06 PM\",12.5,\"paid rent, \"\"March\"\" second line\",ABC\r\n"
                           "10,x&<y>,1/2/26,0.01,,\"c 1\"\r\n";
    EXPECT_EQ(ExportTANs(Rows(list), tffCSV), csv);

    const QByteArray txt = "4711\r\nT\xfcr9\r\nx&<y>\r\n";
    EXPECT_EQ(ExportTANs(Rows(list), tffTXT), txt);
    // The filter for all files writes the same plain list as the text filter: values alone, one to
    // a line.
    EXPECT_EQ(ExportTANs(Rows(list), tffAll), txt);

    // Unlike CSV, this is UTF-8, so "ü" takes two bytes, and the line break in the comment is
    // kept. Amounts have two decimals and are padded on the left to eight characters, as in "
    // 12.50". An unused TAN has no USED element at all, and midnight is written out as 00:00:00.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TANLIST>\r\n"
                           "<TAN>\r\n<NUMBER>1</NUMBER>\r\n<VALUE>4711</VALUE>\r\n<AMOUNT>    0.00</AMOUNT>\r\n"
                           "<COMMENT></COMMENT>\r\n<CCODE></CCODE>\r\n</TAN>\r\n"
                           "<TAN>\r\n<NUMBER>2</NUMBER>\r\n<VALUE>T\xc3\xbcr9</VALUE>\r\n"
                           "<USED FMT=\"dd.mm.yyyy hh:mm:ss\">04.03.2026 21:05:06</USED>\r\n"
                           "<AMOUNT>   12.50</AMOUNT>\r\n"
                           "<COMMENT>paid rent, &quot;March&quot;\r\nsecond line</COMMENT>\r\n<CCODE>ABC</CCODE>\r\n"
                           "</TAN>\r\n"
                           "<TAN>\r\n<NUMBER>10</NUMBER>\r\n<VALUE>x&amp;&lt;y&gt;</VALUE>\r\n"
                           "<USED FMT=\"dd.mm.yyyy hh:mm:ss\">02.01.2026 00:00:00</USED>\r\n"
                           "<AMOUNT>    0.01</AMOUNT>\r\n<COMMENT></COMMENT>\r\n<CCODE>c 1</CCODE>\r\n</TAN>\r\n"
                           "</TANLIST>\r\n";
    EXPECT_EQ(ExportTANs(Rows(list), tffXML), xml);
}

TEST(TanFiles, GermanAmountsAndTimesFollowTheRegion)
{
    LocaleScope de("de_DE");
    TTANItems list;
    AddTan(list, "1", QStringLiteral("v"), fl::EncodeDateTime(2026, 3, 4, 21, 5, 6), 15000, QString(), QString());
    // The decimal comma makes the amount a quoted field; the XML amount takes the comma too.
    EXPECT_EQ(ExportTANs(Rows(list), tffCSV), QByteArray("1,v,\"04.03.26 21:05:06\",\"1,5\",,\r\n"));
    // Two decimals and the padding to eight characters stay the same as in the US file; just the
    // decimal sign differs.
    EXPECT_TRUE(ExportTANs(Rows(list), tffXML).contains("<AMOUNT>    1,50</AMOUNT>"));
}

// Each format is read back into an empty list, so neither duplicates nor existing numbers affect
// the result.
TEST(TanFiles, ExportThenImportGivesTheSameTans)
{
    LocaleScope us("en_US");
    TTANItems source;
    Fixture(source);
    for (int filter : {int(tffCSV), int(tffXML), int(tffTXT)}) {
        SCOPED_TRACE(filter);
        TTANItems target;
        const QList<TTANItem*> added = Import(ExportTANs(Rows(source), filter), filter, target);
        ASSERT_EQ(added.size(), 3);
        ASSERT_EQ(target.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            const TTANItem& a = *source[i];
            const TTANItem& b = *target[i];
            EXPECT_EQ(b.GetValue(), a.GetValue());
            if (filter == tffTXT) {
                // A plain list carries values only; the numbers are the lines' positions.
                EXPECT_EQ(b.SNumber, QString::number(i + 1));
                EXPECT_EQ(b.Used, 0);
                continue;
            }
            EXPECT_EQ(b.SNumber, a.SNumber);
            // The files carry times in whole seconds, and the value counts days. The tolerance of
            // a millionth of a day is under a tenth of a second, so a time wrong by one second
            // would fail.
            EXPECT_NEAR(b.Used, a.Used, 1e-6);
            EXPECT_EQ(b.Amount, a.Amount);
            EXPECT_EQ(b.CCode, a.CCode);
            // The CSV export turned the line break into a blank, and the import cannot bring it
            // back. XML keeps it, so there the comment must match as it is.
            QString comment = a.Comment;
            if (filter == tffCSV)
                comment.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            EXPECT_EQ(b.Comment, comment);
        }
    }
}

TEST(TanFiles, ImportCases)
{
    LocaleScope us("en_US");
    // The running number makes every value different. With equal values the import would skip the
    // repeats and the count of 1000 could not be reached.
    auto lines = [](int count, const char* text) {
        QByteArray data;
        for (int i = 0; i < count; ++i)
            data += QByteArray(text) + QByteArray::number(i) + "\r\n";
        return data;
    };
    // With its blanks and the tab this line has 104 characters. It must still be accepted, which
    // shows that the limit of 100 applies to the trimmed text.
    const QByteArray line100 = "   " + QByteArray(100, 'a') + "\t";
    const QByteArray line101 = QByteArray(101, 'b');

    struct Case {
        const char* name;
        QByteArray data;
        int filter;
        QString error;
        QStringList numbersAndValues; // "number=value" of the added TANs
    };
    // The list already holds number 1 with the value abc-1. Automatic numbers in CSV and XML go on
    // from the highest one present: "only" gets 2, and after number 4 the XML values u2 and u3 get
    // 5 and 6. Plain text uses the position of the line instead, so "third" after two empty lines
    // gets 3.
    const std::vector<Case> cases = {
        {"1000 lines are taken", lines(1000, "t"), tffTXT, {}, {}},
        {"1001 lines are refused before any TAN", lines(1001, "t"), tffTXT, QStringLiteral("List too long"), {}},
        {"1001 lines of XML too", lines(1001, "<x/>"), tffXML, QStringLiteral("List too long"), {}},
        {"CSV: 100 characters taken, 101 skipped", line100 + "\r\n" + line101 + "\r\nlast\r\n", tffCSV, {},
         {QStringLiteral("2=") + QString(100, u'a'), QStringLiteral("3=last")}},
        {"TXT: 101 characters stop, keeping what came before", line100 + "\r\n" + line101 + "\r\nlast\r\n", tffTXT,
         QStringLiteral("Line too long"), {QStringLiteral("1=") + QString(100, u'a')}},
        {"TXT numbers count empty lines", "\r\n  \r\nthird\r\n", tffTXT, {}, {QStringLiteral("3=third")}},
        {"a value present in another case is skipped", "ABC-1\r\nfresh\r\n", tffTXT, {},
         {QStringLiteral("2=fresh")}},
        {"CSV one field: automatic number; two fields: number and value", "only\r\n7,seven\r\n", tffCSV, {},
         {QStringLiteral("2=only"), QStringLiteral("7=seven")}},
        {"CSV: a comment with bare blanks shifts the fields", "5,val,,1.5,two words,CC\r\n", tffCSV, {},
         {QStringLiteral("5=val")}},
        {"XML: USED by position, missing or unreadable stays unused",
         "<TANLIST><TAN><NUMBER>4</NUMBER><VALUE>u1</VALUE><USED>05.06.2027 08:09:10</USED></TAN>"
         "<TAN><VALUE>u2</VALUE><USED>soon</USED><AMOUNT>lots</AMOUNT></TAN>"
         "<TAN><VALUE>u3</VALUE><AMOUNT>   2.25</AMOUNT></TAN><TAN><NUMBER>9</NUMBER></TAN></TANLIST>",
         tffXML, {}, {QStringLiteral("4=u1"), QStringLiteral("5=u2"), QStringLiteral("6=u3")}},
        {"XML without TANLIST: nothing, silently", "<OTHER><TAN><VALUE>1</VALUE></TAN></OTHER>", tffXML, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTANItems list;
        // This TAN gives the automatic numbers their starting point and provides the value that
        // the "ABC-1" case must recognise as already present.
        AddTan(list, "1", QStringLiteral("abc-1"), 0, 0, QString(), QString());
        QList<TTANItem*> added;
        QString error;
        // Calls the import directly and not through the helper, so that TANs added before an
        // exception stay visible. The case with the line that is too long expects one of them.
        try {
            ImportTANs(c.data, c.filter, list, [&added](TTANItem* t) { added << t; });
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error);
        // The error has been checked above. The thousand TANs are just counted here, as listing
        // them in the table would be of no use.
        if (QByteArray(c.name).startsWith("1000 lines")) {
            EXPECT_EQ(added.size(), 1000);
            continue;
        }
        QStringList got;
        for (TTANItem* t : added)
            got << t->SNumber + QLatin1Char('=') + t->GetValue();
        EXPECT_EQ(got, c.numbersAndValues);
        // The 1 is the TAN placed in the list before the import.
        EXPECT_EQ(list.Count(), 1 + added.size()) << "every added TAN is in the list";
    }
}

TEST(TanFiles, FieldsOfImportedLines)
{
    LocaleScope us("en_US");
    TTANItems list;
    // A bare blank parts fields just as a comma does. The comment therefore becomes "two", "words"
    // moves into the code field, and "CC" is left over and ignored. The empty third field leaves
    // the TAN unused.
    const QList<TTANItem*> csv = Import("5,val,,1.5,two words,CC\r\n", tffCSV, list);
    ASSERT_EQ(csv.size(), 1);
    EXPECT_EQ(csv[0]->Used, 0);
    EXPECT_EQ(csv[0]->Amount, 15000);
    EXPECT_EQ(csv[0]->Comment, QStringLiteral("two"));
    EXPECT_EQ(csv[0]->CCode, QStringLiteral("words"));

    // Bad details do not cost the TAN: an unreadable date or amount falls back to 0 while number
    // and value are still taken.
    const QList<TTANItem*> xml = Import(
        "<TANLIST><TAN><NUMBER>4</NUMBER><VALUE>u1</VALUE><USED>05.06.2027 08:09:10</USED></TAN>"
        "<TAN><VALUE>u2</VALUE><USED>soon</USED><AMOUNT>lots</AMOUNT></TAN>"
        "<TAN><VALUE>u3</VALUE><USED>31.02.2027 08:09:10</USED><AMOUNT>   2.25</AMOUNT></TAN></TANLIST>",
        tffXML, list);
    ASSERT_EQ(xml.size(), 3);
    // Day comes before month: 05.06.2027 is the fifth of June, even under the US region set above.
    EXPECT_DOUBLE_EQ(xml[0]->Used, fl::EncodeDateTime(2027, 6, 5, 8, 9, 10));
    EXPECT_EQ(xml[1]->Used, 0);
    EXPECT_EQ(xml[1]->Amount, 0) << "an amount that is no amount gives 0";
    EXPECT_EQ(xml[2]->Used, 0) << "an impossible date leaves the TAN unused";
    EXPECT_EQ(xml[2]->Amount, 22500);
}

TEST(TanFiles, UnparsableXmlSaysSoAndKeepsTheList)
{
    TTANItems list;
    AddTan(list, "1", QStringLiteral("keep"), 0, 0, QString(), QString());
    // The closing TANLIST tag is absent. The one TAN inside is complete, yet it must not be added,
    // since a document that cannot be parsed is refused as a whole.
    const QString error = ImportError("<TANLIST><TAN><VALUE>1</VALUE></TAN>", tffXML, list);
    // Just the start is compared, which leaves room for details after it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file is not a valid XML document"))) << error.toStdString();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->GetValue(), QStringLiteral("keep"));
}

TEST(TanFiles, ByteOrderMarksAreHonoured)
{
    TTANItems list;
    // Three encodings go into one list. This one starts with the UTF-8 mark, so C3 BC is read as
    // one "ü", and the mark itself must not end up in the value.
    Import("\xEF\xBB\xBFT\xC3\xBCr\r\n", tffTXT, list);
    // UTF-16 with the low byte first, as the mark FF FE says. The length is given because the text
    // holds zero bytes, at which a plain C string would end.
    Import(QByteArray("\xFF\xFEz\0\xFC\0", 6), tffTXT, list);
    // No mark, so FC is read as a single-byte "ü". The literal is split because "b" and "e" are
    // hex digits and would otherwise become part of the escape.
    Import("\xFC" "ber\r\n", tffTXT, list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->GetValue(), QStringLiteral("T\u00fcr"));
    EXPECT_EQ(list[1]->GetValue(), QStringLiteral("z\u00fc"));
    EXPECT_EQ(list[2]->GetValue(), QStringLiteral("\u00fcber"));
}

TEST(TanFiles, RegionalAmounts)
{
    LocaleScope us("en_US");
    int64_t v = 0;
    struct Row {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Amounts are scaled by 10000 and rounded: 1.23456 gives 12345.6 and so 12346. Blanks around
    // the number are allowed, and a missing leading zero too. The comma in "1,5" is refused under
    // the US region and not read as 15.
    for (const Row& r : {Row{"12.5", true, 125000}, Row{" 0.01 ", true, 100}, Row{"-3", true, -30000},
                         Row{"1.23456", true, 12346}, Row{"1,5", false, 0}, Row{"", false, 0}, Row{"abc", false, 0},
                         Row{".5", true, 5000}}) {
        SCOPED_TRACE(r.text);
        v = 0;
        EXPECT_EQ(TryParseTanAmount(QString::fromLatin1(r.text), v), r.ok);
        // The value is compared for accepted texts alone; what a refused one leaves in v is not
        // fixed here.
        if (r.ok) {
            EXPECT_EQ(v, r.value);
        }
    }
    // The way back, from stored number to text. It drops trailing zeros but keeps up to four
    // decimals, so 12345 comes out as 1.2345 with nothing lost.
    EXPECT_EQ(TanAmountText(0), QStringLiteral("0"));
    EXPECT_EQ(TanAmountText(125000), QStringLiteral("12.5"));
    EXPECT_EQ(TanAmountText(12345), QStringLiteral("1.2345"));
}
