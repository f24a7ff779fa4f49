// Sign-on modes 2, 3 and 5 with connectors and WebAuthn calls of the test: what goes into the
// sign-on packets and what is kept in the user settings.
#include "SessionTestEnv.h"

using namespace fl::server;

namespace {

class FakeGraph : public IGraphConnector {
public:
    bool LoadConfig(const QString& tenant) override
    {
        Tenant = tenant;
        return true;
    }
    bool LoginAsUser() override
    {
        id_token = QStringLiteral("entra-id-token");
        refresh_token = QStringLiteral("entra-refresh");
        return true;
    }
    bool ValidateIdToken() override
    {
        UserId = QStringLiteral("oid-42");
        UserPrincipalName = QStringLiteral("anna@corp.example");
        DisplayName = QStringLiteral("Anna Berg");
        tenant_id = QStringLiteral("tenant-7");
        return true;
    }
    void Logout() override { ++LoggedOut; }
    QString LastError() const override { return QStringLiteral("graph failed"); }
    QString Tenant;
    static inline int LoggedOut = 0;
};

struct OidcScript {
    QStringList Supported;
    QString IdToken, AccessToken;
    QStringList ScopesAtLogin;
};
OidcScript* GScript = nullptr;

class FakeOidc : public IOidcConnector {
public:
    bool LoadConfig() override { return true; }
    bool Login() override
    {
        GScript->ScopesAtLogin = Scopes;
        id_token = GScript->IdToken;
        access_token = GScript->AccessToken;
        refresh_token = QStringLiteral("oidc-refresh");
        user_id = QStringLiteral("sub-9");
        UserName = QStringLiteral("anna.b");
        return true;
    }
    bool ValidateTokens() override { return true; }
    void Logout() override { ++LoggedOut; }
    QString LastError() const override { return QString(); }
    static inline int LoggedOut = 0;
    QStringList SupportedScopes() const override { return GScript->Supported; }
};

} // namespace

class IdentitySignOnTest : public SessionTest {
protected:
    void TearDown() override
    {
        SetGraphConnectorFactory({});
        UnregisterOidcConnectorClass(QStringLiteral("generic"));
        SetOidcProviderLookup({});
        SetWebAuthnCalls({}, {});
        GScript = nullptr;
        SessionTest::TearDown();
    }
};

TEST_F(IdentitySignOnTest, EntraIdSendsTheObjectIdAndIdTokenAndKeepsTheSignIn)
{
    StartFake().SetUser("anna", Anna());
    Fake->SetToken("entra-id-token", "anna");
    SetGraphConnectorFactory([] { return std::make_unique<FakeGraph>(); });
    Options().SignOnMode = 2;
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn) << Shown.join('|').toStdString();
    const auto p = SignOns(csSignOnAzure);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Data, QByteArray("oid-42"));
    EXPECT_EQ(p[0].Data2, QByteArray("entra-id-token"));
    EXPECT_EQ(Settings.AzureRefreshToken, QStringLiteral("entra-refresh"));
    EXPECT_EQ(Settings.AzureUPN, QStringLiteral("anna@corp.example"));
    EXPECT_EQ(Settings.AzureName, QStringLiteral("Anna Berg"));
    EXPECT_EQ(Settings.AzureUserId, QStringLiteral("oid-42"));
    EXPECT_EQ(Settings.AzureTenant, QStringLiteral("tenant-7"));
    EXPECT_EQ(m.ServerLogin(), QStringLiteral("Anna Berg"));
    EXPECT_TRUE(m.StoredServerPassword().isEmpty());
    EXPECT_EQ(m.ServerInfo().AuthType, atAzure);
}

TEST_F(IdentitySignOnTest, OpenIdConnectChoosesItsTokenAndPrunesScopes)
{
    struct Case {
        const char* Name;
        uint32_t ResponseTypes;
        QString IdToken, AccessToken;
        QByteArray Sent;
    };
    const Case cases[] = {
        {"id token", rtIdToken, "oidc-id", "oidc-access", "oidc-id"},
        {"code flow, no id token", rtCode, "", "oidc-access", "oidc-access"},
        {"neither", 0, "", "", ""},
    };
    OidcScript script;
    GScript = &script;
    RegisterOidcConnectorClass(QStringLiteral("generic"), [] { return std::make_unique<FakeOidc>(); });
    uint32_t types = 0;
    SetOidcProviderLookup([&types](const QString& id, TOidcProviderInfo& p) {
        if (id != QStringLiteral("prov-1")) return false;
        p.Id = id;
        p.DisplayName = QStringLiteral("Corp IdP");
        p.ProviderName = QStringLiteral("Generic");
        p.Scopes = {"openid", "profile", "offline_access", "groups"};
        p.ResponseTypes = types;
        return true;
    });
    Settings.OidcID = QStringLiteral("prov-1");
    Options().SignOnMode = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        types = c.ResponseTypes;
        script.Supported = {"openid", "groups"};
        script.IdToken = c.IdToken;
        script.AccessToken = c.AccessToken;
        Settings.OidcIdToken.clear();
        StartFake().SetUser("anna", Anna());
        if (!c.Sent.isEmpty()) Fake->SetToken(c.Sent, "anna");
        Dialogs.clear();
        Signed();
        const auto p = SignOns(csSignOnOidc);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].Data, QByteArray("prov-1"));
        EXPECT_EQ(p[0].Data2, c.Sent);
        EXPECT_EQ(ServerSignedOn, !c.Sent.isEmpty());
        EXPECT_EQ(script.ScopesAtLogin, (QStringList{"openid", "groups"}));
        EXPECT_EQ(Settings.OidcUserName, QStringLiteral("anna.b"));
        EXPECT_EQ(Settings.OidcRefreshToken, QStringLiteral("oidc-refresh"));
        Manager.reset();
        Fake.reset();
    }
}

TEST_F(IdentitySignOnTest, PasskeyAssertionKeepsCredentialAndRelyingParty)
{
    StartFake().SetUser("anna", Anna());
    Fake->SetToken("cred-1", "anna");
    QByteArray optionsSeen;
    const QString origin = QStringLiteral("https://localhost:%1").arg(Fake->Port());
    auto assertion = [&](QWidget*, const QByteArray& options) {
        optionsSeen = options;
        const QByteArray client = QJsonDocument(QJsonObject{{"type", "webauthn.get"}, {"origin", origin}})
                                      .toJson(QJsonDocument::Compact)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "cred-1"},
                                                           {"type", "public-key"},
                                                           {"response", QJsonObject{{"clientDataJSON", QString::fromLatin1(client)},
                                                                                    {"userHandle", "uh-1"}}}})
                                     .toJson(QJsonDocument::Compact));
    };
    SetWebAuthnCalls(assertion, [](QWidget*, const QByteArray&) { return QString(); });
    Options().SignOnMode = 5;
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn) << Shown.join('|').toStdString();
    EXPECT_TRUE(optionsSeen.contains("challenge"));
    EXPECT_EQ(SignOns(csSignOnPasskeyChallenge).size(), 1u);
    EXPECT_EQ(m.ServerRelayingParty(), QStringLiteral("localhost:%1").arg(Fake->Port()));
    EXPECT_EQ(m.GetServerPassword(), QStringLiteral("cred-1uh-1"));
    EXPECT_EQ(m.ServerInfo().AuthType, atWebAuthn);
}

TEST_F(IdentitySignOnTest, PasskeyRegistrationRequestConnectsAgainWithTheResponse)
{
    fltest::FakeUser u = Anna(33);
    u.Options = R"({"publicKey":{"rp":{"id":"localhost"}}})";
    StartFake().SetUser("anna", u);
    QByteArray optionsSeen;
    SetWebAuthnCalls([](QWidget*, const QByteArray&) { return QString(); },
                     [&](QWidget*, const QByteArray& options) {
                         optionsSeen = options;
                         return QStringLiteral("{\"id\":\"new-cred\"}");
                     });
    Signed();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(optionsSeen, u.Options);
    const auto p = SignOns(csSignOnPassword);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(p[1].Text).object().value("code").toString(), QStringLiteral("{\"id\":\"new-cred\"}"));
}

TEST_F(IdentitySignOnTest, ClearUserEmptiesTheStoredSignInAndSignsOutAtTheProvider)
{
    SetGraphConnectorFactory([] { return std::make_unique<FakeGraph>(); });
    RegisterOidcConnectorClass(QStringLiteral("generic"), [] { return std::make_unique<FakeOidc>(); });
    SetOidcProviderLookup([](const QString& id, TOidcProviderInfo& p) {
        if (id != QStringLiteral("prov-1")) return false;
        p.Id = id;
        p.DisplayName = QStringLiteral("Corp IdP");
        p.ProviderName = QStringLiteral("Generic");
        return true;
    });
    TfrmManager& m = Create();
    TLoginServerFrame& f = *m.LoginFrameServer;
    struct Case {
        int Mode;
        QString OidcID;
        int GraphLogouts, OidcLogouts;
        QStringList Shown;
    };
    const Case cases[] = {
        {2, "prov-1", 1, 0, {}},
        {3, "prov-1", 0, 1, {}},
        {3, "gone", 0, 0, {"OIDC connector initialization failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode * 10 + c.GraphLogouts + c.OidcLogouts);
        FakeGraph::LoggedOut = FakeOidc::LoggedOut = 0;
        Shown.clear();
        for (QString* v : {&Settings.AzureName, &Settings.AzureUPN, &Settings.AzureIdToken, &Settings.AzureAccessToken,
                           &Settings.AzureRefreshToken, &Settings.AzureUserId, &Settings.AzureTenant,
                           &Settings.OidcUserName, &Settings.OidcIdToken, &Settings.OidcRefreshToken,
                           &Settings.OidcUserId})
            *v = QStringLiteral("kept");
        Settings.OidcID = c.OidcID;
        f.SelectMode(c.Mode);
        f.ModeDisplay();
        ASSERT_EQ(f.edLogin->text(), QStringLiteral("kept"));
        f.btnClearUserName->click();
        EXPECT_TRUE(f.edLogin->text().isEmpty());
        const QStringList azure{Settings.AzureName, Settings.AzureUPN, Settings.AzureIdToken, Settings.AzureAccessToken,
                                Settings.AzureRefreshToken, Settings.AzureUserId, Settings.AzureTenant};
        const QStringList oidc{Settings.OidcUserName, Settings.OidcIdToken, Settings.OidcRefreshToken, Settings.OidcUserId};
        EXPECT_EQ(azure, QStringList(7, c.Mode == 2 ? QString() : QStringLiteral("kept")));
        EXPECT_EQ(oidc, QStringList(4, c.Mode == 3 ? QString() : QStringLiteral("kept")));
        EXPECT_EQ(FakeGraph::LoggedOut, c.GraphLogouts);
        EXPECT_EQ(FakeOidc::LoggedOut, c.OidcLogouts);
        EXPECT_EQ(Shown, c.Shown);
        EXPECT_TRUE(f.layUserName->isHidden()) << "no stored name, no user row";
    }
}

// Cache files named by what the server sent stay inside the identity-provider folder.
TEST_F(IdentitySignOnTest, ProviderCacheFilesStayInTheirFolder)
{
    const struct {
        QString Name;
        QString File;
    } cases[] = {
        {"Corp IdP", "corp idp_config.json"},
        {"../../etc/x", ".._.._etc_x_config.json"},
        {"a\\b\x01" "c", "a_b_c_config.json"},
        {QString(), "__config.json"},
        {"..", "__config.json"},
        {".", "__config.json"},
        {"..a", "..a_config.json"},
        {"Organizations", "organizations_config.json"},
        {QStringLiteral("x") + QChar(0) + "y", "x_y_config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(IdentityCacheFile("/data/OIDC", c.Name, "_config.json"), "/data/OIDC/" + c.File);
    }
    RegisterOidcConnectorClass(QStringLiteral("generic"), [] { return std::make_unique<FakeOidc>(); });
    SetOidcProviderLookup([](const QString&, TOidcProviderInfo& p) {
        p.DisplayName = QStringLiteral("../Evil");
        p.ProviderName = QStringLiteral("generic");
        return true;
    });
    TfrmManager& m = Manager ? *Manager : Create();
    std::unique_ptr<IOidcConnector> o = m.InitOidcConnector();
    EXPECT_EQ(o->ConfigCacheFile, DataFolder() + "/OIDC/.._evil_config.json");
    EXPECT_EQ(o->KeysCacheFile, DataFolder() + "/OIDC/.._evil_keys.json");
}

// Without security keys (no WebAuthn calls registered) the passkey sign-on says so and asks the
// server for nothing.
TEST_F(IdentitySignOnTest, PasskeySignOnWithoutWebAuthnSaysSo)
{
    StartFake().SetUser("anna", Anna());
    SetWebAuthnCalls({}, {});
    Options().SignOnMode = 5;
    Signed();
    EXPECT_FALSE(ServerSignedOn);
    QStringList texts;
    for (const auto& d : Dialogs)
        texts << d.Title << d.Text << d.Expanded;
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("OS does not support WebAuthn."))) << texts.join('|').toStdString();
    EXPECT_TRUE(SignOns(csSignOnPasskeyChallenge).empty());
}
