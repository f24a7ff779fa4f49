/*
 * Runs the server side of passkeys: it builds the option JSON for registration and sign-in, then
 * checks the JSON the browser sends back. Each start method puts a new random challenge in
 * FChallenge and the later check compares the response with it, so both steps need the same
 * challenge, relying-party id and verification setting. A valid registration leaves the public
 * key, credential id, transports and algorithm in the object for the caller to store. Sign-in
 * either finds the key in FAllowCredentials, or loads the response first and verifies it once the
 * caller has supplied the key. Failures are thrown inside the steps and turned by Guard into false
 * or nullopt, with the reason in FLastError.
 */
#include "passkeys/flPasskeyServer.h"

#include "passkeys/cbor.h"
#include "passkeys/flAuthData.h"
#include "passkeys/flBase64Url.h"
#include "platform/flRandom.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QUrl>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

QByteArray ServerSha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool ServerSameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray ServerDecodeRequired(const TJsonNode& root, const QString& path)
{
    return fl::Base64UrlDecode(NodeRequired(root, path).AsString());
}

QString ServerTextKey(TCborItem* key)
{
    return QString::fromUtf8(CborCast<TCborUtf8String>(key).Value());
}

// EVP_PKEY_get_bn_param allocates a number when handed a null pointer and the caller must free it.
// Owning it through this deleter frees it on the paths that throw as well.
struct ServerBnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using ServerBn = std::unique_ptr<BIGNUM, ServerBnDeleter>;
struct ServerX509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};

[[noreturn]] void PubAreaLength()
{
    throw Exception(QStringLiteral("Invalid pubArea length."));
}

bool IsLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// Gives true only when body runs to its end. FLastError is not reset on success, so an old message
// can still be there after a true result.
template <class F>
bool TFLPasskeyServer::Guard(F&& body)
{
    try {
        body();
        return true;
    } catch (const Exception& e) {
        FLastError = e.Message();
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
    }
    // OpenSSL keeps its error queue per thread; entries left by the failed step would otherwise
    // show up in a later, unrelated check.
    ERR_clear_error();
    return false;
}

TFLPasskeyServer::~TFLPasskeyServer()
{
    ClearKeys();
}

// The base runs first so that the values set here win over any it sets. FChallenge is not touched,
// and FTransports stays 0 until a registration response fills it.
void TFLPasskeyServer::Initialize()
{
    TFLPasskeyBase::Initialize();
    FUserVerification = uvRequired;
    FAttestationConveyance = cpNone;
    FAuthAttachment = aaAny;
    FResidentKey = QStringLiteral("required");
    FRequireResidentKey = true;
    FTransports = 0;
}

void TFLPasskeyServer::InitChallenge()
{
    QByteArray challenge(32, Qt::Uninitialized);
    // The array starts uninitialized, so the loop has to write all 32 bytes.
    for (char& c : challenge)
        c = char(fl::RandomBelow(255));
    // Sets the top bit, which puts the first byte between 0x80 and 0xFF and so never at zero: 0x12
    // becomes 0x92.
    challenge[0] = char(uint8_t(challenge[0]) | 0x80);
    FChallenge = challenge;
}

void TFLPasskeyServer::InitUser(const QString& ADisplayName, const QString& AUserName, const QString& AUserId)
{
    FDisplayName = ADisplayName.isEmpty() ? AUserName : ADisplayName;
    FUserName = AUserName;
    try {
        // Decoding and encoding again rejects text the decoder throws on and stores the id in this
        // encoder's own spelling.
        FUserId = fl::Base64UrlEncode(fl::Base64UrlDecode(AUserId));
    } catch (const Exception& e) {
        // Left empty: the options then report the user as not initialized.
        FUserId.clear();
        // The method returns nothing, so a bad id shows only here, until StartClientRegistration
        // refuses the empty FUserId and puts its own message in place of this one.
        FLastError = e.Message();
    }
}

// Needs InitUser and a relying-party id and name beforehand. Gives nullopt when one of them is
// missing or a step throws.
std::optional<TJsonNode> TFLPasskeyServer::StartClientRegistration()
{
    std::optional<TJsonNode> result;
    Guard([&] {
        if (FUserId.isEmpty() || FUserName.isEmpty())
            throw Exception(QStringLiteral("User was not initialized!"));
        if (FRelyingPartyId.isEmpty() || FRelyingPartyName.isEmpty())
            throw Exception(QStringLiteral("Relaying Party was not initialized!"));
        // Comes after the checks, so a call refused for missing data leaves the previous challenge
        // in force. Once it runs, responses to earlier options no longer match.
        InitChallenge();
        TJsonNode o = TJsonNode::Object();
        // Add returns a reference to the stored child, which is then filled in place. Each such
        // reference is finished with before its parent gets another member; keep that order, since
        // a growing container may move its children.
        TJsonNode& rp = o.Add(QStringLiteral("rp"), TJsonNode::Object());
        rp.Add(QStringLiteral("id"), FRelyingPartyId);
        rp.Add(QStringLiteral("name"), FRelyingPartyName);
        TJsonNode& user = o.Add(QStringLiteral("user"), TJsonNode::Object());
        user.Add(QStringLiteral("displayName"), FDisplayName);
        user.Add(QStringLiteral("name"), FUserName);
        user.Add(QStringLiteral("id"), FUserId);
        o.Add(QStringLiteral("challenge"), fl::Base64UrlEncode(FChallenge));
        TJsonNode& params = o.Add(QStringLiteral("pubKeyCredParams"), TJsonNode::Array());
        // The order is the order of preference the browser passes on, so ES256 is tried first.
        for (int alg : {COSE_ALG_ES256, COSE_ALG_ES384, COSE_ALG_RS256}) {
            TJsonNode& p = params.Append(TJsonNode::Object());
            p.Add(QStringLiteral("alg"), alg);
            p.Add(QStringLiteral("type"), "public-key");
        }
        if (FTimeout != 0)
            o.Add(QStringLiteral("timeout"), QString::number(FTimeout));
        TJsonNode& exclude = o.Add(QStringLiteral("excludeCredentials"), TJsonNode::Array());
        for (int i = 0; i < FExcludeCredentials->Count(); ++i)
            exclude.Append(FExcludeCredentials->GetItem(i)->ToJson());
        // The "any" values, like an empty FResidentKey or a zero timeout, mean no stated wish: the
        // member is left out and the browser applies its own default. After Initialize, for
        // example, no authenticatorAttachment is written but residentKey is "required".
        if (FAttestationConveyance != cpAny)
            o.Add(QStringLiteral("attestation"), AttestationConveyanceWord(FAttestationConveyance));
        TJsonNode& sel = o.Add(QStringLiteral("authenticatorSelection"), TJsonNode::Object());
        if (FAuthAttachment != aaAny)
            sel.Add(QStringLiteral("authenticatorAttachment"), AuthAttachmentWord(FAuthAttachment));
        if (!FResidentKey.isEmpty())
            sel.Add(QStringLiteral("residentKey"), FResidentKey);
        if (FRequireResidentKey)
            sel.Add(QStringLiteral("requireResidentKey"), true);
        if (FUserVerification != uvAny)
            sel.Add(QStringLiteral("userVerification"), UserVerificationWord(FUserVerification));
        TJsonNode root = TJsonNode::Object();
        root.Add(QStringLiteral("publicKey"), std::move(o));
        // Assigned as the last step, so an exception earlier leaves nullopt and not a half-built
        // object.
        result = std::move(root);
    });
    return result;
}

// Needs no user, because the response tells who signs in. The relying-party id may be left out of
// the options, but OriginMatches gives false for an empty id, so it must be set before the
// response is checked.
std::optional<TJsonNode> TFLPasskeyServer::StartClientAssertion()
{
    std::optional<TJsonNode> result;
    Guard([&] {
        InitChallenge();
        TJsonNode o = TJsonNode::Object();
        o.Add(QStringLiteral("challenge"), fl::Base64UrlEncode(FChallenge));
        if (FTimeout != 0)
            o.Add(QStringLiteral("timeout"), QString::number(FTimeout));
        if (!FRelyingPartyId.isEmpty())
            o.Add(QStringLiteral("rpId"), FRelyingPartyId);
        // Written even when empty. An empty list lets the authenticator offer any passkey it can
        // find for the site; such a response goes through LoadAuthenticationResponse, since there
        // is no list entry to find it by.
        TJsonNode& allow = o.Add(QStringLiteral("allowCredentials"), TJsonNode::Array());
        for (int i = 0; i < FAllowCredentials->Count(); ++i)
            allow.Append(FAllowCredentials->GetItem(i)->ToJson());
        if (FUserVerification != uvAny)
            o.Add(QStringLiteral("userVerification"), UserVerificationWord(FUserVerification));
        TJsonNode root = TJsonNode::Object();
        root.Add(QStringLiteral("publicKey"), std::move(o));
        result = std::move(root);
    });
    return result;
}

bool TFLPasskeyServer::OriginMatches(const QString& origin, const QString& rpId)
{
    const QUrl u(origin, QUrl::StrictMode);
    const QString rp = rpId.toLower();
    if (!u.isValid() || rp.isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    // The encoded form is the ASCII one, so an internationalized relying-party id has to be given
    // in its xn-- spelling to match.
    const QString host = u.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return false;
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && IsLoopbackHost(host)))
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = u.port(-1);
    const QString hostPort = port == -1 || port == defaultPort ? host : host + QLatin1Char(':') + QString::number(port);
    // The leading dot makes the suffix test stop at a label boundary; without it "badexample.com"
    // would count as lying below "example.com".
    const QString below = QLatin1Char('.') + rp;
    return host == rp || hostPort == rp || host.endsWith(below) || hostPort.endsWith(below);
}

// Shared by registration and sign-in; returns normally only when all checks hold. The hash is
// taken over the id exactly as stored, while OriginMatches lower-cases it, so the spelling of the
// id matters here. A missing user verification is refused only under uvRequired.
void TFLPasskeyServer::CheckAuthenticatorData(const QByteArray& authData)
{
    const TAuthData ad(authData);
    if (ad.RPIDHash() != ServerSha256(FRelyingPartyId.toUtf8()))
        throw Exception(QStringLiteral("Invalid relying party id hash."));
    if (!ad.UserPresent())
        throw Exception(QStringLiteral("User not present."));
    if (FUserVerification == uvRequired && !ad.UserVerified())
        throw Exception(QStringLiteral("User not verified."));
}

// Compares the key described by a TPM public area with the credential's COSE key and throws on any
// difference; a normal return means they are equal. The offset p walks through variable-length
// parts, so each read is preceded by a bounds check against the real size.
void TFLPasskeyServer::CheckTpmPubArea(const QByteArray& pubArea, const QByteArray& coseKey)
{
    const auto* b = reinterpret_cast<const uint8_t*>(pubArea.constData());
    const qsizetype size = pubArea.size();
    auto need = [&](qsizetype at, qsizetype n) {
        if (at + n > size)
            PubAreaLength();
    };
    auto be16 = [&](qsizetype at) {
        need(at, 2);
        return uint16_t((b[at] << 8) | b[at + 1]);
    };
    if (size < 16)
        PubAreaLength();
    const uint16_t type = be16(0);
    // The two bytes at offset 8 give the length of a variable part that starts at 10 and is
    // skipped: a length of 32 puts p at 42, a length of 0 at 10.
    qsizetype p = 10 + be16(8);
    const QString mismatch = QStringLiteral("The pubArea does not match the credential key.");
    int alg = 0;
    // Errors queued by earlier OpenSSL calls must not be taken for failures of the calls below.
    ERR_clear_error();
    if (type == 0x0001) {
        need(p, 10);
        uint32_t exponent = (uint32_t(b[p + 6]) << 24) | (uint32_t(b[p + 7]) << 16) | (uint32_t(b[p + 8]) << 8) | b[p + 9];
        // A stored exponent of zero stands for the default, 65537, and has to be replaced before
        // it is compared with the real exponent of the key.
        if (exponent == 0)
            exponent = 65537;
        p += 10;
        const uint16_t len = be16(p);
        p += 2;
        need(p, len);
        const QByteArray modulus = pubArea.mid(p, len);
        TEvpPkey key = CoseKeyToPublicKey(coseKey, alg);
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            throw Exception(mismatch);
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        CheckOpenSSL(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1);
        ServerBn nn(n);
        CheckOpenSSL(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1);
        ServerBn ee(e);
        // BN_bn2bin writes the shortest big-endian form, 256 bytes for a 2048-bit modulus, so the
        // modulus in the public area must carry no leading zero bytes to be equal.
        QByteArray nb(BN_num_bytes(n), Qt::Uninitialized);
        BN_bn2bin(n, reinterpret_cast<unsigned char*>(nb.data()));
        if (nb != modulus || BN_get_word(e) != exponent)
            throw Exception(mismatch);
        return;
    }
    if (type == 0x0023) {
        need(p, 8);
        const uint16_t curve = be16(p + 4);
        p += 8;
        const uint16_t xl = be16(p);
        p += 2;
        need(p, xl);
        const QByteArray x = pubArea.mid(p, xl);
        p += xl;
        const uint16_t yl = be16(p);
        p += 2;
        need(p, yl);
        const QByteArray y = pubArea.mid(p, yl);
        TEvpPkey key = CoseKeyToPublicKey(coseKey, alg);
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
            throw Exception(mismatch);
        SetCoseAlgorithm(alg);
        const int bits = EVP_PKEY_get_bits(key.get());
        // Maps the key size to the curve number used in the public area. Any other size gives -1,
        // which an unsigned 16-bit curve can never equal, so it is refused.
        const int expected = bits == 256 ? 3 : bits == 384 ? 4 : bits == 521 ? 5 : -1;
        if (curve != expected)
            throw Exception(mismatch);
        BIGNUM* bx = nullptr;
        BIGNUM* by = nullptr;
        CheckOpenSSL(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &bx) == 1);
        ServerBn kx(bx);
        CheckOpenSSL(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &by) == 1);
        ServerBn ky(by);
        QByteArray px(xl, Qt::Uninitialized), py(yl, Qt::Uninitialized);
        // Pads each coordinate with leading zeros to the length used in the public area, so a
        // value that needs only 31 bytes still equals its 32-byte form. BN_bn2binpad returns -1
        // when the number does not fit, which counts as a mismatch.
        if (BN_bn2binpad(bx, reinterpret_cast<unsigned char*>(px.data()), xl) != xl
            || BN_bn2binpad(by, reinterpret_cast<unsigned char*>(py.data()), yl) != yl || px != x || py != y)
            throw Exception(mismatch);
        return;
    }
    throw Exception(QStringLiteral("Unsupported pubArea type."));
}

// Works in a fixed order: decode the response, check id, client data and authenticator data,
// verify the attestation by its format, then store the key. A throw before ClearKeys leaves the
// previously held key in place. The key is stored even when the attestation signature fails, so
// callers must go by the return value.
bool TFLPasskeyServer::ValidateRegistration(const QByteArray& ARegistrationResponseJSON)
{
    bool valid = false;
    const bool done = Guard([&] {
        ERR_clear_error();
        const TJsonNode root = TJsonNode::Parse(ARegistrationResponseJSON);
        const QString id = NodeRequired(root, QStringLiteral("id")).AsString();
        const QByteArray clientData = ServerDecodeRequired(root, QStringLiteral("response.clientDataJSON"));
        const QByteArray attestation = ServerDecodeRequired(root, QStringLiteral("response.attestationObject"));

        QString fmt;
        QByteArray authData, sig, cert, pubArea;
        int stmtAlg = 0;
        TCborItemPtr item = TCborDecoding::DecodeData(attestation);
        TCborMap& map = CborCast<TCborMap>(item.get());
        // Members are taken by name in whatever order they come, and unknown ones are skipped.
        for (int i = 0; i < map.Count(); ++i) {
            const QString key = ServerTextKey(map.GetName(i));
            TCborItem* value = map.GetValue(i);
            if (ServerSameText(key, QStringLiteral("fmt"))) {
                fmt = QString::fromUtf8(CborCast<TCborUtf8String>(value).Value());
            } else if (ServerSameText(key, QStringLiteral("authData"))) {
                authData = CborCast<TCborByteString>(value).Value();
            } else if (ServerSameText(key, QStringLiteral("attStmt"))) {
                TCborMap& stmt = CborCast<TCborMap>(value);
                for (int j = 0; j < stmt.Count(); ++j) {
                    const QString k = ServerTextKey(stmt.GetName(j));
                    TCborItem* v = stmt.GetValue(j);
                    if (ServerSameText(k, QStringLiteral("alg"))) {
                        const int64_t a = CborCast<TCborNegIntItem>(v).Value();
                        // A value below INT32_MIN would change when narrowed to int, so it becomes
                        // 0, the same as when no algorithm was given.
                        stmtAlg = a < INT32_MIN ? 0 : int(a);
                    } else if (ServerSameText(k, QStringLiteral("sig"))) {
                        sig = CborCast<TCborByteString>(v).Value();
                    } else if (ServerSameText(k, QStringLiteral("x5c"))) {
                        TCborArr& chain = CborCast<TCborArr>(v);
                        // Only the first certificate is kept, as it is the one whose key made the
                        // signature.
                        if (chain.Count() > 0)
                            cert = CborCast<TCborByteString>(chain.GetItem(0)).Value();
                    } else if (ServerSameText(k, QStringLiteral("pubArea"))) {
                        pubArea = CborCast<TCborByteString>(v).Value();
                    }
                }
            }
        }

        const TAuthData ad(authData);
        // Ties the outer id to the one inside the authenticator data by encoding the latter again;
        // an empty id is refused even if both are empty.
        if (id.isEmpty() || !ServerSameText(fl::Base64UrlEncode(ad.CredID()), id))
            throw Exception(QStringLiteral("Invalid Credential Id."));

        const TJsonNode cd = TJsonNode::Parse(clientData);
        if (!ServerSameText(NodeRequired(cd, QStringLiteral("type")).AsString(), QStringLiteral("webauthn.create")))
            throw Exception(QStringLiteral("Invalid clientData.type."));
        if (!ServerSameText(NodeRequired(cd, QStringLiteral("challenge")).AsString(), fl::Base64UrlEncode(FChallenge)))
            throw Exception(QStringLiteral("Invalid clientData.challenge."));
        // The page's own site only: a host that merely contains the relying-party id is refused.
        if (!OriginMatches(NodeRequired(cd, QStringLiteral("origin")).AsString(), FRelyingPartyId))
            throw Exception(QStringLiteral("Invalid clientData.origin."));
        CheckAuthenticatorData(authData);

        const QByteArray coseKey = ad.CosePublicKey();
        if (ServerSameText(fmt, QStringLiteral("none"))) {
            valid = true;
        } else if (ServerSameText(fmt, QStringLiteral("packed"))) {
            // The signature covers the authenticator data followed by the hash of the client data.
            // The hash must be taken over the bytes as received, as writing the parsed JSON out
            // again could change them.
            const QByteArray signedData = authData + ServerSha256(clientData);
            // With a certificate, its key signed and the statement names the algorithm. Without
            // one the credential signed for itself, so both key and algorithm come from the COSE
            // key.
            if (!cert.isEmpty()) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.constData());
                // d2i_X509 advances the pointer it is given, hence the separate p. The key from
                // X509_get0_pubkey belongs to the certificate, so x has to outlive the
                // verification.
                std::unique_ptr<X509, ServerX509Deleter> x(CheckOpenSSL(d2i_X509(nullptr, &p, long(cert.size()))));
                valid = VerifySignature(X509_get0_pubkey(x.get()), stmtAlg, signedData, sig);
            } else {
                int keyAlg = 0;
                TEvpPkey key = CoseKeyToPublicKey(coseKey, keyAlg);
                valid = key && VerifySignature(key.get(), keyAlg, signedData, sig);
            }
        } else if (ServerSameText(fmt, QStringLiteral("tpm"))) {
            CheckTpmPubArea(pubArea, coseKey);
            valid = true;
        } else {
            throw Exception(QStringLiteral("Unsupported attestation format."));
        }
        // The calls below may change FLastError, so the reason for a failed signature is saved
        // here and put back at the end.
        const QString verifyError = FLastError;

        // From here on the earlier key is gone; a throw below does not bring it back.
        ClearKeys();
        int keyAlg = 0;
        TEvpPkey key = CoseKeyToPublicKey(coseKey, keyAlg);
        // A credential without a usable key could never sign in.
        if (!key)
            throw Exception(FLastError.isEmpty() ? QStringLiteral("Invalid credential public key.") : FLastError);
        FKey = std::move(key);
        FCredentialId = id;
        const TJsonNode& transports = NodeRequired(root, QStringLiteral("response.transports"));
        // Goes through Qt's JSON types because TransportsFromJson takes a Qt array. A value that
        // is not an array becomes an empty one.
        FTransports = TransportsFromJson(QJsonDocument::fromJson(transports.ToJson()).array());
        SetCoseAlgorithm(keyAlg);
        if (!valid)
            FLastError = verifyError;
    });
    // Both are needed: valid may already be true when a later step throws, as with format "none"
    // followed by an unusable public key.
    return done && valid;
}

// Throws at the first check that fails. Of the two results FSignedData is set last, after
// everything else has succeeded; the ValidateAuthentication that takes a key relies on this when
// it treats an empty FSignedData as nothing loaded.
void TFLPasskeyServer::LoadAssertionParts(const TJsonNode& root)
{
    const QByteArray clientData = ServerDecodeRequired(root, QStringLiteral("response.clientDataJSON"));
    const QByteArray hash = ServerSha256(clientData);
    const TJsonNode cd = TJsonNode::Parse(clientData);
    if (!ServerSameText(NodeRequired(cd, QStringLiteral("type")).AsString(), QStringLiteral("webauthn.get")))
        throw Exception(QStringLiteral("Invalid client data."));
    if (!ServerSameText(NodeRequired(cd, QStringLiteral("challenge")).AsString(), fl::Base64UrlEncode(FChallenge)))
        throw Exception(QStringLiteral("Invalid challenge data."));
    if (!OriginMatches(NodeRequired(cd, QStringLiteral("origin")).AsString(), FRelyingPartyId))
        throw Exception(QStringLiteral("Invalid clientData.origin."));
    const QByteArray authData = ServerDecodeRequired(root, QStringLiteral("response.authenticatorData"));
    CheckAuthenticatorData(authData);
    FSignature = ServerDecodeRequired(root, QStringLiteral("response.signature"));
    FSignedData = authData + hash;
}

// For sign-in with a known list: FAllowCredentials must hold the user's credentials beforehand.
// Key and algorithm come from the stored entry and not from the response, and an id not in the
// list is refused before anything else is checked.
bool TFLPasskeyServer::ValidateAuthentication(const QByteArray& AAuthenticationResponseJSON)
{
    bool valid = false;
    const bool done = Guard([&] {
        const TJsonNode root = TJsonNode::Parse(AAuthenticationResponseJSON);
        const QString id = NodeRequired(root, QStringLiteral("id")).AsString();
        const TFLCredential* credential = FAllowCredentials->FindById(id);
        if (!credential)
            throw Exception(QStringLiteral("Unregistered credential."));
        SetPublicKeyString(credential->PK());
        SetCoseAlgorithm(credential->Alg());
        LoadAssertionParts(root);
        valid = VerifySignature(FKey.get(), FCoseAlgorithm, FSignedData, FSignature);
    });
    return done && valid;
}

// First half of a sign-in where the user is not known yet. It checks all but the signature and
// leaves FCredentialId and FUserId, with which the caller finds the stored key for
// ValidateAuthentication.
bool TFLPasskeyServer::LoadAuthenticationResponse(const QByteArray& AAuthenticationResponseJSON)
{
    // Cleared before anything can fail, so a failed load cannot leave the data of an earlier
    // response to be verified.
    FSignedData.clear();
    FSignature.clear();
    return Guard([&] {
        const TJsonNode root = TJsonNode::Parse(AAuthenticationResponseJSON);
        // The credential id and user id are set before the checks run, so they can be filled even
        // when the result is false.
        FCredentialId = NodeRequired(root, QStringLiteral("id")).AsString();
        const TJsonNode* handle = NodePath(root, QStringLiteral("response.userHandle"));
        // The user handle is optional in a response; when it is absent or not a string the user id
        // becomes empty and the caller has to go by the credential id.
        FUserId = handle && handle->IsString() ? handle->AsString() : QString();
        LoadAssertionParts(root);
    });
}

// Second half, after LoadAuthenticationResponse has succeeded. The caller passes the public key
// and algorithm stored for FCredentialId; the challenge, origin and authenticator data were
// already checked during the load.
bool TFLPasskeyServer::ValidateAuthentication(const QString& APublicKey, int ACoseAlgorithm)
{
    bool valid = false;
    const bool done = Guard([&] {
        // Nothing loaded (or a failed load) never verifies.
        if (FSignedData.isEmpty())
            throw Exception(QStringLiteral("No authentication response loaded."));
        SetPublicKeyString(APublicKey);
        SetCoseAlgorithm(ACoseAlgorithm);
        valid = VerifySignature(FKey.get(), FCoseAlgorithm, FSignedData, FSignature);
    });
    return done && valid;
}
