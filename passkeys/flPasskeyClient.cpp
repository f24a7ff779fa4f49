/*
 * Plays the client and the authenticator of a passkey exchange: reads a server's options, makes
 * the key or the signature, and gives the response as JSON. A load resets the object and fills
 * fields such as FChallenge and FRelyingPartyId; GenerateCredential or GenerateAssertion then
 * works from these, and the matching Create method puts the results together. FOrigin must hold
 * the page's URL before a load, because the relying party id is checked against it. Failures
 * inside these steps become a false or empty result with the reason in FLastError.
 */
#include "passkeys/flPasskeyClient.h"

#include "passkeys/cbor.h"
#include "passkeys/flAuthData.h"
#include "passkeys/flBase64Url.h"
#include "platform/flWinErrors.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QUrl>
#include <chrono>
#include <dlfcn.h>

#include <libpsl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

const QString kCreationPrefix = QStringLiteral("PublicKeyCredentialCreationOptionsJSON: ");

QByteArray ClientSha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QJsonObject ClientToQJson(const TJsonNode& node)
{
    return QJsonDocument::fromJson(node.ToJson()).object();
}

// present tells an empty string from a missing one. A member of another kind counts as missing, so
// callers keep their default when rp.name is a number, say.
QString ClientStringAt(const TJsonNode& root, const QString& path, bool* present = nullptr)
{
    const TJsonNode* n = NodePath(root, path);
    if (present)
        *present = n && n->IsString();
    return n && n->IsString() ? n->AsString() : QString();
}

struct ClientX509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct ClientX509ExtDeleter {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

// The public-suffix library (and the two IDN libraries behind it) is loaded with the first check,
// not with the program: most runs never ask for a passkey.
struct TPublicSuffixes {
    const psl_ctx_t* List = nullptr;
    decltype(&psl_is_public_suffix2) IsPublicSuffix = nullptr;
};

// The library handle is not closed, since the function pointers are used for as long as the
// program runs. A failed dlopen is remembered as well: both fields stay null, there is no second
// try, and RelyingPartyIdAllowed then refuses parent domains.
const TPublicSuffixes& PublicSuffixes()
{
    // The distribution's list when it is newer than the built-in one; loaded once.
    static const TPublicSuffixes suffixes = [] {
        TPublicSuffixes s;
        void* lib = dlopen("libpsl.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return s;
        auto latest = reinterpret_cast<decltype(&psl_latest)>(dlsym(lib, "psl_latest"));
        auto builtin = reinterpret_cast<decltype(&psl_builtin)>(dlsym(lib, "psl_builtin"));
        s.IsPublicSuffix = reinterpret_cast<decltype(&psl_is_public_suffix2)>(dlsym(lib, "psl_is_public_suffix2"));
        const psl_ctx_t* c = latest ? latest(nullptr) : nullptr;
        s.List = c ? c : builtin ? builtin() : nullptr;
        return s;
    }();
    return suffixes;
}

} // namespace

// Runs body and turns an exception into false plus a text in FLastError, so that the load,
// generate and create methods report failure by result. A success does not clear FLastError here;
// read it only after a failure. What body had changed before it threw stays changed.
template <class F>
bool TFLPasskeyClient::Guard(F&& body, const QString& prefix)
{
    try {
        body();
        return true;
    } catch (const Exception& e) {
        FLastError = prefix + e.Message();
    } catch (const std::exception& e) {
        FLastError = prefix + QString::fromUtf8(e.what());
    }
    // OpenSSL keeps its errors in a queue for each thread; left there, they could be taken for the
    // cause of a later failure.
    ERR_clear_error();
    return false;
}

TFLPasskeyClient::TFLPasskeyClient()
{
    Initialize();
    // Set here and not in Initialize below, which runs again on each load and would undo a
    // caller's choice.
    FDetectAttestation = true;
}

TFLPasskeyClient::~TFLPasskeyClient()
{
    ClearKeys();
}

void TFLPasskeyClient::Initialize()
{
    TFLPasskeyBase::Initialize();
    ClearKeys();
    FTransports = trHybrid;
    FCoseAlgorithm = COSE_ALG_ES256;
    FAuthAttachment = aaCrossPlatform;
    FUserVerification = uvPreferred;
    FResidentKey = QStringLiteral("preferred");
    FRequireResidentKey = false;
    FAttestationConveyance = cpNone;
}

// Splits a page URL into a normalized origin and its parts; path, query and user name are dropped.
// Under https, port 443 is the default and is left out of origin, while 8443 is kept. A URL
// without scheme or host raises, as does an empty one.
void TFLPasskeyClient::OriginParts(const QString& url, QString& origin, QString& rpId, QString& host)
{
    const QUrl u(url, QUrl::StrictMode);
    if (url.isEmpty() || !u.isValid() || u.scheme().isEmpty() || u.host().isEmpty())
        throw Exception(QStringLiteral("Invalid URL: \"%1\"").arg(url));
    host = u.host(QUrl::FullyEncoded).toLower();
    const QString scheme = u.scheme().toLower();
    // QUrl gives an IPv6 host without its brackets, and a colon in the host occurs only there.
    // origin needs the brackets back; host stays bare so that QHostAddress can recognize it later.
    QString authority = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const int port = u.port(-1);
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (port != -1 && port != defaultPort)
        authority += QLatin1Char(':') + QString::number(port);
    origin = scheme + QStringLiteral("://") + authority;
    rpId = authority;
}

// host has to be in lower case already, as OriginParts gives it; only rpId is lowered here. For
// the host login.example.com, example.com is allowed and com is refused as a public suffix.
// ample.com fails the endsWith test because of the dot put in front.
bool TFLPasskeyClient::RelyingPartyIdAllowed(const QString& rpId, const QString& host, const QString& rpDefault)
{
    const QString id = rpId.toLower();
    if (id.isEmpty())
        return false;
    if (id == host || id == rpDefault)
        return true;
    // An address has no parent domain.
    if (!QHostAddress(host).isNull() || !host.endsWith(QLatin1Char('.') + id))
        return false;
    const QByteArray utf8 = id.toUtf8();
    // Without the list no parent domain can be told from a public suffix: none is allowed.
    const TPublicSuffixes& suffixes = PublicSuffixes();
    if (!suffixes.List || !suffixes.IsPublicSuffix)
        return false;
    return suffixes.IsPublicSuffix(suffixes.List, utf8.constData(), PSL_TYPE_ANY) == 0;
}

void TFLPasskeyClient::CheckRelyingPartyId(const QString& rpId)
{
    QString origin, rpDefault, host;
    OriginParts(FOrigin, origin, rpDefault, host);
    // A page may only use passkeys of its own site.
    if (!RelyingPartyIdAllowed(rpId, host, rpDefault))
        throw Exception(QStringLiteral("The relying party id is not valid for this origin."));
}

// Searches depth first and takes the first object with a challenge member, so options wrapped in
// an outer object, as under "publicKey", are found too. Arrays are not entered. The result points
// into root and is valid only as long as root is.
const TJsonNode* TFLPasskeyClient::FindOptions(const TJsonNode& root)
{
    if (root.GetKind() != TJsonNode::jkObject)
        return nullptr;
    if (root.Find(QStringLiteral("challenge")))
        return &root;
    for (int i = 0; i < root.Count(); ++i)
        if (const TJsonNode* hit = FindOptions(root.At(i)))
            return hit;
    return nullptr;
}

bool TFLPasskeyClient::LoadCredentialCreationOptions(const QByteArray& AServerResponse)
{
    // Declared outside the lambda because options points into it and the second overload reads
    // through that pointer.
    TJsonNode root;
    const TJsonNode* options = nullptr;
    if (!Guard([&] {
            root = TJsonNode::Parse(AServerResponse);
            options = FindOptions(root);
            if (!options)
                throw Exception(QStringLiteral("Invalid Options JSON object."));
        }))
        return false;
    return LoadCredentialCreationOptions(options);
}

bool TFLPasskeyClient::LoadCredentialCreationOptions(const TJsonNode* AOptions)
{
    return Guard(
        [&] {
            // Tested before Initialize, so an unusable argument leaves the loaded fields as they
            // were. A failure further down leaves them partly filled, and another load is needed.
            if (!AOptions || AOptions->GetKind() != TJsonNode::jkObject)
                throw Exception(fl::WinErrorText(fl::WinErrorInvalidParameter));
            const TJsonNode& o = *AOptions;
            Initialize();
            QString origin, host;
            // Gives the default relying party id, kept when the options name none. It runs after
            // Initialize, which must therefore leave FOrigin alone.
            OriginParts(FOrigin, origin, FRelyingPartyId, host);
            bool present = false;
            const QString rpId = ClientStringAt(o, QStringLiteral("rp.id"), &present);
            if (present) {
                CheckRelyingPartyId(rpId);
                FRelyingPartyId = rpId;
            }
            if (const QString v = ClientStringAt(o, QStringLiteral("rp.name"), &present); present)
                FRelyingPartyName = v;
            if (const QString v = ClientStringAt(o, QStringLiteral("user.id"), &present); present)
                FUserId = v;
            if (const QString v = ClientStringAt(o, QStringLiteral("user.name"), &present); present)
                FUserName = v;
            if (const QString v = ClientStringAt(o, QStringLiteral("user.displayName"), &present); present)
                FDisplayName = v;
            FChallenge = fl::Base64UrlDecode(NodeRequired(o, QStringLiteral("challenge")).AsString());
            const TJsonNode& params = NodeRequired(o, QStringLiteral("pubKeyCredParams"));
            // The server lists algorithms in order of preference, so the first supported one ends
            // the search. An entry without alg raises; one whose alg is not an integer is passed
            // over.
            for (int i = 0; i < params.Count(); ++i) {
                qint64 alg = 0;
                if (!NodeInteger(NodeRequired(params.At(i), QStringLiteral("alg")), alg))
                    continue;
                if (IsSupportedAlgorithm(int(alg))) {
                    FCoseAlgorithm = int(alg);
                    break;
                }
            }
            qint64 timeout = 0;
            // The range test comes before the narrowing to 32 bits: 4294967295 is taken, while 0
            // and 4294967296 leave FTimeout unchanged instead of wrapping.
            if (const TJsonNode* t = NodePath(o, QStringLiteral("timeout")); t && NodeInteger(*t, timeout) && timeout > 0
                && timeout <= 0xFFFFFFFFLL)
                FTimeout = uint32_t(timeout);
            if (const TJsonNode* ex = NodePath(o, QStringLiteral("excludeCredentials")); ex && ex->GetKind() == TJsonNode::jkArray)
                for (int i = 0; i < ex->Count(); ++i)
                    FExcludeCredentials->Add()->FromJson(ClientToQJson(ex->At(i)));
            // Always presented as a roaming authenticator, whatever the page asks.
            FAuthAttachment = aaCrossPlatform;
            if (const QString v = ClientStringAt(o, QStringLiteral("authenticatorSelection.userVerification"), &present); present)
                FUserVerification = UserVerificationCode(v);
            if (const QString v = ClientStringAt(o, QStringLiteral("authenticatorSelection.residentKey"), &present); present)
                FResidentKey = v;
            if (const TJsonNode* r = NodePath(o, QStringLiteral("authenticatorSelection.requireResidentKey"));
                r && r->GetKind() == TJsonNode::jkBool)
                FRequireResidentKey = r->AsBool();
            if (FDetectAttestation)
                if (const QString v = ClientStringAt(o, QStringLiteral("attestation"), &present); present)
                    FAttestationConveyance = AttestationConveyanceCode(v);
            // Only "indirect" and "direct" get a statement; an unknown word gets none rather than
            // a "packed" one without signature.
            FAttestationType = FAttestationConveyance == cpIndirect || FAttestationConveyance == cpDirect
                ? QStringLiteral("packed")
                : QStringLiteral("none");
        },
        kCreationPrefix);
}

bool TFLPasskeyClient::LoadAssertionOptions(const QByteArray& AServerResponse)
{
    TJsonNode root;
    const TJsonNode* options = nullptr;
    if (!Guard([&] {
            root = TJsonNode::Parse(AServerResponse);
            options = FindOptions(root);
        }))
        return false;
    return LoadAssertionOptions(options);
}

bool TFLPasskeyClient::LoadAssertionOptions(const TJsonNode* AOptions)
{
    return Guard([&] {
        if (!AOptions || AOptions->GetKind() != TJsonNode::jkObject)
            throw Exception(QStringLiteral("Invalid Options JSON object."));
        const TJsonNode& o = *AOptions;
        Initialize();
        FChallenge = fl::Base64UrlDecode(NodeRequired(o, QStringLiteral("challenge")).AsString());
        QString origin, host;
        OriginParts(FOrigin, origin, FRelyingPartyId, host);
        bool present = false;
        if (const QString rpId = ClientStringAt(o, QStringLiteral("rpId"), &present); present) {
            CheckRelyingPartyId(rpId);
            FRelyingPartyId = rpId;
        }
        if (const TJsonNode* a = NodePath(o, QStringLiteral("allowCredentials")); a && a->GetKind() == TJsonNode::jkArray)
            for (int i = 0; i < a->Count(); ++i)
                FAllowCredentials->Add()->FromJson(ClientToQJson(a->At(i)));
        qint64 timeout = 0;
        if (const TJsonNode* t = NodePath(o, QStringLiteral("timeout")); t && NodeInteger(*t, timeout) && timeout > 0
            && timeout <= 0xFFFFFFFFLL)
            FTimeout = uint32_t(timeout);
        if (const QString v = ClientStringAt(o, QStringLiteral("userVerification"), &present); present)
            FUserVerification = UserVerificationCode(v);
    });
}

// Needs FChallenge from a load. type is webauthn.create or webauthn.get, which keeps a signature
// made for one purpose from passing for the other.
void TFLPasskeyClient::MakeClientData(const char* type)
{
    QString origin, rpId, host;
    OriginParts(FOrigin, origin, rpId, host);
    TJsonNode o = TJsonNode::Object();
    o.Add(QStringLiteral("type"), type);
    o.Add(QStringLiteral("challenge"), fl::Base64UrlEncode(FChallenge));
    o.Add(QStringLiteral("origin"), origin);
    o.Add(QStringLiteral("crossOrigin"), false);
    // The exact bytes are hashed: ASCII only, "/" unescaped.
    const QByteArray text = o.ToJson(true);
    // The text is pure ASCII, so turning it into a QString and back in the response gives the very
    // bytes hashed here. A difference of one byte would make the server's check of the signature
    // fail.
    FClientDataJSON = QString::fromUtf8(text);
    FClientDataHash = ClientSha256(text);
}

QByteArray TFLPasskeyClient::MakeAuthData(bool attested)
{
    // Counted up before use: a stored 5 is sent as 6. Servers compare the value with the last one
    // they saw, so it must go up with each signature.
    ++FSignCounter;
    const QByteArray rpHash = ClientSha256(FRelyingPartyId.toUtf8());
    const uint8_t flags = TAuthData::FlagUserPresent | TAuthData::FlagUserVerified;
    if (!attested)
        return TAuthData::Build(rpHash, flags, FSignCounter);
    // The attested form carries the new credential itself, so FCredentialId and the key pair must
    // exist by now. The id is kept as base64url text and goes in as raw bytes, after 16 zero bytes
    // in the place of the AAGUID.
    return TAuthData::Build(rpHash, flags, FSignCounter, QByteArray(16, '\0'), fl::Base64UrlDecode(FCredentialId),
                            EncodeCoseKey());
}

void TFLPasskeyClient::MakeCertificate()
{
    FCertData.clear();
    std::unique_ptr<X509, ClientX509Deleter> x(CheckOpenSSL(X509_new()));
    CheckOpenSSL(X509_set_version(x.get(), X509_VERSION_3) == 1);
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    CheckOpenSSL(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x.get()), uint64_t(ticks)) == 1);
    CheckOpenSSL(X509_gmtime_adj(X509_getm_notBefore(x.get()), -600000));
    CheckOpenSSL(X509_gmtime_adj(X509_getm_notAfter(x.get()), 315360000));
    // The certificate takes its own reference to the key, so FKey stays with this object. It has
    // to be in place before the extensions: the value "hash" computes the key identifier from it.
    CheckOpenSSL(X509_set_pubkey(x.get(), FKey.get()) == 1);
    auto add = [&](X509_NAME* name, const char* field, const char* value) {
        CheckOpenSSL(X509_NAME_add_entry_by_txt(name, field, V_ASN1_UTF8STRING,
                                                reinterpret_cast<const unsigned char*>(value), -1, -1, 0)
                     == 1);
    };
    X509_NAME* subject = X509_get_subject_name(x.get());
    add(subject, "C", "DE");
    add(subject, "O", "Norvane GmbH");
    add(subject, "OU", "Authenticator Attestation");
    add(subject, "CN", "Ferrolock Keep");
    X509_NAME* issuer = X509_get_issuer_name(x.get());
    add(issuer, "CN", "Ferrolock Keep");
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "CA:FALSE"}, std::pair{NID_subject_key_identifier, "hash"}}) {
        std::unique_ptr<X509_EXTENSION, ClientX509ExtDeleter> ext(
            CheckOpenSSL(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)));
        CheckOpenSSL(X509_add_ext(x.get(), ext.get(), -1) == 1);
    }
    // Signed last, because the signature covers all fields set above. X509_sign returns the
    // signature's length, hence the test for a positive number.
    if (X509_sign(x.get(), FKey.get(), EVP_sha256()) <= 0)
        Fail(QStringLiteral("X509_sign failed"));
    unsigned char* der = nullptr;
    const int len = i2d_X509(x.get(), &der);
    CheckOpenSSL(len > 0 && der);
    FCertData = QByteArray(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
}

// Builds the CBOR map of the three WebAuthn members. FAttestationType and FAttestationConveyance
// must agree, as the loader leaves them: a fmt of "packed" goes with a filled statement and "none"
// with an empty one.
void TFLPasskeyClient::MakeAttestationObject()
{
    TCborMap map;
    map.Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("fmt")),
            std::make_unique<TCborUtf8String>(FAttestationType.toUtf8()));
    map.Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("authData")), std::make_unique<TCborByteString>(FAuthData));
    auto stmt = std::make_unique<TCborMap>();
    if (FAttestationConveyance == cpIndirect || FAttestationConveyance == cpDirect) {
        stmt->Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("alg")),
                  std::make_unique<TCborNegIntItem>(FCoseAlgorithm));
        stmt->Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("sig")), std::make_unique<TCborByteString>(FSignature));
        auto x5c = std::make_unique<TCborArr>();
        x5c->Add(std::make_unique<TCborByteString>(FCertData));
        stmt->Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("x5c")), std::move(x5c));
    }
    map.Add(std::make_unique<TCborUtf8String>(QByteArrayLiteral("attStmt")), std::move(stmt));
    FAttestationObject = map.Encoded();
}

bool TFLPasskeyClient::GenerateCredential()
{
    return Guard([&] {
        ERR_clear_error();
        // Emptied before the steps that can fail, so CreateRegistrationResponseJSON refuses after
        // a failed run instead of sending an older credential.
        FAttestationObject.clear();
        // The steps depend on each other: the authenticator data holds the id and public key, the
        // certificate needs the key, the signature covers FAuthData and the hash from
        // MakeClientData, and the attestation object packs the results.
        MakeClientData("webauthn.create");
        FCredentialId = NewCredentialId();
        GenerateKeyPair();
        FAuthData = MakeAuthData(true);
        FCertData.clear();
        if (FAttestationConveyance == cpIndirect || FAttestationConveyance == cpDirect)
            MakeCertificate();
        SignAuthData(FAuthData, FClientDataHash);
        MakeAttestationObject();
    });
}

bool TFLPasskeyClient::GenerateAssertion()
{
    // Uses FKey as it stands and makes none; loading options runs ClearKeys, so the key is to be
    // set between the load and this call.
    return Guard([&] {
        ERR_clear_error();
        // Checked before the counter moves: a failed assertion leaves it as it was.
        if (!FKey)
            Fail(QStringLiteral("No private key asigned."));
        MakeClientData("webauthn.get");
        FAuthData = MakeAuthData(false);
        SignAuthData(FAuthData, FClientDataHash);
    });
}

TJsonNode TFLPasskeyClient::ResponseShell()
{
    TJsonNode o = TJsonNode::Object();
    o.Add(QStringLiteral("id"), FCredentialId);
    o.Add(QStringLiteral("rawId"), FCredentialId);
    o.Add(QStringLiteral("type"), "public-key");
    return o;
}

std::optional<TJsonNode> TFLPasskeyClient::CreateRegistrationResponseJSON()
{
    std::optional<TJsonNode> result;
    Guard([&] {
        if (FAttestationObject.isEmpty() || !FKey)
            throw Exception(QStringLiteral("No credential generated."));
        TJsonNode o = ResponseShell();
        // r points into the members of o, and a further Add to o may move them. So the response is
        // filled completely before the next member of o.
        TJsonNode& r = o.Add(QStringLiteral("response"), TJsonNode::Object());
        r.Add(QStringLiteral("clientDataJSON"), fl::Base64UrlEncode(FClientDataJSON.toUtf8()));
        r.Add(QStringLiteral("authenticatorData"), fl::Base64UrlEncode(FAuthData));
        r.Add(QStringLiteral("transports"), TransportsToJson(FTransports));
        r.Add(QStringLiteral("publicKey"), GetPublicKeyString());
        r.Add(QStringLiteral("publicKeyAlgorithm"), FCoseAlgorithm);
        r.Add(QStringLiteral("attestationObject"), fl::Base64UrlEncode(FAttestationObject));
        TJsonNode ext = TJsonNode::Object();
        ext.Add(QStringLiteral("credProps"), TJsonNode::Object()).Add(QStringLiteral("rk"), true);
        o.Add(QStringLiteral("clientExtensionResults"), std::move(ext));
        if (FAuthAttachment != aaAny)
            o.Add(QStringLiteral("authenticatorAttachment"), AuthAttachmentWord(FAuthAttachment));
        result = std::move(o);
    });
    return result;
}

std::optional<TJsonNode> TFLPasskeyClient::CreateAuthenticationResponseJSON()
{
    std::optional<TJsonNode> result;
    Guard([&] {
        if (FSignature.isEmpty() || FAuthData.isEmpty())
            throw Exception(QStringLiteral("No assertion generated."));
        TJsonNode o = ResponseShell();
        TJsonNode& r = o.Add(QStringLiteral("response"), TJsonNode::Object());
        r.Add(QStringLiteral("clientDataJSON"), fl::Base64UrlEncode(FClientDataJSON.toUtf8()));
        r.Add(QStringLiteral("authenticatorData"), fl::Base64UrlEncode(FAuthData));
        r.Add(QStringLiteral("signature"), fl::Base64UrlEncode(FSignature));
        // FUserId is already in the text form in which creation options carry it, so unlike its
        // neighbours it is not encoded. LoadAssertionOptions does not fill it from the options;
        // the caller has to.
        r.Add(QStringLiteral("userHandle"), FUserId);
        TJsonNode ext = TJsonNode::Object();
        ext.Add(QStringLiteral("credProps"), TJsonNode::Object()).Add(QStringLiteral("rk"), true);
        o.Add(QStringLiteral("clientExtensionResults"), std::move(ext));
        if (FAuthAttachment != aaAny)
            o.Add(QStringLiteral("authenticatorAttachment"), AuthAttachmentWord(FAuthAttachment));
        result = std::move(o);
    });
    return result;
}
