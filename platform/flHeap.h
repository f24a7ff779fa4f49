#pragma once
// Reading a large database makes hundreds of thousands of small objects on a fresh heap; taking
// every new page of it with its own page fault costs about as much as the reading itself.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fl {

// While a scope lives, the heap grows in large steps and the new part is advised for huge pages
// (where the system offers them on request), so a fresh heap is taken with a fault per 2 MiB
// instead of per 4 KiB. Nothing changes for memory that is never touched; without the C
// library's heap or huge pages the scope does nothing. Scopes may nest.
//
// With prefault, a second thread also takes the heap's new pages from the system a little ahead
// of the thread that fills them (and the buffers handed to Ahead), so that the faults overlap
// the reading's own work on another core. It only populates pages, never writes to them: the
// reading thread may write anywhere at any time. Without the system's populate advice it does
// nothing.
class THeapBulkScope {
public:
    // lead: how far the helper may run ahead of the heap in use (the pages it takes count as
    // resident); a small reading wants a small lead.
    explicit THeapBulkScope(bool prefault = false, std::size_t lead = std::size_t(8) << 20);
    ~THeapBulkScope();
    THeapBulkScope(const THeapBulkScope&) = delete;
    THeapBulkScope& operator=(const THeapBulkScope&) = delete;

    // Advises what the heap has grown by since the last call; cheap when it has not grown. With
    // prefault, recent (a block just made) tells the helper how far the heap is in use.
    void Advise(const void* recent = nullptr);
    // A buffer about to be written from its start: the helper takes its pages from the end
    // backwards, so that writer and helper meet in the middle.
    void Ahead(const void* data, std::size_t size);
    // True when a helper thread runs for this scope.
    bool Prefaulting() const { return FPrefault != nullptr; }

private:
    struct TPrefault;
    uintptr_t FAdvised = 0;
    bool FActive = false;
    std::unique_ptr<TPrefault> FPrefault;
};

// Advises a large buffer that is about to be written for huge pages (where the system offers
// them on request): the C library maps such buffers afresh each time, and taking them a fault per
// 4 KiB costs more than the copy. Only the 2 MiB-aligned inside of a buffer of 4 MiB or more.
void AdviseHugePages(const void* data, std::size_t size);

} // namespace fl
