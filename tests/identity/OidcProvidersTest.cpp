/*
 * Checks how a list of OpenID Connect provider records loads, saves and looks up its entries.
 * Small helpers turn XML text into a list and a list back into XML or JSON text, so most tests
 * load or build records, write them out and compare the fields or the exact text. The XML and
 * settings forms are also read back into a second list, whose saved text must equal the first
 * one's. The JSON form is only written. Each test builds its own list, so the tests share nothing
 * but one constant XML sample.
 */
#include "identity/flOidcProviders.h"
#include "model/flXmlParser.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Loads a document and reads its root into a list.
void Load(TOidcProviders& list, const QString& xml)
{
    // The parser and its nodes end with this call, so the records must hold their own copies of
    // what they read.
    TXmlParser parser;
    parser.LoadText(xml);
    list.LoadFromXML(*parser.Root());
}

// Saves under a fresh root each time, so the texts of two lists can be compared directly.
QString SaveText(const TOidcProviders& list)
{
    TXmlParser parser;
    parser.LoadText(QStringLiteral("<Reply/>"));
    list.SaveToXML(*parser.Root());
    return parser.GetText();
}

QByteArray Json(const TOidcProviders& list)
{
    TJsonNode o = TJsonNode::Object();
    list.SaveToJSON(o);
    return o.ToJson();
}

// The first record sets every attribute, with escaped characters and a comma as the decimal sign.
// Its scopes are parted by character references for CR and LF, because an XML parser turns literal
// line breaks in an attribute into spaces. The second has another element name and only an Id.
const QString kFull = QStringLiteral(
    R"(<Reply><OidcProviders><OidcProvider Id="A-1" ProviderName="PingIdentity" DiscoveryEndpoint="https://idp.test/d" )"
    R"(ClientId="cid" ClientSecret="se&quot;cret" DisplayName="Corp &amp; Co" LastAccessed="45000,25" )"
    R"(RedirectURI="http://127.0.0.1/cb" UserIdClaim="oid" UserNameClaim="email" BaseAPI="https://api.test/v1/" )"
    R"(ResponseTypes="2" Scopes="openid&#13;&#10;email&#13;&#10;"/>)"
    R"(<Other Id="b-2"/></OidcProviders></Reply>)");

TEST(OidcProviders, XmlRoundTripKeepsEveryFieldAndTheOrder)
{
    TOidcProviders list;
    Load(list, kFull);
    // ASSERT ends the test here on a wrong count, before the items are dereferenced below.
    ASSERT_EQ(list.Count(), 2);
    const TOidcProvider& a = *list.GetItem(0);
    EXPECT_EQ(a.Id, QLatin1String("A-1"));
    EXPECT_EQ(a.ProviderName, QLatin1String("PingIdentity"));
    EXPECT_EQ(a.ClientSecret, QLatin1String("se\"cret"));
    EXPECT_EQ(a.DisplayName, QLatin1String("Corp & Co"));
    EXPECT_DOUBLE_EQ(a.LastAccessed, 45000.25);
    EXPECT_EQ(a.BaseAPI, QLatin1String("https://api.test/v1/"));
    EXPECT_EQ(a.ResponseTypes, ResponseTypeBit(TResponseType::rtIdToken));
    // The sample ends its scopes with a line break, which must not add an empty third entry.
    EXPECT_EQ(a.Scopes, QStringList({QStringLiteral("openid"), QStringLiteral("email")}));
    // The children's element names are not examined; absent attributes give their defaults.
    const TOidcProvider& b = *list.GetItem(1);
    EXPECT_EQ(b.Id, QLatin1String("b-2"));
    EXPECT_TRUE(b.Scopes.isEmpty());
    EXPECT_TRUE(b.UserIdClaim.isEmpty());

    const QString text = SaveText(list);
    // Attributes in their fixed order; the empty ones of the second record are left out.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
        "<OidcProvider Id=\"A-1\" ProviderName=\"PingIdentity\" DiscoveryEndpoint=\"[^\"]+\" ClientId=\"cid\" "
        "ClientSecret=\"[^\"]+\" DisplayName=\"[^\"]+\" LastAccessed=\"45000,25\" RedirectURI=\"[^\"]+\" "
        "UserIdClaim=\"oid\" UserNameClaim=\"email\" BaseAPI=\"[^\"]+\" ResponseTypes=\"2\" Scopes=\"[^\"]+\""))))
        << text.toStdString();
    // Scopes is written even when empty, unlike the other empty attributes. Without it, a reload
    // could not tell an emptied list from an absent one.
    EXPECT_TRUE(text.contains(QStringLiteral("<OidcProvider Id=\"b-2\" ProviderName=\"OIDC\" ResponseTypes=\"3\" Scopes=\"\"")))
        << text.toStdString();
    TOidcProviders again;
    Load(again, text);
    ASSERT_EQ(again.Count(), 2);
    // Saving what was just loaded must give the same text, so repeated load and save cycles do not
    // drift.
    EXPECT_EQ(SaveText(again), text);
    EXPECT_EQ(again.GetItem(0)->ClientSecret, a.ClientSecret);
    EXPECT_EQ(again.GetItem(0)->Scopes, a.Scopes);
}

TEST(OidcProviders, EdgeCasesOfTheXmlForm)
{
    TOidcProviders list;
    // 15 is binary 1111 and keeps its low three bits, giving 7. An absent attribute gives the
    // default 3, while an explicit 0 stays 0.
    Load(list, QStringLiteral(R"(<r><OidcProviders><OidcProvider Id="x"/><p ResponseTypes="15"/><p ResponseTypes="0"/></OidcProviders></r>)"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0)->ProviderName, QLatin1String("OIDC"));
    EXPECT_EQ(list.GetItem(0)->ResponseTypes, 3u);
    EXPECT_EQ(list.GetItem(1)->ResponseTypes, kAllResponseTypes); // bit 3 ignored
    EXPECT_EQ(list.GetItem(2)->ResponseTypes, 0u);
    TJsonNode o = TJsonNode::Object();
    list.GetItem(2)->SaveToJSON(o);
    EXPECT_EQ(o.Find(QStringLiteral("response_type"))->AsString(), QString());
    TJsonNode all = TJsonNode::Object();
    list.GetItem(1)->SaveToJSON(all);
    EXPECT_EQ(all.Find(QStringLiteral("response_type"))->AsString(), QLatin1String("code id_token token"));

    // A node without the list empties a list that held records.
    Load(list, QStringLiteral("<r><Other/></r>"));
    EXPECT_EQ(list.Count(), 0);

    // LastAccessed 0 and 1 are not written; saving drops the element's earlier attributes.
    for (double last : {0.0, 1.0, 1.5}) {
        // A new element for each value, so each pass starts with the stale attributes in place.
        TXmlParser parser;
        parser.LoadText(QStringLiteral(R"(<OidcProvider Stale="1" LastAccessed="9" ClientSecret="old"/>)"));
        TOidcProvider p;
        p.LastAccessed = last;
        p.SaveToXML(*parser.Root());
        EXPECT_FALSE(parser.Root()->HasAttribute(u"Stale"));
        EXPECT_FALSE(parser.Root()->HasAttribute(u"ClientSecret"));
        // The element starts with LastAccessed 9, so for 0 and 1 the old value must be removed,
        // not just left unwritten. Only 1.5 is stored.
        EXPECT_EQ(parser.Root()->HasAttribute(u"LastAccessed"), last > 1) << last;
    }
}

TEST(OidcProviders, LookupsAndUniqueNames)
{
    TOidcProviders list;
    TOidcProvider* w1 = list.Add();
    w1->DisplayName = QStringLiteral("Work_1");
    w1->Id = QStringLiteral("ABC-def");
    w1->ClientId = QStringLiteral("Client");
    TOidcProvider* w2 = list.Add();
    w2->DisplayName = QStringLiteral("work_2");
    // Names are compared without regard to case: Work_1 and work_2 are both taken, so the next
    // free number is 3.
    EXPECT_EQ(list.GetUniqueName(QStringLiteral("Work")), QLatin1String("Work_3"));
    EXPECT_EQ(list.GetUniqueName(QStringLiteral("Home")), QLatin1String("Home_1"));
    EXPECT_EQ(list.FindById(QStringLiteral("abc-DEF")), w1);
    EXPECT_EQ(list.FindByClientId(QStringLiteral("CLIENT")), w1);
    EXPECT_EQ(list.FindByName(QStringLiteral("WORK_2")), w2);
    // A lookup needs the whole Id; the leading part "abc" finds nothing.
    EXPECT_EQ(list.FindById(QStringLiteral("abc")), nullptr);
    // A new record has its own fingerprint, the default claims, scopes and response types.
    EXPECT_NE(w1->Id, w2->Id);
    EXPECT_EQ(w2->Id.size(), 36);
    EXPECT_EQ(w2->UserIdClaim, QLatin1String("sub"));
    EXPECT_EQ(w2->UserNameClaim, QLatin1String("sub"));
    // A record made with its owner belongs to it.
    auto* owned = new TOidcProvider(&list);
    // No Add call is made: the constructor alone appends the record, at index 2 after w1 and w2.
    EXPECT_EQ(list.GetItem(2), owned);
}

TEST(OidcProviders, JsonForm)
{
    TOidcProviders list;
    EXPECT_EQ(Json(list), QByteArray(R"({"providers":[]})"));
    TOidcProvider* p = list.Add();
    p->Id = QStringLiteral("i");
    p->DisplayName = QStringLiteral("D");
    p->ClientSecret = QStringLiteral("never in JSON");
    p->BaseAPI = QStringLiteral("https://api/");
    // Comparing the whole text fixes the member order and also shows that ClientSecret and
    // BaseAPI, both set above, are left out. Empty fields are still written, and the scopes are
    // joined with spaces.
    EXPECT_EQ(Json(list), QByteArray(R"({"providers":[{"id":"i","provider_class":"OIDC","display_name":"D",)"
                                     R"("discovery_endpoint":"","client_id":"","redirect_uri":"",)"
                                     R"("scope":"openid profile offline_access","response_type":"code id_token"}]})"));
}

TEST(OidcProviders, SettingsFormKeepsThePropertyOrderAndEveryField)
{
    TOidcProviders list;
    Load(list, kFull);
    list.GetItem(1)->Scopes.clear();
    TRawProperty raw;
    WriteOidcProviders(raw, list);
    QStringList names;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<p name=\"(\\w+)\"")).globalMatch(raw.Xml);
    while (it.hasNext())
        names << it.next().captured(1);
    // Each record writes 13 properties, so the first 13 names are those of the first record.
    EXPECT_EQ(names.mid(0, 13).join(QLatin1Char(' ')),
              QLatin1String("ProviderName DisplayName LastAccessed Id DiscoveryEndpoint ClientId RedirectURI "
                            "ClientSecret UserIdClaim UserNameClaim Scopes ResponseTypes BaseAPI"));
    TOidcProviders back;
    back.Add(); // replaced, not kept
    ReadOidcProviders(raw, back);
    ASSERT_EQ(back.Count(), 2);
    // Comparing the saved XML covers the fields of both records at once.
    EXPECT_EQ(SaveText(back), SaveText(list));
    // An emptied scope list stays empty instead of coming back with the defaults.
    EXPECT_TRUE(back.GetItem(1)->Scopes.isEmpty());
}

} // namespace
