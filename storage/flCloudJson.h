#pragma once
// Reading the services' JSON answers: members that must be there, and the kinds they must have.
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace flcloud {

inline Exception BadMember(const char* name)
{
    return Exception(QStringLiteral("The answer of the server has no valid \"%1\".").arg(QLatin1String(name)));
}

// Empty when absent; raises when present with another kind.
inline QString Str(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw BadMember(name);
    return v.toString();
}

// A size as a number or a decimal string; 0 when absent.
inline int64_t Int64(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return 0;
    if (v.isDouble()) {
        // Only what a 64-bit size holds: the cast of anything else is undefined.
        const double d = v.toDouble();
        if (!(d >= -9.2e18 && d <= 9.2e18)) throw BadMember(name);
        return int64_t(d);
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    throw BadMember(name);
}

inline QJsonArray Array(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isArray()) throw BadMember(name);
    return v.toArray();
}

// An ISO 8601 time in UTC; 0 when absent or not readable.
inline TDateTime IsoTime(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) return 0;
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid()) return 0;
    if (t.timeSpec() == Qt::LocalTime) t.setTimeSpec(Qt::UTC);
    return fl::UnixToDateTime(0) + double(t.toMSecsSinceEpoch()) / 86400000.0;
}

} // namespace flcloud
