// The city manager: cell validation, view order, drawing, permanent and dynamic objects, bad
// streaming and the fixed lists.
#include <gtest/gtest.h>

#include "core/hash_fixed.h"
#include "core/stream/city_cell_query.h"
#include "core/job.h"
#include "core/stream/iop_streamer.h"
#include "tests/core/stream/city_fixture.h"
#include "tests/support/report_capture.h"

TEST(CityMgrViewOrder, QuadrantsFollowTheViewDirection) {
    struct Case {
        float x, z;
        int order[4];
    };
    const Case cases[] = {
        {1, 0.1f, {0, 1, 3, 2}},  {0.1f, 1, {1, 0, 2, 3}},   {1, 1, {1, 0, 2, 3}},
        {1, -0.1f, {0, 3, 1, 2}}, {0.1f, -1, {3, 0, 2, 1}},  {-1, 0.1f, {2, 1, 3, 0}},
        {-0.1f, 1, {1, 2, 0, 3}}, {-1, -0.1f, {2, 3, 1, 0}}, {-0.1f, -1, {3, 2, 0, 1}},
        {0, 0, {3, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        V_t d{};
        d.x = c.x, d.z = c.z;
        int order[4];
        CityMgr::ViewOrderFor(d, order);
        EXPECT_EQ(std::vector<int>(order, order + 4), std::vector<int>(c.order, c.order + 4))
            << c.x << ", " << c.z;
    }
}

TEST_F(CityTest, ThePlayerBetweenStreamedCellsKeepsTheCurrentCell) {
    Build();
    Start(0, 0);
    V_t outside = Centre(0, 0);
    outside.x = -30; // west of the city
    for (int i = 0; i < 5; ++i)
        Frame(outside);
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(0, 0));
    EXPECT_EQ(List()->NumQueued(), 0);
    // On the border, within the tolerance, the player is still inside.
    V_t border = Centre(0, 0);
    border.x = 40.05f;
    Frame(border);
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(0, 0));
}

TEST_F(CityTest, EnteringACornerCellStepsThroughACommonPhysicalNeighbour) {
    Build();
    Start(0, 0);
    // (1, 1) is a corner neighbour of (0, 0); (1, 0) and (0, 1) are physical neighbours of both,
    // (0, 1) the last of them in (0, 0)'s list.
    Frame(Centre(1, 1));
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(0, 1));
    ASSERT_TRUE(Settle(Centre(1, 1)));
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(1, 1));
}

TEST_F(CityTest, EnteringACornerCellDirectlyWhenTheCommonNeighbourIsNotActive) {
    CityGenOptions o;
    o.cellsX = 2;
    o.cellsZ = 2;
    Build(o);
    Start(0, 0);
    // (0, 1), the last common physical neighbour in (0, 0)'s list, is taken out of the list.
    List()->Remove(CityCellRef{Cell(0, 1), 1, {}});
    ASSERT_EQ(Iterator(Cell(0, 1)), nullptr);
    Frame(Centre(1, 1));
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(1, 1));
}

TEST_F(CityTest, DrawingStopsAtThreeHundredObjectsAndMarksEachOnce) {
    CityGenOptions o;
    o.cellsX = 1;
    o.cellsZ = 1;
    o.boxesPerCell = 340;
    Build(o);
    Start(0, 0);
    ASSERT_EQ(NumObjects(), 341);
    for (u32 i = 0; i < grid->count; ++i) {
        auto* look = static_cast<test_components::TestComp*>(
            GridDefinition_Row(grid, i)->container->GetComponentByName(int(test_components::Name("look"))));
        ASSERT_NE(look, nullptr);
        look->mvRender = 1;
    }
    auto marked = [&] {
        int n = 0;
        for (u32 i = 0; i < grid->count; ++i)
            n += GridDefinition_Row(grid, i)->passMark == city->GetMgr()->GetPassMark();
        return n;
    };
    city->RenderCell();
    EXPECT_EQ(marked(), 300);
    // A dynamic object already drawn by the cell walk is not drawn again; the ground (an extra
    // object, not in a view) is drawn as a dynamic object.
    CityGridInstance* ground = Row("city_ground_0_0");
    CityMgrPub::SetObjectDynamicState(ground, 1);
    CityMgrPub::SetObjectDynamicState(ground, 1);
    EXPECT_EQ(HashFixed_NumEntries(city->GetMgr()->GetDynamicObjects()), 1u);
    city->RenderCell();
    EXPECT_EQ(ground->passMark, city->GetMgr()->GetPassMark());
    EXPECT_EQ(marked(), 301);
    CityMgrPub::SetObjectDynamicState(ground, 0);
    EXPECT_EQ(HashFixed_NumEntries(city->GetMgr()->GetDynamicObjects()), 0u);
}

TEST_F(CityTest, ARecordWithTwoViewsDrawsOnlyThoseViews) {
    CityGenOptions o;
    o.cellsX = 1;
    o.cellsZ = 1;
    o.boxesPerCell = 8;
    o.views = 2;
    Build(o);
    Start(0, 0);
    for (const V_t& dir : {Dir(1, 0.1f), Dir(-1, -0.1f)}) {
        Frame(Centre(0, 0), dir);
        city->RenderCell();
        int n = 0;
        for (u32 i = 0; i < grid->count; ++i)
            n += GridDefinition_Row(grid, i)->passMark == city->GetMgr()->GetPassMark();
        // Facing +x the first two quadrants (0, 1) are the record's; facing -x the first (2) is missing
        // and counts as finished, the second (3) too: nothing is drawn.
        EXPECT_EQ(n, dir.x > 0 ? 8 : 0);
    }
}

// A record may list views past the four quadrants; only the quadrants are made, so the others must
// not hold the city busy: it settles, and its shutdown ends.
TEST_F(CityTest, ViewsPastTheQuadrantsKeepNeitherTheCityNorItsShutdownWaiting) {
    CityGenOptions o;
    o.cellsX = 2;
    o.cellsZ = 1;
    o.extraViews = 4;
    Build(o);
    Start(0, 0);
    EXPECT_GT(NumObjects(), 0);
    EXPECT_TRUE(ShutDown());
}

TEST_F(CityTest, PermanentObjectsAreMadeWhenReadyAndGoWhenRemoved) {
    Build();
    Start(0, 0);
    // A box of a cell that is not active: its object comes from the permanent hold alone.
    const u32 key = Cinder::Crc32("city_box_2_2_0").Value();
    const u32 missing = Cinder::Crc32("nosuchinstance").Value();
    const u32 keys[] = {key, missing};
    city->AddPermanentObjects(2, keys);
    EXPECT_EQ(city->GetMgr()->NumPendingPermanent(), 1); // the missing one is found nowhere
    for (int i = 0; i < 20 && city->GetMgr()->NumPendingPermanent(); ++i)
        Frame(Centre(0, 0));
    CityGridInstance* row = GridDefinition_FindInstanceIndex(grid, key);
    EXPECT_EQ(row->refCount, 1);
    EXPECT_NE(row->container.get(), nullptr);
    city->RemovePermanentObjects(1, keys);
    EXPECT_EQ(row->refCount, 0);
    EXPECT_EQ(row->container.get(), nullptr);
    EXPECT_EQ(StreamMgr::FindEntry(key, STREAM_TYPE_INSTANCE), nullptr);
}

TEST_F(CityTest, PermanentObjectsRemovedBeforeTheyArriveLeaveTheRowsAlone) {
    Build();
    Start(0, 0);
    const u32 key = Cinder::Crc32("city_box_2_2_1").Value();
    city->AddPermanentObjects(1, &key);
    ASSERT_EQ(city->GetMgr()->NumPendingPermanent(), 1);
    city->RemovePermanentObjects(1, &key); // still pending: no reference of the row to give back
    EXPECT_EQ(city->GetMgr()->NumPendingPermanent(), 0);
    EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, key)->refCount, 0);
    ASSERT_TRUE(Settle(Centre(0, 0)));
}

// Removing a permanent object gives back only what adding it took: a key never added, or removed
// already, leaves the live entry and the row of the cell that shows its object alone.
TEST_F(CityTest, RemovingAPermanentObjectReleasesOnlyWhatAddingItTook) {
    Build();
    Start(0, 0);
    const u32 key = Cinder::Crc32("city_box_0_0_0").Value(); // shown by the current cell
    CityGridInstance* row = GridDefinition_FindInstanceIndex(grid, key);
    ASSERT_NE(row, nullptr);
    ComponentContainer* object = row->container;
    ASSERT_NE(object, nullptr);
    const int refs = row->refCount;
    StreamDataEntry* entry = StreamMgr::FindEntry(key, STREAM_TYPE_INSTANCE);
    ASSERT_NE(entry, nullptr);
    const int entryRefs = entry->GetRefCount();
    for (bool added : {false, true}) {
        SCOPED_TRACE(added ? "removed twice" : "never added");
        if (added) {
            city->AddPermanentObjects(1, &key);
            for (int i = 0; i < 20 && city->GetMgr()->NumPendingPermanent(); ++i)
                Frame(Centre(0, 0));
            EXPECT_EQ(row->refCount, refs + 1);
            EXPECT_EQ(entry->GetRefCount(), entryRefs + 1);
            city->RemovePermanentObjects(1, &key);
        }
        ReportCapture reports;
        city->RemovePermanentObjects(1, &key);
        EXPECT_NE(gReports.find("no permanent object"), std::string::npos);
        EXPECT_EQ(row->refCount, refs);
        EXPECT_EQ(entry->GetRefCount(), entryRefs);
        EXPECT_EQ(row->container.get(), object);
    }
    ASSERT_TRUE(Settle(Centre(0, 0)));
    EXPECT_EQ(row->container.get(), object);
}

// A cell whose destruction stopped part way (its budget ran out) and that makes its objects again
// gets back every object it had released.
TEST_F(CityTest, APartlyDestroyedCellMakesItsReleasedObjectsAgain) {
    CityGenOptions o;
    o.views = 1;
    o.boxesPerCell = 8;
    o.sharedInstances = false; // every box is its cell's alone
    Build(o);
    Start(0, 0);
    CityGridCellIterator* it = Iterator(Cell(0, 0));
    ASSERT_NE(it, nullptr);
    const int held = CityGridCellIterator_NumHeld(it);
    for (int budget : {1, 3}) {
        SCOPED_TRACE(budget);
        ASSERT_EQ(CityGridCellIterator_DestroyView(it, 0, budget), -1);
        ComponentContainerMgr::Update(kDt); // the objects nothing holds go
        EXPECT_EQ(CityGridCellIterator_CreateView(it, 0, 1000), budget);
        EXPECT_EQ(CityGridCellIterator_NumHeld(it), held);
        EXPECT_EQ(CityGridCellIterator_NumPending(it), 0);
        for (CityGridInstance* r : Rows(0, 0))
            EXPECT_NE(r->container.get(), nullptr) << std::hex << r->key;
    }
    ASSERT_TRUE(Settle(Centre(0, 0)));
}

namespace {
std::vector<int> gBad;

// A frame while the drive holds every read: the disc thread serves nothing (its reads would wait for
// the drive), the request thread still queues.
void StalledFrame(CityMgrPub* city, const V_t& pos) {
    city->Update(1.0f / 60, pos, V_t{});
    StreamMgr::Update(1.0f / 60);
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    streamHost_RunRequestThread();
    ComponentContainerMgr::Update(1.0f / 60);
}
void OnBadStreaming(int raised, void*) {
    gBad.push_back(raised);
}
} // namespace

TEST_F(CityTest, ChangesQueuedBehindAStalledDiscRaiseBadStreamingUntilCreationEnds) {
    Build();
    Start(0, 0);
    gBad.clear();
    city->SetBadStreamingCB(OnBadStreaming, nullptr);
    // Three cell changes in a row while nothing can be read.
    for (auto [x, z] : {std::pair{1, 0}, {1, 1}, {0, 1}})
        for (int i = 0; i < 3; ++i)
            StalledFrame(city.get(), Centre(x, z));
    EXPECT_EQ(gBad, std::vector<int>{1});
    EXPECT_TRUE(List()->IsBadStreaming());
    ASSERT_TRUE(Settle(Centre(0, 1)));
    EXPECT_EQ(gBad, (std::vector<int>{1, 0}));
    EXPECT_FALSE(List()->IsBadStreaming());
    EXPECT_EQ(CellIteratorList::m_gnNotCreatedCells, 0);
}

namespace {
int gInWorld = 1;
int InWorld(void*) {
    return gInWorld;
}
} // namespace

TEST_F(CityTest, AnOvertakenChangeWhileThePlayerIsOutOfTheWorldRaisesBadStreaming) {
    Build();
    Start(0, 0);
    gBad.clear();
    gInWorld = 0;
    city->SetBadStreamingCB(OnBadStreaming, nullptr);
    city->SetIsPlayerInWorldCB(InWorld, nullptr);
    StalledFrame(city.get(), Centre(1, 0));
    StalledFrame(city.get(), Centre(1, 1)); // overtakes the first change before its objects were made
    StalledFrame(city.get(), Centre(1, 1));
    EXPECT_EQ(gBad, std::vector<int>{1});
    gInWorld = 1;
    ASSERT_TRUE(Settle(Centre(1, 1)));
    EXPECT_EQ(gBad, (std::vector<int>{1, 0}));
}

TEST_F(CityTest, TheFixedListsRefuseWhatTheyCannotHold) {
    // 56 cells: more than the 50 pending cells the list holds.
    CityGenOptions o;
    o.cellsX = 8;
    o.cellsZ = 7;
    o.boxesPerCell = 0;
    o.sharedInstances = false;
    Build(o);
    for (int z = 0; z < 7; ++z)
        for (int x = 0; x < 8; ++x)
            List()->Add(CityCellRef{Cell(x, z), 0, {}});
    EXPECT_EQ(List()->NumPending(), CellIteratorList::kMaxPending);
    EXPECT_NE(Reports().find("cells pending"), std::string::npos);
    // The view order keeps at most 8 entries.
    const int order[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    List()->SetViewOrder(10, order);
    List()->DeleteCellData();
    EXPECT_EQ(List()->NumPending(), 0);
}

TEST_F(CityTest, ASpawnWhileThePlayerStandsInANeighbourEndsInThatCell) {
    Build();
    // The spawn cell is (0, 0) but the player already stands in (1, 0): he enters it as soon as it is
    // active.
    city->SetStartCellID(Cell(0, 0));
    ASSERT_TRUE(Settle(Centre(1, 0)));
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(1, 0));
    for (auto [x, z] : {std::pair{1, 0}, {0, 0}, {2, 0}, {1, 1}})
        for (CityGridInstance* row : Rows(x, z))
            EXPECT_NE(row->container.get(), nullptr);
}

TEST_F(CityTest, ACellListingMoreNeighboursThanTheQueuesHoldIsCutWithAReport) {
    CityGenOptions o;
    o.cellsX = 1;
    o.cellsZ = 1;
    o.phantomNeighbours = 60;
    Build(o);
    Start(0, 0);
    // The cell and 40 of its neighbours fit the queue of 41; none of those is found.
    EXPECT_NE(Reports().find("lists 60 neighbours: 20 of them are left out"), std::string::npos) << Reports();
    EXPECT_NE(Reports().find("is found nowhere"), std::string::npos);
    EXPECT_EQ(Active(), std::set<u32>{Cell(0, 0)});
    EXPECT_EQ(List()->NumPending(), 0);
    for (CityGridInstance* row : Rows(0, 0))
        EXPECT_NE(row->container.get(), nullptr);
}

TEST_F(CityTest, ASpawnElsewhereTearsTheOldNeighbourhoodDown) {
    Build();
    Start(0, 0);
    EXPECT_EQ(city->IsPlayerOutdoor(), 1);
    city->SetStartCellID(Cell(2, 2));
    for (CityGridInstance* row : Rows(0, 0))
        EXPECT_EQ(row->refCount, 0);
    ASSERT_TRUE(Settle(Centre(2, 2)));
    EXPECT_EQ(Active(), (std::set<u32>{Cell(2, 2), Cell(1, 2), Cell(2, 1), Cell(1, 1)}));
    for (CityGridInstance* row : Rows(0, 0))
        EXPECT_EQ(row->container.get(), nullptr);
    for (CityGridInstance* row : Rows(2, 2))
        EXPECT_NE(row->container.get(), nullptr);
}
