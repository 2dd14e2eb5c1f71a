// The hero's depth shadow map on the headless renderer: a figure-sized caster under a light 10
// units above it, the map aimed round a sphere of radius 3 (the person's default), drawn, copied
// and cleared once a frame. Arg whole_target 1: the caster tells the map nothing of what it covers,
// so the whole 400x400 target is copied and cleared, as every frame did before the map kept to its
// caster's part.
#include <benchmark/benchmark.h>

#include "bench/bench_world.h"
#include "host/gx/gx.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/gl/wiigl.h"
#include "render/shadow_map.h"

namespace {

// A box of the figure's size (0.8 x 1.6 x 0.5) round the origin, both windings.
void Figure() {
    const float x = 0.4f, y = 0.8f, z = 0.25f;
    const float c[8][3] = {{-x, -y, -z}, {x, -y, -z}, {-x, y, -z}, {x, y, -z},
                           {-x, -y, z},  {x, -y, z},  {-x, y, z},  {x, y, z}};
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    glBegin(GX_QUADS);
    for (const auto& f : kFaces) {
        for (int k = 0; k < 4; ++k)
            glVertex3f(c[f[k]][0], c[f[k]][1], c[f[k]][2]);
        for (int k = 3; k >= 0; --k)
            glVertex3f(c[f[k]][0], c[f[k]][1], c[f[k]][2]);
    }
    glEnd();
}

void BM_ShadowMapOfAFigure(benchmark::State& state) {
    if (!BenchWorld_OpenDrawing()) {
        state.SkipWithError("no headless surface");
        return;
    }
    const bool whole = state.range(0) != 0;
    ShadowMap* map = ShadowMap_New(SHADOWMAP_DEPTH);
    const V_t at{{0, 0, 0}}, light{{0, 10, 0}};
    for (auto _ : state) {
        ShadowMap_SetLight(map, &light, &at, 3.0f, 1, 0, 0, 1);
        ShadowMap_CreatePreRender(map);
        if (whole) _glShadowMap_AddCasterUnbounded();
        glDisable(GL_TEXTURE_2D);
        Figure();
        ShadowMap_CreatePostRender(map);
        glState_Commit();
        GXDrawDone();
        _glVertexArray_Reset();
    }
    ShadowMap_Delete(map);
    BenchWorld_CloseDrawing();
}
BENCHMARK(BM_ShadowMapOfAFigure)->Arg(0)->Arg(1)->ArgName("whole_target")->Unit(benchmark::kMillisecond);

} // namespace
