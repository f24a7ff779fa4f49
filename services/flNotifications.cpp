/*
 * Sends desktop notifications as blocking D-Bus calls. Create is the gate: it hands out an object
 * only when the session bus answers and the service is running or can be started. The object holds
 * no state, and Notify takes the session bus anew for each message.
 */
#include "platform/flProductName.h"
#include "services/flNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

std::unique_ptr<TNotificationCenter> TNotificationCenter::Create()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(NotificationsService);
    if (!registered.isValid() || !registered.value()) {
        // A service that is not running still counts if the bus can activate it; the call in
        // Notify then starts it.
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        if (!activatable.isValid() || !activatable.value().contains(NotificationsService))
            return nullptr;
    }
    return std::make_unique<TNotificationCenter>();
}

bool TNotificationCenter::Notify(const QString& appName, const QString& title, const QString& body, bool sound)
{
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    // The hint is the inverse of the parameter: sound = true sends suppress-sound = false.
    hints.insert(QStringLiteral("suppress-sound"), !sound);
    hints.insert(QStringLiteral("x-ferrolock-name"), appName);
    // Order and D-Bus types must match the Notify method, hence the explicit uint and int. Id 0
    // replaces no earlier notification, the empty list offers no actions, and -1 leaves the expiry
    // to the server.
    call << fl::kProgramTitle << uint(0) << QStringLiteral("dialog-password") << title << body
         << QStringList() << hints << int(-1);
    // Blocks the calling thread for up to 5 seconds without running its event loop. A time-out
    // comes back as an error message and so yields false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
