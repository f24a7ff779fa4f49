#pragma once
// The software WebAuthn authenticator: reads a page's creation or request options, makes the key
// pair or the signature with OpenSSL and builds the response the page receives. Its passkeys are
// kept as database entries; it never talks to an operating-system authenticator.
#include "passkeys/flPasskeys.h"

#include <optional>

class TFLPasskeyClient : public TFLPasskeyBase {
public:
    TFLPasskeyClient();
    ~TFLPasskeyClient() override;

    // Drops the key; hybrid transport, ES256, cross-platform, UV preferred, attestation none.
    // Keeps the counter, the credential id and the origin.
    void Initialize() override;

    // URL of the requesting page.
    QString Origin() const { return FOrigin; }
    void SetOrigin(const QString& v) { FOrigin = v; }

    QString PrivateKeyString() { return GetPrivateKeyString(); }
    void SetPrivateKeyString(const QString& v) { TFLPasskeyBase::SetPrivateKeyString(v); }

    // All of these give false (or nullopt) with the reason in LastError; none raises.
    bool LoadCredentialCreationOptions(const TJsonNode* AOptions);
    bool LoadCredentialCreationOptions(const QByteArray& AServerResponse);
    bool GenerateCredential();
    std::optional<TJsonNode> CreateRegistrationResponseJSON();
    bool LoadAssertionOptions(const TJsonNode* AOptions);
    bool LoadAssertionOptions(const QByteArray& AServerResponse);
    bool GenerateAssertion();
    std::optional<TJsonNode> CreateAuthenticationResponseJSON();

    QString ClientDataJSON() const { return FClientDataJSON; }
    QByteArray AuthData() const { return FAuthData; }
    QByteArray ClientDataHash() const { return FClientDataHash; }
    QByteArray CertData() const { return FCertData; }
    QByteArray AttestationObject() const { return FAttestationObject; }

    // The page's origin ("https://host[:port]") and the default relying-party id ("host[:port]"),
    // the port only when it is not the scheme's default. Raise on a text without scheme or host.
    static void OriginParts(const QString& url, QString& origin, QString& rpId, QString& host);
    // Whether a page at host (rpDefault = host[:port]) may use passkeys of rpId: its own host,
    // or a parent domain of it that is no public suffix.
    static bool RelyingPartyIdAllowed(const QString& rpId, const QString& host, const QString& rpDefault);

private:
    // The object holding "challenge": the root, else members that are objects, depth first.
    static const TJsonNode* FindOptions(const TJsonNode& root);
    void CheckRelyingPartyId(const QString& rpId);
    void MakeClientData(const char* type);
    QByteArray MakeAuthData(bool attested);
    void MakeCertificate();
    void MakeAttestationObject();
    TJsonNode ResponseShell();
    // Runs body; an exception leaves its message (with prefix) in LastError and gives false.
    template <class F>
    bool Guard(F&& body, const QString& prefix = QString());

    QString FClientDataJSON;
    QByteArray FAuthData;
    QByteArray FClientDataHash;
    QByteArray FCertData;
    QByteArray FAttestationObject;
    bool FDetectAttestation = true;
    QString FOrigin;
};
