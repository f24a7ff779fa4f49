#pragma once
// The independent WebAuthn peers of the passkey tests: a relying party on python3-fido2 and an
// authenticator on python3-cryptography, run with the system's Python (FL_SUPPORT_DIR).
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <stdexcept>

namespace webauthn_peers {

// Runs the script with request on stdin and gives its JSON answer; the exit status goes into
// exitCode (1 is a refusal with "error").
inline QJsonObject Run(const char* script, const QJsonObject& request, int* exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FL_SUPPORT_DIR "/") + QLatin1String(script)});
    if (!p.waitForStarted(30000))
        throw std::runtime_error("python3 did not start");
    p.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        throw std::runtime_error("python3 did not finish");
    if (exitCode)
        *exitCode = p.exitCode();
    const QByteArray out = p.readAllStandardOutput();
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (!doc.isObject())
        throw std::runtime_error(("no JSON answer: " + out + p.readAllStandardError()).toStdString());
    return doc.object();
}

inline QJsonObject RelyingParty(const QJsonObject& request) { return Run("webauthn_rp.py", request); }
inline QJsonObject Authenticator(const QJsonObject& request) { return Run("webauthn_authenticator.py", request); }

inline QJsonObject ToObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

} // namespace webauthn_peers
