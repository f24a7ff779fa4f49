/*
 * Builds the per-user names by which one running client is known. The lock file and socket paths
 * are derived from the mutex name, so a change to that name moves all three together.
 */
#include "services/flMutex.h"

#include "services/flUtilities.h"

namespace {
QString GSidCache;

// The mutex name without the "Local\" prefix and with characters a file name cannot hold replaced.
QString InstanceFileBase()
{
    // Six is the length of "Local\", the prefix MakeSessionMutexName puts in front; the two must
    // change together.
    QString name = InstanceMutexName().mid(6);
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) c = QLatin1Char('_');
    return name;
}
} // namespace

QString GetCurrentUserSid()
{
    // An empty result leaves the cache empty, so a failed lookup is tried again on the next call.
    if (GSidCache.isEmpty()) GSidCache = GetUserSidString();
    return GSidCache;
}

QString MakeSessionMutexName(const QString& base)
{
    return QStringLiteral("Local\\") + base + QLatin1Char('-') + GetCurrentUserSid();
}

QString InstanceMutexName() { return MakeSessionMutexName(QStringLiteral("FerrolockKeep19")); }

QString InstanceLockFileName()
{
    const QString folder = GetRuntimeFolder();
    // No separator is inserted, so the folder text must already end in one. Without a folder the
    // result is empty, not a bare file name relative to the working directory.
    return folder.isEmpty() ? QString() : folder + InstanceFileBase() + QStringLiteral(".lock");
}

QString InstanceSocketPath()
{
    const QString folder = GetRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + InstanceFileBase() + QStringLiteral(".sock");
}
