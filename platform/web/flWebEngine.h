#pragma once
// The one place that sets the web engine up for the client's windows (the sign-in windows and the
// built-in browser): the profiles they browse with, and the trust of a further certificate
// authority for the engine (tests on loopback servers).
#include <QString>

class QObject;
class QWebEngineProfile;

namespace fl {

// A profile whose cookies, site data and cache live in the folder (made private, 0700), kept
// across runs under the storage name; an empty folder gives a profile that keeps nothing.
QWebEngineProfile* CreateWebProfile(const QString& storageName, const QString& folder, QObject* parent);

// Lets the engine trust the authority of the PEM file for every profile of this user: it is put
// into the user's NSS database ($HOME/.pki/nssdb, made when missing), where the engine looks.
// False when the tool could not add it.
bool TrustAuthorityForWebEngine(const QString& caPemFile, const QString& nickname = QStringLiteral("FlTestCA"));

} // namespace fl
