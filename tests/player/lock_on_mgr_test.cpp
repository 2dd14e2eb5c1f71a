// The lock-on registry: swap-with-last removal, repeated and surplus targets.
#include <gtest/gtest.h>

#include <string>

#include "core/script/desc_mgr.h"

#include "player/camera_descs.h"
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
    // The list T(0), T(1), T(2) becomes T(0), T(2): the last entry fills slot 1, and slot 2 then
    // reads as null.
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
    // Starts at 1 because T(0) already fills one place, so the loop ends with the list exactly
    // full.
    for (int i = 1; i < LockOnMgr::kMaxTargets; ++i)
        EXPECT_EQ(LockOnMgr::AddLockonTarget(T(i)), 1);
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(LockOnMgr::kMaxTargets)), 0);
    EXPECT_EQ(LockOnMgr::GetCount(), LockOnMgr::kMaxTargets);
    // one removed, one more fits
    LockOnMgr::RemoveLockonTarget(T(0));
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(LockOnMgr::kMaxTargets)), 1);
    // Removing T(0) moved the last target, number kMaxTargets - 1, into slot 0; the new one went
    // to the end.
    EXPECT_EQ(LockOnMgr::GetTarget(0), T(LockOnMgr::kMaxTargets - 1));
}

// Uses no fixture, so no manager exists and the static calls must cope with that.
TEST(LockOnMgrAlone, WithoutAManagerNothingIsRegistered) {
    EXPECT_EQ(LockOnMgr::AddLockonTarget(T(0)), 0);
    LockOnMgr::RemoveLockonTarget(T(0));
    EXPECT_EQ(LockOnMgr::GetCount(), 0);
}
} // namespace

// The manager's record keeps its values when the file it came from goes (a script loaded and unloaded
// it) and another is read into the freed memory.
TEST(LockOnMgrRecord, AFileFlushedUnderTheManagerLeavesItsRecordAsItWas) {
    DescMgr::Create(0x10000);
    // The record type has to be registered before AddXML can read a lockonmgr element.
    LockOnMgrDesc_Register();
    const std::string first =
        R"(<descriptors><lockonmgr name="lockonmgr"><settings timetomovetotarget="1.5"/></lockonmgr></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(first.data(), int(first.size()), 1), 1);
    // Created while file 1 is still loaded, since the manager takes its record here.
    LockOnMgr::Create();
    DescMgr::FlushFile(1);
    const std::string next =
        R"(<descriptors><lockonmgr name="other"><settings timetomovetotarget="3"/></lockonmgr></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 2), 1);
    ASSERT_NE(LockOnMgr::GetDesc(), nullptr);
    // A pointer kept into the freed file could read 3 from the second one; 1.5 shows the manager
    // holds its own values.
    EXPECT_FLOAT_EQ(LockOnMgr::GetDesc()->timetomovetotarget, 1.5f);
    LockOnMgr::Destroy();
    DescMgr::Destroy();
}
