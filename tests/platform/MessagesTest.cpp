/*
 * Checks private messages between objects and the waits that keep the event loop running. A posted
 * message is queued and reaches its target when posted events are delivered, while a sent one is
 * handled before the call returns and yields a result. The waits end as done, timed out or
 * aborted.
 */
#include "platform/flMessages.h"
#include "platform/flWait.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace fl;

namespace {
class Receiver : public QObject {
public:
    std::vector<std::tuple<uint32_t, intptr_t, intptr_t>> Got;
    bool event(QEvent* e) override
    {
        if (e->type() != TPrivateMessageEvent::EventType()) return QObject::event(e);
        auto* m = static_cast<TPrivateMessageEvent*>(e);
        Got.emplace_back(m->Msg, m->WParam, m->LParam);
        // The sender gets this value back: 21 gives 42.
        m->Result = m->WParam * 2;
        m->accept();
        return true;
    }
};
} // namespace

TEST(PrivateMessages, PostedInOrderAfterTheCurrentEventSentAtOnce)
{
    Receiver r;
    PostPrivateMessage(&r, 0x1610);
    PostPrivateMessage(&r, 0x1713, 2, 3);
    EXPECT_TRUE(r.Got.empty());
    // Overtakes the two posted messages, so it is the first entry in Got.
    EXPECT_EQ(SendPrivateMessage(&r, 0x1630, 21), 42);
    ASSERT_EQ(r.Got.size(), 1u);
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.Got.size(), 3u);
    EXPECT_EQ(r.Got[1], std::make_tuple(0x1610u, intptr_t(0), intptr_t(0)));
    EXPECT_EQ(r.Got[2], std::make_tuple(0x1713u, intptr_t(2), intptr_t(3)));
    // A plain object does not handle it: the sender gets 0.
    QObject plain;
    EXPECT_EQ(SendPrivateMessage(&plain, 0x1630, 21), 0);
}

TEST(PrivateMessages, TargetDestroyedBeforeDeliveryDropsTheMessage)
{
    // Deliveries are counted outside the receivers, so a message that reached the destroyed one
    // shows even when the freed memory still looks like an object.
    struct Counting : QObject {
        int* Delivered;
        explicit Counting(int* delivered) : Delivered(delivered) {}
        bool event(QEvent* e) override
        {
            if (e->type() != TPrivateMessageEvent::EventType()) return QObject::event(e);
            ++*Delivered;
            return true;
        }
    };
    int toDestroyed = 0;
    int toLiving = 0;
    auto* destroyed = new Counting(&toDestroyed);
    Counting living(&toLiving);
    PostPrivateMessage(destroyed, 0x1610);
    PostPrivateMessage(&living, 0x1610);
    // Qt removes the events still queued for an object when that object is destroyed.
    delete destroyed;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(toDestroyed, 0);
    EXPECT_EQ(toLiving, 1); // the queue did run
}

TEST(WaitPumping, DoneTimedOutAndAborted)
{
    bool flag = false;
    QTimer::singleShot(20, [&] { flag = true; });
    EXPECT_EQ(WaitPumping([&] { return flag; }, 5000), TWaitResult::Done);

    const uint32_t start = GetTickCount32();
    EXPECT_EQ(WaitPumping([] { return false; }, 50), TWaitResult::TimedOut);
    // Measured with the tick counter to show that the wait did not end early.
    EXPECT_GE(TicksSince(start), 50u);

    std::atomic<bool> abort{false};
    QTimer::singleShot(20, [&] { abort = true; });
    // A limit of 0 sets no time limit here: the wait lasts until the flag is set after about 20
    // ms.
    EXPECT_EQ(WaitPumping([] { return false; }, 0, &abort), TWaitResult::Aborted);

    // Events keep flowing during a pumping sleep.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_EQ(SleepPumping(250, nullptr, 20), TWaitResult::Done);
    // A 10 ms timer could fire about 25 times in 250 ms; the low bound leaves room for a loaded
    // machine.
    EXPECT_GT(ticks, 3);
}
