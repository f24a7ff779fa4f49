#pragma once
// The JOSE layer of the identity connectors, on OpenSSL EVP: compact JWS tokens, base64url, JSON
// Web Keys and key sets, X.509 certificates as keys, signature checks and the id-token claim
// checks. Only asymmetric algorithms are accepted, each with a key of its own type: a token can
// never choose "none" or an HMAC keyed with a public key.
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeys.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace fl {

FL_DECLARE_EXCEPTION(EJoseError, Exception)

// base64url without padding (RFC 7515). Decoding is strict: only the URL alphabet, no "=", no
// white space, and unused low bits of the last character must be zero, so that every text has
// exactly one decoding. Raises EJoseError.
QByteArray JoseBase64UrlEncode(const QByteArray& data);
QByteArray JoseBase64UrlDecode(const QByteArray& text);

enum class TJoseAlg { None, RS256, RS384, RS512, PS256, PS384, PS512, ES256, ES384, ES512, EdDSA };
// The algorithm of a header's "alg"; None for anything not accepted (also "none" and HS*).
TJoseAlg JoseAlgFromName(const QString& name);

// A compact JWS split into its parts. Header and claims must each be one JSON object with no
// member given twice.
struct TJoseToken {
    QByteArray SigningInput; // header "." payload, as sent
    QJsonObject Header;
    QJsonObject Claims;
    QByteArray Signature;

    QString Alg() const { return Header.value(QLatin1String("alg")).toString(); }
    QString Kid() const { return Header.value(QLatin1String("kid")).toString(); }
};
// Raises EJoseError for anything but three base64url parts holding two JSON objects.
TJoseToken ParseCompactJws(const QByteArray& token);

// A public key from a JWK ("kty" RSA, EC with P-256/384/521, OKP with Ed25519/Ed448), made by
// the passkeys' key import. Raises EJoseError.
TEvpPkey KeyFromJwk(const QJsonObject& jwk);
// The public key of a DER X.509 certificate. Raises EJoseError.
TEvpPkey KeyFromCertificate(const QByteArray& der);
// The DER certificate of a JWK's first "x5c" element (standard Base64); empty when there is none.
QByteArray JwkCertificate(const QJsonObject& jwk);
// The PEM armour of a DER certificate: begin line, LF, the Base64 text on one line, LF, end line.
QString CertificatePem(const QByteArray& der);
// The public key of a PEM certificate or PEM public key. Raises EJoseError.
TEvpPkey KeyFromPem(const QByteArray& pem);

// Checks the token's signature with key under the header's "alg". False (reason in error) when
// the algorithm is not accepted, does not fit the key's type or size, or the signature is wrong.
bool VerifyJws(const TJoseToken& token, EVP_PKEY* key, QString* error = nullptr);

// A JWK set ({"keys": [...]}).
class TJwkSet {
public:
    // Raises EJoseError when the text is not a JSON object with a "keys" array.
    static TJwkSet Parse(const QByteArray& json);
    // The first key, in order, whose "kid" equals kid without regard to case. The search ends
    // without a result at a key that has no "kid" before the match.
    bool Find(const QString& kid, QJsonObject& jwk) const;
    int Count() const { return int(FKeys.size()); }

private:
    QJsonArray FKeys;
};

// Keys made from a key-set file, kept while the file stays as it was (same size and time), so a
// validation with the day's key file does not parse the file and the key again.
class TKeyFileCache {
public:
    // The key with that kid (as KeyFromJwk, or the key of its "x5c" certificate when
    // fromCertificate); nullptr when the file cannot be read or has no usable key of that kid.
    EVP_PKEY* Key(const QString& file, const QString& kid, bool fromCertificate);
    void Clear();

private:
    struct Entry {
        QString Kid;
        bool FromCertificate = false;
        TEvpPkey Key;
    };
    QString FFile;
    qint64 FSize = -1;
    qint64 FModified = 0;
    std::vector<Entry> FEntries;
};

// What an id token must say about itself.
struct TIdTokenCheck {
    QString Issuer;   // "iss" must equal it exactly
    QString ClientId; // "aud" (text or array) must hold it; "azp", when present, must equal it
    QString Nonce;    // when not empty, "nonce" must equal it exactly
    qint64 Now = 0;   // seconds since 1970; 0: the current time
};
// "exp" is required and not before now, "nbf" not after now, no leeway. False with the failed
// check named in reason (never a claim's value).
bool CheckIdTokenClaims(const QJsonObject& claims, const TIdTokenCheck& check, QString* reason = nullptr);
// The message of a refused id token: "Invalid ID Token." and the check that failed, by the names
// CheckIdTokenClaims gives and "signature", "key" (no key of its key id) and "unreadable".
QString IdTokenRefusal(const QString& reason);

} // namespace fl
