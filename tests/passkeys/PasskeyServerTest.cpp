/*
 * Drives the relying-party server class through whole registration and sign-in round trips with an
 * independent authenticator, and checks its challenge bytes and origin matching directly. In a
 * round trip the server first issues options, the helpers send these with any overrides to the
 * authenticator as one JSON object, and the "response" member of its answer goes back to the
 * server as text. The server holds the state between those steps, so options and validation must
 * run on the same object and in that order. Refusal tests compare LastError with exact text, so a
 * changed message breaks them.
 */
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeyServer.h"

#include "PasskeyTestUtil.h"
#include "../support/WebAuthnPeers.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <set>

namespace {

using webauthn_peers::Authenticator;
using webauthn_peers::ToObject;

// Belongs to the default relying party id of NewServer; Register and Assert fill it in when the
// caller gives no origin of its own.
const QString kOrigin = QStringLiteral("https://example.com");

// Builds a server that can issue options at once. Initialize goes before the setters, because on
// the base class it empties the user id and the relying party id.
std::unique_ptr<TFLPasskeyServer> NewServer(const QString& rpId = QStringLiteral("example.com"))
{
    auto server = std::make_unique<TFLPasskeyServer>();
    server->Initialize();
    server->SetRelyingPartyId(rpId);
    server->SetRelyingPartyName(QStringLiteral("Example"));
    server->InitUser(QString(), QStringLiteral("user"), QStringLiteral("dXNlci0x"));
    return server;
}

QJsonObject Options(const std::optional<TJsonNode>& node)
{
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. A
    // missing node is therefore recorded as a failure and the helper goes on with an empty object.
    EXPECT_TRUE(node);
    return node ? ToObject(node->ToJson()) : QJsonObject();
}

// A value that is missing or not an object turns into the text {}, so the server is still called
// and the calling test reports the refusal.
QByteArray Text(const QJsonValue& v)
{
    return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// A registration made by the independent authenticator for server's options.
QJsonObject Register(TFLPasskeyServer& server, const char* fmt, int alg, QJsonObject extra = {})
{
    // The copy in extra is changed, not the caller's object. Members set here replace same-named
    // ones from the caller; only origin is left alone when already present.
    extra["op"] = "register";
    extra["options"] = Options(server.StartClientRegistration());
    if (!extra.contains("origin"))
        extra["origin"] = kOrigin;
    extra["fmt"] = fmt;
    extra["alg"] = alg;
    return Authenticator(extra);
}

QJsonObject Assert(TFLPasskeyServer& server, const QJsonObject& registration, int alg, QJsonObject extra = {})
{
    extra["op"] = "assert";
    // The options are requested inside this helper, so the allow list has to be filled before
    // Assert is called.
    extra["options"] = Options(server.StartClientAssertion());
    if (!extra.contains("origin"))
        extra["origin"] = kOrigin;
    extra["alg"] = alg;
    // Key and id are taken from the registration result, so that the signature belongs to the
    // credential the server has registered.
    extra["private_key"] = registration["private_key"];
    extra["credential_id"] = registration["credential_id"];
    return Authenticator(extra);
}

TEST(PasskeyServer, CreationOptionsWithInitializeDefaults)
{
    auto server = NewServer();
    const std::optional<TJsonNode> options = server->StartClientRegistration();
    ASSERT_TRUE(options) << server->LastError().toStdString();
    const QByteArray text = options->ToJson();
    // The timeout is written as a JSON string, quotes included. Writing it as a number would fail
    // here.
    EXPECT_TRUE(text.contains("\"timeout\":\"60000\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"attestation\":\"none\""));
    EXPECT_TRUE(text.contains("\"authenticatorSelection\":{\"residentKey\":\"required\",\"requireResidentKey\":true,"
                              "\"userVerification\":\"required\"}"));
    // Comparing the start of the text also fixes the member order: rp before user, and
    // displayName, name, id within user.
    EXPECT_TRUE(text.startsWith("{\"publicKey\":{\"rp\":{\"id\":\"example.com\",\"name\":\"Example\"},\"user\":"
                                "{\"displayName\":\"user\",\"name\":\"user\",\"id\":\"dXNlci0x\"}"));

    // Two things are missing here and the user is reported first. Once InitUser has run, the same
    // call goes on to complain about the relying party.
    TFLPasskeyServer empty;
    empty.Initialize();
    EXPECT_FALSE(empty.StartClientRegistration());
    EXPECT_EQ(empty.LastError(), "User was not initialized!");
    empty.InitUser(QString(), QStringLiteral("u"), QStringLiteral("dQ=="));
    // Padding is dropped when the id is stored: "dQ==" becomes "dQ".
    EXPECT_EQ(empty.UserId(), "dQ");
    EXPECT_FALSE(empty.StartClientRegistration());
    EXPECT_EQ(empty.LastError(), "Relaying Party was not initialized!");
}

TEST(PasskeyServer, ChallengesKeepTheirByteRules)
{
    TFLPasskeyServer server;
    std::set<int> seen;
    // Gives 310000 samples (10000 times 31 bytes), about 1200 for each of the 255 values, so a
    // value missing by chance is practically impossible.
    for (int i = 0; i < 10000; ++i) {
        server.InitChallenge();
        const QByteArray c = server.Challenge();
        ASSERT_EQ(c.size(), 32);
        // The first byte has its top bit set. It has a narrower range than the others, so it is
        // checked apart and not added to seen.
        ASSERT_GE(uint8_t(c[0]), 0x80);
        for (int j = 1; j < c.size(); ++j) {
            ASSERT_NE(uint8_t(c[j]), 0xFF) << "challenge " << i << " byte " << j;
            seen.insert(uint8_t(c[j]));
        }
    }
    // Every value from 0 to 254 occurs.
    EXPECT_EQ(seen.size(), 255u);
}

struct Format {
    const char* fmt;
    int alg;
};

class PasskeyServerAuthenticator : public ::testing::TestWithParam<Format> {};

// Registration and sign-in of the independent authenticator, in one and in two steps.
TEST_P(PasskeyServerAuthenticator, RegistrationAndAssertionAreAccepted)
{
    const Format& f = GetParam();
    auto server = NewServer();
    const QJsonObject reg = Register(*server, f.fmt, f.alg);
    ASSERT_TRUE(server->ValidateRegistration(Text(reg["response"]))) << server->LastError().toStdString();
    EXPECT_EQ(server->CredentialId(), reg["credential_id"].toString());
    EXPECT_EQ(server->CoseAlgorithm(), f.alg);
    EXPECT_EQ(server->Transports(), trUSB | trNFC);

    TFLCredential* stored = server->AllowCredentials().Add();
    // Kept in a local because the second server below never sees the registration and must be
    // given the key.
    const QString publicKey = server->PublicKeyString();
    stored->SetId(server->CredentialId());
    stored->SetPK(publicKey);
    stored->SetAlg(server->CoseAlgorithm());
    // The upper-case id differs from the stored text only in letter case, and the stored
    // credential must still be found.
    const QJsonObject asserted = Assert(*server, reg, f.alg, {{"id_case", "upper"}});
    EXPECT_TRUE(server->ValidateAuthentication(Text(asserted["response"]))) << server->LastError().toStdString();

    auto second = NewServer();
    // Only the id is listed, without a key. In the two-step form the caller loads the response,
    // finds the key by its own means and passes it to the second call.
    second->AllowCredentials().Add()->SetId(reg["credential_id"].toString());
    const QJsonObject again = Assert(*second, reg, f.alg, {{"counter", 5}});
    ASSERT_TRUE(second->LoadAuthenticationResponse(Text(again["response"]))) << second->LastError().toStdString();
    // This is the id set by NewServer, where "user-1" is already written in base64url as
    // "dXNlci0x".
    EXPECT_EQ(second->UserId(), fl::Base64UrlEncode("user-1"));
    EXPECT_TRUE(second->ValidateAuthentication(publicKey, f.alg)) << second->LastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, PasskeyServerAuthenticator,
                         ::testing::Values(Format{"none", -7}, Format{"packed-self", -7}, Format{"packed-self", -257},
                                           Format{"packed-self", -35}, Format{"packed-x5c", -7}, Format{"tpm", -7},
                                           Format{"tpm", -257}, Format{"tpm", -35}));

TEST(PasskeyServer, RegistrationRefusals)
{
    // Each row is turned down for the named reason. "statement before transports" has two faults,
    // and its expected text shows that the format is judged first. In the flags, 0x01 is user
    // present, 0x04 user verified and 0x40 attested credential data: 0x44 lacks presence and 0x41
    // lacks verification.
    const struct {
        const char* name;
        const char* fmt;
        QJsonObject extra;
        const char* error;
    } cases[] = {
        {"other format", "fido-u2f", {}, "Unsupported attestation format."},
        {"short pubArea", "tpm", {{"pubarea_len", 15}}, "Invalid pubArea length."},
        {"cut pubArea", "tpm", {{"pubarea_len", 40}}, "Invalid pubArea length."},
        {"statement before transports", "fido-u2f", {{"no_transports", true}}, "Unsupported attestation format."},
        {"no transports", "packed-self", {{"no_transports", true}}, "Value 'response.transports' not found."},
        {"longer host", "none", {{"origin", "https://example.com.evil.net"}}, "Invalid clientData.origin."},
        {"plain http", "none", {{"origin", "http://example.com"}}, "Invalid clientData.origin."},
        {"other site", "none", {{"origin", "https://notexample.com"}}, "Invalid clientData.origin."},
        {"wrong RP hash", "none", {{"rp_hash_of", "evil.net"}}, "Invalid relying party id hash."},
        {"no UP", "none", {{"flags", 0x44}}, "User not present."},
        {"no UV", "none", {{"flags", 0x41}}, "User not verified."},
    };
    for (const auto& c : cases) {
        // A new server for each row keeps an earlier challenge or LastError from influencing the
        // next result.
        auto server = NewServer();
        const QJsonObject reg = Register(*server, c.fmt, -7, c.extra);
        EXPECT_FALSE(server->ValidateRegistration(Text(reg["response"]))) << c.name;
        EXPECT_EQ(server->LastError(), c.error) << c.name;
    }
}

TEST(PasskeyServer, RegistrationOriginsOfTheSite)
{
    const struct {
        const char* rpId;
        const char* origin;
    } cases[] = {{"example.com", "https://login.example.com"},
                 {"example.com", "https://example.com:8443"},
                 {"localhost", "http://localhost:8080"}};
    for (const auto& c : cases) {
        auto server = NewServer(QString::fromLatin1(c.rpId));
        const QJsonObject reg = Register(*server, "none", -7, {{"origin", c.origin}});
        EXPECT_TRUE(server->ValidateRegistration(Text(reg["response"]))) << c.origin << server->LastError().toStdString();
    }
    // Without UV required a response without UV passes.
    auto server = NewServer();
    // With the default setting the same flags 0x41 end in "User not verified."; see
    // RegistrationRefusals.
    server->SetUserVerification(uvPreferred);
    const QJsonObject reg = Register(*server, "none", -7, {{"flags", 0x41}});
    EXPECT_TRUE(server->ValidateRegistration(Text(reg["response"]))) << server->LastError().toStdString();
}

TEST(PasskeyServer, AssertionRefusalsAndStoredAlgorithm)
{
    auto server = NewServer();
    const QJsonObject reg = Register(*server, "none", -7);
    ASSERT_TRUE(server->ValidateRegistration(Text(reg["response"])));
    const QString publicKey = server->PublicKeyString();

    // Flags here have no 0x40, as an assertion carries no attested credential data: 0x04 is
    // verified but not present, 0x01 present but not verified.
    const struct {
        const char* name;
        // Algorithm saved with the credential, while the authenticator signs with -7 in every row.
        // A stored EdDSA still accepts that signature, a stored ES384 does not.
        int storedAlg;
        QJsonObject extra;
        bool ok;
        const char* error;
    } cases[] = {
        {"EdDSA read as ES256", COSE_ALG_EDDSA, {}, true, ""},
        {"longer host", -7, {{"origin", "https://example.com.evil.net"}}, false, "Invalid clientData.origin."},
        {"wrong RP hash", -7, {{"rp_hash_of", "evil.net"}}, false, "Invalid relying party id hash."},
        {"no UP", -7, {{"flags", 0x04}}, false, "User not present."},
        {"no UV", -7, {{"flags", 0x01}}, false, "User not verified."},
        {"stored as ES384", -35, {}, false, "Invalid signature."},
    };
    for (const auto& c : cases) {
        // One server serves all rows, so the entry of the previous row, which has the same id,
        // must go before the new one is added.
        server->AllowCredentials().Clear();
        TFLCredential* stored = server->AllowCredentials().Add();
        stored->SetId(reg["credential_id"].toString());
        stored->SetPK(publicKey);
        stored->SetAlg(c.storedAlg);
        const QJsonObject asserted = Assert(*server, reg, -7, c.extra);
        EXPECT_EQ(server->ValidateAuthentication(Text(asserted["response"])), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(server->LastError(), c.error) << c.name;
        }
    }

    // The list now holds a different id than the one the authenticator answers with, so the lookup
    // itself has to fail.
    server->AllowCredentials().Clear();
    server->AllowCredentials().Add()->SetId(QStringLiteral("c20zTH6lTEMxbBXw"));
    const QJsonObject asserted = Assert(*server, reg, -7);
    EXPECT_FALSE(server->ValidateAuthentication(Text(asserted["response"])));
    EXPECT_EQ(server->LastError(), "Unregistered credential.");

    // No response was loaded into this server, so the two-step call has nothing to check and must
    // return false even with a valid key.
    TFLPasskeyServer fresh;
    EXPECT_FALSE(fresh.ValidateAuthentication(publicKey, -7));
}

TEST(PasskeyServer, OriginMatchesOnlyTheSite)
{
    // A subdomain counts only after a dot: a.b.example.com passes and badexample.com does not.
    // Plain http passes for the loopback addresses, with the port left aside and the IPv6 brackets
    // removed. An empty relying party id or an origin without a scheme never matches in these
    // rows.
    const struct {
        const char* origin;
        const char* rpId;
        bool ok;
    } cases[] = {
        {"https://example.com", "example.com", true},          {"https://EXAMPLE.com", "example.com", true},
        {"https://a.b.example.com", "example.com", true},      {"https://h:8443", "h:8443", true},
        {"https://example.com.evil.net", "example.com", false}, {"https://badexample.com", "example.com", false},
        {"http://example.com", "example.com", false},          {"http://127.0.0.1:9000", "127.0.0.1", true},
        {"http://[::1]:9000", "::1", true},                     {"ftp://example.com", "example.com", false},
        {"https://example.com", "", false},                     {"example.com", "example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFLPasskeyServer::OriginMatches(QString::fromLatin1(c.origin), QString::fromLatin1(c.rpId)), c.ok)
            << c.origin << " " << c.rpId;
}

} // namespace
