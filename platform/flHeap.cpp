#include "platform/flHeap.h"

#include <QFile>
#include <atomic>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fl {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr int kGrowthStep = 32 << 20;
constexpr int kDefaultTopPad = 128 * 1024; // the C library's own default

std::atomic<int> GDepth{0};

bool HugePagesOnRequest()
{
    static const bool offered = [] {
        QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray mode = f.readAll();
        return mode.contains("[always]") || mode.contains("[madvise]");
    }();
    return offered;
}

uintptr_t HeapEnd()
{
    void* end = sbrk(0);
    return end == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
}

} // namespace

THeapBulkScope::THeapBulkScope()
{
    if (!HugePagesOnRequest())
        return;
    FAdvised = HeapEnd();
    if (!FAdvised)
        return;
    FActive = true;
    if (GDepth.fetch_add(1) == 0)
        mallopt(M_TOP_PAD, kGrowthStep);
}

THeapBulkScope::~THeapBulkScope()
{
    if (FActive && GDepth.fetch_sub(1) == 1)
        mallopt(M_TOP_PAD, kDefaultTopPad);
}

void THeapBulkScope::Advise()
{
    if (!FActive)
        return;
    const uintptr_t end = HeapEnd();
    if (end <= FAdvised)
        return;
    madvise(reinterpret_cast<void*>(FAdvised), end - FAdvised, MADV_HUGEPAGE);
    FAdvised = end;
}

void AdviseHugePages(const void* data, std::size_t size)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (size < 2 * kHuge || !data || !HugePagesOnRequest())
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace fl
