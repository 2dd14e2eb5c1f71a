// The engine's heaps as a whole: the heaps built on the first allocation, the cell heaps, the push
// stack, operator new, the failure reports and the scratch pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/heap_internal.h"
#include "core/mem_outside.h"
#include "host/os/foreign_call.h"
#include "tests/core/heap_test_support.h"
#include "tests/support/fresh_process.h"

namespace {

bool Inside(const void* p, const void* base, u32 size) {
    auto at = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(base);
    return at >= lo && at < lo + size;
}
// A cell of the heap: of its first cells or of a chunk it grew by.
bool InCells(const void* p, const Heap* cells) { return Cells_Owner(p) == cells; }

// The heap figures the watermark report prints, taken before the report.
struct Snapshot {
    const char* name;
    u32 maxUsed, size;
};
std::vector<std::string> ExpectedWatermarks(const Snapshot* snaps, int count) {
    std::vector<std::string> lines = {"Heap Watermarks:\n"};
    for (int i = 0; i < count; ++i)
        lines.push_back(WatermarkLine(snaps[i].name, snaps[i].maxUsed, snaps[i].size));
    return lines;
}
int TakeSnapshot(Snapshot* snaps) {
    for (int i = 0; i < gHeapCount; ++i) snaps[i] = {gHeaps[i]->name, gHeaps[i]->maxUsed, gHeaps[i]->size};
    return gHeapCount;
}

} // namespace

TEST(MemHeaps, FirstAllocationBuildsTheHeaps) {
    InFreshProcess([] {
        ASSERT_TRUE(__TESMAR_InitSetup);
        ASSERT_GE(gHeapCount, 5);
        struct Case {
            const char* name;
            u32 size;
            Heap* heap;
        };
        const Case cases[] = {
            {"core1 Heap", 4 * 0x1080000u, Mem_apPushedHeap[0]},
            {"8 Byte Heap", 4 * 8000 * 8, Mem_p8ByteHeap},
            {"16 Byte Heap", 4 * 12000 * 16, Mem_p16ByteHeap},
            {"32 Byte Heap", 4 * 6500 * 32, Mem_p32ByteHeap},
            {"core2 - Heap", 4 * 52428800u, Mem_pCore2Heap},
        };
        for (int i = 0; i < 5; ++i) {
            EXPECT_STREQ(gHeaps[i]->name, cases[i].name);
            EXPECT_EQ(gHeaps[i]->size, cases[i].size) << cases[i].name;
            EXPECT_EQ(gHeaps[i], cases[i].heap) << cases[i].name;
        }
        EXPECT_EQ(Mem_iPushed, 0);
        EXPECT_EQ(Mem_pCore1Heap, gHeaps[0]);
        // A cell heap's base is its first cell, right behind its header; the cell heaps lie in core1.
        for (Heap* cells : {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) {
            EXPECT_EQ(Heap_Base(cells), reinterpret_cast<u8*>(cells) + 64);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(cells) % 32, 0u);
            EXPECT_TRUE(Inside(cells, Mem_apPushedHeap[0], Mem_apPushedHeap[0]->size));
        }
        EXPECT_TRUE(Heap_IsConsistent(Mem_apPushedHeap[0]));
        EXPECT_TRUE(Heap_IsConsistent(Mem_pCore2Heap));
    });
}

TEST(MemHeaps, SmallRequestsGoToTheCellHeapsWhileNothingIsPushed) {
    TestHeap named(4096);
    struct Case {
        u32 size;
        Heap* cells; // null: the named heap
    };
    const Case cases[] = {{0, Mem_p8ByteHeap},   {1, Mem_p8ByteHeap},   {8, Mem_p8ByteHeap},
                          {9, Mem_p16ByteHeap},  {12, Mem_p16ByteHeap}, {16, Mem_p16ByteHeap},
                          {17, Mem_p32ByteHeap}, {32, Mem_p32ByteHeap}, {33, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size << " bytes");
        for (Heap* heap : {Mem_pCore2Heap, named.heap}) {
            void* p = Heap_AllocAlign(heap, k.size, ALIGN_8);
            if (k.cells) {
                EXPECT_TRUE(InCells(p, k.cells));
            } else {
                EXPECT_TRUE(Inside(p, heap, heap->size));
            }
            Heap_Free(p);
        }
    }
    // The 12-byte request through the core2 function: a 16-byte cell all the same.
    const u32 used = Mem_p16ByteHeap->used;
    void* p = _Mem2_AllocAlign(12, ALIGN_8);
    EXPECT_TRUE(InCells(p, Mem_p16ByteHeap));
    EXPECT_EQ(Mem_p16ByteHeap->used, used + 16);
    Mem_Free(p);
    EXPECT_EQ(Mem_p16ByteHeap->used, used);

    // With a heap pushed, the named heap serves them.
    Mem_SetHeap(named);
    void* q = Heap_AllocAlign(named, 12, ALIGN_8);
    Mem_SetHeap(nullptr);
    EXPECT_TRUE(Inside(q, named.heap, 4096));
    Heap_Free(q);
    EXPECT_EQ(named->used, 0u);
}

// Requests of 33 to 128 bytes made to the current heap while nothing is pushed take cells of 48 to 128
// bytes in steps of 16; other heaps, larger alignments, the low end and pushed heaps keep the best fit.
TEST(MemHeaps, MidSizedRequestsToTheCurrentHeapTakeSizeClassCells) {
    Heap* classes = SizeCells_Record();
    ASSERT_NE(classes, nullptr);
    EXPECT_EQ(gHeaps[5], classes);
    EXPECT_STREQ(classes->name, "48-128 Byte Heap");
    TestHeap pushed(4096);
    Heap* core1 = Mem_apPushedHeap[0];
    enum Via { Current, New, Core2, Pushed, PushedNew };
    struct Case {
        Via via;
        u32 size;
        Align_t code; // for the allocation functions
        u32 cell;     // 0: no cell
    };
    const Case cases[] = {
        {Current, 33, ALIGN_16, 48},   {Current, 48, ALIGN_8, 48},     {Current, 49, ALIGN_16, 64},
        {Current, 100, ALIGN_16, 112}, {Current, 128, ALIGN_16, 128},  {New, 72, ALIGN_16, 80},
        {Current, 129, ALIGN_16, 0},   {Current, 40, ALIGN_32, 0},     {Current, 40, ALIGN_LOW_END | ALIGN_8, 0},
        {Core2, 64, ALIGN_16, 0},      {Pushed, 64, ALIGN_16, 0},      {PushedNew, 64, ALIGN_16, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size << " bytes, code " << k.code << ", way " << k.via);
        const u32 used = classes->used;
        if (k.via == Pushed || k.via == PushedNew) Mem_SetHeap(pushed);
        u8* p = k.via == Core2                        ? static_cast<u8*>(_Mem2_AllocAlign(k.size, k.code))
                : k.via == New || k.via == PushedNew ? static_cast<u8*>(::operator new(k.size))
                                                      : static_cast<u8*>(_Mem_AllocAlign(k.size, k.code));
        if (k.via == Pushed || k.via == PushedNew) Mem_SetHeap(nullptr);
        ASSERT_NE(p, nullptr);
        for (u32 i = 0; i < k.size; ++i) p[i] = u8(i); // every byte handed out is usable
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(1) << (k.code & 31)), 0u);
        if (k.cell) {
            EXPECT_EQ(Cells_Owner(p), classes);
            EXPECT_EQ(classes->used, used + k.cell);
        } else {
            EXPECT_EQ(Cells_Owner(p), nullptr);
            Heap* expected = k.via == Core2 ? Mem_pCore2Heap : k.via >= Pushed ? pushed.heap : core1;
            EXPECT_TRUE(Inside(p, expected, expected->size));
        }
        Heap_Free(p);
        EXPECT_EQ(classes->used, used);
    }
    EXPECT_EQ(pushed->used, 0u);
}

// The cells lie in slabs of the core1 heap taken as they are needed; a slab that empties goes back to
// the core1 heap, but for one kept per size class.
TEST(MemHeaps, SizeClassCellsGrowBySlabsAndGiveThemBack) {
    Heap* classes = SizeCells_Record();
    Heap* core1 = Mem_apPushedHeap[0];
    constexpr size_t kCount = 5000; // several slabs of 64-byte cells
    std::unique_ptr<void*[], decltype(&std::free)> cells(static_cast<void**>(std::malloc(kCount * sizeof(void*))),
                                                         &std::free);
    // The program's own objects (made before the test) already hold cells: one round first, so that the
    // figures below start from the class's settled slabs, not from where those objects left them.
    for (size_t i = 0; i < kCount; ++i)
        cells[i] = _Mem_AllocAlign(64, ALIGN_16);
    for (size_t i = 0; i < kCount; ++i)
        Heap_Free(cells[i]);
    const u32 core1Used = core1->used, size = classes->size, used = classes->used;
    for (size_t i = 0; i < kCount; ++i) {
        cells[i] = _Mem_AllocAlign(64, ALIGN_16);
        ASSERT_EQ(Cells_Owner(cells[i]), classes);
        std::memset(cells[i], int(i), 64);
    }
    EXPECT_EQ(classes->used, used + kCount * 64);
    EXPECT_GE(classes->size, classes->used);
    EXPECT_GT(classes->size, size + (kCount - 2000) * 64) << "the cells of many slabs are counted";
    EXPECT_GE(core1->used, core1Used + (kCount - 2000) * 64) << "the slabs are blocks of the core1 heap";
    EXPECT_TRUE(Heap_IsConsistent(core1));
    // No two cells overlap and each kept what was written.
    std::vector<uintptr_t> sorted(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        sorted[i] = reinterpret_cast<uintptr_t>(cells[i]);
        EXPECT_EQ(static_cast<u8*>(cells[i])[63], u8(i)) << i;
    }
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < kCount; ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 64u);

    // Every other one freed, then taken again: the freed cells serve, no slab is added.
    const u32 grown = classes->size;
    for (size_t i = 0; i < kCount; i += 2) Heap_Free(cells[i]);
    for (size_t i = 0; i < kCount; i += 2) cells[i] = _Mem_AllocAlign(50, ALIGN_16);
    EXPECT_EQ(classes->size, grown);
    EXPECT_EQ(classes->used, used + kCount * 64);

    // From the last to the first, then the rest: the slabs go back but one.
    for (size_t i = kCount; i-- > 0;)
        if (i % 3 == 0) Heap_Free(cells[i]);
    for (size_t i = 0; i < kCount; ++i)
        if (i % 3 != 0) Heap_Free(cells[i]);
    EXPECT_EQ(classes->used, used);
    EXPECT_LE(classes->size, size + 65536);
    EXPECT_LE(core1->used, core1Used + 2 * 65536); // a slab's block may run a little past its 64 KB
    EXPECT_TRUE(Heap_IsConsistent(core1));
}

TEST(MemHeaps, CellAlignmentAboveTheCellsOwnPicksAnAlignedCell) {
    void* p = AllocateFrom8ByteHeap(ALIGN_32);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(InCells(p, Mem_p8ByteHeap));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    Heap_Free(p);
}

// Past its first cells a cell heap grows by chunks of the core1 heap: the cells stay cells (taken and
// given back in constant time, recognised by their address), counted in the heap's size.
TEST(MemHeaps, CellHeapGrowsPastItsFirstCells) {
    Heap* cells = Mem_p32ByteHeap;
    const u32 firstSize = cells->size;
    const u32 core1Used = Mem_apPushedHeap[0]->used;
    std::vector<void*> taken;
    taken.reserve(k32ByteCells * 2);
    HeapReportCapture capture;
    while (cells->size == firstSize || taken.size() < k32ByteCells + 1000) {
        void* p = _Mem_AllocAlign(24, ALIGN_16);
        ASSERT_TRUE(InCells(p, cells));
        taken.push_back(p);
    }
    void* aligned = AllocateFrom32ByteHeap(ALIGN_128);
    EXPECT_TRUE(InCells(aligned, cells));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
    EXPECT_TRUE(capture.Lines().empty()) << "growing is no failure";
    EXPECT_GT(cells->size, firstSize);
    EXPECT_GT(Mem_apPushedHeap[0]->used, core1Used) << "the chunk is a block of the core1 heap";
    const u32 usedBefore = cells->used;
    Heap_Free(aligned);
    for (void* p : taken) Heap_Free(p);
    EXPECT_EQ(cells->used, usedBefore - (taken.size() + 1) * 32);
    void* again = _Mem_AllocAlign(32, ALIGN_16);
    EXPECT_TRUE(InCells(again, cells));
    Heap_Free(again);
    EXPECT_TRUE(Heap_IsConsistent(Mem_apPushedHeap[0]));
}

// After a large structure of cells is freed in any order, the next one is packed into the lowest
// granules again instead of taking one cell here and one there across all that was freed (a page
// touched per cell).
TEST(MemHeaps, CellsFreedInAnyOrderAreTakenAgainPacked) {
    InFreshProcess([] {
        constexpr size_t kBig = 100000, kNext = 2048; // 3.2 MB of 32-byte cells, then 64 KB of them
        std::unique_ptr<void*[], decltype(&std::free)> list(
            static_cast<void**>(std::malloc(kBig * sizeof(void*))), &std::free);
        for (size_t i = 0; i < kBig; ++i) {
            list[i] = _Mem_AllocAlign(24, ALIGN_16);
            ASSERT_TRUE(InCells(list[i], Mem_p32ByteHeap));
        }
        u32 seed = 5;
        for (size_t i = kBig; i > 1; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(list[i - 1], list[(seed >> 8) % i]);
        }
        for (size_t i = 0; i < kBig; ++i)
            Heap_Free(list[i]);
        std::vector<uintptr_t> granules;
        for (size_t i = 0; i < kNext; ++i) {
            list[i] = _Mem_AllocAlign(24, ALIGN_16);
            granules.push_back(reinterpret_cast<uintptr_t>(list[i]) >> 16);
        }
        std::sort(granules.begin(), granules.end());
        granules.erase(std::unique(granules.begin(), granules.end()), granules.end());
        // The cells freed last come first, wherever they lie.
        EXPECT_LE(granules.size(), 3u + kRecentCells)
            << "64 KB of cells over " << granules.size() << " granules of 64 KB";
        for (size_t i = 0; i < kNext; ++i)
            Heap_Free(list[i]);
    });
}

// The cells freed last are taken again first, newest first; past those, a cell freed below every
// other free cell is the next one taken, whatever was freed after it.
TEST(MemHeaps, RecentCellsFirstThenTheLowestFreed) {
    constexpr size_t kCount = 4096; // 128 KB of 32-byte cells: more than two granules
    std::vector<void*> cells(kCount);
    for (void*& p : cells) {
        p = _Mem_AllocAlign(24, ALIGN_16);
        ASSERT_TRUE(InCells(p, Mem_p32ByteHeap));
    }
    std::sort(cells.begin(), cells.end());
    std::vector<void*> recent(cells.end() - kRecentCells, cells.end());
    for (void* p : recent) Heap_Free(p);
    Heap_Free(cells.front());
    Heap_Free(cells[kCount / 2]);
    for (size_t i = kRecentCells; i-- > 0;)
        EXPECT_EQ(_Mem_AllocAlign(24, ALIGN_16), recent[i]);
    EXPECT_EQ(_Mem_AllocAlign(24, ALIGN_16), cells.front());
    EXPECT_EQ(_Mem_AllocAlign(24, ALIGN_16), cells[kCount / 2]);
    for (void* p : cells) Heap_Free(p);
}

TEST(MemHeaps, ExhaustedCellHeapFallsBackToTheNamedHeap) {
    InFreshProcess([] {
        TestHeap named(4096);
        // The cells taken, kept in C-library memory: the list must not take from the heap it fills.
        // The cells run out once the heap can grow no more (its chunks' budget is a quarter of core1).
        const size_t most = k8ByteCells + kCore1HeapSize / 4 / 8;
        std::unique_ptr<void*[], decltype(&std::free)> list(static_cast<void**>(std::malloc(most * sizeof(void*))),
                                                            &std::free);
        size_t count = 0;
        HeapReportCapture capture;
        void* p = nullptr;
        for (;;) {
            p = Heap_AllocAlign(named, 8, ALIGN_8);
            if (!p || !InCells(p, Mem_p8ByteHeap)) break;
            ASSERT_LT(count, most);
            list[count++] = p;
        }
        void* again = Heap_AllocAlign(named, 4, ALIGN_8);
        const std::vector<std::string> lines = capture.Lines();

        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Inside(p, named.heap, 4096));
        EXPECT_TRUE(Inside(again, named.heap, 4096));
        ASSERT_EQ(lines.size(), 1u) << "the out-of-cells text is printed once";
        EXPECT_EQ(lines[0], "AllocateFrom8ByteHeap: Out of 8 byte heap memory.  Alignment = 3\n");
        EXPECT_EQ(Mem_p8ByteHeap->used, Mem_p8ByteHeap->size);

        Heap_Free(p);
        Heap_Free(again);
        for (size_t i = 0; i < count; ++i) Heap_Free(list[i]);
        EXPECT_EQ(named->used, 0u);
        EXPECT_LT(Mem_p8ByteHeap->used, Mem_p8ByteHeap->size);
    });
}

TEST(MemHeaps, OperatorNewWithAHeapPushedTakesTheTopOfTheBestFit) {
    TestHeap heap(1024);
    // Free blocks of 56 bytes (data at +216 .. +272) and of 696 bytes behind it.
    void* a = Heap_AllocAlign(heap, 144, ALIGN_LOW_END | ALIGN_8);
    void* c = Heap_AllocAlign(heap, 56, ALIGN_LOW_END | ALIGN_8);
    void* d = Heap_AllocAlign(heap, 40, ALIGN_LOW_END | ALIGN_8);
    Heap_Free(c);

    Mem_SetHeap(heap);
    char* arr = new char[8];
    void* p = ::operator new(12);
    Mem_SetHeap(nullptr);

    EXPECT_EQ(c, heap.mem + 216);
    // Code 4 while a heap is pushed, even for 8 bytes: 16-aligned below the block's end (+272).
    EXPECT_EQ(reinterpret_cast<u8*>(arr), heap.mem + 256);
    // The block now ends at +248: 12 bytes from +224.
    EXPECT_EQ(p, heap.mem + 224);
    ::operator delete(p);
    delete[] arr;
    Heap_Free(a);
    Heap_Free(d);
    EXPECT_EQ(heap->used, 0u);
    EXPECT_TRUE(Heap_IsConsistent(heap));
}

TEST(MemHeaps, OperatorNewHonoursAlignedTypes) {
    struct alignas(256) Wide {
        u8 bytes[40];
    };
    Wide* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
    delete w;
    Wide* ws = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ws) % 256, 0u);
    delete[] ws;
    // 8 bytes with nothing pushed: an 8-byte cell that has the alignment.
    void* s = ::operator new(8, std::align_val_t(64));
    EXPECT_TRUE(InCells(s, Mem_p8ByteHeap));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 64, 0u);
    ::operator delete(s, std::align_val_t(64));
}

TEST(MemHeaps, PushStackHoldsNineteenPushes) {
    TestHeap a(256, "a"), b(256, "b");
    Heap* core1 = Mem_apPushedHeap[0];
    Mem_SetHeap(a);
    Mem_SetHeap(b);
    EXPECT_EQ(Mem_pCore1Heap, b.heap);
    Mem_SetHeap(nullptr);
    EXPECT_EQ(Mem_pCore1Heap, a.heap);
    Mem_SetHeap(nullptr);
    Mem_SetHeap(nullptr); // nothing pushed: no effect
    EXPECT_EQ(Mem_pCore1Heap, core1);
    EXPECT_EQ(Mem_iPushed, 0);

    for (int i = 0; i < kPushStackSize - 1; ++i) Mem_SetHeap(a);
    EXPECT_EQ(Mem_iPushed, 19);
    for (int i = 0; i < kPushStackSize - 1; ++i) Mem_SetHeap(nullptr);
    EXPECT_EQ(Mem_pCore1Heap, core1);
}

TEST(MemHeapsDeathTest, LimitsStopWithAMessage) {
    TestHeap a(256, "a");
    EXPECT_DEATH(
        {
            for (int i = 0; i < kPushStackSize; ++i) Mem_SetHeap(a);
        },
        "Mem_SetHeap: cannot push the heap \"a\": 19 heaps are pushed already");
    EXPECT_DEATH(
        {
            while (gHeapCount <= kMaxHeaps) Heap_NewInPlace(_Mem2_AllocAlign(128, ALIGN_8), 128, "extra");
        },
        "Heap_NewInPlace: cannot make the heap \"extra\": all 32 heaps are in use");
}

TEST(MemHeaps, FailedAllocationsPrintTheReportInHeapOrder) {
    TestHeap heap(1024);
    struct Case {
        const char* what;
        bool pushed; // through _Mem_AllocAlign with the heap current
        u32 size;
        Align_t code;
        std::vector<std::string> heapTail; // what Heap_AllocAlign prints after its watermarks
        std::string memTail;               // what _Mem_AllocAlign prints after its watermarks
    };
    const Case cases[] = {
        {"high end", false, 4096, ALIGN_16,
         {"Heap_AllocAlign - Error NO MEMORY: Heap test size=4096, align=4, avail=1024\n"}, ""},
        {"low end", false, 4096, ALIGN_LOW_END | ALIGN_8,
         {"AllocateFromLowEnd - We do not have a node with enough room to make this allocation "
          "(size = 4096).  We are out of memory!\n"},
         ""},
        // 1024 - 0 - 40 > 970: the heap is tried, fails, and both report.
        {"tried", true, 970, ALIGN_16,
         {"Heap_AllocAlign - Error NO MEMORY: Heap test size=970, align=4, avail=1024\n"},
         "_Mem_AllocAlign - Error NO MEMORY: Heap test size=970, align=4\n"},
        // 1024 - 0 - 40 = 984: the pre-check refuses, only _Mem_AllocAlign reports.
        {"refused", true, 984, ALIGN_16, {},
         "_Mem_AllocAlign - Error NO MEMORY: Heap test size=984, align=4\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Snapshot snaps[kMaxHeaps];
        const int count = TakeSnapshot(snaps);
        std::vector<std::string> lines;
        {
            HeapReportCapture capture;
            void* p;
            if (k.pushed) {
                Mem_SetHeap(heap);
                p = _Mem_AllocAlign(k.size, k.code);
                Mem_SetHeap(nullptr);
            } else {
                p = Heap_AllocAlign(heap, k.size, k.code);
            }
            EXPECT_EQ(p, nullptr);
            lines = capture.Lines();
        }
        std::vector<std::string> expect;
        const std::vector<std::string> watermarks = ExpectedWatermarks(snaps, count);
        if (!k.heapTail.empty()) {
            expect = watermarks;
            expect.insert(expect.end(), k.heapTail.begin(), k.heapTail.end());
        }
        if (!k.memTail.empty()) {
            expect.insert(expect.end(), watermarks.begin(), watermarks.end());
            expect.push_back(k.memTail);
        }
        EXPECT_EQ(lines, expect);
    }
    EXPECT_STREQ(gHeaps[gHeapCount - 1]->name, "test");
}

TEST(MemHeaps, NewInMemCarvesHeapsAndDeleteGivesThemBack) {
    const u32 core2Used = Mem_pCore2Heap->used;
    const int count = gHeapCount;
    Heap* h2 = Heap_NewInMem2(HostHeapSize(0x2000), "DB File Heap", ALIGN_32);
    ASSERT_NE(h2, nullptr);
    EXPECT_TRUE(Inside(h2, Mem_pCore2Heap, Mem_pCore2Heap->size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h2) % 32, 0u);
    EXPECT_EQ(Mem_iPushed, 0);
    Heap* h1 = Heap_NewInMem1(4096, "WiiGL1", ALIGN_32);
    ASSERT_NE(h1, nullptr);
    EXPECT_TRUE(Inside(h1, Mem_apPushedHeap[0], Mem_apPushedHeap[0]->size));
    Heap* h3 = Heap_NewInMem2(4096, "third", ALIGN_8);
    EXPECT_EQ(gHeapCount, count + 3);

    Heap_Delete(h2); // the last entry moves into its place
    EXPECT_EQ(gHeaps[count], h3);
    Heap_Delete(h1);
    Heap_Delete(h3);
    EXPECT_EQ(gHeapCount, count);
    EXPECT_EQ(Mem_pCore2Heap->used, core2Used);

    // A heap in place over memory it does not own leaves that memory alone.
    alignas(8) static u8 buffer[256];
    Heap_Delete(Heap_NewInPlace(buffer, sizeof buffer, "static"));
    void* block = _Mem2_AllocAlign(512, ALIGN_8);
    const u32 withBlock = Mem_pCore2Heap->used;
    Heap_Delete(Heap_NewInPlace(block, 512, "lent"));
    EXPECT_EQ(Mem_pCore2Heap->used, withBlock);
    Mem_Free(block);
    EXPECT_EQ(Mem_pCore2Heap->used, core2Used);
    EXPECT_EQ(gHeapCount, count);
}

TEST(MemHeaps, NewInMemWithoutMemoryReportsAndReturnsNull) {
    const int count = gHeapCount;
    Heap* heap;
    std::vector<std::string> lines;
    {
        HeapReportCapture capture;
        heap = Heap_NewInMem2(0x7FFFFFF0u, "huge", ALIGN_8);
        lines = capture.Lines();
    }
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(gHeapCount, count);
    EXPECT_EQ(Mem_iPushed, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Heap Watermarks:\n");
    EXPECT_EQ(lines.back(),
              "_Mem2_AllocAlign - Error NO MEMORY: Heap core2 - Heap size=2147483632, align=3\n");
}

TEST(MemHeaps, ScratchPadRoundsTo16AndWraps) {
    Spad_Alloc(0);
    ASSERT_NE(pSpadHeap, nullptr);
    u8* base = static_cast<u8*>(Spad_Base());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 32, 0u);
    EXPECT_EQ(pSpadHeap->size, 16384u);
    pSpadHeap->cursor = base;

    struct Step {
        u32 size;
        int at; // offset returned
        u32 lastSize;
    };
    const Step steps[] = {{10, 0, 16},
                          {16, 16, 16},
                          {16384 - 48, 32, 16384 - 48},
                          {1, 0, 16}, // 16368 + 16 reaches the end: back to the start
                          {0, 16, 0},
                          {5, 16, 16}};
    for (const Step& s : steps) {
        u8* p = static_cast<u8*>(Spad_Alloc(s.size));
        EXPECT_EQ(p - base, s.at) << s.size;
        EXPECT_EQ(pSpadHeap->lastSize, s.lastSize) << s.size;
    }
}

// A driver that keeps memory of its own between its calls into the engine (a fuzzer and its corpus)
// takes it from the C library while it says it is outside: the engine heaps do not fill with it over a
// long run, and its blocks go back where they came from, freed outside or inside the engine's calls.
TEST(MemHeaps, ADriversMemoryBetweenItsCallsStaysOutOfTheEngineHeaps) {
    ASSERT_EQ(Mem_iPushed, 0);
    const u32 before = Mem_pCore1Heap->used;
    Mem_SetOutsideEngine(true);
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < 100; ++i)
        kept.emplace_back(new char[1 << 20]); // more than the engine heap holds
    int* small = new int(7);
    auto* aligned = static_cast<double*>(operator new[](4 * sizeof(double), std::align_val_t(256)));
    Mem_SetOutsideEngine(false);
    EXPECT_EQ(Mem_pCore1Heap->used, before);
    for (const auto& b : kept)
        EXPECT_FALSE(Mem_InArenas(b.get()));
    EXPECT_FALSE(Mem_InArenas(small));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);

    // The engine's own allocations come from its heaps again.
    char* engine = new char[1000];
    EXPECT_TRUE(Mem_InArenas(engine));
    EXPECT_GT(Mem_pCore1Heap->used, before);
    kept.clear();
    delete small;
    operator delete[](aligned, std::align_val_t(256));
    delete[] engine;
    EXPECT_EQ(Mem_pCore1Heap->used, before);
}

// What a system library allocates within a call into it (the GL driver compiling a shader) comes from
// the C library, not from the heap pushed at the time: the library frees it later, after that heap may
// be gone (at exit at the latest).
TEST(MemHeaps, ASystemLibrarysMemoryWithinItsCallStaysOutOfThePushedHeap) {
    Heap* heap = Heap_NewInMem1(0x10000, "pushed", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    Mem_SetHeap(heap);
    char* library;
    std::vector<int>* kept;
    {
        OSHost_ForeignCall call;
        library = new char[200];
        kept = new std::vector<int>(100, 1);
    }
    char* engine = new char[200];
    Mem_SetHeap(nullptr);
    EXPECT_FALSE(Mem_InArenas(library));
    EXPECT_FALSE(Mem_InArenas(kept->data()));
    EXPECT_EQ(Block_Link(Block_Of(engine)), Ptr32_Pack(heap)) << "the engine's own allocation after the call";
    delete[] engine;
    EXPECT_EQ(heap->used, 0u);
    Heap_Delete(heap);
    // freed after the heap is gone
    delete kept;
    delete[] library;
}

// A heap made in place over its maker's own memory (a static buffer) lies outside the arenas: its blocks
// still go back to it once a driver's C-library blocks exist, and those go back to the C library.
TEST(MemHeaps, BlocksOfAHeapOverAStaticBufferGoBackToItWhileADriversBlocksExist) {
    Mem_SetOutsideEngine(true);
    char* driver = new char[64];
    Mem_SetOutsideEngine(false);
    ASSERT_FALSE(Mem_InArenas(driver));

    alignas(32) static u8 buffer[4096];
    Heap* heap = Heap_NewInPlace(buffer, sizeof buffer, "static");
    void* low = Heap_AllocAlign(heap, 256, ALIGN_LOW_END | ALIGN_8);
    Mem_SetHeap(heap);
    void* high = _Mem_AllocAlign(256, ALIGN_32);
    char* made = new char[100];
    Mem_SetHeap(nullptr);
    for (void* p : {low, high, static_cast<void*>(made)}) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p >= buffer && p < buffer + sizeof buffer);
    }
    Heap_Free(low);
    Mem_Free(high);
    delete[] made;
    EXPECT_EQ(heap->used, 0u);
    EXPECT_TRUE(Heap_IsConsistent(heap));
    Heap_Delete(heap);
    delete[] driver;
}

// A system library called before anything has allocated from the engine (a program that opens its
// drawing surface first): what it frees of its own within the call goes back to the C library, though
// the heaps are not built yet, and no address below the arenas is taken for the engine's.
TEST(MemHeaps, ASystemLibrarysBlockFreedBeforeTheHeapsExistGoesBackToTheCLibrary) {
    InFreshProcess([] {
        const uintptr_t built = gMemArenasLo;
        gMemArenasLo = 0; // as before the first allocation
        {
            OSHost_ForeignCall call;
            char* library = new char[200];
            EXPECT_FALSE(Mem_InArenas(library));
            delete[] library;
        }
        EXPECT_FALSE(Mem_InArenas(reinterpret_cast<void*>(0x1000)));
        void* host = HostHeap_Alloc(64, ALIGN_16);
        EXPECT_TRUE(Mem_InArenas(host)) << "the host heap's blocks are the engine's";
        HostHeap_Free(host);
        gMemArenasLo = built;
    });
}
