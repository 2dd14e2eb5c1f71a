// One heap's own algorithms: fits from both ends, merging, accounting, partial frees. Requests
// are above 32 bytes so that the cell heaps stay out of the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/heap.h"
#include "tests/core/heap_test_support.h"

namespace {

// Low-end allocations lay out [a 96][s1 40][c 56][s2 40][rest] behind the 64-byte header; a and c
// are then freed, leaving free blocks of 96 and 56 bytes below the rest.
struct TwoHoles {
    u8* a;
    u8* c;
};

TwoHoles MakeTwoHoles(Heap* heap) {
    u8* a = static_cast<u8*>(Heap_AllocAlign(heap, 96, ALIGN_LOW_END | ALIGN_8));
    Heap_AllocAlign(heap, 40, ALIGN_LOW_END | ALIGN_8);
    u8* c = static_cast<u8*>(Heap_AllocAlign(heap, 56, ALIGN_LOW_END | ALIGN_8));
    Heap_AllocAlign(heap, 40, ALIGN_LOW_END | ALIGN_8);
    Heap_Free(a);
    Heap_Free(c);
    return {a, c};
}

} // namespace

TEST(Heap, NewInPlaceMakesOneFreeBlock) {
    alignas(8) static u8 buffer[512];
    Heap* heap = Heap_NewInPlace(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(heap->name, "-unknown-");
    EXPECT_EQ(Heap_Base(heap), buffer);
    EXPECT_EQ(heap->used, 0u);
    EXPECT_EQ(heap->minFree, 512u - 64);
    EXPECT_EQ(Heap_Avail(heap, 1), 512u - 64 - 8);
    EXPECT_EQ(Heap_Avail(heap, 0), 512u);
    EXPECT_TRUE(Heap_IsConsistent(heap));
    Heap_Delete(heap);

    heap = Heap_NewInPlace(buffer, sizeof buffer, "a name of more than twenty-three characters");
    EXPECT_STREQ(heap->name, "a name of more than twe");
    Heap_Delete(heap);
}

TEST(Heap, FitsFromHighAndLowEnd) {
    struct Case {
        Align_t code;
        int expectAt; // 0: a, 1: c, else offset from the heap's start
        int offset;
    };
    const Case cases[] = {
        {ALIGN_8, 1, 16},                  // best fit: the 56-byte block, top 40 bytes
        {ALIGN_16, 1, 8},                  // 16-aligned start below its end
        {ALIGN_32, 1, 8},
        {ALIGN_64, 0, 0},                  // 56 cannot hold a 64-aligned start: the 96-byte block, whole
        {ALIGN_LOW_END | ALIGN_8, 0, 0},   // lowest address
        {ALIGN_LOW_END | ALIGN_16, 0, 0},
        {ALIGN_LOW_END | ALIGN_128, 2, 384}, // neither hole holds a 128-aligned start: the rest
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << k.code);
        TestHeap heap(1024);
        TwoHoles holes = MakeTwoHoles(heap);
        const u32 largest = Heap_Avail(heap, 1), smallest = Heap_Avail(heap, 2), used = heap->used;
        ASSERT_EQ(smallest, 48u);

        u8* p = static_cast<u8*>(Heap_AllocAlign(heap, 40, k.code));
        u8* expect = k.expectAt == 0   ? holes.a + k.offset
                     : k.expectAt == 1 ? holes.c + k.offset
                                       : heap.mem + k.offset;
        EXPECT_EQ(p, expect);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(1) << (k.code & 31)), 0u);
        EXPECT_TRUE(Heap_IsConsistent(heap));

        Heap_Free(p);
        EXPECT_TRUE(Heap_IsConsistent(heap));
        EXPECT_EQ(heap->used, used);
        EXPECT_EQ(Heap_Avail(heap, 1), largest);
        EXPECT_EQ(Heap_Avail(heap, 2), smallest);
    }
}

TEST(Heap, FreeingNeighboursMergesIntoOneBlock) {
    // Three 64-byte blocks fill the heap exactly; every order of freeing them ends in one block.
    std::vector<int> order = {0, 1, 2};
    do {
        TestHeap heap(64 + 3 * (64 + 8) - 8);
        u8* blocks[3];
        for (u8*& b : blocks) b = static_cast<u8*>(Heap_AllocAlign(heap, 64, ALIGN_8));
        ASSERT_EQ(blocks[1] + 72, blocks[0]);
        ASSERT_EQ(blocks[2] + 72, blocks[1]);
        EXPECT_EQ(Heap_Avail(heap, 1), 0u); // no free block left
        EXPECT_TRUE(Heap_IsConsistent(heap));

        for (int i : order) {
            Heap_Free(blocks[i]);
            EXPECT_TRUE(Heap_IsConsistent(heap));
        }
        EXPECT_EQ(heap->used, 0u);
        EXPECT_EQ(Heap_Avail(heap, 1), 200u);
        EXPECT_EQ(Heap_Avail(heap, 2), 200u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Heap, LowEndTakesTheTailThatCannotHoldAHeader) {
    TestHeap heap(64 + 104); // one free block of 104 bytes
    void* p = Heap_AllocAlign(heap, 96, ALIGN_LOW_END | ALIGN_8);
    EXPECT_EQ(p, heap.mem + 64);
    EXPECT_EQ(heap->used, 104u + 8); // the 8 bytes behind belong to the block
    EXPECT_EQ(Heap_Avail(heap, 1), 0u);
    Heap_Free(p);
    EXPECT_EQ(Heap_Avail(heap, 1), 96u);
    EXPECT_TRUE(Heap_IsConsistent(heap));
}

TEST(Heap, AccountsUsedMinFreeAndMaxUsed) {
    TestHeap heap(4096);
    struct Step {
        u32 size;
        Align_t code;
        int freeIndex; // >= 0: free that earlier allocation instead
        u32 used, maxUsed, minFree;
    };
    const Step steps[] = {
        {40, ALIGN_8, -1, 48, 48, 4096 - 64 - 48},
        {100, ALIGN_16, -1, 48 + 120, 168, 4096 - 64 - 168}, // 112 bytes up to the block's end
        {0, 0, 0, 120, 168, 4096 - 64 - 168},
        {33, ALIGN_LOW_END | ALIGN_8, -1, 120 + 48, 168, 4096 - 64 - 168},
        {200, ALIGN_8, -1, 168 + 208, 376, 4096 - 64 - 376},
        {0, 0, 1, 256, 376, 4096 - 64 - 376},
        {0, 0, 3, 208, 376, 4096 - 64 - 376},
        {0, 0, 4, 0, 376, 4096 - 64 - 376},
    };
    std::vector<void*> blocks;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << blocks.size());
        if (s.freeIndex >= 0) {
            Heap_Free(blocks[s.freeIndex]);
            blocks.push_back(nullptr);
        } else {
            blocks.push_back(Heap_AllocAlign(heap, s.size, s.code));
            ASSERT_NE(blocks.back(), nullptr);
        }
        EXPECT_EQ(heap->used, s.used);
        EXPECT_EQ(heap->maxUsed, s.maxUsed);
        EXPECT_EQ(heap->minFree, s.minFree);
        EXPECT_EQ(Heap_Avail(heap, 0), 4096 - s.used);
        EXPECT_TRUE(Heap_IsConsistent(heap));
    }
    EXPECT_EQ(Heap_Avail(heap, 1), 4096u - 64 - 8);
}

// Taking the last free byte counts the first block's header, which lies inside the heap's header: the
// free space seen is 0, not a wrapped-around count.
TEST(Heap, MinFreeReachesZeroAtFullExhaustion) {
    TestHeap heap(1024);
    void* a = Heap_AllocAlign(heap, 400, ALIGN_8);
    void* b = Heap_AllocAlign(heap, Heap_Avail(heap, 1) + kBlockHeaderSize, ALIGN_8); // the whole block
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap->rover.get(), nullptr);
    EXPECT_EQ(heap->minFree, 0u);
    Heap_Free(a);
    Heap_Free(b);
    EXPECT_EQ(heap->minFree, 0u);
    EXPECT_EQ(heap->used, 0u);
}

TEST(Heap, FreePartGivesBackExactlyTheTail) {
    TestHeap heap(1024);
    u8* block = static_cast<u8*>(Heap_AllocAlign(heap, 200, ALIGN_8));
    u8* below = static_cast<u8*>(Heap_AllocAlign(heap, 64, ALIGN_8)); // keeps the tail from the big block
    ASSERT_EQ(below + 72, block);
    const u32 used = heap->used;

    Mem_FreePart(block, block + 64);
    EXPECT_EQ(heap->used, used - 136);
    EXPECT_TRUE(Heap_IsConsistent(heap));
    EXPECT_EQ(Heap_Avail(heap, 2), 120u); // the tail: 128 bytes

    {
        HeapReportCapture capture; // not 8-aligned: refused
        Mem_FreePart(block, block + 12);
        EXPECT_EQ(capture.Lines().size(), 1u);
    }
    EXPECT_EQ(heap->used, used - 136);

    Heap_Free(block);
    Heap_Free(below);
    EXPECT_EQ(heap->used, 0u);
    EXPECT_EQ(Heap_Avail(heap, 1), 1024u - 64 - 8);
    EXPECT_TRUE(Heap_IsConsistent(heap));
}

TEST(Heap, GetAlignedValueRoundsUp) {
    struct Case {
        u32 v;
        Align_t code;
        u32 expect;
    };
    const Case cases[] = {{13, ALIGN_8, 16}, {16, ALIGN_16, 16}, {17, ALIGN_32, 32},
                          {0, ALIGN_128, 0}, {1, ALIGN_LOW_END | ALIGN_128, 128}, {5, 0, 5}};
    for (const Case& k : cases)
        EXPECT_EQ(GetAlignedValue(k.v, k.code), k.expect) << k.v << " code " << k.code;
}

TEST(HeapDeathTest, FreeingAFreeBlockStops) {
    TestHeap heap(1024);
    void* p = Heap_AllocAlign(heap, 64, ALIGN_8);
    void* q = Heap_AllocAlign(heap, 64, ALIGN_8);
    Heap_Free(p);
    EXPECT_DEATH(Heap_Free(p), "Heap_Free: block .* is not allocated");
    Heap_Free(q);
}
