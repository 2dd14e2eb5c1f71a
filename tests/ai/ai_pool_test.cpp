// The AI manager and the NPC pool: life cycle and globals, cells and the schedule by cell distance, the
// spawn queue, reclaiming, removal requests, the grid's position queries, flocking, and NPCs whose
// callbacks take NPCs out of the pool while it walks its lists.
#include <cmath>
#include <string>

#include "ai/ai_create_component.h"
#include "ai/map_cell_mgr.h"
#include "core/ptr32.h"
#include "core/script/vm.h"
#include "platform/game_state.h"
#include "tests/ai/ai_fixture.h"
#include "tests/player/player_scene.h"

namespace {


// A reader that stands still at a place: an obstacle for the flocking.
class Post : public AiSpatialReader {
  public:
    Post(V_t p, float r) : AiSpatialReader(SPATIALREADER_AVOID), pos(p), radius(r) {}
    const V_t* GetPosition() const override { return &pos; }
    const V_t* GetVelocity() const override { return &still; }
    float GetRadius() const override { return radius; }
    V_t pos, still{};
    float radius;
};

float Number(u32 key) {
    const VM::VarType* v = VM::GetVar(key);
    return v && v->type == VM::TYPE_NUMBER ? v->Number() : -1;
}

} // namespace

TEST_F(AiTest, TheManagerComesUpOnceAndLeavesNothingBehind) {
    EXPECT_EQ(AiManager::Create(), AiManager::GetInstance()) << "a second call is the same object";
    // The priority globals, and the manager's table.
    EXPECT_EQ(Number(0xEA96B56B), 4);
    EXPECT_EQ(Number(0xE9089828), 3);
    EXPECT_EQ(Number(0xDBC8634B), 2);
    EXPECT_EQ(Number(0x78BB8FB2), 1);
    const VM::VarType* t = VM::GetVar(Key("aispatialmgr"));
    ASSERT_TRUE(t && t->type == VM::TYPE_TABLE);

    AiNpc* npc = Spawn("a", V_t{{2, 0, 2}});
    ASSERT_TRUE(IsActive(npc));
    // A paused frame advances nothing.
    const u32 frame = mgr->mnFrame, clock = npc->mnClockMs;
    AiManager::Update(0);
    EXPECT_EQ(mgr->mnFrame, frame);
    EXPECT_EQ(npc->mnClockMs, clock);
    // A flush empties the pool.
    Queue("b", V_t{{4, 0, 4}});
    AiManager::Flush();
    AiManager::Update(kDt);
    EXPECT_EQ(mgr->NumFree(), AiSpatialMgr::kMaxNpcs);
    EXPECT_EQ(mgr->NumActive() + mgr->NumFrozen() + mgr->NumDying() + mgr->NumRequests(), 0);
    EXPECT_EQ(AiSpatialMgr::FindAi(int(Key("a"))), nullptr);

    AiManager::Destroy();
    EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr, nullptr);
    EXPECT_EQ(AiSpatialMgr::mpHashGrid, nullptr);
    EXPECT_EQ(AiSpatialMgr::AiSpatialMgr_pClassTable, nullptr);
    // Lazily made again by its frame.
    AiSpatialMgr::Update(kDt);
    EXPECT_NE(AiSpatialMgr::GetInstance(), nullptr);
    AiSpatialMgr::Destroy();
}

// A manager kept while the script machine is made again (a test's frames, a reset) sets its table and
// the priority globals in each machine it serves.
TEST(AiManagerScript, EachNewScriptMachineGetsThePriorityGlobalsAndTheTable) {
    for (int machine = 0; machine < 3; ++machine) {
        if (!DScriptMgr::Create(5120, 1536, 5120)) break;
        EXPECT_NE(AiSpatialMgr::Create(), nullptr);
        EXPECT_EQ(Number(0xEA96B56B), 4) << "machine " << machine;
        EXPECT_EQ(Number(0xE9089828), 3) << "machine " << machine;
        EXPECT_EQ(Number(0xDBC8634B), 2) << "machine " << machine;
        EXPECT_EQ(Number(0x78BB8FB2), 1) << "machine " << machine;
        const VM::VarType* t = VM::GetVar(Cinder::Crc32("aispatialmgr").Value());
        EXPECT_TRUE(t && t->type == VM::TYPE_TABLE && t->Object() == AiSpatialMgr::AiSpatialMgr_pClassTable)
            << "machine " << machine;
        if (machine == 2) AiSpatialMgr::Destroy(); // the last one's table let go while it lives
        DScriptMgr::Destroy();
    }
    AiSpatialMgr::Destroy();
    EXPECT_EQ(AiSpatialMgr::AiSpatialMgr_pClassTable, nullptr);
}

TEST_F(AiTest, CellsAndTheScheduleByCellDistance) {
    EXPECT_EQ(AiSpatialMgr::Cell(-8), -2);
    EXPECT_EQ(AiSpatialMgr::Cell(-0.5f), -1);
    EXPECT_EQ(AiSpatialMgr::Cell(7.9f), 0);
    EXPECT_EQ(AiSpatialMgr::Cell(8), 1);
    struct Case {
        int cells, priority;
        char expected;
    };
    const Case cases[] = {{10, 2, 3}, {11, 2, 2}, {16, 2, 2}, {17, 2, 0}, {6, 1, 3},  {7, 1, 2},
                          {13, 1, 0}, {14, 3, 3}, {15, 3, 2}, {21, 3, 0}, {100, 4, 3}, {26, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(u16(c.cells), 0, char(c.priority), 4), c.expected)
            << c.cells << " cells, priority " << c.priority;
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(30, 0, 2, 0), 0) << "any kind beyond 25 cells";
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(20, 0, 2, 0), 3);
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(2, 2), 0);
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(3, 0), 1);
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(15, 15), 3);
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(16, 0), -1);
}

// The grid's cells in every quadrant, the cell (-1, -1) that a reader not yet filed also names among them,
// and cell edges: an NPC spawned there (also one spawned again after its release there) and a reader added
// there are filed, and the queries see them.
TEST_F(AiTest, NpcsAndReadersInEveryQuadrantAreFiledAndSeen) {
    const V_t spots[] = {{{4, 0, 4}},   {{-4, 0, -4}},       {{-4, 0, 4}},   {{4, 0, -4}},
                         {{-8, 0, -8}}, {{-0.5f, 0, -7.5f}}, {{-20, 0, 12}}, {{12, 0, -20}}};
    const auto seen = [](const AiNpc* npc, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_NE(npc, nullptr);
        const V_t at = *npc->GetPosition();
        EXPECT_EQ(npc->mnCellX, AiSpatialMgr::Cell(at.x));
        EXPECT_EQ(npc->mnCellZ, AiSpatialMgr::Cell(at.z));
        EXPECT_TRUE(npc->TstFlags(AiSpatialReader::kFlagInGrid)) << "not in the grid";
        EXPECT_EQ(AiSpatialMgr::IsPositionClear(&at, 0.5f, 0, 0, nullptr), 0) << "its spot reads clear";
        const V_t asker{{at.x + 3, 0, at.z - 3}};
        EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&asker, 8, 0x40000000u), 0) << "no enemy near";
    };
    for (const V_t& spot : spots) {
        const std::string where = std::to_string(spot.x) + ", " + std::to_string(spot.z);
        AiNpc* npc = Spawn("corner", spot);
        ASSERT_NE(npc, nullptr) << where;
        ASSERT_TRUE(IsActive(npc)) << where;
        seen(npc, ("spawned at " + where).c_str());
        // let go (back to no cell) and spawned there again
        AiSpatialMgr::AiRemove(npc);
        AiManager::Update(kDt);
        AiNpc* again = Spawn("corner", spot);
        ASSERT_NE(again, nullptr) << where;
        seen(again, ("spawned again at " + where).c_str());
        AiSpatialMgr::AiRemove(again);
        AiManager::Update(kDt);

        Post post(spot, 1);
        AiSpatialMgr::ReaderAdd(&post);
        EXPECT_TRUE(post.TstFlags(AiSpatialReader::kFlagInGrid)) << "a reader at " << where;
        AiSpatialMgr::Refile(&post, &post.pos);
        EXPECT_TRUE(post.TstFlags(AiSpatialReader::kFlagInGrid)) << "a reader refiled at " << where;
        EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0, nullptr), 0) << "a reader at " << where;
        AiSpatialMgr::ReaderRemove(&post);
    }
}

TEST_F(AiTest, NpcsAreUpdatedFrozenOrRemovedByTheirDistanceFromTheCentre) {
    AiNpc* near = Spawn("near", V_t{{80, 0, 4}});   // 10 cells
    AiNpc* mid = Spawn("mid", V_t{{92, 0, 4}});     // 11 cells: spawned frozen, with no level of detail
    AiNpc* always = Spawn("always", V_t{{800, 0, 4}}, 4); // 100 cells, never frozen or removed
    ASSERT_NE(near, nullptr);
    EXPECT_TRUE(IsActive(near));
    EXPECT_TRUE(IsFrozen(mid));
    EXPECT_EQ(mid->mnLod, -1);
    EXPECT_TRUE(IsActive(always));
    // 30 cells away with priority 2 the request is given up; the NPC goes back.
    const int freeBefore = mgr->NumFree();
    Queue("far", V_t{{240, 0, 0}});
    Settle();
    EXPECT_EQ(mgr->NumFree(), freeBefore);
    EXPECT_EQ(AiSpatialMgr::FindAi(int(Key("far"))), nullptr);

    // Moving the near NPC to 17 cells removes it.
    near->GetPersonSim()->mvPos = V_t{{140, 0, 4}};
    AiManager::Update(kDt);
    EXPECT_EQ(AiSpatialMgr::FindAi(int(Key("near"))), nullptr);
    EXPECT_TRUE(IsActive(always));
}

TEST_F(AiTest, TheQueueServesRealPrioritiesFirstAndAQueuedNpcCanBeTakenBack) {
    AiNpc* low = Queue("zero", V_t{{2, 0, 2}}, 0);
    AiNpc* two = Queue("two", V_t{{4, 0, 4}}, 2);
    AiManager::Update(kDt); // an even frame: one spawn
    EXPECT_TRUE(IsActive(two));
    EXPECT_FALSE(IsActive(low));
    // Removing a queued NPC removes its request and frees it.
    const int freeBefore = mgr->NumFree();
    AiSpatialMgr::AiRemove(low);
    EXPECT_EQ(mgr->NumRequests(), 0);
    EXPECT_EQ(mgr->NumFree(), freeBefore + 1);
}

namespace {
int gResults[2];
void CountResult(AiNpc*, void*, int ok) {
    ++gResults[ok ? 1 : 0];
}
} // namespace

TEST_F(AiTest, AnOccupiedSpotMakesAKindFourRequestWaitOrWithAProbeGiveUp) {
    gResults[0] = gResults[1] = 0;
    AiNpc* first = Spawn("first", V_t{{2, 0, 2}}, 2, "grunt", AiSpatialMgr::kSpawnByPosition);
    ASSERT_TRUE(IsActive(first));
    // A physical NPC stands there: a second one on the same spot waits.
    AiNpc* second = Queue("second", V_t{{2, 0, 2}}, 2, "grunt", AiSpatialMgr::kSpawnByPosition, CountResult);
    for (int i = 0; i < 10; ++i)
        AiManager::Update(kDt);
    EXPECT_EQ(mgr->NumRequests(), 1);
    EXPECT_FALSE(IsActive(second));
    AiSpatialMgr::AiRemoveAllCreateRequests();
    // With a probe it is given up and told so once.
    Queue("third", V_t{{2, 0, 2}}, 2, "grunt", AiSpatialMgr::kSpawnByPosition, CountResult, nullptr, 1);
    Settle();
    EXPECT_EQ(gResults[0], 1);
    EXPECT_EQ(gResults[1], 0);
    // An NPC without physics does not block a spawn.
    Spawn("ghost", V_t{{20, 0, 2}});
    Queue("fourth", V_t{{20, 0, 2}}, 2, "grunt", AiSpatialMgr::kSpawnByPosition, CountResult);
    Settle();
    EXPECT_EQ(gResults[1], 1);
    (void)second;
}

// The cell (-1, -1), x and z in [-8, 0), is a cell like any other: the readers made there (before any
// refile, every reader's cell reads (-1, -1)) are filed in the grid and block the spot.
TEST_F(AiTest, AnNpcSpawnedInTheCellMinusOneIsFiledAndBlocksItsSpot) {
    for (const V_t at : {V_t{{4, 0, 4}}, V_t{{-4, 0, -4}}, V_t{{-4, 0, 4}}}) {
        SCOPED_TRACE(testing::Message() << at.x << " " << at.z);
        AiNpc* first = Spawn("first", at, 2, "grunt", AiSpatialMgr::kSpawnByPosition);
        ASSERT_TRUE(first && IsActive(first));
        EXPECT_TRUE(first->TstFlags(AiSpatialReader::kFlagInGrid));
        const V_t spot = *first->GetPosition();
        EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0, nullptr), 0);
        AiNpc* second = Queue("second", at, 2, "grunt", AiSpatialMgr::kSpawnByPosition);
        for (int i = 0; i < 10; ++i)
            AiManager::Update(kDt);
        EXPECT_FALSE(IsActive(second)) << "it waits for the spot";
        AiManager::Flush();
    }
}

TEST_F(AiTest, AFullPoolReclaimsTheLeastImportantOffScreenNpcFirst) {
    // 30 NPCs: priority 3 and 4 ones, one on-screen priority-1 and one off-screen priority-2 one.
    for (int i = 0; i < 28; ++i)
        Queue(("keep" + std::to_string(i)).c_str(), V_t{{float(i % 7) * 3, 0, float(i / 7) * 3}}, 3 + i % 2);
    AiNpc* onScreenLow = Queue("low", V_t{{25, 0, 25}}, 1);
    AiNpc* offScreenNormal = Queue("normal", V_t{{28, 0, 28}}, 2);
    Settle();
    ASSERT_EQ(mgr->NumFree(), 0);
    onScreenLow->GetPersonSim()->ClrFlag(PSF_CULLED);
    offScreenNormal->GetPersonSim()->SetFlag(PSF_CULLED);
    // Priority 2 asks: the first pass takes only off-screen NPCs, priority 1 before 2.
    ASSERT_NE(AiSpatialMgr::AiAlloc(int(Key("new")), 2), nullptr);
    EXPECT_EQ(AiSpatialMgr::FindAi(int(Key("normal"))), nullptr);
    EXPECT_NE(AiSpatialMgr::FindAi(int(Key("low"))), nullptr);
    // Priority 1 asks: the on-screen priority-1 NPC goes in the second pass.
    ASSERT_NE(AiSpatialMgr::AiAlloc(int(Key("new2")), 1), nullptr);
    EXPECT_EQ(AiSpatialMgr::FindAi(int(Key("low"))), nullptr);
    // Priorities 3 and 4 are never taken.
    EXPECT_EQ(AiSpatialMgr::AiAlloc(int(Key("new3")), 2), nullptr);
    EXPECT_EQ(mgr->NumActive(), 28);
}

TEST_F(AiTest, ARemovalRequestWaitsUntilTheNpcIsOffScreenForTwoSeconds) {
    AiNpc* npc = Spawn("shy", V_t{{4, 0, 4}});
    AiSpatialMgr::AiRemoveRequest(npc);
    AiSpatialMgr::AiRemoveRequest(npc);
    EXPECT_EQ(mgr->NumRemoveRequests(), 1);
    PersonSim* p = npc->GetPersonSim();
    for (int i = 0; i < 200; ++i) {
        p->ClrFlag(PSF_CULLED); // seen
        AiManager::Update(kDt);
    }
    EXPECT_TRUE(IsActive(npc));
    int frames = 0;
    while (IsActive(npc) && frames < 400) {
        p->SetFlag(PSF_CULLED);
        AiManager::Update(kDt);
        ++frames;
    }
    EXPECT_FALSE(IsActive(npc));
    EXPECT_NEAR(frames * kDt, 2.0f, 0.1f);
    EXPECT_EQ(mgr->NumRemoveRequests(), 0);
}

TEST_F(AiTest, PositionQueriesSeeWhatStandsThere) {
    AiNpc* npc = Spawn("solid", V_t{{4, 0, 4}}, 2, "grunt", AiSpatialMgr::kSpawnByPosition);
    AiNpc* ghost = Spawn("ghost", V_t{{12, 0, 4}});
    const V_t* own = npc->GetPosition();
    const V_t copy = *own;
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(own, 0.5f, 0, 0, nullptr), 1) << "the asker is not in its own way";
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&copy, 0.5f, 0, 0, nullptr), 0);
    const V_t ghostAt = *ghost->GetPosition();
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&ghostAt, 0.5f, 0, 0, nullptr), 0);
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&ghostAt, 0.5f, 0, AiSpatialReader::kFlagNoClearance, nullptr), 1);

    // Enemies: the grunts take the player's faction for their enemies; 20 units search 5 x 5 cells.
    const V_t asker{{4, 0, 4 + 18}}; // two cells from the NPC
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&asker, 20, 0x40000000u), 0);
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&asker, 20, 0x08000000u), 1) << "not their enemy";
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&asker, 7, 0x40000000u), 1) << "out of reach";
    // A wide search covers every cell its radius spans: 90 units reach 11 cells each way.
    const V_t far{{4, 0, 4 + 80}}; // ten cells from the NPC
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&far, 90, 0x40000000u), 0);
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&far, 70, 0x40000000u), 1) << "out of reach";
    // Dead NPCs never block.
    for (AiNpc* n : {npc, ghost}) {
        n->GetPersonSim()->mnState = PS_DEAD;
        n->GetPersonSim()->mnDeadPhase = 2;
    }
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&asker, 20, 0x40000000u), 1);

    // Readers of a type: an avoid post over the NPC.
    Post post(V_t{{4.5f, 0, 4}}, 1);
    EXPECT_EQ(AiSpatialMgr::IsReaderInsideType(npc, AiSpatialReader::SPATIALREADER_AVOID), 0);
    AiSpatialMgr::ReaderAdd(&post);
    EXPECT_EQ(AiSpatialMgr::IsReaderInsideType(npc, AiSpatialReader::SPATIALREADER_AVOID), 1);
    AiSpatialMgr::ReaderRemove(&post);
    EXPECT_FALSE(post.TstFlags(AiSpatialReader::kFlagInGrid));
}

// A flush empties the grid of every reader; those still registered are filed again at the next update,
// where they stand.
TEST_F(AiTest, AReaderStillRegisteredAfterAFlushIsFiledAgainWhereItStands) {
    Post post(V_t{{4.5f, 0, 4}}, 1);
    AiSpatialMgr::ReaderAdd(&post);
    const V_t spot{{4.5f, 0, 4.5f}};
    ASSERT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0, nullptr), 0);
    AiManager::Flush();
    AiManager::Update(kDt);
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0, nullptr), 0);
    AiSpatialMgr::ReaderRemove(&post);
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0, nullptr), 1);
}

TEST_F(AiTest, FlockingSteersPastTheReadersAhead) {
    AiNpc* npc = Spawn("walker", V_t{{4, 0, 4}});
    ASSERT_TRUE(IsActive(npc));
    PersonSim* p = npc->GetPersonSim();
    p->mvVelocity = V_t{{1, 0, 0}};
    npc->mVars.targetDir = V_t{{1, 0, 0}};
    // One post of radius 0.5 straight ahead, near enough to count (its gap below twice the NPC's radius),
    // blocks asin(0.001 + 1.1 / distance) + 0.035 radians either side.
    Post post(V_t{{5.4f, 0, 4}}, 0.5f);
    AiSpatialMgr::ReaderAdd(&post);
    mgr->mfFrameTime = kDt;
    mgr->CalculateFlockAdjustVel();
    ASSERT_TRUE(npc->mVars.flags & AiNpcVariables::kAvoidValid);
    const float half = std::asin(0.001f + 1.1f / 1.4f) + 0.035f;
    const float a = std::atan2(npc->mVars.avoidDirA.z, npc->mVars.avoidDirA.x);
    const float b = std::atan2(npc->mVars.avoidDirB.z, npc->mVars.avoidDirB.x);
    EXPECT_NEAR(std::fabs(a), half, 1e-3);
    EXPECT_NEAR(std::fabs(b), half, 1e-3);
    EXPECT_NEAR(a, -b, 1e-3);
    EXPECT_FALSE(post.TstFlags(AiSpatialReader::kFlagMarked));

    // A heading past the post: no interval holds it, the directions stay and the flag stays clear.
    const V_t keptA = npc->mVars.avoidDirA;
    npc->mVars.targetDir = V_t{{std::cos(1.2f), 0, std::sin(1.2f)}};
    mgr->CalculateFlockAdjustVel();
    EXPECT_FALSE(npc->mVars.flags & AiNpcVariables::kAvoidValid);
    EXPECT_EQ(npc->mVars.avoidDirA.x, keptA.x);
    // A standing NPC is not steered.
    npc->mVars.targetDir = V_t{{1, 0, 0}};
    p->mvVelocity = V_t{};
    mgr->CalculateFlockAdjustVel();
    EXPECT_FALSE(npc->mVars.flags & AiNpcVariables::kAvoidValid);
    AiSpatialMgr::ReaderRemove(&post);
}

TEST_F(AiTest, TwoReadersAheadStayListedOnlyWithoutRoomBetweenThem) {
    AiNpc* npc = Spawn("walker", V_t{{4, 0, 4}});
    npc->GetPersonSim()->mvVelocity = V_t{{1, 0, 0}};
    npc->mVars.targetDir = V_t{{1, 0, 0}};
    mgr->mfFrameTime = kDt;
    // Two posts of radius 0.3 ahead, at +-angle from the heading, the second a little farther.
    struct Case {
        float angle;
        bool steered; // both listed: one interval across the heading
    };
    for (const Case c : {Case{0.35f, true}, Case{1.22f, false}}) {
        Post a(V_t{{4 + 1.2f * std::cos(c.angle), 0, 4 + 1.2f * std::sin(c.angle)}}, 0.3f);
        Post b(V_t{{4 + 1.25f * std::cos(c.angle), 0, 4 - 1.25f * std::sin(c.angle)}}, 0.3f);
        AiSpatialMgr::ReaderAdd(&a);
        AiSpatialMgr::ReaderAdd(&b);
        npc->mVars.flags &= u16(~AiNpcVariables::kHeld);
        mgr->CalculateFlockAdjustVel();
        AiSpatialMgr::ReaderRemove(&a);
        AiSpatialMgr::ReaderRemove(&b);
        // With room between them only the farther post stays, and the way straight on is free.
        EXPECT_EQ((npc->mVars.flags & AiNpcVariables::kAvoidValid) != 0, c.steered) << c.angle;
        if (!c.steered) continue;
        const float left = std::atan2(npc->mVars.avoidDirA.z, npc->mVars.avoidDirA.x);
        const float right = std::atan2(npc->mVars.avoidDirB.z, npc->mVars.avoidDirB.x);
        EXPECT_GT(std::fabs(left - right), 2 * c.angle) << "one interval over both posts";
    }
}

// Two posts ahead with no room between them block the whole circle: the NPC is held, and the pass still
// finds the heading in an interval and chooses that interval's nearer free end.
TEST_F(AiTest, APairBlockingTheWholeCircleHoldsTheNpcAndStillChoosesASide) {
    AiNpc* npc = Spawn("walker", V_t{{4, 0, 4}});
    ASSERT_FLOAT_EQ(npc->GetRadius(), 0.5f);
    npc->GetPersonSim()->mvVelocity = V_t{{1, 0, 0}};
    npc->mVars.targetDir = V_t{{1, 0, 0}};
    // Posts of radius 1 at distance 1.25, at +-1.555 from the heading: each blocks asin(1) + 0.035 either
    // side, so the two intervals overlap at both ends and the heading lies in both, 0.0508 from an end.
    const float pi = 3.14159265f, c = 1.555f, half = pi / 2 + 0.035f;
    Post a(V_t{{4 + 1.25f * std::cos(c), 0, 4 + 1.25f * std::sin(c)}}, 1);
    Post b(V_t{{4 + 1.25f * std::cos(c), 0, 4 - 1.25f * std::sin(c)}}, 1);
    AiSpatialMgr::ReaderAdd(&a);
    AiSpatialMgr::ReaderAdd(&b);
    npc->mVars.avoidDirA = npc->mVars.avoidDirB = V_t{{9, 9, 9}};
    mgr->mfFrameTime = kDt;
    mgr->CalculateFlockAdjustVel();
    AiSpatialMgr::ReaderRemove(&a);
    AiSpatialMgr::ReaderRemove(&b);
    EXPECT_TRUE(npc->mVars.flags & AiNpcVariables::kHeld);
    ASSERT_TRUE(npc->mVars.flags & AiNpcVariables::kAvoidValid);
    const float primary = std::atan2(npc->mVars.avoidDirA.z, npc->mVars.avoidDirA.x);
    const float secondary = std::atan2(npc->mVars.avoidDirB.z, npc->mVars.avoidDirB.x);
    EXPECT_NEAR(std::fabs(primary), half - c, 1e-3) << "the end nearer the heading";
    EXPECT_NEAR(std::fabs(secondary), 2 * pi - half - c, 1e-3) << "the same interval's other end";
}

// ---- callbacks that take NPCs out while the pool walks its lists -----------------------------------

namespace {
AiNpc* gNeighbour = nullptr;
int gDeletes = 0;
// Takes the neighbour out too, and calls back into the manager.
void RemoveNeighbour(AiNpc* npc, void*) {
    ++gDeletes;
    if (AiNpc* n = gNeighbour) {
        gNeighbour = nullptr;
        AiSpatialMgr::AiRemove(n);
    }
    AiSpatialMgr::AiRemove(npc);
    AiSpatialMgr::FindAi(0);
}
// A death callback that removes its own NPC.
void RemoveSelf(AiNpc* npc, void*) {
    AiSpatialMgr::AiRemove(npc);
}
} // namespace

TEST_F(AiTest, CallbacksThatRemoveTheirNpcOrItsNeighbourLeaveThePoolWhole) {
    AiNpc* a = Spawn("a", V_t{{2, 0, 2}});
    AiNpc* b = Spawn("b", V_t{{6, 0, 2}});
    AiNpc* c = Spawn("c", V_t{{10, 0, 2}});
    ASSERT_TRUE(IsActive(a) && IsActive(b) && IsActive(c));
    gDeletes = 0;
    gNeighbour = b;
    a->mVars.nativeDeleteCallback = RemoveNeighbour;
    // Far away, a is removed by the frame's walk; its callback takes b out as well.
    a->GetPersonSim()->mvPos = V_t{{400, 0, 2}};
    AiManager::Update(kDt);
    EXPECT_EQ(gDeletes, 1);
    EXPECT_FALSE(IsActive(a));
    EXPECT_FALSE(IsActive(b));
    EXPECT_TRUE(IsActive(c));
    // A death callback that removes its NPC, run from the NPC's own update.
    c->mVars.nativeDeathCallback = RemoveSelf;
    c->GetPersonSim()->mnState = PS_DEAD;
    c->GetPersonSim()->mnDeadPhase = 2;
    for (int i = 0; i < 3; ++i)
        AiManager::Update(kDt);
    EXPECT_EQ(mgr->NumActive() + mgr->NumDying(), 0);
    EXPECT_EQ(mgr->NumFree(), AiSpatialMgr::kMaxNpcs);
    // A flush whose delete callbacks remove further NPCs.
    AiNpc* d = Spawn("d", V_t{{2, 0, 2}});
    AiNpc* e = Spawn("e", V_t{{6, 0, 2}});
    gNeighbour = e;
    d->mVars.nativeDeleteCallback = RemoveNeighbour;
    e->mVars.nativeDeleteCallback = RemoveNeighbour;
    AiManager::Flush();
    EXPECT_EQ(mgr->NumFree(), AiSpatialMgr::kMaxNpcs);
}

namespace {
AiNpc* gTakenOut = nullptr;
// A death callback that takes another dying NPC out of the pool.
void RemoveAnother(AiNpc*, void*) {
    if (AiNpc* n = gTakenOut) {
        gTakenOut = nullptr;
        AiSpatialMgr::AiRemove(n);
    }
}
} // namespace

TEST_F(AiTest, ADyingNpcWhoseDeathRemovesAnotherDyingOneIsUpdatedOnceThatFrame) {
    AiNpc* npcs[] = {Spawn("a", V_t{{2, 0, 2}}), Spawn("b", V_t{{6, 0, 2}}), Spawn("c", V_t{{10, 0, 2}})};
    for (AiNpc* n : npcs) {
        ASSERT_TRUE(IsActive(n));
        n->GetPersonSim()->mnState = PS_DEAD;
        n->GetPersonSim()->mnDeadPhase = 2;
        n->GetPersonSim()->SetFlag(PSF_CULLED); // each update counts the frame's time as off screen
        n->mfOffscreenTime = 0;
    }
    // The frame's walk moves them to the dying list, then walks it from its end: the death of the last
    // listed takes out the first, whose slot the last then takes.
    const int last = mgr->mnActive - 1;
    ASSERT_EQ(last, 2);
    AiNpc* remover = mgr->mapActive[0]; // the active walk lists them in reverse
    gTakenOut = mgr->mapActive[last];
    remover->mVars.nativeDeathCallback = RemoveAnother;
    AiNpc* middle = mgr->mapActive[1];
    AiManager::Update(kDt);
    ASSERT_EQ(gTakenOut, nullptr) << "the death ran";
    ASSERT_EQ(mgr->NumDying(), 2);
    EXPECT_FLOAT_EQ(remover->mfOffscreenTime, kDt) << "updated once";
    EXPECT_FLOAT_EQ(middle->mfOffscreenTime, kDt);
    AiManager::Update(kDt);
    EXPECT_FLOAT_EQ(remover->mfOffscreenTime, 2 * kDt) << "and once the next frame";
    EXPECT_FLOAT_EQ(middle->mfOffscreenTime, 2 * kDt);
}

TEST_F(AiTest, AnAvoidComponentStaysOutOfTheGridUntilSwitchedOn) {
    AiAvoidComponent avoid(0, nullptr, nullptr);
    avoid.Params().radius = 2;
    avoid.Params().onMessage = Key("on");
    avoid.Init();
    EXPECT_EQ(mgr->NumReaders(), 0);
    avoid.Message(int(Key("on")));
    avoid.Message(int(Key("on")));
    EXPECT_EQ(mgr->NumReaders(), 1) << "a repeated message changes nothing";
    avoid.TurnOff();
    EXPECT_EQ(mgr->NumReaders(), 0);

    // A map controller whose startOn is 0 deactivates its portals at reset; with 1 it does nothing.
    AiMapCtrlComponent ctrl(0, nullptr, nullptr);
    static const u32 list[3] = {2, 11, 12};
    ctrl.Params().portals = Ptr32_Pack(list);
    PersistenceMgr* store = GameState::GetMissionPersistence();
    store->Clear();
    ctrl.PersistenceReset();
    EXPECT_EQ(store->NumRecords(), 2);
    for (u32 key : {11u, 12u}) {
        const void* rec = store->Load(key);
        ASSERT_NE(rec, nullptr) << key;
        EXPECT_EQ(*static_cast<const u32*>(rec), 0u) << "closed";
    }
    AiMapCtrlComponent on(0, nullptr, nullptr);
    on.Params().startOn = 1;
    on.Params().portals = Ptr32_Pack(list);
    store->Clear();
    on.PersistenceReset();
    EXPECT_EQ(store->NumRecords(), 0);
}

// "aicreate": its NPC comes only while the camera is near; one already bearing its name is adopted; a
// killed NPC stays away until the component is switched on again, one removed otherwise comes back when
// the component respawns; the messages take the NPC away; the saved word holds the switch and the death.
TEST_F(AiTest, ACreateComponentSpawnsNearTheCameraAndBringsBackOnlyWhatWasNotKilled) {
    auto body = PlaceAt(4, 4);
    AiCreateComponent create(0, body.get(), nullptr);
    AiCreateParams& p = create.Params();
    p.actorname = Key("made");
    p.aiclass = Key("grunt");
    p.person = Key("npc");
    p.character = Key("c0");
    p.prio = Key("normal");
    p.respawn = 1;
    p.spawnFlags = AiSpatialMgr::kSpawnNonPhysical | AiSpatialMgr::kSpawnByPosition;
    p.stopMessage = Key("stop");
    p.offMessage = Key("off");
    create.Init();
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) {
            create.Update(kDt);
            AiManager::Update(kDt);
        }
    };
    auto made = [] { return AiSpatialMgr::FindAi(int(Cinder::Crc32("made").Value())); };

    step(5);
    EXPECT_EQ(made(), nullptr) << "not switched on";
    create.TurnOn();
    mgr->SetLodCentreForTest(V_t{{4 + 40 * AiSpatialMgr::kCellSize, 0, 4}});
    step(5);
    EXPECT_EQ(made(), nullptr) << "the camera is far";
    mgr->SetLodCentreForTest(V_t{{-300000.0f, 0, 4}}); // its cell at the end of the cells' range
    for (int i = 0; i < 3; ++i) {
        create.Update(kDt);
        EXPECT_EQ(create.mpNpc, nullptr) << "the camera is farther still";
        AiManager::Update(kDt);
    }
    mgr->SetLodCentreForTest(V_t{{4, 0, 4}});
    step(5);
    AiNpc* npc = made();
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(create.mpNpc, npc);
    EXPECT_TRUE(IsActive(npc));
    EXPECT_EQ(npc->GetPersonSim()->mvPos.x, 4.0f) << "at its entity";

    AiSpatialMgr::AiRemove(npc);
    EXPECT_EQ(create.mpNpc, nullptr);
    step(5);
    npc = made();
    ASSERT_NE(npc, nullptr) << "removed without dying: it comes back";
    EXPECT_EQ(create.mpNpc, npc);

    // Killed: it stays away, whatever respawn says, until switched on again.
    npc->GetPersonSim()->mnState = PS_DEAD;
    npc->GetPersonSim()->mnDeadPhase = 2;
    step(2);
    AiSpatialMgr::AiRemove(npc);
    EXPECT_EQ(create.mpNpc, nullptr);
    u8 saved[4] = {9, 9, 9, 9};
    EXPECT_EQ(create.PersistenceSave(saved), saved + 4);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 1) << "died";
    EXPECT_EQ(saved[2] | saved[3], 0);
    step(10);
    EXPECT_EQ(made(), nullptr);
    create.TurnOn();
    step(5);
    npc = made();
    ASSERT_NE(npc, nullptr);

    // The stop message asks for the removal, the off message removes at once; both switch off. A saved
    // word of 1 switches the component on again, one of 0 off.
    create.Message(int(Key("stop")));
    EXPECT_EQ(create.mpNpc, nullptr);
    EXPECT_EQ(create.mbEnabled, 0);
    ASSERT_EQ(made(), npc) << "in view it stays until it is out of sight";
    AiSpatialMgr::AiRemove(npc);
    step(5);
    EXPECT_EQ(made(), nullptr);
    const u8 on[4] = {1, 0, 0, 0}, off[4] = {0, 0, 0, 0};
    create.PersistenceLoad(const_cast<u8*>(on));
    step(5);
    ASSERT_NE(made(), nullptr) << "a saved switch that is on brings it back";
    create.Message(int(Key("off")));
    EXPECT_EQ(made(), nullptr);
    create.PersistenceLoad(const_cast<u8*>(off));
    step(5);
    EXPECT_EQ(made(), nullptr);
    EXPECT_EQ(create.mbEnabled, 0);

    // Without respawn an NPC removed by distance does not come back.
    p.respawn = 0;
    create.TurnOn();
    step(5);
    npc = made();
    ASSERT_NE(npc, nullptr);
    AiSpatialMgr::AiRemove(npc);
    step(5);
    EXPECT_EQ(made(), nullptr);

    // A second component of the same name, switched on while the NPC is there, adopts it.
    create.TurnOn();
    step(5);
    npc = made();
    ASSERT_NE(npc, nullptr);
    const int active = mgr->NumActive();
    {
        AiCreateComponent twin(0, body.get(), nullptr);
        twin.Params() = p;
        twin.TurnOn();
        EXPECT_EQ(twin.mpNpc, npc);
        twin.Update(kDt);
        AiManager::Update(kDt);
        EXPECT_EQ(mgr->NumActive(), active) << "no second NPC";
        // The first lets it go: it neither makes another nor takes the twin's away.
        EXPECT_EQ(create.mpNpc, nullptr);
        create.Update(kDt);
        AiManager::Update(kDt);
        EXPECT_EQ(mgr->NumActive(), active);
        create.TurnOff(1);
        EXPECT_EQ(made(), npc);
        AiSpatialMgr::AiRemove(npc);
        EXPECT_EQ(twin.mpNpc, nullptr) << "its removal is told to the one that holds it";
    }
}
