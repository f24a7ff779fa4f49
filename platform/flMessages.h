#pragma once
// Private window messages: a queued event that carries a message number and two parameters to a
// QObject on the GUI thread. Parameters are plain numbers (indexes, flags, fingerprints looked
// up again on delivery), never pointers to objects that may die before the event arrives.
#include <QEvent>
#include <QObject>
#include <cstdint>

namespace fl {

class TPrivateMessageEvent : public QEvent {
public:
    TPrivateMessageEvent(uint32_t msg, intptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam) {}
    static QEvent::Type EventType();

    const uint32_t Msg;
    const intptr_t WParam;
    const intptr_t LParam;
    // What the handler answers to a sent (not posted) message.
    intptr_t Result = 0;
};

// Queues the message; it is dropped when the target is destroyed first.
void PostPrivateMessage(QObject* target, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
// Delivers at once on the calling (GUI) thread and returns the handler's result; 0 when the
// target is null or did not handle it.
intptr_t SendPrivateMessage(QObject* target, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

} // namespace fl
