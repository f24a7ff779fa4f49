// The server's identity provider document as the user settings keep it: stored encrypted,
// read back after a restart, and a damaged document leaving the list as it was.
#include "identity/flOidcProviders.h"
#include "services/flSettingsContainer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes one provider document through the settings and checks the list read at the other end.
// LoadOidcProvidersFromXml puts the document into the container's OidcProviders property, and
// ReadOidcProviders turns that raw property into the TOidcProviders list the assertions look at.
// Both tests start from this two-entry document: the first entry sets many attributes, the second
// only Id and DisplayName, so it shows the defaults.
const QByteArray kServerList =
    R"(<Providers><OidcProviders>)"
    R"(<OidcProvider Id="P-1" ProviderName="Auth0" DisplayName="Corp" ClientId="c1" ClientSecret="s&amp;1" )"
    R"(DiscoveryEndpoint="https://idp.test/.well-known/openid-configuration" RedirectURI="http://127.0.0.1:9/cb" )"
    R"(UserIdClaim="sub" UserNameClaim="email" ResponseTypes="1" LastAccessed="46000,5" Scopes="openid&#13;&#10;email&#13;&#10;"/>)"
    R"(<OidcProvider Id="p-2" DisplayName="Lab"/>)"
    R"(</OidcProviders></Providers>)";

int Count(const TSettingsContainer& s)
{
    // Parses the raw property afresh on each call, so the result reflects what the settings hold
    // now, not a list read earlier.
    TOidcProviders list;
    ReadOidcProviders(s.OidcProviders, list);
    return list.Count();
}

} // namespace

TEST(ProviderList, ServerListIsStoredInTheSettingsAndSurvivesARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("user.appdata"));
    {
        TSettingsContainer s;
        ASSERT_TRUE(LoadOidcProvidersFromXml(s.OidcProviders, kServerList));
        s.SaveToFile(file);
    }
    TSettingsContainer r;
    ASSERT_TRUE(r.LoadFromFile(file));
    TOidcProviders items;
    ReadOidcProviders(r.OidcProviders, items);
    ASSERT_EQ(items.Count(), 2);
    const TOidcProvider& first = *items.GetItem(0);
    EXPECT_EQ(first.Id, QLatin1String("P-1"));
    EXPECT_EQ(first.ProviderName, QLatin1String("Auth0"));
    EXPECT_EQ(first.UserNameClaim, QLatin1String("email"));
    // The attribute separates the scopes with CR LF and also ends with one; that last break must
    // not yield an empty third scope.
    EXPECT_EQ(first.Scopes, QStringList({QStringLiteral("openid"), QStringLiteral("email")}));
    // Only the code was asked for.
    EXPECT_EQ(first.ResponseTypes, ResponseTypeBit(TResponseType::rtCode));
    EXPECT_EQ(items.GetItem(1)->DisplayName, QLatin1String("Lab"));
    EXPECT_EQ(items.GetItem(1)->ProviderName, QLatin1String("OIDC"));
    // The second entry has no ResponseTypes attribute, which reads as code and id token together.
    EXPECT_EQ(items.GetItem(1)->ResponseTypes,
              ResponseTypeBit(TResponseType::rtCode) | ResponseTypeBit(TResponseType::rtIdToken));
    // Every field comes back, the secret in the encrypted file only.
    EXPECT_EQ(first.ClientSecret, QLatin1String("s&1"));
    // The document writes the number with a decimal comma, "46000,5".
    EXPECT_DOUBLE_EQ(first.LastAccessed, 46000.5);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("s&1"));
}

TEST(ProviderList, DamagedDocumentLeavesTheListAndLookupFindsById)
{
    TSettingsContainer s;
    ASSERT_TRUE(LoadOidcProvidersFromXml(s.OidcProviders, kServerList));
    const TRawProperty before = s.OidcProviders;
    // Cut off after 60 bytes, empty, no XML at all, and wrongly nested tags: each must be refused.
    for (const QByteArray& bad : {kServerList.left(60), QByteArray(), QByteArray("not xml"), QByteArray("<a><b></a>")})
        EXPECT_FALSE(LoadOidcProvidersFromXml(s.OidcProviders, bad)) << bad.toStdString();
    EXPECT_EQ(s.OidcProviders.Xml, before.Xml);

    TOidcProviders list;
    ReadOidcProviders(s.OidcProviders, list);
    // The document spells this id "p-2", so the lookup ignores case.
    const TOidcProvider* p = list.FindById(QStringLiteral("P-2"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->DisplayName, QLatin1String("Lab"));
    EXPECT_EQ(list.FindById(QStringLiteral("p-3")), nullptr);
    // A document without the list empties it.
    ASSERT_TRUE(LoadOidcProvidersFromXml(s.OidcProviders, "<Providers/>"));
    EXPECT_EQ(Count(s), 0);
}
