// An NPC's map sector follows its person: the AI's periodic check, the end of a cutscene, the end of a
// jump and the script's beam each find the sector the person moved into, take its ground plane and its walls.
#include <vector>

#include "ai/ai_npc.h"
#include "ai/map_area.h"
#include "ai/map_cell_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "tests/ai/ai_fixture.h"
#include "tools/lib/nav_cell_writer.h"

namespace ai_npc_sector_test {

constexpr u32 kCell = 0x00060000;

// A ledge (sector 0, its floor at 0) and the yard below it (sector 1, its floor at -3), side by side.
class NpcSectorTest : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        MapCellMgr::Create();
        NavCellW c;
        c.key = kCell;
        c.min = {0, -10, -1};
        c.max = {2, 5, 2};
        c.AddBox(0, 0, 1, 1, 0, 4);
        c.AddBox(1, 0, 2, 1, -3, 4);
        c.Connect(0, 1, {1, 0, 0}, {1, 0, 1});
        const std::vector<uint8_t> blob = c.Build();
        MapCellData* d = MapCellData_Read(blob.data(), u32(blob.size()), "test");
        ASSERT_NE(d, nullptr);
        MapCellMgr::AddResolvedCellForTest(d);
        ASSERT_EQ(MapArea_GetGndPlane(&ledge, kCell | 0), 1);
        ASSERT_EQ(MapArea_GetGndPlane(&yard, kCell | 1), 1);
    }
    void TearDown() override {
        MapCellMgr::Destroy();
        AiTest::TearDown();
    }
    // An NPC standing on the ledge, its person moved down into the yard; its walls forgotten.
    AiNpc* OnTheLedgeThenBelow() {
        AiNpc* npc = Spawn("n", V_t{{0.5f, 0, 0.5f}}, 2, "plain", AiSpatialMgr::kSpawnByPosition);
        if (!npc || !npc->GetPersonSim()) return nullptr;
        npc->mVars.sectorId = kCell | 0;
        npc->mVars.groundPlane = ledge;
        npc->GetPersonSim()->mvPos = V_t{{1.5f, -3, 0.5f}};
        npc->mnEdges = 0;
        return npc;
    }
    // The script's "beam" of the NPC to pos.
    static void Beam(AiNpc* npc, V_t pos) {
        VM::VarType* fn = VM::GetTableVar(npc->GetKestrelTable(), Cinder::Crc32("beam"));
        ASSERT_TRUE(fn && fn->type == VM::TYPE_FUNCTION);
        VM::SetTable(VM::GetStack(0), npc->GetKestrelTable());
        VM::SetTable(VM::GetStack(1), DScriptMgr::PosAngle2Table(&pos, 0));
        VM::Call(fn->Object(), 0, 2, -1);
    }
    Plane_t ledge{}, yard{};
};

TEST_F(NpcSectorTest, AnNpcThatLeftItsSectorTakesTheGroundAndWallsOfTheNewOne) {
    const char* ways[] = {"the periodic check", "the end of a cutscene", "the end of a jump", "a beam"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        AiNpc* npc = OnTheLedgeThenBelow();
        ASSERT_NE(npc, nullptr);
        PersonSim* p = npc->GetPersonSim();
        if (way == ways[0]) {
            npc->mnClockMs += 1000;
            npc->mnLastSectorTestMs = 0;
            npc->Update(0, kDt);
            EXPECT_NEAR(p->mfGroundY, -2.97f, 1e-4f) << "the person stands on the yard's ground";
        } else if (way == ways[1]) {
            npc->EnterCutsceneMode(nullptr, 0, 0);
            npc->ExitCutsceneMode(nullptr, 0, 0);
        } else if (way == ways[2]) {
            p->mnState = PS_JUMP;
            p->ExitState();
        } else {
            npc->mnAiFlags &= ~AiNpc::kByPosition; // on the map
            Beam(npc, p->mvPos);
        }
        EXPECT_EQ(npc->mVars.sectorId, kCell | 1);
        EXPECT_EQ(npc->mVars.groundPlane.w, yard.w) << "the yard's ground, not the ledge's";
        EXPECT_GT(npc->mnEdges, 0) << "the yard's walls within reach";
        AiSpatialMgr::AiRemove(npc);
    }
}

// The person let go by its NPC (and handed out again by the pool) keeps no way back to it.
TEST_F(NpcSectorTest, APersonLetGoByItsNpcKeepsNoWayBackToIt) {
    AiNpc* npc = OnTheLedgeThenBelow();
    ASSERT_NE(npc, nullptr);
    PersonSim* p = npc->GetPersonSim();
    EXPECT_EQ(p->mpAiReader, static_cast<void*>(npc));
    AiSpatialMgr::AiRemove(npc);
    EXPECT_EQ(p->mpAiReader, nullptr);
    EXPECT_EQ(p->mpfnAiReaderSector, nullptr);
}

} // namespace ai_npc_sector_test
