#pragma once
// The relying-party side of WebAuthn: creation and request options with a fresh challenge, and
// the checks of the registration and assertion responses an authenticator gives back.
#include "passkeys/flPasskeys.h"

#include <optional>

class TFLPasskeyServer : public TFLPasskeyBase {
public:
    TFLPasskeyServer() = default;
    ~TFLPasskeyServer() override;

    // UV required, attestation none, any attachment, resident key required, no transports.
    void Initialize() override;

    // 32 random bytes in 0..254 each, the first with its high bit set.
    void InitChallenge();
    void InitUser(const QString& ADisplayName, const QString& AUserName, const QString& AUserId);

    QString PublicKeyString() { return GetPublicKeyString(); }
    void SetPublicKeyString(const QString& v) { TFLPasskeyBase::SetPublicKeyString(v); }

    // {"publicKey": options}; nullopt with the reason in LastError.
    std::optional<TJsonNode> StartClientRegistration();
    std::optional<TJsonNode> StartClientAssertion();

    // None of these raises; false leaves the reason in LastError.
    bool ValidateRegistration(const QByteArray& ARegistrationResponseJSON);
    bool ValidateAuthentication(const QByteArray& AAuthenticationResponseJSON);
    bool LoadAuthenticationResponse(const QByteArray& AAuthenticationResponseJSON);
    bool ValidateAuthentication(const QString& APublicKey, int ACoseAlgorithm);

    // Whether a page at origin may speak for rpId: https (http only on loopback hosts), and
    // host[:port] equal to rpId or below it.
    static bool OriginMatches(const QString& origin, const QString& rpId);

private:
    template <class F>
    bool Guard(F&& body);
    // Client data checks shared by both assertion forms; fills FSignedData.
    void LoadAssertionParts(const TJsonNode& root);
    // Relying-party hash, user presence and, when required, user verification.
    void CheckAuthenticatorData(const QByteArray& authData);
    void CheckTpmPubArea(const QByteArray& pubArea, const QByteArray& coseKey);

    QByteArray FSignedData;
};
