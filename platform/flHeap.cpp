/*
 * Lowers the page-fault cost of filling a fresh heap. A scope raises the C library's growth step,
 * and Advise marks each newly grown part for huge pages. With prefault a helper thread also
 * populates pages: Advise tells it how far the heap is in use, Ahead queues large buffers, and the
 * destructor stops and joins it. The kernel advice is a matter of speed, so its failures are
 * ignored.
 */
#include "platform/flHeap.h"

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fl {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr int kGrowthStep = 32 << 20;
constexpr int kDefaultTopPad = 128 * 1024; // the C library's own default

// Counts the active scopes of the whole process, because mallopt is process-wide: the first scope
// sets the large step and the last one restores the default.
std::atomic<int> GDepth{0};

bool HugePagesOnRequest()
{
    static const bool offered = [] {
        QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The kernel puts the current mode in brackets, so the bare word "madvise" would also
        // match when "[never]" is chosen. The answer is read once and kept for the life of the
        // process.
        const QByteArray mode = f.readAll();
        return mode.contains("[always]") || mode.contains("[madvise]");
    }();
    return offered;
}

uintptr_t HeapEnd()
{
    // sbrk(0) reports the break without moving it. Rounding down leaves out a partly used last
    // page, and 0 stands for failure.
    void* end = sbrk(0);
    return end == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
}

#ifdef MADV_POPULATE_WRITE
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

bool PopulateOffered()
{
    // An unknown advice fails even for an empty range.
    static const bool offered = madvise(nullptr, 0, MADV_POPULATE_WRITE) == 0;
    return offered;
}

// The break as the kernel has it (the C library's copy is not safe to read from another thread).
uintptr_t KernelBreak()
{
    const long end = syscall(SYS_brk, 0);
    return end <= 0 ? 0 : static_cast<uintptr_t>(end) & ~(kPage - 1);
}

void Populate(uintptr_t from, uintptr_t to, bool huge)
{
    if (to <= from)
        return;
    // The huge-page advice has to come first, since populating takes the pages at once and in the
    // size then in force.
    if (huge)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
#endif

} // namespace

// Lock guards Stop and Buffers. HeapInUse is atomic so that Advise can publish progress without
// taking the lock, and HeapDone belongs to the helper once it runs.
struct THeapBulkScope::TPrefault {
#ifdef MADV_POPULATE_WRITE
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stop = false;
    bool Huge = false;
    // Whole pages still to take of buffers handed to Ahead, last first.
    std::vector<std::pair<uintptr_t, uintptr_t>> Buffers;
    uintptr_t HeapDone = 0;
    uintptr_t Lead = 0;
    std::atomic<uintptr_t> HeapInUse{0};
    std::thread Helper;

    // Lock is released around Populate, so Ahead and the destructor do not wait for page faults.
    // Queued buffers go before the heap.
    void Run()
    {
        std::unique_lock<std::mutex> hold(Lock);
        while (!Stop) {
            if (!Buffers.empty()) {
                auto& b = Buffers.back();
                // Takes at most 2 MiB from the end: a 5 MiB buffer goes in pieces of 2, 2 and 1.
                // The entry is shortened before unlocking, because Ahead may then grow the vector
                // and invalidate b.
                const uintptr_t from = b.second - b.first > kHugePage ? b.second - kHugePage : b.first;
                const uintptr_t to = b.second;
                b.second = from;
                if (b.second <= b.first)
                    Buffers.pop_back();
                hold.unlock();
                Populate(from, to, false);
                hold.lock();
                continue;
            }
            // With the break at 40 MiB, 10 MiB in use and a lead of 8 MiB, the helper stops at 18
            // MiB.
            const uintptr_t limit = std::min(KernelBreak(), HeapInUse.load(std::memory_order_relaxed) + Lead);
            if (HeapDone < limit) {
                const uintptr_t from = HeapDone;
                // The first piece ends at the next 2 MiB boundary, so later ones start aligned.
                const uintptr_t to = std::min(limit, (from + kHugePage) & ~(kHugePage - 1));
                HeapDone = to;
                hold.unlock();
                Populate(from, to, Huge);
                hold.lock();
                continue;
            }
            // Advise notifies without holding Lock and the break can grow with no notice at all,
            // so a wake-up may be missed; the timeout limits the delay to about 2 ms.
            Wake.wait_for(hold, std::chrono::milliseconds(2));
        }
    }
#endif
};

THeapBulkScope::THeapBulkScope(bool prefault, std::size_t lead)
{
    if (!HugePagesOnRequest())
        return;
    FAdvised = HeapEnd();
    if (!FAdvised)
        return;
    FActive = true;
    if (GDepth.fetch_add(1) == 0)
        mallopt(M_TOP_PAD, kGrowthStep);
#ifdef MADV_POPULATE_WRITE
    if (prefault && PopulateOffered()) {
        FPrefault = std::make_unique<TPrefault>();
        FPrefault->Huge = true;
        FPrefault->HeapDone = FAdvised;
        FPrefault->HeapInUse = FAdvised;
        FPrefault->Lead = lead;
        // The fields above must be set before the thread starts, as Run reads them. The raw
        // pointer stays valid because the destructor joins the thread before FPrefault is
        // released.
        FPrefault->Helper = std::thread([p = FPrefault.get()] { p->Run(); });
    }
#else
    (void)prefault;
    (void)lead;
#endif
}

THeapBulkScope::~THeapBulkScope()
{
#ifdef MADV_POPULATE_WRITE
    if (FPrefault) {
        {
            // Setting Stop under the lock keeps it from falling between the helper's test of Stop
            // and its wait.
            std::lock_guard<std::mutex> hold(FPrefault->Lock);
            FPrefault->Stop = true;
        }
        FPrefault->Wake.notify_all();
        FPrefault->Helper.join();
    }
#endif
    if (FActive && GDepth.fetch_sub(1) == 1)
        mallopt(M_TOP_PAD, kDefaultTopPad);
}

void THeapBulkScope::Advise(const void* recent)
{
    if (!FActive)
        return;
    const uintptr_t end = HeapEnd();
#ifdef MADV_POPULATE_WRITE
    // The heap is carved from its bottom up: a block just made marks how far it is in use.
    const uintptr_t inUse = reinterpret_cast<uintptr_t>(recent);
    // The mark only moves forward, and a block above the heap's end, such as one mapped
    // separately, is ignored.
    if (FPrefault && inUse < end && inUse > FPrefault->HeapInUse.load(std::memory_order_relaxed)) {
        FPrefault->HeapInUse.store(inUse, std::memory_order_relaxed);
        FPrefault->Wake.notify_one();
    }
#else
    (void)recent;
#endif
    if (end <= FAdvised)
        return;
    // Covers just the growth since the last call; FAdvised then moves up so that no range is
    // advised twice.
    madvise(reinterpret_cast<void*>(FAdvised), end - FAdvised, MADV_HUGEPAGE);
    FAdvised = end;
}

void THeapBulkScope::Ahead(const void* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (!FPrefault || !data || size < 2 * kHugePage)
        return;
    // Start is rounded up and end down, leaving the whole pages inside the buffer.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
    {
        std::lock_guard<std::mutex> hold(FPrefault->Lock);
        FPrefault->Buffers.emplace_back(from, to);
    }
    FPrefault->Wake.notify_one();
#else
    (void)data;
    (void)size;
#endif
}

void AdviseHugePages(const void* data, std::size_t size)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (size < 2 * kHuge || !data || !HugePagesOnRequest())
        return;
    // A 6 MiB buffer starting 1 MiB past a boundary spans 1 to 7 MiB, of which 2 to 6 MiB is
    // advised.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace fl
