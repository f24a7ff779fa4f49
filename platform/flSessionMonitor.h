#pragma once
// The desktop session's events that make the client lock: logind's session lock and change of
// the active session, the screen savers' activation, and the preparation for suspend and for
// shutdown, which the client may delay with a logind "delay" inhibitor until it has locked.
// Signals are taken only from the owners of the well-known names (logind, the screen savers).
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <array>

class QDBusPendingCallWatcher;

namespace fl {

enum class TInhibitor { Sleep = 0, Shutdown = 1 };

class TSessionMonitor : public QObject {
    Q_OBJECT
public:
    // system: the bus of logind; session: the bus of the screen savers.
    TSessionMonitor(const QDBusConnection& system, const QDBusConnection& session, QObject* parent = nullptr);
    ~TSessionMonitor() override;

    // Keep a delay inhibitor of that kind while hold is set; it is taken again after a resume.
    void HoldInhibitor(TInhibitor kind, bool hold);
    // Closes the inhibitor's descriptor, so the system may go on (it stays wanted).
    void ReleaseInhibitor(TInhibitor kind);
    // The object path of this process's logind session; empty until known.
    const QString& SessionPath() const { return FSessionPath; }
    // Stops listening and closes every inhibitor.
    void Release();

signals:
    // logind Lock or LockedHint true, or a screen saver became active.
    void SessionLocked();
    // This session stopped being the active one (another user's session or a remote switch).
    void SessionDisconnected();
    void PrepareForSleep(bool start);
    void PrepareForShutdown(bool start);

private slots:
    void OnLock();
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void OnScreenSaverActive(bool active);
    void OnPrepareForSleep(bool start);
    void OnPrepareForShutdown(bool start);

private:
    struct TInhibit {
        bool Wanted = false;
        bool Pending = false;
        int Fd = -1;
    };
    void ResolveSession();
    void WatchSession(const QString& path);
    void TakeInhibitor(TInhibitor kind);
    void CloseInhibitor(TInhibitor kind);
    void ReadSessionProperty(const QString& name);

    QDBusConnection FSystem;
    QDBusConnection FSession;
    QString FSessionPath;
    bool FReleased = false;
    std::array<TInhibit, 2> FInhibitors;
};

} // namespace fl
