// The generated 3 x 3 city streamed around a walking player.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/stream/city_cell_query.h"
#include "tests/core/stream/city_fixture.h"

namespace {
std::set<u32> Keys(std::initializer_list<u32> keys) {
    return std::set<u32>(keys);
}
} // namespace

TEST_F(CityTest, StartingLoadsTheNeighbourhoodAndMakesThePhysicalCellsObjects) {
    Build();
    Start(0, 0);
    EXPECT_EQ(Active(), Keys({Cell(0, 0), Cell(1, 0), Cell(0, 1), Cell(1, 1)}));
    EXPECT_EQ(List()->GetActive(0), Iterator(Cell(0, 0))); // the current cell first
    EXPECT_EQ(List()->NumPhysical(), 3);
    EXPECT_FALSE(CityGridCellIterator_isPhysical(Iterator(Cell(1, 1))));
    for (auto [x, z] : {std::pair{0, 0}, {1, 0}, {0, 1}})
        for (CityGridInstance* row : Rows(x, z)) {
            EXPECT_GT(row->refCount, 0);
            EXPECT_NE(row->container.get(), nullptr);
        }
    // The corner cell only has its data: its own boxes have no object.
    EXPECT_EQ(Row("city_box_1_1_0")->refCount, 0);
    EXPECT_EQ(Row("city_box_1_1_0")->container.get(), nullptr);
    EXPECT_NE(StreamMgr::FindEntry(Row("city_box_1_1_0")->key, STREAM_TYPE_INSTANCE), nullptr); // prestreamed
}

namespace {
// Per frame: the rows that got their object and those whose last reference went.
struct FrameLog {
    std::vector<std::vector<u32>> made, dropped;
};
} // namespace

class CityWalkTest : public CityTest {
  protected:
    // Frames at the position until settled, logging the rows' objects made and counts fallen to 0.
    FrameLog Walk(const V_t& pos, const V_t& dir = Dir(1, 0.1f)) {
        FrameLog log;
        std::vector<u16> before(grid->count);
        std::vector<bool> had(grid->count);
        for (u32 i = 0; i < grid->count; ++i) {
            before[i] = GridDefinition_Row(grid, i)->refCount;
            had[i] = GridDefinition_Row(grid, i)->container != nullptr;
        }
        for (int f = 0; f < 600; ++f) {
            Frame(pos, dir);
            log.made.emplace_back();
            log.dropped.emplace_back();
            for (u32 i = 0; i < grid->count; ++i) {
                CityGridInstance* row = GridDefinition_Row(grid, i);
                const bool has = row->container != nullptr;
                if (has && !had[i]) log.made.back().push_back(row->key);
                if (before[i] && !row->refCount) log.dropped.back().push_back(row->key);
                had[i] = has;
                before[i] = row->refCount;
            }
            if (f > 2 && city->isIdle() && city->IsCityLoaded() && List()->NumQueued() == 0 &&
                !StreamMgr::IsCellChangePending())
                return log;
        }
        ADD_FAILURE() << "the city did not settle";
        return log;
    }
    static size_t MaxPerFrame(const std::vector<std::vector<u32>>& frames) {
        size_t n = 0;
        for (const auto& f : frames)
            n = std::max(n, f.size());
        return n;
    }
    static std::vector<u32> All(const std::vector<std::vector<u32>>& frames) {
        std::vector<u32> all;
        for (const auto& f : frames)
            all.insert(all.end(), f.begin(), f.end());
        return all;
    }
    u32 Key(const std::string& name) const { return Cinder::Crc32(name.c_str()).Value(); }
};

TEST_F(CityWalkTest, WalkingAcrossCellsLoadsTheNewNeighbourhoodAndReleasesTheOldWithinBudgets) {
    CityGenOptions o;
    o.createBudget = 3;
    o.removeBudget = 2;
    Build(o);
    Start(0, 0);

    // Into the middle of the bottom row: the corner cell (1, 1) turns physical, the far column arrives.
    const FrameLog east = Walk(Centre(1, 0));
    EXPECT_EQ(city->GetMgr()->GetCurrentRef().key, Cell(1, 0));
    EXPECT_EQ(Active(), Keys({Cell(0, 0), Cell(1, 0), Cell(2, 0), Cell(0, 1), Cell(1, 1), Cell(2, 1)}));
    EXPECT_EQ(List()->NumPhysical(), 4);
    EXPECT_LE(MaxPerFrame(east.made), 3u); // the entered cell's creation budget
    // (0, 1) is a corner neighbour now: only its objects go.
    for (u32 k : All(east.dropped)) {
        bool listed = false;
        for (CityGridInstance* row : Rows(0, 1))
            listed = listed || row->key == k;
        EXPECT_TRUE(listed);
    }
    for (auto [x, z] : {std::pair{1, 0}, {0, 0}, {2, 0}, {1, 1}})
        for (CityGridInstance* row : Rows(x, z))
            EXPECT_NE(row->container.get(), nullptr);
    // Made in the order of the active cells (the current one, then physical cells by key), each cell's
    // views in view order (facing +x: quadrants 0, 1, 3, 2) and its extra objects last.
    const std::vector<u32> made = All(east.made);
    ASSERT_FALSE(made.empty());
    auto place = [&](u32 key) {
        static const int kRank[4] = {0, 1, 3, 2};
        for (const CityGenInstance& inst : gen->Instances()) {
            if (inst.key != key || inst.cells.size() != 1) continue;
            const CityGenCell& c = gen->Cells()[size_t(inst.cells[0])];
            int order = 0;
            while (order < List()->NumOfActive() &&
                   CityGridCellIterator_CellID(List()->GetActive(order)) != c.key)
                ++order;
            for (int v = 0; v < 4; ++v)
                for (u16 r : c.views[size_t(v)])
                    if (GridDefinition_Row(grid, r)->key == key) return order * 10 + kRank[v];
            return order * 10 + 9;
        }
        return -1; // a border instance: made by whichever of its cells came first
    };
    // Frame by frame (within a frame the log follows the grid's rows).
    int count = 0, last = -1;
    for (const auto& f : east.made) {
        int lo = 1 << 30, hi = -1;
        for (u32 k : f)
            if (place(k) >= 0) {
                lo = std::min(lo, place(k));
                hi = std::max(hi, place(k));
                ++count;
            }
        if (hi < 0) continue;
        EXPECT_LE(last, lo);
        last = hi;
    }
    EXPECT_EQ(count, 10); // the far cell's and the corner cell's own objects

    // Into the corner: the first column leaves; the corner cell brings no first-part data, so the old
    // objects go within its removal budget.
    ASSERT_NE(gen->Cells()[size_t(gen->CellIndex(2, 0))].flags & 32, 0);
    std::vector<u32> held;
    for (u32 i = 0; i < grid->count; ++i)
        if (GridDefinition_Row(grid, i)->refCount) held.push_back(GridDefinition_Row(grid, i)->key);
    const FrameLog corner = Walk(Centre(2, 0));
    EXPECT_EQ(Active(), Keys({Cell(1, 0), Cell(2, 0), Cell(1, 1), Cell(2, 1)}));
    EXPECT_FALSE(CityGridCellIterator_isPhysical(Iterator(Cell(1, 1))));
    // The corner cell (1, 1), no longer physical, loses its own objects two a frame; the cell that
    // left goes at the retired cells' 50 a frame once it is done.
    std::set<u32> cornerOwn;
    for (const CityGenInstance& inst : gen->Instances())
        if (inst.cells == std::vector<int>{gen->CellIndex(1, 1)}) cornerOwn.insert(inst.key);
    int cornerFrames = 0;
    for (const auto& f : corner.dropped) {
        const size_t n =
            size_t(std::count_if(f.begin(), f.end(), [&](u32 k) { return cornerOwn.count(k) != 0; }));
        EXPECT_LE(n, 2u);
        cornerFrames += n ? 1 : 0;
    }
    EXPECT_GE(cornerFrames, int(cornerOwn.size() + 1) / 2);
    // Every object no physical cell lists any more is gone.
    std::set<u32> kept;
    for (auto [x, z] : {std::pair{2, 0}, {1, 0}, {2, 1}})
        for (CityGridInstance* row : Rows(x, z))
            kept.insert(row->key);
    std::vector<u32> expect;
    for (u32 k : held)
        if (!kept.count(k)) expect.push_back(k);
    std::vector<u32> dropped = All(corner.dropped);
    std::sort(dropped.begin(), dropped.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(dropped, expect);
    for (u32 k : expect) {
        EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, k)->container.get(), nullptr);
        EXPECT_EQ(NumContainersNamed(k), 0);
    }
}

TEST_F(CityWalkTest, AnInstanceSharedByNeighboursIsMadeOnceAndStaysWhenOneCellLeaves) {
    // A row of four cells; (2, 0) brings first-part data, so entering it waits for its transition
    // read, and the cell that left is destroyed within that change.
    CityGenOptions o;
    o.cellsX = 4;
    o.cellsZ = 1;
    Build(o);
    Start(0, 0);
    CityGridInstance* shared = Row("city_shared_0_0_x"); // on the border of (0, 0) and (1, 0)
    ASSERT_NE(shared->container.get(), nullptr);
    EXPECT_EQ(shared->refCount, Listings("city_shared_0_0_x", 0, 0) + Listings("city_shared_0_0_x", 1, 0));
    EXPECT_EQ(NumContainersNamed(shared->key), 1);
    ComponentContainer* object = shared->container;
    Walk(Centre(1, 0));
    Walk(Centre(2, 0)); // (0, 0) leaves and is destroyed while (1, 0) holds the border instance
    EXPECT_EQ(Iterator(Cell(0, 0)), nullptr);
    EXPECT_EQ(List()->FindCell(Cell(0, 0)), nullptr);
    EXPECT_EQ(Row("city_ground_0_0")->container.get(), nullptr);
    EXPECT_EQ(shared->refCount, Listings("city_shared_0_0_x", 1, 0));
    EXPECT_EQ(shared->container.get(), object);
    EXPECT_EQ(NumContainersNamed(shared->key), 1);
}

TEST_F(CityWalkTest, ACellInBothNeighbourhoodsKeepsItsIteratorAndTurnsPhysicalInPlace) {
    Build();
    Start(0, 0);
    CityGridCellIterator* corner = Iterator(Cell(1, 1));
    ASSERT_NE(corner, nullptr);
    EXPECT_FALSE(CityGridCellIterator_isPhysical(corner));
    Walk(Centre(1, 0));
    EXPECT_EQ(Iterator(Cell(1, 1)), corner);
    EXPECT_TRUE(CityGridCellIterator_isPhysical(corner));
    EXPECT_NE(Row("city_box_1_1_0")->container.get(), nullptr);
}

TEST_F(CityWalkTest, GoingBackAndForthEmptiesTheChangeQueueAndReportsAtOnce) {
    Build();
    Start(0, 0);
    CellIteratorList* list = List();
    int a = -1, b = -1;
    for (int i = 0; i < list->NumOfActive(); ++i) {
        const u32 k = CityGridCellIterator_CellID(list->GetActive(i));
        if (k == Cell(0, 0)) a = i;
        if (k == Cell(1, 0)) b = i;
    }
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The changes as the city reports them, without a frame in between.
    EXPECT_EQ(list->OnCellChanged(b, 0), 1); // A -> B
    StreamMgr::SetGameCell(Cell(1, 0), Cell(0, 0));
    ASSERT_EQ(list->NumQueued(), 1);
    EXPECT_EQ(list->OnCellChanged(a, Cell(0, 0)), 1); // B -> A: the cell before
    StreamMgr::SetGameCell(Cell(0, 0), Cell(1, 0));
    ASSERT_EQ(list->NumQueued(), 1);
    EXPECT_EQ(list->GetQueued(0), list->GetActive(a));
    EXPECT_EQ(CellIteratorList::m_gnNotCreatedCells, 0);
    EXPECT_FALSE(list->IsBadStreaming());
    Walk(Centre(0, 0));
    EXPECT_EQ(list->NumQueued(), 0);
}

TEST_F(CityWalkTest, ACellThatComesBackBeforeItsObjectsWentTakesItsOldIteratorBack) {
    Build();
    Start(0, 0);
    Walk(Centre(1, 0));
    CityGridCellIterator* left = Iterator(Cell(0, 0));
    ASSERT_NE(left, nullptr);
    Frame(Centre(2, 0)); // (0, 0) leaves the neighbourhood ...
    EXPECT_EQ(Iterator(Cell(0, 0)), nullptr);
    EXPECT_EQ(List()->NumRetired(), 2);
    Walk(Centre(1, 0)); // ... and is back before its objects were destroyed
    EXPECT_EQ(Iterator(Cell(0, 0)), left);
    for (CityGridInstance* row : Rows(0, 0))
        EXPECT_NE(row->container.get(), nullptr);
}

TEST_F(CityWalkTest, ACreationBudgetOfThreeMakesTenNewObjectsInFourFrames) {
    // A row of three cells: walking from the first into the middle brings the third, whose ten own
    // objects (nine boxes and the ground) are new and whose border instance the middle cell holds.
    CityGenOptions o;
    o.cellsX = 3;
    o.cellsZ = 1;
    o.boxesPerCell = 9;
    o.createBudget = 3;
    Build(o);
    Start(0, 0);
    const u32 border = Key("city_shared_1_0_x");
    ASSERT_NE(Row("city_shared_1_0_x")->container.get(), nullptr);
    const FrameLog log = Walk(Centre(1, 0));
    std::vector<size_t> counts;
    for (const auto& f : log.made)
        if (!f.empty()) counts.push_back(f.size());
    EXPECT_EQ(counts, (std::vector<size_t>{3, 3, 3, 1}));
    for (CityGridInstance* row : Rows(2, 0))
        EXPECT_NE(row->container.get(), nullptr);
    EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, border)->refCount,
              Listings("city_shared_1_0_x", 1, 0) + Listings("city_shared_1_0_x", 2, 0)); // joined free of charge
}

namespace {
int NumMade(const std::vector<CityGridInstance*>& rows) {
    int n = 0;
    for (const CityGridInstance* r : rows)
        n += r->container ? 1 : 0;
    return n;
}
} // namespace

// From the centre of the city into (1, 0): its side neighbours (0, 0) and (2, 0) turn physical and
// are made one object a frame, one after the other.
class CityHalfMadeTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        CityGenOptions o;
        o.boxesPerCell = 8; // two per view
        o.sharedInstances = false;
        o.createBudget = 1;
        Build(o);
        Start(1, 1);
    }
    // Frames in (1, 0) until one of the two is nearly made and the other not begun: the x of that
    // other one, or -1.
    int NearlyMakeOne() {
        const auto west = Rows(0, 0), east = Rows(2, 0);
        for (int f = 0; f < 600; ++f) {
            Frame(Centre(1, 0));
            if (NumMade(west) + 3 >= int(west.size()) && NumMade(east) == 0) return 2;
            if (NumMade(east) + 3 >= int(east.size()) && NumMade(west) == 0) return 0;
        }
        return -1;
    }
};

// The player walks on into the cell not begun: it gets every one of its objects, from its first view.
TEST_F(CityHalfMadeTest, ACellEnteredWhileAnotherIsHalfMadeGetsAllOfItsObjects) {
    const int later = NearlyMakeOne();
    ASSERT_GE(later, 0);
    ASSERT_TRUE(List()->IsCreating()) << "the first one is not finished";
    const auto entered = Rows(later, 0);
    EXPECT_TRUE(Settle(Centre(later, 0))) << "the list never becomes idle";
    EXPECT_EQ(NumMade(entered), int(entered.size()));
    EXPECT_TRUE(ShutDown()) << "the city waits for objects nobody makes";
}

// The cell being made leaves the active cells: the cell that comes to its place is made whole.
TEST_F(CityHalfMadeTest, ACellThatLeavesWhileHalfMadeLeavesTheNextOneWhole) {
    const int later = NearlyMakeOne();
    ASSERT_GE(later, 0);
    List()->Remove(CityCellRef{Cell(2 - later, 0), 1, {}});
    const auto next = Rows(later, 0);
    EXPECT_TRUE(Settle(Centre(1, 0))) << "the list never becomes idle";
    EXPECT_EQ(NumMade(next), int(next.size()));
    EXPECT_TRUE(ShutDown());
}

TEST_F(CityWalkTest, AfterTheShutdownEveryRowIsFreeAndTheStreamMemoryEmpty) {
    Build();
    Start(0, 0);
    Walk(Centre(1, 0));
    Walk(Centre(1, 1));
    ASSERT_GT(NumObjects(), 0);
    ASSERT_GT(StreamMgr::GetMemory()->GetNumEntriesInPools(), 0);
    int frames = 0;
    ASSERT_TRUE(ShutDown(&frames));
    EXPECT_GT(frames, 1);
    EXPECT_EQ(StreamMgr::GetNumDelayed(), 0);
    for (u32 i = 0; i < grid->count; ++i) {
        EXPECT_EQ(GridDefinition_Row(grid, i)->refCount, 0);
        EXPECT_EQ(GridDefinition_Row(grid, i)->container.get(), nullptr);
    }
    EXPECT_EQ(ComponentContainerMgr::GetFirst(), nullptr);
    EXPECT_EQ(StreamMgr::GetMemory()->GetNumEntriesInPools(), 0);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}

TEST_F(CityWalkTest, AnObjectsPersistentStateSurvivesItsCellLeavingAndComingBack) {
    // The city objects keep their state: made persistent, under their instance's name.
    const std::string xml = "<archetype name=\"cityobject\" persistent=\"yes\">"
                            "<component name=\"look\" type=\"testcomp\"/></archetype>";
    ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    Build();
    Start(0, 0);
    auto look = [&](const char* name) -> test_components::TestComp* {
        ComponentContainer* c = Row(name)->container.get();
        return c ? static_cast<test_components::TestComp*>(
                       c->GetComponentByType(int(test_components::kTestType)))
                 : nullptr;
    };
    ASSERT_NE(look("city_box_0_0_0"), nullptr);
    EXPECT_EQ(look("city_box_0_0_0")->mvState, 7); // nothing saved yet: reset
    look("city_box_0_0_0")->mvState = 42;
    // Far enough that the cell leaves the neighbourhood and its objects go.
    Walk(Centre(1, 0));
    Walk(Centre(2, 0));
    Walk(Centre(2, 1));
    ASSERT_EQ(Row("city_box_0_0_0")->container.get(), nullptr);
    Walk(Centre(1, 0));
    Walk(Centre(0, 0));
    ASSERT_NE(look("city_box_0_0_0"), nullptr);
    EXPECT_EQ(look("city_box_0_0_0")->mvState, 42);
}
