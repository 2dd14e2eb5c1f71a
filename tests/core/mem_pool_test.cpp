#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "host/os/os.h"
#include "tests/support/report_capture.h"

namespace {


int IndexOf(const MemPool& pool, void* e) {
    return int((static_cast<char*>(e) - static_cast<char*>(pool.Data())) / pool.ElementSize());
}

// Allocates until the pool refuses; returns the element indices in order.
std::vector<int> Drain(MemPool& pool) {
    std::vector<int> got;
    while (void* e = pool.AllocDataPage())
        got.push_back(IndexOf(pool, e));
    return got;
}

} // namespace

TEST(MemPool, HandsOutInChainOrderAndReusesTheLastFreed) {
    MemPool pool(3, 16);
    EXPECT_TRUE(pool.OwnsMemory());
    void* e[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = pool.AllocDataPage();
        ASSERT_NE(e[i], nullptr);
        EXPECT_EQ(IndexOf(pool, e[i]), i);
    }
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
    pool.DeletePage(e[1]);
    EXPECT_EQ(pool.AllocDataPage(), e[1]);

    // Freed elements come back last freed first.
    pool.DeletePage(e[0]);
    pool.DeletePage(e[2]);
    pool.DeletePage(nullptr);
    EXPECT_EQ(pool.FreeCount(), 2u);
    EXPECT_EQ(Drain(pool), (std::vector<int>{2, 0}));
}

TEST(MemPool, FlushForgetsElementsHandedOut) {
    MemPool pool;
    pool.Init(4, 8);
    pool.AllocDataPage();
    void* b = pool.AllocDataPage();
    pool.AllocDataPage();
    pool.DeletePage(b);
    pool.Flush();
    EXPECT_EQ(Drain(pool), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MemPool, IndicesReachTheFull16BitRange) {
    MemPool pool(MemPool::kMaxCount, 2);
    std::vector<int> got = Drain(pool);
    ASSERT_EQ(got.size(), size_t(MemPool::kMaxCount));
    EXPECT_EQ(got.back(), MemPool::kMaxCount - 1);
}

TEST(MemPool, RefusesCountsAndSizesItCannotChain) {
    ReportCapture capture;
    for (auto [count, size] : {std::pair{MemPool::kMaxCount + 1, 4}, {4, 1}, {-1, 8}}) {
        MemPool pool(count, size);
        EXPECT_EQ(pool.AllocDataPage(), nullptr) << count << " x " << size;
    }
    EXPECT_NE(gReports.find("cannot hold 65537 elements"), std::string::npos);
}

TEST(MemPool, LockedLentPoolKeepsItsFreeChainWhileTheLenderWritesOverIt) {
    alignas(8) char lent[6 * 8];
    MemPool pool(lent, 6, 8);
    ASSERT_EQ(pool.Data(), lent);
    EXPECT_FALSE(pool.OwnsMemory());
    void* e0 = pool.AllocDataPage();
    void* e1 = pool.AllocDataPage();
    pool.AllocDataPage();
    pool.DeletePage(e0);
    pool.DeletePage(e1); // free chain now 1, 0, 3, 4, 5

    pool.Lock();
    EXPECT_TRUE(pool.IsLocked());
    std::memset(lent, 0xAB, sizeof lent); // the lender uses the memory meanwhile
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
    pool.DeletePage(lent + 2 * 8);
    EXPECT_EQ(pool.FreeCount(), 5u);
    pool.Lock();  // a second lock must not read the chain from the lender's bytes
    pool.Flush(); // nor may a flush write into them
    for (unsigned char c : lent)
        ASSERT_EQ(c, 0xAB);

    pool.Unlock();
    EXPECT_FALSE(pool.IsLocked());
    EXPECT_EQ(Drain(pool), (std::vector<int>{1, 0, 3, 4, 5}));
}

TEST(MemPool, LockWithNothingFreeAndDestroy) {
    alignas(8) char lent[2 * 4];
    MemPool pool(lent, 2, 4);
    Drain(pool);
    pool.Lock();
    pool.Unlock();
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
    pool.DeletePage(lent + 4);
    EXPECT_EQ(pool.AllocDataPage(), lent + 4);

    pool.Lock();
    pool.Destroy();
    EXPECT_EQ(pool.Data(), nullptr);
    EXPECT_FALSE(pool.IsLocked());
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
}

TEST(MemPool, OwningPoolIgnoresLockAndIsNeverInARange) {
    MemPool pool(static_cast<void*>(nullptr), 2, 8); // no memory given: the pool allocates its own
    ASSERT_TRUE(pool.OwnsMemory());
    char* d = static_cast<char*>(pool.Data());
    pool.Lock();
    EXPECT_FALSE(pool.IsLocked());
    EXPECT_NE(pool.AllocDataPage(), nullptr);
    EXPECT_EQ(pool.IsInMemRange(d, d + 16), 0);
    EXPECT_EQ(pool.IsInMemRange(d - 64, d + 64), 0);
}

TEST(MemPool, IsInMemRangeOverLentMemory) {
    alignas(8) static char lent[256];
    char* d = lent + 64; // pool data [d, d + 40)
    MemPool pool(d, 5, 8);
    struct Case {
        int from, to, expected;
    } cases[] = {
        {-16, 0, 0},  // ends where the pool starts
        {-16, 1, 1},  // ends inside
        {0, 8, 1},    // starts at the pool
        {39, 90, 1},  // starts on the last byte
        {40, 90, 0},  // starts at the end
        {-8, 48, 1},  // covers it whole
        {10, 40, 1},  // ends at the end
        {-30, -10, 0} // wholly before
    };
    for (const Case& c : cases)
        EXPECT_EQ(pool.IsInMemRange(d + c.from, d + c.to), c.expected) << c.from << ".." << c.to;
}

TEST(MemPool, DeletePageIgnoresForeignAddresses) {
    ReportCapture capture;
    MemPool pool(3, 8);
    char* d = static_cast<char*>(pool.Data());
    Drain(pool);
    pool.DeletePage(d + 4);  // inside an element
    pool.DeletePage(d + 24); // past the end
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_NE(gReports.find("not an element"), std::string::npos);
}
