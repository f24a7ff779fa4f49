/*
 * Splits compact tokens into parts, turns key material of several formats into OpenSSL public
 * keys, and tests signatures and claims. ParseCompactJws shows only that a token is well formed.
 * VerifyJws, with a key from one of the KeyFrom functions, and CheckIdTokenClaims are separate
 * steps, and a caller needs both before it relies on a claim. Code that builds something raises
 * EJoseError through Fail, while the checks answer false with a reason. TKeyFileCache holds the
 * state that lasts between calls: keys of one file at one size and time.
 */
#include "identity/flJose.h"
#include "platform/flLanguageData.h"

#include "passkeys/cbor.h"
#include "passkeys/flJson.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace fl {

namespace {

// Tokens and key sets come from outside; nothing legitimate comes near these sizes.
constexpr qsizetype kMaxTokenBytes = 256 * 1024;
// VerifyJws applies this limit at each RSA check, not at import, so it holds however the key was
// loaded.
constexpr int kMinRsaBits = 2048;

// The OpenSSL error queue belongs to the thread and outlives the failed call. It is emptied here
// so that a later OpenSSL user on this thread does not take the old failure for its own.
[[noreturn]] void Fail(const QString& message)
{
    ERR_clear_error();
    throw EJoseError(message);
}

QJsonObject ParseObject(const QByteArray& utf8, const char* what)
{
    // The strict reader refuses a member given twice, which a lenient reader would resolve
    // silently in favour of one of them.
    try {
        // This pass only judges the text and its result is dropped. QJsonDocument below accepts
        // {"a":1,"a":2} and keeps one of the values, so without this line a repeated member would
        // go unnoticed.
        TJsonNode::Parse(utf8, 32);
    } catch (const Exception&) {
        Fail(LangText("TIdentityTexts", "txtInvalidPart").arg(QLatin1String(what)));
    }
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isObject())
        Fail(LangText("TIdentityTexts", "txtInvalidPart").arg(QLatin1String(what)));
    return doc.object();
}

// Reads a key parameter as bytes. toLatin1 turns characters outside Latin-1 into "?", which is not
// in the URL alphabet, so the strict decoder refuses them. A number or null in place of the text
// counts as missing.
QByteArray Member(const QJsonObject& jwk, const char* name)
{
    const QJsonValue v = jwk.value(QLatin1String(name));
    if (!v.isString())
        Fail(QStringLiteral("Invalid JSON Web Key: \"%1\" missing.").arg(QLatin1String(name)));
    return JoseBase64UrlDecode(v.toString().toLatin1());
}

// The deleters tie OpenSSL's free functions to unique_ptr, so an early return or an exception from
// Fail still releases the object.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EcdsaSigDeleter {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Gives OpenSSL's name of the key's curve, such as prime256v1. The empty result of a key without a
// group equals none of the names VerifyJws compares with, so such a key is refused there.
QString GroupName(EVP_PKEY* key)
{
    char name[64] = {};
    size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1)
        return {};
    return QString::fromLatin1(name, qsizetype(len));
}

// JWS carries ECDSA signatures as r || s of the field's length each; OpenSSL wants DER.
QByteArray EcdsaRawToDer(const QByteArray& raw, int fieldLen)
{
    // Both halves have a fixed width, so the total is known: P-256 gives 2 * 32 = 64 bytes, P-521
    // gives 2 * 66 = 132, as 521 bits need 66 bytes. Another length yields the empty result that
    // VerifyJws reports as an invalid signature.
    if (raw.size() != 2 * fieldLen)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    std::unique_ptr<ECDSA_SIG, EcdsaSigDeleter> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(p, fieldLen, nullptr);
    BIGNUM* s = BN_bin2bn(p + fieldLen, fieldLen, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On a failure both are still
    // ours to free (BN_free accepts null); after success they go with sig, and freeing them here
    // would free them twice.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself; it must go back through
    // OPENSSL_free once the bytes are copied.
    unsigned char* der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    if (len <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    return out;
}

// The constant false lets a check record its reason and leave in one statement.
bool SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    ERR_clear_error();
    return false;
}

} // namespace

QByteArray JoseBase64UrlEncode(const QByteArray& data)
{
    return Base64UrlEncode(data).toLatin1();
}

QByteArray JoseBase64UrlDecode(const QByteArray& text)
{
    // Callers of this layer expect EJoseError, so the decoder's own exception is replaced.
    try {
        return Base64UrlDecode(QString::fromLatin1(text), TBase64Url::Strict);
    } catch (const Exception&) {
        Fail(LangText("TIdentityTexts", "txtInvalidBase64"));
    }
}

TJoseAlg JoseAlgFromName(const QString& name)
{
    static const struct {
        const char* Name;
        TJoseAlg Alg;
    } kAlgs[] = {
        {"RS256", TJoseAlg::RS256}, {"RS384", TJoseAlg::RS384}, {"RS512", TJoseAlg::RS512},
        {"PS256", TJoseAlg::PS256}, {"PS384", TJoseAlg::PS384}, {"PS512", TJoseAlg::PS512},
        {"ES256", TJoseAlg::ES256}, {"ES384", TJoseAlg::ES384}, {"ES512", TJoseAlg::ES512},
        {"EdDSA", TJoseAlg::EdDSA},
    };
    // The comparison is exact, case included: "rs256" gives None, as does the empty name of a
    // header without "alg". VerifyJws refuses None, so a new algorithm needs an entry here and a
    // case there.
    for (const auto& a : kAlgs)
        if (name == QLatin1String(a.Name))
            return a.Alg;
    return TJoseAlg::None;
}

TJoseToken ParseCompactJws(const QByteArray& token)
{
    if (token.size() > kMaxTokenBytes)
        Fail(LangText("TIdentityTexts", "txtTokenTooLarge"));
    const qsizetype d1 = token.indexOf('.');
    const qsizetype d2 = d1 < 0 ? -1 : token.indexOf('.', d1 + 1);
    // Demands exactly two dots, with text before the first and between them. For "aa.bb.cc" d1 is
    // 2 and d2 is 5; "aa.bb" leaves d2 at -1 and fails the second test.
    if (d1 <= 0 || d2 <= d1 + 1 || token.indexOf('.', d2 + 1) >= 0)
        Fail(LangText("TIdentityTexts", "txtInvalidJws"));
    TJoseToken out;
    // The signature covers the encoded text as sent, "aa.bb" in the example. Rebuilding it from
    // the decoded objects could change order or spacing and make a genuine signature fail.
    out.SigningInput = token.left(d2);
    out.Header = ParseObject(JoseBase64UrlDecode(token.left(d1)), "JWS header");
    out.Claims = ParseObject(JoseBase64UrlDecode(token.mid(d1 + 1, d2 - d1 - 1)), "JWT claims");
    out.Signature = JoseBase64UrlDecode(token.mid(d2 + 1));
    return out;
}

TEvpPkey KeyFromJwk(const QJsonObject& jwk)
{
    // "use" may be absent, but when present it must be the text "sig". A value of another type
    // reads as empty text and is refused too, which is why contains is asked separately.
    const QString use = jwk.value(QLatin1String("use")).toString();
    if (jwk.contains(QLatin1String("use")) && use != QLatin1String("sig"))
        Fail(LangText("TIdentityTexts", "txtJwkNotSigning"));
    const QString kty = jwk.value(QLatin1String("kty")).toString();
    // The JWK is rewritten as a COSE key so that one importer serves both formats. Label 1 holds
    // the key type, and the meaning of the negative labels depends on it: -1 is the modulus for
    // RSA but the curve for EC and OKP.
    auto map = std::make_unique<TCborMap>();
    auto put = [&](int64_t label, TCborItemPtr value) {
        TCborItemPtr key = label > 0 ? TCborItemPtr(new TCborUINTItem(uint64_t(label)))
                                     : TCborItemPtr(new TCborNegIntItem(label));
        map->Add(std::move(key), std::move(value));
    };
    if (kty == QLatin1String("RSA")) {
        put(1, std::make_unique<TCborUINTItem>(3));
        put(-1, std::make_unique<TCborByteString>(Member(jwk, "n")));
        put(-2, std::make_unique<TCborByteString>(Member(jwk, "e")));
    } else if (kty == QLatin1String("EC")) {
        const QString crv = jwk.value(QLatin1String("crv")).toString();
        // 0 marks an unknown curve, refused before a coordinate is read.
        const int id = crv == QLatin1String("P-256") ? 1 : crv == QLatin1String("P-384") ? 2 : crv == QLatin1String("P-521") ? 3 : 0;
        if (!id)
            Fail(LangText("TIdentityTexts", "txtJwkCurve"));
        put(1, std::make_unique<TCborUINTItem>(2));
        put(-1, std::make_unique<TCborUINTItem>(uint64_t(id)));
        put(-2, std::make_unique<TCborByteString>(Member(jwk, "x")));
        put(-3, std::make_unique<TCborByteString>(Member(jwk, "y")));
    } else if (kty == QLatin1String("OKP")) {
        const QString crv = jwk.value(QLatin1String("crv")).toString();
        const int id = crv == QLatin1String("Ed25519") ? 6 : crv == QLatin1String("Ed448") ? 7 : 0;
        if (!id)
            Fail(LangText("TIdentityTexts", "txtJwkCurve"));
        put(1, std::make_unique<TCborUINTItem>(1));
        put(-1, std::make_unique<TCborUINTItem>(uint64_t(id)));
        put(-2, std::make_unique<TCborByteString>(Member(jwk, "x")));
    } else {
        Fail(LangText("TIdentityTexts", "txtJwkKeyType"));
    }
    TFLPasskeyBase import;
    int alg = 0;
    TEvpPkey key = import.CoseKeyToPublicKey(map->Encoded(), alg);
    if (!key)
        Fail(LangText("TIdentityTexts", "txtInvalidJwk"));
    return key;
}

TEvpPkey KeyFromCertificate(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, X509Deleter> cert(d2i_X509(nullptr, &p, long(der.size())));
    // d2i_X509 moves p past what it has read. Comparing p with the end of the input refuses a
    // certificate that is followed by further bytes, which the parser alone would accept.
    if (!cert || p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        Fail(LangText("TIdentityTexts", "txtInvalidCertificate"));
    // X509_get_pubkey hands out a reference of its own, so the key outlives cert and TEvpPkey has
    // to release it.
    EVP_PKEY* key = X509_get_pubkey(cert.get());
    if (!key)
        Fail(LangText("TIdentityTexts", "txtInvalidCertificate"));
    return TEvpPkey(key);
}

QByteArray JwkCertificate(const QJsonObject& jwk)
{
    const QJsonArray x5c = jwk.value(QLatin1String("x5c")).toArray();
    if (x5c.isEmpty() || !x5c.first().isString())
        return {};
    // "x5c" uses the standard alphabet, so the base64url decoder does not fit. A bad character
    // gives an empty result instead of being skipped, and TKeyFileCache::Key takes empty as no
    // key.
    const auto r = QByteArray::fromBase64Encoding(x5c.first().toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

QString CertificatePem(const QByteArray& der)
{
    return QStringLiteral("-----BEGIN CERTIFICATE-----\n") + QString::fromLatin1(der.toBase64())
        + QStringLiteral("\n-----END CERTIFICATE-----");
}

TEvpPkey KeyFromPem(const QByteArray& pem)
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        Fail(LangText("TIdentityTexts", "txtInvalidPem"));
    // The label picks the reader, because each PEM reader looks for its own kind of block. The bio
    // reads straight from pem's memory, which must stay in place until the reading is done.
    if (pem.contains("BEGIN CERTIFICATE")) {
        std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        EVP_PKEY* key = cert ? X509_get_pubkey(cert.get()) : nullptr;
        if (!key)
            Fail(LangText("TIdentityTexts", "txtInvalidCertificate"));
        return TEvpPkey(key);
    }
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!key)
        Fail(LangText("TIdentityTexts", "txtInvalidPem"));
    return TEvpPkey(key);
}

bool VerifyJws(const TJoseToken& token, EVP_PKEY* key, QString* error)
{
    ERR_clear_error();
    if (!key)
        return SetError(error, LangText("TIdentityTexts", "txtNoKey"));
    const TJoseAlg alg = JoseAlgFromName(token.Alg());
    const int type = EVP_PKEY_get_base_id(key);
    const EVP_MD* md = nullptr;
    bool pss = false;
    QByteArray signature = token.Signature;
    switch (alg) {
    case TJoseAlg::None:
        return SetError(error, LangText("TIdentityTexts", "txtUnsupportedAlgorithm"));
    case TJoseAlg::RS256:
    case TJoseAlg::RS384:
    case TJoseAlg::RS512:
    case TJoseAlg::PS256:
    case TJoseAlg::PS384:
    case TJoseAlg::PS512:
        pss = alg == TJoseAlg::PS256 || alg == TJoseAlg::PS384 || alg == TJoseAlg::PS512;
        // A plain RSA key serves the RS and the PS algorithms. A key of the RSA-PSS type is bound
        // to PSS padding and goes with the PS algorithms alone.
        if (type != EVP_PKEY_RSA && !(pss && type == EVP_PKEY_RSA_PSS))
            return SetError(error, LangText("TIdentityTexts", "txtKeyAlgorithm"));
        if (EVP_PKEY_get_bits(key) < kMinRsaBits)
            return SetError(error, LangText("TIdentityTexts", "txtRsaTooShort"));
        md = alg == TJoseAlg::RS256 || alg == TJoseAlg::PS256 ? EVP_sha256()
            : alg == TJoseAlg::RS384 || alg == TJoseAlg::PS384 ? EVP_sha384()
                                                               : EVP_sha512();
        break;
    case TJoseAlg::ES256:
    case TJoseAlg::ES384:
    case TJoseAlg::ES512: {
        const char* group = alg == TJoseAlg::ES256 ? "prime256v1" : alg == TJoseAlg::ES384 ? "secp384r1" : "secp521r1";
        // The type alone is not enough: a P-384 key is EVP_PKEY_EC as well, and ES256 requires
        // P-256.
        if (type != EVP_PKEY_EC || GroupName(key) != QLatin1String(group))
            return SetError(error, LangText("TIdentityTexts", "txtKeyAlgorithm"));
        md = alg == TJoseAlg::ES256 ? EVP_sha256() : alg == TJoseAlg::ES384 ? EVP_sha384() : EVP_sha512();
        signature = EcdsaRawToDer(signature, alg == TJoseAlg::ES256 ? 32 : alg == TJoseAlg::ES384 ? 48 : 66);
        if (signature.isEmpty())
            return SetError(error, LangText("TIdentityTexts", "txtInvalidSignature"));
        break;
    }
    case TJoseAlg::EdDSA:
        // md stays null here, because EdDSA hashes inside the signature scheme and OpenSSL accepts
        // no separate digest for it.
        if (type != EVP_PKEY_ED25519 && type != EVP_PKEY_ED448)
            return SetError(error, LangText("TIdentityTexts", "txtKeyAlgorithm"));
        break;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1)
        return SetError(error, LangText("TIdentityTexts", "txtSignatureCheckFailed"));
    // pctx belongs to ctx and is not freed. A plain RSA key would otherwise be checked with PKCS
    // #1 v1.5 padding and genuine PS signatures would fail. The salt must be as long as the
    // digest, 32 bytes for PS256.
    if (pss
        && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0
            || EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) <= 0))
        return SetError(error, LangText("TIdentityTexts", "txtSignatureCheckFailed"));
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto* data = reinterpret_cast<const unsigned char*>(token.SigningInput.constData());
    const int rc = EVP_DigestVerify(ctx.get(), sig, size_t(signature.size()), data, size_t(token.SigningInput.size()));
    // A mismatch gives 0 and an error may give a negative number, so a test for non-zero would
    // accept errors.
    if (rc != 1)
        return SetError(error, LangText("TIdentityTexts", "txtInvalidSignature"));
    return true;
}

TJwkSet TJwkSet::Parse(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject() || !doc.object().value(QLatin1String("keys")).isArray())
        Fail(LangText("TIdentityTexts", "txtInvalidKeySet"));
    // The entries stay raw JSON. A key of an unsupported type does no harm to the set until
    // someone asks for that key.
    TJwkSet set;
    set.FKeys = doc.object().value(QLatin1String("keys")).toArray();
    return set;
}

bool TJwkSet::Find(const QString& kid, QJsonObject& jwk) const
{
    // With the kids "a", none, "b", a search for "A" finds the first entry and a search for "b"
    // ends at the second. jwk is written only on a match.
    for (const QJsonValue& v : FKeys) {
        const QJsonValue k = v.toObject().value(QLatin1String("kid"));
        if (!k.isString())
            return false;
        if (k.toString().compare(kid, Qt::CaseInsensitive) == 0) {
            jwk = v.toObject();
            return true;
        }
    }
    return false;
}

EVP_PKEY* TKeyFileCache::Key(const QString& file, const QString& kid, bool fromCertificate)
{
    const QFileInfo info(file);
    const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    // A different path, size or time drops all keys before the lookup; a missing file counts as
    // time 0. The pointers handed out belong to the cache, so callers must not free them or keep
    // them past this point or Clear.
    if (file != FFile || info.size() != FSize || modified != FModified) {
        Clear();
        FFile = file;
        FSize = info.size();
        FModified = modified;
    }
    for (const Entry& e : FEntries)
        if (e.FromCertificate == fromCertificate && e.Kid.compare(kid, Qt::CaseInsensitive) == 0)
            return e.Key.get();
    try {
        QFile f(file);
        // The limit is 4 * 256 KiB = 1 MiB. Failures are not remembered: the next call tries the
        // file again.
        if (!info.exists() || info.size() > kMaxTokenBytes * 4 || !f.open(QIODevice::ReadOnly))
            return nullptr;
        const QJsonArray keys = QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("keys")).toArray();
        for (const QJsonValue& v : keys) {
            const QJsonObject jwk = v.toObject();
            const QJsonValue k = jwk.value(QLatin1String("kid"));
            // As the key-set lookups: a key without "kid" before the match ends a search by JWK;
            // a search by certificate passes over it.
            if (!k.isString()) {
                if (fromCertificate)
                    continue;
                return nullptr;
            }
            if (k.toString().compare(kid, Qt::CaseInsensitive) != 0)
                continue;
            TEvpPkey key;
            if (fromCertificate) {
                const QByteArray der = JwkCertificate(jwk);
                if (der.isEmpty())
                    return nullptr;
                key = KeyFromCertificate(der);
            } else {
                key = KeyFromJwk(jwk);
            }
            FEntries.push_back(Entry{kid, fromCertificate, std::move(key)});
            return FEntries.back().Key.get();
        }
    } catch (const Exception&) {
    }
    return nullptr;
}

void TKeyFileCache::Clear()
{
    // No real file has the size -1, so the next Key call loads anew even for the same path.
    FEntries.clear();
    FFile.clear();
    FSize = -1;
    FModified = 0;
}

bool CheckIdTokenClaims(const QJsonObject& claims, const TIdTokenCheck& check, QString* reason)
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = QLatin1String(text);
        return false;
    };
    const qint64 now = check.Now ? check.Now : QDateTime::currentSecsSinceEpoch();
    // A token without "iss" reads as empty text and would equal an empty expected issuer, hence
    // the first test.
    if (check.Issuer.isEmpty() || claims.value(QLatin1String("iss")).toString() != check.Issuer)
        return fail("issuer");
    if (check.ClientId.isEmpty())
        return fail("audience");
    // Audience and authorized party are case-sensitive strings: another spelling is another client.
    const QJsonValue aud = claims.value(QLatin1String("aud"));
    bool audOk = false;
    if (aud.isString()) {
        audOk = aud.toString() == check.ClientId;
    } else if (aud.isArray()) {
        for (const QJsonValue& a : aud.toArray())
            audOk = audOk || (a.isString() && a.toString() == check.ClientId);
    }
    if (!audOk)
        return fail("audience");
    if (claims.contains(QLatin1String("azp")) && claims.value(QLatin1String("azp")).toString() != check.ClientId)
        return fail("authorized party");
    const QJsonValue exp = claims.value(QLatin1String("exp"));
    // The boundary passes in both time checks: with now at 1000, "exp" 1000 and "nbf" 1000 are
    // accepted, "exp" 999 and "nbf" 1001 refused. A time written as text is refused.
    if (!exp.isDouble() || exp.toDouble() < double(now))
        return fail("expiry");
    if (claims.contains(QLatin1String("nbf"))) {
        const QJsonValue nbf = claims.value(QLatin1String("nbf"));
        if (!nbf.isDouble() || nbf.toDouble() > double(now))
            return fail("not before");
    }
    if (!check.Nonce.isEmpty() && claims.value(QLatin1String("nonce")).toString() != check.Nonce)
        return fail("nonce");
    return true;
}

QString IdTokenRefusal(const QString& reason)
{
    // The left names must match the reasons the callers pass, letter for letter. An unknown or
    // empty reason yields the lead text alone.
    static const char* const kTexts[][2] = {
        {"issuer", "txtIdTokenIssuer"},       {"audience", "txtIdTokenAudience"},
        {"authorized party", "txtIdTokenParty"}, {"expiry", "txtIdTokenExpired"},
        {"not before", "txtIdTokenNotYet"},   {"nonce", "txtIdTokenNonce"},
        {"signature", "txtIdTokenSignature"}, {"key", "txtIdTokenNoKey"},
        {"unreadable", "txtIdTokenUnreadable"},
    };
    const QString lead = LangText("TIdentityTexts", "txtInvalidIdToken");
    for (const auto& t : kTexts)
        if (reason == QLatin1String(t[0]))
            return lead + QLatin1Char(' ') + LangText("TIdentityTexts", t[1]);
    return lead;
}

} // namespace fl
