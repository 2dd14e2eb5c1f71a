// The generated 3 x 3 city streamed from a disc folder: the stream-in of a neighbourhood (a start
// in the middle cell: every cell record and the items of their lists, in items per second) and the
// city manager's per-frame cost (update and drawing) with the whole neighbourhood loaded.
// The stream-in reports wall and CPU time apart (the CPU time of every thread of the process, the
// disc's own included): a read that waits costs wall time only. It runs with the disc reads woken
// by their completion (polled:0) and, for comparison, polling every 1 ms as they once did (polled:1).
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_world.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/grid_definition.h"
#include "core/job.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "render/camera_manager.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tools/lib/city_gen.h"

namespace {
constexpr float kDt = 1.0f / 60;

struct CityWorld {
    std::unique_ptr<CityGen> gen;
    GridDefinition* grid = nullptr;
    bool ok = false;
    int stage = 0; // what the destructor tears down: 1 the managers, 2 the streaming too
    std::string root;

    CityWorld() {
        if (!BenchWorld_OpenDrawing()) return;
        stage = 1;
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        const std::string xml = "<archetype name=\"cityobject\"></archetype>";
        ArchetypeMgr::ParseFile(xml.data(), int(xml.size()));
        Render_RegisterDatasetFixups();
        RomInstance_RegisterDatasetFixups();
        GridDefinition_RegisterDatasetFixup();

        CityGenOptions o;
        o.boxesPerCell = 12;
        o.archetype = Cinder::Crc32("cityobject").Value();
        gen = std::make_unique<CityGen>(o);
        root = BenchWorld_WriteDisc("zorix_city_bench", gen->Files("worlds/city"));
        if (root.empty()) return;
        BenchWorld_OpenStreaming(root);
        stage = 2;
        struct Done {
            int code = 0;
            Dataset* ds = nullptr;
        } done;
        DB_QFile(
            20, "worlds/city/city",
            [](Database*, void* data, unsigned, void* user, int code) {
                static_cast<Done*>(user)->code = code;
                static_cast<Done*>(user)->ds = static_cast<Dataset*>(data);
            },
            &done);
        static const char* kSuffix[7] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i"};
        for (int type = 0; type <= 6; ++type)
            StreamMgr::AddStreamFile(type, (std::string("worlds/city/city") + kSuffix[type]).c_str(), 100);
        StreamMgr::AddStreamFile(STREAM_TYPE_DUPLDATA, "worlds/city/city_s", 0);
        for (int i = 0; i < 2000 && !(done.code && StreamMgr::isReady() && StreamMgr::isIdle()); ++i)
            Frame();
        if (done.code != DB_LOADED) return;
        grid = static_cast<GridDefinition*>(Dataset_Find(done.ds, DATASET_GRID, gen->GridKey()));
        ok = grid != nullptr;
    }

    // Each benchmark sets the city up and tears it down, leaving the engine as it found it.
    ~CityWorld() {
        if (stage >= 1) ComponentContainerMgr::Destroy();
        if (stage >= 2) BenchWorld_CloseStreaming();
        if (stage >= 1) {
            ComponentFactoryMgr::Destroy();
            ArchetypeMgr::Destroy();
            BenchWorld_CloseDrawing();
        }
        BenchWorld_RemoveDisc(root);
    }

    static void Frame() {
        StreamMgr::Update(kDt);
        JobLib_ExecuteUpdateJobs(kDt);
        streamHost_RunRequestThread();
        while (streamHost_RunDiscThread())
            streamHost_RunRequestThread();
    }

    V_t Centre(int x, int z) const {
        const auto c = gen->CellCentre(x, z);
        V_t v;
        v.x = c[0], v.y = 0, v.z = c[2];
        return v;
    }

    // A city started at (x, z), run until it has nothing left to do.
    std::unique_ptr<CityMgrPub> Start(int x, int z) {
        auto city = std::make_unique<CityMgrPub>(grid);
        city->SetStartCellID(gen->CellKey(x, z));
        V_t dir{};
        dir.x = 1;
        for (int i = 0; i < 600; ++i) {
            city->Update(kDt, Centre(x, z), dir);
            Frame();
            ComponentContainerMgr::Update(kDt);
            if (i > 2 && city->isIdle() && city->IsCityLoaded() && !StreamMgr::IsCellChangePending()) break;
        }
        return city;
    }

    void ShutDown(std::unique_ptr<CityMgrPub> city) {
        city->Destroy();
        for (int i = 0; i < 600 && !city->isDead(); ++i) {
            city->Update(kDt, city->GetCityPos(), city->GetCityFwd());
            Frame();
            ComponentContainerMgr::Update(kDt);
        }
        city.reset();
        for (int i = 0; i < 100 && StreamMgr::GetNumDelayed() > 0; ++i)
            Frame();
        StreamMgr::ReleaseCityMemory();
    }
};

double Seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_CityStreamInNeighbourhood(benchmark::State& state) {
    CityWorld w;
    if (!w.ok) {
        state.SkipWithError("the city could not be set up");
        return;
    }
    ContentHost_SetPolledWaits(state.range(0) != 0);
    int64_t items = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        auto city = w.Start(1, 1);
        wall += Seconds(CLOCK_MONOTONIC) - wall0;
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        items += StreamMgr::GetNumEntries(0xFFFFFFFFu);
        state.PauseTiming();
        w.ShutDown(std::move(city));
        state.ResumeTiming();
    }
    ContentHost_SetPolledWaits(false);
    state.counters["items"] = benchmark::Counter(double(items), benchmark::Counter::kIsRate);
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["wall/cpu"] = cpu > 0 ? wall / cpu : 0;
}
BENCHMARK(BM_CityStreamInNeighbourhood)
    ->ArgName("polled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_CityFrameFullNeighbourhood(benchmark::State& state) {
    CityWorld w;
    if (!w.ok) {
        state.SkipWithError("the city could not be set up");
        return;
    }
    auto city = w.Start(1, 1);
    V_t dir{};
    dir.x = 1, dir.z = 0.3f;
    const V_t pos = w.Centre(1, 1);
    for (auto _ : state) {
        city->Update(kDt, pos, dir);
        city->RenderCell();
    }
    state.counters["active"] = double(city->GetMgr()->GetCellList()->NumOfActive());
    w.ShutDown(std::move(city));
}
BENCHMARK(BM_CityFrameFullNeighbourhood);
} // namespace
