/*
 * Carries calls from another process to the running client over D-Bus, and sends the on-screen
 * keyboard's signal. The proxy's methods pack their arguments into one blocking call and read the
 * outcome code from the reply's first value. A call that fails on the bus raises an exception,
 * while a refusal comes back as a code.
 */
#include "automation/flAutomationProxy.h"

#include "platform/flExceptions.h"

#include <QDBusMessage>

#include <limits>

namespace fl {

namespace {

// Qt events keep being handled during the wait, so the caller's slots can run again before this
// returns.
QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& args)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath, kAutomationInterface, method);
    msg.setArguments(args);
    // Only a running client answers; the bus must not start one.
    msg.setAutoStartService(false);
    if (!bus.isConnected()) throw Exception(LangText("TflApplicationProxy", "txtNoSessionBus"));
    // No time limit: the client may be waiting for its user (choose a folder, pick an entry).
    QDBusMessage reply = bus.call(msg, QDBus::BlockWithGui, std::numeric_limits<int>::max());
    if (reply.type() != QDBusMessage::ReplyMessage) throw Exception(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    return reply;
}

int32_t IntAt(const QDBusMessage& reply, int index)
{
    // A missing value gives an invalid QVariant, which fails the conversion below just as
    // non-numeric text does.
    const QVariant v = reply.arguments().value(index);
    bool ok = false;
    const int32_t r = v.toInt(&ok);
    if (!ok) throw Exception(LangText("TflApplicationProxy", "txtUnexpectedReply"));
    return r;
}

} // namespace

bool BroadcastKeyboardMessage(const QDBusConnection& bus, int wParam)
{
    QDBusMessage msg = QDBusMessage::createSignal(kKeyboardSignalPath, kKeyboardSignalInterface, kKeyboardSignalName);
    msg << wParam;
    // True means the signal was queued for sending, not that anyone received it.
    return bus.isConnected() && QDBusConnection(bus).send(msg);
}

TflApplicationProxy::TflApplicationProxy(const QDBusConnection& bus) : FBus(bus) {}

int32_t TflApplicationProxy::UnlockWindow(int32_t parentWindow)
{
    return IntAt(Call(FBus, QStringLiteral("UnlockWindow"), {parentWindow}), 0);
}

int32_t TflApplicationProxy::StorePassword(uint32_t parentWindow, const QString& fileNames, const QString& encodedPassword)
{
    return IntAt(Call(FBus, QStringLiteral("StorePassword"), {parentWindow, fileNames, encodedPassword}), 0);
}

int32_t TflApplicationProxy::GetPassword(uint32_t parentWindow, const QString& fileNames, QString& encodedPassword)
{
    const QDBusMessage reply = Call(FBus, QStringLiteral("GetPassword"), {parentWindow, fileNames, encodedPassword});
    // Overwritten before the code is read, so a refusal replaces the caller's text too; without a
    // second value it becomes empty.
    encodedPassword = reply.arguments().value(1).toString();
    return IntAt(reply, 0);
}

} // namespace fl
