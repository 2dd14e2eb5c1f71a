#include "core/stream/stream_mgr_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/mem_pool.h"
#include "core/ptr32.h"
#include "core/stream/block_heap.h"

namespace {

// A grid's pool words and bins in engine memory (the bins' address is a 32-bit slot).
class Grid {
  public:
    Grid(const std::vector<StreamGridBin>& bins, bool fullCount) {
        mGrid = static_cast<u8*>(_Mem_AllocAlign(16, ALIGN_16));
        mBins = static_cast<StreamGridBin*>(_Mem_AllocAlign(u32(8 * bins.size() + 8), ALIGN_16));
        std::memset(mGrid, 0, 16);
        for (size_t i = 0; i < bins.size(); ++i)
            mBins[i] = bins[i];
        const u16 n = u16(bins.size());
        std::memcpy(mGrid + 8, &n, 2);
        mGrid[10] = fullCount;
        const u32 p = Ptr32_Pack(mBins);
        std::memcpy(mGrid + 12, &p, 4);
    }
    ~Grid() {
        Mem_Free(mGrid);
        Mem_Free(mBins);
    }
    const void* Data() const { return mGrid; }

  private:
    u8* mGrid;
    StreamGridBin* mBins;
};

const StreamDataTypeInfo kInfo[kStreamDataTypes] = {{10, 64}, {0, 0}, {0, 0}, {5, 128}};

class StreamMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { mem = new StreamMgrMemory(4096, 1024, kInfo); }
    void TearDown() override {
        delete mem;
        EXPECT_EQ(BlockHeap::GetHeapPointer(), nullptr);
    }
    StreamMgrMemory* mem = nullptr;
};

TEST_F(StreamMemoryTest, EntryPoolsFollowTheTypeTable) {
    ASSERT_TRUE(mem->IsValid());
    EXPECT_STREQ(BlockHeap::GetHeapPointer()->name, "BlockHeap Heap");
    EXPECT_EQ(BlockHeap::mvMemorySize, HostHeapSize(4096 * 1024));
    EXPECT_EQ(mem->EntryCount(0), 10u);
    EXPECT_EQ(mem->EntrySize(3), 128u);
    EXPECT_EQ(mem->EntryCount(1), 0u);
    EXPECT_EQ(mem->AllocEntry(1), nullptr);
    std::vector<void*> got;
    while (void* p = mem->AllocEntry(3))
        got.push_back(p);
    EXPECT_EQ(got.size(), 5u);
    mem->FreeEntry(3, got.back());
    EXPECT_EQ(mem->FreeEntries(3), 1u);
    // Data from the block heap is 128-byte aligned.
    void* d = mem->AllocData(1, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 128, 0u);
    EXPECT_TRUE(BlockHeap::Contains(d));
    mem->FreeData(d, 1);
}

TEST_F(StreamMemoryTest, CityPoolsComeFromTheGridBins) {
    // Without the full-count flag two thirds of each count: 30 -> 20, 3 -> 2, 2 -> 0.
    Grid grid({{4096, 3, 0}, {1024, 30, 0}, {512, 2, 0}, {128 * 1000, 1, 0}}, false);
    mem->InitMemPools(grid.Data());
    EXPECT_EQ(mem->CitySize(), StreamMgrMemory::kMinCityBlock);
    ASSERT_NE(mem->SizeClassPool(8), nullptr);
    ASSERT_NE(mem->SizeClassPool(32), nullptr);
    EXPECT_EQ(mem->SizeClassPool(8)->Count(), 20);
    EXPECT_EQ(mem->SizeClassPool(32)->Count(), 2);
    EXPECT_EQ(mem->SizeClassPool(4), nullptr);
    // Ascending sizes from the block's start.
    EXPECT_EQ(mem->SizeClassPool(8)->Data(), mem->CityStart());
    EXPECT_EQ(mem->SizeClassPool(32)->Data(), mem->CityStart() + 20 * 1024);

    // Prestreamed data of a pooled class comes from its pool, other data from the block heap.
    void* a = mem->AllocData(1000, 1);
    EXPECT_EQ(a, mem->CityStart());
    void* b = mem->AllocData(1000, 0);
    EXPECT_FALSE(mem->IsInCityMemory(b));
    EXPECT_EQ(mem->GetNumEntriesInPools(), 1);
    mem->FreeData(a, 1000);
    mem->FreeData(b, 1000);
    EXPECT_EQ(mem->GetNumEntriesInPools(), 0);

    // A bin that would pass the budget is skipped, later ones are still tried.
    Grid big({{1024, 1000, 0}, {2048, 100, 0}, {256, 4, 0}}, true);
    mem->InitMemPools(big.Data());
    EXPECT_EQ(mem->SizeClassPool(8)->Count(), 1000);
    EXPECT_EQ(mem->SizeClassPool(16), nullptr);
    EXPECT_EQ(mem->SizeClassPool(2)->Count(), 4);
    EXPECT_EQ(mem->SizeClassPool(32), nullptr);
    mem->DestroyPools();
    EXPECT_EQ(mem->CityStart(), nullptr);
}

TEST_F(StreamMemoryTest, LockedRangeLocksOverlappingPoolsAndServesData) {
    Grid grid({{1024, 30, 0}, {4096, 3, 0}}, false); // 20 x 1 KB, then 2 x 4 KB
    mem->InitMemPools(grid.Data());
    u8* city = mem->CityStart();
    const u32 size = mem->CitySize();
    EXPECT_EQ(mem->LockPoolMemory(0), nullptr);
    EXPECT_EQ(mem->LockPoolMemory(size + 1), nullptr);

    // From the top down into the 4 KB pool: that one is locked, the 1 KB pool below is not.
    const u32 lock = size - 20 * 1024 - 4096;
    u8* start = static_cast<u8*>(mem->LockPoolMemory(lock));
    ASSERT_EQ(start, city + 20 * 1024 + 4096);
    EXPECT_EQ(mem->LockPoolMemory(128), nullptr); // one range at a time
    EXPECT_TRUE(mem->SizeClassPool(32)->IsLocked());
    EXPECT_FALSE(mem->SizeClassPool(8)->IsLocked());
    void* fromHeap = mem->AllocData(4000, 1);
    EXPECT_FALSE(mem->IsInCityMemory(fromHeap));
    void* fromPool = mem->AllocData(1000, 1);
    EXPECT_TRUE(mem->IsInCityMemory(fromPool));

    struct Case {
        long from;
        u32 size;
        int in;
    };
    const long top = long(size) - long(lock); // offset of the range in the city block
    const Case cases[] = {
        {top, 1, 1}, {top - 16, 16, 0}, {top - 16, 17, 1}, {long(size) - 1, 1, 1}, {top - 16, lock + 32, 1},
        {0, 16, 0},  {top, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(mem->IsInLockedMemory(city + c.from, c.size), c.in) << c.from << " " << c.size;
    EXPECT_EQ(mem->IsInLockedMemory(nullptr, 16), 0);

    // Linear use of the range, then the heap once it is used up.
    mem->PrepLockedForStraming(300, 0);
    EXPECT_EQ(mem->AllocData(100, 0), start);
    EXPECT_EQ(mem->AllocData(100, 0), start + 128);
    void* beyond = mem->AllocData(100, 0);
    EXPECT_FALSE(mem->IsInLockedMemory(beyond, 1));
    // A pool of equal blocks in the range.
    mem->PrepLockedForStraming(4 * 2048, 2048);
    void* b1 = mem->AllocData(2000, 0);
    EXPECT_EQ(b1, start);
    EXPECT_EQ(mem->AllocData(2000, 0), start + 2048);
    mem->FreeData(b1, 2000);
    EXPECT_EQ(mem->AllocData(1, 0), start);

    mem->UnlockPoolMemory();
    EXPECT_EQ(mem->LockedStart(), nullptr);
    EXPECT_FALSE(mem->SizeClassPool(32)->IsLocked());
    EXPECT_EQ(mem->IsInLockedMemory(start, 16), 0);
    void* again = mem->AllocData(4000, 1);
    EXPECT_TRUE(mem->IsInCityMemory(again));
    for (void* p : {fromHeap, fromPool, beyond, again})
        mem->FreeData(p, 1000);
}

// Blocks of a locked size-class pool whose entries go while the memory is lent, one below the range and
// one inside it (where the range's own pool hands the same address to the borrower), go back to their
// pool with the unlock, and the range's pool never takes the city's block.
TEST_F(StreamMemoryTest, BlocksFreedWhileTheirPoolIsLockedGoBackWithTheUnlock) {
    Grid grid({{1024, 30, 0}, {4096, 3, 0}}, false); // 20 x 1 KB, then 2 x 4 KB
    mem->InitMemPools(grid.Data());
    u8* city = mem->CityStart();
    void* below = mem->AllocData(4000, 1);
    void* inside = mem->AllocData(4000, 1);
    ASSERT_EQ(below, city + 20 * 1024);
    ASSERT_EQ(inside, city + 24 * 1024);
    ASSERT_EQ(mem->GetNumEntriesInPools(), 2);

    // Lent from the second 4 KB block up: the 4 KB pool is locked, the range's pool starts at it.
    const u32 lock = mem->CitySize() - 24 * 1024;
    ASSERT_EQ(mem->LockPoolMemory(lock), inside);
    ASSERT_TRUE(mem->SizeClassPool(32)->IsLocked());
    mem->PrepLockedForStraming(4 * 4096, 4096);
    void* borrowed = mem->AllocData(4000, 0);
    ASSERT_EQ(borrowed, inside) << "the borrower's first block is the city block's place";

    mem->FreeData(below, 4000);
    mem->FreeData(inside, 4000, true);
    void* next = mem->AllocData(4000, 0);
    EXPECT_NE(next, borrowed) << "the city's block went to the range's pool";
    mem->FreeData(next, 4000);
    mem->FreeData(borrowed, 4000);
    EXPECT_EQ(mem->GetNumEntriesInPools(), 2) << "given back only with the unlock";

    mem->UnlockPoolMemory();
    EXPECT_EQ(mem->GetNumEntriesInPools(), 0);
    void* a = mem->AllocData(4000, 1);
    void* b = mem->AllocData(4000, 1);
    EXPECT_TRUE(mem->IsInCityMemory(a) && mem->IsInCityMemory(b)) << "not from the block heap";
    EXPECT_NE(a, b);
    mem->FreeData(a, 4000);
    mem->FreeData(b, 4000);
    EXPECT_EQ(mem->GetNumEntriesInPools(), 0);
}

} // namespace
