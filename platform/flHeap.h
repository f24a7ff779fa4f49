#pragma once
// Reading a large database makes hundreds of thousands of small objects on a fresh heap; taking
// every new page of it with its own page fault costs about as much as the reading itself.
#include <cstddef>
#include <cstdint>

namespace fl {

// While a scope lives, the heap grows in large steps and the new part is advised for huge pages
// (where the system offers them on request), so a fresh heap is taken with a fault per 2 MiB
// instead of per 4 KiB. Nothing changes for memory that is never touched; without the C
// library's heap or huge pages the scope does nothing. Scopes may nest.
class THeapBulkScope {
public:
    THeapBulkScope();
    ~THeapBulkScope();
    THeapBulkScope(const THeapBulkScope&) = delete;
    THeapBulkScope& operator=(const THeapBulkScope&) = delete;

    // Advises what the heap has grown by since the last call; cheap when it has not grown.
    void Advise();

private:
    uintptr_t FAdvised = 0;
    bool FActive = false;
};

// Advises a large buffer that is about to be written for huge pages (where the system offers
// them on request): the C library maps such buffers afresh each time, and taking them a fault per
// 4 KiB costs more than the copy. Only the 2 MiB-aligned inside of a buffer of 4 MiB or more.
void AdviseHugePages(const void* data, std::size_t size);

} // namespace fl
