// Sign-on modes 2, 3 and 5 against identity providers on loopback and WebAuthn calls of the
// test: what goes into the sign-on packets and what is kept in the user settings.
#include "IdentityPeers.h"
#include "SessionTestEnv.h"
#include "platform/flWebAuthnLib.h"
#include <QScopeGuard>

using namespace fl::server;

// Adds the undoing of replaced WebAuthn calls to the session fixture. The calls are set through
// free functions, so they outlive the test object and have to be put back here.
class IdentitySignOnTest : public SessionTest {
protected:
    void TearDown() override
    {
        // The calls a test installs capture its local variables by reference. Left in place, they
        // would point to dead locals in the next test. Two empty calls bring the library's own
        // back.
        SetWebAuthnCalls({}, {});
        SessionTest::TearDown();
    }
};

TEST_F(IdentitySignOnTest, EntraIdSendsTheObjectIdAndIdTokenAndKeepsTheSignIn)
{
    fltest::EntraPeer entra;
    ASSERT_TRUE(entra.Started);
    StartFake().SetUser("anna", Anna());
    // The server knows every id token the provider issues.
    QStringList issued;
    // `Fake` without a prefix is the fixture's sign-on server, and `entra.Fake` is the identity
    // provider. The hook tells the first about a token at the moment the second issues it, so the
    // token is known before the sign-on packet carrying it arrives.
    entra.Fake.OnTokenIssued = [&](const QString& token) {
        issued << token;
        Fake->SetToken(token.toLatin1(), "anna");
    };
    Options().SignOnMode = 2;
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn) << Shown.join('|').toStdString();
    // One window and one issued token show that the sign-on went through the provider once. The
    // size check also protects `issued[0]` below.
    EXPECT_EQ(entra.Windows, 1);
    ASSERT_EQ(issued.size(), 1);
    const auto p = SignOns(csSignOnAzure);
    ASSERT_EQ(p.size(), 1u);
    // The Entra packet carries the user's object id in `Data` and the id token itself in `Data2`,
    // not a user name and password.
    EXPECT_EQ(p[0].Data, entra.Fake.UserOid.toUtf8());
    EXPECT_EQ(p[0].Data2, issued[0].toLatin1());
    // `value()` gives false for a key the provider does not hold, so an empty or foreign refresh
    // token in the settings fails here.
    EXPECT_TRUE(entra.Fake.RefreshTokens.value(Settings.AzureRefreshToken)) << "a refresh token the provider issued";
    EXPECT_EQ(Settings.AzureIdToken, issued[0]);
    EXPECT_EQ(Settings.AzureUPN, entra.Fake.UserName);
    EXPECT_EQ(Settings.AzureName, entra.Fake.DisplayName);
    EXPECT_EQ(Settings.AzureUserId, entra.Fake.UserOid);
    EXPECT_EQ(Settings.AzureTenant, QLatin1String(fltest::FakeEntra::kTenant));
    // The login shown is the display name, while the UPN is kept separately. No password is
    // stored, because the token took its place in the sign-on.
    EXPECT_EQ(m.ServerLogin(), entra.Fake.DisplayName);
    EXPECT_TRUE(m.StoredServerPassword().isEmpty());
    EXPECT_EQ(m.ServerInfo().AuthType, atAzure);
    // The tenant's discovery document is cached in the private identity-provider folder.
    EXPECT_TRUE(QFile::exists(DataFolder() + "/OIDC/organizations_config.json"));
}

// Runs the seven cases against one provider, with a new server and manager for each. The response
// types stored for the provider and the window's answer decide which token reaches the server. The
// packet, the settings and the dialogs are then compared with the case.
TEST_F(IdentitySignOnTest, OpenIdConnectChoosesItsTokenAndPrunesScopes)
{
    using Answer = fltest::OidcPeer::TAnswer;
    constexpr TResponseTypes code = ResponseTypeBit(TResponseType::rtCode);
    constexpr TResponseTypes idToken = ResponseTypeBit(TResponseType::rtIdToken);
    struct Case {
        const char* Name;
        TResponseTypes ResponseTypes;
        Answer Answered;
        bool TokenEndpointIdToken;
        // The token expected in `Data2`. `Nothing` means that the sign-on has to end before any
        // OpenID packet is sent.
        enum { FrontIdToken, BackIdToken, AccessToken, Nothing } Sent;
        // Expected in the settings afterwards. It is empty for the browser flow, which has no code
        // to exchange and so gets no refresh token from the token endpoint.
        QString RefreshToken;
        // The nonce of the token endpoint's id token: null for the sign-in's own.
        const char* BackNonce = nullptr;
        // Read in the `Nothing` cases alone: a text that has to turn up somewhere in the dialogs.
        const char* Refusal = "Refused";
    };
    // In the `IdToken` and `Refused` rows `TokenEndpointIdToken` has no effect, since `BeforeCode`
    // runs just for a code answer. In the last two rows "other" signs a token with a foreign nonce
    // and "" signs one without the claim. Both differ from the null default, which takes over the
    // nonce of the request.
    const Case cases[] = {
        {"id token from the browser", idToken, Answer::IdToken, true, Case::FrontIdToken, ""},
        {"code flow, no id token", code, Answer::Code, false, Case::AccessToken, "oidc-refresh"},
        {"code flow with an id token", code, Answer::Code, true, Case::BackIdToken, "oidc-refresh"},
        {"neither asked, an id token came", 0, Answer::IdToken, true, Case::FrontIdToken, ""},
        {"refused in the browser", idToken | code, Answer::Refused, true, Case::Nothing, ""},
        // The code exchange sent the nonce: the token endpoint's id token must carry it.
        {"code flow, id token of another sign-in", code, Answer::Code, true, Case::Nothing, "", "other", "(nonce)"},
        {"code flow, id token without a nonce", code, Answer::Code, true, Case::Nothing, "", "", "(nonce)"},
    };
    fltest::OidcPeer idp;
    ASSERT_TRUE(idp.Fake.Started);
    // Supports two of the four scopes stored below. `profile` and `offline_access` therefore have
    // to drop out of the request, which leaves `openid groups`.
    idp.Discovery({"openid", "groups"});
    // Every id token the browser carries is one the server knows.
    QString front;
    // Picks up the runner `idp` has just installed, so this has to follow its construction. The
    // wrapper needs no undoing of its own: the peer's destructor puts back the runner from before
    // the peer.
    fl::TWebSignInRunner browser = fl::WebSignInRunner();
    fl::SetWebSignInRunner([&](const fl::TWebSignInRequest& r) {
        // The request is const, so a copy gets the listening `OnNavigate`. It passes the address
        // on to the original callback and returns that one's result.
        fl::TWebSignInRequest seen = r;
        seen.OnNavigate = [&](const QUrl& url) {
            // The peer answers in the fragment, after the `#`. A code or an error has no
            // `id_token` there, so `front` stays empty. A token is made known to the server before
            // the address is passed on, because the sign-on may use it from then on.
            front = QUrlQuery(url.fragment()).queryItemValue(QStringLiteral("id_token"));
            if (!front.isEmpty()) Fake->SetToken(front.toLatin1(), "anna");
            return r.OnNavigate(url);
        };
        return browser(seen);
    });
    // Has to equal the `Id` given to `Store` below, as this is how the sign-on picks its provider
    // record.
    Settings.OidcID = QStringLiteral("prov-1");
    Options().SignOnMode = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        idp.Store(Settings, QStringLiteral("prov-1"), QStringLiteral("Corp IdP"), c.ResponseTypes,
                  {"openid", "profile", "offline_access", "groups"});
        idp.Answer = c.Answered;
        idp.ScopesAsked.clear();
        front.clear();
        // Values kept by one case must not count for the next. The third case leaves
        // "oidc-refresh" behind, for example, and the fourth expects an empty refresh token.
        Settings.OidcIdToken.clear();
        Settings.OidcRefreshToken.clear();
        Settings.OidcUserName.clear();
        StartFake().SetUser("anna", Anna());
        Fake->SetToken("oidc-access", "anna");
        QString back;
        // Starts each case with a token endpoint that gives no id token, so one signed for an
        // earlier case cannot be served again. `BeforeCode` adds one where the case wants it.
        idp.Tokens(QString());
        // The nonce is known only once the window has the authorization request, so the token
        // endpoint's answer is prepared here, just before the code is handed over. The lambda
        // refers to `c` and `back` of this pass and is replaced in the next one before a window
        // opens.
        idp.BeforeCode = [&](const QString& nonce) {
            if (!c.TokenEndpointIdToken) return;
            back = idp.Sign(c.BackNonce ? QString::fromLatin1(c.BackNonce) : nonce);
            idp.Tokens(back);
            Fake->SetToken(back.toLatin1(), "anna");
        };
        Dialogs.clear();
        Shown.clear();
        Signed();
        // Holds for the refused cases too: the scopes are pruned before the window opens, whatever
        // it answers.
        EXPECT_EQ(idp.ScopesAsked, (QStringList{"openid", "groups"}));
        const auto p = SignOns(csSignOnOidc);
        if (c.Sent == Case::Nothing) {
            EXPECT_TRUE(p.empty());
            EXPECT_FALSE(ServerSignedOn);
            QStringList texts;
            // The reason may stand in the title, the text or the expandable part of a dialog, so
            // all three are searched together.
            for (const auto& d : Dialogs) texts << d.Title << d.Text << d.Expanded;
            EXPECT_TRUE(texts.join('|').contains(QLatin1String(c.Refusal))) << texts.join('|').toStdString();
        } else {
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].Data, QByteArray("prov-1"));
            const QString sent = c.Sent == Case::FrontIdToken ? front : c.Sent == Case::BackIdToken ? back : QStringLiteral("oidc-access");
            // Without this check a token that was never captured would compare equal to an empty
            // `Data2` and the case would pass.
            EXPECT_FALSE(sent.isEmpty());
            EXPECT_EQ(p[0].Data2, sent.toLatin1());
            EXPECT_TRUE(ServerSignedOn) << Shown.join('|').toStdString();
            EXPECT_EQ(Settings.OidcUserName, QStringLiteral("anna.b"));
            EXPECT_EQ(Settings.OidcUserId, QStringLiteral("sub-9"));
            EXPECT_EQ(Settings.OidcRefreshToken, c.RefreshToken);
        }
        // The manager goes first, while the server it signed on to still exists. The next pass
        // creates both again.
        Manager.reset();
        Fake.reset();
    }
}

// Plays the authenticator with a lambda that answers the server's challenge, then checks what the
// manager keeps from the assertion: the relying party and the credential.
TEST_F(IdentitySignOnTest, PasskeyAssertionKeepsCredentialAndRelyingParty)
{
    StartFake().SetUser("anna", Anna());
    Fake->SetToken("cred-1", "anna");
    QByteArray optionsSeen;
    const QString origin = QStringLiteral("https://localhost:%1").arg(Fake->Port());
    auto assertion = [&](QWidget*, const QByteArray& options) {
        optionsSeen = options;
        // Client data travels inside the assertion as base64url without padding. The sign-on
        // decodes it to read the origin.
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
    // The kept secret is the credential id followed directly by the user handle: "cred-1" and
    // "uh-1" give "cred-1uh-1".
    EXPECT_EQ(m.GetServerPassword(), QStringLiteral("cred-1uh-1"));
    EXPECT_EQ(m.ServerInfo().AuthType, atWebAuthn);
}

// The sign-on reads the assertion as a database's passkey sign-in does: client data that is not
// base64url ends the attempt before the assertion goes out, and nothing of it is kept.
TEST_F(IdentitySignOnTest, PasskeyAssertionWithBrokenClientDataSendsNothing)
{
    StartFake().SetUser("anna", Anna());
    Fake->SetToken("cred-1", "anna");
    SetWebAuthnCalls(
        [](QWidget*, const QByteArray&) {
            // Apart from its client data this assertion is the same shape as the one in the test
            // above. The `*` is not in the base64url alphabet, so decoding fails there.
            return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "cred-1"},
                                                               {"type", "public-key"},
                                                               {"response", QJsonObject{{"clientDataJSON", "e30*"},
                                                                                        {"userHandle", "uh-1"}}}})
                                         .toJson(QJsonDocument::Compact));
        },
        [](QWidget*, const QByteArray&) { return QString(); });
    Options().SignOnMode = 5;
    TfrmManager& m = Signed();
    EXPECT_FALSE(ServerSignedOn);
    // The challenge was asked for once, so the attempt got as far as the authenticator's answer
    // and ended between that and the assertion packet.
    EXPECT_EQ(SignOns(csSignOnPasskeyChallenge).size(), 1u);
    EXPECT_TRUE(SignOns(csSignOnPasskeyAssertion).empty());
    EXPECT_TRUE(m.StoredServerPassword().isEmpty());
    QStringList texts;
    for (const auto& d : Dialogs) texts << d.Title << d.Text << d.Expanded;
    EXPECT_TRUE(texts.join('|').contains(QLatin1String("Invalid Base64 Character"))) << texts.join('|').toStdString();
}

TEST_F(IdentitySignOnTest, PasskeyRegistrationRequestConnectsAgainWithTheResponse)
{
    fltest::FakeUser u = Anna(33);
    // With these options on the user, the server answers the password sign-on with a request to
    // create a passkey. They have to reach the creation call byte for byte.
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
    // The first packet is the ordinary password sign-on, the second repeats it with the
    // authenticator's response.
    ASSERT_EQ(p.size(), 2u);
    // The response is passed as a JSON string under `code`, not as a nested object: `toString()`
    // would give an empty text for an object.
    EXPECT_EQ(QJsonDocument::fromJson(p[1].Text).object().value("code").toString(), QStringLiteral("{\"id\":\"new-cred\"}"));
}

TEST_F(IdentitySignOnTest, ClearUserEmptiesTheStoredSignInAndSignsOutAtTheProvider)
{
    // Both providers at once: each peer counts the sign-outs at its own address.
    fltest::OidcPeer idp;
    // Created second, so its runner passes windows of other ports to the one of `idp`. Destruction
    // in reverse order then puts the runners back step by step.
    fltest::EntraPeer entra;
    ASSERT_TRUE(idp.Fake.Started);
    ASSERT_TRUE(entra.Started);
    TfrmManager& m = Create();
    TLoginServerFrame& f = *m.LoginFrameServer;
    struct Case {
        int Mode;
        QString OidcID;
        int GraphLogouts, OidcLogouts;
        QStringList Shown;
    };
    // "gone" names a provider the settings do not hold. No connector can be made and no sign-out
    // is counted, but the stored sign-in is emptied all the same.
    const Case cases[] = {
        {2, "prov-1", 1, 0, {}},
        {3, "prov-1", 0, 1, {}},
        {3, "gone", 0, 0, {"OIDC connector initialization failed."}},
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure: 21, 31 and 30.
        SCOPED_TRACE(c.Mode * 10 + c.GraphLogouts + c.OidcLogouts);
        entra.Logouts = idp.Logouts = 0;
        Shown.clear();
        // Fills all eleven fields again in each pass, since the pass before emptied those of its
        // mode. A field left out of the clearing then shows up as "kept".
        for (QString* v : {&Settings.AzureName, &Settings.AzureUPN, &Settings.AzureIdToken, &Settings.AzureAccessToken,
                           &Settings.AzureRefreshToken, &Settings.AzureUserId, &Settings.AzureTenant,
                           &Settings.OidcUserName, &Settings.OidcIdToken, &Settings.OidcRefreshToken,
                           &Settings.OidcUserId})
            *v = QStringLiteral("kept");
        idp.Store(Settings, QStringLiteral("prov-1"), QStringLiteral("Corp IdP"), ResponseTypeBit(TResponseType::rtIdToken));
        Settings.OidcID = c.OidcID;
        f.SelectMode(c.Mode);
        f.ModeDisplay();
        ASSERT_EQ(f.edLogin->text(), QStringLiteral("kept"));
        f.btnClearUserName->click();
        EXPECT_TRUE(f.edLogin->text().isEmpty());
        const QStringList azure{Settings.AzureName, Settings.AzureUPN, Settings.AzureIdToken, Settings.AzureAccessToken,
                                Settings.AzureRefreshToken, Settings.AzureUserId, Settings.AzureTenant};
        const QStringList oidc{Settings.OidcUserName, Settings.OidcIdToken, Settings.OidcRefreshToken, Settings.OidcUserId};
        // Clearing is limited to the chosen mode. In mode 2 the seven Azure fields are empty and
        // the four OpenID ones still read "kept"; in mode 3 it is the other way round.
        EXPECT_EQ(azure, QStringList(7, c.Mode == 2 ? QString() : QStringLiteral("kept")));
        EXPECT_EQ(oidc, QStringList(4, c.Mode == 3 ? QString() : QStringLiteral("kept")));
        EXPECT_EQ(entra.Logouts, c.GraphLogouts);
        EXPECT_EQ(idp.Logouts, c.OidcLogouts);
        EXPECT_EQ(Shown, c.Shown);
        EXPECT_TRUE(f.layUserName->isHidden()) << "no stored name, no user row";
    }
}

// Cache files named by what the server sent stay inside the identity-provider folder.
TEST_F(IdentitySignOnTest, ProviderCacheFilesStayInTheirFolder)
{
    // The name is put in lower case, and slashes, backslashes and control characters turn into
    // `_`, so "../../etc/x" becomes ".._.._etc_x". An empty name, "." and ".." become a single
    // `_`, which together with the suffix gives "__config.json". Dots in a longer name such as
    // "..a" stay, as they cannot leave the folder without a separator. The literal with `\x01` is
    // split because the `c` would otherwise belong to the hex escape.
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
    fltest::OidcPeer idp;
    idp.Store(Settings, QStringLiteral("p-1"), QStringLiteral("../Evil"), ResponseTypeBit(TResponseType::rtIdToken));
    Settings.OidcID = QStringLiteral("p-1");
    Settings.AzureTenant = QStringLiteral("../Tenant");
    TfrmManager& m = Manager ? *Manager : Create();
    // The same rule seen through the connectors: the OpenID files are named by the provider's
    // display name, not by its id, and the Graph files by the stored tenant.
    std::unique_ptr<TOidcConnector> o = m.InitOidcConnector();
    EXPECT_EQ(o->ConfigFile, DataFolder() + "/OIDC/.._evil_config.json");
    EXPECT_EQ(o->PublicKeysFile, DataFolder() + "/OIDC/.._evil_keys.json");
    std::unique_ptr<TFLGraphConnector> g = m.InitGraphConnector();
    EXPECT_EQ(g->ConfigFile, DataFolder() + "/OIDC/.._tenant_config.json");
    EXPECT_EQ(g->PublicKeysFile, DataFolder() + "/OIDC/.._tenant_keys.json");
}

// Without security keys (libfido2 not loaded) the passkey sign-on says so and asks the server
// for nothing.
TEST_F(IdentitySignOnTest, PasskeySignOnWithoutWebAuthnSaysSo)
{
    StartFake().SetUser("anna", Anna());
    // Has to come before the sign-on, which checks for WebAuthn first. The missing challenge
    // packet below shows that the check precedes any passkey request to the server.
    SetWebAuthnNotLoaded();
    Options().SignOnMode = 5;
    Signed();
    EXPECT_FALSE(ServerSignedOn);
    QStringList texts;
    for (const auto& d : Dialogs)
        texts << d.Title << d.Text << d.Expanded;
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("OS does not support WebAuthn."))) << texts.join('|').toStdString();
    EXPECT_TRUE(SignOns(csSignOnPasskeyChallenge).empty());
}

// The sign-on reaches the security keys only while libfido2 is loaded; a test's calls replace
// them until two empty calls return to the keys, and "not loaded" holds even with libfido2 there.
TEST(WebAuthnCalls, FollowTheLibraryUnlessReplaced)
{
    const bool was = fl::WebAuthnAvailable();
    // This test has no fixture, so the guard puts back the calls and the availability found at the
    // start, also when a check ends the test early.
    auto restore = qScopeGuard([was] {
        SetWebAuthnCalls({}, {});
        fl::SetWebAuthnAvailable(was);
    });
    const TWebAuthnCall mine = [](QWidget*, const QByteArray& options) { return QString::fromUtf8(options); };
    enum TSetUp { Library, Replaced, NotLoaded, ReplacedThenCleared };
    // `Loaded` follows the library in the `Library` and `ReplacedThenCleared` rows, is true with
    // replaced calls and false after "not loaded". With {Replaced, false}, for example, calls are
    // there although libfido2 is not.
    const struct {
        TSetUp SetUp;
        bool Available;
        bool Loaded;
        bool Mine;
    } cases[] = {
        {Library, true, true, false},         {Library, false, false, false},
        {Replaced, false, true, true},        {Replaced, true, true, true},
        {NotLoaded, true, false, false},      {NotLoaded, false, false, false},
        {ReplacedThenCleared, true, true, false}, {ReplacedThenCleared, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "set-up " << c.SetUp << ", libfido2 " << c.Available);
        // Each row starts from the library's calls, so its result does not depend on the row
        // before.
        SetWebAuthnCalls({}, {});
        fl::SetWebAuthnAvailable(c.Available);
        if (c.SetUp == Replaced || c.SetUp == ReplacedThenCleared) SetWebAuthnCalls(mine, mine);
        if (c.SetUp == ReplacedThenCleared) SetWebAuthnCalls({}, {});
        if (c.SetUp == NotLoaded) SetWebAuthnNotLoaded();
        EXPECT_EQ(WebAuthnLoaded(), c.Loaded);
        EXPECT_EQ(bool(GetWebAuthnAssertionCall()), c.Loaded);
        EXPECT_EQ(bool(MakeWebAuthnCredentialCall()), c.Loaded);
        // The callables cannot be compared directly, so the type of the target tells them apart:
        // it equals that of `mine` just when the test's lambda is installed.
        if (c.Loaded) {
            // The test's calls answer with the options; the library's are the security-key code.
            EXPECT_EQ(GetWebAuthnAssertionCall().target_type() == mine.target_type(), c.Mine);
            EXPECT_EQ(MakeWebAuthnCredentialCall().target_type() == mine.target_type(), c.Mine);
        }
        if (c.Mine) {
            // Called for the test's own lambda alone, since the library's call would turn to a
            // real security key.
            EXPECT_EQ(GetWebAuthnAssertionCall()(nullptr, "{}"), QStringLiteral("{}"));
        }
    }
}
