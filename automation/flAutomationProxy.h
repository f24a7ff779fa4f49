#pragma once
// The caller's side of the client's automation service (the stand-in for its automation object):
// a D-Bus session service with the three methods of the object. Every call answers with its
// outcome code (0 done, 1 refused or busy, E_NOTIMPL 0x80004001 forbidden by the rights, E_FAIL
// 0x80004005 failed or cancelled, as signed 32-bit values); a D-Bus error means the call itself
// failed. Calls never start the client.
#include <QDBusConnection>
#include <QString>
#include <cstdint>

namespace fl {

inline const QString kAutomationService = QStringLiteral("org.norvane.FerrolockKeep19");
inline const QString kAutomationPath = QStringLiteral("/flApplication");
inline const QString kAutomationInterface = QStringLiteral("org.norvane.FerrolockKeep19.IflApplication");

// The on-screen keyboard's visibility broadcast: a signal with wParam 1 when it shows itself, 0
// when it closes; 0 from anyone else closes it.
inline const QString kKeyboardSignalPath = QStringLiteral("/VirtualKeyboard");
inline const QString kKeyboardSignalInterface = QStringLiteral("org.norvane.FerrolockKeep19.VirtualKeyboard");
inline const QString kKeyboardSignalName = QStringLiteral("Ferrolock_Keep_19_Virtual_Keyboard");
// Emits the broadcast; false when the bus cannot be reached.
bool BroadcastKeyboardMessage(const QDBusConnection& bus, int wParam);

class TflApplicationProxy {
public:
    explicit TflApplicationProxy(const QDBusConnection& bus = QDBusConnection::sessionBus());

    // A failed call raises Exception with the bus's error text; the results are the methods' own.
    int32_t UnlockWindow(int32_t parentWindow);
    int32_t StorePassword(uint32_t parentWindow, const QString& fileNames, const QString& encodedPassword);
    int32_t GetPassword(uint32_t parentWindow, const QString& fileNames, QString& encodedPassword);

private:
    QDBusConnection FBus;
};

} // namespace fl
