/*
 * Plugs the identity code into three seams of the sign-on: a connector factory, the provider list
 * and a provider lookup by id. The adapter class keeps one graph connector and runs its calls,
 * apart from the error text, through a shared template that loads the connector's inputs, runs the
 * call and brings the tokens back. The list and lookup routines read the stored provider settings
 * afresh on each call and hand out plain copies. Unregistering puts empty values into the same
 * three seams.
 */
#include "apps/client/flIdentityParts.h"

#include "identity/flGraph.h"
#include "identity/flOidcProviders.h"
#include "model/flXmlParser.h"
#include "server/flSignOnConnectors.h"
#include "services/_langman.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"

#include <QScopeGuard>
#include <QXmlStreamReader>

namespace {

TOidcProviderInfo InfoOf(const TOidcProvider& p)
{
    TOidcProviderInfo info;
    info.Id = p.Id;
    info.DisplayName = p.DisplayName;
    info.ProviderName = p.ProviderName;
    info.DiscoveryEndpoint = p.DiscoveryEndpoint;
    info.ClientId = p.ClientId;
    info.RedirectURI = p.RedirectURI;
    info.UserNameClaim = p.UserNameClaim;
    info.UserIdClaim = p.UserIdClaim;
    info.Scopes = p.Scopes;
    // The sign-on interface numbers its response-type bits in its own way.
    info.ResponseTypes = 0;
    // The scoped enumerator is the identity side's bit position, the bare rtCode the interface's
    // own flag. A provider with just the code bit therefore ends with ResponseTypes equal to
    // rtCode, whatever its number is on either side.
    if (p.ResponseTypes & ResponseTypeBit(TResponseType::rtCode))
        info.ResponseTypes |= rtCode;
    if (p.ResponseTypes & ResponseTypeBit(TResponseType::rtIdToken))
        info.ResponseTypes |= rtIdToken;
    return info;
}

// The loop also ends at the first error, so both conditions count: "<a>" sets root but then fails
// as cut short, and empty input never reaches a start element. Both give false.
bool WellFormed(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    bool root = false;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            root = true;
    return root && !r.hasError();
}

// The Entra ID connector behind the sign-on's interface: the interface's fields go in before each
// step and come back after it.
class TGraphSignOn : public IGraphConnector {
public:
    bool LoadConfig(const QString& tenant) override
    {
        return Step([&] { return FGraph.LoadConfig(tenant); });
    }
    bool LoginAsUser() override
    {
        return Step([&] { return FGraph.LoginAsUser(); });
    }
    bool RefreshToken() override
    {
        return Step([&] { return FGraph.RefreshToken(); });
    }
    bool ValidateIdToken() override
    {
        return Step([&] {
            // On failure the user fields keep their earlier values; the tokens still come back
            // through Step.
            if (!FGraph.ValidateIdToken())
                return false;
            UserId = FGraph.Me.id;
            UserPrincipalName = FGraph.Me.userPrincipalName;
            DisplayName = FGraph.Me.displayName;
            tenant_id = FGraph.tenant_id;
            return true;
        });
    }
    void Logout() override
    {
        Step([&] {
            FGraph.Logout();
            return true;
        });
    }
    QString LastError() const override { return FGraph.LastError; }

private:
    template <class F>
    bool Step(F step)
    {
        // An empty client_id leaves the connector's own in place, while the fields below are
        // copied even when empty.
        if (!client_id.isEmpty())
            FGraph.client_id = client_id;
        FGraph.tenant_id = tenant_id;
        FGraph.refresh_token = refresh_token;
        FGraph.id_token = id_token;
        // The cache files are named by the tenant, in the private "OIDC" folder.
        const QString folder = DataFolder() + QStringLiteral("/OIDC");
        // The fallback only names the cache files; the connector itself still gets the empty
        // tenant_id.
        const QString tenant = tenant_id.isEmpty() ? QStringLiteral("organizations") : tenant_id;
        FGraph.ConfigFile = ConfigCacheFile.isEmpty() ? IdentityCacheFile(folder, tenant, QStringLiteral("_config.json")) : ConfigCacheFile;
        FGraph.PublicKeysFile = KeysCacheFile.isEmpty() ? IdentityCacheFile(folder, tenant, QStringLiteral("_keys.json")) : KeysCacheFile;
        FGraph.ProfileFolder = DataFolder() + QStringLiteral("/WebSignIn");
        // Set up before the step runs, so the tokens are copied back when it returns false or
        // throws as well.
        auto back = qScopeGuard([this] {
            refresh_token = FGraph.refresh_token;
            id_token = FGraph.id_token;
        });
        return step();
    }

    TFLGraphConnector FGraph;
};

} // namespace

void RegisterIdentityParts()
{
    SetGraphConnectorFactory([] { return std::make_unique<TGraphSignOn>(); });
    TOidcProviderList list;
    list.Items = [](const TSettingsContainer& settings) {
        TOidcProviders providers;
        ReadOidcProviders(settings.OidcProviders, providers);
        QList<TOidcProviderInfo> items;
        for (const auto& p : providers)
            items.append(InfoOf(*p));
        return items;
    };
    list.LoadFromXML = [](TSettingsContainer& settings, const QByteArray& xml) {
        // Checked before anything is parsed or written, so a malformed import returns false and
        // leaves the settings as they were.
        if (!WellFormed(xml))
            return false;
        TXmlParser parser;
        parser.LoadFromBytes(xml);
        TOidcProviders providers;
        providers.LoadFromXML(*parser.Root());
        // Wiped only after the providers have been read from the parser's tree.
        parser.SecureClear();
        WriteOidcProviders(settings.OidcProviders, providers);
        return true;
    };
    SetOidcProviderList(std::move(list));
    SetOidcProviderLookup([](const QString& id, TOidcProviderInfo& provider) {
        TOidcProviders providers;
        ReadOidcProviders(SettingsContainer().OidcProviders, providers);
        const TOidcProvider* p = providers.FindById(id);
        // Copied while the local list still exists; an unknown id leaves the caller's provider
        // untouched.
        if (p)
            provider = InfoOf(*p);
        return p != nullptr;
    });
}

void UnregisterIdentityParts()
{
    SetGraphConnectorFactory({});
    SetOidcProviderList({});
    SetOidcProviderLookup({});
}
