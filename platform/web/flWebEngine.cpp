/*
 * Builds browser profiles, kept on disk or off the record, and adds a certificate authority to the
 * user's NSS database by running certutil. The two functions share no state.
 */
#include "platform/web/flWebEngine.h"

#include "platform/flFileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWebEngineProfile>

namespace fl {

QWebEngineProfile* CreateWebProfile(const QString& storageName, const QString& folder, QObject* parent)
{
    if (folder.isEmpty()) return new QWebEngineProfile(parent); // off the record
    // The browser's data stays in a private folder of the user, not in the shared temporary one.
    EnsurePrivateDirectory(folder);
    auto* profile = new QWebEngineProfile(storageName, parent);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

bool TrustAuthorityForWebEngine(const QString& caPemFile, const QString& nickname)
{
    const QString db = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(db);
    const QString dir = QStringLiteral("sql:") + db;
    // An existing database is left as it is; a new one gets an empty password, so that adding to
    // it does not stop to ask for one.
    if (!QFileInfo::exists(db + QStringLiteral("/cert9.db")))
        QProcess::execute(QStringLiteral("certutil"), {QStringLiteral("-d"), dir, QStringLiteral("-N"), QStringLiteral("--empty-password")});
    // C in the first of the three trust fields accepts the authority for server certificates; the
    // other two stay empty. execute() waits for the tool and returns a negative number when it
    // cannot start, which gives false too.
    return QProcess::execute(QStringLiteral("certutil"), {QStringLiteral("-d"), dir, QStringLiteral("-A"), QStringLiteral("-t"),
                                                          QStringLiteral("C,,"), QStringLiteral("-n"), nickname,
                                                          QStringLiteral("-i"), caPemFile}) == 0;
}

} // namespace fl
