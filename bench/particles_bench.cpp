// A frame of 10,000 live particles: one continuous emitter's update (emission of the slots whose time
// came) and the drawing of every particle as a camera-facing quad, headless. The frame is timed in two
// parts side by side: the particles' math (the update and the quads' corners) and their drawing. CPU
// time: "math_us" and "draw_us" on the calling thread, "draw_all_us" the drawing on all threads (the
// process's CPU in the frame less the math); "draw/math" and "draw_all/math" their ratios. The
// argument is the particles' size in thousandths of a unit: 100 a few pixels across at the
// camera's distance, 10 about a pixel, 0 the same quads with no area, so that no pixel is made and
// the cost of handing the quads over shows alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>

#include "bench/bench_world.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/components/particles_component.h"
#include "render/render_mgr.h"

namespace {
double CpuUs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

void BM_ParticlesFrame(benchmark::State& state) {
    if (!BenchWorld_OpenDrawing()) {
        state.SkipWithError("no headless drawing");
        return;
    }
    CamGame* camera = CamGame_New(0, 0, 0);
    camera->cam.distance = 30;
    camera->cam.pitch = 0.3f;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();

    ParamParticlesParams p{};
    p.rotation.w = 1;
    p.max = 10000;
    p.emitrate = 5000; // a life of 2 s: every slot in the air
    p.speed = 3;
    V_Set(&p.spread, 2, 1, 2);
    V_Set(&p.area, 4, 0, 4);
    V_Set(&p.acceleration, 0, -2, 0);
    p.size_w = p.size_h = p.growth_w = p.growth_h = float(state.range(0)) / 1000;
    p.color1 = 0xFFFFFFFF, p.color2 = 0xC0FFE0C0, p.color3 = 0x80E0C0A0, p.color4 = 0x00C0A080;
    p.blendmode = Cinder::Crc32("normal").Value();
    p.flags = PARTICLES_CONTINUOUS | PARTICLES_BILLBOARD | PARTICLES_WORLDSPACE;
    auto* c = new ParamParticlesComponent(0, nullptr, &p);
    c->Init();
    c->Start();
    for (int i = 0; i < 130; ++i)
        c->Update(1.0f / 60);
    int shown = 0;
    for (int i = 0; i < p.max; ++i) {
        float age;
        shown += c->Shown(i, &age) ? 1 : 0;
    }
    double math = 0, draw = 0, all = 0;
    for (auto _ : state) {
        const double p0 = CpuUs(CLOCK_PROCESS_CPUTIME_ID), t0 = CpuUs(CLOCK_THREAD_CPUTIME_ID);
        c->Update(1.0f / 60);
        const int corners = c->MakeCorners();
        const double t1 = CpuUs(CLOCK_THREAD_CPUTIME_ID);
        c->DrawCorners(corners);
        const double t2 = CpuUs(CLOCK_THREAD_CPUTIME_ID), p2 = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
        math += t1 - t0;
        draw += t2 - t1;
        all += p2 - p0;
    }
    const double n = double(state.iterations());
    state.counters["math_us"] = math / n;
    state.counters["draw_us"] = draw / n;
    state.counters["draw_all_us"] = (all - math) / n;
    state.counters["draw/math"] = draw / math;
    state.counters["draw_all/math"] = (all - math) / math;
    state.counters["particles"] = shown;
    state.SetItemsProcessed(state.iterations() * shown);
    delete c;
    CamGame_Delete(camera);
    BenchWorld_CloseDrawing();
}
BENCHMARK(BM_ParticlesFrame)->Arg(100)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
