// The OpenID Connect connector against a TLS fake provider: the redirects that end (or do not end)
// a sign-in, the token requests, discovery and its day cache, bad answers, and the directory
// queries of the provider kinds.
#include "identity/flOidcKinds.h"
#include "tests/identity/OidcFakes.h"
#include "tests/identity/TestSigner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace fltest;

namespace {

// Nothing has to listen here: Browse hands addresses to the connector directly and no page is
// loaded.
const QString kRedirect = QStringLiteral("http://127.0.0.1:45999/cb");

// Googletest builds a new fixture for each test, so provider, signer and folder are never shared
// between tests. The members are public because the case tables reach them through an
// OidcConnectorTest reference, which protected access would not allow from the derived test
// classes.
class OidcConnectorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(Fake.Started);
        // These are the answers of a healthy provider. A test that needs another one sets the same
        // path again before the connector asks for it.
        Fake.Route("/.well-known/openid-configuration", FakeProvider::Json(Fake.Discovery()));
        Fake.Route("/jwks", FakeProvider::Json({{"keys", QJsonArray{Signer.Jwk()}}}));
    }
    // The runner installed by Browse captures this fixture, so it must be removed before the
    // fixture is destroyed.
    void TearDown() override { fl::SetWebSignInRunner({}); }

    template <typename T = TCustomOidcConnector> std::unique_ptr<T> Make()
    {
        // The connector starts without endpoints; LoadConfig fills them from discovery. The
        // directory queries need only BaseAPI and access_token, so their tests skip that step.
        auto c = std::make_unique<T>();
        c->DiscoveryEndpoint = Fake.Base() + QStringLiteral("/.well-known/openid-configuration");
        c->ClientId = QStringLiteral("client-1");
        c->RedirectURI = kRedirect;
        // Connectors made within one test share these two files. A later one therefore finds what
        // an earlier one cached, unless the test removes the file.
        c->ConfigFile = Dir.filePath(QStringLiteral("OIDC/p_config.json"));
        c->PublicKeysFile = Dir.filePath(QStringLiteral("OIDC/p_keys.json"));
        c->BaseAPI = Fake.Base() + QStringLiteral("/v1/");
        c->access_token = QStringLiteral("directory-token");
        return c;
    }
    QJsonObject Claims(const QString& nonce) const
    {
        // Issuer and audience must match the fake's discovery document and the ClientId set in
        // Make, or each token would be refused before the claim under test matters.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonObject c{{"iss", Fake.Base()}, {"aud", "client-1"}, {"sub", "u-17"}, {"preferred_username", "ann@example.test"},
                      {"iat", now}, {"exp", now + 600}};
        // A null string leaves the claim out. An empty but non-null string would write an empty
        // "nonce".
        if (!nonce.isNull()) c["nonce"] = nonce;
        return c;
    }
    // The token endpoint answers with an id token of these claims.
    void TokenEndpointIdToken(const QJsonObject& claims)
    {
        // The nonce is known only when the authorization request exists, so callers set this route
        // from inside the Browse callback, before the connector exchanges the code.
        Fake.Route("/token", FakeProvider::Json({{"access_token", "at-1"}, {"refresh_token", "rt-1"}, {"id_token", Signer.Sign(claims)}}));
    }
    // The sign-in window stands in as a list of addresses the browser is sent to after the
    // authorization request (made from its state and nonce); the user closes it after the last.
    void Browse(std::function<QStringList(const QUrlQuery& authorization)> addresses)
    {
        // The callback is copied into the runner, because Login calls it after Browse has
        // returned.
        fl::SetWebSignInRunner([this, addresses](const fl::TWebSignInRequest& r) {
            // Kept so that a test can examine the authorization request after Login, even after a
            // failed one.
            StartUrl = r.StartUrl;
            for (const QString& a : addresses(QUrlQuery(r.StartUrl))) {
                // Ok ends the sign-in with success and Cancel without. Any other value means the
                // page is of no interest, and the next address is tried.
                const fl::TWebNavigation n = r.OnNavigate(QUrl(a));
                if (n == fl::TWebNavigation::Ok) return true;
                if (n == fl::TWebNavigation::Cancel) return false;
            }
            // Running out of addresses stands for the user closing the window.
            return false;
        });
    }

    // Members are built in this order and destroyed in reverse, so the guard is in place before
    // the provider starts and until after it is gone.
    OidcEnvironmentGuard Env;
    FakeProvider Fake;
    TestSigner Signer{QStringLiteral("k1")};
    QTemporaryDir Dir;
    QUrl StartUrl;
};

// Returns the value still percent-encoded, so tests can compare the exact encoding sent. A missing
// name gives an empty string, just like an empty value.
QString Q(const QUrlQuery& q, const char* name)
{
    return q.queryItemValue(QLatin1String(name), QUrl::FullyEncoded);
}

} // namespace

// Every redirect case of one sign-in: only the configured address with this sign-in's state ends
// it, a front-channel id token must carry the nonce, a code is exchanged with its verifier.
TEST_F(OidcConnectorTest, RedirectsThatEndOrDoNotEndTheSignIn)
{
    // The sign-in and the tokens are judged separately. LoginOk with Valid false means that the
    // window ended properly but ValidateTokens then refused the id token.
    struct Case {
        const char* Name;
        bool CodeOnly;
        // State and nonce differ for each sign-in, so an address can be built only from the actual
        // request, not written down beforehand.
        std::function<QStringList(const QUrlQuery&, OidcConnectorTest&)> Addresses;
        bool LoginOk;
        bool Valid;
        const char* LastError; // prefix, when not null
        int TokenRequests;
    };
    const Case cases[] = {
        {"fragment with id token and code: no token request", false,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // The id token is already in the fragment, so the code beside it is left unused and
             // the token endpoint sees no request.
             return QStringList{kRedirect + "#code=c-1&id_token=" + t.Signer.Sign(t.Claims(Q(q, "nonce"))) + "&state=" + Q(q, "state")};
         },
         true, true, nullptr, 0},
        {"a wrong state ends with Cancel though an id token follows", false,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // The nonce is the right one here, so only the state can cause the refusal.
             return QStringList{kRedirect + "#state=forged&id_token=" + t.Signer.Sign(t.Claims(Q(q, "nonce")))};
         },
         false, false, "The sign-in answer does not belong", 0},
        {"a code at another address does not end the sign-in", true,
         [](const QUrlQuery& q, OidcConnectorTest&) {
             // Both addresses carry the right state. The first differs in scheme, host and port,
             // the second only in its port, 45998 instead of 45999. Browse passes over both and
             // ends as a closed window.
             return QStringList{"https://elsewhere.test/cb#code=c-2&state=" + Q(q, "state"),
                                "http://127.0.0.1:45998/cb#code=c-2&state=" + Q(q, "state")};
         },
         false, false, "The sign-in was canceled: the sign-in window was closed.", 0},
        {"the provider's page loaded, then the window closed", false,
         [](const QUrlQuery&, OidcConnectorTest& t) { return QStringList{t.Fake.Base() + "/interaction/x1"}; },
         false, false, "The sign-in was canceled: the sign-in window was closed.", 0},
        {"an error reply: the decoded description and the address", false,
         [](const QUrlQuery& q, OidcConnectorTest&) {
             // The error comes in the query, not in the fragment. "%20" and "+" both become a
             // space, and the address in the message is shown without its query.
             return QStringList{kRedirect + "?error=access_denied&error_description=User%20said+no&state=" + Q(q, "state")};
         },
         false, false, "User said no\r\nhttp://127.0.0.1:45999/cb", 0},
        {"an id token without this sign-in's nonce", false,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // Login succeeds because state and address are right; the nonce is compared only in
             // ValidateTokens.
             return QStringList{kRedirect + "#id_token=" + t.Signer.Sign(t.Claims("other")) + "&state=" + Q(q, "state")};
         },
         true, false, "Invalid ID Token. It does not belong to this sign-in (nonce).", 0},
        {"code only: exchanged", true,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // The route must be in place before the address is returned, since accepting that
             // address leads to the exchange.
             t.TokenEndpointIdToken(t.Claims(Q(q, "nonce")));
             return QStringList{kRedirect + "#code=c-3&state=" + Q(q, "state")};
         },
         true, true, nullptr, 1},
        // The exchange sent the nonce too: its id token must carry it as the browser's must.
        {"code exchanged for an id token with another nonce", true,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // The state matches, so the code is accepted and exchanged: one token request is made
             // even though the result is refused.
             t.TokenEndpointIdToken(t.Claims("other"));
             return QStringList{kRedirect + "#code=c-4&state=" + Q(q, "state")};
         },
         true, false, "Invalid ID Token. It does not belong to this sign-in (nonce).", 1},
        {"code exchanged for an id token without a nonce", true,
         [](const QUrlQuery& q, OidcConnectorTest& t) {
             // The null string leaves the nonce out altogether. A missing nonce must count the
             // same as a wrong one.
             t.TokenEndpointIdToken(t.Claims(QString()));
             return QStringList{kRedirect + "#code=c-5&state=" + Q(q, "state")};
         },
         true, false, "Invalid ID Token. It does not belong to this sign-in (nonce).", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Token requests are counted per case, so those of the case before must go.
        Fake.Requests().clear();
        // A new connector starts without tokens or names, which the empty checks at the end of the
        // loop rely on.
        auto o = Make();
        // Without this the connector keeps its default response types.
        if (c.CodeOnly) o->ResponseTypes = ResponseTypeBit(TResponseType::rtCode);
        ASSERT_TRUE(o->LoadConfig()) << o->LastError.toStdString();
        Browse([&](const QUrlQuery& q) { return c.Addresses(q, *this); });
        EXPECT_EQ(o->Login(), c.LoginOk) << o->LastError.toStdString();
        EXPECT_EQ(o->LoggedIn(), c.LoginOk);
        // After a failed sign-in there is nothing to validate, so such cases have Valid set to
        // false and only the empty user_id is checked.
        if (c.LoginOk) {
            EXPECT_EQ(o->ValidateTokens(), c.Valid) << o->LastError.toStdString();
        }
        if (c.LastError) {
            EXPECT_TRUE(o->LastError.startsWith(QString::fromUtf8(c.LastError))) << o->LastError.toStdString();
        }
        EXPECT_EQ(Fake.Count("/token"), c.TokenRequests);
        // The names come from the proven id token: user_id from "sub" and UserName from
        // "preferred_username", as Claims sets them.
        if (c.Valid) {
            EXPECT_EQ(o->user_id, "u-17");
            EXPECT_EQ(o->UserName, "ann@example.test");
        } else {
            EXPECT_TRUE(o->user_id.isEmpty());
        }
        // The redirect never carries a refresh token, so without a token request there can be
        // none.
        if (c.TokenRequests == 0) {
            EXPECT_TRUE(o->refresh_token.isEmpty());
        }
    }
}

// The authorization request: fresh 32-byte state and nonce per sign-in, PKCE S256 whenever a
// code is asked for, the kinds' extra parameter; the exchange sends the verifier of the challenge.
TEST_F(OidcConnectorTest, AuthorizationRequestAndCodeExchange)
{
    // The '&' and '+' in the refresh token are there to test its encoding further down. No id
    // token is needed, as this test does not validate one.
    Fake.Route("/token", FakeProvider::Json({{"access_token", "at-1"}, {"refresh_token", "r&t+1"}}));
    QStringList states;
    for (bool entra : {false, true}) {
        // Both branches are converted to the base pointer, because the conditional operator needs
        // one common type.
        std::unique_ptr<TOidcConnector> o = entra ? std::unique_ptr<TOidcConnector>(Make<TEntraOidcConnector>())
                                                  : std::unique_ptr<TOidcConnector>(Make());
        o->ResponseTypes = ResponseTypeBit(TResponseType::rtCode);
        // Replaces the default scopes of the kind, so that the same expectation holds for both
        // connectors.
        o->Scopes = QStringList{"openid", "profile"};
        ASSERT_TRUE(o->LoadConfig());
        // The code arrives percent-encoded as "c%2B1". It must reach the token endpoint in the
        // same form, neither decoded to "c+1" nor encoded again to "c%252B1".
        Browse([](const QUrlQuery& q) { return QStringList{kRedirect + "#code=c%2B1&state=" + Q(q, "state")}; });
        Fake.Requests().clear();
        ASSERT_TRUE(o->Login()) << o->LastError.toStdString();
        const QUrlQuery q(StartUrl);
        EXPECT_EQ(Q(q, "response_type"), "code");
        EXPECT_EQ(Q(q, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A45999%2Fcb");
        EXPECT_EQ(Q(q, "scope"), "openid+profile");
        EXPECT_EQ(Q(q, "response_mode"), "fragment");
        EXPECT_EQ(Q(q, "code_challenge_method"), "S256");
        // The generic kind sends no "prompt", which Q reports as an empty string.
        EXPECT_EQ(Q(q, "prompt"), entra ? "select_account" : "");
        for (const char* name : {"state", "nonce"}) {
            EXPECT_EQ(fl::JoseBase64UrlDecode(Q(q, name).toLatin1()).size(), 32) << name;
            states << Q(q, name);
        }
        ASSERT_EQ(Fake.Count("/token"), 1);
        // A form body has the same name=value&name=value shape as a URL query, so QUrlQuery can
        // read it.
        const QUrlQuery body(QString::fromLatin1(Fake.Requests().last().Body));
        EXPECT_EQ(Q(body, "grant_type"), "authorization_code");
        EXPECT_TRUE(Fake.Requests().last().Body.contains("&code=c%2B1&")) << "the code goes as received";
        const QByteArray verifier = Q(body, "code_verifier").toLatin1();
        // This is the S256 rule worked out again: the challenge is the base64url text of the
        // SHA-256 of the verifier's characters. A provider refuses the code if the two do not fit.
        EXPECT_EQ(fl::JoseBase64UrlEncode(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)),
                  Q(q, "code_challenge").toLatin1());
        EXPECT_EQ(o->refresh_token, "r&t+1");
        // The refresh sends the token form-encoded.
        Fake.Requests().clear();
        EXPECT_TRUE(o->RefreshToken());
        // "r&t+1" becomes "r%26t%2B1". A bare '&' would end the value after "r", and a bare '+'
        // would be read as a space.
        EXPECT_TRUE(Fake.Requests().last().Body.contains("&refresh_token=r%26t%2B1&"));
    }
    states.removeDuplicates();
    // Two sign-ins with a state and a nonce each give four values; fewer would mean that one was
    // used twice.
    EXPECT_EQ(states.size(), 4);
    // Without the code type no verifier is asked for.
    auto o = Make();
    o->ResponseTypes = ResponseTypeBit(TResponseType::rtIdToken);
    ASSERT_TRUE(o->LoadConfig());
    // No address follows, so Login fails at once, but Browse has already stored the StartUrl the
    // checks below need.
    Browse([](const QUrlQuery&) { return QStringList(); });
    EXPECT_FALSE(o->Login());
    EXPECT_FALSE(QUrlQuery(StartUrl).hasQueryItem("code_challenge"));
    EXPECT_EQ(Q(QUrlQuery(StartUrl), "response_type"), "id_token");
}

// Id tokens that fail say which check failed: issuer, audience, authorized party, expiry, not
// before, unknown key, a changed byte of the signature, a damaged token.
TEST_F(OidcConnectorTest, IdTokenChecks)
{
    // Time passing during the test only makes "now - 1" older, while "now + 60" leaves a minute
    // before the token of the not-before case becomes valid.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString audience = QStringLiteral("Invalid ID Token. It was issued for another application (audience).");
    const QString party = QStringLiteral("Invalid ID Token. It was issued to another application (authorized party).");
    const QString issuer = QStringLiteral("Invalid ID Token. It was not issued by this identity provider (issuer).");
    const QString expired =
        QStringLiteral("Invalid ID Token. It has expired or names no expiry time (is the computer's clock right?).");
    const QString notYet = QStringLiteral("Invalid ID Token. It is not valid yet (is the computer's clock right?).");
    const QString signature = QStringLiteral("Invalid ID Token. Its signature is not valid (signature).");
    const QString noKey = QStringLiteral("Invalid ID Token. The identity provider publishes no key for its signature (key id).");
    auto sign = [this](QJsonObject claims, QJsonObject header = {}) { return Signer.Sign(claims, header); };
    // Changes the fifth character from the end and not the last one. The last may hold unused
    // bits, and altering those would make the text invalid base64url instead of the signature
    // wrong. Choosing between 'A' and 'B' ensures that the character really changes.
    auto changedByte = [this](QJsonObject claims) {
        QString token = Signer.Sign(claims);
        token[token.size() - 5] = token[token.size() - 5] == 'A' ? 'B' : 'A';
        return token;
    };
    struct Case {
        const char* Name;
        std::function<QString(QJsonObject)> Token;
        QString Error; // empty: valid
    };
    // Several rows pair a near miss with the rule it breaks. A right "azp" does not make up for a
    // wrong "aud", an audience array passes if it holds the client, and a missing "exp" counts as
    // expired.
    const Case cases[] = {
        {"as issued", [&](QJsonObject c) { return sign(c); }, {}},
        {"audience in other letter case", [&](QJsonObject c) { c["aud"] = "CLIENT-1"; return sign(c); }, audience},
        {"authorized party in other letter case", [&](QJsonObject c) { c["azp"] = "Client-1"; return sign(c); }, party},
        {"audience array holding the client", [&](QJsonObject c) { c["aud"] = QJsonArray{"x", "client-1"}; return sign(c); }, {}},
        {"another issuer", [&](QJsonObject c) { c["iss"] = "https://other.test"; return sign(c); }, issuer},
        {"another client's audience", [&](QJsonObject c) { c["aud"] = "client-2"; c["azp"] = "client-1"; return sign(c); }, audience},
        {"authorized party of another client", [&](QJsonObject c) { c["azp"] = "client-2"; return sign(c); }, party},
        {"expired a second ago", [&](QJsonObject c) { c["exp"] = now - 1; return sign(c); }, expired},
        {"not valid before a minute from now", [&](QJsonObject c) { c["nbf"] = now + 60; return sign(c); }, notYet},
        {"no expiry", [&](QJsonObject c) { c.remove("exp"); return sign(c); }, expired},
        {"a changed byte of the signature", changedByte, signature},
        {"a key id the provider does not publish", [&](QJsonObject c) { return sign(c, {{"kid", "unknown"}}); }, noKey},
        {"not a token", [](QJsonObject) { return QStringLiteral("not.a-token"); }, QStringLiteral("Invalid ID Token. It cannot be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto o = Make();
        ASSERT_TRUE(o->LoadConfig());
        // The token is set directly and no sign-in takes place, so there is no nonce to compare
        // and the claims carry none.
        o->id_token = c.Token(Claims(QString()));
        EXPECT_EQ(o->ValidateIdToken(), c.Error.isEmpty()) << o->LastError.toStdString();
        if (!c.Error.isEmpty()) {
            // The whole text is compared, because the word in brackets tells the user which check
            // failed.
            EXPECT_EQ(o->LastError, c.Error);
            EXPECT_TRUE(o->user_id.isEmpty()) << "names are taken only from a proven token";
        }
    }
    auto o = Make();
    ASSERT_TRUE(o->LoadConfig());
    // The claims as ASCII JSON text; a damaged token gives the failure's text instead.
    QJsonObject named = Claims(QString());
    // The literal is split because 'e' is a hex digit: written in one piece, "\xa9e" would be read
    // as a single escape.
    named["name"] = QString::fromUtf8("Ren\xc3\xa9" "e");
    o->id_token = Signer.Sign(named);
    EXPECT_TRUE(o->GetClaims().contains(QLatin1String("\"Ren\\u00e9e\""))) << o->GetClaims().toStdString();
    o->id_token = "not.a-token";
    EXPECT_FALSE(o->GetClaims().startsWith('{'));
    o->id_token.clear();
    // An empty token has its own message and is not reported as an unreadable one.
    EXPECT_FALSE(o->ValidateIdToken());
    EXPECT_EQ(o->LastError, "Empty ID Token.");
}

// Entra's common endpoints name "{tenantid}" in their issuer: the token's "tid" fills it, and
// only a GUID may.
TEST_F(OidcConnectorTest, EntraIssuerTakesTheTokensTenant)
{
    QJsonObject discovery = Fake.Discovery();
    // The braces are literal text in the issuer, which has to be filled in before it can be
    // compared.
    discovery["issuer"] = "https://login.test/{tenantid}/v2.0";
    // Must come before the first LoadConfig: later connectors in this test share the cached file
    // and would otherwise read the normal issuer.
    Fake.Route("/.well-known/openid-configuration", FakeProvider::Json(discovery));
    const QString tenant = "0f6c1a5e-8d7b-4c3a-9e2f-1b2c3d4e5f60";
    // In the first row "tid" fills the template and the result equals "iss". The second fails
    // because the unfilled template is no valid issuer. The third would match once filled, but
    // "common" is no GUID. In the last row "iss" names another tenant than "tid".
    const struct {
        QString Tid, Iss;
        bool Valid;
    } cases[] = {
        {tenant, "https://login.test/" + tenant + "/v2.0", true},
        {tenant, "https://login.test/{tenantid}/v2.0", false},
        {"common", "https://login.test/common/v2.0", false},
        {tenant, "https://login.test/11111111-2222-3333-4444-555555555555/v2.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Iss.toStdString());
        auto o = Make<TEntraOidcConnector>();
        ASSERT_TRUE(o->LoadConfig());
        QJsonObject claims = Claims(QString());
        claims["iss"] = c.Iss;
        claims["tid"] = c.Tid;
        // Claims also sets "sub" to "u-17", so "object-1" in the result shows that this kind takes
        // the id from "oid".
        claims["oid"] = "object-1";
        claims["name"] = "Ann";
        o->id_token = Signer.Sign(claims);
        EXPECT_EQ(o->ValidateIdToken(), c.Valid) << o->LastError.toStdString();
        if (c.Valid) {
            EXPECT_EQ(o->user_id + "|" + o->UserName, "object-1|Ann");
        }
    }
}

// Discovery and keys are cached for the calendar day: yesterday's file is fetched again, today's
// is used; a 404 page is no configuration and leaves LastError; a rotated key is fetched once.
TEST_F(OidcConnectorTest, DayCache)
{
    // The two times are 00:01 today and 23:59 yesterday. What counts is the date and not the age:
    // a file minutes old is fetched again if midnight lies between.
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 1));
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59));
    for (const auto& [when, fetches] : {std::pair{yesterday, 1}, std::pair{today, 0}}) {
        auto o = Make();
        // The test writes this file itself, before the connector has had a chance to create the
        // folder.
        QDir().mkpath(QFileInfo(o->ConfigFile).absolutePath());
        QJsonObject cached = Fake.Discovery();
        // A marker that only the cached copy contains, so the endpoint found after loading tells
        // which source was used.
        cached["authorization_endpoint"] = Fake.Base() + "/cached-auth";
        QFile f(o->ConfigFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(cached).toJson());
        f.close();
        // The time is set only after the content has been written and closed, as writing would set
        // it to now.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();
        Fake.Requests().clear();
        ASSERT_TRUE(o->LoadConfig());
        EXPECT_EQ(Fake.Count("/.well-known/openid-configuration"), fetches) << when.toString().toStdString();
        // With no fetch the marker must be there; after a fetch the fake's own document has
        // replaced it.
        EXPECT_EQ(o->authorization_endpoint.endsWith("/cached-auth"), fetches == 0);
        // The written file is private and in a private folder.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        // In the second pass the test truncates the file left by the first, which keeps that
        // file's permissions.
        EXPECT_FALSE(QFileInfo(o->ConfigFile).permissions() & others);
    }
    {
        // With today's file gone, the connector has to ask the provider.
        QFile::remove(Dir.filePath("OIDC/p_config.json"));
        Fake.Route("/.well-known/openid-configuration", FakeProvider::Raw(404, "Not Found", "<html>gone</html>"));
        auto o = Make();
        // A value set beforehand shows that the call leaves LastError alone. A caller must
        // therefore go by the return value, since the text may belong to an earlier failure.
        o->LastError = "before";
        EXPECT_FALSE(o->LoadConfig());
        EXPECT_EQ(o->LastError, "before");
    }
    // A rotated key: the same-day key file lacks it, one download brings it.
    Fake.Route("/.well-known/openid-configuration", FakeProvider::Json(Fake.Discovery()));
    auto o = Make();
    ASSERT_TRUE(o->LoadConfig());
    o->id_token = Signer.Sign(Claims(QString()));
    // The first validation fetches the key set and stores it, which the next count of zero depends
    // on.
    ASSERT_TRUE(o->ValidateIdToken()) << o->LastError.toStdString();
    Fake.Requests().clear();
    ASSERT_TRUE(o->ValidateIdToken());
    EXPECT_EQ(Fake.Count("/jwks"), 0) << "today's key file holds the key";
    TestSigner rotated(QStringLiteral("k2"));
    // The provider now publishes only "k2", while the key file on disk still holds only "k1".
    Fake.Route("/jwks", FakeProvider::Json({{"keys", QJsonArray{rotated.Jwk()}}}));
    o->id_token = rotated.Sign(Claims(QString()));
    ASSERT_TRUE(o->ValidateIdToken()) << o->LastError.toStdString();
    // The second validation finds "k2" in the refreshed file, so the total stays at one download.
    ASSERT_TRUE(o->ValidateIdToken());
    EXPECT_EQ(Fake.Count("/jwks"), 1);
}

// Bad answers from the provider end with a clear message in time and change nothing.
TEST_F(OidcConnectorTest, BadDiscoveryAnswers)
{
    // The document is complete and only one endpoint is not https, so the message has to name that
    // endpoint.
    QJsonObject plain = Fake.Discovery();
    plain["token_endpoint"] = "http://127.0.0.1:1/token";
    FakeHttpReply stalled;
    stalled.NoReply = true;
    struct Case {
        const char* Name;
        FakeHttpReply Reply;
        // A part of the expected message, not the whole text.
        const char* Message;
        int TimeoutMs;
    };
    // Only the stalled case has a short limit. The others keep 60 seconds, so a timeout cannot be
    // mistaken for the failure they test.
    const Case cases[] = {
        {"damaged JSON", FakeProvider::Raw(200, "OK", R"({"authorization_endpoint": "https://x/auth", )"), "not valid JSON", 60000},
        {"50 MiB", FakeProvider::Raw(200, "OK", QByteArray(50 * 1024 * 1024, ' ')), "too large", 60000},
        {"stalled", stalled, "did not answer in time", 2000},
        {"an endpoint over http", FakeProvider::Json(plain), "not https (token_endpoint)", 60000},
        {"error status without a body", FakeProvider::Raw(503, "Service Unavailable", ""), "Service Unavailable", 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // This setting is not part of the connector, so each case sets its own value.
        OidcEnvironment().TimeoutMs = c.TimeoutMs;
        // A configuration cached earlier would be used instead of the bad answer.
        QFile::remove(Dir.filePath("OIDC/p_config.json"));
        Fake.Route("/.well-known/openid-configuration", c.Reply);
        auto o = Make();
        // Stands for a session already in place, which a failed discovery must not damage.
        o->refresh_token = "kept";
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(o->LoadConfig());
        EXPECT_LT(t.elapsed(), 60000);
        if (c.Message) {
            EXPECT_TRUE(o->LastError.contains(QLatin1String(c.Message))) << o->LastError.toStdString();
        }
        // Nothing is taken over in part: in the http case the other endpoints are fine, yet they
        // stay empty as well.
        EXPECT_TRUE(o->authorization_endpoint.isEmpty());
        EXPECT_TRUE(o->token_endpoint.isEmpty());
        EXPECT_EQ(o->refresh_token, "kept");
    }
    auto o = Make();
    // The scheme alone decides here; the message must be about https and not about a failed
    // connection.
    o->DiscoveryEndpoint = "http://127.0.0.1:1/.well-known/openid-configuration";
    EXPECT_FALSE(o->LoadConfig());
    EXPECT_TRUE(o->LastError.contains("must be https")) << o->LastError.toStdString();
}

// Token answers: errors by description or status, damaged JSON, and no secret in the message.
TEST_F(OidcConnectorTest, TokenAnswers)
{
    struct Case {
        const char* Name;
        FakeHttpReply Reply;
        bool Ok;
        // Empty where no particular text is expected.
        QString Message;
    };
    // The description is preferred to the error code, and the status text serves when there is no
    // body. A reply with status 200 and valid JSON still fails if it holds no token.
    const Case cases[] = {
        {"tokens", FakeProvider::Json({{"access_token", "at"}, {"id_token", "it"}}), true, QString()},
        {"error description", FakeProvider::Json({{"error", "invalid_grant"}, {"error_description", "grant expired"}}, 400, "Bad Request"),
         false, "grant expired"},
        {"refusal without description", FakeProvider::Json({{"error", "invalid_grant"}, {"refresh_token", "echo"}}, 400, "Bad Request"),
         false, "invalid_grant"},
        {"status without body", FakeProvider::Raw(401, "Unauthorized", ""), false, "Unauthorized"},
        {"damaged JSON", FakeProvider::Raw(200, "OK", "{\"access_token\": "), false, "not a JSON object"},
        {"no token at all", FakeProvider::Json({{"token_type", "Bearer"}}), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.Route("/token", c.Reply);
        auto o = Make();
        // Supplies the token endpoint, without which the refresh has no address.
        ASSERT_TRUE(o->LoadConfig());
        o->refresh_token = "old-refresh";
        EXPECT_EQ(o->RefreshToken(), c.Ok);
        if (!c.Message.isEmpty()) {
            EXPECT_TRUE(o->LastError.contains(c.Message)) << o->LastError.toStdString();
        }
        // Neither the token sent nor the "echo" in a provider's refusal may show up in the
        // message, which can end up on screen or in a log.
        EXPECT_FALSE(o->LastError.contains("old-refresh"));
        EXPECT_FALSE(o->LastError.contains("echo"));
    }
    auto o = Make();
    EXPECT_FALSE(o->RefreshToken()) << "no refresh token: nothing sent";
    // The call returns false without touching LastError, so having no refresh token is not
    // reported as an error.
    o->LastError = "unchanged";
    EXPECT_FALSE(o->RefreshToken());
    EXPECT_EQ(o->LastError, "unchanged");
}

// ---- directory queries ------------------------------------------------------------------------

namespace {
// A page without a "next" link is the last one, and an empty next produces exactly that.
QJsonObject PingPage(const QJsonArray& users, const QString& next)
{
    QJsonObject page{{"_embedded", QJsonObject{{"users", users}}}};
    if (!next.isEmpty()) page["_links"] = QJsonObject{{"next", QJsonObject{{"href", next}}}};
    return page;
}
// Each field is derived from the id, so a mixed-up field is easy to see: "c" gives "c-name", "Gc"
// and "Fc".
QJsonObject PingUser(const QString& id)
{
    return {{"id", id}, {"username", id + "-name"}, {"email", id + "@example.test"},
            {"name", QJsonObject{{"given", "G" + id}, {"family", "F" + id}}}, {"enabled", false}};
}
} // namespace

TEST_F(OidcConnectorTest, PingUsersOverThreePagesInOrder)
{
    // The next links are complete addresses on the fake, as the connector is expected to follow
    // them.
    Fake.Route("/v1/users?", FakeProvider::Json(PingPage({PingUser("a"), PingUser("b")}, Fake.Base() + "/v1/users?page=2")));
    Fake.Route("/v1/users?page=2", FakeProvider::Json(PingPage({PingUser("c")}, Fake.Base() + "/v1/users?page=3")));
    Fake.Route("/v1/users?page=3", FakeProvider::Json(PingPage({PingUser("d")}, QString())));
    auto o = Make<TPingOidcConnector>();
    QList<int> progress;
    std::unique_ptr<TOidcUsers> users;
    o->OnProgress = [&](TOidcConnector* sender) {
        EXPECT_EQ(sender, o.get());
        // Stores the number of requests made so far, not a mere call count, so that the order of
        // requests and callbacks shows.
        progress << Fake.Requests().size();
    };
    users = o->GetUsers(QString());
    ASSERT_TRUE(users) << o->LastError.toStdString();
    // One callback per page, made after that page's request and before the next one. The list
    // stands in parentheses because the macro would otherwise split it at its commas.
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
    ASSERT_EQ(users->Count(), 4);
    QStringList ids;
    for (int i = 0; i < users->Count(); ++i) ids << (*users)[i].id;
    EXPECT_EQ(ids, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ((*users)[2].name, "c-name");
    EXPECT_EQ((*users)[2].FirstName, "Gc");
    EXPECT_EQ((*users)[2].LastName, "Fc");
    EXPECT_FALSE((*users)[2].Enabled);
    // "C" finds the user "c", and the result is a pointer to the entry in the list, not to a copy.
    EXPECT_EQ(users->FindByObjectId("C"), &(*users)[2]);
    const FakeHttpRequest& r = Fake.Requests().first();
    EXPECT_EQ(r.Header("Authorization"), "Bearer directory-token");
    EXPECT_EQ(r.Header("ConsistencyLevel"), "eventual");
    EXPECT_EQ(r.Header("Accept"), "application/json");
}

// Search texts and ids: the fixed parts as the queries have them, what a URL cannot carry
// percent-encoded; Entra's OData fragment as composed.
TEST_F(OidcConnectorTest, SearchTextsInTheAddress)
{
    struct Case {
        const char* Name;
        std::function<void(OidcConnectorTest&)> Run;
        // The whole request target, compared character by character.
        QByteArray Path;
    };
    // In the reserved-character row, a b"&#?%+ becomes a%20b%22%26%23%3F%25%2B, so nothing in the
    // search text can end the filter or start another parameter. In the Auth0 id the slash becomes
    // %2F and keeps the id in one path segment.
    const Case cases[] = {
        {"PingIdentity user search", [](OidcConnectorTest& t) { t.Make<TPingOidcConnector>()->GetUsers("Ann"); },
         "/v1/users?filter=username%20sw%20%22Ann%22"},
        {"PingIdentity search with reserved characters",
         [](OidcConnectorTest& t) { t.Make<TPingOidcConnector>()->GetUsers("a b\"&#?%+"); },
         "/v1/users?filter=username%20sw%20%22a%20b%22%26%23%3F%25%2B%22"},
        {"PingIdentity group search", [](OidcConnectorTest& t) { t.Make<TPingOidcConnector>()->GetGroups("Ops"); },
         "/v1/groups?&filter=name%20sw%20%22Ops%22"},
        {"PingIdentity member users", [](OidcConnectorTest& t) {
             // Unlike the listings, member queries raise when they fail. The exception is dropped
             // because only the address sent is of interest.
             TOidcGroup g;
             g.id = "g 1";
             try { t.Make<TPingOidcConnector>()->GetMemberUsers(g); } catch (const Exception&) {}
         },
         "/v1/users?filter=memberOfGroups[id%20eq%20%22g%201%22]"},
        {"Auth0 user id", [](OidcConnectorTest& t) { t.Make<TAuth0OidcConnector>()->GetUser("auth0|a/b c"); },
         "/v1/users/auth0%7Ca%2Fb%20c"},
        {"Auth0 search", [](OidcConnectorTest& t) { t.Make<TAuth0OidcConnector>()->GetUsers("jo"); },
         "/v1/users?q=username:jo*&search_engine=v3"},
        {"Entra OData fragment", [](OidcConnectorTest& t) {
             // The caller passes a finished OData fragment, which is appended after "$select"
             // without being encoded.
             t.Make<TEntraOidcConnector>()->GetUsers("$filter=startswith(displayName,'Ann')");
         },
         "/v1/users?$select=accountEnabled,displayName,id,department,mail,mobilePhone,userPrincipalName,userType"
         "&$filter=startswith(displayName,'Ann')"},
        {"Entra group id", [](OidcConnectorTest& t) { t.Make<TEntraOidcConnector>()->GetGroup("g?1"); },
         "/v1/groups/g%3F1?$select=description,displayName,id,groupTypes,securityEnabled,securityIdentifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.Requests().clear();
        c.Run(*this);
        // Exactly one request is expected, so the first is also the one under test.
        ASSERT_EQ(Fake.Requests().size(), 1);
        EXPECT_EQ(Fake.Requests().first().Path.toStdString(), c.Path.toStdString());
    }
}

// Failure styles M, EM, J and S, caught (nil and LastError) or raised, as the kinds use them.
TEST_F(OidcConnectorTest, DirectoryFailureStyles)
{
    struct Case {
        const char* Name;
        FakeHttpReply Reply;
        std::function<bool(TOidcConnector&)> Run; // false: the caught result was empty
        bool Raised;
        QString Message;
    };
    // Gives each run a group of its own, so results of one case cannot reach another.
    auto group = [] {
        auto g = std::make_shared<TOidcGroup>();
        g->id = "g1";
        return g;
    };
    // M takes the "message" of the body, or else the status text with its number. A reply with
    // status 200 but no user array is a failure too, and its body becomes the message. The EM rows
    // raise.
    const Case cases[] = {
        {"M with message", FakeProvider::Json({{"message", "No such user"}}, 404, "Not Found"),
         [](TOidcConnector& o) { return bool(o.GetUsers(QString())); }, false, "No such user"},
        {"M without message", FakeProvider::Json({{"code", 1}}, 404, "Not Found"),
         [](TOidcConnector& o) { return bool(o.GetUsers(QString())); }, false, "Not Found (404)"},
        {"M with damaged JSON", FakeProvider::Raw(200, "OK", "{\"_embedded\":"),
         [](TOidcConnector& o) { return bool(o.GetUsers(QString())); }, false, "not valid JSON"},
        {"M without the array", FakeProvider::Json({{"count", 0}}),
         [](TOidcConnector& o) { return bool(o.GetUsers(QString())); }, false, "{\"count\":0}"},
        {"EM empty body", FakeProvider::Raw(500, "Internal Server Error", ""),
         [group](TOidcConnector& o) { auto g = group(); return o.GetMemberUsers(*g); }, true, "Internal Server Error"},
        {"EM with message", FakeProvider::Json({{"message", "denied"}}, 403, "Forbidden"),
         [group](TOidcConnector& o) { auto g = group(); return o.GetSubGroups(*g); }, true, "denied"},
    };
    // J passes on the body as it came and uses the status text when there is none.
    const Case entra[] = {
        {"J with body", FakeProvider::Json({{"error", QJsonObject{{"code", "Request_ResourceNotFound"}}}}, 404, "Not Found"),
         [](TOidcConnector& o) { return bool(o.GetUser("u1")); }, false, R"({"error":{"code":"Request_ResourceNotFound"}})"},
        {"J empty body, raised", FakeProvider::Raw(401, "Unauthorized", ""),
         [](TOidcConnector& o) { TOidcUser u; u.id = "u1"; return o.GetMemberOf(u); }, true, "Unauthorized"},
        {"M of Entra listing", FakeProvider::Json({{"message", "throttled"}}, 429, "Too Many Requests"),
         [](TOidcConnector& o) { return bool(o.GetGroups(QString())); }, false, "throttled"},
    };
    // S goes by the status alone, so "ignored" in the body must not appear. Group queries raise
    // for this kind even though the reply is a good one.
    const Case auth0[] = {
        {"S before the body", FakeProvider::Json({{"message", "ignored"}}, 404, "Not Found"),
         [](TOidcConnector& o) { return bool(o.GetUser("u1")); }, false, "Not Found (404)"},
        {"S of the listing", FakeProvider::Raw(500, "Internal Server Error", "x"),
         [](TOidcConnector& o) { return bool(o.GetUsers(QString())); }, false, "Internal Server Error (500)"},
        {"groups are not supported", FakeProvider::Json({}),
         [](TOidcConnector& o) { return bool(o.GetGroups(QString())); }, true, "Groups are not supported."},
    };
    auto run = [&](const Case& c, std::unique_ptr<TOidcConnector> o) {
        SCOPED_TRACE(c.Name);
        // The reply is set for the user and group paths together, so a case need not say which one
        // its query uses.
        for (const char* path : {"/v1/users", "/v1/users/u1", "/v1/users/u1/memberOf", "/v1/groups"}) Fake.Route(path, c.Reply);
        Fake.Route("/v1/users?", c.Reply);
        Fake.Route("/v1/groups?", c.Reply);
        o->LastError.clear();
        bool raised = false;
        QString message;
        try {
            // A raised error leaves before this expectation is evaluated, and the message then
            // comes from the exception. If an expected error does not come, the comparison of
            // "raised" below fails.
            EXPECT_FALSE(c.Run(*o));
            message = o->LastError;
        } catch (const Exception& e) {
            raised = true;
            message = e.Message();
        }
        EXPECT_EQ(raised, c.Raised);
        EXPECT_TRUE(message.contains(c.Message)) << message.toStdString();
    };
    // Each table runs against its own kind, because the same query fails in a different style from
    // kind to kind.
    for (const Case& c : cases) run(c, Make<TPingOidcConnector>());
    for (const Case& c : entra) run(c, Make<TEntraOidcConnector>());
    for (const Case& c : auth0) run(c, Make<TAuth0OidcConnector>());
}

// Records: Auth0's "blocked", Entra's membership page and member lists that replace.
TEST_F(OidcConnectorTest, DirectoryRecordsAndMemberships)
{
    // Auth0 answers with a bare array. "blocked" is the opposite of Enabled, and a user without it
    // counts as enabled.
    Fake.Route("/v1/users?", FakeProvider::Raw(200, "OK", R"([{"user_id":"a","name":"A","blocked":true},{"user_id":"b","name":"B"}])"));
    auto auth0 = Make<TAuth0OidcConnector>();
    int progress = 0;
    auth0->OnProgress = [&](TOidcConnector*) { ++progress; };
    auto users = auth0->GetUsers(QString());
    ASSERT_TRUE(users) << auth0->LastError.toStdString();
    ASSERT_EQ(users->Count(), 2);
    EXPECT_FALSE((*users)[0].Enabled);
    EXPECT_TRUE((*users)[1].Enabled);
    EXPECT_EQ(progress, 1);
    TOidcGroup g;
    g.id = "g1";
    Fake.Requests().clear();
    // The kind has no groups, so the call reports failure without asking the server.
    EXPECT_FALSE(auth0->GetMemberOf(g));
    EXPECT_TRUE(Fake.Requests().isEmpty());

    auto entra = Make<TEntraOidcConnector>();
    Fake.Route("/v1/users/u1/memberOf",
               FakeProvider::Json({{"value", QJsonArray{QJsonObject{{"id", "g1"}}, QJsonObject{{"id", "g2"}}}},
                                   {"@odata.nextLink", Fake.Base() + "/v1/users/u1/memberOf?page=2"}}));
    TOidcUser u;
    u.id = "u1";
    // Must be gone afterwards: the result replaces the list and is not added to it.
    u.MemberOf << "stale";
    Fake.Requests().clear();
    EXPECT_TRUE(entra->GetMemberOf(u));
    EXPECT_EQ(u.MemberOf, (QStringList{"g1", "g2"}));
    EXPECT_EQ(Fake.Requests().size(), 1) << "the next link of a membership page is not followed";

    // The last path segment is an OData type cast that limits the members to users.
    Fake.Route("/v1/groups/g1/members/microsoft.graph.user",
               FakeProvider::Json({{"value", QJsonArray{QJsonObject{{"id", "m1"}, {"displayName", "M"}, {"accountEnabled", false},
                                                                    {"department", "Ops"}}}}}));
    // An old member that the answer does not contain has to disappear.
    g.Members().Add().id = "old";
    EXPECT_TRUE(entra->GetMemberUsers(g));
    ASSERT_EQ(g.Members().Count(), 1);
    EXPECT_EQ(g.Members()[0].id, "m1");
    EXPECT_EQ(g.Members()[0].Department, "Ops");
    EXPECT_FALSE(g.Members()[0].Enabled);

    // The generic kind has no directory; it reports no result, or the abstract error.
    // The bearer token is not sent to a directory in clear.
    entra->BaseAPI = "http://127.0.0.1:1/v1/";
    Fake.Requests().clear();
    EXPECT_FALSE(entra->GetUsers(QString()));
    EXPECT_TRUE(entra->LastError.contains("must be https")) << entra->LastError.toStdString();

    auto generic = Make();
    // List queries of the generic kind return an empty result, whereas fetching a single user
    // raises. Callers have to be ready for both.
    EXPECT_FALSE(generic->GetUsers("x"));
    EXPECT_FALSE(generic->GetMemberOf(u));
    EXPECT_THROW(generic->GetUser("x"), EAbstractError);
    EXPECT_THROW(auth0->GetGroup("x"), EAbstractError);
}

TEST(OidcConnectorKinds, FourKindsFoundWithoutRegardToCase)
{
    for (const char* kind : {"OIDC", "PingIdentity", "Auth0", "Entra ID"}) {
        SCOPED_TRACE(kind);
        // Each kind is looked up in its own spelling, in lower case and in upper case, and
        // KindName must return the first of these every time.
        for (const QString& name : {QString::fromLatin1(kind), QString::fromLatin1(kind).toLower(), QString::fromLatin1(kind).toUpper()}) {
            const std::unique_ptr<TOidcConnector> o = NewOidcConnector(name);
            ASSERT_TRUE(o) << name.toStdString();
            EXPECT_EQ(o->KindName(), QString::fromLatin1(kind));
        }
    }
    const std::unique_ptr<TOidcConnector> entra = NewOidcConnector("entra id");
    // These defaults decide which claims name the user after a sign-in: Entra uses "oid" and
    // "name", while PingIdentity keeps "preferred_username" as the name.
    EXPECT_EQ(entra->UserIdClaim, "oid");
    EXPECT_EQ(entra->UserNameClaim, "name");
    EXPECT_EQ(entra->Scopes, (QStringList{"openid", "profile", "offline_access", "User.Read", "Directory.Read.All"}));
    EXPECT_EQ(entra->BaseAPI, "https://graph.microsoft.com/v1.0/");
    EXPECT_EQ(NewOidcConnector("auth0")->UserNameClaim, "name");
    EXPECT_EQ(NewOidcConnector("PINGIDENTITY")->UserNameClaim, "preferred_username");
    // An unknown or null name gives a null pointer and no exception, so callers must test the
    // result.
    EXPECT_FALSE(NewOidcConnector("Other"));
    EXPECT_FALSE(NewOidcConnector(QString()));
}
