// WebAuthn from outside, on both sides. The first byte picks what the rest is:
//   0  a page's creation options, answered by the software authenticator for https://example.com;
//      what it answers must pass the relying-party checks for the same challenge and id;
//   1  a page's request options, signed with a fixed key; the assertion must pass the checks
//      with the key's public part;
//   2  a registration response (client data, authenticator data, attestation) for the relying
//      party "example.com" and the fixed challenge;
//   3  an authentication response for the same, of the fixed key's credential.
// No reader raises; a refusal says why.
#include "FuzzTarget.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"
#include "passkeys/flPasskeyClient.h"
#include "passkeys/flPasskeyServer.h"

#include <QByteArray>
#include <QString>

namespace {

const QString kOrigin = QStringLiteral("https://example.com");
const QString kRpId = QStringLiteral("example.com");

QByteArray FixedChallenge()
{
    QByteArray c(32, '\0');
    for (int i = 0; i < c.size(); ++i) c[i] = char(0x80 + i);
    return c;
}

// The credential of modes 1 and 3: a fixed P-256 pair (the seeds' authenticator signs with it).
struct TFixedKey {
    QString Private = QStringLiteral("MHcCAQEEIKKPVOPRgJWTQ9DkxvaZshqNWH_hhzTdK1p2G2hV8B3YoAoGCCqGSM49AwEHoUQDQgAEyaLChs3v5ymhkM4_"
                                     "dNglTI8H8cjXFLlittqkovAXF8zeFe57BHsOSJkXo9Jff-fT8tYxokjjK-DN8mUWR6CAkA");
    QString Public;
    QString CredentialId = QStringLiteral("Y3JlZGVudGlhbC0x");
};
const TFixedKey& FixedKey()
{
    static const TFixedKey key = [] {
        TFixedKey k;
        TFLPasskeyClient c;
        c.SetPrivateKeyString(k.Private);
        k.Public = c.GetPublicKeyString();
        fl::fuzz::Check(!k.Public.isEmpty());
        return k;
    }();
    return key;
}

void Server(TFLPasskeyServer& s, const QString& rpId, const QByteArray& challenge, bool requireUv)
{
    s.Initialize();
    s.SetRelyingPartyId(rpId);
    s.SetRelyingPartyName(QStringLiteral("Example"));
    s.SetChallenge(challenge);
    if (!requireUv) s.SetUserVerification(uvPreferred);
}

void Create(const QByteArray& options)
{
    TFLPasskeyClient c;
    c.SetOrigin(kOrigin);
    if (!c.LoadCredentialCreationOptions(options)) {
        fl::fuzz::Check(!c.LastError().isEmpty());
        return;
    }
    // A new RSA pair costs a tenth of a second and reads nothing from outside.
    if (c.CoseAlgorithm() == -257) return;
    if (!c.GenerateCredential()) return;
    const std::optional<TJsonNode> response = c.CreateRegistrationResponseJSON();
    fl::fuzz::Check(response.has_value());
    TFLPasskeyServer s;
    Server(s, c.RelyingPartyId(), c.Challenge(), false);
    fl::fuzz::Check(s.ValidateRegistration(response->ToJson()));
}

void Get(const QByteArray& options)
{
    TFLPasskeyClient c;
    c.SetOrigin(kOrigin);
    if (!c.LoadAssertionOptions(options)) {
        fl::fuzz::Check(!c.LastError().isEmpty());
        return;
    }
    c.SetCoseAlgorithm(-7);
    c.SetPrivateKeyString(FixedKey().Private);
    c.SetCredentialId(FixedKey().CredentialId);
    if (!c.GenerateAssertion()) return;
    const std::optional<TJsonNode> response = c.CreateAuthenticationResponseJSON();
    fl::fuzz::Check(response.has_value());
    TFLPasskeyServer s;
    Server(s, c.RelyingPartyId(), c.Challenge(), false);
    fl::fuzz::Check(s.LoadAuthenticationResponse(response->ToJson()));
    fl::fuzz::Check(s.ValidateAuthentication(FixedKey().Public, -7));
}

void Registration(const QByteArray& json)
{
    TFLPasskeyServer s;
    Server(s, kRpId, FixedChallenge(), true);
    if (!s.ValidateRegistration(json)) fl::fuzz::Check(!s.LastError().isEmpty());
    else (void)s.PublicKeyString();
}

void Authentication(const QByteArray& json)
{
    TFLPasskeyServer s;
    Server(s, kRpId, FixedChallenge(), true);
    TFLCredential* allowed = s.AllowCredentials().Add();
    allowed->SetId(FixedKey().CredentialId);
    allowed->SetPK(FixedKey().Public);
    allowed->SetAlg(-7);
    if (!s.ValidateAuthentication(json)) fl::fuzz::Check(!s.LastError().isEmpty());
    TFLPasskeyServer twoSteps;
    Server(twoSteps, kRpId, FixedChallenge(), true);
    if (twoSteps.LoadAuthenticationResponse(json)) (void)twoSteps.ValidateAuthentication(FixedKey().Public, -7);
}

} // namespace

FL_FUZZ_TARGET(webauthn)
{
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: Create(rest); break;
    case 1: Get(rest); break;
    case 2: Registration(rest); break;
    default: Authentication(rest); break;
    }
    return 0;
}
