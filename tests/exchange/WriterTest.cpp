/*
 * Pins down the XML that the exchange writer produces. Each test builds a document through the Add
 * calls, saves it to bytes and checks these in one of three ways: as raw text, as a node tree from
 * ParseOwnXml, or as folders and entries from ReadExchange. The raw text shows layout and
 * escaping, the tree shows which elements exist and in what order, and the entries show what an
 * import gets. The writer keeps a current group, so the order of the Add calls decides where an
 * item lands. Tests whose result depends on the user's locale fix it before they build anything.
 */
#include "ExchangeCheck.h"
#include "TestSupport.h"

#include "exchange/Writer.XML.FerrolockKeep.h"

#include <QStringList>

namespace {

// A null node gives an empty list, so a missing element shows up as a failed comparison and not as
// a crash. Names keep the case of the document, although the look-ups by name in these tests use
// lower case.
QStringList ChildNames(const check::Node* n)
{
    QStringList names;
    if (n)
        for (const auto& c : n->children)
            names << c->name;
    return names;
}

} // namespace

TEST(ExchangeWriter, WritesTheDocumentByteForByte)
{
    // The dates below come out day first with dots even under en-US: the date elements have a
    // fixed format, named in their FMT attribute, and do not follow the user's locale.
    LocaleScope locale("en-US");
    auto xml = TFerrolockKeepXML::New();
    xml->AddSubGroup(QStringLiteral("Imported from Test"), QString(), QString(), 0);
    const IXMLNode item = xml->AddPassword(QStringLiteral("Mail & more"), QStringLiteral("me"), QStringLiteral("p<w>"),
                                           QString(), QString(), QString(), Serial(2021, 3, 5, 14, 7, 9),
                                           Serial(2022, 1, 31), 0, 0);
    xml->AddCustomField(item, QStringLiteral("PIN"), QStringLiteral("12\"34"), kVisibleUnstated);
    // Empty texts and zero dates leave no element behind, hence no URL, COMMENT or CREATED here.
    // In element text &, < and > are escaped while the double quote in 12"34 stays as it is. The
    // field has no VISIBLE element because its visibility was passed as unstated.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<PASSWORDFILE xmlns=\"https://www.norvane.com/schemas/passwordfile/7.0/passwordfile.xsd\">\n"
        "  <HEADER>\n"
        "    <APPLICATION>Ferrolock Keep</APPLICATION>\n"
        "    <VERSION>10.0.0</VERSION>\n"
        "  </HEADER>\n"
        "  <PASSWORDS>\n"
        "    <GROUP NAME=\"Imported from Test\">\n"
        "      <ITEM>\n"
        "        <DESCRIPTION>Mail &amp; more</DESCRIPTION>\n"
        "        <TYPE>0</TYPE>\n"
        "        <USERNAME>me</USERNAME>\n"
        "        <PASSWORD>p&lt;w&gt;</PASSWORD>\n"
        "        <TEMPLATE>&lt;USER&gt;&lt;TAB&gt;&lt;PASS&gt;&lt;ENTER&gt;</TEMPLATE>\n"
        "        <LASTMODIFIED FMT=\"dd.mm.yyyy hh:mm:ss\">05.03.2021 14:07:09</LASTMODIFIED>\n"
        "        <EXPIRYDATE FMT=\"dd.mm.yyyy\">31.01.2022</EXPIRYDATE>\n"
        "        <CUSTOMFIELDS>\n"
        "          <FIELD>\n"
        "            <NAME>PIN</NAME>\n"
        "            <VALUE>12\"34</VALUE>\n"
        "          </FIELD>\n"
        "        </CUSTOMFIELDS>\n"
        "      </ITEM>\n"
        "    </GROUP>\n"
        "  </PASSWORDS>\n"
        "</PASSWORDFILE>\n";
    EXPECT_EQ(SaveWriter(xml), expected);
}

TEST(ExchangeWriter, ItemElementsFollowTheKindRules)
{
    LocaleScope locale("en-US");
    auto xml = TFerrolockKeepXML::New();
    xml->AddSubGroup(QStringLiteral("top"), QString(), QString(), 0);
    // Password with every date: the four date elements in their order.
    xml->AddPassword(QString(), QStringLiteral("a"), QString(), QString(), QString(), QString(), Serial(2020, 1, 1),
                     Serial(2020, 1, 2), Serial(2020, 1, 3), Serial(2020, 1, 4));
    // Text form with a custom text and an empty last-modified text.
    xml->AddPassword(QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("url"),
                     QStringLiteral("spare"), QStringLiteral("c"), QString(), QStringLiteral("cat"));
    // Every date 0: no date elements.
    xml->AddPassword(QStringLiteral("z"), QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
    // A note has no user name, template or category element, and its two dates become LASTMODIFIED
    // and CREATED. Its text travels as a custom field, checked further down.
    xml->AddInformation(QStringLiteral("note"), QStringLiteral("ignored"), QString(), Serial(2020, 5, 6), Serial(2020, 5, 7));
    xml->AddRemoteDesktopConnection(QStringLiteral("rdp"), QStringLiteral("u"), QString(), QStringLiteral("host"),
                                    QString(), QString(), 0);
    const auto root = check::ParseOwnXml(SaveWriter(xml));
    ASSERT_TRUE(root);
    const check::Node* group = root->child(QStringLiteral("passwords"))->children.front().get();
    ASSERT_EQ(group->children.size(), 5u);
    // DESCRIPTION is written even when empty, but the empty password leaves no PASSWORD. TEMPLATE
    // is missing too: among these items it appears only where there is a password.
    EXPECT_EQ(ChildNames(group->children[0].get()),
              QStringList({"DESCRIPTION", "TYPE", "USERNAME", "LASTMODIFIED", "EXPIRYDATE", "CREATED", "LASTACCESSED"}));
    EXPECT_EQ(group->children[0]->childValue("description"), QString());
    // The overload that takes the last-modified date as text differs in two ways from the one with
    // numbers: LASTMODIFIED is written although the text is empty, and it comes after
    // CUSTOMFIELDS, not before.
    EXPECT_EQ(ChildNames(group->children[1].get()),
              QStringList({"DESCRIPTION", "TYPE", "USERNAME", "PASSWORD", "TEMPLATE", "URL", "CATEGORY", "COMMENT",
                           "CUSTOMFIELDS", "LASTMODIFIED"}));
    EXPECT_EQ(ChildNames(group->children[2].get()), QStringList({"DESCRIPTION", "TYPE"}));
    EXPECT_EQ(ChildNames(group->children[3].get()),
              QStringList({"DESCRIPTION", "TYPE", "LASTMODIFIED", "CREATED", "CUSTOMFIELDS"}));
    EXPECT_EQ(group->children[3]->childValue("type"), "4");
    EXPECT_EQ(group->children[4]->childValue("type"), "8");

    // The same document again, now through the import reader. Entries keep the order of the Add
    // calls, so index 1 is the text form and index 3 the note.
    check::Folder content;
    ASSERT_TRUE(check::ReadExchange(SaveWriter(xml), content));
    const check::Entry& text = content.entries[1];
    EXPECT_EQ(text.lastModified, QString());
    EXPECT_EQ(text.fieldValue("Imported customfield"), "spare");
    EXPECT_TRUE(text.field("Imported customfield")->visible);
    const check::Entry& note = content.entries[3];
    ASSERT_NE(note.field("IDS_InformationText"), nullptr);
    EXPECT_FALSE(note.field("IDS_InformationText")->visible);
    EXPECT_EQ(note.category, QString());
}

TEST(ExchangeWriter, KindFieldsCarryTheirValues)
{
    // German settings separate date parts with a dot, so a fixed slash and the locale's own
    // separator give different results in the expiry fields below.
    LocaleScope locale("de-DE");
    auto xml = TFerrolockKeepXML::New();
    xml->AddSubGroup(QStringLiteral("top"), QString(), QString(), 0);
    // Each kind is added twice, first nearly empty and then filled, to show what a zero date or an
    // empty text turns into for that kind.
    xml->AddCreditCard(QStringLiteral("card0"), QString(), QStringLiteral("4111"), QString(), QString(), QString(),
                       QString(), QString(), QString(), 0, 0);
    xml->AddCreditCard(QStringLiteral("card"), QStringLiteral("Ann"), QStringLiteral("4111"), QStringLiteral("svc"),
                       QString(), QString(), QStringLiteral("123"), QStringLiteral("9876"), QStringLiteral("+1 555"),
                       0, Serial(2026, 7, 1));
    xml->AddIdentity(QStringLiteral("id0"), QString(), QString(), QString(), QString(), QString(), 0, 0, 0, QString(),
                     QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                     QString(), QString(), QString(), QString());
    xml->AddIdentity(QStringLiteral("id"), QStringLiteral("ann"), QString(), QString(), QString(), QString(), 0,
                     Serial(1990, 4, 2), 0, QStringLiteral("a@x"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                     QStringLiteral("ACME"), QStringLiteral("Main St"), QStringLiteral("Apt 2"), QStringLiteral("Town"),
                     QStringLiteral("ST"), QStringLiteral("12345"), QStringLiteral("US"), QStringLiteral("111"),
                     QStringLiteral("222"), QStringLiteral("333"), QStringLiteral("7a"));
    xml->AddSoftwareLicense(QStringLiteral("lic0"), QString(), QString(), QString(), QString(), QStringLiteral("K"),
                            QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0, QString(), QString(), QString());
    xml->AddSoftwareLicense(QStringLiteral("lic"), QStringLiteral("Prod"), QStringLiteral("2"), QStringLiteral("Reg"),
                            QStringLiteral("r@x"), QStringLiteral("KEY"), QStringLiteral("KEY2"), QStringLiteral("dl"),
                            QStringLiteral("user"), QStringLiteral("pw"), 0, 0, 0, Serial(2020, 6, 1, 12),
                            Serial(2025, 12, 24), QStringLiteral("ORD"), QString(), QStringLiteral("comments"));
    check::Folder c;
    ASSERT_TRUE(check::ReadExchange(SaveWriter(xml), c));
    ASSERT_EQ(c.entries.size(), 6u);

    // A zero expiry is not left out for a card: day 0 of the serial dates falls in December 1899,
    // which prints as 12/1899. The empty holder, in contrast, leaves no field.
    EXPECT_EQ(c.entries[0].fieldValue("IDS_CardExpires"), "12/1899");
    EXPECT_EQ(c.entries[0].field("IDS_CardHolder"), nullptr);
    const check::Entry& card = c.entries[1];
    EXPECT_EQ(card.type, 1);
    // Holder and number are stored twice, as the entry's user name and password and again as card
    // fields.
    EXPECT_EQ(card.username, "Ann");
    EXPECT_EQ(card.password, "4111");
    EXPECT_EQ(card.url, "svc");
    EXPECT_EQ(card.fieldValue("IDS_CardCode"), "123");
    EXPECT_EQ(card.fieldValue("IDS_CardHolder"), "Ann");
    EXPECT_EQ(card.fieldValue("IDS_CardNumber"), "4111");
    EXPECT_EQ(card.fieldValue("IDS_CardPIN"), "9876");
    EXPECT_EQ(card.fieldValue("IDS_CardPhone"), "+1 555");
    EXPECT_EQ(card.fieldValue("IDS_CardExpires"), "07/2026"); // literal slash under a dotted locale

    // A birth date is written as its day number, so an unset one is the text 0 and not a missing
    // field.
    EXPECT_EQ(c.entries[2].fieldValue("IDS_IdentityBirthDate"), "0");
    const check::Entry& id = c.entries[3];
    EXPECT_EQ(id.type, 3);
    EXPECT_EQ(id.fieldValue("IDS_IdentityName"), "ann");
    EXPECT_EQ(id.fieldValue("IDS_IdentityAddress1"), "Main St");
    EXPECT_EQ(id.fieldValue("IDS_IdentityFax"), "333");
    EXPECT_EQ(id.fieldValue("IDS_IdentityHouseNumber"), "7a");
    EXPECT_EQ(id.fieldValue("IDS_IdentityBirthDate"), QString::number(qint64(Serial(1990, 4, 2))));

    // Unlike the card and the identity, a licence drops its date fields when the dates are zero.
    EXPECT_EQ(c.entries[4].field("IDS_LicensePurchaseDate"), nullptr);
    EXPECT_EQ(c.entries[4].field("IDS_LicenseExpires"), nullptr);
    const check::Entry& lic = c.entries[5];
    EXPECT_EQ(lic.type, 2);
    // The general login comes from the registered name and the first key, not from the user and pw
    // arguments; pw is found in its own licence field below.
    EXPECT_EQ(lic.username, "Reg");
    EXPECT_EQ(lic.password, "KEY");
    EXPECT_EQ(lic.url, "dl");
    EXPECT_EQ(lic.comment, "comments");
    // One expiry date is written in two forms: the item's element is always day first, while the
    // licence field puts the month first.
    EXPECT_EQ(lic.expiryDate, "24.12.2025");
    // The purchase date was passed with hour 12, which adds 0.5 to the serial. The field holds the
    // whole day number, so the time of day is dropped.
    EXPECT_EQ(lic.fieldValue("IDS_LicensePurchaseDate"), QString::number(qint64(Serial(2020, 6, 1))));
    EXPECT_EQ(lic.fieldValue("IDS_LicenseExpires"), "12.24.2025"); // month, day, year by the locale's separator
    EXPECT_EQ(lic.fieldValue("IDS_LicensePassword"), "pw");
    EXPECT_EQ(lic.fieldValue("IDS_LicenseEmail"), "r@x");
}

TEST(ExchangeWriter, LastModifiedTextIsReadInTheUsersLocale)
{
    struct Case {
        const char* locale;
        const char* text;
        const char* written;
        bool hasFmt;
    };
    // The first two rows both mean 1 February, since German text has the day first and US text the
    // month. A missing time becomes 00:00:00. Text that is no date, or names an impossible day
    // such as 31 February, is passed on unchanged and without FMT, so a reader can tell it was not
    // converted.
    const Case cases[] = {
        {"de-DE", "1.2.2020 8:05", "01.02.2020 08:05:00", true},
        {"en-US", "2/1/2020 8:05 PM", "01.02.2020 20:05:00", true},
        {"en-US", "12/31/2020", "31.12.2020 00:00:00", true},
        {"de-DE", "yesterday", "yesterday", false},
        {"de-DE", "31.2.2020", "31.2.2020", false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each row's locale is reset before the next one is set,
        // and is in force while AddPassword reads the text.
        LocaleScope locale(c.locale);
        auto xml = TFerrolockKeepXML::New();
        xml->AddSubGroup(QStringLiteral("top"), QString(), QString(), 0);
        xml->AddPassword(QStringLiteral("x"), QString(), QString(), QString(), QString(), QString(),
                         QLatin1String(c.text), QString());
        check::Folder content;
        ASSERT_TRUE(check::ReadExchange(SaveWriter(xml), content));
        EXPECT_EQ(content.entries[0].lastModified, QLatin1String(c.written)) << c.text;
        EXPECT_EQ(!content.entries[0].lastModifiedFmt.isEmpty(), c.hasFmt) << c.text;
    }
}

TEST(ExchangeWriter, CustomFieldsGoToTheItemBeingWritten)
{
    auto xml = TFerrolockKeepXML::New();
    xml->AddSubGroup(QStringLiteral("top"), QString(), QString(), 0);
    const IXMLNode first = xml->AddPassword(QStringLiteral("1"), QString(), QString(), QString(), QString(),
                                            QString(), 0, 0, 0, 0);
    xml->AddCustomField(first, QStringLiteral("a"), QStringLiteral("1"), -1);
    xml->AddCustomField(first, QStringLiteral("b"), QStringLiteral("2"), 0);
    const IXMLNode second = xml->AddPassword(QStringLiteral("2"), QString(), QString(), QString(), QString(),
                                             QString(), 0, 0, 0, 0);
    xml->AddCustomField(second, QStringLiteral("c"), QStringLiteral("3"), kVisibleUnstated);
    const auto root = check::ParseOwnXml(SaveWriter(xml));
    const check::Node* group = root->child("passwords")->children.front().get();
    const check::Node* cf1 = group->children[0]->child("customfields");
    const check::Node* cf2 = group->children[1]->child("customfields");
    // Checked before use, as an item whose fields went elsewhere would have no CUSTOMFIELDS node
    // to look into.
    ASSERT_TRUE(cf1 && cf2);
    EXPECT_EQ(cf1->children.size(), 2u);
    ASSERT_EQ(cf2->children.size(), 1u);
    // An unstated visibility omits the VISIBLE element altogether, whereas -1 and 0 are written as
    // given.
    EXPECT_EQ(ChildNames(cf2->children[0].get()), QStringList({"NAME", "VALUE"}));
    EXPECT_EQ(cf1->children[0]->childValue("visible"), "-1");
    EXPECT_EQ(cf1->children[1]->childValue("visible"), "0");
}

TEST(ExchangeWriter, GroupsNestAndCategoriesAreBase64Lines)
{
    LocaleScope locale("de-DE");
    auto xml = TFerrolockKeepXML::New();
    const IXMLNode top = xml->AddSubGroup(QStringLiteral("top"), QString(), QString(), 0);
    // A new group becomes the current one, so inner lies in top and the item deep lies in inner
    // without a call in between.
    xml->AddSubGroup(QStringLiteral("inner"), QStringLiteral("cat"), QStringLiteral("com"), 45000.5);
    xml->AddPassword(QStringLiteral("deep"), QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
    // Goes back up to top; without this the nameless group would be nested in inner.
    xml->SetCurrentGroup(top);
    xml->AddSubGroup(QString(), QString(), QString(), 0);
    // In UTF-8 this is 60 + 1 + 6 = 67 bytes, as Ä takes two. Base64 turns them into 92
    // characters: one full line of 76 and a second of 16.
    const QString categories = QString(60, QLatin1Char('k')) + QStringLiteral("\nÄrger");
    xml->WriteCategories(categories);
    const QByteArray doc = SaveWriter(xml);
    // The group's date is a plain serial number with the decimal sign of the user's locale, here a
    // comma.
    EXPECT_TRUE(doc.contains("<GROUP NAME=\"inner\" category=\"cat\" comments=\"com\" lastmod=\"45000,5\">"));
    // The deeper indentation of inner shows that it is a child of top; the group without name or
    // other values has no attributes at all.
    EXPECT_TRUE(doc.contains("    <GROUP NAME=\"top\">\n      <GROUP NAME=\"inner\""));
    EXPECT_TRUE(doc.contains("      <GROUP/>\n"));
    const auto root = check::ParseOwnXml(doc);
    EXPECT_EQ(ChildNames(root.get()), QStringList({"HEADER", "PASSWORDS", "CATEGORIES"}));
    const QString b64 = root->childValue("categories");
    const QStringList lines = b64.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 76);
    // Qt's default decoding skips the line breaks, so the joined lines can be decoded as they are.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(b64.toLatin1())), categories);
    check::Folder c;
    ASSERT_TRUE(check::ReadExchange(doc, c));
    ASSERT_NE(c.folder("inner"), nullptr);
    EXPECT_NE(c.folder("inner")->entry("deep"), nullptr);
}

TEST(ExchangeWriter, ValuesSurviveTheImportReader)
{
    auto xml = TFerrolockKeepXML::New();
    // Group names are attribute values, where a bare double quote would end the value early. The
    // second name even looks like an attribute itself.
    xml->AddSubGroup(QStringLiteral("a\"b<c>&'d"), QString(), QString(), 0);
    xml->AddSubGroup(QStringLiteral("x y=\"z\""), QString(), QString(), 0);
    // The literal &amp; must have its ampersand escaped again, or it would come back as a single
    // &. The line break is CR LF because XML parsers usually reduce a raw one to LF. The text has
    // no outer blanks, so the reader's trimming leaves it intact.
    const QString tricky = QStringLiteral("&amp; <b> \"q\" 'a' €ü\r\nline2");
    xml->AddPassword(QStringLiteral("  padded  "), tricky, tricky, QString(), tricky, QString(), 0, 0, 0, 0);
    QString top;
    check::Folder c;
    ASSERT_TRUE(check::ReadExchange(SaveWriter(xml), c, &top));
    EXPECT_EQ(top, QStringLiteral("a\"b<c>&'d"));
    // The folder returned stands for the top group, whose name comes back through the third
    // argument; the second group is found inside it.
    const check::Folder* inner = c.folder(QStringLiteral("x y=\"z\""));
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->entries.size(), 1u);
    const check::Entry& e = inner->entries[0];
    EXPECT_EQ(e.description, "padded"); // the reader trims every value
    EXPECT_EQ(e.username, tricky);
    EXPECT_EQ(e.password, tricky);
    EXPECT_EQ(e.comment, tricky);
}

TEST(ExchangeWriter, AnItemBeforeAnyGroupStillReachesTheImport)
{
    auto xml = TFerrolockKeepXML::New();
    // No AddSubGroup call comes first, so there is no group of the caller's to hold the item. It
    // must still arrive among the entries of the top folder and not be lost.
    xml->AddPassword(QStringLiteral("early"), QStringLiteral("u"), QStringLiteral("p"), QString(), QString(),
                     QString(), 0, 0, 0, 0);
    check::Folder c;
    ASSERT_TRUE(check::ReadExchange(SaveWriter(xml), c));
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].password, "p");
}
