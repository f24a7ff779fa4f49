/*
 * Exercises the passkey client from options JSON to response JSON, for registration and sign-in.
 * Small builders make the options; a test sets the origin, loads them, generates a credential or
 * an assertion and then reads the getters or the response. The origin must come before the load,
 * because loading checks the relying party id against it, and a private key must be present before
 * an assertion is generated. Failures show as false or an empty optional, with the reason in
 * LastError. The round trip hands its responses to a separate relying party.
 */
#include "passkeys/cbor.h"
#include "passkeys/flAuthData.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeyClient.h"

#include "PasskeyTestUtil.h"
#include "../support/WebAuthnPeers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using webauthn_peers::RelyingParty;
using webauthn_peers::ToObject;

const QString kRpId = QStringLiteral("example.com");
const QByteArray kChallenge = QByteArrayLiteral("registration challenge, 32 bytes");
const QByteArray kChallenge2 = QByteArrayLiteral("assertion challenge of the test!");

// Creation options as a relying party sends them.
QByteArray CreationOptions(const QString& attestation, const QString& algs, const QString& rpId = kRpId)
{
    // A null id leaves the member out, which makes the client derive the id from the origin; an
    // empty but non-null string would still be written as an empty id.
    QString rp = rpId.isNull() ? QStringLiteral("{\"name\":\"Example\"}")
                               : QStringLiteral("{\"id\":\"%1\",\"name\":\"Example\"}").arg(rpId);
    QString att = attestation.isNull() ? QString() : QStringLiteral(",\"attestation\":\"%1\"").arg(attestation);
    QString params;
    // The order of the list is kept: "-8,-257" becomes two entries with -8 first, and the client's
    // choice depends on that order.
    for (const QString& a : algs.split(QLatin1Char(',')))
        params += QStringLiteral("%1{\"type\":\"public-key\",\"alg\":%2}").arg(params.isEmpty() ? "" : ",", a);
    return QStringLiteral("{\"publicKey\":{\"rp\":%1,\"user\":{\"id\":\"dXNlci0x\",\"name\":\"user\","
                          "\"displayName\":\"User\"},\"challenge\":\"%2\",\"pubKeyCredParams\":[%3]%4}}")
        .arg(rp, fl::Base64UrlEncode(kChallenge), params, att)
        .toUtf8();
}

QByteArray RequestOptions(const QString& rpId = kRpId, const QByteArray& challenge = kChallenge2)
{
    const QString rp = rpId.isNull() ? QString() : QStringLiteral(",\"rpId\":\"%1\"").arg(rpId);
    return QStringLiteral("{\"publicKey\":{\"challenge\":\"%1\"%2}}").arg(fl::Base64UrlEncode(challenge), rp).toUtf8();
}

QJsonObject AsObject(const TJsonNode& node)
{
    return ToObject(node.ToJson());
}

// fmt and attStmt of an attestation object.
void ReadAttestation(const QByteArray& attObj, QString& fmt, int& stmtPairs)
{
    // item owns the decoded tree and map only refers into it, so both results are copied out
    // before item goes out of scope.
    TCborItemPtr item = TCborDecoding::DecodeData(attObj);
    TCborMap& map = CborCast<TCborMap>(item.get());
    fmt = QString::fromUtf8(CborCast<TCborUtf8String>(map.GetValueByName(QStringLiteral("fmt"))).Value());
    stmtPairs = CborCast<TCborMap>(map.GetValueByName(QStringLiteral("attStmt"))).Count();
}

// One parameter set for the round trip. A null attestation turns into a null QString and so drops
// the member from the options, while expectedFmt is the statement format the relying party must
// report.
struct RoundTrip {
    int alg;
    const char* attestation;
    const char* expectedFmt;
};

class PasskeyClientRelyingParty : public ::testing::TestWithParam<RoundTrip> {};

// Registration and sign-in checked by an independent relying party; the stored passkey is loaded
// into a fresh client, as a database entry brings it back.
TEST_P(PasskeyClientRelyingParty, RegistrationAndAssertionPass)
{
    const RoundTrip& c = GetParam();
    QString credentialId, privateKey;
    QJsonObject registered;
    {
        TFLPasskeyClient client;
        client.SetOrigin(QStringLiteral("https://example.com/sign-up#top"));
        ASSERT_TRUE(client.LoadCredentialCreationOptions(
            CreationOptions(QString::fromLatin1(c.attestation), QString::number(c.alg))))
            << client.LastError().toStdString();
        ASSERT_TRUE(client.GenerateCredential()) << client.LastError().toStdString();
        const std::optional<TJsonNode> response = client.CreateRegistrationResponseJSON();
        ASSERT_TRUE(response) << client.LastError().toStdString();
        const QJsonObject r = AsObject(*response);
        EXPECT_EQ(r["response"]["publicKeyAlgorithm"].toInt(), c.alg);
        EXPECT_EQ(r["authenticatorAttachment"].toString(), "cross-platform");

        QJsonObject req{{"op", "register"},
                        {"rp_id", kRpId},
                        {"challenge", fl::Base64UrlEncode(kChallenge)},
                        {"response", r}};
        if (QLatin1String(c.attestation) == QLatin1String("direct"))
            req["attestation"] = "direct";
        registered = RelyingParty(req);
        ASSERT_TRUE(registered["ok"].toBool()) << registered["error"].toString().toStdString();
        EXPECT_EQ(registered["fmt"].toString(), c.expectedFmt);
        if (QLatin1String(c.attestation) == QLatin1String("direct")) {
            EXPECT_EQ(registered["attestation_type"].toString(), "BASIC");
        }
        EXPECT_EQ(registered["counter"].toInt(), 1);
        // Only these two strings and the relying party's record outlive this scope, so the second
        // client cannot draw on state of the first.
        credentialId = client.CredentialId();
        privateKey = client.PrivateKeyString();
    }

    TFLPasskeyClient client;
    client.SetOrigin(QStringLiteral("https://example.com/sign-in"));
    ASSERT_TRUE(client.LoadAssertionOptions(RequestOptions())) << client.LastError().toStdString();
    // Request options say nothing of the stored passkey, so the caller supplies algorithm,
    // counter, ids and key before the assertion is generated.
    client.SetCoseAlgorithm(c.alg);
    client.SetSignCounter(41);
    client.SetCredentialId(credentialId);
    client.SetUserId(QStringLiteral("dXNlci0x"));
    client.SetPrivateKeyString(privateKey);
    ASSERT_TRUE(client.GenerateAssertion()) << client.LastError().toStdString();
    // The counter is raised before signing: 41 becomes 42 in the client, in the signed
    // authenticator data and in the relying party's answer below.
    EXPECT_EQ(client.SignCounter(), 42u);
    EXPECT_EQ(TAuthData(client.AuthData()).SigCount(), 42u);
    const std::optional<TJsonNode> response = client.CreateAuthenticationResponseJSON();
    ASSERT_TRUE(response);
    // The signature is checked with the credential data from registration, so it passes only if
    // the private key came through its string form intact.
    const QJsonObject answer = RelyingParty({{"op", "authenticate"},
                                             {"rp_id", kRpId},
                                             {"challenge", fl::Base64UrlEncode(kChallenge2)},
                                             {"credential_data", registered["credential_data"]},
                                             {"response", AsObject(*response)}});
    ASSERT_TRUE(answer["ok"].toBool()) << answer["error"].toString().toStdString();
    EXPECT_EQ(answer["counter"].toInt(), 42);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, PasskeyClientRelyingParty,
                         ::testing::Values(RoundTrip{-7, nullptr, "none"}, RoundTrip{-7, "direct", "packed"},
                                           RoundTrip{-257, "none", "none"}, RoundTrip{-257, "direct", "packed"},
                                           RoundTrip{-35, "none", "none"}));

TEST(PasskeyClient, AttestationWordsGiveMatchingStatements)
{
    // An unknown word gets no statement rather than a "packed" one nobody can verify.
    const struct {
        const char* word;
        const char* fmt;
        int pairs;
    } cases[] = {{nullptr, "none", 0}, {"none", "none", 0}, {"enterprise", "none", 0}, {"indirect", "packed", 3},
                 {"DIRECT", "packed", 3}};
    // Matching ignores case, as DIRECT shows, and indirect is treated like direct. A pair count of
    // 0 means an empty attStmt map, 3 a filled packed statement.
    for (const auto& c : cases) {
        TFLPasskeyClient client;
        client.SetOrigin(QStringLiteral("https://example.com"));
        ASSERT_TRUE(client.LoadCredentialCreationOptions(CreationOptions(QString::fromLatin1(c.word), "-7")));
        ASSERT_TRUE(client.GenerateCredential()) << client.LastError().toStdString();
        QString fmt;
        int pairs = -1;
        ReadAttestation(client.AttestationObject(), fmt, pairs);
        EXPECT_EQ(fmt, c.fmt) << (c.word ? c.word : "(none)");
        EXPECT_EQ(pairs, c.pairs) << (c.word ? c.word : "(none)");
        EXPECT_EQ(client.CertData().isEmpty(), pairs == 0);
    }
}

TEST(PasskeyClient, OptionsAreFoundOneLevelDownButNotInArrays)
{
    TFLPasskeyClient client;
    client.SetOrigin(QStringLiteral("https://example.com"));
    // The options sit in publicKey beside an unrelated member. An empty algorithm list and a
    // missing rp are accepted here too.
    EXPECT_TRUE(client.LoadCredentialCreationOptions(
        QByteArrayLiteral("{\"type\":\"x\",\"publicKey\":{\"challenge\":\"AAAA\",\"pubKeyCredParams\":[]}}")))
        << client.LastError().toStdString();
    // Four Base64 characters give three bytes, and AAAA stands for three zero bytes.
    EXPECT_EQ(client.Challenge(), QByteArray(3, '\0'));

    EXPECT_FALSE(client.LoadCredentialCreationOptions(
        QByteArrayLiteral("{\"list\":[{\"challenge\":\"AAAA\",\"pubKeyCredParams\":[]}]}")));
    EXPECT_EQ(client.LastError(), "Invalid Options JSON object.");
    EXPECT_FALSE(client.LoadAssertionOptions(QByteArrayLiteral("{\"list\":[{\"challenge\":\"AAAA\"}]}")));
    EXPECT_EQ(client.LastError(), "Invalid Options JSON object.");
}

TEST(PasskeyClient, FirstSupportedAlgorithmIsChosen)
{
    // The relying party's order decides: for "-36,-257,-7" the client passes over -36 and takes
    // -257 although -7 follows. When nothing in the list is supported, as with -8 alone, it stays
    // at -7.
    const struct {
        const char* algs;
        int expected;
    } cases[] = {{"-8,-257", -257}, {"-8", -7}, {"-35,-7", -35}, {"-36,-257,-7", -257}};
    for (const auto& c : cases) {
        TFLPasskeyClient client;
        client.SetOrigin(QStringLiteral("https://example.com"));
        ASSERT_TRUE(client.LoadCredentialCreationOptions(CreationOptions(QString(), QString::fromLatin1(c.algs))));
        EXPECT_EQ(client.CoseAlgorithm(), c.expected) << c.algs;
    }
}

TEST(PasskeyClient, DefaultRelyingPartyAndOriginCarryOnlyOtherPorts)
{
    // The options carry no rp id, so it comes from the origin's host in lower case. A port is kept
    // only if it is not the scheme's default: 8443 stays in h:8443, while 443 under https and 80
    // under http are dropped.
    const struct {
        const char* url;
        const char* rpId;
        const char* origin;
    } cases[] = {{"https://h:8443/page?q=1", "h:8443", "https://h:8443"},
                 {"https://h:443/page", "h", "https://h"},
                 {"https://Login.Example.com/", "login.example.com", "https://login.example.com"},
                 {"http://localhost:80/", "localhost", "http://localhost"}};
    for (const auto& c : cases) {
        TFLPasskeyClient client;
        client.SetOrigin(QString::fromLatin1(c.url));
        ASSERT_TRUE(client.LoadCredentialCreationOptions(CreationOptions(QString(), "-7", QString())))
            << client.LastError().toStdString();
        EXPECT_EQ(client.RelyingPartyId(), c.rpId);
        ASSERT_TRUE(client.GenerateCredential());
        EXPECT_EQ(ToObject(client.ClientDataJSON().toUtf8())["origin"].toString(), c.origin);
        // The hash covers the id text exactly as reported, so in the first case the port is part
        // of it: SHA-256 of h:8443, not of h.
        EXPECT_EQ(TAuthData(client.AuthData()).RPIDHash(),
                  QCryptographicHash::hash(QByteArray(c.rpId), QCryptographicHash::Sha256));
    }
}

TEST(PasskeyClient, EmptyOriginFailsBothLoads)
{
    TFLPasskeyClient client;
    EXPECT_FALSE(client.LoadCredentialCreationOptions(CreationOptions(QString(), "-7")));
    EXPECT_TRUE(client.LastError().startsWith("PublicKeyCredentialCreationOptionsJSON: "));
    // The prefix alone is 40 characters, so a size above 41 shows that a reason follows it.
    EXPECT_GT(client.LastError().size(), 41);
    EXPECT_FALSE(client.LoadAssertionOptions(RequestOptions()));
    EXPECT_FALSE(client.LastError().isEmpty());
}

TEST(PasskeyClient, AssertionWithoutKeyFailsAndKeepsCounter)
{
    TFLPasskeyClient client;
    client.SetOrigin(QStringLiteral("https://example.com"));
    ASSERT_TRUE(client.LoadAssertionOptions(RequestOptions()));
    client.SetSignCounter(7);
    // Loading succeeds without a key; the lack shows only here. The counter must stay at 7, since
    // no signature was made that would use up 8.
    EXPECT_FALSE(client.GenerateAssertion());
    EXPECT_EQ(client.LastError(), "No private key asigned.");
    EXPECT_EQ(client.SignCounter(), 7u);
    EXPECT_FALSE(client.CreateAuthenticationResponseJSON());
}

// A page gets only its own site's passkeys: its host, or a parent domain that is no public suffix.
TEST(PasskeyClient, RelyingPartyIdMustBelongToTheOrigin)
{
    const struct {
        const char* origin;
        const char* rpId;
        bool allowed;
    } cases[] = {
        {"https://login.example.co.uk/a", "example.co.uk", true},
        {"https://login.example.co.uk/a", "LOGIN.example.co.uk", true},
        {"https://login.example.co.uk/a", "co.uk", false},
        {"https://login.example.co.uk/a", "uk", false},
        {"https://login.example.co.uk/a", "evil.com", false},
        {"https://login.example.co.uk/a", "ample.co.uk", false},
        {"https://example.com:8443/", "example.com:8443", true},
        {"https://example.com:8443/", "example.com", true},
        {"https://example.com/", "www.example.com", false},
        {"https://192.168.1.2/", "192.168.1.2", true},
        {"https://192.168.1.2/", "168.1.2", false},
        {"https://a.github.io/", "github.io", false},
    };
    for (const auto& c : cases) {
        const QString rpId = QString::fromLatin1(c.rpId);
        TFLPasskeyClient creating;
        creating.SetOrigin(QString::fromLatin1(c.origin));
        EXPECT_EQ(creating.LoadCredentialCreationOptions(CreationOptions(QString(), "-7", rpId)), c.allowed)
            << c.origin << " " << c.rpId;
        TFLPasskeyClient signing;
        signing.SetOrigin(QString::fromLatin1(c.origin));
        EXPECT_EQ(signing.LoadAssertionOptions(RequestOptions(rpId)), c.allowed) << c.origin << " " << c.rpId;
        if (!c.allowed) {
            // The creation load puts its own prefix before the message and the assertion load
            // reports it bare, hence endsWith here and equality below.
            EXPECT_TRUE(creating.LastError().endsWith("The relying party id is not valid for this origin."));
            EXPECT_EQ(signing.LastError(), "The relying party id is not valid for this origin.");
        } else {
            // The id keeps the spelling of the options: LOGIN.example.co.uk passes the check
            // without regard to case but is not lowered.
            EXPECT_EQ(signing.RelyingPartyId(), rpId);
        }
    }
}

TEST(PasskeyClient, RegistrationResponseCarriesPublicKeyButNoPrivateKey)
{
    TFLPasskeyClient client;
    client.SetOrigin(QStringLiteral("https://example.com"));
    ASSERT_TRUE(client.LoadCredentialCreationOptions(CreationOptions("direct", "-7")));
    ASSERT_TRUE(client.GenerateCredential());
    const std::optional<TJsonNode> response = client.CreateRegistrationResponseJSON();
    ASSERT_TRUE(response);
    const QByteArray text = response->ToJson();
    // An empty search text is found in any string, so this also fails if the client holds no
    // private key.
    EXPECT_FALSE(text.contains(client.PrivateKeyString().toUtf8()));
    const QJsonObject r = ToObject(text);
    EXPECT_EQ(r["response"]["publicKey"].toString(), client.GetPublicKeyString());
    EXPECT_EQ(r["response"]["transports"].toArray(), QJsonArray{"hybrid"});
    EXPECT_EQ(r["id"].toString(), client.CredentialId());
    // The size is checked on the decoded id; 20 bytes make 27 characters without padding.
    EXPECT_EQ(fl::Base64UrlDecode(client.CredentialId()).size(), 20);
    EXPECT_TRUE(r["clientExtensionResults"]["credProps"]["rk"].toBool());
}

} // namespace
