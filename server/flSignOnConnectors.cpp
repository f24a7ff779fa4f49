#include "server/flSignOnConnectors.h"

#include "services/flUtilities.h"

#include <QHash>

namespace {

struct TSignOnServices {
    TGraphConnectorFactory Graph;
    QHash<QString, TOidcConnectorClass> OidcClasses;
    TOidcProviderLookup Providers;
    TOidcProviderList ProviderList;
    TWebAuthnCall Assertion;
    TWebAuthnCall Credential;
};

TSignOnServices& Services()
{
    static TSignOnServices services;
    return services;
}

} // namespace

void SetGraphConnectorFactory(TGraphConnectorFactory factory) { Services().Graph = std::move(factory); }
const TGraphConnectorFactory& GraphConnectorFactory() { return Services().Graph; }

void RegisterOidcConnectorClass(const QString& kind, TOidcConnectorClass create)
{
    Services().OidcClasses.insert(kind.toLower(), std::move(create));
}

void UnregisterOidcConnectorClass(const QString& kind) { Services().OidcClasses.remove(kind.toLower()); }

TOidcConnectorClass FindOidcConnectorClass(const QString& kind) { return Services().OidcClasses.value(kind.toLower()); }

void SetOidcProviderLookup(TOidcProviderLookup lookup) { Services().Providers = std::move(lookup); }
const TOidcProviderLookup& OidcProviderLookup() { return Services().Providers; }

void SetOidcProviderList(TOidcProviderList list) { Services().ProviderList = std::move(list); }
const TOidcProviderList& OidcProviderList() { return Services().ProviderList; }

void SetWebAuthnCalls(TWebAuthnCall getAssertion, TWebAuthnCall makeCredential)
{
    Services().Assertion = std::move(getAssertion);
    Services().Credential = std::move(makeCredential);
}

const TWebAuthnCall& GetWebAuthnAssertionCall() { return Services().Assertion; }
const TWebAuthnCall& MakeWebAuthnCredentialCall() { return Services().Credential; }
bool WebAuthnLoaded() { return bool(Services().Assertion) && bool(Services().Credential); }

QString IdentityCacheFile(const QString& folder, const QString& name, const QString& suffix)
{
    QString stem = name.toLower();
    for (QChar& c : stem)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
    bool onlyDots = true;
    for (const QChar c : std::as_const(stem)) onlyDots = onlyDots && c == QLatin1Char('.');
    if (onlyDots) stem = QStringLiteral("_");
    return JoinPathChecked(folder, stem + suffix);
}
