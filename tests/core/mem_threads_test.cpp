// Memory of threads other than the main thread, and the low-address guarantee.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "core/heap_internal.h"
#include "tests/core/heap_test_support.h"

namespace {

// The range is half-open: the arena's first byte counts, the byte one past its end does not.
bool InHostRegion(const void* p) {
    auto at = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(OSHost_HostArenaBase());
    return at >= lo && at < lo + OSHost_HostArenaSize();
}

} // namespace

// Heap 0's used count is sampled first and compared at the end, so requests served on the second
// thread must leave it as it was.
TEST(MemThreads, OtherThreadsAllocateFromTheHostRegion) {
    const u32 core1Used = Mem_apPushedHeap[0]->used;
    void* small = nullptr;
    void* big = nullptr;
    void* aligned = nullptr;
    std::thread t([&] {
        small = ::operator new(4);
        big = ::operator new(5000);
        aligned = ::operator new(100, std::align_val_t(128));
    });
    t.join();
    for (void* p : {small, big, aligned}) {
        EXPECT_TRUE(InHostRegion(p));
        EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
    // The main thread frees host blocks through the host heap's lock.
    ::operator delete(small);
    ::operator delete(big);
    ::operator delete(aligned, std::align_val_t(128));
    // Freeing null lets the main thread take in frees queued by other threads, so none is still
    // pending when the counts are compared.
    Heap_Free(nullptr);
    EXPECT_EQ(Mem_apPushedHeap[0]->used, core1Used);
    EXPECT_TRUE(Heap_IsConsistent(static_cast<Heap*>(OSHost_HostArenaBase())));
}

TEST(MemThreads, EngineBlocksFreedByOtherThreadsWaitForTheMainThread) {
    TestHeap heap(4096);
    std::vector<void*>* blocks = new std::vector<void*>;
    // Room for the nine pointers is made before the test heap becomes current. Growing the vector
    // between the Mem_SetHeap calls would allocate from that heap and spoil its count.
    blocks->reserve(9);
    Mem_SetHeap(heap);
    for (int i = 0; i < 8; ++i) blocks->push_back(::operator new(40 + 16 * i));
    Mem_SetHeap(nullptr);
    const u32 used = heap->used;
    ASSERT_GT(used, 0u);
    // And size-class cells of the current heap.
    Heap* cells = Cells_Owner(blocks->emplace_back(::operator new(100)));
    ASSERT_NE(cells, nullptr);
    const u32 cellsUsed = cells->used;

    std::thread t([blocks] {
        for (void* p : *blocks) ::operator delete(p);
    });
    t.join();
    // Both counts must be read before the main thread frees anything, because that would take the
    // queue.
    EXPECT_EQ(heap->used, used) << "another thread must not touch the engine heap";
    EXPECT_EQ(cells->used, cellsUsed);
    Heap_Free(nullptr); // the main thread's next free takes the queue
    EXPECT_EQ(heap->used, 0u);
    // The 100-byte request counts as 112 bytes, the next multiple of 16.
    EXPECT_EQ(cells->used, cellsUsed - 112);
    EXPECT_TRUE(Heap_IsConsistent(heap));
    delete blocks;
}

TEST(MemThreads, ThreadsAndMainThreadAllocateTogether) {
    TestHeap heap(1 << 16);
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> live;
            live.reserve(64);
            // Seeds 1234 to 1237 give each thread its own repeatable run of sizes and frees; only
            // the interleaving varies.
            u32 seed = 1234 + t;
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // A free is forced at 64 live blocks, which keeps the vector within its reserve.
                // Otherwise it happens when the top four bits are 0 to 5, 6 values of 16.
                if (live.size() == 64 || (!live.empty() && (seed >> 28) < 6)) {
                    ::operator delete(live[(seed >> 8) % live.size()]);
                    // The last pointer fills the hole. The index has to be worked out before
                    // pop_back changes the size it depends on.
                    live[(seed >> 8) % live.size()] = live.back();
                    live.pop_back();
                } else {
                    live.push_back(::operator new(8 + (seed >> 16) % 600));
                }
            }
            for (void* p : live) ::operator delete(p);
        });
    }
    std::vector<void*> mine;
    for (int i = 0; i < kRounds; ++i) {
        mine.push_back(Heap_AllocAlign(heap, 40 + i % 64, ALIGN_8));
        if (i % 3 == 0) {
            Heap_Free(mine.front());
            mine.erase(mine.begin());
        }
        // At most 201 blocks of up to 103 bytes are live, about 20 KB of the 64 KB heap.
        if (mine.size() > 200) {
            for (void* p : mine) Heap_Free(p);
            mine.clear();
        }
    }
    for (std::thread& t : threads) t.join();
    for (void* p : mine) Heap_Free(p);
    Heap_Free(nullptr);
    EXPECT_EQ(heap->used, 0u);
    EXPECT_TRUE(Heap_IsConsistent(heap));
    EXPECT_TRUE(Heap_IsConsistent(static_cast<Heap*>(OSHost_HostArenaBase())));
}

TEST(MemThreads, EveryEngineAllocationLiesBelow4GB) {
    TestHeap heap(4096);
    std::vector<void*> blocks = {::operator new(4),
                                 ::operator new(24),
                                 ::operator new(100),
                                 ::operator new(100000),
                                 _Mem2_AllocAlign(5000, ALIGN_32),
                                 _Mem_AllocAlign(64, ALIGN_LOW_END | ALIGN_8)};
    Mem_SetHeap(heap);
    void* pushed = ::operator new(4);
    Mem_SetHeap(nullptr);
    // Added only after the heap is popped, since the full vector has to grow here and would
    // otherwise take its storage from the test heap.
    blocks.push_back(pushed);
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        // The largest request is added to each start address, so the block's end is covered too,
        // whatever its size.
        EXPECT_LT(reinterpret_cast<uintptr_t>(p) + 100000, 0x100000000ull);
    }
    for (int i = 0; i < gHeapCount; ++i) EXPECT_LT(reinterpret_cast<uintptr_t>(gHeaps[i]), 0x100000000ull);
    for (void* p : blocks) Heap_Free(p);
}
