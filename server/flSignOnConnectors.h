#pragma once
// The identity-provider and passkey services the server sign-on uses (Entra ID, OpenID Connect,
// WebAuthn). The identity and passkey code registers them at start; while a service is missing
// the sign-on mode that needs it says so instead of signing on.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class IGraphConnector;
class TSettingsContainer;

// The Entra ID connector.
class IGraphConnector {
public:
    virtual ~IGraphConnector() = default;
    virtual bool LoadConfig(const QString& tenant) = 0;
    virtual bool LoginAsUser() = 0;
    // New tokens from the stored refresh token; false when there is none or it failed.
    virtual bool RefreshToken() { return false; }
    virtual bool ValidateIdToken() = 0;
    // Signs the user out at the provider (in its browser window).
    virtual void Logout() = 0;
    virtual QString LastError() const = 0;

    QString client_id;
    QString tenant_id;
    QString ConfigCacheFile;
    QString KeysCacheFile;
    QString refresh_token;
    QString id_token;
    // The signed-in user (filled by ValidateIdToken).
    QString UserId;
    QString UserPrincipalName;
    QString DisplayName;
};
using TGraphConnectorFactory = std::function<std::unique_ptr<IGraphConnector>()>;
void SetGraphConnectorFactory(TGraphConnectorFactory factory);
const TGraphConnectorFactory& GraphConnectorFactory();

// Response types of an OpenID provider (bit set).
enum : uint32_t { rtIdToken = 1, rtCode = 2 };

// One configured OpenID Connect provider of the user settings.
struct TOidcProviderInfo {
    QString Id;
    QString DisplayName;
    QString ProviderName; // the connector kind
    QString DiscoveryEndpoint;
    QString ClientId;
    QString RedirectURI;
    QString UserNameClaim;
    QString UserIdClaim;
    QStringList Scopes;
    uint32_t ResponseTypes = 0;
};

class IOidcConnector {
public:
    virtual ~IOidcConnector() = default;
    virtual bool LoadConfig() = 0;
    virtual bool Login() = 0;
    virtual bool ValidateTokens() = 0;
    virtual void Logout() = 0;
    virtual QString LastError() const = 0;
    // Supported scopes of the loaded configuration.
    virtual QStringList SupportedScopes() const = 0;

    QString DiscoveryEndpoint;
    QString ClientId;
    QString RedirectURI;
    QString UserNameClaim;
    QString UserIdClaim;
    QStringList Scopes;
    uint32_t ResponseTypes = 0;
    QString ConfigCacheFile;
    QString KeysCacheFile;
    QString refresh_token;
    QString id_token;
    QString access_token;
    QString user_id;
    QString UserName;
};
using TOidcConnectorClass = std::function<std::unique_ptr<IOidcConnector>()>;
// The program-wide registry of connector kinds (case-insensitive).
void RegisterOidcConnectorClass(const QString& kind, TOidcConnectorClass create);
void UnregisterOidcConnectorClass(const QString& kind);
TOidcConnectorClass FindOidcConnectorClass(const QString& kind);
// The provider list of the user settings, by id (case-insensitive); false when none.
using TOidcProviderLookup = std::function<bool(const QString& id, TOidcProviderInfo& provider)>;
void SetOidcProviderLookup(TOidcProviderLookup lookup);
const TOidcProviderLookup& OidcProviderLookup();

// The user settings' provider list, kept by the identity code: the records in list order, and
// the list replaced from the server's provider document (its root's "OidcProviders" child; false
// when the document does not parse). Without it the provider box stays empty.
struct TOidcProviderList {
    std::function<QList<TOidcProviderInfo>(const TSettingsContainer& settings)> Items;
    std::function<bool(TSettingsContainer& settings, const QByteArray& xml)> LoadFromXML;
    bool Registered() const { return bool(Items) && bool(LoadFromXML); }
};
void SetOidcProviderList(TOidcProviderList list);
const TOidcProviderList& OidcProviderList();

// A cache file of an identity provider in folder, named by a server-sent name (a display name or
// a tenant) in lower case and suffix. "/", "\", NUL and control characters become "_", and a name
// that is empty or only dots becomes "_", so the file stays inside the folder.
QString IdentityCacheFile(const QString& folder, const QString& name, const QString& suffix);

// WebAuthn: the response JSON for the options JSON; raises on failure or cancel.
using TWebAuthnCall = std::function<QString(QWidget* window, const QByteArray& options)>;
void SetWebAuthnCalls(TWebAuthnCall getAssertion, TWebAuthnCall makeCredential);
const TWebAuthnCall& GetWebAuthnAssertionCall();
const TWebAuthnCall& MakeWebAuthnCredentialCall();
// Whether the WebAuthn services were loaded (registered) at start.
bool WebAuthnLoaded();
