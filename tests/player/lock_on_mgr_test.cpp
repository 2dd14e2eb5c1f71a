// The lock-on registry: swap-with-last removal, repeated and surplus targets.
#include <gtest/gtest.h>

#include "player/lock_on_mgr.h"

namespace {
LockonComponent* T(int i) {
    static char slots[32];
    return reinterpret_cast<LockonComponent*>(&slots[i]);
}

class LockOnMgrTest : public ::testing::Test {
  protected:
    void SetUp() override { LockOnMgr::Create(); }
    void TearDown() override { LockOnMgr::Destroy(); }
};

TEST_F(LockOnMgrTest, RemovalMovesTheLastIntoTheGapAndUnknownTargetsChangeNothing) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LockOnMgr::AddLockonTarget(T(i)), 1);
    LockOnMgr::RemoveLockonTarget(T(9));
    EXPECT_EQ(LockOnMgr::GetCount(), 3);
    LockOnMgr::RemoveLockonTarget(T(1));
    EXPECT_EQ(LockOnMgr::GetCount(), 2);
    EXPECT_EQ(LockOnMgr::GetTarget(1), T(2));
    EXPECT_EQ(LockOnMgr::GetTarget(2), nullptr);
    LockOnMgr::RemoveLockonTarget(T(0));
    LockOnMgr::RemoveLockonTarget(T(2));
    EXPECT_EQ(LockOnMgr::GetCount(), 0);
    EXPECT_EQ(LockOnMgr::GetTarget(0), nullptr);
}

TEST_F(LockOnMgrTest, ATargetIsListedOnceAndAFullListTakesNoMore) {
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(0)), 1);
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(0)), 0); // again on turn-on: one entry
    EXPECT_EQ(LockOnMgr::GetCount(), 1);
    for (int i = 1; i < LockOnMgr::kMaxTargets; ++i)
        EXPECT_EQ(LockOnMgr::AddLockonTarget(T(i)), 1);
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(LockOnMgr::kMaxTargets)), 0);
    EXPECT_EQ(LockOnMgr::GetCount(), LockOnMgr::kMaxTargets);
    // one removed, one more fits
    LockOnMgr::RemoveLockonTarget(T(0));
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(LockOnMgr::kMaxTargets)), 1);
    EXPECT_EQ(LockOnMgr::GetTarget(0), T(LockOnMgr::kMaxTargets - 1));
}

TEST(LockOnMgrAlone, WithoutAManagerNothingIsRegistered) {
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(0)), 0);
    LockOnMgr::RemoveLockonTarget(T(0));
    EXPECT_EQ(LockOnMgr::GetCount(), 0);
}
} // namespace
