/*
 * Keeps one key pair per object, and both public methods draw on it, so a token verifies only
 * against the JWK of the signer that made it. The JWK carries just the public point. A token is
 * the encoded header and claims joined by a dot, signed as that exact text, with the signature
 * appended. The key id ties the two together, as it stands in the JWK and by default in the token
 * header.
 */
#pragma once
// An ES256 signer for id tokens of the fake providers: a fresh P-256 key, its JWK and compact
// tokens over given claims.
#include "identity/flJose.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

namespace fltest {

class TestSigner {
public:
    explicit TestSigner(QString kid) : Kid(std::move(kid)) { FKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }
    ~TestSigner() { EVP_PKEY_free(FKey); }
    // The destructor frees the key, so a copy would free it a second time.
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    QJsonObject Jwk() const
    {
        return {{"kty", "EC"}, {"crv", "P-256"}, {"kid", Kid}, {"use", "sig"},
                {"x", QString::fromLatin1(fl::JoseBase64UrlEncode(Coord(OSSL_PKEY_PARAM_EC_PUB_X)))},
                {"y", QString::fromLatin1(fl::JoseBase64UrlEncode(Coord(OSSL_PKEY_PARAM_EC_PUB_Y)))}};
    }
    // Entries the caller puts in the header win over the defaults; the signature is ES256 whatever
    // alg says.
    QString Sign(const QJsonObject& claims, QJsonObject header = {}) const
    {
        if (!header.contains("alg")) header["alg"] = "ES256";
        if (!header.contains("kid")) header["kid"] = Kid;
        const QByteArray input = fl::JoseBase64UrlEncode(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                 fl::JoseBase64UrlEncode(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, FKey);
        // With no buffer this call only reports the largest signature size; the second one signs
        // and sets len to the real, often shorter, DER length.
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
        QByteArray der(qsizetype(len), 0);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(der.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
        EVP_MD_CTX_free(ctx);
        der.resize(qsizetype(len));
        // JWS wants r and s as two 32-byte numbers, not DER.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
        QByteArray raw(64, 0);
        // Left-pads with zeros: a 31-byte r becomes 00 plus its bytes, so s still starts at offset
        // 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(sig);
        return QString::fromLatin1(input + '.' + fl::JoseBase64UrlEncode(raw));
    }
    const QString Kid;

private:
    // OpenSSL allocates the number because bn starts null, so it is freed here. The coordinate
    // keeps its full 32 bytes, leading zeros included.
    QByteArray Coord(const char* name) const
    {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(FKey, name, &bn);
        QByteArray out(32, 0);
        BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
        BN_free(bn);
        return out;
    }
    EVP_PKEY* FKey = nullptr;
};

} // namespace fltest
