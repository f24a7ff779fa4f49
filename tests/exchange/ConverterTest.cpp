/*
 * Converts one sample file per password manager and checks the groups, entries and fields that
 * come out. Each test sends its fixture through Convert, which runs the converter and parses the
 * exchange document into a tree of folders and entries; the test then looks items up by name, or
 * by position where order or a missing name matters. ExpectLogin covers the plain login entries,
 * while cards, licences, identities and notes are checked field by field. The expected values
 * mirror the fixture files, so a fixture and its test must be changed together.
 */
#include "ExchangeCheck.h"
#include "TestSupport.h"

#include "exchange/Converters.h"

#include <QDate>

namespace {

// Converts a fixture and reads the result back as the import does.
check::Folder Convert(TConvertProc convert, const char* fixture, QString* topName = nullptr)
{
    const QByteArray out = RunConverter(convert, FixturePath(QLatin1String(fixture)));
    check::Folder content;
    QString error;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. After a failed read the caller still gets the folder, and its own checks fail next.
    EXPECT_TRUE(check::ReadExchange(out, content, topName, &error)) << fixture << ": " << error.toStdString();
    return content;
}

// The text form of a date field: the serial day number, with the cast dropping any fraction so
// that no decimals appear.
QString Days(int y, int m, int d) { return QString::number(qint64(Serial(y, m, d))); }

// Checks an entry of type 0 in full, so an empty string for the address or comment means that it
// must be empty, not that it is ignored. The assertion on null leaves only this helper; the
// calling test carries on.
void ExpectLogin(const check::Entry* e, const char* user, const char* pass, const char* url, const char* comment)
{
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 0);
    // The expected texts are UTF-8 literals, and fromUtf8 keeps names such as "müller" intact.
    EXPECT_EQ(e->username, QString::fromUtf8(user));
    EXPECT_EQ(e->password, QString::fromUtf8(pass));
    EXPECT_EQ(e->url, QString::fromUtf8(url));
    EXPECT_EQ(e->comment, QString::fromUtf8(comment));
}

class Converters : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the locale is in force before the
    // body starts and its scope ends with that test.
    LocaleScope locale{"en-US"};
};

} // namespace

TEST_F(Converters, AnyPassword)
{
    QString top;
    const check::Folder c = Convert(ConvertFromAnyPassword, "anypassword.csv", &top);
    EXPECT_EQ(top, "Imported from AnyPassword");
    // Three real entries plus the header line, which becomes an entry named "Description".
    ASSERT_EQ(c.entries.size(), 4u); // the header line is imported too
    EXPECT_TRUE(c.folders.empty());
    EXPECT_NE(c.entry("Description"), nullptr);
    const check::Entry* bank = c.entry("Bank");
    ExpectLogin(bank, "jsmith", "p@ss,word", "https://bank.example", "Main account");
    EXPECT_EQ(bank->fieldValue("Imported customfield"), "Account 12");
    // A date that is understood is rewritten as day, month, year and time; compare "yesterday"
    // below.
    EXPECT_EQ(bank->lastModified, "05.03.2021 14:07:00");
    EXPECT_EQ(bank->templ, "<USER><TAB><PASS><ENTER>");
    const check::Entry* mail = c.entry("Mail");
    ExpectLogin(mail, "müller", "he said \"hi\"", "https://mail.example", "Line one\r\nLine two");
    // Without a value the custom field is left out altogether, not written empty.
    EXPECT_EQ(mail->field("Imported customfield"), nullptr);
    EXPECT_EQ(mail->lastModified, QString());
    const check::Entry* shop = c.entry("Shop");
    ExpectLogin(shop, "shopper", "s3cr3t pass", "https://shop.example", "nice shop");
    EXPECT_EQ(shop->fieldValue("Imported customfield"), "extra");
    // Text that is no date is passed on as it stands, and then no format is given with it.
    EXPECT_EQ(shop->lastModified, "yesterday");
    EXPECT_TRUE(shop->lastModifiedFmt.isEmpty());
}

TEST_F(Converters, Dashlane)
{
    QString top;
    const check::Folder c = Convert(ConvertFromDashLane, "dashlane.csv", &top);
    EXPECT_EQ(top, "Imported from dashlane");
    ASSERT_EQ(c.entries.size(), 2u);
    const check::Entry* gh = c.entry("GitHub");
    ExpectLogin(gh, "octo", "gh-pass", "https://github.com", "Dev account");
    // The category repeats the name of the top group, including its lower-case "dashlane".
    EXPECT_EQ(gh->category, "Imported from dashlane");
    EXPECT_TRUE(gh->fields.isEmpty());
    ExpectLogin(c.entry("Forum"), "fan", "f0rum€", "https://forum.example", "note with \"quotes\"");
}

TEST_F(Converters, Keeper)
{
    const check::Folder c = Convert(ConvertFromKeeper, "keeper.csv");
    ASSERT_EQ(c.entries.size(), 3u); // the empty line adds nothing
    const check::Entry* mail = c.entry("Email");
    ExpectLogin(mail, "me@example.com", "mailpw", "https://mail.example", "my mail");
    EXPECT_EQ(mail->category, "Imported from Keeper");
    // Exactly two custom fields are expected, so the check for "odd" further down confirms that it
    // isn't one of them.
    ASSERT_EQ(mail->fields.size(), 2);
    EXPECT_EQ(mail->fieldValue("PIN"), "1234");
    EXPECT_EQ(mail->fieldValue("Question"), "first pet");
    EXPECT_EQ(mail->field("odd"), nullptr);
    ExpectLogin(c.entry("VPN"), "worker", "vpn-pass", "https://vpn.example", "");
    EXPECT_TRUE(c.entry("VPN")->fields.isEmpty());
    const check::Entry* bank = c.entry("Bank");
    // The break inside this comment is a bare line feed, while the AnyPassword comment has a
    // carriage return as well. The comparison is exact, so a change in how line ends are treated
    // shows up here.
    ExpectLogin(bank, "jdoe", "bank pw", "https://bank.example", "multi\nline");
    EXPECT_EQ(bank->fieldValue("Acct"), "5555");
    EXPECT_TRUE(bank->lastModified.isEmpty());
}

TEST_F(Converters, MSecure)
{
    const check::Folder c = Convert(ConvertFromMSecure, "msecure.csv");
    // Every entry sits in a group, so the top level holds folders only.
    EXPECT_TRUE(c.entries.empty());
    std::vector<QString> names;
    for (const auto& f : c.folders)
        names.push_back(f.name);
    // Comparing whole vectors checks the order and the number of groups as well as their names.
    // The last one shows that a comma inside a quoted field doesn't split it.
    EXPECT_EQ(names, (std::vector<QString>{"Bank", "Travel", "Home", "People", "Misc", "Quoted, group"}));

    const check::Folder* bank = c.folder("Bank"); // "BANK" and the empty group field land here too
    ASSERT_NE(bank, nullptr);
    // Online banking, Visa and Mailbox.
    ASSERT_EQ(bank->entries.size(), 3u);
    ExpectLogin(bank->entry("Online banking"), "jsmith", "b@nk pw", "https://bank.example", "first\r\nsecond");
    const check::Entry* visa = bank->entry("Visa");
    ASSERT_NE(visa, nullptr);
    // The type number decides how the entry is read: 0 is a login, 1 a card, 2 a licence, 3 an
    // identity and 4 an information text. For a card the holder goes into the user name and the
    // card number into the password.
    EXPECT_EQ(visa->type, 1);
    EXPECT_EQ(visa->username, "John Smith");
    EXPECT_EQ(visa->password, "4111111111111111");
    EXPECT_EQ(visa->comment, "card notes");
    EXPECT_EQ(visa->fieldValue("IDS_CardCode"), "123");
    EXPECT_EQ(visa->fieldValue("IDS_CardPIN"), "9876");
    EXPECT_EQ(visa->fieldValue("IDS_CardPhone"), "+1 800 555");
    // The expected year puts 25 into the current century. Integer division drops the last two
    // digits: for 2031, 2031 / 100 * 100 is 2000, plus 25 gives "07/2025". A fixed year in the
    // test would stop matching once the century changes.
    EXPECT_EQ(visa->fieldValue("IDS_CardExpires"), QStringLiteral("07/%1").arg(QDate::currentDate().year() / 100 * 100 + 25));
    ExpectLogin(bank->entry("Mailbox"), "mailuser", "mailpw", "https://mail.example", "");

    const check::Folder* travel = c.folder("Travel");
    ASSERT_NE(travel, nullptr);
    ExpectLogin(travel->entry("Miles"), "flyer", "flypw", "https://air.example", "");
    ExpectLogin(travel->entry("Points"), "rewarder", "rewpw", "https://shop.example", "");

    const check::Folder* home = c.folder("Home");
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->entries.size(), 3u);
    ExpectLogin(home->entry("Router"), "admin", "routerpw", "", "admin notes");
    const check::Entry* lic = home->entry("Editor");
    ASSERT_NE(lic, nullptr);
    EXPECT_EQ(lic->type, 2);
    // A licence reuses the login's columns: the registered name is the user name, the key is the
    // password and the download address is the URL.
    EXPECT_EQ(lic->username, "Reg Name");
    EXPECT_EQ(lic->password, "KEY-123");
    EXPECT_EQ(lic->url, "https://dl.example");
    EXPECT_EQ(lic->comment, QString()); // the notes are not written
    EXPECT_EQ(lic->fieldValue("IDS_LicenseEmail"), "reg@example.com");
    EXPECT_EQ(lic->fieldValue("IDS_LicenseOrderNumber"), "ORD-9");
    // Dates in custom fields are stored as day numbers, unlike lastModified and created, which are
    // written out as text.
    EXPECT_EQ(lic->fieldValue("IDS_LicensePurchaseDate"), Days(2020, 6, 1));
    const check::Entry* note = home->entry("Safe combination");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->type, 4);
    // The expected text holds a backslash followed by an "n", not a line break. The comment of
    // "Online banking" expects a real break instead, so the two kinds of text are treated
    // differently.
    EXPECT_EQ(note->fieldValue("IDS_InformationText"), "left\\nright"); // no marker replacement

    const check::Folder* people = c.folder("People");
    ASSERT_NE(people, nullptr);
    const check::Entry* me = people->entry("Me");
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->type, 3);
    EXPECT_EQ(me->comment, "id comment");
    EXPECT_EQ(me->fieldValue("IDS_IdentityFirstName"), "John");
    EXPECT_EQ(me->fieldValue("IDS_IdentityLastName"), "Smith");
    // 2 April 1990, given as year, month, day.
    EXPECT_EQ(me->fieldValue("IDS_IdentityBirthDate"), Days(1990, 4, 2));
    EXPECT_EQ(me->fieldValue("IDS_IdentityCompany"), "ACME");
    EXPECT_EQ(me->fieldValue("IDS_IdentityAddress1"), "1 Main St");
    EXPECT_EQ(me->fieldValue("IDS_IdentityAddress2"), "Apt 2");
    EXPECT_EQ(me->fieldValue("IDS_IdentityCity"), "Springfield");
    EXPECT_EQ(me->fieldValue("IDS_IdentityState"), "IL");
    EXPECT_EQ(me->fieldValue("IDS_IdentityZIP"), "62701");
    EXPECT_EQ(me->fieldValue("IDS_IdentityCountry"), "USA");
    EXPECT_EQ(me->fieldValue("IDS_IdentityPhone"), "555-1111");
    EXPECT_EQ(me->fieldValue("IDS_IdentityMobile"), "555-2222");
    EXPECT_EQ(me->fieldValue("IDS_IdentityEmail"), "john@example.com");
    // Only the fax is absent; a field without a value isn't created for an identity.
    EXPECT_EQ(me->field("IDS_IdentityFax"), nullptr);

    ASSERT_NE(c.folder("Misc"), nullptr);
    EXPECT_EQ(c.folder("Misc")->totalEntries(), 0); // a Wallet row writes only its group
    const check::Folder* quoted = c.folder("Quoted, group");
    ASSERT_NE(quoted, nullptr);
    // The quoted description keeps its comma, just like the group name, and the user name and
    // password keep the spaces inside them.
    ExpectLogin(quoted->entry("Comma, desc"), "spaced user", "spaced pw", "https://q.example", "");
}

TEST_F(Converters, RoboForm)
{
    const check::Folder c = Convert(ConvertFromRoboForm, "roboform.csv");
    EXPECT_EQ(c.entry("Name"), nullptr); // header skipped
    // Only "Top" stays at the top level; the other rows name a folder path.
    ASSERT_EQ(c.entries.size(), 1u);
    ExpectLogin(c.entry("Top"), "topuser", "toppw", "https://top.example", "");
    // The three are Banking, Work and a. Deeper parts of a path, such as Cards, must not show up
    // here.
    ASSERT_EQ(c.folders.size(), 3u);
    const check::Folder* banking = c.folder("Banking");
    ASSERT_NE(banking, nullptr);
    // Visa and Amex both lie in Banking/Cards, so the second row has to find the folders made for
    // the first instead of adding new ones.
    ASSERT_EQ(banking->folders.size(), 1u);
    const check::Folder* cards = banking->folder("Cards");
    ASSERT_NE(cards, nullptr);
    ExpectLogin(cards->entry("Visa"), "cardholder", "v1sa", "https://visa.example", "first card");
    ExpectLogin(cards->entry("Amex"), "amexuser", "am3x", "https://amex.example", "");
    ASSERT_NE(c.folder("Work"), nullptr);
    // The commas in the password and the line break in the note are part of quoted values and
    // don't end a field or a row.
    ExpectLogin(c.folder("Work")->entry("Intranet"), "worker", "pw,with,commas", "https://intra.example", "two\nlines");
    // An empty path part makes no nameless group.
    const check::Folder* a = c.folder("a");
    ASSERT_NE(a, nullptr);
    // "b" must be a direct child of "a", with nothing between them.
    ASSERT_NE(a->folder("b"), nullptr);
    ExpectLogin(a->folder("b")->entry("Deep"), "d", "dp", "https://deep.example", "");
}

TEST_F(Converters, SplashID)
{
    QString top;
    const check::Folder c = Convert(ConvertFromSplashID, "splashid.csv", &top);
    EXPECT_EQ(top, "Imported from SplashId");
    EXPECT_TRUE(c.entries.empty());
    const check::Folder* web = c.folder("Web Logins");
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->entries.size(), 2u); // "web logins" joins the group
    const check::Entry* site = web->entry("Example site");
    ExpectLogin(site, "webuser", "webpw", "https://web.example", "web notes");
    EXPECT_EQ(site->category, "Personal");
    // The source gives a day without a time, so the time is written as midnight.
    EXPECT_EQ(site->lastModified, "03.01.2019 00:00:00");
    ExpectLogin(web->entry("Second login"), "u2", "p2", "https://two.example", "");
    // An entry without a date gets no lastModified at all, not a default one.
    EXPECT_TRUE(web->entry("Second login")->lastModified.isEmpty());

    const check::Entry* card = c.folder("Credit Cards")->entry("Visa card");
    ASSERT_NE(card, nullptr);
    // A card again, laid out as in the mSecure test: holder as user name, number as password, PIN
    // and expiry as fields.
    EXPECT_EQ(card->type, 1);
    EXPECT_EQ(card->username, "Jane Doe");
    EXPECT_EQ(card->password, "4000123412341234");
    EXPECT_EQ(card->fieldValue("IDS_CardPIN"), "4321");
    // This expiry has a fixed year, unlike the one in the mSecure test, which depends on the
    // current century.
    EXPECT_EQ(card->fieldValue("IDS_CardExpires"), "08/2027");
    EXPECT_EQ(card->comment, "card notes");
    EXPECT_EQ(card->category, "Finance");
    EXPECT_EQ(card->lastModified, "05.03.2021 00:00:00");

    const check::Entry* serial = c.folder("Serial Numbers")->entry("Office");
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->type, 2);
    EXPECT_EQ(serial->password, "SER-1234");
    EXPECT_EQ(serial->url, "https://dl.example");
    EXPECT_EQ(serial->comment, "serial notes");
    EXPECT_EQ(serial->category, "Software");
    // The purchase date goes into a licence field as a day number, while the modification date of
    // the same entry stays empty.
    EXPECT_EQ(serial->fieldValue("IDS_LicensePurchaseDate"), Days(2020, 6, 1));
    EXPECT_TRUE(serial->lastModified.isEmpty()); // "03.01.2019" is no date of this notation

    ExpectLogin(c.folder("Combinations")->entry("Bike lock"), "lockuser", "0000", "", "");
    ASSERT_NE(c.folder("Other"), nullptr);
    // The group is made even though no entry was written into it.
    EXPECT_EQ(c.folder("Other")->totalEntries(), 0);
}

TEST_F(Converters, PasswordAgent)
{
    QString top;
    const check::Folder c = Convert(ConvertFromPasswordAgent, "passwordagent.xml", &top);
    EXPECT_EQ(top, "Imported from Password Agent");
    // Forum, Shouting and one entry without a name. The assertion also guards the access by index
    // below.
    ASSERT_EQ(c.entries.size(), 3u);
    const check::Entry* forum = c.entry("Forum");
    // The password contains an ampersand and angle brackets, so it must survive both the source
    // XML and the exchange document without being escaped twice.
    ExpectLogin(forum, "agent", "ag&nt<pw>", "https://forum.example", "note line 1\nnote line 2");
    EXPECT_EQ(forum->created, "03.02.2019 04:05:06");
    EXPECT_EQ(forum->lastModified, "01.06.2020 10:00:00"); // +02:00 taken back to UTC
    // An expiry is a day only; no time is attached.
    EXPECT_EQ(forum->expiryDate, "15.01.2030");
    EXPECT_TRUE(forum->lastAccessed.isEmpty());
    ExpectLogin(c.entry("Shouting"), "loud", "LOUD", "", ""); // ITEM is an item
    // Taken by position because its description is empty and there is no name to look up.
    const check::Entry& third = c.entries[2];
    EXPECT_EQ(third.description, QString()); // <Title> is not <title>
    EXPECT_EQ(third.password, "only-pw");
    EXPECT_TRUE(third.lastModified.isEmpty());
}

TEST_F(Converters, PasswordSafe)
{
    QString top;
    const check::Folder c = Convert(ConvertFromPasswordSafe, "passwordsafe.xml", &top);
    EXPECT_EQ(top, "Imported from Password Safe");
    ASSERT_EQ(c.entries.size(), 1u);
    const check::Entry* t = c.entry("Top level");
    ExpectLogin(t, "top", "toppw", "", "");
    EXPECT_EQ(t->created, "02.01.2019 03:04:05");
    // A missing modification date stays empty; the creation date isn't used in its place.
    EXPECT_TRUE(t->lastModified.isEmpty());

    const check::Folder* bank = c.folder("Bank");
    ASSERT_NE(bank, nullptr);
    // Cards and Empty. The counts at each level show that a group path is nested, not flattened
    // into one name.
    ASSERT_EQ(bank->folders.size(), 2u);
    const check::Folder* cards = bank->folder("Cards");
    ASSERT_NE(cards, nullptr);
    ASSERT_EQ(cards->entries.size(), 2u);
    const check::Entry* visa = cards->entry("Visa");
    ExpectLogin(visa, "cardholder", "v1sa-pw", "https://visa.example", "card notes");
    EXPECT_EQ(visa->created, "08.07.2018 09:10:11");
    // The expiry is reduced to the day, while the creation time of the same entry keeps its hours,
    // minutes and seconds.
    EXPECT_EQ(visa->expiryDate, "01.12.2031");
    ExpectLogin(cards->entry("Amex"), "amex", "am3x", "", "");
    ASSERT_NE(bank->folder("Empty"), nullptr);
    // A group without entries must still come through, so groups can't be derived from the entries
    // alone.
    EXPECT_EQ(bank->folder("Empty")->totalEntries(), 0);

    const check::Folder* web = c.folder("Web");
    ASSERT_NE(web, nullptr);
    ASSERT_NE(web->folder("Mail"), nullptr);
    ExpectLogin(web->folder("Mail")->entry("Mailbox"), "mailer", "m@il", "", "");

    // Listed twice in another case, made once.
    const check::Folder* old = c.folder("Old");
    ASSERT_NE(old, nullptr);
    // A group path that differs only in case must not create a second folder; the name kept is
    // "Archive".
    ASSERT_EQ(old->folders.size(), 1u);
    EXPECT_EQ(old->folders[0].name, "Archive");
}

TEST_F(Converters, StickyPassword)
{
    QString top;
    const check::Folder c = Convert(ConvertFromStickyPassword, "stickypassword.xml", &top);
    EXPECT_EQ(top, "Imported from StickyPassword");
    EXPECT_TRUE(c.folders.empty());
    // Accounts, then the identity with its cards, then the memos.
    std::vector<QString> order;
    for (const auto& e : c.entries)
        order.push_back(e.description);
    // This order fixes the indexes used in the rest of the test: 0 and 1 are accounts, 2 the
    // identity, 3 and 4 its cards, 5 and 6 the memos.
    EXPECT_EQ(order, (std::vector<QString>{"Web shop", "No logins", "Home identity", "Visa", "Debit", "Safe", "Broken"}));

    const check::Entry& shop = c.entries[0];
    ExpectLogin(&shop, "shopper", "sh0p&pw", "https://shop.example", "Line one\r\nLine two");
    EXPECT_EQ(shop.created, "01.01.2020 01:01:01");
    EXPECT_EQ(shop.lastModified, "02.02.2020 02:02:02");
    EXPECT_EQ(shop.expiryDate, "31.12.2030");
    const check::Entry& none = c.entries[1];
    // An account without logins still becomes an entry, with its address but an empty user name
    // and password.
    ExpectLogin(&none, "", "", "https://none.example", "");
    EXPECT_EQ(none.created, "08.07.2018 06:05:04");

    const check::Entry& id = c.entries[2];
    EXPECT_EQ(id.type, 3);
    EXPECT_EQ(id.url, "https://jane.example");
    EXPECT_EQ(id.lastModified, "04.03.2020 09:30:00");
    EXPECT_EQ(id.fieldValue("IDS_IdentityFirstName"), "Jane");
    EXPECT_EQ(id.fieldValue("IDS_IdentityLastName"), "Doe");
    // This birthday can be read and becomes the day number of 20 July 1985. In the edge tests one
    // written as "20.07.1985" makes the whole conversion give nothing.
    EXPECT_EQ(id.fieldValue("IDS_IdentityBirthDate"), Days(1985, 7, 20));
    EXPECT_EQ(id.fieldValue("IDS_IdentityPhone"), "555-0100");
    EXPECT_EQ(id.fieldValue("IDS_IdentityMobile"), "555-0101");
    EXPECT_EQ(id.fieldValue("IDS_IdentityFax"), "555-0102");
    EXPECT_EQ(id.fieldValue("IDS_IdentityEmail"), "jane@example.com");
    EXPECT_EQ(id.fieldValue("IDS_IdentityCity"), "Springfield");
    EXPECT_EQ(id.fieldValue("IDS_IdentityState"), "IL");
    EXPECT_EQ(id.fieldValue("IDS_IdentityZIP"), "62701");
    EXPECT_EQ(id.fieldValue("IDS_IdentityAddress1"), "1 Main St");
    EXPECT_EQ(id.fieldValue("IDS_IdentityAddress2"), "Apt 2");
    EXPECT_EQ(id.fieldValue("IDS_IdentityCompany"), "ACME");

    const check::Entry& visa = c.entries[3];
    EXPECT_EQ(visa.type, 1);
    EXPECT_EQ(visa.username, "Jane Doe");
    EXPECT_EQ(visa.password, "4111111111111111");
    EXPECT_EQ(visa.fieldValue("IDS_CardCode"), "321");
    EXPECT_EQ(visa.fieldValue("IDS_CardPIN"), "2468");
    EXPECT_EQ(visa.fieldValue("IDS_CardPhone"), "+1 800 555 0199");
    EXPECT_EQ(visa.fieldValue("IDS_CardExpires"), "07/2026");
    EXPECT_EQ(visa.lastModified, "06.05.2021 10:00:00");
    // The field is still written when the expiry can't be read. 12/1899 fits day 0 of a count that
    // starts on 30 December 1899, so an unread date shows up as zero and not as a missing field.
    EXPECT_EQ(c.entries[4].fieldValue("IDS_CardExpires"), "12/1899"); // "7/2026" is no expiry

    const check::Entry& memo = c.entries[5];
    EXPECT_EQ(memo.type, 4);
    EXPECT_EQ(memo.created, "03.02.2020 11:12:13");
    // The memo text keeps its line break and its characters outside ASCII, so decoding must treat
    // the bytes as text in the right encoding.
    EXPECT_EQ(memo.fieldValue("IDS_InformationText"), QString::fromUtf8("Safe code 12-34\r\nSecond line with café and €"));
    // What was decoded before the stop is kept and the memo is still imported; damaged memo text
    // doesn't reject the file as an unreadable birthday does.
    EXPECT_EQ(c.entries[6].fieldValue("IDS_InformationText"), "AB"); // decoding stops at "ZZ"
}
