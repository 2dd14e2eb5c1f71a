// Navigation cells, sector queries and the time-sliced path search, over cells written by the
// toolkit's nav-cell builder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/ai_spatial_reader.h"
#include "ai/map_area.h"
#include "ai/map_cell_mgr.h"
#include "ai/map_path_search.h"
#include "core/script/script_mgr.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "tools/lib/nav_cell_writer.h"

namespace {

constexpr u32 kCellA = 0x00010000, kCellB = 0x00020000;

class NavTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(1024, 256, 1024));
        GameState::GetMissionPersistence()->Clear();
        MapCellMgr::Create();
    }
    void TearDown() override {
        MapCellMgr::Destroy();
        GameState::GetMissionPersistence()->Clear();
        DScriptMgr::Destroy();
    }
    static MapCellData* Read(const NavCellW& c) {
        const std::vector<uint8_t> blob = c.Build();
        return MapCellData_Read(blob.data(), u32(blob.size()), "test");
    }
    static void Install(const NavCellW& c) {
        MapCellData* d = Read(c);
        ASSERT_NE(d, nullptr);
        MapCellMgr::AddResolvedCellForTest(d);
    }
    // A corridor of n unit-wide boxes along +x in one cell, joined by 1-unit portals.
    static NavCellW Corridor(int n, u32 key = kCellA) {
        NavCellW c;
        c.key = key;
        c.min = {0, -5, -1};
        c.max = {float(n), 5, 2};
        for (int i = 0; i < n; ++i)
            c.AddBox(float(i), 0, float(i + 1), 1);
        for (int i = 0; i + 1 < n; ++i)
            c.Connect(uint16_t(i), uint16_t(i + 1), {float(i + 1), 0, 0}, {float(i + 1), 0, 1});
        return c;
    }
    // Runs the request to its end through the manager's queue.
    static void Run(MRAPath* r) {
        ASSERT_EQ(MapCellMgr::AddMapRequest(r), 1);
        for (int i = 0; i < 200 && !r->IsDone(); ++i)
            MapCellMgr::Update(1.0f / 60);
    }
    static V_t P(float x, float y, float z) { return V_t{{x, y, z}}; }
};

TEST_F(NavTest, SectorQueriesFollowTheFacesOfTheSectors) {
    Install(Corridor(3));
    const struct {
        V_t at;
        int sector; // -1: none
    } cases[] = {
        {P(0.5f, 0, 0.5f), 0},
        {P(1.0f, 0, 0.5f), 0},    // on the shared face: the first of the two
        {P(1.5f, 0, 0.5f), 1},
        {P(1.7f, 0, -0.3f), 1},   // within 0.5 outside: the nearest
        {P(1.7f, 0, -0.6f), -1},  // 0.5 and more outside: none
        {P(9.0f, 0, 0.5f), -1},   // outside every loaded cell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + " " + std::to_string(c.at.z));
        const int id = MapArea_SectorFind(&c.at, 0);
        EXPECT_EQ(id, c.sector < 0 ? -1 : int(kCellA | u32(c.sector)));
    }
    Plane_t g{};
    ASSERT_EQ(MapArea_GetGndPlane(&g, kCellA | 1), 1);
    EXPECT_FLOAT_EQ(g.y, 1.0f) << "the ground faces up";
    EXPECT_EQ(MapArea_GetGndPlane(&g, kCellB | 1), 0) << "a cell not loaded has no ground";
    const V_t far = P(2.5f, 0, 0.5f), near = P(1.5f, 0, 0.5f);
    EXPECT_EQ(MapArea_Clear2Position(kCellA | 0, &near), 1) << "a neighbour";
    EXPECT_EQ(MapArea_Clear2Position(kCellA | 0, &far), 0) << "two sectors away, path or not";
    // in no sector, though the search falls back to the nearest one within half a unit
    const V_t off = P(1.7f, 0, -0.3f);
    EXPECT_EQ(MapArea_Clear2Position(kCellA | 1, &off), 0) << "off the mesh beside its own sector";
    EXPECT_EQ(MapArea_Clear2Position(kCellA | 0, &off), 0) << "off the mesh beside a neighbour";
}

// A cell round the origin, of key 0 (its first sector's id is 0): a box in each quadrant is found where it
// lies, and sector 0 is a sector like any other.
TEST_F(NavTest, SectorsInEveryQuadrantAreFoundAndSectorZeroIsOne) {
    NavCellW c;
    c.key = 0;
    c.min = {-2, -5, -2};
    c.max = {2, 5, 2};
    c.AddBox(-1, -1, 0, 0);
    c.AddBox(0, -1, 1, 0);
    c.AddBox(-1, 0, 0, 1);
    c.AddBox(0, 0, 1, 1);
    c.Connect(0, 1, {0, 0, -1}, {0, 0, 0});
    Install(c);
    const struct {
        V_t at;
        int sector;
    } cases[] = {{P(-0.5f, 0, -0.5f), 0},
                 {P(0.5f, 0, -0.5f), 1},
                 {P(-0.5f, 0, 0.5f), 2},
                 {P(0.5f, 0, 0.5f), 3},
                 {P(-1.8f, 0, -1.8f), -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.at.x) + " " + std::to_string(k.at.z));
        EXPECT_EQ(MapArea_SectorFind(&k.at, 0), k.sector);
        EXPECT_NE(MapCellMgr::GetCell(&k.at), nullptr);
    }
    Plane_t g{};
    EXPECT_EQ(MapArea_GetGndPlane(&g, 0u), 1) << "sector 0 of cell 0";
    EXPECT_NE(MapCellMgr::GetCell(u32(0)), nullptr);
    const V_t next = P(0.5f, 0, -0.5f), across = P(0.5f, 0, 0.5f);
    EXPECT_EQ(MapArea_Clear2Position(0u, &next), 1) << "its neighbour";
    EXPECT_EQ(MapArea_Clear2Position(0u, &across), 0);
}

// The walk toward a target beyond the sector's wall stops half a unit short of the wall it meets first;
// a target inside the sector, or a sector not loaded, gives no stop (0).
TEST_F(NavTest, AWalkOutOfTheSectorStopsHalfAUnitShortOfItsWall) {
    NavCellW c;
    c.key = kCellA;
    c.min = {0, -5, 0};
    c.max = {10, 5, 10};
    c.AddBox(0, 0, 10, 10);
    Install(c);
    const struct {
        const char* what;
        V_t from, to, stop; // stop.y < 0: none
    } cases[] = {
        {"east through x = 10", P(5, 0, 5), P(15, 0, 5), P(9.5f, 0, 5)},
        {"north through z = 10", P(2, 0, 4), P(2, 0, 24), P(2, 0, 9.5f)},
        {"west through x = 0, the target high above", P(6, 0, 3), P(-2, 7, 3), P(0.5f, 0, 3)},
        {"into the corner", P(5, 0, 5), P(15, 0, 15), P(10 - 0.3536f, 0, 10 - 0.3536f)},
        {"a target inside", P(5, 0, 5), P(8, 0, 8), P(0, -1, 0)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const float f = MapArea_PositionOnSectorSide(kCellA | 0, &k.from, &k.to);
        if (k.stop.y < 0) {
            EXPECT_EQ(f, 0);
            continue;
        }
        ASSERT_GT(f, 0);
        ASSERT_LE(f, 1);
        EXPECT_NEAR(k.from.x + (k.to.x - k.from.x) * f, k.stop.x, 1e-3f);
        EXPECT_NEAR(k.from.z + (k.to.z - k.from.z) * f, k.stop.z, 1e-3f);
    }
    const V_t a = P(5, 0, 5), b = P(15, 0, 5);
    EXPECT_EQ(MapArea_PositionOnSectorSide(kCellB | 0, &a, &b), 0) << "a cell not loaded";
}

TEST_F(NavTest, JumpLinksAndExcludedAreasHoldNoPoint) {
    NavCellW c = Corridor(2);
    c.sectors[1].kind = 2;
    NavSectorW jump;
    jump.kind = 1;
    jump.centre = {0.5f, 0, 9};
    jump.linked = {kCellA | 0};
    c.sectors.push_back(jump);
    Install(c);
    const V_t in1 = P(1.5f, 0, 0.5f);
    u32 id = 0;
    EXPECT_EQ(MapArea_SectorCloseBy(&in1, &id), 0) << "no sector holds it";
    EXPECT_EQ(id, kCellA | 1) << "but the excluded area's centre is the nearest";
    Plane_t g{};
    EXPECT_EQ(MapArea_GetGndPlane(&g, kCellA | 1), 0);
    EXPECT_EQ(MapArea_GetGndPlane(&g, kCellA | 2), 0);
}

TEST_F(NavTest, APortalIsCrossedAwayFromItsEnds) {
    const V_t from = P(-2, 0, -5), to = P(-2, 0, 5);
    MapAreaPortalNew narrow{P(0, 0, 0), P(0.8f, 0, 0), 0};
    V_t at;
    MapArea_SmoothPath(&at, &narrow, &from, &to);
    EXPECT_NEAR(at.x, 0.4f, 1e-5f) << "a narrow portal at its middle";
    MapAreaPortalNew wide{P(0, 0, 0), P(3, 0, 0), 0};
    for (float x : {-4.0f, 1.0f, 2.0f, 7.0f}) {
        const V_t a = P(x, 0, -5), b = P(x, 0, 5);
        MapArea_SmoothPath(&at, &wide, &a, &b);
        EXPECT_GE(at.x, 0.5f - 1e-5f);
        EXPECT_LE(at.x, 2.5f + 1e-5f);
    }
}

TEST_F(NavTest, TheSearchFindsTheWayThroughOpenPortalsOnly) {
    Install(Corridor(4));
    MRAPath* r = MRAPath::Create();
    ASSERT_NE(r, nullptr);
    MRAPath::AStarPath path[12];
    const V_t a = P(0.5f, 0, 0.5f), b = P(3.5f, 0, 0.5f);
    s8 last = 0;

    r->Setup(path, 12, kCellA | 0, kCellA | 3, &a, &b);
    Run(r);
    ASSERT_TRUE(r->GetResult(&last));
    ASSERT_EQ(last, 3) << "goal and three portals";
    EXPECT_EQ(path[0].sector, kCellA | 3);
    EXPECT_EQ(path[0].slot, 0xFFFFu);
    EXPECT_EQ(path[3].sector, kCellA | 0) << "the walker starts at the start sector";

    r->Setup(path, 12, kCellA | 1, kCellA | 1, &a, &b);
    Run(r);
    ASSERT_TRUE(r->GetResult(&last));
    EXPECT_EQ(u8(last), 255) << "same sector: nothing to walk";

    r->Setup(path, 12, kNoSector, kCellA | 1, &a, &b);
    EXPECT_TRUE(r->IsDone() || (Run(r), r->IsDone()));
    EXPECT_FALSE(r->GetResult(&last)) << "no start sector fails";

    // the only way runs through a closed portal
    MapAreaData* area = MapCellMgr::GetCellArea(kCellA);
    MapArea_PortalDeactivate(&area->portals[1]);
    r->Setup(path, 12, kCellA | 0, kCellA | 3, &a, &b);
    Run(r);
    EXPECT_FALSE(r->GetResult(&last));
    MRAPath::Destroy(r);
}

TEST_F(NavTest, ALongWayComesBackInParts) {
    Install(Corridor(22));
    MRAPath* r = MRAPath::Create();
    MRAPath::AStarPath path[12];
    const V_t a = P(0.5f, 0, 0.5f), b = P(21.5f, 0, 0.5f);
    r->Setup(path, 12, kCellA | 0, kCellA | 21, &a, &b);
    Run(r);
    s8 last = 0;
    ASSERT_TRUE(r->GetResult(&last));
    EXPECT_EQ(last, 11) << "twelve entries";
    EXPECT_FALSE(r->IsComplete());
    EXPECT_NE(path[0].sector, kCellA | 21) << "no goal entry in a first part";
    EXPECT_EQ(path[11].sector, kCellA | 0);
    MRAPath::Destroy(r);
}

TEST_F(NavTest, PortalsOfTwoCellsWithTheSameIndexAreTwoNodes) {
    // cell A: sectors 0 | 1, cell B: sectors 0 | 1, side by side along x; both cells number their
    // portals from 0, so the way crosses A's portal 0, the border and B's portal 0
    NavCellW a = Corridor(2, kCellA), b = Corridor(2, kCellB);
    for (auto& s : b.sectors)
        for (auto& p : s.planes)
            if (p.nx != 0) p.w += p.nx * 2;
    b.min = {2, -5, -1};
    b.max = {4, 5, 2};
    b.portals[0] = {{3, 0, 0}, {3, 0, 1}, 0};
    a.ConnectOut(1, b.Id(0), {2, 0, 0}, {2, 0, 1});
    b.ConnectOut(0, a.Id(1), {2, 0, 0}, {2, 0, 1});
    Install(a);
    Install(b);
    MRAPath* r = MRAPath::Create();
    MRAPath::AStarPath path[12];
    const V_t from = P(0.5f, 0, 0.5f), to = P(3.5f, 0, 0.5f);
    r->Setup(path, 12, kCellA | 0, kCellB | 1, &from, &to);
    Run(r);
    s8 last = 0;
    ASSERT_TRUE(r->GetResult(&last));
    EXPECT_EQ(last, 3) << "goal and three portals";
    MRAPath::Destroy(r);
}

// Searches over a grid of cells whose border portals each cell keeps a copy of: every way found
// starts in the start sector and steps from sector to neighbour, never straight back across a border.
TEST_F(NavTest, WaysAcrossCellBordersLeadBackToTheStart) {
    NavGridOptions o;
    o.cellsX = 3;
    o.cellsZ = 2;
    o.cellSize = 12;
    o.obstacles = {{5, 3, 7, 9}, {15, 14, 22, 16}, {28, 2, 30, 20}, {10, 19, 13, 22}};
    o.cellKey = [](int x, int z) { return u32(x + 1 + 4 * z) << 16; };
    const std::vector<NavCellW> cells = NavGrid_Build(o);
    std::vector<u32> ids;
    std::vector<V_t> centres;
    for (const NavCellW& c : cells) {
        Install(c);
        for (size_t i = 0; i < c.sectors.size(); ++i) {
            ids.push_back(c.Id(u16(i)));
            centres.push_back(P(c.sectors[i].centre[0], 0, c.sectors[i].centre[2]));
        }
    }
    MRAPath* r = MRAPath::Create();
    MRAPath::AStarPath path[12];
    int found = 0, asked = 0;
    for (size_t a = 0; a < ids.size(); a += 2)
        for (size_t b = 1; b < ids.size(); b += 3) {
            if (ids[a] == ids[b]) continue;
            r->Setup(path, 12, ids[a], ids[b], &centres[a], &centres[b]);
            Run(r);
            ++asked;
            s8 last = 0;
            if (!r->GetResult(&last) || last < 0) continue;
            ++found;
            SCOPED_TRACE(testing::Message() << std::hex << ids[a] << " -> " << ids[b]);
            EXPECT_EQ(path[last].sector, ids[a]) << "the walker starts where the NPC stands";
            for (int i = last; i > 0; --i) {
                const MapAreaSectorNew* s = MapArea_GetSector(path[i].sector);
                ASSERT_NE(s, nullptr);
                ASSERT_LT(path[i].slot, s->portalCount);
                EXPECT_EQ(s->neighbours[path[i].slot], path[i - 1].sector) << "entry " << i << " leads on";
                if (i >= 2) {
                    EXPECT_NE(path[i].sector, path[i - 2].sector) << "entry " << i << " goes back";
                }
            }
        }
    EXPECT_GT(asked, 50);
    EXPECT_EQ(found, asked) << "the grid is joined: every search finds its way";
    MRAPath::Destroy(r);
}

// A request that counts the steps it is given.
class CountingRequest : public MapReqBase {
  public:
    void Update(int steps) override { given += steps; }
    void Render() override {}
    int given = 0;
};

TEST_F(NavTest, TheRequestsShareThirtyStepsAFrame) {
    for (int n : {1, 2, 7}) {
        SCOPED_TRACE(n);
        std::vector<CountingRequest> reqs{size_t(n)};
        for (auto& r : reqs)
            MapCellMgr::AddMapRequest(&r);
        MapCellMgr::Update(1.0f / 60);
        for (auto& r : reqs)
            EXPECT_EQ(r.given, 30 / n);
        reqs[0].mnStatus = MapReqBase::STATUS_DONE;
        MapCellMgr::Update(1.0f / 60);
        EXPECT_EQ(MapCellMgr::RequestCount(), n - 1) << "a finished request leaves the queue";
        for (auto& r : reqs)
            MapCellMgr::RemoveMapRequest(&r);
    }
}

TEST_F(NavTest, AClosedPortalStaysClosedWhenItsCellComesBack) {
    NavCellW c = Corridor(2);
    c.refs.push_back({0x1234, 0});
    Install(c);
    ASSERT_EQ(MapCellMgr::GetCellArea(kCellA)->portals[0].closed, 0);
    MapCellMgr::DeactivatePortal(0x1234);
    EXPECT_EQ(MapCellMgr::GetCellArea(kCellA)->portals[0].closed, 1);
    MapCellMgr::Destroy();
    MapCellMgr::Create();
    Install(c);
    EXPECT_EQ(MapCellMgr::GetCellArea(kCellA)->portals[0].closed, 1) << "the mission remembers";
    GameState::GetMissionPersistence()->Clear();
    MapCellMgr::PersistenceUpdate();
    EXPECT_EQ(MapCellMgr::GetCellArea(kCellA)->portals[0].closed, 0) << "no record: open again";
}

TEST_F(NavTest, APortalsRecordIsABigEndianWordAndOneOfAnotherSizeIsRefused) {
    static std::string log;
    log.clear();
    OSHost_SetReportHook([](const char* s) { log += s; });
    NavCellW c = Corridor(2);
    c.refs.push_back({0x1234, 0});
    Install(c);
    PersistenceMgr* store = GameState::GetMissionPersistence();
    unsigned size = 0;
    MapCellMgr::ActivatePortal(0x1234);
    const u8* rec = static_cast<const u8*>(store->Load(0x1234, &size));
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(rec[0] | rec[1] | rec[2], 0);
    EXPECT_EQ(rec[3], 1) << "open: the word 1, big-endian";
    // A record the map never writes (one byte, saying closed) is refused: the portal stays as it was.
    store->Clear();
    *static_cast<u8*>(store->Save(0x1234, 1)) = 0;
    MapCellMgr::Destroy();
    MapCellMgr::Create();
    Install(c);
    EXPECT_EQ(MapCellMgr::GetCellArea(kCellA)->portals[0].closed, 0);
    EXPECT_NE(log.find("00001234"), std::string::npos) << log;
    OSHost_SetReportHook(nullptr);
}

TEST_F(NavTest, SwitchableRecordsFollowTheMissionStoreWhenItIsApplied) {
    NavCellW c = Corridor(2);
    c.switchFlags = {0x01, 0x0e | 0x01, 0x00};
    c.switchRefs = {{0x77, 0}, {0x88, 1}, {0x77, 2}}; // two records share a key
    Install(c);
    const MapCellData* d = MapCellMgr::GetCell(kCellA);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->switchFlags.size(), 3u);
    EXPECT_EQ(d->switchFlags[1], 0x0f) << "as stored until the store is applied";
    auto store = [](u32 key, u32 v) { __builtin_memcpy(GameState::GetMissionPersistence()->Save(key, 4), &v, 4); };
    store(0x77, 0);
    store(0x88, 1);
    MapCellMgr::PersistenceUpdate();
    EXPECT_EQ(d->switchFlags[0], 0x0f) << "recorded 0: switched off, the other bits kept";
    EXPECT_EQ(d->switchFlags[2], 0x0e);
    EXPECT_EQ(d->switchFlags[1], 0x01) << "recorded non-zero: on";
    GameState::GetMissionPersistence()->Clear();
    MapCellMgr::PersistenceUpdate();
    EXPECT_EQ(d->switchFlags[0], 0x01) << "no record: on";
    EXPECT_EQ(d->switchFlags[2], 0x00);
}

TEST_F(NavTest, ABrokenCellIsRefusedWithAReport) {
    static std::string log;
    log.clear();
    OSHost_SetReportHook([](const char* text) { log += text; });
    const std::vector<uint8_t> good = Corridor(3).Build();
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() - 9));
    EXPECT_EQ(MapCellData_Read(cut.data(), u32(cut.size()), "cut"), nullptr);
    NavCellW bad = Corridor(3);
    bad.sectors[0].portals[0] = 99; // past the portals
    std::vector<uint8_t> b = bad.Build();
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "index"), nullptr);
    NavCellW nan = Corridor(3);
    nan.sectors[1].planes[2].w = std::nanf("");
    b = nan.Build();
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "nan"), nullptr);
    NavCellW sw = Corridor(3);
    sw.switchFlags = {0};
    sw.switchRefs = {{0x77, 1}}; // past the records
    b = sw.Build();
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "switch"), nullptr);
    // finite but huge: ground heights and costs would overflow
    for (float NavPlaneW::*f : {&NavPlaneW::w, &NavPlaneW::ny}) {
        NavCellW huge = Corridor(3);
        huge.sectors[1].planes[0].*f = 3.4e38f;
        b = huge.Build();
        EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "huge"), nullptr);
    }
    NavCellW tiny = Corridor(3);
    tiny.sectors[2].planes[3].nx = 1e-30f; // no direction
    b = tiny.Build();
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "tiny"), nullptr);
    NavCellW upright = Corridor(3);
    upright.sectors[0].planes[0] = {1, 0, 0, 0}; // a wall for a floor
    b = upright.Build();
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "upright"), nullptr);
    sw.switchRefs = {{0x77, 0}};
    b = sw.Build();
    b[0x40 + 0x0b] = 9; // nine references claimed
    EXPECT_EQ(MapCellData_Read(b.data(), u32(b.size()), "switch"), nullptr);
    OSHost_SetReportHook(nullptr);
    EXPECT_NE(log.find("navigation cell switch refused: a switchable reference past the records"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("navigation cell cut refused"), std::string::npos) << log;
    EXPECT_NE(log.find("navigation cell nan refused"), std::string::npos) << log;
}

TEST(NavGrid, TheWalkableGroundLeavesTheObstaclesOut) {
    NavGridOptions o;
    o.cellsX = 2;
    o.cellsZ = 1;
    o.cellSize = 10;
    o.obstacles = {{4, 4, 6, 6}};
    const std::vector<NavCellW> cells = NavGrid_Build(o);
    ASSERT_EQ(cells.size(), 2u);
    for (const NavSectorW& s : cells[0].sectors) {
        const float x0 = -s.planes[2].w, x1 = s.planes[3].w, z0 = -s.planes[4].w, z1 = s.planes[5].w;
        EXPECT_FALSE(x0 < 6 + o.margin && x1 > 4 - o.margin && z0 < 6 + o.margin && z1 > 4 - o.margin)
            << "a sector overlaps the obstacle";
    }
    int across = 0;
    for (const NavSectorW& s : cells[0].sectors)
        for (uint32_t n : s.neighbours)
            across += (n & 0x7fff0000u) == cells[1].key;
    EXPECT_GT(across, 0) << "the two cells are joined";
}

} // namespace

namespace ai_nav_edges_test {

// A reader standing still at a point, a circle of its radius or an outline of hull points.
class Standing final : public AiSpatialReader {
  public:
    Standing(V_t at, float radius) : AiSpatialReader(SPATIALREADER_NPC), at(at), radius(radius) {}
    const V_t* GetPosition() const override { return &at; }
    float GetAngle() const override { return angle; }
    const V_t* GetVelocity() const override { return &still; }
    float GetRadius() const override { return radius; }
    const HullPoint* GetHullPoints() const override { return hull.empty() ? nullptr : hull.data(); }
    int GetNumOfHullPoints() const override { return int(hull.size()); }
    V_t at, still{};
    float radius, angle = 0;
    std::vector<HullPoint> hull;
};

// The square sector 0 < x, z < 10: the floor and the ceiling, then its walls west, east, south, north
// (normals out of it).
const AiSectorView::Plane kSquare[] = {{{{0, -1, 0}}, 0},  {{{0, 1, 0}}, 10}, {{{-1, 0, 0}}, 0},
                                       {{{1, 0, 0}}, 10}, {{{0, 0, -1}}, 0}, {{{0, 0, 1}}, 10}};

AiSectorView Square(const AiSectorView::Portal* portals = nullptr, int portalCount = 0) {
    AiSectorView s;
    s.planes = kSquare;
    s.planeCount = 6;
    s.portals = portals;
    s.portalCount = portalCount;
    return s;
}

// The walls within reach of a reader (half a unit more than its radius) are recorded as their inward
// normals, unless it stands in front of an open portal of that wall, clear of its ends by the reach.
TEST(SectorEdges, AWallWithinReachIsRecordedUnlessAnOpenPortalWideEnoughIsInFrontOfIt) {
    const AiSectorView::Portal open{{{0, 0, 3}}, {{0, 0, 7}}, 0}, closed{{{0, 0, 3}}, {{0, 0, 7}}, 1};
    struct Case {
        const char* what;
        float x, z;
        const AiSectorView::Portal* portal;
        int edges;
    };
    const Case cases[] = {
        {"0.8 from the west wall: within 0.9", 0.8f, 5, nullptr, 1},
        {"1.0 from it: out of reach", 1.0f, 5, nullptr, 0},
        {"before a 4-wide open portal, 2 from its end", 0.8f, 5, &open, 0},
        {"1 from its end", 0.8f, 4, &open, 0},
        {"0.3 from its end", 0.8f, 3.3f, &open, 1},
        {"before a closed portal", 0.8f, 5, &closed, 1},
        {"in the south-west corner", 0.8f, 0.8f, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Standing r(V_t{{c.x, 0, c.z}}, 0.4f);
        ASSERT_EQ(AiSpatialReader_CollectEdges(&r, Square(c.portal, c.portal ? 1 : 0)), 1);
        ASSERT_EQ(r.mnEdges, c.edges);
        if (c.edges) {
            EXPECT_EQ(r.maEdges[0].x, 1.0f) << "the west wall's inward normal, +x";
        }
    }
    // Within reach of all four walls (a reader as wide as the sector): slots 0, 1, 2, then 0 again.
    Standing wide(V_t{{5, 0, 5}}, 5);
    ASSERT_EQ(AiSpatialReader_CollectEdges(&wide, Square()), 1);
    EXPECT_EQ(wide.mnEdges, 3);
    EXPECT_EQ(wide.maEdges[0].z, -1.0f) << "the north wall's, in the first slot";
    EXPECT_EQ(wide.maEdges[1].x, -1.0f) << "the east wall's";
    EXPECT_EQ(wide.maEdges[2].z, 1.0f) << "the south wall's";
    // More than half a unit beyond a wall: outside, the walls found before it kept.
    Standing out(V_t{{0.8f, 0, 10.6f}}, 0.4f);
    EXPECT_EQ(AiSpatialReader_CollectEdges(&out, Square()), 0);
    EXPECT_EQ(out.mnEdges, 1);
    EXPECT_EQ(out.maEdges[0].x, 1.0f);
    EXPECT_EQ(out.UpdateMapAreaEdges(-1), 0) << "no sector";
    EXPECT_EQ(out.mnEdges, 0);
}

// A reader with a hull tests each of its points, turned by its heading, with a reach of half a unit:
// a wall is recorded once for each point near it.
TEST(SectorEdges, AHullRecordsAWallOncePerPointNearIt) {
    Standing r(V_t{{2, 0, 5}}, 0);
    r.hull = {{1.8f, 0}, {1.8f, 0.3f}, {1.0f, 1.5707964f}};
    r.angle = 3.1415927f; // facing -x: the first two points lie at the west wall, the third south of the centre
    ASSERT_EQ(AiSpatialReader_CollectEdges(&r, Square()), 1);
    ASSERT_EQ(r.mnEdges, 2);
    EXPECT_EQ(r.maEdges[0].x, 1.0f);
    EXPECT_EQ(r.maEdges[1].x, 1.0f);
    r.angle = 0; // facing +x: nothing near a wall
    ASSERT_EQ(AiSpatialReader_CollectEdges(&r, Square()), 1);
    EXPECT_EQ(r.mnEdges, 0);
}

} // namespace ai_nav_edges_test
