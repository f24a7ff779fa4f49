#pragma once
// logind and a screen saver on a private bus of their own: the session's lock and activity,
// suspend and shutdown, and "delay" inhibitors whose descriptors the fake watches (the read end
// of a pipe reports a hang-up once the client has closed its end).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QVariantMap>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

// A dbus-daemon for one test; Address() is empty when it could not start.
class PrivateBus {
public:
    PrivateBus()
    {
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (FDaemon.waitForStarted(10000) && FDaemon.waitForReadyRead(10000))
            FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        FDaemon.terminate();
        FDaemon.waitForFinished(5000);
    }
    const QString& Address() const { return FAddress; }

private:
    QProcess FDaemon;
    QString FAddress;
};

// logind's manager and session objects: the session of this process, and "delay" inhibitors.
class FakeLogindManager : public QDBusVirtualObject {
public:
    struct TInhibit {
        QString What, Mode;
        int ReadEnd = -1;
    };
    ~FakeLogindManager() override
    {
        for (const TInhibit& i : Inhibits) ::close(i.ReadEnd);
    }
    // The client still holds the last inhibitor of that kind it took.
    bool Held(const QString& what) const
    {
        for (auto it = Inhibits.crbegin(); it != Inhibits.crend(); ++it)
            if (it->What == what) {
                pollfd p{it->ReadEnd, POLLIN, 0};
                return ::poll(&p, 1, 0) == 0;
            }
        return false;
    }
    int Count(const QString& what) const
    {
        int n = 0;
        for (const TInhibit& i : Inhibits) n += i.What == what;
        return n;
    }
    std::vector<TInhibit> Inhibits;
    QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QVariant result;
        if (member == QLatin1String("GetSession") || member == QLatin1String("GetSessionByPID")) {
            result = QVariant::fromValue(QDBusObjectPath(SessionPath));
        } else if (member == QLatin1String("Inhibit") && message.arguments().size() == 4) {
            int p[2];
            if (::pipe2(p, O_CLOEXEC) != 0) return false;
            Inhibits.push_back({message.arguments()[0].toString(), message.arguments()[3].toString(), p[0]});
            result = QVariant::fromValue(QDBusUnixFileDescriptor(p[1])); // a copy travels
            ::close(p[1]);
        } else {
            return false;
        }
        connection.send(message.createReply(result));
        return true;
    }
};

// The screen saver's idle time of the session (it answers from any thread it is moved to).
class FakeScreenSaver : public QDBusVirtualObject {
public:
    std::atomic<uint> IdleMs{0};
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetSessionIdleTime")) return false;
        connection.send(message.createReply(QVariant::fromValue(uint(IdleMs))));
        return true;
    }
};

// Both services on one connection of the private bus.
class FakeSessionServices {
public:
    explicit FakeSessionServices(const QString& address)
        : FBus(QDBusConnection::connectToBus(address, QStringLiteral("fake-logind")))
    {
        Ok = FBus.isConnected() && FBus.registerService(QStringLiteral("org.freedesktop.login1")) &&
             FBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
             FBus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &Manager,
                                        QDBusConnection::SingleNode) &&
             FBus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &ScreenSaver,
                                        QDBusConnection::SingleNode);
    }
    ~FakeSessionServices()
    {
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }
    void Emit(const QString& path, const QString& interface, const QString& name, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
        m.setArguments(args);
        FBus.send(m);
    }
    void SessionLock()
    {
        Emit(Manager.SessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
    }
    void SessionProperty(const QString& name, bool value)
    {
        Emit(Manager.SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
             {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{name, value}}, QStringList()});
    }
    void ScreenSaverActive(bool active)
    {
        Emit(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
             QStringLiteral("ActiveChanged"), {active});
    }
    void PrepareForSleep(bool start)
    {
        Emit(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
             QStringLiteral("PrepareForSleep"), {start});
    }
    void PrepareForShutdown(bool start)
    {
        Emit(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
             QStringLiteral("PrepareForShutdown"), {start});
    }

    bool Ok = false;
    FakeLogindManager Manager;
    FakeScreenSaver ScreenSaver;

private:
    QDBusConnection FBus;
};
