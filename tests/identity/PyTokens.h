#pragma once
// Tokens and keys made by python3-jwt (tests/identity/make_tokens.py) for the validation tests.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace fltest {

// The script's JSON output; an empty object when Debian's python3 with python3-jwt is missing.
inline QJsonObject MakePyTokens(const QString& issuer, const QString& client)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(FL_IDENTITY_TEST_DIR "/make_tokens.py"), issuer, client});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace fltest
