/*
 * Checks a scope object that brings memory pages in ahead of the thread that will use them. One
 * mapping is handed over and left alone, another is written while it is being taken, and many
 * small heap blocks are made meanwhile. The test waits for the first mapping to become resident,
 * ends the scope, and then compares every byte.
 */
#include "platform/flHeap.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct TMapping {
    // Anonymous memory from mmap reads as zero and takes up no pages until it is touched or
    // populated.
    explicit TMapping(size_t size)
        : Size(size), Data(static_cast<unsigned char*>(
                          mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~TMapping() { munmap(Data, Size); }
    size_t Resident() const
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // mincore fills one byte per page, so a partial last page is rounded up to a whole one.
        // The lowest bit says whether the page is resident.
        std::vector<unsigned char> in((Size + page - 1) / page);
        if (mincore(Data, Size, in.data()) != 0)
            return 0;
        size_t n = 0;
        for (unsigned char c : in)
            n += c & 1;
        return n * page;
    }
    size_t Size;
    unsigned char* Data;
};

// The product wraps to a byte, and since 131 is odd, 256 indices in a row give 256 different
// values.
unsigned char Pattern(size_t i) { return static_cast<unsigned char>(i * 131 + 17); }

} // namespace

// The helper takes pages ahead of the reading thread, never writing to them: a buffer it was
// handed comes in whole and still zero, a buffer written while it is taken keeps every byte, and
// so do the heap blocks made while the heap is followed.
TEST(HeapBulkScope, PrefaultTakesPagesButNeverWritesThem)
{
    // Declared outside the block so that the memory outlives the scope that works on it and can be
    // compared afterwards.
    std::unique_ptr<TMapping> untouched, written;
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    EXPECT_FALSE(fl::THeapBulkScope().Prefaulting()); // only on request
    {
        fl::THeapBulkScope scope(true);
        if (!scope.Prefaulting())
            GTEST_SKIP() << "this system offers no populate advice";
        untouched = std::make_unique<TMapping>(size_t(8) << 20);
        written = std::make_unique<TMapping>((size_t(12) << 20) + 4096 * 3);
        // Without this starting point, full residency later on would prove nothing.
        ASSERT_EQ(untouched->Resident(), 0u);
        scope.Ahead(nullptr, 1 << 30);
        scope.Ahead(untouched->Data, 100); // too small to matter
        scope.Ahead(untouched->Data, untouched->Size);
        scope.Ahead(written->Data, written->Size);
        // The writes start right after the hand-over, so they can overlap with the pages being
        // taken.
        for (size_t i = 0; i < written->Size; ++i)
            written->Data[i] = Pattern(i);
        for (size_t k = 0; k < 20000; ++k) {
            blocks.emplace_back(new unsigned char[200]);
            for (size_t i = 0; i < 200; ++i)
                blocks.back()[i] = Pattern(k + i);
            if (k % 256 == 0)
                scope.Advise(blocks.back().get());
        }
        QDeadlineTimer bound(30000);
        // Asking for residency does not touch the pages, whereas reading them would bring them in
        // and hide a helper that does nothing.
        while (untouched->Resident() < untouched->Size && !bound.hasExpired())
            QThread::msleep(5);
        EXPECT_EQ(untouched->Resident(), untouched->Size);
    }
    // Returns the index of the first wrong byte, or the size if there is none, so a failure shows
    // where the content differs.
    auto firstChanged = [](const unsigned char* data, size_t size, auto expected) {
        for (size_t i = 0; i < size; ++i)
            if (data[i] != expected(i))
                return i;
        return size;
    };
    EXPECT_EQ(firstChanged(untouched->Data, untouched->Size, [](size_t) { return 0; }), untouched->Size);
    EXPECT_EQ(firstChanged(written->Data, written->Size, Pattern), written->Size);
    for (size_t k = 0; k < blocks.size(); ++k)
        ASSERT_EQ(firstChanged(blocks[k].get(), 200, [k](size_t i) { return Pattern(k + i); }), 200u) << k;
}
