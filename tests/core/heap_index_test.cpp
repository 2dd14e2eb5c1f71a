// The free-block index changes no choice: a heap with its index and a heap that walks its free list run
// the same random workloads side by side, and every result, the rover, the accounting and the whole free
// list must agree after every step. Each allocation is also checked against a walk written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/heap_index.h"
#include "tests/core/heap_test_support.h"

namespace {

u32 Offset(const Heap* heap, const void* p) {
    return p ? u32(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(heap)) : 0;
}

// The walks themselves: the address best fit or lowest fit would hand out, or null.
u8* ExpectedHigh(Heap* heap, u32 size, Align_t code) {
    HeapBlock* rover = heap->rover;
    if (!rover) return nullptr;
    const uintptr_t least = size <= 8 ? 8 : (uintptr_t(size) + 7) & ~uintptr_t(7);
    const uintptr_t align = uintptr_t(1) << (code & 31) < 8 ? 8 : uintptr_t(1) << (code & 31);
    u8* best = nullptr;
    u32 bestSize = 0;
    HeapBlock* b = rover;
    do {
        b = Block_Next(b);
        const u32 bs = Block_Size(b);
        const uintptr_t end = reinterpret_cast<uintptr_t>(Block_Data(b)) + bs;
        const uintptr_t start = (end - least) & ~(align - 1);
        if (bs >= least && bs >= end - start && (!best || bs < bestSize)) {
            best = reinterpret_cast<u8*>(start);
            bestSize = bs;
        }
    } while (b != rover);
    return best;
}

u8* ExpectedLow(Heap* heap, u32 size, Align_t code) {
    HeapBlock* rover = heap->rover;
    if (!rover) return nullptr;
    const uintptr_t least = size <= 8 ? 8 : (uintptr_t(size) + 7) & ~uintptr_t(7);
    const uintptr_t align = uintptr_t(1) << (code & 31) < 8 ? 8 : uintptr_t(1) << (code & 31);
    u8* best = nullptr;
    HeapBlock* b = rover;
    do {
        b = Block_Next(b);
        const uintptr_t data = reinterpret_cast<uintptr_t>(Block_Data(b));
        const uintptr_t start = (data + align - 1) & ~(align - 1);
        if (Block_Size(b) >= start + least - data && (!best || start < reinterpret_cast<uintptr_t>(best)))
            best = reinterpret_cast<u8*>(start);
    } while (b != rover);
    return best;
}

// The free list from the rover on, as offsets and sizes.
std::vector<u32> Shape(Heap* heap) {
    std::vector<u32> shape;
    HeapBlock* rover = heap->rover;
    if (!rover) return shape;
    HeapBlock* b = rover;
    do {
        shape.push_back(Offset(heap, b));
        shape.push_back(Block_Size(b));
        b = Block_Next(b);
    } while (b != rover);
    return shape;
}

struct Workload {
    const char* what;
    u32 heapSize;
    u32 maxSize; // requests of 1..maxSize bytes, a third of them below 64
    int lowEnd;  // percent of allocations from the low end
    u32 maxLive;
    int steps;
};

struct Live {
    u8* fast;
    u8* slow;
};

class Random {
  public:
    explicit Random(u32 seed) : mState(seed) {}
    u32 Next(u32 n) {
        mState = mState * 6364136223846793005ull + 1442695040888963407ull;
        return u32((mState >> 33) % n);
    }

  private:
    u64 mState;
};

// What a run went through: steps taken with the index, allocations that failed.
struct Seen {
    int indexed = 0, failed = 0;
};

void RunTwins(const Workload& w, u32 seed, Seen& seen) {
    // Both heaps aligned beyond every alignment asked for: equal offsets are equally aligned.
    TestHeap fast(w.heapSize, "fast", ALIGN_128 + 3), slow(w.heapSize, "slow", ALIGN_128 + 3);
    HeapIndex_Disable(slow);
    ASSERT_NE(fast->index.get(), nullptr);
    Random rnd(seed);
    std::vector<Live> live;
    for (int step = 0; step < w.steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // Tides: a thousand steps of mostly allocations fill the heap, as many of mostly frees drain it.
        const u32 allocs = (step / 1000) % 2 ? 30 : 70;
        const u32 op = rnd.Next(100);
        if (live.empty() || (op < allocs && live.size() < w.maxLive)) {
            const u32 size = rnd.Next(3) == 0 ? 1 + rnd.Next(64) : 1 + rnd.Next(w.maxSize);
            const bool low = int(rnd.Next(100)) < w.lowEnd;
            // Codes 3 to 7, now and then up to 10 (operator new for over-aligned types).
            const Align_t align = rnd.Next(50) ? ALIGN_8 + rnd.Next(5) : ALIGN_128 + 1 + rnd.Next(3);
            const Align_t code = (low ? ALIGN_LOW_END : 0) | align;
            u8* expect = low ? ExpectedLow(fast, size, code) : ExpectedHigh(fast, size, code);
            u8* a = static_cast<u8*>(low ? Heap_TakeLow(fast, size, code) : Heap_TakeHigh(fast, size, code));
            u8* b = static_cast<u8*>(low ? Heap_TakeLow(slow, size, code) : Heap_TakeHigh(slow, size, code));
            ASSERT_EQ(a, expect) << size << " bytes, code " << std::hex << code;
            ASSERT_EQ(Offset(fast, a), Offset(slow, b)) << size << " bytes, code " << std::hex << code;
            if (a)
                live.push_back({a, b});
            else
                ++seen.failed;
        } else {
            const u32 i = rnd.Next(u32(live.size()));
            const u32 recorded = Block_Size(Block_Of(live[i].fast));
            if (op % 4 == 0 && recorded >= 8) {
                const u32 from = 8 * rnd.Next(recorded / 8);
                Mem_FreePart(live[i].fast, live[i].fast + from);
                Mem_FreePart(live[i].slow, live[i].slow + from);
            } else {
                Heap_Free(live[i].fast);
                Heap_Free(live[i].slow);
                live[i] = live.back();
                live.pop_back();
            }
        }
        ASSERT_EQ(fast->used, slow->used);
        ASSERT_EQ(fast->minFree, slow->minFree);
        ASSERT_EQ(fast->maxUsed, slow->maxUsed);
        ASSERT_EQ(Offset(fast, fast->rover), Offset(slow, slow->rover));
        ASSERT_EQ(Shape(fast), Shape(slow));
        if (step % 64 == 0) {
            ASSERT_TRUE(Heap_IsConsistent(fast));
            ASSERT_TRUE(HeapIndex_IsConsistent(fast));
        }
        seen.indexed += fast->index.get() != nullptr;
    }
    for (const Live& l : live) {
        Heap_Free(l.fast);
        Heap_Free(l.slow);
    }
    EXPECT_EQ(Shape(fast), Shape(slow));
    EXPECT_EQ(fast->used, 0u);
    EXPECT_NE(fast->index.get(), nullptr);
    EXPECT_TRUE(HeapIndex_IsConsistent(fast));
}

} // namespace

TEST(HeapIndex, ChoosesWhatTheWalksChoose) {
    const Workload workloads[] = {
        {"mixed sizes, a heap that fills and drains", 1 << 16, 8192, 10, 400, 20000},
        {"mixed sizes, a small heap often without room for the index", 1 << 15, 4096, 10, 400, 20000},
        {"mixed sizes, many blocks", 1 << 20, 8192, 10, 1000, 20000},
        {"small blocks, many free blocks of 8 bytes or none", 1 << 16, 96, 10, 600, 20000},
        {"low end half the time", 1 << 18, 2048, 50, 500, 20000},
    };
    Seen all;
    for (const Workload& w : workloads) {
        SCOPED_TRACE(w.what);
        Seen seen;
        RunTwins(w, 1, seen);
        EXPECT_EQ(seen.indexed, w.steps);
        all.failed += seen.failed;
    }
    // The heaps ran out of memory along the way.
    EXPECT_GT(all.failed, 100);
}

// 200,000 live blocks, then every other one freed: 100,000 free blocks, most of them far more than the
// cell heaps hold. Random steps on that heap still choose what the walks choose.
TEST(HeapIndex, ChoosesWhatTheWalksChooseAmongManyBlocks) {
    constexpr u32 kLive = 200000;
    TestHeap fast(24 << 20, "fast", ALIGN_128 + 3), slow(24 << 20, "slow", ALIGN_128 + 3);
    HeapIndex_Disable(slow);
    Random rnd(7);
    std::vector<Live> live;
    live.reserve(kLive);
    // Filling leaves the free list one block long (low-end requests at 8 leave no gap), so the walks cost
    // nothing yet.
    for (u32 i = 0; i < kLive; ++i) {
        const u32 size = 1 + rnd.Next(64);
        const Align_t code = rnd.Next(20) ? ALIGN_8 + rnd.Next(3) : ALIGN_LOW_END | ALIGN_8;
        const bool low = Heap_IsLowEnd(code);
        u8* a = static_cast<u8*>(low ? Heap_TakeLow(fast, size, code) : Heap_TakeHigh(fast, size, code));
        u8* b = static_cast<u8*>(low ? Heap_TakeLow(slow, size, code) : Heap_TakeHigh(slow, size, code));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(Offset(fast, a), Offset(slow, b));
        live.push_back({a, b});
    }
    // Freed in address order, every other one and some neighbours, so each walk finds its place at once.
    std::sort(live.begin(), live.end(), [](const Live& x, const Live& y) { return x.fast < y.fast; });
    std::vector<Live> kept;
    for (u32 i = 0; i < kLive; ++i) {
        if (i % 2 == 0 || rnd.Next(10) == 0) {
            Heap_Free(live[i].fast);
            Heap_Free(live[i].slow);
        } else {
            kept.push_back(live[i]);
        }
    }
    live.swap(kept);
    ASSERT_EQ(Shape(fast), Shape(slow));
    ASSERT_GT(Shape(fast).size() / 2, 80000u);
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (rnd.Next(2)) {
            const u32 size = rnd.Next(4) ? 1 + rnd.Next(64) : 1 + rnd.Next(4096);
            const bool low = rnd.Next(10) == 0;
            const Align_t code = (low ? ALIGN_LOW_END : 0) | (ALIGN_8 + rnd.Next(5));
            u8* expect = low ? ExpectedLow(fast, size, code) : ExpectedHigh(fast, size, code);
            u8* a = static_cast<u8*>(low ? Heap_TakeLow(fast, size, code) : Heap_TakeHigh(fast, size, code));
            u8* b = static_cast<u8*>(low ? Heap_TakeLow(slow, size, code) : Heap_TakeHigh(slow, size, code));
            ASSERT_EQ(a, expect) << size << " bytes, code " << std::hex << code;
            ASSERT_EQ(Offset(fast, a), Offset(slow, b));
            if (a) live.push_back({a, b});
        } else {
            const u32 i = rnd.Next(u32(live.size()));
            Heap_Free(live[i].fast);
            Heap_Free(live[i].slow);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(fast->used, slow->used);
        ASSERT_EQ(Offset(fast, fast->rover), Offset(slow, slow->rover));
        if (step % 500 == 0) {
            ASSERT_EQ(Shape(fast), Shape(slow));
        }
    }
    EXPECT_EQ(Shape(fast), Shape(slow));
    EXPECT_TRUE(Heap_IsConsistent(fast));
    EXPECT_TRUE(HeapIndex_IsConsistent(fast));
    for (const Live& l : live) {
        Heap_Free(l.fast);
        Heap_Free(l.slow);
    }
    EXPECT_EQ(fast->used, 0u);
    EXPECT_TRUE(HeapIndex_IsConsistent(fast));
}

// The index lives outside the heap: it stays through full exhaustion, and the heap comes back whole.
TEST(HeapIndex, KeptThroughExhaustion) {
    TestHeap heap(1 << 14);
    ASSERT_NE(heap->index.get(), nullptr);
    std::vector<void*> blocks;
    while (void* p = Heap_TakeHigh(heap, 200, ALIGN_8))
        blocks.push_back(p);
    while (void* p = Heap_TakeHigh(heap, 8, ALIGN_8))
        blocks.push_back(p);
    EXPECT_NE(heap->index.get(), nullptr);
    EXPECT_TRUE(HeapIndex_IsConsistent(heap));
    for (size_t i = 0; i < blocks.size(); i += 2)
        Heap_Free(blocks[i]);
    EXPECT_TRUE(HeapIndex_IsConsistent(heap));
    for (size_t i = 1; i < blocks.size(); i += 2)
        Heap_Free(blocks[i]);
    EXPECT_TRUE(HeapIndex_IsConsistent(heap));
    EXPECT_TRUE(Heap_IsConsistent(heap));
    EXPECT_EQ(heap->used, 0u);
}

// Freeing a block twice still stops.
TEST(HeapIndexDeathTest, FreeingAFreeBlockStops) {
    TestHeap heap(1 << 14);
    void* p = Heap_AllocAlign(heap, 64, ALIGN_8);
    void* q = Heap_AllocAlign(heap, 64, ALIGN_8);
    Heap_Free(p);
    ASSERT_NE(heap->index.get(), nullptr);
    EXPECT_DEATH(Heap_Free(p), "Heap_Free: block .* is not allocated");
    Heap_Free(q);
}
