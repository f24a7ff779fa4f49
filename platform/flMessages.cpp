/*
 * Carries a message number and two parameters to a QObject as a Qt event, either queued or
 * delivered at once.
 */
#include "platform/flMessages.h"

#include <QCoreApplication>

namespace fl {

QEvent::Type TPrivateMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostPrivateMessage(QObject* target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    if (!target) return;
    // postEvent takes ownership and deletes the event, so it must be on the heap.
    QCoreApplication::postEvent(target, new TPrivateMessageEvent(msg, wParam, lParam));
}

intptr_t SendPrivateMessage(QObject* target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    if (!target) return 0;
    TPrivateMessageEvent event(msg, wParam, lParam);
    // Events start out accepted; without this an unhandled one would look answered.
    event.ignore();
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted() ? event.Result : 0;
}

} // namespace fl
