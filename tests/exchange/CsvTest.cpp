/*
 * Checks the CSV parser by feeding it whole texts from a memory buffer and comparing every row
 * with a table. The parser works as a cursor: Load puts it on the first row, FieldCount and
 * GetField read the current row, and SkipLine moves on. EndReached therefore has to be asked
 * before each row is read. The second test covers the header switch and the exceptions that calls
 * past the last row must raise.
 */
#include "TestSupport.h"

#include "exchange/CSVParser.h"
#include "exchange/CSVStringList.h"

#include <QBuffer>

namespace {

// All rows of a CSV text, each as its list of fields.
QList<QStringList> Rows(const QByteArray& bytes, bool strict, bool header = false)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TCSVParser csv;
    csv.Load(&in, header, strict);
    QList<QStringList> rows;
    // The end is tested before reading, since GetField throws once no row is left. SkipLine at the
    // bottom is the only step that advances the cursor; without it the loop would not end.
    while (!csv.EndReached()) {
        QStringList row;
        for (int i = 0; i < csv.FieldCount(); ++i)
            row << csv.GetField(i);
        rows << row;
        csv.SkipLine(1);
    }
    return rows;
}

} // namespace

TEST(Csv, EdgeCaseTable)
{
    struct Case {
        const char* name;
        QByteArray input;
        // Decides about blanks around an unquoted value: " a b ,c" keeps " a b " when strict,
        // while "  a b  " becomes "a b" when not.
        bool strict;
        QList<QStringList> rows;
    };
    const QString e1 = QString::fromUtf8("\xC3\xA9"); // é
    const Case cases[] = {
        {"quoted line break", "a,\"b\r\nc\",d\r\n", false, {{"a", "b\r\nc", "d"}}},
        {"empty middle field", "x,,y", false, {{"x", "", "y"}}},
        {"trailing delimiter", "x,", false, {{"x", ""}}},
        {"doubled quote", "\"ab\"\"c\",d", false, {{"ab\"c", "d"}}},
        {"separator inside quotes", "\"a,b\",c", true, {{"a,b", "c"}}},
        {"blanks kept inside unquoted value", "a b,c", false, {{"a b", "c"}}},
        {"strict keeps blanks around", " a b ,c", true, {{" a b ", "c"}}},
        {"loose trims blanks around", "  a b  ,  c  ", false, {{"a b", "c"}}},
        {"LF only", "a,b\nc,d\n", false, {{"a", "b"}, {"c", "d"}}},
        {"CR only", "a,b\rc,d\r", true, {{"a", "b"}, {"c", "d"}}},
        {"CRLF strict keeps no CR", "a,b\r\nc,d\r\n", true, {{"a", "b"}, {"c", "d"}}},
        {"no final line end", "a,b\nc,last", true, {{"a", "b"}, {"c", "last"}}},
        {"empty lines skipped", "a\n\n\r\n  \nb\n", false, {{"a"}, {"b"}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF\xC3\xA9,x", false, {{e1, "x"}}},
        {"UTF-8 without mark", "\xC3\xA9,x", false, {{e1, "x"}}},
        {"Windows-1252", "M\xFCller,\x80\x9C", false, {{QString::fromUtf8("M\xC3\xBCller"), QString::fromUtf8("\xE2\x82\xAC\xC5\x93")}}},
        {"UTF-16LE mark", QByteArray("\xFF\xFE" "a\0,\0b\0", 8), false, {{"a", "b"}}},
        {"quote inside unquoted value", "pa\"ss,x\ny,z", true, {{"pa\"ss", "x"}, {"y", "z"}}},
        {"unterminated quote runs to the end", "a,\"b\nc", false, {{"a", "b\nc"}}},
        {"text behind closing quote", "\"a\"b,c", true, {{"a", "b", "c"}}},
        {"quoted empty value", "\"\",x", true, {{"", "x"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(c.input, c.strict), c.rows) << c.name;
}

TEST(Csv, HeaderAndEndOfData)
{
    EXPECT_TRUE(Rows("only,header\n", true, true).isEmpty());
    // Empty lines before the header are passed over first, so "head" is taken as the header and
    // "row" is the only row left.
    EXPECT_EQ(Rows("\n\nhead\nrow\n", true, true), QList<QStringList>({{"row"}}));

    QBuffer in;
    in.setData(QByteArray("one"));
    in.open(QIODevice::ReadOnly);
    TCSVParser csv;
    csv.Load(&in, false, false);
    EXPECT_EQ(csv.GetField(5), QString()); // a missing field is empty
    csv.SkipLine(1);
    ASSERT_TRUE(csv.EndReached());
    // FAIL returns from the test when no exception came, so a silent empty result cannot pass.
    try {
        csv.GetField(0);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "read past end of file");
    }
    try {
        csv.SkipLine(1);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "Try to read past last line");
    }
}
