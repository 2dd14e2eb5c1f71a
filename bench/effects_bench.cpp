// The full-screen effects on the headless renderer at 640x480: the cost of each effect laid over a
// drawn frame, per frame (the frame's own drawing, a few quads, is measured alone as the base), and
// of the heat haze and the underwater effect's grid.
#include <benchmark/benchmark.h>

#include "bench/bench_world.h"
#include "core/boot_wii.h"
#include "host/gx/gx.h"
#include "render/gl/gl_heat.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"
#include "render/underwater_effect.h"

namespace {

// A street at night with a few lit windows, drawn in pixel units.
void Scene() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    auto rect = [](float x0, float y0, float x1, float y1, u8 r, u8 g, u8 b) {
        glColor4ub(r, g, b, 255);
        glBegin(GX_QUADS);
        glVertex3f(x0, y0, 0), glVertex3f(x1, y0, 0), glVertex3f(x1, y1, 0), glVertex3f(x0, y1, 0);
        glEnd();
    };
    rect(0, 0, 640, 480, 30, 30, 45);
    for (int i = 0; i < 8; ++i)
        rect(40 + 70 * i, 200, 80 + 70 * i, 260, 250, 220, 150);
    glEnable(GL_DEPTH_TEST);
}

// Ends the frame and waits for the renderer, so each iteration is one whole frame; the immediate
// buffers start afresh as after a swap.
void Finish() {
    glState_Commit();
    GXDrawDone();
    _glVertexArray_Reset();
}

void Run(benchmark::State& state, void (*effect)()) {
    if (!BenchWorld_OpenDrawing()) {
        state.SkipWithError("no headless surface");
        return;
    }
    for (auto _ : state) {
        Scene();
        if (effect) effect();
        Finish();
    }
    BenchWorld_CloseDrawing();
}

void Code(int code, float strength) {
    glFrameBufferEffectSetStrengthExt(strength);
    glColor4f(1, 0.8f, 0.6f, 1);
    glFrameBufferEffectSetFadeColorExt(0.2f, 0.3f, 1, 1);
    glFrameBufferEffectExt(code);
}

void BM_Effect_None(benchmark::State& state) {
    Run(state, nullptr);
}
void BM_Effect_Mono(benchmark::State& state) {
    Run(state, [] { Code(GL_EFFECT_MONO, 0.8f); });
}
void BM_Effect_Blur(benchmark::State& state) {
    Run(state, [] { Code(GL_EFFECT_BLUR, 0.3f); });
}
void BM_Effect_Gel(benchmark::State& state) {
    Run(state, [] { Code(GL_EFFECT_GEL, 1); });
}
void BM_Effect_Bloom(benchmark::State& state) {
    Run(state, [] { Code(GL_EFFECT_BLOOM, 2); });
}
void BM_Effect_Glow(benchmark::State& state) {
    Run(state, [] { Code(GL_EFFECT_GLOW, 1); });
}
void BM_Effect_MotionBlur(benchmark::State& state) {
    glSetMotionBlurExt(0.5f);
    Run(state, [] { glFrameBufferEffect_MotionBlur(); });
    glSetMotionBlurExt(0);
}
// One heat quad a quarter of the screen large.
void BM_Effect_HeatHaze(benchmark::State& state) {
    Run(state, [] {
        glEnable(GL_BLEND);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        glEffectResetFrameBufferEXT();
        glEffectAcquireFameBufferEXT();
        wglSetupIndirectTexturing();
        const float quad[12] = {160, 120, 0, 480, 120, 0, 480, 360, 0, 160, 360, 0};
        glEffectRenderHeatQuadEXT(quad, 0);
        wglResetIndirectTexturing();
        glDisable(GL_BLEND);
    });
}
void BM_Effect_Underwater(benchmark::State& state) {
    ORTHO_W = 640, ORTHO_H = 480;
    UnderwaterEffect* e = UnderwaterEffect::Create();
    Run(state, [] {
        UnderwaterEffect* u = UnderwaterEffect::GetInstance();
        u->Update(1.0f / 60);
        UnderwaterEffect::RenderCB(u);
    });
    (void)e;
    UnderwaterEffect::Destroy();
}

BENCHMARK(BM_Effect_None)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Blur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Gel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Bloom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Glow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_MotionBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_HeatHaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect_Underwater)->Unit(benchmark::kMillisecond);

} // namespace
