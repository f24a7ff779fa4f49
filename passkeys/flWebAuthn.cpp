/*
 * Turns WebAuthn options JSON into a request for a security key and packs the key's answer into
 * response JSON. Registration and sign-in take the same path: check that the library is there,
 * parse the options, build the client data, hash it, fill the request, run the operation, check
 * its result, encode the answer. The client data is made here, not by the key, which gets only its
 * SHA-256. The same bytes therefore have to serve both the hash and the response. No state is kept
 * between calls.
 */
#include "passkeys/flWebAuthn.h"

#include "passkeys/cbor.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"
#include "passkeys/flPasskeys.h"
#include "platform/flWebAuthnLib.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fl {

namespace {

// Refuses valid JSON whose root is not an object, such as an array, with the same error as broken
// JSON, so callers can look up paths without checking the root again.
QJsonObject ParseOptions(const QByteArray& options)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(options, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw EJSONException(QStringLiteral("Invalid JSON options."));
    return doc.object();
}

// Runs before the options are parsed, so a system without key support gets this error even when
// the options are bad as well.
void RequireLibrary()
{
    if (!WebAuthnAvailable())
        throw EWebAuthnFailure(-1, QStringLiteral("Security keys are not available on this system."));
}

// JSON numbers may come as text ("60000").
int IntOf(const QJsonValue& v)
{
    // Text that is no number gives 0, as does a missing value: "60000" becomes 60000, "abc"
    // becomes 0.
    if (v.isString())
        return v.toString().toInt();
    return v.toInt();
}

QByteArray Sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// The attestation object: {"fmt", "attStmt", "authData"} in CTAP's canonical order.
QByteArray AttestationObject(const TWebAuthnCredential& cred)
{
    // The keys are added shortest first (3, 7, then 8 characters), which is the order canonical
    // CBOR asks for.
    TCborMap obj;
    // A format without a statement counts as "none" too: "packed" with empty AttStmt is written as
    // "none" with an empty map, so format and statement always agree.
    const bool none = cred.Format == "none" || cred.AttStmt.isEmpty();
    obj.Add(std::make_unique<TCborUtf8String>("fmt"),
            std::make_unique<TCborUtf8String>(none ? QByteArray("none") : cred.Format));
    // AttStmt is already encoded CBOR. It is decoded to an item first so that it nests as a value
    // of its own; added as bytes it would end up wrapped in a byte string.
    obj.Add(std::make_unique<TCborUtf8String>("attStmt"),
            none ? TCborItemPtr(std::make_unique<TCborMap>())
                 : TCborDecoding::DecodeData(reinterpret_cast<const uint8_t*>(cred.AttStmt.constData()),
                                             cred.AttStmt.size()));
    obj.Add(std::make_unique<TCborUtf8String>("authData"), std::make_unique<TCborByteString>(cred.AuthData));
    return obj.Encoded();
}

} // namespace

// Registration: the options' "publicKey" member describes the relying party, the user and the
// accepted algorithms, and the new credential comes back as JSON. Bad options raise before the key
// dialog opens, since the whole request is filled first.
QString MakeWebAuthnCredential(QWidget* window, const QByteArray& options)
{
    RequireLibrary();
    const QJsonObject root = ParseOptions(options);
    TWebAuthnMakeCredentialRequest req;
    req.RpId = JsonPath(root, QStringLiteral("publicKey.rp.id")).toString();
    req.RpName = JsonPath(root, QStringLiteral("publicKey.rp.name")).toString();
    req.UserName = JsonPath(root, QStringLiteral("publicKey.user.name")).toString();
    req.UserDisplayName = JsonPath(root, QStringLiteral("publicKey.user.displayName")).toString();
    const QJsonValue userId = JsonPath(root, QStringLiteral("publicKey.user.id"));
    // The user id is binary and travels as base64url text; without a text value the request keeps
    // its default.
    if (userId.isString())
        req.UserId = Base64UrlDecode(userId.toString());

    TJsonNode clientData = TJsonNode::Object();
    clientData.Add(QStringLiteral("challenge"), JsonPath(root, QStringLiteral("publicKey.challenge")).toString());
    const QJsonValue rpId = JsonPath(root, QStringLiteral("publicKey.rp.id"));
    if (rpId.isString())
        clientData.Add(QStringLiteral("origin"), QStringLiteral("https://") + rpId.toString());
    clientData.Add(QStringLiteral("type"), "webauthn.create");
    clientData.Add(QStringLiteral("hashAlgorithm"), "SHA-256");
    // Serialised once and kept. The relying party hashes the clientDataJSON it receives, so
    // building the text again with another member order or spacing would break the check.
    const QByteArray clientDataBytes = clientData.ToJson();
    req.ClientDataHash = Sha256(clientDataBytes);

    const QJsonArray params = JsonPath(root, QStringLiteral("publicKey.pubKeyCredParams")).toArray();
    // The list order is kept, because WebAuthn lists algorithms by preference. An entry without
    // "alg", or one that is not an object, stops the registration.
    for (const QJsonValue& p : params) {
        const QJsonValue alg = p.toObject().value(QStringLiteral("alg"));
        if (alg.isUndefined())
            throw EJSONException(QStringLiteral("Value 'alg' not found."));
        req.Algorithms.push_back(IntOf(alg));
    }
    req.TimeoutMs = IntOf(JsonPath(root, QStringLiteral("publicKey.timeout")));
    // Only a JSON true counts here; the text "true" reads as false.
    req.ResidentKey = JsonPath(root, QStringLiteral("publicKey.authenticatorSelection.requireResidentKey")).toBool();
    // A missing or unknown word gives code 0, which leaves the choice open (aaAny, and uvAny
    // below).
    req.Attachment = AuthAttachmentCode(
        JsonPath(root, QStringLiteral("publicKey.authenticatorSelection.authenticatorAttachment")).toString());
    req.UserVerification = UserVerificationCode(
        JsonPath(root, QStringLiteral("publicKey.authenticatorSelection.userVerification")).toString());

    // req is moved from here on and must not be read again; what the response still needs,
    // clientDataBytes, lives outside it.
    TWebAuthnOperation op(std::move(req));
    RunWebAuthnOperation(window, op);
    // Must come before the credential is read, so that a failed or cancelled run raises instead of
    // being packed as a response.
    op.CheckResult();
    const TWebAuthnCredential& cred = op.Credential();

    TJsonNode resp = TJsonNode::Object();
    resp.Add(QStringLiteral("type"), "public-key");
    // JSON holds no binary, so id and rawId carry the same base64url text.
    resp.Add(QStringLiteral("id"), Base64UrlEncode(cred.CredentialId));
    resp.Add(QStringLiteral("rawId"), Base64UrlEncode(cred.CredentialId));
    TJsonNode r = TJsonNode::Object();
    // The very bytes that were hashed for the request.
    r.Add(QStringLiteral("clientDataJSON"), Base64UrlEncode(clientDataBytes));
    r.Add(QStringLiteral("authenticatorData"), Base64UrlEncode(cred.AuthData));
    r.Add(QStringLiteral("transports"), TransportsToJson(cred.Transport));
    // The algorithm of the key made: a relying party reads the key with it.
    r.Add(QStringLiteral("publicKeyAlgorithm"), cred.Algorithm);
    r.Add(QStringLiteral("attestationObject"), Base64UrlEncode(AttestationObject(cred)));
    resp.Add(QStringLiteral("response"), std::move(r));
    resp.Add(QStringLiteral("clientExtensionResults"), TJsonNode::Array());
    return QString::fromUtf8(resp.ToJson());
}

// Sign-in: the key signs its authenticator data followed by the client data hash. Both the
// authenticator data and the client data go back unchanged with the signature, so that the relying
// party can verify it.
QString GetWebAuthnAssertion(QWidget* window, const QByteArray& options)
{
    RequireLibrary();
    const QJsonObject root = ParseOptions(options);
    TWebAuthnAssertionRequest req;
    const QString challenge = JsonRequired(root, QStringLiteral("publicKey.challenge")).toString();
    req.TimeoutMs = IntOf(JsonPath(root, QStringLiteral("publicKey.timeout")));
    req.RpId = JsonPath(root, QStringLiteral("publicKey.rpId")).toString();

    TJsonNode clientData = TJsonNode::Object();
    clientData.Add(QStringLiteral("challenge"), challenge);
    clientData.Add(QStringLiteral("origin"), QStringLiteral("https://") + req.RpId);
    clientData.Add(QStringLiteral("type"), "webauthn.get");
    const QByteArray clientDataBytes = clientData.ToJson();
    req.ClientDataHash = Sha256(clientDataBytes);

    const QJsonArray allow = JsonPath(root, QStringLiteral("publicKey.allowCredentials")).toArray();
    // Each descriptor must have both members, but only the id goes into the request; the value of
    // "type" is not looked at.
    for (const QJsonValue& c : allow) {
        const QJsonObject o = c.toObject();
        if (!o.contains(QStringLiteral("id")))
            throw EJSONException(QStringLiteral("Value 'id' not found."));
        if (!o.contains(QStringLiteral("type")))
            throw EJSONException(QStringLiteral("Value 'type' not found."));
        req.AllowCredentials.push_back(Base64UrlDecode(o.value(QStringLiteral("id")).toString()));
    }
    // Only the exact words change the default (preferred).
    const QString uv = JsonPath(root, QStringLiteral("publicKey.userVerification")).toString();
    // Case matters here, unlike in registration: "Required" falls back to preferred, and so does a
    // missing word, where registration would give uvAny.
    req.UserVerification = uv == QLatin1String("required") ? uvRequired
                           : uv == QLatin1String("discouraged") ? uvDiscouraged : uvPreferred;

    TWebAuthnOperation op(std::move(req));
    RunWebAuthnOperation(window, op);
    op.CheckResult();
    const TWebAuthnAssertion& a = op.Assertion();

    TJsonNode resp = TJsonNode::Object();
    resp.Add(QStringLiteral("type"), "public-key");
    resp.Add(QStringLiteral("id"), Base64UrlEncode(a.CredentialId));
    resp.Add(QStringLiteral("rawId"), Base64UrlEncode(a.CredentialId));
    TJsonNode r = TJsonNode::Object();
    r.Add(QStringLiteral("authenticatorData"), Base64UrlEncode(a.AuthData));
    r.Add(QStringLiteral("signature"), Base64UrlEncode(a.Signature));
    r.Add(QStringLiteral("userHandle"), Base64UrlEncode(a.UserId));
    r.Add(QStringLiteral("clientDataJSON"), Base64UrlEncode(clientDataBytes));
    resp.Add(QStringLiteral("response"), std::move(r));
    return QString::fromUtf8(resp.ToJson());
}

} // namespace fl
