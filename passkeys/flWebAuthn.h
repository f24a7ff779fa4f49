#pragma once
// Registration and sign-in with security keys: WebAuthn options JSON in, the response JSON out.
// Both block until the key dialog ends and raise on failure (fl::EWebAuthnFailure for the key's
// or the user's answer, EJSONException and base64url errors for bad options).
#include <QByteArray>
#include <QString>

class QWidget;

namespace fl {

QString MakeWebAuthnCredential(QWidget* window, const QByteArray& options);
QString GetWebAuthnAssertion(QWidget* window, const QByteArray& options);

} // namespace fl
