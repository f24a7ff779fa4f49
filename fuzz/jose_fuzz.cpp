// What an identity provider hands over for an id token: a compact JWS and a key set (the input's
// first line and the rest). The token is split and its header and claims read and checked as a
// sign-in checks them; the key of its "kid" is made from the set (or from the key's certificate)
// and the signature checked with it. Every failure is an exception or a false; base64url has one
// text for every decoding, so each part of a token that splits encodes back to itself.
#include "FuzzSupport.h"
#include "identity/flJose.h"

#include <QJsonObject>

namespace {

// The seeds' tokens were made for this instant, their issuer and their client.
constexpr qint64 kNow = 4102444001;

void CheckToken(const QByteArray& text, const QByteArray& keySet)
{
    fl::TJoseToken token;
    try {
        token = fl::ParseCompactJws(text);
    } catch (const Exception&) {
        return;
    }
    const QList<QByteArray> parts = text.split('.');
    fl::fuzz::Check(parts.size() == 3 && token.SigningInput == parts[0] + '.' + parts[1]);
    fl::fuzz::Check(fl::JoseBase64UrlEncode(token.Signature) == parts[2]);
    fl::fuzz::Check(fl::JoseBase64UrlEncode(fl::JoseBase64UrlDecode(parts[1])) == parts[1]);
    (void)fl::JoseAlgFromName(token.Alg());

    fl::TIdTokenCheck check;
    check.Issuer = QStringLiteral("https://issuer.example");
    check.ClientId = QStringLiteral("client-1");
    check.Now = kNow;
    QString reason;
    if (!fl::CheckIdTokenClaims(token.Claims, check, &reason)) fl::fuzz::Check(!reason.isEmpty());
    check.Nonce = QStringLiteral("n-0S6_WzA2Mj");
    (void)fl::CheckIdTokenClaims(token.Claims, check);

    fl::TJwkSet set;
    try {
        set = fl::TJwkSet::Parse(keySet);
    } catch (const Exception&) {
        return;
    }
    QJsonObject jwk;
    if (!set.Find(token.Kid(), jwk)) return;
    for (const bool fromCertificate : {false, true}) {
        TEvpPkey key;
        try {
            if (!fromCertificate) {
                key = fl::KeyFromJwk(jwk);
            } else {
                const QByteArray der = fl::JwkCertificate(jwk);
                if (der.isEmpty()) continue;
                key = fl::KeyFromCertificate(der);
                (void)fl::KeyFromPem(fl::CertificatePem(der).toLatin1());
            }
        } catch (const Exception&) {
            continue;
        }
        fl::fuzz::Check(key != nullptr);
        QString error;
        if (!fl::VerifyJws(token, key.get(), &error)) fl::fuzz::Check(!error.isEmpty());
    }
}

} // namespace

FL_FUZZ_TARGET(jose)
{
    const QByteArray input = fl::fuzz::Bytes(data, size);
    const qsizetype line = input.indexOf('\n');
    const QByteArray token = line < 0 ? input : input.left(line);
    const QByteArray keySet = line < 0 ? QByteArray() : input.mid(line + 1);
    try {
        const QByteArray decoded = fl::JoseBase64UrlDecode(token);
        fl::fuzz::Check(fl::JoseBase64UrlEncode(decoded) == token);
    } catch (const Exception&) {
    }
    CheckToken(token, keySet);
    // The rest read as a PEM certificate or public key.
    if (!keySet.isEmpty()) {
        try {
            (void)fl::KeyFromPem(keySet);
        } catch (const Exception&) {
        }
    }
    return 0;
}
