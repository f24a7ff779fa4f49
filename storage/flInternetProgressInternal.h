#pragma once
// What the transfer dialog and its sessions share: the certificate question around a connect,
// the names of a save's temporary files, and what is known of a failure.
#include "platform/flRandom.h"
#include "storage/flInternetProgress.h"

#include <QSet>
#include <exception>
#include <functional>

// Runs an attempt with the location's pin; a refused certificate asks once, and Yes pins it and
// runs the attempt again.
bool WithTrust(TFileStorageItem& item, fl::TlsPeerCheck& check, const std::function<bool()>& attempt);

inline QString TempRemoteName(const QString& name)
{
    return QStringLiteral(".%1.%2.part").arg(name, QString::fromLatin1(fl::RandomBytes(6).toHex()));
}

// ".<name>.<12 hex digits><suffix>": the name, or nothing for other entries.
inline QString HiddenBaseName(const QString& entry, QLatin1String suffix)
{
    const int tail = 13 + int(suffix.size());
    if (entry.size() < tail + 2 || !entry.startsWith(QLatin1Char('.')) || !entry.endsWith(suffix)) return {};
    const int dot = int(entry.size()) - tail;
    if (entry[dot] != QLatin1Char('.')) return {};
    for (int i = dot + 1; i < dot + 13; ++i)
        if (!isxdigit(entry[i].toLatin1())) return {};
    return entry.mid(1, dot - 1);
}
// ".<name>.<12 hex digits>.old": where an SFTP save keeps the old database of that name.
inline QString KeptBaseName(const QString& entry)
{
    return HiddenBaseName(entry, QLatin1String(".old"));
}
inline bool IsKeptNameOf(const QString& entry, const QString& name)
{
    return !name.isEmpty() && KeptBaseName(entry) == name;
}
// ".<name>.<12 hex digits>.part": the temporary file of a save of that name.
inline bool IsPartNameOf(const QString& entry, const QString& name)
{
    return !name.isEmpty() && HiddenBaseName(entry, QLatin1String(".part")) == name;
}

// Temporary files of saves that could not be removed after they failed (the server or the
// connection was gone), by server and account: the next save there removes them.
inline QSet<QString>& LeftParts()
{
    static QSet<QString> parts;
    return parts;
}
inline QString LeftPartsKey(const TFileStorageItem& item)
{
    return QStringLiteral("%1|%2|%3|%4|").arg(int(item.ServerType)).arg(item.Host.trimmed()).arg(item.Port).arg(item.Username);
}
// Another program's save that nothing wrote to for this long is dead: ours give up far earlier.
inline qint64 DeadPartAgeSec()
{
    return 2 * qMax<qint64>(RemoteTimeouts().StallSec, 60);
}

// The failure of a download that found an empty file.
TRemoteFailure EmptyFileFailure();
// What is known of any failure: a protocol client's own, a WebDAV status line, or a text.
TRemoteFailure FailureOf(const std::exception& e);
// The message of a failed operation on that file of the location: Cancel's own, or the failure
// in the user's terms.
QString FailureText(const std::exception& e, TRemoteOp op, const QString& file, const TFileStorageItem& location);
