// What the database container's reader and writer share.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <sys/mman.h>

namespace flPassFileXml {

// Large working buffers are filled once from start to end; huge pages spare most of the page
// faults that filling them costs.
inline void AdviseHugePages(QByteArray& buffer)
{
    constexpr uintptr_t kHuge = 2u << 20;
    if (buffer.capacity() < static_cast<qsizetype>(4 * kHuge))
        return;
    const auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (begin + static_cast<uintptr_t>(buffer.capacity())) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace flPassFileXml
