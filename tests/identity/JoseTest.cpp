/*
 * Checks the token and key helpers against tokens, keys and certificates made by Python's JWT
 * library, so that signatures come from an independent implementation. The fixture makes this data
 * once per suite, holds it in one shared JSON object and lets static helpers pick pieces out by
 * name. A token is split first, then its key is loaded from a JWK, a certificate or a key file,
 * and signature and claims are checked as separate steps. Cases that need no Python data build
 * their input inline and stand outside the fixture.
 */
#include "identity/flJose.h"
#include "tests/identity/PyTokens.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fl;

namespace {

class JoseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One object serves the whole suite. The tests only read it, so they can run in any order.
        Py = new QJsonObject(fltest::MakePyTokens(QStringLiteral("https://issuer.test/t1/v2.0"),
                                                  QStringLiteral("client-1")));
    }
    static void TearDownTestSuite()
    {
        delete Py;
        Py = nullptr;
    }
    // Without "tokens" the helpers below return empty values, and cases that expect a refusal
    // would pass for the wrong reason. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(Py->contains(QLatin1String("tokens"))) << "/usr/bin/python3 with python3-jwt needed"; }

    // An unknown algorithm name gives an empty object, not a failure.
    static QJsonObject Key(const QString& alg) { return Py->value(QLatin1String("keys")).toObject().value(alg).toObject(); }
    // An unknown name gives an empty array. Latin-1 loses nothing, since a compact token is plain
    // ASCII.
    static QByteArray Token(const char* name)
    {
        return Py->value(QLatin1String("tokens")).toObject().value(QLatin1String(name)).toObject().value(QLatin1String("token")).toString().toLatin1();
    }
    static QByteArray KeySet()
    {
        // The algorithm names under which the keys are stored are dropped here, so a key can be
        // found in the set only by its "kid".
        QJsonArray keys;
        for (const QJsonValue& k : Py->value(QLatin1String("keys")).toObject())
            keys.append(k);
        return QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}}).toJson();
    }
    static TIdTokenCheck Check()
    {
        // Now keeps its default; the expiry boundary test sets it explicitly.
        TIdTokenCheck c;
        c.Issuer = Py->value(QLatin1String("issuer")).toString();
        c.ClientId = Py->value(QLatin1String("client")).toString();
        c.Nonce = Py->value(QLatin1String("nonce")).toString();
        return c;
    }
    // The whole check a connector makes: split, key by "kid" from the set, signature, claims.
    static bool Validate(const QByteArray& token, QString* why)
    {
        try {
            // Failures arrive in two ways: parsing and key loading throw, while lookup, signature
            // and claims return false with a reason. The catch below turns the first into the
            // second, so callers see one result and one text.
            const TJoseToken jws = ParseCompactJws(token);
            QJsonObject jwk;
            if (!TJwkSet::Parse(KeySet()).Find(jws.Kid(), jwk)) {
                *why = QStringLiteral("no key");
                return false;
            }
            const TEvpPkey key = KeyFromJwk(jwk);
            // Claims are looked at only once the signature holds, so the reason names the first
            // check that failed.
            return VerifyJws(jws, key.get(), why) && CheckIdTokenClaims(jws.Claims, Check(), why);
        } catch (const Exception& e) {
            *why = e.Message();
            return false;
        }
    }

    static QJsonObject* Py;
};
QJsonObject* JoseTest::Py = nullptr;

TEST_F(JoseTest, PythonJwtTokensPassAndEveryFaultFails)
{
    const QJsonObject tokens = Py->value(QLatin1String("tokens")).toObject();
    // An empty token list would make the loop below pass without testing anything.
    ASSERT_GE(tokens.size(), 20);
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        const QString name = it.key();
        // The name alone decides the expected result: a token added on the Python side counts as
        // one to be refused unless its name starts with "good " or is this one exception.
        const bool shouldPass = name.startsWith(QLatin1String("good ")) || name == QLatin1String("aud array with the client");
        QString why;
        EXPECT_EQ(Validate(it.value().toObject().value(QLatin1String("token")).toString().toLatin1(), &why), shouldPass)
            << name.toStdString() << ": " << why.toStdString();
    }
}

TEST_F(JoseTest, FailedChecksNameTheCheck)
{
    const struct {
        const char* Token;
        const char* Reason;
    } cases[] = {
        {"exp 1 s past", "expiry"},     {"no exp", "expiry"},       {"nbf ahead", "not before"},
        {"another iss", "issuer"},      {"aud of another client", "audience"},
        {"azp of another client", "authorized party"},              {"another nonce", "nonce"},
        {"no nonce", "nonce"},          {"aud in other case", "audience"},
        {"azp in other case", "authorized party"},
    };
    for (const auto& c : cases) {
        // The signature is not verified here, so the reason can come only from the claims.
        const TJoseToken jws = ParseCompactJws(Token(c.Token));
        QString why;
        EXPECT_FALSE(CheckIdTokenClaims(jws.Claims, Check(), &why)) << c.Token;
        EXPECT_EQ(why, QLatin1String(c.Reason)) << c.Token;
    }
    // The nonce is only checked when one was sent (a refreshed token carries none).
    TIdTokenCheck noNonce = Check();
    noNonce.Nonce.clear();
    EXPECT_TRUE(CheckIdTokenClaims(ParseCompactJws(Token("no nonce")).Claims, noNonce));
    // exp equal to now still passes; one second later it does not.
    const QJsonObject claims = ParseCompactJws(Token("good RS256")).Claims;
    TIdTokenCheck at = Check();
    // JSON numbers are doubles. Whole seconds of this size are far below 2^53, so the cast is
    // exact.
    at.Now = qint64(claims.value(QLatin1String("exp")).toDouble());
    EXPECT_TRUE(CheckIdTokenClaims(claims, at));
    at.Now += 1;
    EXPECT_FALSE(CheckIdTokenClaims(claims, at));
}

TEST_F(JoseTest, AlgorithmMustFitTheKeyType)
{
    // The table below holds raw pointers, so these owners must stay alive until the loop has
    // finished.
    const TEvpPkey rsa = KeyFromJwk(Key(QStringLiteral("RS256")));
    const TEvpPkey p256 = KeyFromJwk(Key(QStringLiteral("ES256")));
    const TEvpPkey p384 = KeyFromJwk(Key(QStringLiteral("ES384")));
    const TEvpPkey ed = KeyFromJwk(Key(QStringLiteral("EdDSA")));
    // An RSA key serves both RS256 and PS256, but each ES algorithm is tied to its own curve:
    // ES256 passes with P-256 and fails with P-384. HS256 works with a shared secret, so a public
    // key must not satisfy it.
    const struct {
        const char* Token;
        EVP_PKEY* Key;
        bool Ok;
    } cases[] = {
        {"good RS256", rsa.get(), true},   {"good RS256", p256.get(), false}, {"good RS256", ed.get(), false},
        {"good PS256", rsa.get(), true},   {"good PS256", p256.get(), false},
        {"good ES256", p256.get(), true},  {"good ES256", p384.get(), false}, {"good ES256", rsa.get(), false},
        {"good ES384", p384.get(), true},  {"good ES384", p256.get(), false},
        {"good EdDSA", ed.get(), true},    {"good EdDSA", rsa.get(), false},  {"good EdDSA", p256.get(), false},
        {"alg none", rsa.get(), false},    {"HS256 with the public key", rsa.get(), false},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(VerifyJws(ParseCompactJws(Token(c.Token)), c.Key, &why), c.Ok) << c.Token << " " << why.toStdString();
    }
    // A signature checked as PKCS#1 v1.5 does not pass as PSS and the other way round.
    TJoseToken swapped = ParseCompactJws(Token("good PS256"));
    // Only the parsed header changes. SigningInput and Signature remain those of a token this RSA
    // key did sign, so the padding scheme alone causes the refusal.
    swapped.Header[QStringLiteral("alg")] = QStringLiteral("RS256");
    EXPECT_FALSE(VerifyJws(swapped, rsa.get()));
}

TEST_F(JoseTest, CertificateFromX5cVerifiesAndAKeyWithoutX5cHasNone)
{
    for (const char* alg : {"RS256", "ES256"}) {
        const QString der = Py->value(QLatin1String("certs")).toObject().value(QLatin1String(alg)).toString();
        // There is no "kty" and no key number in this JWK, so the certificate can come only from
        // "x5c".
        QJsonObject jwk{{QStringLiteral("kid"), QStringLiteral("k")}, {QStringLiteral("x5c"), QJsonArray{der}}};
        const QByteArray cert = JwkCertificate(jwk);
        ASSERT_FALSE(cert.isEmpty()) << alg;
        const QString pem = CertificatePem(cert);
        EXPECT_TRUE(pem.startsWith(QLatin1String("-----BEGIN CERTIFICATE-----\n")));
        // The PEM text ends right after the dashes, without a final newline.
        EXPECT_TRUE(pem.endsWith(QLatin1String("\n-----END CERTIFICATE-----")));
        // Wrapping one side in QByteArray compares the text; two plain char pointers would compare
        // addresses.
        const QByteArray token = Token(alg == QByteArray("RS256") ? "good RS256" : "good ES256");
        // The temporary key lives until the end of the full expression, so the raw pointer is
        // valid during the call.
        EXPECT_TRUE(VerifyJws(ParseCompactJws(token), KeyFromCertificate(cert).get())) << alg;
        EXPECT_TRUE(VerifyJws(ParseCompactJws(token), KeyFromPem(pem.toLatin1()).get())) << alg;
    }
    // A missing "x5c" and an empty one both mean "no certificate" and give an empty result,
    // whereas bytes that are no certificate throw.
    EXPECT_TRUE(JwkCertificate(Key(QStringLiteral("RS256"))).isEmpty());
    EXPECT_TRUE(JwkCertificate(QJsonObject{{QStringLiteral("x5c"), QJsonArray{}}}).isEmpty());
    EXPECT_THROW(KeyFromCertificate(QByteArray("not a certificate")), EJoseError);
}

TEST(JoseKeys, DamagedOrForeignKeysAreRefused)
{
    // Both coordinates have the 32 bytes P-256 needs, so their length cannot be the reason for the
    // refusal.
    const QJsonObject p256{{QStringLiteral("kty"), QStringLiteral("EC")}, {QStringLiteral("crv"), QStringLiteral("P-256")},
                           {QStringLiteral("x"), QString::fromLatin1(JoseBase64UrlEncode(QByteArray(32, 1)))},
                           {QStringLiteral("y"), QString::fromLatin1(JoseBase64UrlEncode(QByteArray(32, 2)))}};
    // "AQAB+" fails because '+' is outside the base64url alphabet. X25519 shares the "OKP" type
    // with Ed25519 but is for key agreement, not signatures.
    const QJsonObject cases[] = {
        p256, // the point is not on the curve
        QJsonObject{{QStringLiteral("kty"), QStringLiteral("oct")}, {QStringLiteral("k"), QStringLiteral("AAAA")}},
        QJsonObject{{QStringLiteral("kty"), QStringLiteral("EC")}, {QStringLiteral("crv"), QStringLiteral("secp256k1")}},
        QJsonObject{{QStringLiteral("kty"), QStringLiteral("RSA")}, {QStringLiteral("e"), QStringLiteral("AQAB")}},
        QJsonObject{{QStringLiteral("kty"), QStringLiteral("RSA")}, {QStringLiteral("n"), QStringLiteral("AQAB+")},
                    {QStringLiteral("e"), QStringLiteral("AQAB")}},
        QJsonObject{{QStringLiteral("kty"), QStringLiteral("OKP")}, {QStringLiteral("crv"), QStringLiteral("X25519")},
                    {QStringLiteral("x"), QStringLiteral("AAAA")}},
    };
    for (const QJsonObject& jwk : cases)
        EXPECT_THROW(KeyFromJwk(jwk), EJoseError) << QJsonDocument(jwk).toJson().toStdString();
    QJsonObject enc{{QStringLiteral("kty"), QStringLiteral("OKP")}, {QStringLiteral("crv"), QStringLiteral("Ed25519")},
                    {QStringLiteral("x"), QString::fromLatin1(JoseBase64UrlEncode(QByteArray(32, 7)))}};
    // Proves that the key loads as it stands, so the refusal below is due to "use" alone.
    EXPECT_NO_THROW(KeyFromJwk(enc));
    enc[QStringLiteral("use")] = QStringLiteral("enc");
    EXPECT_THROW(KeyFromJwk(enc), EJoseError);
}

TEST(JoseParts, Base64UrlIsStrict)
{
    // The characters stand for 63, 62 and 60, in bits 111111 111110 111100. The first 16 bits are
    // ff ef and the two left over are zero, as they must be.
    EXPECT_EQ(JoseBase64UrlDecode("_-8"), QByteArray("\xff\xef", 2));
    EXPECT_EQ(JoseBase64UrlEncode(QByteArray("\xff\xef", 2)), QByteArray("_-8"));
    EXPECT_EQ(JoseBase64UrlDecode(""), QByteArray());
    // A lone "a" holds six bits, less than a byte. "_-9" ends in 61 and "QR" in 17, so bits that
    // belong to no byte are set. Padding is refused even where its length is right.
    for (const char* bad : {"_-8=", "/+8", "ab cd", "a", "_-9" /* low bits set */, "QQ==", "QR"})
        EXPECT_THROW(JoseBase64UrlDecode(bad), EJoseError) << bad;
    // A byte beyond ASCII is refused with the token's own text.
    try {
        JoseBase64UrlDecode("QQ\xc3\xa9");
        ADD_FAILURE() << "a byte beyond ASCII was taken";
    } catch (const EJoseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid base64url text."));
    }
}

TEST(JoseParts, CompactJwsShape)
{
    const QByteArray h = JoseBase64UrlEncode(R"({"alg":"RS256","kid":"k1"})");
    const QByteArray p = JoseBase64UrlEncode(R"({"sub":"a"})");
    const TJoseToken t = ParseCompactJws(h + "." + p + ".AQID");
    EXPECT_EQ(t.Alg(), QLatin1String("RS256"));
    EXPECT_EQ(t.Kid(), QLatin1String("k1"));
    EXPECT_EQ(t.Claims.value(QLatin1String("sub")).toString(), QLatin1String("a"));
    EXPECT_EQ(t.Signature, QByteArray("\x01\x02\x03"));
    // The signature covers the received characters, so the signing input must be that text and not
    // JSON encoded anew.
    EXPECT_EQ(t.SigningInput, h + "." + p);
    // With a doubled name, the value that counts would depend on the parser, so the token is
    // refused.
    const QByteArray twice = JoseBase64UrlEncode(R"({"sub":"a","sub":"b"})");
    const QByteArray array = JoseBase64UrlEncode(R"(["sub"])");
    for (const QByteArray& bad : {h + "." + p, h + "." + p + ".AQID.x", "." + p + ".AQID", h + "..AQID",
                                  h + "." + twice + ".AQID", array + "." + p + ".AQID", h + "." + p + ".A*ID",
                                  QByteArray(300 * 1024, 'a')})
        EXPECT_THROW(ParseCompactJws(bad), EJoseError) << bad.left(80).toStdString();
}

TEST(JoseParts, KeySetLookup)
{
    const QByteArray set = R"({"keys":[{"kid":"A1","n":"1"},{"n":"2"},{"kid":"b2","n":"3"}]})";
    QJsonObject jwk;
    // "a1" finds "A1": key ids are compared without regard to letter case.
    ASSERT_TRUE(TJwkSet::Parse(set).Find(QStringLiteral("a1"), jwk));
    EXPECT_EQ(jwk.value(QLatin1String("n")).toString(), QLatin1String("1"));
    // A key without "kid" before the match ends the search.
    EXPECT_FALSE(TJwkSet::Parse(set).Find(QStringLiteral("b2"), jwk));
    // An empty set is valid and finds nothing; an answer without a "keys" array throws.
    EXPECT_FALSE(TJwkSet::Parse(R"({"keys":[]})").Find(QStringLiteral("a1"), jwk));
    for (const QByteArray& bad : {QByteArray("{}"), QByteArray("[]"), QByteArray(R"({"keys":{}})"), QByteArray("<html>")})
        EXPECT_THROW(TJwkSet::Parse(bad), EJoseError) << bad.toStdString();
}

TEST_F(JoseTest, KeyFileCacheFollowsTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("keys.json"));
    auto write = [&file](const QJsonArray& keys, const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("keys"), keys}}).toJson());
        // Buffered data must reach the file first, since a later write would replace the time set
        // next.
        f.flush();
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // Starting a minute back keeps the later steps of one and two seconds in the past, while each
    // rewrite still gets a different time.
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(-60);
    const QString cert = Py->value(QLatin1String("certs")).toObject().value(QLatin1String("RS256")).toString();
    QJsonObject rsa = Key(QStringLiteral("RS256"));
    rsa[QStringLiteral("x5c")] = QJsonArray{cert};
    write(QJsonArray{Key(QStringLiteral("ES256")), rsa}, t0);
    TKeyFileCache cache;
    // The last argument chooses the source: false builds the key from the JWK numbers, true from
    // its certificate. The test never frees the returned pointer.
    EVP_PKEY* es = cache.Key(file, QStringLiteral("KID-ES256"), false);
    ASSERT_NE(es, nullptr);
    EXPECT_TRUE(VerifyJws(ParseCompactJws(Token("good ES256")), es));
    // The same pointer for another spelling of the id shows that the loaded key was reused.
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-ES256"), false), es); // kept
    EVP_PKEY* byCert = cache.Key(file, QStringLiteral("kid-RS256"), true);
    ASSERT_NE(byCert, nullptr);
    EXPECT_TRUE(VerifyJws(ParseCompactJws(Token("good RS256")), byCert));
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-ES256"), true), nullptr); // no certificate
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-none"), false), nullptr);
    // A rewritten file is read again: the key it no longer holds is gone.
    write(QJsonArray{rsa}, t0.addSecs(1));
    // Pointers obtained before the rewrite are not used again from here on.
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-ES256"), false), nullptr);
    EXPECT_NE(cache.Key(file, QStringLiteral("kid-RS256"), false), nullptr);
    // A key without "kid" ends a search by JWK before the match, not one by certificate.
    write(QJsonArray{QJsonObject{{QStringLiteral("kty"), QStringLiteral("RSA")}}, rsa}, t0.addSecs(2));
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-RS256"), false), nullptr);
    EXPECT_NE(cache.Key(file, QStringLiteral("kid-RS256"), true), nullptr);
    QFile::remove(file);
    // A deleted file gives no key, although this one was found a moment ago.
    EXPECT_EQ(cache.Key(file, QStringLiteral("kid-RS256"), true), nullptr);
}

TEST(JoseParts, RandomTokensAndPkce)
{
    const QString a = RandomToken(), b = RandomToken();
    // 32 bytes are 256 bits; at six bits a character that takes 43 characters without padding.
    EXPECT_EQ(a.size(), 43);
    EXPECT_NE(a, b);
    EXPECT_EQ(JoseBase64UrlDecode(a.toLatin1()).size(), 32);
    // RFC 7636, appendix B.
    EXPECT_EQ(PkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QLatin1String("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

} // namespace
