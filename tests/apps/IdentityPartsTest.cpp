/*
 * Tests how identity providers and the cloud sign-on are wired into the client. A provider list
 * arrives as XML, is kept as raw XML in a settings container, and is read back as the sign-on's
 * short records or as full ones. Lookup by id takes no container and answers from the global
 * settings. The last test drives a connector from the registered factory against a local fake
 * server, with a lambda in place of the sign-in window. Settings, endpoints and window runner are
 * all global, so they have to be put back after use.
 */
#include "apps/client/flIdentityParts.h"
#include "identity/flOidcProviders.h"
#include "server/flSignOnConnectors.h"
#include "identity/flGraph.h"
#include "platform/flExceptions.h"
#include "platform/flWebSignIn.h"
#include "services/flSettingsContainer.h"
#include "tests/fakes/FakeEntra.h"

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
    // Initialised when the fixture is constructed, which is before SetUp, so it holds the list
    // from before the test touched it.
    TRawProperty FSaved = SettingsContainer().OidcProviders;
};

// The first entry carries the awkward encodings: an escaped ampersand, a decimal comma, and scopes
// separated by CR LF with a trailing break. The second has only an id and a display name, so its
// other values show the defaults.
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
    // A fresh container, so what it holds can only have come through the file.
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
    // Neither attribute is in the second entry: the name falls back to OIDC, and the response
    // types to code and id token together.
    EXPECT_EQ(items[1].ProviderName, QLatin1String("OIDC"));
    EXPECT_EQ(items[1].ResponseTypes, uint32_t(rtCode | rtIdToken));
    // The fields the sign-on does not see come back too, the secret in the encrypted file only.
    TOidcProviders full;
    ReadOidcProviders(r.OidcProviders, full);
    EXPECT_EQ(full.GetItem(0)->ClientSecret, QLatin1String("s&1"));
    // The text "46000,5" is read with the comma as decimal separator.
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
    // In turn: a cut inside the first entry's start tag, no bytes at all, plain text, and
    // mismatched tags.
    for (const QByteArray& bad : {kServerList.left(60), QByteArray(), QByteArray("not xml"), QByteArray("<a><b></a>")})
        EXPECT_FALSE(OidcProviderList().LoadFromXML(s, bad)) << bad.toStdString();
    EXPECT_EQ(s.OidcProviders.Xml, before.Xml);

    SettingsContainer().OidcProviders = s.OidcProviders;
    TOidcProviderInfo p;
    // The stored id is "p-2", so this also shows that case is ignored.
    ASSERT_TRUE(OidcProviderLookup()(QStringLiteral("P-2"), p));
    EXPECT_EQ(p.DisplayName, QLatin1String("Lab"));
    EXPECT_FALSE(OidcProviderLookup()(QStringLiteral("p-3"), p));
    // A document without the list empties it.
    ASSERT_TRUE(OidcProviderList().LoadFromXML(s, "<Providers/>"));
    EXPECT_TRUE(OidcProviderList().Items(s).isEmpty());
}

TEST_F(IdentityParts, EntraSignOnThroughTheRegisteredConnector)
{
    fltest::FakeEntra fake;
    ASSERT_TRUE(fake.Start());
    // A reference to the global endpoints: the connectors made below reach the fake through it.
    TGraphEndpoints& e = GraphEndpoints();
    e.Authority = fake.Authority();
    e.GraphRoot = fake.GraphRoot();
    e.ApplicationId = fake.ClientId;
    e.ExtraCaPem = fake.CaPem();
    int windows = 0;
    // The window as the user drives it: the authorize page's redirect is the finished navigation.
    fl::SetWebSignInRunner([&](const fl::TWebSignInRequest& request) {
        ++windows;
        fl::HttpClient http;
        http.ExtraCaPem = fake.CaPem();
        const QByteArray location = http.Get(request.StartUrl.toString(QUrl::FullyEncoded)).Header("Location");
        return request.OnCompleted && request.OnCompleted(QUrl::fromEncoded(location), 0) == fl::TWebNavigation::Ok;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(GraphConnectorFactory());
    {
        std::unique_ptr<IGraphConnector> g = GraphConnectorFactory()();
        g->tenant_id = QStringLiteral("organizations");
        g->ConfigCacheFile = dir.filePath(QStringLiteral("organizations_config.json"));
        g->KeysCacheFile = dir.filePath(QStringLiteral("organizations_keys.json"));
        ASSERT_TRUE(g->LoadConfig(QStringLiteral("organizations"))) << g->LastError().toStdString();
        ASSERT_TRUE(g->LoginAsUser()) << g->LastError().toStdString();
        ASSERT_TRUE(g->ValidateIdToken()) << g->LastError().toStdString();
        EXPECT_EQ(windows, 1);
        EXPECT_EQ(g->UserId, fake.UserOid);
        EXPECT_EQ(g->UserPrincipalName, fake.UserName);
        EXPECT_EQ(g->DisplayName, fake.DisplayName);
        // The sign-on started with the general name "organizations" and replaced it with the
        // user's actual tenant.
        EXPECT_EQ(g->tenant_id, QLatin1String(fltest::FakeEntra::kTenant));
        EXPECT_FALSE(g->refresh_token.isEmpty());
        // A new connector with the stored refresh token signs in without a window.
        std::unique_ptr<IGraphConnector> again = GraphConnectorFactory()();
        again->refresh_token = g->refresh_token;
        again->KeysCacheFile = g->KeysCacheFile;
        again->ConfigCacheFile = g->ConfigCacheFile;
        // LoginAsUser is called here without LoadConfig; the connector has only the refresh token
        // and the two cache files.
        EXPECT_TRUE(again->LoginAsUser());
        EXPECT_TRUE(again->ValidateIdToken()) << again->LastError().toStdString();
        EXPECT_EQ(windows, 1);
        // A refused refresh token opens the window again; closing it ends the sign-on silently.
        fake.AuthorizeFragment = [](const QUrlQuery&) { return QStringLiteral("error=access_denied"); };
        again->refresh_token = QStringLiteral("unknown");
        EXPECT_THROW(again->LoginAsUser(), EAbort);
        // The count rose from 1 to 2, so the abort came after the window was tried, not instead of
        // it.
        EXPECT_EQ(windows, 2);
    }
    // The runner captures locals of this test by reference and must not be called once they are
    // gone.
    fl::SetWebSignInRunner({});
    GraphEndpoints() = TGraphEndpoints();
}

} // namespace
