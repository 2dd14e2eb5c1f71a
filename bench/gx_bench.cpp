// Host graphics on Mesa's software renderer (headless): the cost of turning GX state into GL
// state per draw, and a 640x480 frame of 2,000 triangles. The triangles are vertex-coloured:
// texturing and lighting are not in the host GX layer yet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/lib/gx_display_list_writer.h"

namespace {
alignas(32) u8 sFifo[65536];
u8 sXfb[32];

bool Setup() {
    static bool ok = Surface_OpenHeadless(nullptr);
    if (!ok) return false;
    GXInit(sFifo, sizeof sFifo);
    Mtx44 p;
    std::memset(p, 0, sizeof p);
    p[0][0] = 2.0f / 640, p[0][3] = -1;
    p[1][1] = -2.0f / 480, p[1][3] = 1;
    p[2][2] = -1, p[2][3] = -1, p[3][3] = 1;
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetCullMode(GX_CULL_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    return true;
}

void Triangle(f32 x, f32 y, f32 z) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(x, y, z), GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(x + 8, y, z), GXColor4u8(0, 255, 0, 255);
    GXPosition3f32(x, y + 8, z), GXColor4u8(0, 0, 255, 128);
    GXEnd();
}

// Each draw follows a change of blend, depth, alpha compare and cull state (two alternating
// sets), so every draw translates the pixel pipeline anew.
void BM_GXStateChangeAndDraw(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    int i = 0;
    for (auto _ : state) {
        bool odd = (++i & 1) != 0;
        GXSetBlendMode(odd ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXSetZMode(1, odd ? GX_LEQUAL : GX_ALWAYS, odd ? 1 : 0);
        GXSetAlphaCompare(odd ? GX_GREATER : GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetCullMode(odd ? GX_CULL_BACK : GX_CULL_NONE);
        Triangle((f32)(i % 600), (f32)(i % 400), -0.5f);
    }
    GXDrawDone();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GXStateChangeAndDraw);

// The same draw with no state change in between: the floor the translation adds to.
void BM_GXDrawOnly(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    int i = 0;
    for (auto _ : state) {
        ++i;
        Triangle((f32)(i % 600), (f32)(i % 400), -0.5f);
    }
    GXDrawDone();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GXDrawOnly);

// A frame: 2,000 triangles of about 30x30 pixels in 100 display lists of 20 indexed triangles
// (a mesh-like load), depth-tested, then the display copy with clear, waited for.
void BM_GXFrame2000Triangles(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    static std::vector<f32> pos;
    static std::vector<u8> clr;
    pos.clear();
    clr.clear();
    for (int t = 0; t < 2000; ++t) {
        f32 x = (f32)((t * 37) % 610), y = (f32)((t * 53) % 450), z = -(f32)(t % 97) / 100.0f;
        const f32 v[3][2] = {{x, y}, {x + 30, y + 5}, {x + 8, y + 30}};
        for (auto& p : v) {
            pos.insert(pos.end(), {p[0], p[1], z});
            clr.insert(clr.end(), {(u8)(t * 7), (u8)(t * 13), (u8)(t * 29), 255});
        }
    }
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetArray(GX_VA_POS, pos.data(), 12);
    GXSetArray(GX_VA_CLR0, clr.data(), 4);
    std::vector<std::vector<u8>> lists;
    for (int l = 0; l < 100; ++l) {
        GxDisplayListWriter w({{GX_VA_POS, GX_INDEX16, 0, 0, 0}, {GX_VA_CLR0, GX_INDEX16, 0, 0, 0}});
        w.Begin(GX_TRIANGLES, GX_VTXFMT0, 60);
        for (u32 v = 0; v < 60; ++v)
            w.Index(l * 60 + v), w.Index(l * 60 + v);
        w.End();
        lists.push_back(w.Finish());
    }
    GXSetZMode(1, GX_LEQUAL, 1);
    for (auto _ : state) {
        for (auto& l : lists)
            GXCallDisplayList(l.data(), (u32)l.size());
        GXCopyDisp(sXfb, 1);
        GXDrawDone();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(2000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GXFrame2000Triangles)->Unit(benchmark::kMillisecond);
} // namespace
