/*
 * Checks the small helpers of the model: fingerprints, URL comparison and cutting, text escaping,
 * number grouping, placeholder expansion, expiry dates and pixel scaling. Most tests run a table
 * of inputs and expected results through one or more functions, so a new case is usually a new
 * row. FakeEntry stands in for a real entry and counts how often its secrets are read. The expiry
 * test changes the global model options and has to put them back.
 */
#include "model/flModelOptions.h"
#include "model/flModelUtils.h"
#include "platform/flDateTime.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(FingerPrint, UniqueAndOfTheGuidForm)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // A set drops duplicates, so its final size equals the number of draws only if no fingerprint
    // came twice.
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString f = NewFingerPrint();
        ASSERT_TRUE(form.match(f).hasMatch()) << f.toStdString();
        ASSERT_TRUE(IsFingerPrint(f));
        seen.insert(f);
    }
    EXPECT_EQ(seen.size(), 10000);
}

TEST(FingerPrint, FallbackFromTimeDateAndRandom)
{
    // 2024-03-15 13:45:30.250: 49530250 ms since midnight (0x02F3C58A), day 45366 (0xB136).
    const TDateTime now = fl::EncodeDateTime(2024, 3, 15, 13, 45, 30, 250);
    QSet<QString> seen;
    // The time is the same in each round, so the first two groups are constant and the 1000
    // distinct values have to come from the random groups behind them.
    for (int i = 0; i < 1000; ++i) {
        const QString f = NewFingerPrintFallback(now);
        ASSERT_TRUE(IsFingerPrint(f));
        ASSERT_TRUE(f.startsWith(QStringLiteral("02F3C58A-B136-"))) << f.toStdString();
        ASSERT_EQ(f, f.toUpper());
        seen.insert(f);
    }
    EXPECT_EQ(seen.size(), 1000);
    // The last group is one digit short. In the next line a brace takes the place of the first hex
    // digit. Lower case is accepted in the third, although the generators deliver upper case.
    EXPECT_FALSE(IsFingerPrint(u"02F3C48A-B136-0000-0000-00000000000"));
    EXPECT_FALSE(IsFingerPrint(u"{2F3C48A-B136-0000-0000-000000000000}"));
    EXPECT_TRUE(IsFingerPrint(u"02f3c48a-b136-0000-0000-00000000000a"));
}

TEST(ModelUtils, StripOuterChars)
{
    EXPECT_EQ(StripOuterChars(QStringLiteral("{abc}")), QStringLiteral("abc"));
    // The outer characters are removed without a look at what they are, so a caller must know that
    // they are brackets. Text of two characters or fewer comes back unchanged.
    EXPECT_EQ(StripOuterChars(QStringLiteral("abc")), QStringLiteral("b"));
    EXPECT_EQ(StripOuterChars(QStringLiteral("ab")), QStringLiteral("ab"));
    EXPECT_EQ(StripOuterChars(QString()), QString());
}

TEST(ModelUtils, UrlTables)
{
    struct Same { const char* a; const char* b; bool same; };
    const Same same[] = {
        {"HTTPS://WWW.EXAMPLE.COM/PATH/", "example.com/path", true},
        {"https://www.Example.com/Path/", "http://example.com/path", true},
        {"https://example.com/a?x=1", "example.com/a#frag", true},
        {"https://example.com/a;jsessionid=1", "https://example.com/a&b", true},
        {"https://example.com/a//", "https://example.com/a/", false},
        {"https://example.com/a", "https://example.com/b", false},
        {"https://www2.example.com", "https://example.com", false},
        {"ftp://example.com", "example.com/", true},
        {"", "", true},
        // The same text up to "&" or ";", but another real host behind the user information.
        {"https://bank.example&@evil.example/", "https://bank.example", false},
        {"https://bank.example;x@evil.example", "bank.example", false},
        {"https://anna@bank.example/a", "https://anna@BANK.example/a/", true},
    };
    for (const Same& c : same)
        EXPECT_EQ(SameURL(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same) << c.a << " / " << c.b;

    struct Cut { const char* url; const char* normal; const char* host; const char* params; const char* dir; };
    // In the first row the port stays in normal and dir but not in host. A backslash separates
    // path parts like a slash. The host is what follows the "@", even if a colon comes before it,
    // and its closing dot is dropped. Letter case is kept, unlike in SameURL.
    const Cut cuts[] = {
        {"https://www.example.com:8443/folder/file.html?x=1#top", "example.com:8443/folder/file.html",
         "example.com", "https://www.example.com:8443/folder/file.html", "example.com:8443/folder"},
        {"https://www.example.com/folder/file.html?x=1", "example.com/folder/file.html", "example.com",
         "https://www.example.com/folder/file.html", "example.com/folder"},
        {"http://host.local/", "host.local", "host.local", "http://host.local/", "host.local"},
        {"example.com\\dir\\file", "example.com\\dir\\file", "example.com", "example.com\\dir\\file", "example.com\\dir"},
        {"user@mail.example.com;x", "user@mail.example.com", "mail.example.com", "user@mail.example.com",
         "user@mail.example.com"},
        {"https://www.Shop.example:x@Evil.example./a", "Shop.example:x@Evil.example./a", "Evil.example",
         "https://www.Shop.example:x@Evil.example./a", "Shop.example:x@Evil.example."},
        {"", "", "", "", ""},
    };
    for (const Cut& c : cuts) {
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(NormalizeURL(url), QString::fromLatin1(c.normal)) << c.url;
        EXPECT_EQ(ExtractURLHost(url), QString::fromLatin1(c.host)) << c.url;
        EXPECT_EQ(StripURLParams(url), QString::fromLatin1(c.params)) << c.url;
        EXPECT_EQ(ExtractURLDirectory(url), QString::fromLatin1(c.dir)) << c.url;
    }
}

TEST(ModelUtils, EscapingAndUtf8Text)
{
    EXPECT_EQ(XMLEscape(u"  a & <b> 'c' \"d\"  "), QStringLiteral("a &amp; &lt;b&gt; &apos;c&apos; &quot;d&quot;"));
    // Existing entities are escaped again, not recognised. The ampersand must not be replaced
    // after the other characters, or "<" would turn into "&lt;" and then into "&amp;lt;".
    EXPECT_EQ(XMLEscape(u"&lt;"), QStringLiteral("&amp;lt;"));
    EXPECT_EQ(XMLEscape(u" \t "), QString());
    // Outer blanks are trimmed and each backslash is doubled, the closing one included.
    EXPECT_EQ(EscapeBackslashes(u" C:\\dir\\ "), QStringLiteral("C:\\\\dir\\\\"));

    QByteArray bytes;
    QBuffer buf(&bytes);
    ASSERT_TRUE(buf.open(QIODevice::WriteOnly));
    EXPECT_TRUE(WriteUTF8Text(buf, u"\u00e4\u20ac"));
    // Two bytes for the first character and three for the second, with no byte order mark in
    // front.
    EXPECT_EQ(bytes, QByteArray("\xC3\xA4\xE2\x82\xAC"));
}

TEST(ModelUtils, CardNumberAndIbanGroups)
{
    struct Case { const char* in; const char* card; const char* iban; };
    // The rows sit on the length limits: a card number is grouped up to 19 digits and left alone
    // at 20, an IBAN is grouped up to 34 characters and left alone at 35. The last group may be
    // shorter than four, and input that is already grouped gives the same result.
    const Case cases[] = {
        {"4111111111111111", "4111 1111 1111 1111", "4111 1111 1111 1111"},
        {"4111 1111 1111 1111", "4111 1111 1111 1111", "4111 1111 1111 1111"},
        {"12345678901234567890", "12345678901234567890", "1234 5678 9012 3456 7890"},
        {"1234567890123456789", "1234 5678 9012 3456 789", "1234 5678 9012 3456 789"},
        {"DE89370400440532013000", "DE89370400440532013000", "DE89 3704 0044 0532 0130 00"},
        {"MT84MALT011000012345MTLCAST001S", "MT84MALT011000012345MTLCAST001S",
         "MT84 MALT 0110 0001 2345 MTLC AST0 01S"},
        {"1234567890123456789012345678901234", "1234567890123456789012345678901234",
         "1234 5678 9012 3456 7890 1234 5678 9012 34"},
        {"12345678901234567890123456789012345", "12345678901234567890123456789012345",
         "12345678901234567890123456789012345"},
        {"1234", "1234", "1234"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCardNumber(QString::fromLatin1(c.in)), QString::fromLatin1(c.card)) << c.in;
        EXPECT_EQ(FormatIBAN(QString::fromLatin1(c.in)), QString::fromLatin1(c.iban)) << c.in;
    }
}

namespace {

class FakeEntry : public IPlaceholderEntry {
public:
    // Mutable because the getters that count are const in the interface.
    mutable int userReads = 0, passReads = 0;
    QList<QPair<QString, QString>> fields;
    QString PlainUserName() const override { ++userReads; return QStringLiteral("alice"); }
    QString PlainPassword() const override { ++passReads; return QStringLiteral("s3cret"); }
    QString PlainURL() const override { return QStringLiteral("https://ex.com/login?u=<user>&p=<Pass>&t=<Tenant>"); }
    int PlaceholderFieldCount() const override { return static_cast<int>(fields.size()); }
    // The index is not checked here; the expander has to stay below PlaceholderFieldCount.
    QString PlaceholderFieldName(int i) const override { return fields[i].first; }
    QString PlaceholderFieldValue(int i) const override { return fields[i].second; }
};

} // namespace

TEST(ModelUtils, PlaceholderExpansion)
{
    FakeEntry e;
    e.fields = {{QStringLiteral("Tenant"), QStringLiteral("acme")}, {QStringLiteral("PIN"), QStringLiteral("1234")}};
    // Without a text argument the entry's own URL is expanded; with one, as below, the given text
    // is. Names match in any letter case, and an unknown placeholder stays as written.
    EXPECT_EQ(ExpandURLPlaceholders(e), QStringLiteral("https://ex.com/login?u=alice&p=s3cret&t=acme"));
    const QString text = QStringLiteral("<USER>/<uSeR> pin <pin> <unknown>");
    EXPECT_EQ(ExpandURLPlaceholders(e, &text), QStringLiteral("alice/alice pin 1234 <unknown>"));
    // The expansions above have already read both values, so the counters start again from zero.
    e.userReads = e.passReads = 0;
    EXPECT_EQ(ExpandTextPlaceholders(QStringLiteral("no placeholders"), e), QStringLiteral("no placeholders"));
    // Secrets are fetched on demand: text without placeholders reads neither, and "<PASS>" reads
    // the password once and the user name not at all.
    EXPECT_EQ(e.userReads + e.passReads, 0);
    EXPECT_EQ(ExpandTextPlaceholders(QStringLiteral("<PASS>"), e), QStringLiteral("s3cret"));
    EXPECT_EQ(e.userReads, 0);
    EXPECT_EQ(e.passReads, 1);
}

TEST(ModelUtils, DefaultExpiryDateTable)
{
    struct Case { int mode; int y, m, d; int ey, em, ed; };
    // Modes 1 to 4 add 1, 5, 7 and 14 days; 5, 6 and 7 add 1, 3 and 6 months; 8 adds a year. Modes
    // 9 and -1 give three months like mode 6. A day missing from the target month moves back to
    // its last one: 31 January plus a month is 29 February in 2024 and 28 February in 2023.
    const Case cases[] = {
        {1, 2024, 3, 15, 2024, 3, 16}, {2, 2024, 3, 15, 2024, 3, 20}, {3, 2024, 2, 26, 2024, 3, 4},
        {4, 2024, 12, 25, 2025, 1, 8}, {5, 2024, 1, 31, 2024, 2, 29}, {5, 2023, 1, 31, 2023, 2, 28},
        {6, 2024, 11, 30, 2025, 2, 28}, {7, 2024, 8, 31, 2025, 2, 28}, {8, 2024, 2, 29, 2025, 2, 28},
        {9, 2024, 5, 31, 2024, 8, 31}, {-1, 2024, 3, 31, 2024, 6, 30}, {5, 2024, 12, 31, 2025, 1, 31},
    };
    for (const Case& c : cases) {
        // Any time of day: the result is a whole day.
        const TDateTime today = fl::EncodeDateTime(c.y, c.m, c.d, 17, 5, 0);
        EXPECT_EQ(DefaultExpiryDate(today, c.mode), fl::EncodeDate(c.ey, c.em, c.ed))
            << "mode " << c.mode << " from " << c.y << "-" << c.m << "-" << c.d;
    }
    // Mode 0 does no date arithmetic and returns the largest signed 32-bit integer as the date.
    EXPECT_EQ(DefaultExpiryDate(fl::EncodeDate(2024, 3, 15), 0), 2147483647.0);

    // The parameterless form follows the option.
    TModelOptions saved = ModelOptions();
    // These checks expect the defaults, so a test that runs earlier in the same process must not
    // leave changed options behind.
    EXPECT_EQ(saved.ExpiryMode, 0);
    EXPECT_EQ(saved.DefaultACM, 3);
    EXPECT_EQ(saved.AccessCheckTime, 0);
    EXPECT_EQ(DefaultExpiryDate(), 2147483647.0);
    ModelOptions().ExpiryMode = 2;
    // The day may change between the two calls, so the result may be five days after the date read
    // before or the one read after.
    const TDateTime before = fl::Date();
    const TDateTime d = DefaultExpiryDate();
    EXPECT_TRUE(d == before + 5 || d == fl::Date() + 5);
    // The options are shared by the whole process. The checks since the change are EXPECT, which
    // do not leave the test, so a failed one still gets here.
    ModelOptions() = saved;
}

TEST(ModelUtils, PixelsToScale)
{
    // 96 pixels count as scale 1, so 144 gives 144 / 96 = 1.5.
    EXPECT_DOUBLE_EQ(PixelsToScale(96), 1.0);
    EXPECT_DOUBLE_EQ(PixelsToScale(144), 1.5);
    EXPECT_DOUBLE_EQ(PixelsToScale(192), 2.0);
}
