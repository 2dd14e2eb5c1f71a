// The rain's frame at its limits: 1000 drops at 500 a second with 100 splashes, each frame the
// manager's update (respawning and splash lives) and the splash test of every drop that the drawing
// makes, without the drawing itself.
#include <benchmark/benchmark.h>

#include <string>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "game/rain_mgr.h"

namespace {
void BM_RainFrame(benchmark::State& state) {
    DescMgr::Create(0x40000);
    RainDesc_Register();
    const std::string doc = R"(<descriptors><rain name="default"><drops max="1000" maxpersec="500"/>
        <splashes max="100" life="0.2"/></rain></descriptors>)";
    DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("rain.ddf").Value()));
    RainMgr::Create(0);
    RainMgr* m = RainMgr::GetInstance();
    RainMgr::Enable();
    RainMgr::TurnOn();
    const V_t centre{{10, 0, 10}}, drift{{0.03f, 0, 0}};
    for (auto _ : state) {
        RainMgr::Update(1.0f / 60);
        for (int i = 0; i < m->mDesc.dropMax; ++i)
            m->HitTest(i, centre, drift);
        benchmark::DoNotOptimize(m->mnSplashes);
    }
    state.SetItemsProcessed(state.iterations() * m->mDesc.dropMax);
    RainMgr::Destroy();
    DescMgr::Destroy();
}
BENCHMARK(BM_RainFrame);
} // namespace
