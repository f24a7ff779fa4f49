/*
 * Runs search queries against a small password database and checks which entries they find, how
 * they are split into terms, and how dates, letter case and protected values are read.
 * TSearchEntryEngine parses a query once into terms; Matches then asks IsMatch for every entry and
 * folder of the tree. The names, dates and sizes in the fixture sit on the edges that the query
 * tables test, so changing one can change several expected lists. Dates are read in the default
 * locale, which LocaleScope swaps and puts back.
 */
#include "model/flAttachments.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flSearchEntry.h"
#include "tests/services/QtPrint.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Sets the user's locale for one test.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : FOld(QLocale()) { QLocale::setDefault(locale); }
    // Runs also when an ASSERT leaves the test early, so the process-wide default does not leak
    // into later tests.
    ~LocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

// A small database: every entry's name says what the queries below rely on.
class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TInfo2Items& top = db.Passwords();
        TInfo2Item* bank = Entry(top, icPassword, "My Bank", fl::EncodeDateTime(2024, 1, 15, 10, 0, 0));
        bank->SetLogin(QStringLiteral("jdoe"));
        bank->SetURL(QStringLiteral("https://bank.example.com"));
        bank->SetCategory(QStringLiteral("Finance"));
        bank->SetTags(QStringLiteral("money"));

        // Created at noon on 31 January: a bare date means midnight, so date:>2024-01-31 finds
        // this entry and a range ending on 2024-01-31 does not.
        TInfo2Item* mail = Entry(top, icPassword, "Mail", fl::EncodeDateTime(2024, 1, 31, 12, 0, 0));
        mail->SetLogin(QStringLiteral("me@mail.test"));
        // This comment contains both bank and or, so the query mail or bank finds the entry: a
        // lower-case or is a word to search for, not a keyword.
        mail->SetComment(QStringLiteral("Alerts for BANKING or fraud"));
        mail->SetEDate(fl::EncodeDate(2024, 6, 30));

        TInfo2Item* shop = Entry(top, icCustom, "Shop", fl::EncodeDateTime(2024, 2, 10, 8, 0, 0));
        TPswField* f = shop->Fields().Add();
        f->SetName(QStringLiteral("Customer number"));
        f->SetValue(QStringLiteral("12345"));
        // Holds both words of the query my bank, but not next to each other, so the quoted phrase
        // must not find it.
        shop->SetComment(QStringLiteral("bank account of my wife"));
        shop->SetTags(QStringLiteral("TÜR"));
        // 150000 bytes are the exact limit used in the table: size:>150000 finds nothing, while
        // 150000..150000 includes both ends.
        shop->Attachments().Add()->Data = QByteArray(150000, 'z');

        TInfo2Item* notes = Entry(top, icInformation, "Server notes", fl::EncodeDateTime(2023, 12, 31, 23, 0, 0));
        notes->Fields()[0]->SetValue(QStringLiteral("root login is kept offline"));

        Entry(top, icPasskey, "GitHub", fl::EncodeDate(2024, 1, 1));

        TInfo2Item* archive = top.Add();
        archive->SetIsGroup(true);
        archive->SetID(QStringLiteral("Archive"));
        TInfo2Item* router = Entry(archive->SubItems(), icPassword, "Old router", fl::EncodeDate(2020, 5, 5));
        router->SetURL(QStringLiteral("http://192.168.0.1"));
        archive->SetCDate(fl::EncodeDate(2021, 1, 1));

        TInfo2Item* link = Entry(top, icPassword, "Bank link", fl::EncodeDate(2024, 3, 1));
        // The link is given no user name of its own; it is searched with the one of the bank
        // entry, which it names by fingerprint.
        link->SetIsLink(true);
        link->SetLinkedItem(bank->FingerPrint());

        // An information entry without its first field: text terms that reach it fail.
        TInfo2Item* broken = Entry(top, icInformation, "Broken info", fl::EncodeDate(2024, 1, 20));
        broken->Fields().Clear();

        Entry(top, icCreditCard, "Card", fl::EncodeDate(2024, 1, 10));
    }

    // Adds an entry with a fixed creation date, so that date queries do not depend on the day of
    // the run. The list keeps ownership of the returned pointer.
    TInfo2Item* Entry(TInfo2Items& list, TInfoClass kind, const char* name, TDateTime cdate)
    {
        TInfo2Item* e = list.AddEntry(kind);
        e->SetID(QString::fromUtf8(name));
        e->SetCDate(cdate);
        return e;
    }

    // Names of all entries and folders the query matches, in tree order.
    QStringList Matches(const QString& query)
    {
        TSearchEntryEngine engine(query);
        QStringList out;
        // A std::function because the lambda calls itself. A folder is tested before its children,
        // and they are visited whether or not it matches, so Old router follows Archive.
        std::function<void(const TInfo2Items&)> walk = [&](const TInfo2Items& list) {
            for (const auto& item : list) {
                if (engine.IsMatch(item.get()))
                    out << item->ID();
                if (item->IsGroup())
                    walk(item->SubItems());
            }
        };
        walk(db.Passwords());
        return out;
    }

    TPassFile db;
    const QStringList all{"My Bank", "Mail",    "Shop",        "Server notes", "GitHub",
                          "Archive", "Old router", "Bank link", "Broken info",  "Card"};
};

struct MatchCase {
    const char* query;
    QStringList expected;
};

TEST_F(SearchFixture, ExpressionTable)
{
    // Dates in ISO form read the same in every locale; the locale forms are tested below.
    LocaleScope locale(QLocale(QLocale::Swedish, QLocale::Sweden));
    // An entry without an expiry date does not match edate:<, so the negated query finds all but
    // Mail.
    QStringList allButMail = all;
    allButMail.removeAll(QStringLiteral("Mail"));
    QStringList allButShop = all;
    allButShop.removeAll(QStringLiteral("Shop"));
    // AND binds tighter than OR: mail alerts OR shop customer is read as (mail AND alerts) OR
    // (shop AND customer). Taken from left to right, customer would also be required of Mail, and
    // Shop alone would be left. A term can be true, false or failed, and NOT turns false into true
    // but leaves failed as it is: NOT size:>abc finds nothing because abc is no number, while NOT
    // : finds everything.
    const MatchCase cases[] = {
        {"", {}},
        {"   ", {}},
        // plain words: name, user name, URL, category, tags, comment; case ignored
        {"bank", {"My Bank", "Mail", "Shop", "Bank link"}},
        {"BaNk", {"My Bank", "Mail", "Shop", "Bank link"}},
        {"finance", {"My Bank"}},
        {"MONEY", {"My Bank"}},
        {"example", {"My Bank"}},
        {"tür", {"Shop"}},
        {"jdoe", {"My Bank", "Bank link"}}, // a link reads its master's user name
        {"customer", {"Shop"}},             // field names of password and custom entries
        {"12345", {}},                      // but not their values
        {"offline", {"Server notes"}},      // the first field of an information entry
        {"\t\x01" "bank\x02", {"My Bank", "Mail", "Shop", "Bank link"}}, // trimmed
        {"mail\tbank", {}},                 // tabs do not separate words
        // quoting
        {"\"my bank\"", {"My Bank"}},
        {"my bank", {"My Bank", "Shop"}},
        {"\"my\" \"bank\"", {"My Bank", "Shop"}},
        {"\"unclosed phrase", {}},
        {"\"\"", {}},
        // keywords and precedence
        {"mail OR bank", {"My Bank", "Mail", "Shop", "Bank link"}},
        {"mail or bank", {"Mail"}},
        {"mail AND bank", {"Mail"}},
        {"mail \"OR\" shop", {"Mail", "Shop"}},
        {"mail alerts OR shop customer", {"Mail", "Shop"}},
        {"mail OR shop NOT wife", {"Mail"}},
        {"shop OR mail NOT fraud", {"Shop"}},
        {"mail OR NOT bank", {}}, // the last keyword counts: mail AND NOT bank
        {"NOT bank", {"Server notes", "GitHub", "Archive", "Old router", "Card"}}, // a failed term stays false
        {"ro NOT bank", {"Server notes", "Old router"}},
        {"AND OR NOT", {}},
        {"OR mail", {"Mail"}},
        {"mail OR", {"Mail"}},
        // field qualifiers
        {"url:example", {"My Bank"}},
        {"http://192", {"Old router"}}, // "http" is an unknown field: "//192" is searched
        {"x:192.168", {"Old router"}},
        {"type:pass", {"My Bank", "Mail", "GitHub", "Old router", "Bank link"}},
        {"TYPE:fold", {"Archive"}},
        {"type:", {}},
        {"type:<info", {"Server notes", "Broken info"}},
        {"type:card", {"Card"}},
        {"type:folder OR type:custom", {"Shop", "Archive"}},
        // dates and ranges
        {"date:>2024-01-31", {"Mail", "Shop", "Bank link"}},
        {"date:2024-01-31", {}},
        {"NOT date:2024-01-31", all},
        {"date:2024-01-01..2024-01-31", {"My Bank", "GitHub", "Broken info", "Card"}},
        {"date:<2024-01-01", {"Server notes", "Archive", "Old router"}},
        {"\"date: < 2024-01-01\"", {"Server notes", "Archive", "Old router"}},
        {"date:>2024-01-31T11:59", {"Mail", "Shop", "Bank link"}},
        {"date:>2024-01-31T12:00", {"Shop", "Bank link"}},
        {"edate:<2024-07-01", {"Mail"}},
        {"NOT edate:<2024-07-01", allButMail},
        {"size:>100000", {"Shop"}},
        {"size:>150000", {}},
        {"size:150000..150000", {"Shop"}},
        {"size:<100", allButShop},
        {"size:$100..0x30000", {"Shop"}},
        // malformed values: the term is false, also under NOT
        {"size:>abc", {}},
        {"NOT size:>abc", {}},
        {"date:>someday", {}},
        {"NOT date:>", {}},
        {"date:..", {}},
        {"size:5..x", {}},
        {"date:<2024-01-01..2024-02-01", {}},
        {"date:>2024-13-45", {}},
        {":", {}},
        {"NOT :", all}, // an empty value is merely false
        {"shop OR size:>abc", {"Shop"}},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(Matches(QString::fromUtf8(c.query)), c.expected) << "query: " << c.query;
}

// Stored forms are read where the item keeps them; one kept as UTF-16 (no Base64 can be) is
// copied out and reads as the empty text, as the item's own getter gives it.
TEST_F(SearchFixture, StoredFormsKeptWideReadAsTheGettersDo)
{
    TInfo2Item* damaged = Entry(db.Passwords(), icPassword, "Damaged", fl::EncodeDate(2024, 4, 1));
    // A valid cipher text with one character outside Latin-1 put in front, so it cannot be Base64
    // and cannot be kept as one byte a character.
    damaged->SetStoredLogin(QString(QChar(0x4E00)) + EncryptProtectedString(QStringLiteral("jdoe")));
    damaged->SetURL(QStringLiteral("https://wide.example.org"));
    damaged->SetComment(QStringLiteral("its neighbour"));
    ASSERT_TRUE(damaged->GetLogin().isEmpty());
    const MatchCase cases[] = {
        {"jdoe", {"My Bank", "Bank link"}},
        {"wide.example", {"Damaged"}},
        {"NEIGHBOUR", {"Damaged"}},
        {"jdoe OR neighbour", {"My Bank", "Bank link", "Damaged"}},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(Matches(QString::fromUtf8(c.query)), c.expected) << c.query;
}

TEST(SearchParse, Terms)
{
    struct ParseCase {
        const char* query;
        // op is 0 for AND, 1 for OR and 2 for AND NOT; rel is 0 for a plain value, 1 for <, 2 for
        // > and 3 for a range; type is 0 for text, 1 for date, 2 for edate, 3 for size and 4 for
        // type.
        const char* terms; // "op rel type data1|data2" per term, joined by "; "
    };
    // Spaces split the query before a qualifier is looked at, so size: 1 .. 2 becomes four terms
    // unless it is quoted. The value starts after the first colon, hence x:y for Url:x:y. In
    // size:<>5 the second sign wins. In date:<1..2 the range wins and < stays in the first bound,
    // which then cannot be read as a date.
    const ParseCase cases[] = {
        {"a b", "0 0 0 a|; 0 0 0 b|"},
        {"a OR b", "0 0 0 a|; 1 0 0 b|"},
        {"a OR NOT b", "0 0 0 a|; 2 0 0 b|"},
        {"NOT a AND b", "2 0 0 a|; 0 0 0 b|"},
        {"or not and", "0 0 0 or|; 0 0 0 not|; 0 0 0 and|"},
        {"\"a b\"  c", "0 0 0 a b|; 0 0 0 c|"},
        {"date:<2024", "0 1 1 2024|"},
        {"EDate:>1", "0 2 2 1|"},
        {"size:1..2", "0 3 3 1|2"},
        {"size: 1 .. 2 ", "0 0 3 |; 0 0 0 1|; 0 0 0 ..|; 0 0 0 2|"},
        {"\"size: 1 .. 2 \"", "0 3 3 1|2"},
        {"type:pass", "0 0 4 pass|"},
        {"size:<>5", "0 2 3 5|"},
        {"date:<1..2", "0 3 1 <1|2"},
        {"Url:x:y", "0 0 0 x:y|"},
        {":", "0 0 0 |"},
        {"a:", "0 0 0 |"},
        {"\"", ""},
        {"\"AND\"", ""},
    };
    for (const ParseCase& c : cases) {
        TSearchEntryEngine engine(QString::fromUtf8(c.query));
        QStringList got;
        for (const TQTerm& t : engine.Terms())
            got << QStringLiteral("%1 %2 %3 %4|%5").arg(t.QOperator).arg(t.QRelation).arg(t.QType).arg(t.Data1, t.Data2);
        EXPECT_EQ(got.join(QStringLiteral("; ")), QString::fromUtf8(c.terms)) << "query: " << c.query;
    }
    // Parse replaces the terms.
    TSearchEntryEngine engine(QStringLiteral("a b c"));
    engine.Parse(QStringLiteral("d"));
    ASSERT_EQ(engine.Count(), 1);
    EXPECT_EQ(engine.Terms()[0].Data1, QStringLiteral("d"));
    EXPECT_FALSE(engine.IsMatch(nullptr));
}

TEST(SearchDates, UserLocaleForms)
{
    struct DateCase {
        QLocale locale;
        const char* text;
        bool ok;
        TDateTime value;
    };
    const QLocale de(QLocale::German, QLocale::Germany), us(QLocale::English, QLocale::UnitedStates);
    // A two-digit year is placed in the hundred years that start 50 years before the current one:
    // in 2049 the year 99 is 1999, in 2050 it is 2099. The expected value is therefore computed
    // from today's date.
    const int year = QDate::currentDate().year();
    // The ISO form is read in both locales, but a foreign order is refused: 1/31/2024 works in the
    // American locale and fails in the German one.
    const DateCase cases[] = {
        {de, "31.01.2024", true, fl::EncodeDate(2024, 1, 31)},
        {de, "1.2.2024", true, fl::EncodeDate(2024, 2, 1)},
        {de, "01.02.24", true, fl::EncodeDate(2024, 2, 1)},
        {de, "31.01.2024 13:05", true, fl::EncodeDateTime(2024, 1, 31, 13, 5, 0)},
        {de, "31.01.2024 13:05:07", true, fl::EncodeDateTime(2024, 1, 31, 13, 5, 7)},
        {de, "2024-01-31", true, fl::EncodeDate(2024, 1, 31)},
        {de, "31.13.2024", false, 0},
        {de, "1/31/2024", false, 0},
        {us, "1/31/2024", true, fl::EncodeDate(2024, 1, 31)},
        {us, "1/31/2024 1:05 PM", true, fl::EncodeDateTime(2024, 1, 31, 13, 5, 0)},
        {us, "1/31/2024 13:05", true, fl::EncodeDateTime(2024, 1, 31, 13, 5, 0)},
        {us, "12/31/99", true, fl::EncodeDate(year - 50 <= 1999 ? 1999 : 2099, 12, 31)},
        {us, "2024-01-31T10:00:00", true, fl::EncodeDateTime(2024, 1, 31, 10, 0, 0)},
        {us, "", false, 0},
        {us, "abc", false, 0},
    };
    for (const DateCase& c : cases) {
        LocaleScope scope(c.locale);
        TDateTime v = -1;
        EXPECT_EQ(TryStrToSearchDate(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(SearchFixture, LocaleDatesInQueries)
{
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Matches(QStringLiteral("date:>31.01.2024")), (QStringList{"Mail", "Shop", "Bank link"}));
    // Dates with single dots can stand in a range, since the bounds are split at the double dot.
    EXPECT_EQ(Matches(QStringLiteral("date:1.1.24..31.1.24")), (QStringList{"My Bank", "GitHub", "Broken info", "Card"}));
    // Quoted because a space would otherwise end the term and leave 12:00 as one of its own. Mail
    // was created exactly at 12:00, so > leaves it out.
    EXPECT_EQ(Matches(QStringLiteral("\"date:>31.01.2024 12:00\"")), (QStringList{"Shop", "Bank link"}));
}

TEST(SearchFolding, CaseWithoutCopies)
{
    TInfo2Items list;
    TInfo2Item* e = list.AddEntry(icPassword);
    e->SetID(QString::fromUtf8("Ärger mit Straße und \U00010428x")); // Deseret small letter
    // Long enough for the eight-at-a-time scan; the long s folds to an ASCII letter.
    e->SetCategory(QString::fromUtf8("0123456789abcdefghij@Example-ID ſtop"));
    // The capital Deseret letter U+10400 finds the small one, so a surrogate pair is folded as one
    // character. The query with x before the Deseret letter fails because the name has them the
    // other way round, and opx fails because the category ends at p.
    const struct {
        const char* query;
        bool match;
    } cases[] = {
        {"ärger", true},       {"ÄRGER", true},  {"STRAßE", true},      {"\U00010400X", true},
        {"\U00010428", true}, {"\"mit straße und\"", true}, {"ärgerlich", false}, {"x\U00010428", false},
        {"@EXAMPLE", true},    {"-id", true},    {"J@e", true},         {"STOP", true},
        {"0123456789ABCDEFGHIJ", true},          {"jj", false},         {"ſ", true},
        {"OP", true},          {"0", true},      {"tOp", true},         {"opx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSearchEntryEngine(QString::fromUtf8(c.query)).IsMatch(e), c.match) << c.query;
}

TEST(ProtectedValueReader, SameResultAsDecryptProtectedString)
{
    TKey128 key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xA0 + i);
    TKey128 other = key;
    other[0] ^= 1;
    // The third text fills one block, so its padding takes a second one; the last has characters
    // of two and four UTF-8 bytes.
    const QString texts[] = {QString(), QStringLiteral("a"), QStringLiteral("exactly 16 bytes"),
                             QStringLiteral("Grüße \U0001F600 and a longer text that spans a few blocks")};
    struct ReadCase {
        QString stored;
        const TKey128* key;
    };
    std::vector<ReadCase> cases;
    for (const QString& t : texts) {
        cases.push_back({EncryptProtectedString(t), nullptr});
        cases.push_back({EncryptProtectedString(t), &key});   // built-in key as the fallback
        cases.push_back({EncryptProtectedString(t, &key), &key});
        cases.push_back({EncryptProtectedString(t, &key), &other}); // wrong key: empty
        cases.push_back({EncryptProtectedString(t, &key), nullptr});
    }
    // Damaged values read as the empty text.
    for (const char* bad : {"abc", "!!!!", "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})
        cases.push_back({QString::fromLatin1(bad), nullptr});
    cases.push_back({EncryptProtectedString(QStringLiteral("x")).replace(0, 1, QChar(0x4E00)), nullptr});

    // One reader and one buffer serve all cases, so text left over from an earlier, longer value
    // would show up as a difference.
    TProtectedValueReader reader;
    TPlainText plain;
    for (const ReadCase& c : cases) {
        reader.Read(c.stored, c.key, plain);
        EXPECT_EQ(plain.View().toString(), DecryptProtectedString(c.stored, c.key)) << c.stored.toStdString();
        // The same read from one byte a character, as an item keeps its stored forms.
        const QByteArray latin1 = c.stored.toLatin1();
        // toLatin1 replaces a character it cannot hold, so the value with the 0x4E00 character
        // does not survive the round trip and is left out here.
        if (QString::fromLatin1(latin1) != c.stored)
            continue;
        reader.Read(QLatin1StringView(latin1), c.key, plain);
        EXPECT_EQ(plain.View().toString(), DecryptProtectedString(c.stored, c.key)) << c.stored.toStdString();
    }
    plain.Wipe();
    EXPECT_TRUE(plain.IsEmpty());
}

} // namespace
