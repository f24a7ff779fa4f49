#pragma once
// What the server sign-on needs besides the identity connectors: the cache files of an identity
// provider, and the WebAuthn calls (the security-key code while libfido2 is loaded; otherwise
// the passkey sign-on says so instead of signing on).
#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// A cache file of an identity provider in folder, named by a server-sent name (a display name or
// a tenant) in lower case and suffix. "/", "\", NUL and control characters become "_", and a name
// that is empty or only dots becomes "_", so the file stays inside the folder.
QString IdentityCacheFile(const QString& folder, const QString& name, const QString& suffix);

// WebAuthn: the response JSON for the options JSON; raises on failure or cancel.
using TWebAuthnCall = std::function<QString(QWidget* window, const QByteArray& options)>;
// Tests replace the calls; two empty calls return to the security keys.
void SetWebAuthnCalls(TWebAuthnCall getAssertion, TWebAuthnCall makeCredential);
// Tests act as if libfido2 were missing, whatever the machine has.
void SetWebAuthnNotLoaded();
// The calls the sign-on makes: empty while WebAuthn is not loaded.
TWebAuthnCall GetWebAuthnAssertionCall();
TWebAuthnCall MakeWebAuthnCredentialCall();
// Whether both calls are there (libfido2 loaded, or the calls a test set).
bool WebAuthnLoaded();
