/*
 * Chooses which WebAuthn functions the sign-on gets and builds the paths of identity cache files.
 * One function-local state holds the source and the two replacement calls; the setters write it,
 * and both getters read it through Pick at each request. An empty function stands for a call that
 * is not there.
 */
#include "server/flSignOnConnectors.h"

#include "passkeys/flWebAuthn.h"
#include "platform/flWebAuthnLib.h"
#include "services/flUtilities.h"

namespace {

// Where the calls come from: the security keys (when libfido2 is loaded), a test's calls, or
// nothing.
enum class TWebAuthnSource { Library, Replaced, NotLoaded };

struct TWebAuthnCalls {
    TWebAuthnSource Source = TWebAuthnSource::Library;
    TWebAuthnCall Assertion;
    TWebAuthnCall Credential;
};

TWebAuthnCalls& Calls()
{
    static TWebAuthnCalls calls;
    return calls;
}

TWebAuthnCall Pick(const TWebAuthnCall& replaced, QString (*library)(QWidget*, const QByteArray&))
{
    switch (Calls().Source) {
    case TWebAuthnSource::Library: return fl::WebAuthnAvailable() ? TWebAuthnCall(library) : TWebAuthnCall();
    case TWebAuthnSource::Replaced: return replaced;
    case TWebAuthnSource::NotLoaded: break;
    }
    return {};
}

} // namespace

void SetWebAuthnCalls(TWebAuthnCall getAssertion, TWebAuthnCall makeCredential)
{
    // Setting just one of the two calls still selects Replaced, so the getter of the other returns
    // an empty function and WebAuthnLoaded gives false.
    const bool none = !getAssertion && !makeCredential;
    Calls().Source = none ? TWebAuthnSource::Library : TWebAuthnSource::Replaced;
    Calls().Assertion = std::move(getAssertion);
    Calls().Credential = std::move(makeCredential);
}

void SetWebAuthnNotLoaded()
{
    Calls() = TWebAuthnCalls{TWebAuthnSource::NotLoaded, {}, {}};
}

TWebAuthnCall GetWebAuthnAssertionCall() { return Pick(Calls().Assertion, &fl::GetWebAuthnAssertion); }
TWebAuthnCall MakeWebAuthnCredentialCall() { return Pick(Calls().Credential, &fl::MakeWebAuthnCredential); }
bool WebAuthnLoaded() { return bool(GetWebAuthnAssertionCall()) && bool(MakeWebAuthnCredentialCall()); }

QString IdentityCacheFile(const QString& folder, const QString& name, const QString& suffix)
{
    QString stem = name.toLower();
    for (QChar& c : stem)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
    // The flag starts true, so an empty stem passes the loop untouched and also becomes "_". The
    // suffix comes after this test: ".." with suffix ".bin" gives "_.bin".
    bool onlyDots = true;
    for (const QChar c : std::as_const(stem)) onlyDots = onlyDots && c == QLatin1Char('.');
    if (onlyDots) stem = QStringLiteral("_");
    return JoinPathChecked(folder, stem + suffix);
}
