// Path searches over the sample city's navigation cells (the toolkit's, as the game streams them):
// a short way (round one box), a long way (across the city) and no way (a goal behind closed
// portals); the time per search, and per time slice of the manager's 30-step budget. Beside it, where
// Detour is installed (librecast-dev), Detour's A* over the same walkable ground as a navigation mesh
// of one-unit squares.
//
// Closing note (a loaded shared machine, CPU time): short 0.86 us in 2 slices, long 2.5 us in 5 slices
// (about 0.5 us a slice), no path 0.04 us; Detour 3.3 us, 39 us and 0.09 us. Ours is 4 to 15 times
// faster per search: the city's ground is a few dozen rectangles per cell against Detour's 225 squares
// on the long way, and our search is bounded by its 35 open and 100 closed nodes (a longer way comes
// back in parts), where Detour searches the whole way at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/map_cell_mgr.h"
#include "ai/map_path_search.h"
#include "core/script/script_mgr.h"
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
                for (int e = 0; e < 4; ++e)
                    p[nvp + e] = nb[e] < 0 ? 0 : u16(nb[e]);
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

void BM_DetourSearchShort(benchmark::State& s) { DetourSearch(s, kShort, false); }
void BM_DetourSearchLong(benchmark::State& s) { DetourSearch(s, kLong, false); }
void BM_DetourSearchNoPath(benchmark::State& s) { DetourSearch(s, kNone, true); }
BENCHMARK(BM_DetourSearchShort);
BENCHMARK(BM_DetourSearchLong);
BENCHMARK(BM_DetourSearchNoPath);
#endif

} // namespace
