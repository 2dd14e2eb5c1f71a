// A frame of 10,000 live particles: one continuous emitter's update (emission of the slots whose time
// came) and the drawing of every particle as a camera-facing quad, headless. The frame is timed in two
// parts side by side: the particles' math (the update and the quads' corners) and their drawing. CPU
// time: "math_us" and "draw_us" on the calling thread, "draw_all_us" the drawing on all threads (the
// process's CPU in the frame less the math); "draw/math" and "draw_all/math" their ratios. The
// argument is the particles' size in thousandths of a unit (half their width, and as much again by
// the end of their life) at 30 units from the camera: 100 about 5 to 10 pixels wide, as the street's
// splashes are at the follow camera's distance; 10 about half a pixel to one; 0 the same quads with
// no area, so that no pixel is made and the cost of handing the quads over shows alone; 250 about 19
// pixels on average, as the game's flames and more. "pixels" counts the pixels the quads cover a frame
// (a pixel under two quads twice), "wide" their mean width in pixels and "draw_all_ns/px" the drawing
// on all threads per pixel covered.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstring>

#include "bench/bench_world.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx.h"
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

struct Cover {
    double pixels = 0, wide = 0;
};

// The pixels the shown particles' quads cover on the screen, each quad's square clipped to the
// viewport, and their mean width.
Cover CoveredPixels(const ParamParticlesComponent& c, const ParamParticlesParams& p) {
    f32 proj[7], vp[6];
    GXGetProjectionv(proj);
    GXGetViewportv(vp);
    const Mtx_t& w = *CameraManager::GetWorldToCamMtx();
    Mtx view;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            view[r][k] = w.m[k][r];
    const Mtx_t& cam = *CameraManager::GetCamToWorldMtx();
    Cover out;
    int n = 0;
    for (int i = 0; i < p.max; ++i) {
        float age;
        if (!c.Shown(i, &age)) continue;
        const float u = age / c.Life();
        const float hw = p.size_w + u * p.growth_w, hh = p.size_h + u * p.growth_h;
        const V_t at = c.Position(i, age);
        f32 x, y, z, xr, yr, xu, yu;
        GXProject(at.x, at.y, at.z, view, proj, vp, &x, &y, &z);
        GXProject(at.x + hw * cam.m[0][0], at.y + hw * cam.m[0][1], at.z + hw * cam.m[0][2], view, proj, vp,
                  &xr, &yr, &z);
        GXProject(at.x + hh * cam.m[1][0], at.y + hh * cam.m[1][1], at.z + hh * cam.m[1][2], view, proj, vp,
                  &xu, &yu, &z);
        const float a = std::fabs(xr - x), b = std::fabs(yu - y);
        const float x0 = std::fmax(x - a, vp[0]), x1 = std::fmin(x + a, vp[0] + vp[2]);
        const float y0 = std::fmax(y - b, vp[1]), y1 = std::fmin(y + b, vp[1] + vp[3]);
        if (x1 > x0 && y1 > y0) out.pixels += double(x1 - x0) * double(y1 - y0);
        out.wide += 2 * a;
        ++n;
    }
    if (n) out.wide /= n;
    return out;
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
    const Cover cover = CoveredPixels(*c, p);
    const double n = double(state.iterations());
    state.counters["math_us"] = math / n;
    state.counters["draw_us"] = draw / n;
    state.counters["draw_all_us"] = (all - math) / n;
    state.counters["draw/math"] = draw / math;
    state.counters["draw_all/math"] = (all - math) / math;
    state.counters["particles"] = shown;
    state.counters["pixels"] = cover.pixels;
    state.counters["wide"] = cover.wide;
    if (cover.pixels > 0) state.counters["draw_all_ns/px"] = (all - math) / n * 1e3 / cover.pixels;
    state.SetItemsProcessed(state.iterations() * shown);
    delete c;
    CamGame_Delete(camera);
    BenchWorld_CloseDrawing();
}
BENCHMARK(BM_ParticlesFrame)->Arg(100)->Arg(10)->Arg(0)->Arg(250)->Unit(benchmark::kMillisecond);
} // namespace
