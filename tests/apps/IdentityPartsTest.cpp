#include "apps/client/flIdentityParts.h"
#include "identity/flOidcProviders.h"
#include "server/flSignOnConnectors.h"
#include "services/flSettingsContainer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IdentityParts : public ::testing::Test {
protected:
    void SetUp() override { RegisterIdentityParts(); }
    void TearDown() override
    {
        UnregisterIdentityParts();
        SettingsContainer().OidcProviders = FSaved;
    }
    TRawProperty FSaved = SettingsContainer().OidcProviders;
};

const QByteArray kServerList =
    R"(<Providers><OidcProviders>)"
    R"(<OidcProvider Id="P-1" ProviderName="Auth0" DisplayName="Corp" ClientId="c1" ClientSecret="s&amp;1" )"
    R"(DiscoveryEndpoint="https://idp.test/.well-known/openid-configuration" RedirectURI="http://127.0.0.1:9/cb" )"
    R"(UserIdClaim="sub" UserNameClaim="email" ResponseTypes="1" LastAccessed="46000,5" Scopes="openid&#13;&#10;email&#13;&#10;"/>)"
    R"(<OidcProvider Id="p-2" DisplayName="Lab"/>)"
    R"(</OidcProviders></Providers>)";

TEST_F(IdentityParts, ServerListIsStoredInTheSettingsAndSurvivesARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("user.appdata"));
    {
        TSettingsContainer s;
        ASSERT_TRUE(OidcProviderList().LoadFromXML(s, kServerList));
        s.SaveToFile(file);
    }
    TSettingsContainer r;
    ASSERT_TRUE(r.LoadFromFile(file));
    const QList<TOidcProviderInfo> items = OidcProviderList().Items(r);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Id, QLatin1String("P-1"));
    EXPECT_EQ(items[0].ProviderName, QLatin1String("Auth0"));
    EXPECT_EQ(items[0].UserNameClaim, QLatin1String("email"));
    EXPECT_EQ(items[0].Scopes, QStringList({QStringLiteral("openid"), QStringLiteral("email")}));
    // Only the code was asked for; the sign-on interface has its own bit for it.
    EXPECT_EQ(items[0].ResponseTypes, uint32_t(rtCode));
    EXPECT_EQ(items[1].DisplayName, QLatin1String("Lab"));
    EXPECT_EQ(items[1].ProviderName, QLatin1String("OIDC"));
    EXPECT_EQ(items[1].ResponseTypes, uint32_t(rtCode | rtIdToken));
    // The fields the sign-on does not see come back too, the secret in the encrypted file only.
    TOidcProviders full;
    ReadOidcProviders(r.OidcProviders, full);
    EXPECT_EQ(full.GetItem(0)->ClientSecret, QLatin1String("s&1"));
    EXPECT_DOUBLE_EQ(full.GetItem(0)->LastAccessed, 46000.5);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("s&1"));
}

TEST_F(IdentityParts, DamagedDocumentLeavesTheListAndLookupFindsById)
{
    TSettingsContainer s;
    ASSERT_TRUE(OidcProviderList().LoadFromXML(s, kServerList));
    const TRawProperty before = s.OidcProviders;
    for (const QByteArray& bad : {kServerList.left(60), QByteArray(), QByteArray("not xml"), QByteArray("<a><b></a>")})
        EXPECT_FALSE(OidcProviderList().LoadFromXML(s, bad)) << bad.toStdString();
    EXPECT_EQ(s.OidcProviders.Xml, before.Xml);

    SettingsContainer().OidcProviders = s.OidcProviders;
    TOidcProviderInfo p;
    ASSERT_TRUE(OidcProviderLookup()(QStringLiteral("P-2"), p));
    EXPECT_EQ(p.DisplayName, QLatin1String("Lab"));
    EXPECT_FALSE(OidcProviderLookup()(QStringLiteral("p-3"), p));
    // A document without the list empties it.
    ASSERT_TRUE(OidcProviderList().LoadFromXML(s, "<Providers/>"));
    EXPECT_TRUE(OidcProviderList().Items(s).isEmpty());
}

} // namespace
