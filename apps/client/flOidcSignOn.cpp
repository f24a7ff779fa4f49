/*
 * Offers each OpenID Connect connector kind to the server's sign-on through an adapter. The
 * adapter owns one connector and keeps its own set of fields, which are pushed into the connector
 * before a call and refreshed from it afterwards. Registration walks the list of kinds and
 * installs, under each kind's name, a factory that wraps a new connector.
 */
#include "apps/client/flOidcSignOn.h"

#include "identity/flOidcKinds.h"
#include "server/flSignOnConnectors.h"
#include "services/flUtilities.h"

namespace {

// The manager's view of one connector: its fields go to the connector before each call and the
// results come back after it.
class TOidcSignOn : public IOidcConnector {
public:
    // Takes ownership of the connector, which must not be null. The defaults have to be read here
    // because Call overwrites the connector's fields with these, and unset ones would erase what
    // the kind came with.
    explicit TOidcSignOn(TOidcConnector* connector) : F(connector)
    {
        // The kind's defaults until the manager sets its own.
        UserIdClaim = F->UserIdClaim;
        UserNameClaim = F->UserNameClaim;
        Scopes = F->Scopes;
        ResponseTypes = ToServer(F->ResponseTypes);
        F->ProfileFolder = DataFolder() + QStringLiteral("/OIDC/WebSignIn");
    }
    bool LoadConfig() override { return Call([this] { return F->LoadConfig(); }); }
    bool Login() override { return Call([this] { return F->Login(); }); }
    bool ValidateTokens() override { return Call([this] { return F->ValidateTokens(); }); }
    void Logout() override
    {
        Call([this] {
            F->Logout();
            return true;
        });
    }
    QString LastError() const override { return F->LastError; }
    QStringList SupportedScopes() const override { return F->SupportedScopes; }

private:
    static uint32_t ToServer(TResponseTypes t)
    {
        return ((t & ResponseTypeBit(TResponseType::rtCode)) ? uint32_t(rtCode) : 0u) |
               ((t & ResponseTypeBit(TResponseType::rtIdToken)) ? uint32_t(rtIdToken) : 0u);
    }
    // The reverse of ToServer; bits other than these two are dropped, so 0 stays 0.
    static TResponseTypes FromServer(uint32_t t)
    {
        return ((t & rtCode) ? ResponseTypeBit(TResponseType::rtCode) : 0u) |
               ((t & rtIdToken) ? ResponseTypeBit(TResponseType::rtIdToken) : 0u);
    }
    template <typename C> bool Call(C call)
    {
        F->DiscoveryEndpoint = DiscoveryEndpoint;
        F->ClientId = ClientId;
        F->RedirectURI = RedirectURI;
        F->UserNameClaim = UserNameClaim;
        F->UserIdClaim = UserIdClaim;
        F->Scopes = Scopes;
        F->ResponseTypes = FromServer(ResponseTypes);
        F->ConfigFile = ConfigCacheFile;
        F->PublicKeysFile = KeysCacheFile;
        F->refresh_token = refresh_token;
        F->id_token = id_token;
        F->access_token = access_token;
        // Results are copied back whether the call succeeds or fails, but not if it throws.
        const bool ok = call();
        refresh_token = F->refresh_token;
        id_token = F->id_token;
        access_token = F->access_token;
        user_id = F->user_id;
        UserName = F->UserName;
        return ok;
    }
    std::unique_ptr<TOidcConnector> F;
};

} // namespace

void RegisterOidcSignOn()
{
    RegisterOidcConnectorClasses();
    for (const TOidcConnectorKind& kind : OidcConnectorClasses()) {
        // Captured by value, so the factory does not depend on the loop's reference to the kind.
        const TOidcConnectorCreate create = kind.Create;
        RegisterOidcConnectorClass(kind.Name, [create] { return std::make_unique<TOidcSignOn>(create(nullptr)); });
    }
}

void UnregisterOidcSignOn()
{
    // Names are read from the list of kinds, so this loop runs before the kinds themselves are
    // unregistered.
    for (const TOidcConnectorKind& kind : OidcConnectorClasses()) UnregisterOidcConnectorClass(kind.Name);
    UnregisterOidcConnectorClasses();
}
