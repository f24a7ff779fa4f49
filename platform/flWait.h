#pragma once
// Waiting on the GUI thread without freezing it: the loop keeps processing events until the
// condition holds, the time is up or an abort flag is raised. Also the 32-bit millisecond tick
// counter that time-outs and idle rules compare (it wraps after 49.7 days; compare differences).
#include <atomic>
#include <cstdint>
#include <functional>

namespace fl {

// Milliseconds of a monotonic clock, cut to 32 bits.
uint32_t GetTickCount32();
// Milliseconds from an earlier tick to now, correct across one wrap.
inline uint32_t TicksSince(uint32_t start) { return GetTickCount32() - start; }

enum class TWaitResult { Done, TimedOut, Aborted };

// Processes events until done() is true (checked first), abort is set, or timeoutMs have passed
// (0: no time limit). sliceMs is the longest the thread sleeps between two checks.
TWaitResult WaitPumping(const std::function<bool()>& done, uint32_t timeoutMs,
                        const std::atomic<bool>* abort = nullptr, int sliceMs = 10);
// As above, also woken at once when the descriptor becomes readable (or writable), so a socket
// wait costs no slice of latency.
TWaitResult WaitPumpingFd(int fd, bool forWrite, const std::function<bool()>& done, uint32_t timeoutMs,
                          const std::atomic<bool>* abort = nullptr, int sliceMs = 10);

// Sleeps ms milliseconds, processing events every stepMs; Aborted when abort is set meanwhile.
TWaitResult SleepPumping(uint32_t ms, const std::atomic<bool>* abort = nullptr, int stepMs = 100);

} // namespace fl
