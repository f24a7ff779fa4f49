/*
 * Checks the two lists an entry carries, custom fields and TANs, with their rules for names,
 * numbers, display and XML. Values set through SetValue are stored encrypted and read back through
 * GetValue, while SetStoredValue and a TAN's Value hold the stored text itself. The XML tests
 * compare whole byte strings, then parse them and save again, so a change in attribute order,
 * spacing or omitted defaults fails. Reading goes through ParseItem, which wraps an element in an
 * item root as LoadFromXml expects.
 */
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "tests/services/QtPrint.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// An empty list writes nothing, so the result can be empty.
QByteArray FieldsXml(const TPswFields& fields)
{
    QByteArray out;
    fields.SaveToXml(out);
    return out;
}

QByteArray TansXml(const TTANItems& tans)
{
    QByteArray out;
    tans.SaveToXml(out);
    return out;
}

// Parses "<item>" + element + "</item>" and returns the parser (root = item).
std::unique_ptr<TXmlParser> ParseItem(const QByteArray& element)
{
    // The callers hold on to the parser for as long as they read from its Root().
    auto parser = std::make_unique<TXmlParser>();
    parser->LoadText(QStringLiteral("<item>") + QString::fromUtf8(element) + QStringLiteral("</item>"));
    return parser;
}

} // namespace

TEST(Fields, NewFieldDefaultsAndStandardKinds)
{
    TPswFields fields;
    TPswField* f = fields.Add();
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(f->Type_(), ftText);
    EXPECT_EQ(f->Kind(), fkCustom);

    const struct { TFieldKind kind; const char* name; TFieldType type; } cases[] = {
        {fkUser, "USER", ftText},          {fkPass, "PASS", ftPassword},    {fkURL, "URL", ftURL},
        {fkComments, "COMMENTS", ftMemo}, {fkImportance, "IMPORTANCE", ftNumber}, {fkExpiryDate, "EDATE", ftDate},
        {fkCategory, "CATEGORY", ftText}, {fkTags, "TAGS", ftText},
    };
    for (const auto& c : cases) {
        // Name and type are set to something else first, so the expected values can only come from
        // SetKind.
        f->SetName(QStringLiteral("x"));
        f->SetType_(ftBoolean);
        f->SetKind(c.kind);
        EXPECT_EQ(f->Name(), QLatin1String(c.name));
        EXPECT_EQ(f->Type_(), c.type);
    }
    f->SetKind(fkExpiryDate);
    // Going back to custom keeps the name and type the previous kind had set.
    f->SetKind(fkCustom);
    EXPECT_EQ(f->Name(), QStringLiteral("EDATE"));
    EXPECT_EQ(f->Type_(), ftDate);
}

TEST(Fields, CustomFieldsXmlIsByteExactAndReadsBack)
{
    TPswFields fields;
    TPswField* a = fields.Add();
    // The leading blanks are missing from the expected XML: names are trimmed on writing.
    a->SetName(QStringLiteral("  Plain"));
    TPswField* b = fields.Add();
    b->SetName(QStringLiteral("Pin & \"code\""));
    // Sets the stored text directly, so the expected bytes do not depend on the encryption.
    b->SetStoredValue(QStringLiteral("QUJDREVGR0hJSktMTU5PUA=="));
    b->SetInputId(QStringLiteral("pin<1>"));
    b->SetVisible(false);
    // SetKind would rename the field to PASS and change its type; SetKindDirect sets the kind
    // alone.
    b->SetKindDirect(fkPass);
    b->SetType_(ftProtected);
    TPswField* c = fields.Add();
    c->SetName(QStringLiteral("it's"));
    c->SetType_(ftDate);

    // Attributes at their default are left out, so the first field has only a name, and visible
    // appears only as "0". Their order is fixed: name, value, inputid, visible, kind, type.
    const QByteArray expected =
        "<customfields>"
        "<field name=\"Plain\" />"
        "<field name=\"Pin &amp; &quot;code&quot;\" value=\"QUJDREVGR0hJSktMTU5PUA==\" inputid=\"pin&lt;1&gt;\" "
        "visible=\"0\" kind=\"2\" type=\"11\" />"
        "<field name=\"it&apos;s\" type=\"3\" />"
        "</customfields>";
    EXPECT_EQ(FieldsXml(fields), expected);

    auto parser = ParseItem(expected);
    TPswFields read;
    read.Add(); // reading empties the list first
    read.LoadFromXml(parser->Root());
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read[0]->Name(), QStringLiteral("Plain"));
    EXPECT_TRUE(read[0]->Visible());
    EXPECT_EQ(read[1]->Name(), QStringLiteral("Pin & \"code\""));
    EXPECT_EQ(read[1]->StoredValue(), QStringLiteral("QUJDREVGR0hJSktMTU5PUA=="));
    EXPECT_EQ(read[1]->InputId(), QStringLiteral("pin<1>"));
    EXPECT_FALSE(read[1]->Visible());
    EXPECT_EQ(read[1]->Kind(), fkPass);
    EXPECT_EQ(read[1]->Name(), QStringLiteral("Pin & \"code\"")); // reading does not rename by kind
    EXPECT_EQ(read[1]->Type_(), ftProtected);
    EXPECT_EQ(read[2]->Type_(), ftDate);
    EXPECT_EQ(FieldsXml(read), expected);

    // An empty list leaves out the enclosing element as well.
    EXPECT_TRUE(FieldsXml(TPswFields()).isEmpty());
}

TEST(Fields, ReadingToleratesOddAttributes)
{
    // The list element is found in capitals, and a child counts as a field whatever its tag. "yes"
    // and "true" leave a field visible, "0" hides it. A type that is no number falls back to text.
    auto parser = ParseItem("<CUSTOMFIELDS><x name=\"a\" visible=\"yes\" type=\"abc\" kind=\"7\"/>"
                            "<field name=\"b\" visible=\"true\"/><field name=\"c\" visible=\"0\"/></CUSTOMFIELDS>");
    TPswFields fields;
    fields.LoadFromXml(parser->Root());
    ASSERT_EQ(fields.Count(), 3);
    EXPECT_TRUE(fields[0]->Visible());
    EXPECT_EQ(fields[0]->Type_(), ftText);
    EXPECT_EQ(fields[0]->Kind(), fkCategory);
    // Kind 7 is read, yet the name stays "a" and does not become CATEGORY.
    EXPECT_EQ(fields[0]->Name(), QStringLiteral("a"));
    EXPECT_TRUE(fields[1]->Visible());
    EXPECT_FALSE(fields[2]->Visible());

    auto empty = ParseItem("<other/>");
    // Without a customfields element the three fields from before must still go, or data of one
    // entry would show up in another.
    fields.LoadFromXml(empty->Root());
    EXPECT_EQ(fields.Count(), 0);
}

TEST(Fields, ValuesAreProtectedAndDisplayed)
{
    TPswFields fields;
    TPswField* f = fields.Add();
    f->SetValue(QStringLiteral("geheim"));
    EXPECT_NE(f->StoredValue(), QStringLiteral("geheim"));
    // Equality with a second encryption works because the same text always gives the same stored
    // form.
    EXPECT_EQ(f->StoredValue(), EncryptSettingString(QStringLiteral("geheim")));
    EXPECT_EQ(f->GetValue(), QStringLiteral("geheim"));

    f->SetType_(ftDate);
    // A date is a whole day number. Text, fractions, negative values, 0, 1 and the largest 32-bit
    // integer all count as no date and show as empty.
    for (const char* none : {"2147483647", "0", "1", "-3", "abc", "45000.5", ""}) {
        f->SetValue(QLatin1String(none));
        EXPECT_TRUE(f->AsString().isEmpty()) << none;
    }
    f->SetValue(QStringLiteral(" 45000 "));
    // Day 45000 counted from 30 December 1899 is 15 March 2023. Blanks around the number are
    // ignored.
    EXPECT_EQ(f->AsString(), QLocale().toString(QDate(2023, 3, 15), QLocale::ShortFormat));
    // In the chosen language's conventions (the default locale), not the system's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(f->AsString(), QStringLiteral("15.03.23"));
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(f->AsString(), QStringLiteral("15/3/23"));

    f->SetType_(ftCardNumber);
    f->SetValue(QStringLiteral("1234567812345678"));
    // Blanks are added for display after every fourth character. The IBAN below has 22 characters,
    // so its last group has two.
    EXPECT_EQ(f->AsString(), QStringLiteral("1234 5678 1234 5678"));
    f->SetType_(ftIBAN);
    f->SetValue(QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(f->AsString(), QStringLiteral("DE89 3704 0044 0532 0130 00"));
}

TEST(Fields, LookupsNamesAndFiles)
{
    TPswFields fields;
    fields.Add()->SetName(QStringLiteral("Mail"));
    fields.Add()->SetName(QStringLiteral("mail (2)"));
    fields[1]->SetInputId(QStringLiteral("Email"));
    EXPECT_EQ(fields.Find(QStringLiteral("MAIL")), fields[0]);
    EXPECT_EQ(fields.IndexOf(QStringLiteral("MAIL (2)")), 1);
    EXPECT_EQ(fields.IndexOf(QStringLiteral("none")), -1);
    EXPECT_EQ(fields.FindByInputId(QStringLiteral("EMAIL")), fields[1]);
    // Field 0 has no input id, but an empty search must not match it.
    EXPECT_EQ(fields.FindByInputId(QString()), nullptr);
    // Asks whether another field has the name, ignoring case. A field's own name does not count,
    // so it can be kept when renaming.
    EXPECT_TRUE(fields[0]->IsThisNameExists(QStringLiteral("MAIL (2)")));
    EXPECT_FALSE(fields[0]->IsThisNameExists(QStringLiteral("mail")));
    // "mail" and "mail (2)" are taken, ignoring case, so the next number is 3. A free name comes
    // back unchanged.
    EXPECT_EQ(fields.GetUniqueItemName(QStringLiteral("mail")), QStringLiteral("mail (3)"));
    EXPECT_EQ(fields.GetUniqueItemName(QStringLiteral("Other")), QStringLiteral("Other"));
    EXPECT_EQ(fields.FieldNames(), QStringLiteral("Mail\r\nmail (2)\r\n"));

    // Caught by hand because EXPECT_THROW cannot check the message.
    try {
        fields.GetField(QStringLiteral("Missing"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field \"Missing\" not found."));
    }
    EXPECT_THROW(fields.SetField(QStringLiteral("Missing"), *fields[0]), Exception);

    TPswFields files;
    // Each line becomes a field with the file name as its name and the folder, including the final
    // slash, as its value. Outer blanks and either kind of line end are accepted; GetFiles joins
    // both parts again and ends each line with CR LF.
    files.AddFiles(QStringLiteral("  /home/a/doc.txt\n/tmp/b.pdf\r\n"));
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files[0]->Name(), QStringLiteral("doc.txt"));
    EXPECT_EQ(files[0]->GetValue(), QStringLiteral("/home/a/"));
    EXPECT_EQ(files.GetFiles(), QStringLiteral("/home/a/doc.txt\r\n/tmp/b.pdf\r\n"));
}

TEST(TANs, NumbersActiveTanAndUniqueness)
{
    TTANItems tans;
    // Despite its name this returns the next number to use, which Add() gives to the new TAN.
    EXPECT_EQ(tans.GetLastNumber(), QStringLiteral("1"));
    TTANItem* first = tans.Add();
    EXPECT_EQ(first->SNumber, QStringLiteral("1"));
    first->SNumber = QStringLiteral("3");
    tans.Add()->SNumber = QStringLiteral("10");
    EXPECT_EQ(tans.GetLastNumber(), QStringLiteral("11"));
    // A number that is not numeric is passed over: with "3" and "abc" left, the answer is 3 + 1.
    tans[1]->SNumber = QStringLiteral("abc");
    EXPECT_EQ(tans.GetLastNumber(), QStringLiteral("4"));

    // With no usable number at all the count decides: three TANs give 3 + 1 = 4.
    TTANItems texts;
    for (int i = 0; i < 3; ++i)
        texts.Add()->SNumber = QStringLiteral("x");
    EXPECT_EQ(texts.GetLastNumber(), QStringLiteral("4"));
    TTANItems two;
    two.Add()->SNumber = QStringLiteral("5");
    two.Add()->SNumber = QStringLiteral("n/a");
    EXPECT_EQ(two.GetLastNumber(), QStringLiteral("6"));
    EXPECT_EQ(two.Find(QStringLiteral("N/A")), two[1]);

    tans[0]->SetValue(QStringLiteral("AbC123"));
    EXPECT_EQ(tans[0]->Value, EncryptSettingString(QStringLiteral("AbC123")));
    EXPECT_EQ(tans[0]->GetValue(), QStringLiteral("AbC123"));
    // Uniqueness is tested on the decrypted value and ignores case.
    EXPECT_FALSE(tans.IsUnique(QStringLiteral("abc123")));
    EXPECT_TRUE(tans.IsUnique(QStringLiteral("abc124")));

    EXPECT_EQ(tans.GetActiveTAN(), tans[0]);
    tans.SetActiveTAN(tans[1]);
    EXPECT_EQ(tans.GetActiveTAN(), tans[1]);
    // Both TANs now have a time of use, so the unused one added next becomes the active one.
    tans[1]->Used = 45000.5;
    tans[0]->Used = 45000.25;
    tans.Add();
    EXPECT_EQ(tans.GetActiveTAN(), tans[2]);
    // Removing index 1 moves the new TAN from 2 to 1, and it has to stay active there.
    tans.Delete(1);
    EXPECT_EQ(tans.GetActiveTAN(), tans[1]);
    tans.Clear();
    EXPECT_EQ(tans.GetActiveTAN(), nullptr);
}

TEST(TANs, XmlIsByteExactIncludingTheAmountForm)
{
    // Amounts count ten-thousandths: 125000 is 12.5, written with two decimals and a comma and
    // padded on the left to eight characters. Longer results are not cut. 5 is 0.0005 and gives
    // 0,00, while 50 is 0.005 and rounds up to 0,01.
    EXPECT_EQ(FormatTANAmount(125000), QStringLiteral("   12,50"));
    EXPECT_EQ(FormatTANAmount(123456789012), QStringLiteral("12345678,90"));
    EXPECT_EQ(FormatTANAmount(5), QStringLiteral("    0,00"));
    EXPECT_EQ(FormatTANAmount(50), QStringLiteral("    0,01"));
    EXPECT_EQ(ParseTANAmount(QStringLiteral("   12,50")), 125000);
    // Unreadable text gives 0 and no exception.
    EXPECT_EQ(ParseTANAmount(QStringLiteral("oops")), 0);

    TTANItems tans;
    TTANItem* a = tans.Add();
    a->Value = QStringLiteral("U0VDUkVUU0VDUkVUMTIzNA==");
    a->Used = 45000.5;
    a->Amount = 125000;
    a->Comment = QStringLiteral(" rent & <fees> ");
    a->CCode = QStringLiteral("77");
    TTANItem* b = tans.Add();
    b->SNumber = QStringLiteral(" 2b ");
    b->Used = 1; // not above 1: not written
    // A negative amount is not written either, and so comes back as 0.
    b->Amount = -5;

    // number and value are written even when empty; the other elements appear only when they hold
    // something. Number and comment are trimmed, and the time of use has a decimal comma whatever
    // the locale.
    const QByteArray expected = "<tans>"
                                "<tan><number>1</number><value>U0VDUkVUU0VDUkVUMTIzNA==</value>"
                                "<used>45000,5</used><amount>   12,50</amount>"
                                "<comment>rent &amp; &lt;fees&gt;</comment><ccode>77</ccode></tan>"
                                "<tan><number>2b</number><value></value></tan>"
                                "</tans>";
    EXPECT_EQ(TansXml(tans), expected);

    auto parser = ParseItem(expected);
    TTANItems read;
    read.LoadFromXml(parser->Root());
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read[0]->SNumber, QStringLiteral("1"));
    EXPECT_EQ(read[0]->Value, a->Value);
    EXPECT_DOUBLE_EQ(read[0]->Used, 45000.5);
    EXPECT_EQ(read[0]->Amount, 125000);
    EXPECT_EQ(read[0]->Comment, QStringLiteral("rent & <fees>"));
    EXPECT_EQ(read[0]->CCode, QStringLiteral("77"));
    EXPECT_EQ(read[1]->SNumber, QStringLiteral("2b"));
    EXPECT_EQ(read[1]->Used, 0);
    EXPECT_EQ(read[1]->Amount, 0);
    // Saving what was read must give the same bytes, so repeated loading and saving does not alter
    // a file.
    EXPECT_EQ(TansXml(read), "<tans><tan><number>1</number><value>U0VDUkVUU0VDUkVUMTIzNA==</value>"
                             "<used>45000,5</used><amount>   12,50</amount>"
                             "<comment>rent &amp; &lt;fees&gt;</comment><ccode>77</ccode></tan>"
                             "<tan><number>2b</number><value></value></tan></tans>");
    EXPECT_TRUE(TansXml(TTANItems()).isEmpty());

    TTANItems copy;
    copy.Assign(read);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[0]->CountDifferences(*read[0]), 0);
}
