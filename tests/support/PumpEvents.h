#pragma once
// Waiting in GUI tests while the event loop runs: timers fire, windows get their events.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

// Processes events until done() holds or the time is up.
inline void PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Processes events for that long.
inline void WaitMs(int ms)
{
    PumpUntil([] { return false; }, ms);
}
