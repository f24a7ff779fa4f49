#pragma once
// Passkey base shared by the software authenticator and the relying-party side: user, relying
// party, challenge, options, credential descriptors, and the key handling through OpenSSL 3
// (key pairs per COSE algorithm, COSE keys both ways, keys as text, signing and verifying).
#include "passkeys/flJson.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/types.h>

FL_DECLARE_EXCEPTION(EPasskeyError, Exception)

// COSE algorithm identifiers.
constexpr int COSE_ALG_ES256 = -7;
constexpr int COSE_ALG_EDDSA = -8;
constexpr int COSE_ALG_ED25519 = -19;
constexpr int COSE_ALG_ES384 = -35;
constexpr int COSE_ALG_ES512 = -36;
constexpr int COSE_ALG_PS256 = -37;
constexpr int COSE_ALG_PS384 = -38;
constexpr int COSE_ALG_PS512 = -39;
constexpr int COSE_ALG_RS256 = -257;
constexpr int COSE_ALG_RS384 = -258;
constexpr int COSE_ALG_RS512 = -259;

// Option codes; the numbers equal those of the platform WebAuthn API.
constexpr int aaAny = 0, aaPlatform = 1, aaCrossPlatform = 2;
constexpr int uvAny = 0, uvRequired = 1, uvPreferred = 2, uvDiscouraged = 3;
constexpr int cpAny = 0, cpNone = 1, cpIndirect = 2, cpDirect = 3;
// Transport bit set.
constexpr uint32_t trUSB = 1, trNFC = 2, trBLE = 4, trSmartCard = 8, trInternal = 16, trHybrid = 32;

// Words to codes compare without regard to case (unknown word: 0); codes to words give "" for 0
// and unknown codes.
int AuthAttachmentCode(const QString& word);
QString AuthAttachmentWord(int code);
int UserVerificationCode(const QString& word);
QString UserVerificationWord(int code);
int AttestationConveyanceCode(const QString& word);
QString AttestationConveyanceWord(int code);

// JSON array of the names of the set bits, in bit order.
TJsonNode TransportsToJson(uint32_t transports);
// Bits of the known names (without regard to case); other names are ignored.
uint32_t TransportsFromJson(const QJsonArray& names);

// Credential id made from a GUID: SHA-1 of its braced upper-case text, base64url.
QString CredentialIdFromGuid(const QUuid& guid);
// The same over a new random GUID.
QString NewCredentialId();

struct TEvpPkeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using TEvpPkey = std::unique_ptr<EVP_PKEY, TEvpPkeyDeleter>;

// One credential descriptor.
class TFLCredential {
public:
    TFLCredential() = default;
    virtual ~TFLCredential() = default;
    virtual void AssignTo(TFLCredential& Dest) const;

    // {"id", "type", "transports"}, in this order.
    TJsonNode ToJson() const;
    // "type" and "id" are required (EJSONException when absent); "transports" optional (0).
    void FromJson(const QJsonObject& json);

    QString Id() const { return FId; }
    void SetId(const QString& v) { FId = v; }
    QString Type_() const { return FType; }
    void SetType_(const QString& v) { FType = v; }
    uint32_t Transports() const { return FTransports; }
    void SetTransports(uint32_t v) { FTransports = v; }
    int Alg() const { return FAlg; }
    void SetAlg(int v) { FAlg = v; }
    // Public key in PublicKeyString form.
    QString PK() const { return FPK; }
    void SetPK(const QString& v) { FPK = v; }
    // Dates as days since 1899-12-30.
    double Created() const { return FCreated; }
    void SetCreated(double v) { FCreated = v; }
    double Used() const { return FUsed; }
    void SetUsed(double v) { FUsed = v; }
    uint32_t SignCnt() const { return FSignCnt; }
    void SetSignCnt(uint32_t v) { FSignCnt = v; }
    bool Is2FA() const { return FIs2FA; }
    void SetIs2FA(bool v) { FIs2FA = v; }

private:
    QString FId;
    QString FType = QStringLiteral("public-key");
    uint32_t FTransports = 0;
    int FAlg = COSE_ALG_ES256;
    QString FPK;
    double FCreated = 0;
    double FUsed = 0;
    uint32_t FSignCnt = 0;
    bool FIs2FA = false;
};

// Owning list of credential descriptors.
class TFLCredentials {
public:
    int Count() const { return int(FItems.size()); }
    TFLCredential* Add();
    TFLCredential* GetItem(int index) const { return FItems.at(size_t(index)).get(); }
    // Copies value into the item at index.
    void SetItem(int index, const TFLCredential& value) { value.AssignTo(*FItems.at(size_t(index))); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    // First item whose Id equals id without regard to case, or nullptr.
    TFLCredential* FindById(const QString& id) const;

private:
    std::vector<std::unique_ptr<TFLCredential>> FItems;
};

class TFLPasskeyBase {
public:
    TFLPasskeyBase();
    virtual ~TFLPasskeyBase();
    TFLPasskeyBase(const TFLPasskeyBase&) = delete;
    TFLPasskeyBase& operator=(const TFLPasskeyBase&) = delete;

    // Empties challenge, user and relying party, algorithm -7, both lists, timeout 60000.
    // Keeps the key, the origin and the counters.
    virtual void Initialize();

    QString LastError() const { return FLastError; }
    unsigned long LastErrorCode() const { return FLastErrorCode; }
    int AttestationConveyance() const { return FAttestationConveyance; }
    void SetAttestationConveyance(int v) { FAttestationConveyance = v; }
    int UserVerification() const { return FUserVerification; }
    void SetUserVerification(int v) { FUserVerification = v; }
    int AuthAttachment() const { return FAuthAttachment; }
    void SetAuthAttachment(int v) { FAuthAttachment = v; }
    uint32_t Timeout() const { return FTimeout; }
    void SetTimeout(uint32_t v) { FTimeout = v; }
    QString AttestationType() const { return FAttestationType; }
    void SetAttestationType(const QString& v) { FAttestationType = v; }
    QString ResidentKey() const { return FResidentKey; }
    void SetResidentKey(const QString& v) { FResidentKey = v; }
    bool RequireResidentKey() const { return FRequireResidentKey; }
    void SetRequireResidentKey(bool v) { FRequireResidentKey = v; }
    TFLCredentials& AllowCredentials() const { return *FAllowCredentials; }
    TFLCredentials& ExcludeCredentials() const { return *FExcludeCredentials; }

    int CoseAlgorithm() const { return FCoseAlgorithm; }
    // -7, -35 and -257 are kept; any other value becomes -7.
    void SetCoseAlgorithm(int value);
    static bool IsSupportedAlgorithm(int alg);
    QString UserId() const { return FUserId; }
    void SetUserId(const QString& v) { FUserId = v; }
    QString UserName() const { return FUserName; }
    void SetUserName(const QString& v) { FUserName = v; }
    QString DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString& v) { FDisplayName = v; }
    QByteArray Challenge() const { return FChallenge; }
    void SetChallenge(const QByteArray& v) { FChallenge = v; }
    QString RelyingPartyId() const { return FRelyingPartyId; }
    void SetRelyingPartyId(const QString& v) { FRelyingPartyId = v; }
    QString RelyingPartyName() const { return FRelyingPartyName; }
    void SetRelyingPartyName(const QString& v) { FRelyingPartyName = v; }
    uint32_t SignCounter() const { return FSignCounter; }
    void SetSignCounter(uint32_t v) { FSignCounter = v; }
    QString CredentialId() const { return FCredentialId; }
    void SetCredentialId(const QString& v) { FCredentialId = v; }
    uint32_t Transports() const { return FTransports; }
    void SetTransports(uint32_t v) { FTransports = v; }
    QByteArray Signature() const { return FSignature; }

    EVP_PKEY* Key() const { return FKey.get(); }
    void SetKey(TEvpPkey key) { FKey = std::move(key); }
    void ClearKeys();

    // Key as text, base64url without padding of the private key's DER (SEC1 for EC, PKCS#1 for
    // RSA, PKCS#8 for Ed25519). Empty without a key. Setting reads any of these DER forms and
    // raises EPasskeyError when it cannot; the old key stays then.
    QString GetPrivateKeyString() const;
    void SetPrivateKeyString(const QString& value);
    // SubjectPublicKeyInfo DER as base64url. Setting "" only clears the key.
    QString GetPublicKeyString() const;
    void SetPublicKeyString(const QString& value);

    // Replaces the key by a new pair for CoseAlgorithm (-7 P-256, -35 P-384, -257 RSA 2048,
    // -8 Ed25519); raises EPasskeyError "Unsupported COSE Alorithm." for others.
    void GenerateKeyPair();
    // COSE encoding of the key's public part (EC2, RSA or OKP map with integer labels).
    QByteArray EncodeCoseKey();
    // Public key from a COSE key as authenticators send it, and its "alg" (0 when absent).
    // nullptr on failure with the reason in LastError; also nullptr, without an error, for key
    // types and OKP curves that are not supported.
    TEvpPkey CoseKeyToPublicKey(const QByteArray& coseKey, int& alg);
    // Signs authData followed by clientDataHash into Signature (DER for ECDSA, PKCS#1 v1.5 for
    // RSA, raw for EdDSA); raises on failure.
    void SignAuthData(const QByteArray& authData, const QByteArray& clientDataHash);
    // Checks a signature over signedData with key under the COSE algorithm's digest and padding.
    bool VerifySignature(EVP_PKEY* key, int coseAlg, const QByteArray& signedData, const QByteArray& signature);

    // Raises EPasskeyError with OpenSSL's text (or a generic one when the error queue is empty)
    // unless ok; LastError and LastErrorCode keep the reason.
    void CheckOpenSSL(bool ok);
    template <class T>
    T* CheckOpenSSL(T* handle)
    {
        CheckOpenSSL(handle != nullptr);
        return handle;
    }

protected:
    // Keeps the message of a failure in LastError.
    void SetLastError(const QString& message) { FLastError = message; }
    [[noreturn]] void Fail(const QString& message);
    // Replaces the key by the one the base64url DER text holds; raises when it cannot.
    void LoadKeyText(const QString& value, EVP_PKEY* (*d2i)(EVP_PKEY**, const unsigned char**, long));

    TEvpPkey FKey;
    QString FUserId;
    QString FDisplayName;
    QString FUserName;
    QByteArray FChallenge;
    QString FRelyingPartyId;
    QString FRelyingPartyName;
    unsigned long FLastErrorCode = 0;
    QString FLastError;
    int FAttestationConveyance = cpAny;
    int FUserVerification = uvAny;
    int FAuthAttachment = aaAny;
    uint32_t FTimeout = 60000;
    QString FResidentKey;
    bool FRequireResidentKey = false;
    QString FAttestationType;
    std::unique_ptr<TFLCredentials> FExcludeCredentials;
    std::unique_ptr<TFLCredentials> FAllowCredentials;
    uint32_t FSignCounter = 0;
    int FCoseAlgorithm = COSE_ALG_ES256;
    QString FCredentialId;
    uint32_t FTransports = 0;
    QByteArray FSignature;
};
