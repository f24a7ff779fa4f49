#include "platform/flSessionMonitor.h"
#include "platform/flLanguageData.h"
#include "platform/flProductName.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <fcntl.h>
#include <unistd.h>

namespace fl {

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString Login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString Login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The screen savers that announce their activation, by their well-known names.
constexpr const char* ScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                        "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver"};

const char* InhibitWhat(TInhibitor kind) { return kind == TInhibitor::Sleep ? "sleep" : "shutdown"; }

} // namespace

TSessionMonitor::TSessionMonitor(const QDBusConnection& system, const QDBusConnection& session, QObject* parent)
    : QObject(parent), FSystem(system), FSession(session)
{
    if (FSystem.isConnected()) {
        FSystem.connect(Login1, Login1Path, Login1Manager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(OnPrepareForSleep(bool)));
        FSystem.connect(Login1, Login1Path, Login1Manager, QStringLiteral("PrepareForShutdown"), this,
                        SLOT(OnPrepareForShutdown(bool)));
        ResolveSession();
    }
    if (FSession.isConnected())
        for (const char* name : ScreenSavers)
            FSession.connect(QString::fromLatin1(name), QString(), QString::fromLatin1(name),
                             QStringLiteral("ActiveChanged"), this, SLOT(OnScreenSaverActive(bool)));
}

TSessionMonitor::~TSessionMonitor() { Release(); }

void TSessionMonitor::Release()
{
    if (FReleased) return;
    FReleased = true;
    if (FSystem.isConnected()) {
        FSystem.disconnect(Login1, Login1Path, Login1Manager, QStringLiteral("PrepareForSleep"), this,
                           SLOT(OnPrepareForSleep(bool)));
        FSystem.disconnect(Login1, Login1Path, Login1Manager, QStringLiteral("PrepareForShutdown"), this,
                           SLOT(OnPrepareForShutdown(bool)));
        if (!FSessionPath.isEmpty()) {
            FSystem.disconnect(Login1, FSessionPath, Login1Session, QStringLiteral("Lock"), this, SLOT(OnLock()));
            FSystem.disconnect(Login1, FSessionPath, Properties, QStringLiteral("PropertiesChanged"), this,
                               SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
        }
    }
    if (FSession.isConnected())
        for (const char* name : ScreenSavers)
            FSession.disconnect(QString::fromLatin1(name), QString(), QString::fromLatin1(name),
                                QStringLiteral("ActiveChanged"), this, SLOT(OnScreenSaverActive(bool)));
    for (TInhibitor kind : {TInhibitor::Sleep, TInhibitor::Shutdown}) {
        FInhibitors[size_t(kind)].Wanted = false;
        CloseInhibitor(kind);
    }
}

void TSessionMonitor::ResolveSession()
{
    // The session logind put this process in; a process started outside any session (a user
    // service) names it through XDG_SESSION_ID.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage call =
        id.isEmpty()
            ? QDBusMessage::createMethodCall(Login1, Login1Path, Login1Manager, QStringLiteral("GetSessionByPID"))
            : QDBusMessage::createMethodCall(Login1, Login1Path, Login1Manager, QStringLiteral("GetSession"));
    if (id.isEmpty()) call << uint(::getpid());
    else call << id;
    auto* w = new QDBusPendingCallWatcher(FSystem.asyncCall(call), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        if (!FReleased && reply.isValid()) WatchSession(reply.value().path());
    });
}

void TSessionMonitor::WatchSession(const QString& path)
{
    FSessionPath = path;
    FSystem.connect(Login1, path, Login1Session, QStringLiteral("Lock"), this, SLOT(OnLock()));
    FSystem.connect(Login1, path, Properties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
}

void TSessionMonitor::OnLock() { emit SessionLocked(); }

void TSessionMonitor::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated)
{
    if (interface != Login1Session) return;
    if (changed.contains(QStringLiteral("LockedHint")) && changed.value(QStringLiteral("LockedHint")).toBool())
        emit SessionLocked();
    if (changed.contains(QStringLiteral("Active")) && !changed.value(QStringLiteral("Active")).toBool())
        emit SessionDisconnected();
    // A property announced without its value is read.
    for (const QString& name : invalidated)
        if (name == QLatin1String("LockedHint") || name == QLatin1String("Active")) ReadSessionProperty(name);
}

void TSessionMonitor::ReadSessionProperty(const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Login1, FSessionPath, Properties, QStringLiteral("Get"));
    call << Login1Session << name;
    auto* w = new QDBusPendingCallWatcher(FSystem.asyncCall(call), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        w->deleteLater();
        if (FReleased || !reply.isValid()) return;
        const bool value = reply.value().variant().toBool();
        if (name == QLatin1String("LockedHint") && value) emit SessionLocked();
        else if (name == QLatin1String("Active") && !value) emit SessionDisconnected();
    });
}

void TSessionMonitor::OnScreenSaverActive(bool active)
{
    if (active) emit SessionLocked();
}

void TSessionMonitor::OnPrepareForSleep(bool start)
{
    emit PrepareForSleep(start);
    // Back from suspend: the next one is delayed again.
    if (!start && FInhibitors[size_t(TInhibitor::Sleep)].Wanted) TakeInhibitor(TInhibitor::Sleep);
}

void TSessionMonitor::OnPrepareForShutdown(bool start)
{
    emit PrepareForShutdown(start);
    if (!start && FInhibitors[size_t(TInhibitor::Shutdown)].Wanted) TakeInhibitor(TInhibitor::Shutdown);
}

void TSessionMonitor::HoldInhibitor(TInhibitor kind, bool hold)
{
    if (FReleased) return;
    FInhibitors[size_t(kind)].Wanted = hold;
    if (hold) TakeInhibitor(kind);
    else CloseInhibitor(kind);
}

void TSessionMonitor::ReleaseInhibitor(TInhibitor kind) { CloseInhibitor(kind); }

void TSessionMonitor::TakeInhibitor(TInhibitor kind)
{
    TInhibit& inhibit = FInhibitors[size_t(kind)];
    if (inhibit.Fd >= 0 || inhibit.Pending || !FSystem.isConnected()) return;
    inhibit.Pending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(Login1, Login1Path, Login1Manager, QStringLiteral("Inhibit"));
    call << QString::fromLatin1(InhibitWhat(kind)) << fl::kProgramTitle
         << LangText("flSessionMonitor", "txtInhibitReason") << QStringLiteral("delay");
    auto* w = new QDBusPendingCallWatcher(FSystem.asyncCall(call), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, kind](QDBusPendingCallWatcher* w) {
        TInhibit& inhibit = FInhibitors[size_t(kind)];
        inhibit.Pending = false;
        {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            // Our own copy: the reply's copies go with the reply.
            if (reply.isValid() && reply.value().isValid() && inhibit.Wanted && inhibit.Fd < 0 && !FReleased)
                inhibit.Fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        }
        w->deleteLater();
    });
}

void TSessionMonitor::CloseInhibitor(TInhibitor kind)
{
    TInhibit& inhibit = FInhibitors[size_t(kind)];
    if (inhibit.Fd < 0) return;
    ::close(inhibit.Fd);
    inhibit.Fd = -1;
}

} // namespace fl
