// The move-to action over navigation cells: its walk portal by portal, where it starts its search, what
// it does when the search has nothing to walk, and doors shut while it walks.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/map_cell_mgr.h"
#include "tests/ai/ai_fixture.h"
#include "tools/lib/nav_cell_writer.h"

namespace ai_move_test {

constexpr u32 kCell = 0x00050000;

class MoveTest : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        MapCellMgr::Create();
        npc = Spawn("m1", V_t{{0, 0, 0}}, 2, "plain");
        ASSERT_NE(npc, nullptr);
        npc->mVars.deltaTime = kDt;
    }
    void TearDown() override {
        move.reset();
        MapCellMgr::Destroy();
        AiTest::TearDown();
    }
    static void Install(const NavCellW& c) {
        const std::vector<uint8_t> blob = c.Build();
        MapCellData* d = MapCellData_Read(blob.data(), u32(blob.size()), "test");
        ASSERT_NE(d, nullptr);
        MapCellMgr::AddResolvedCellForTest(d);
    }
    // Sectors 0 | 1 | 2 along +x, one unit each, z from 0 to 1.
    static NavCellW Corridor() {
        NavCellW c;
        c.key = kCell;
        c.min = {0, -5, -1};
        c.max = {3, 5, 2};
        for (int i = 0; i < 3; ++i)
            c.AddBox(float(i), 0, float(i + 1), 1);
        c.Connect(0, 1, {1, 0, 0}, {1, 0, 1});
        c.Connect(1, 2, {2, 0, 0}, {2, 0, 1});
        return c;
    }
    // The NPC at `from` (its sector as the NPC's update finds it) starts walking to `to`.
    void Start(V_t from, V_t to) {
        PersonSim* p = npc->GetPersonSim();
        ASSERT_NE(p, nullptr);
        p->mvPos = from;
        npc->mVars.sectorId = u32(MapArea_SectorFind(&from, 1));
        move.reset(new MovMoveTo(&npc->mVars, 0.5f, 0.05f, 0.1f, 0, 0));
        AiPlanSharedData d;
        d.kind = 1;
        d.position = to;
        move->SwitchTo(&d);
    }
    // Frames of the action and the path search; the last result.
    int Frames(int n) {
        int r = 0;
        for (int i = 0; i < n && r == 0; ++i) {
            MapCellMgr::Update(kDt);
            r = move->Update();
        }
        return r;
    }
    AiNpc* npc = nullptr;
    std::unique_ptr<MovMoveTo> move;
};

// The walk along the corridor: portal by portal, each putting the NPC in the next sector, then
// straight at the target, where it ends. The person here walks 3 units a second toward the move's
// target.
TEST_F(MoveTest, TheWalkCrossesThePortalsInTurnAndEndsAtTheTarget) {
    Install(Corridor());
    Start(V_t{{0.5f, 0, 0.5f}}, V_t{{2.5f, 0, 0.3f}});
    PersonSim* p = npc->GetPersonSim();
    std::vector<u32> sectors;
    std::vector<int> states;
    int r = 0;
    for (int i = 0; i < 300 && r == 0; ++i) {
        MapCellMgr::Update(kDt);
        r = move->Update();
        if (states.empty() || states.back() != move->mnState) states.push_back(move->mnState);
        if (sectors.empty() || sectors.back() != npc->mVars.sectorId) sectors.push_back(npc->mVars.sectorId);
        const float dx = move->mMove.target.x - p->mvPos.x, dz = move->mMove.target.z - p->mvPos.z;
        const float l = std::sqrt(dx * dx + dz * dz), step = std::fmin(l, 3 * kDt);
        if (l > 0) p->mvPos.x += dx / l * step, p->mvPos.z += dz / l * step;
    }
    EXPECT_EQ(r, ActionBase::FINISHED);
    EXPECT_NEAR(p->mvPos.x, 2.5f, 0.2f) << "at the target";
    EXPECT_NEAR(p->mvPos.z, 0.3f, 0.2f);
    EXPECT_EQ(sectors, (std::vector<u32>{kCell | 0, kCell | 1, kCell | 2}));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), MovMoveTo::MOVE_TARGET) << "the last stretch is straight at the target";
    EXPECT_NE(std::find(states.begin(), states.end(), int(MovMoveTo::MOVE_PORTAL)), states.end());
}

TEST_F(MoveTest, ATargetJustOffTheNavigationIsWalkedToFromItsNearestSector) {
    Install(Corridor());
    // the hero stands 0.9 beyond sector 0's side, in no sector; sector 0 is the nearest
    Start(V_t{{0.5f, 0, 0.5f}}, V_t{{0.5f, 0, 1.9f}});
    EXPECT_EQ(Frames(5), 0) << "still walking";
    EXPECT_EQ(move->mnState, MovMoveTo::MOVE_TARGET);
    EXPECT_FLOAT_EQ(move->mMove.target.z, 1.9f) << "straight at the target";
}

TEST_F(MoveTest, AnNpcStandingOffTheNavigationSearchesFromTheNearestSector) {
    Install(Corridor());
    Start(V_t{{0.5f, 0, -0.8f}}, V_t{{2.5f, 0, 0.5f}}); // inside the cell, off its ground
    ASSERT_EQ(npc->mVars.sectorId, kNoSector) << "the NPC stands in no sector";
    EXPECT_EQ(Frames(5), 0) << "still walking";
    EXPECT_EQ(move->mnState, MovMoveTo::MOVE_PORTAL);
    EXPECT_EQ(npc->mVars.sectorId, kCell | 0) << "on its way through the nearest sector";
    EXPECT_FLOAT_EQ(move->mMove.target.x, 1.0f) << "towards its portal";
}

TEST_F(MoveTest, ADoorShutOnTheWayMakesTheWalkerSearchAnotherWay) {
    // a ring of four: 0 1 on the near row, 2 3 on the far one; 0 to 3 goes by 1 or by 2
    NavCellW c;
    c.key = kCell;
    c.min = {0, -5, 0};
    c.max = {2, 5, 2};
    c.AddBox(0, 0, 1, 1);
    c.AddBox(1, 0, 2, 1);
    c.AddBox(0, 1, 1, 2);
    c.AddBox(1, 1, 2, 2);
    c.Connect(0, 1, {1, 0, 0}, {1, 0, 1});
    c.Connect(0, 2, {0, 0, 1}, {1, 0, 1});
    c.Connect(1, 3, {1, 0, 1}, {2, 0, 1});
    c.Connect(2, 3, {1, 0, 1}, {1, 0, 2});
    Install(c);
    Start(V_t{{0.5f, 0, 0.5f}}, V_t{{1.5f, 0, 1.5f}});
    ASSERT_EQ(Frames(5), 0);
    ASSERT_EQ(move->mnState, MovMoveTo::MOVE_PORTAL);
    const V_t first = move->mMove.target; // on the portal to 1 or to 2
    const int door = first.x > 0.99f && first.z < 0.99f ? 0 : 1;
    MapArea_PortalDeactivate(&MapCellMgr::GetCellArea(kCell)->portals[door]);
    EXPECT_EQ(Frames(5), 0) << "not given up";
    EXPECT_EQ(move->mnState, MovMoveTo::MOVE_PORTAL);
    const bool byOne = move->mMove.target.x > 0.99f && move->mMove.target.z < 0.99f;
    EXPECT_EQ(byOne, door == 1) << "through the other door";

    // no way left: the walk fails instead of running into the door
    MapArea_PortalDeactivate(&MapCellMgr::GetCellArea(kCell)->portals[1 - door]);
    EXPECT_EQ(Frames(5), ActionBase::FAILED);
}

} // namespace ai_move_test
