// Path searches over the sample city's navigation cells (the toolkit's, as the game streams them):
// a short way (round one box), a long way (across the city) and no way (a goal behind closed
// portals); the time per search, and per time slice of the manager's 30-step budget. A search comes
// back with at most 12 entries, bounded by its 35 open and 100 closed nodes: a longer way comes in
// parts, each searched from where the last one ends, as a walker does. BM_NavWay* time the whole way
// (every part, and the points on the portals a walker heads for) and give its length, and the length
// of the shortest way through the same portals (pulled taut): what the found corridor allows.
//
// Beside it, where Detour is installed (librecast-dev), Detour's A* over the same walkable ground as a
// navigation mesh of one-unit squares (walls marked as walls): BM_DetourWay* time the whole way and its
// corners (findPath and findStraightPath) and give its length. The ways are compared by their time and
// length; the graphs differ (a few dozen rectangles per cell against one-unit squares). Figures:
// docs/measuring.md.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/map_cell_mgr.h"
#include "ai/map_path_search.h"
#include "core/script/script_mgr.h"
#include "core/vector.h"
#include "platform/game_state.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/sample_disc.h"

#if ZORIX_HAVE_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace {

struct NavCity {
    NavCity() {
        DScriptMgr::Create(1024, 256, 1024);
        MapCellMgr::Create();
        city = new CityGen(SampleDisc_CityOptions());
        for (const NavCellW& c : city->NavCells()) {
            const std::vector<uint8_t> blob = c.Build();
            MapCellMgr::AddResolvedCellForTest(MapCellData_Read(blob.data(), u32(blob.size()), "bench"));
        }
    }
    CityGen* city;
};

NavCity& City() {
    static NavCity c;
    return c;
}

struct Way {
    V_t from, to;
};
const Way kShort{{{24, 0, 58}}, {{28, 0, 64}}};   // round one box
const Way kLong{{{4, 0, 4}}, {{116, 0, 116}}};    // corner to corner
const Way kNone{{{4, 0, 4}}, {{116, 0, 116}}};    // with every portal closed

void Search(benchmark::State& state, const Way& w, bool closeAll) {
    City();
    std::vector<std::pair<MapAreaPortalNew*, s32>> saved;
    if (closeAll)
        for (int x = 0; x < 3; ++x)
            for (int z = 0; z < 3; ++z) {
                const V_t c{{x * 40.0f + 20, 0, z * 40.0f + 20}};
                if (const MapCellData* d = MapCellMgr::GetCell(&c))
                    for (u32 i = 0; i < d->area->portalCount; ++i) {
                        saved.push_back({&d->area->portals[i], d->area->portals[i].closed});
                        d->area->portals[i].closed = 1;
                    }
            }
    const u32 a = u32(MapArea_SectorFind(&w.from, 0)), b = u32(MapArea_SectorFind(&w.to, 0));
    MRAPath* r = MRAPath::Create();
    MRAPath::AStarPath path[12];
    int slices = 0;
    for (auto _ : state) {
        r->Setup(path, 12, a, b, &w.from, &w.to);
        while (!r->IsDone()) {
            r->Update(MapCellMgr::kStepsPerFrame);
            ++slices;
        }
        benchmark::DoNotOptimize(path[0]);
    }
    state.counters["slices/search"] = benchmark::Counter(double(slices) / double(state.iterations()));
    state.counters["per slice"] =
        benchmark::Counter(double(slices), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    MRAPath::Destroy(r);
    for (auto& s : saved)
        s.first->closed = s.second;
}

void BM_NavSearchShort(benchmark::State& s) { Search(s, kShort, false); }
void BM_NavSearchLong(benchmark::State& s) { Search(s, kLong, false); }
void BM_NavSearchNoPath(benchmark::State& s) { Search(s, kNone, true); }
BENCHMARK(BM_NavSearchShort);
BENCHMARK(BM_NavSearchLong);
BENCHMARK(BM_NavSearchNoPath);

f32 Dist(const V_t& a, const V_t& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

const MapAreaPortalNew* PortalOf(const MRAPath::AStarPath& e) {
    const MapAreaData* area = nullptr;
    const MapAreaSectorNew* s = MapArea_GetSector(e.sector, &area);
    return s && e.slot < s->portalCount ? &area->portals[s->portals[e.slot]] : nullptr;
}

// Twice the signed area of the triangle a, b, c on the ground (x, z).
f32 Area2(const V_t& a, const V_t& b, const V_t& c) {
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// The shortest way from the first point to the last through every portal of the corridor in turn (the
// string pulled taut: the funnel algorithm). Each portal is given as its left and right end seen along
// the way; the first and last are the end points.
f32 TautLength(const std::vector<std::pair<V_t, V_t>>& portals) {
    std::vector<V_t> pts{portals.front().first};
    V_t apex = portals[0].first, left = apex, right = apex;
    size_t leftAt = 0, rightAt = 0;
    for (size_t i = 1; i < portals.size(); ++i) {
        const V_t &l = portals[i].first, &r = portals[i].second;
        if (Area2(apex, right, r) <= 0) {
            if (Dist(apex, right) < 1e-6f || Area2(apex, left, r) > 0) {
                right = r, rightAt = i;
            } else { // past the left side: its end is a corner
                pts.push_back(left);
                apex = right = left;
                i = rightAt = leftAt;
                continue;
            }
        }
        if (Area2(apex, left, l) >= 0) {
            if (Dist(apex, left) < 1e-6f || Area2(apex, right, l) < 0) {
                left = l, leftAt = i;
            } else {
                pts.push_back(right);
                apex = left = right;
                i = leftAt = rightAt;
                continue;
            }
        }
    }
    pts.push_back(portals.back().first);
    f32 length = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        length += Dist(pts[i - 1], pts[i]);
    return length;
}

struct WayFound {
    f32 walked = -1; // as a walker takes it (negative: no way)
    f32 taut = -1;   // the shortest through the same portals
    int parts = 0;
};

// The whole way from w.from to w.to as a walker takes it: the parts searched one after another, each
// from the sector and point the last one ends at, and through each portal at the point the walker
// heads for; with the portals crossed, for the taut length.
WayFound WholeWay(MRAPath* r, const Way& w, std::vector<const MapAreaPortalNew*>* crossed) {
    WayFound found;
    crossed->clear();
    const u32 goal = u32(MapArea_SectorFind(&w.to, 0));
    u32 sector = u32(MapArea_SectorFind(&w.from, 0));
    V_t at = w.from;
    f32 length = 0;
    MRAPath::AStarPath path[12];
    for (found.parts = 1; found.parts <= 64; ++found.parts) {
        r->Setup(path, 12, sector, goal, &at, &w.to);
        while (!r->IsDone())
            r->Update(MapCellMgr::kStepsPerFrame);
        s8 last = 0;
        if (!r->GetResult(&last)) return found;
        for (int i = last; i > 0; --i) {
            const MapAreaPortalNew* portal = PortalOf(path[i]);
            if (!portal) return found;
            V_t look = w.to, next;
            if (i > 1)
                if (const MapAreaPortalNew* after = PortalOf(path[i - 1])) V_Lerp(&look, &after->p0, &after->p1, 0.5f);
            MapArea_SmoothPath(&next, portal, &at, &look);
            length += Dist(at, next);
            at = next;
            crossed->push_back(portal);
        }
        sector = path[0].sector;
        if (r->IsComplete()) {
            found.walked = length + Dist(at, w.to);
            return found;
        }
        if (last <= 0) return found; // no step nearer
    }
    return found;
}

// The corridor's portals with their ends named left and right along the way.
f32 TautOf(const Way& w, const std::vector<const MapAreaPortalNew*>& crossed) {
    std::vector<std::pair<V_t, V_t>> portals{{w.from, w.from}};
    for (size_t i = 0; i < crossed.size(); ++i) {
        const MapAreaPortalNew& p = *crossed[i];
        V_t before = portals.back().first, after = w.to;
        if (i + 1 < crossed.size()) V_Lerp(&after, &crossed[i + 1]->p0, &crossed[i + 1]->p1, 0.5f);
        if (i > 0) V_Lerp(&before, &crossed[i - 1]->p0, &crossed[i - 1]->p1, 0.5f);
        const bool p0Left = Area2(before, after, p.p0) < Area2(before, after, p.p1);
        portals.push_back(p0Left ? std::pair{p.p0, p.p1} : std::pair{p.p1, p.p0});
    }
    portals.push_back({w.to, w.to});
    return TautLength(portals);
}

void WholeWayBench(benchmark::State& state, const Way& w) {
    City();
    MRAPath* r = MRAPath::Create();
    std::vector<const MapAreaPortalNew*> crossed;
    WayFound found;
    for (auto _ : state) {
        found = WholeWay(r, w, &crossed);
        benchmark::DoNotOptimize(found);
    }
    MRAPath::Destroy(r);
    if (found.walked < 0) state.SkipWithError("no whole way");
    state.counters["length"] = found.walked;
    state.counters["taut"] = TautOf(w, crossed);
    state.counters["parts"] = found.parts;
    state.counters["straight"] = Dist(w.from, w.to);
}

void BM_NavWayShort(benchmark::State& s) { WholeWayBench(s, kShort); }
void BM_NavWayLong(benchmark::State& s) { WholeWayBench(s, kLong); }
BENCHMARK(BM_NavWayShort);
BENCHMARK(BM_NavWayLong);

#if ZORIX_HAVE_DETOUR
// The same walkable ground as one-unit squares: a square is walkable when no sector-free spot lies
// under its centre.
struct DetourCity {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    DetourCity() {
        City();
        const int n = 120;
        std::vector<unsigned short> verts;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) {
                verts.push_back(u16(x));
                verts.push_back(0);
                verts.push_back(u16(z));
            }
        std::vector<int> index(size_t(n * n), -1);
        int polys = 0;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const V_t c{{x + 0.5f, 0, z + 0.5f}};
                const MapAreaSectorNew* s = nullptr;
                if (MapArea_SectorFind(&c, &s, nullptr, 0) >= 0 && s && MapArea_IsIsec(s, &c)) index[size_t(z * n + x)] = polys++;
            }
        const int nvp = 4;
        std::vector<unsigned short> poly(size_t(polys * nvp * 2), 0xffff);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const int i = index[size_t(z * n + x)];
                if (i < 0) continue;
                unsigned short* p = &poly[size_t(i * nvp * 2)];
                const int v = z * (n + 1) + x;
                p[0] = u16(v);
                p[1] = u16(v + n + 1);
                p[2] = u16(v + n + 2);
                p[3] = u16(v + 1);
                auto at = [&](int xx, int zz) { return xx < 0 || zz < 0 || xx >= n || zz >= n ? -1 : index[size_t(zz * n + xx)]; };
                const int nb[4] = {at(x - 1, z), at(x, z + 1), at(x + 1, z), at(x, z - 1)};
                for (int e = 0; e < 4; ++e) // a wall is 0xffff (0 would link to the first square)
                    p[nvp + e] = nb[e] < 0 ? 0xffff : u16(nb[e]);
            }
        std::vector<unsigned short> flags(size_t(polys), 1);
        std::vector<unsigned char> areas(size_t(polys), 0);
        dtNavMeshCreateParams params{};
        params.verts = verts.data();
        params.vertCount = (n + 1) * (n + 1);
        params.polys = poly.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = polys;
        params.nvp = nvp;
        params.walkableHeight = 2;
        params.walkableRadius = 0.3f;
        params.walkableClimb = 0.5f;
        params.bmin[0] = 0, params.bmin[1] = 0, params.bmin[2] = 0;
        params.bmax[0] = float(n), params.bmax[1] = 1, params.bmax[2] = float(n);
        params.cs = 1;
        params.ch = 0.1f;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size)) return;
        mesh = dtAllocNavMesh();
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) return;
        query = dtAllocNavMeshQuery();
        query->init(mesh, 4096);
    }
};

void DetourSearch(benchmark::State& state, const Way& w, bool closeAll) {
    static DetourCity d;
    if (!d.query) {
        state.SkipWithError("no Detour mesh");
        return;
    }
    dtQueryFilter filter;
    if (closeAll) filter.setIncludeFlags(2); // nothing passes
    const float ext[3] = {1, 2, 1};
    const float a[3] = {w.from.x, 0, w.from.z}, b[3] = {w.to.x, 0, w.to.z};
    dtQueryFilter all;
    dtPolyRef start = 0, goal = 0;
    d.query->findNearestPoly(a, ext, &all, &start, nullptr);
    d.query->findNearestPoly(b, ext, &all, &goal, nullptr);
    dtPolyRef path[2048];
    int count = 0;
    for (auto _ : state) {
        d.query->findPath(start, goal, a, b, &filter, path, &count, 2048);
        benchmark::DoNotOptimize(count);
    }
    state.counters["polys"] = count;
}

// The whole way and its corners (Detour's own path smoothing), with its length.
void DetourWay(benchmark::State& state, const Way& w) {
    static DetourCity d;
    if (!d.query) {
        state.SkipWithError("no Detour mesh");
        return;
    }
    dtQueryFilter filter;
    const float ext[3] = {1, 2, 1};
    const float a[3] = {w.from.x, 0, w.from.z}, b[3] = {w.to.x, 0, w.to.z};
    dtPolyRef start = 0, goal = 0;
    d.query->findNearestPoly(a, ext, &filter, &start, nullptr);
    d.query->findNearestPoly(b, ext, &filter, &goal, nullptr);
    static dtPolyRef path[2048];
    static float corners[2048 * 3];
    int count = 0, cornerCount = 0;
    for (auto _ : state) {
        d.query->findPath(start, goal, a, b, &filter, path, &count, 2048);
        d.query->findStraightPath(a, b, path, count, corners, nullptr, nullptr, &cornerCount, 2048);
        benchmark::DoNotOptimize(cornerCount);
    }
    if (count == 0 || path[count - 1] != goal) state.SkipWithError("no whole way");
    f32 length = 0;
    for (int i = 1; i < cornerCount; ++i) {
        const float* p = &corners[(i - 1) * 3];
        const float* q = &corners[i * 3];
        length += std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
    }
    state.counters["length"] = length;
    state.counters["polys"] = count;
    state.counters["straight"] = Dist(w.from, w.to);
}

void BM_DetourWayShort(benchmark::State& s) { DetourWay(s, kShort); }
void BM_DetourWayLong(benchmark::State& s) { DetourWay(s, kLong); }
BENCHMARK(BM_DetourWayShort);
BENCHMARK(BM_DetourWayLong);

void BM_DetourSearchShort(benchmark::State& s) { DetourSearch(s, kShort, false); }
void BM_DetourSearchLong(benchmark::State& s) { DetourSearch(s, kLong, false); }
void BM_DetourSearchNoPath(benchmark::State& s) { DetourSearch(s, kNone, true); }
BENCHMARK(BM_DetourSearchShort);
BENCHMARK(BM_DetourSearchLong);
BENCHMARK(BM_DetourSearchNoPath);
#endif

} // namespace
