#pragma once
#include <QString>
#include <memory>

// Desktop notifications (org.freedesktop.Notifications on the session bus).
class TNotificationCenter {
public:
    // nullptr when the service is not on the bus.
    static std::unique_ptr<TNotificationCenter> Create();
    // Sends one notification; false when the service refused it.
    bool Notify(const QString& appName, const QString& title, const QString& body, bool sound);
};
