/*
 * Holds a caller for a limited time while the Qt events of its thread still run. The condition
 * waits loop over short slices, each a nested QEventLoop ended by a timer or, for a descriptor,
 * also by a socket notifier, and test the condition between slices. Event handlers run inside
 * these waits, so they may re-enter the caller's objects before the wait returns.
 */
#include "platform/flWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <poll.h>
#include <time.h>

namespace fl {

uint32_t GetTickCount32()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // The cut wraps, but the unsigned difference in TicksSince still holds: start 4294967290 and
    // now 10 give 16.
    return uint32_t(ms);
}

TWaitResult WaitPumping(const std::function<bool()>& done, uint32_t timeoutMs,
                        const std::atomic<bool>* abort, int sliceMs)
{
    const uint32_t start = GetTickCount32();
    for (;;) {
        // Tested before abort and time-out, so a condition met at the last moment still counts as
        // Done.
        if (done && done()) return TWaitResult::Done;
        if (abort && abort->load()) return TWaitResult::Aborted;
        if (timeoutMs != 0 && TicksSince(start) >= timeoutMs) return TWaitResult::TimedOut;
        // Handle events as they come for at most one slice, so that flags set elsewhere are seen.
        QEventLoop loop;
        QTimer::singleShot(sliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TWaitResult WaitPumpingFd(int fd, bool forWrite, const std::function<bool()>& done, uint32_t timeoutMs,
                          const std::atomic<bool>* abort, int sliceMs)
{
    const uint32_t start = GetTickCount32();
    for (;;) {
        if (done && done()) return TWaitResult::Done;
        if (abort && abort->load()) return TWaitResult::Aborted;
        const uint32_t spent = TicksSince(start);
        if (timeoutMs != 0 && spent >= timeoutMs) return TWaitResult::TimedOut;
        int slice = sliceMs;
        // Clips the last slice: a time-out of 25 with slices of 10 waits 10, 10 and 5.
        if (timeoutMs != 0 && timeoutMs - spent < uint32_t(slice)) slice = int(timeoutMs - spent);
        if (!QCoreApplication::instance()) {
            // No event loop to keep alive (a tool or a worker thread): wait on the descriptor.
            pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
            ::poll(&p, 1, slice);
            continue;
        }
        QEventLoop loop;
        QSocketNotifier notifier(qintptr(fd), forWrite ? QSocketNotifier::Write : QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // Bound to loop, so a timer still pending after the notifier fired dies with it.
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TWaitResult SleepPumping(uint32_t ms, const std::atomic<bool>* abort, int stepMs)
{
    const uint32_t start = GetTickCount32();
    while (TicksSince(start) < ms) {
        if (abort && abort->load()) return TWaitResult::Aborted;
        QCoreApplication::processEvents();
        const uint32_t left = ms - TicksSince(start);
        // 250 ms in steps of 100 sleeps about 100, 100 and 50.
        QThread::msleep(left < uint32_t(stepMs) ? left : uint32_t(stepMs));
    }
    return TWaitResult::Done;
}

} // namespace fl
