#include "server/flSignOnConnectors.h"

#include "services/flUtilities.h"

namespace {

struct TSignOnServices {
    TWebAuthnCall Assertion;
    TWebAuthnCall Credential;
};

TSignOnServices& Services()
{
    static TSignOnServices services;
    return services;
}

} // namespace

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
