// Host graphics on Mesa's software renderer (headless): the cost of turning GX state into GL
// state per draw, the program cache over a frame that cycles through material set-ups, and a
// 640x480 frame of 2,000 lit, textured triangles; frames of immediate quads through the vertex stream.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/lib/gx_display_list_writer.h"
#include "tools/lib/gx_texture_writer.h"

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
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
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
    auto draw = [&i] {
        bool odd = (++i & 1) != 0;
        GXSetBlendMode(odd ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXSetZMode(1, odd ? GX_LEQUAL : GX_ALWAYS, odd ? 1 : 0);
        GXSetAlphaCompare(odd ? GX_GREATER : GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetCullMode(odd ? GX_CULL_BACK : GX_CULL_NONE);
        Triangle((f32)(i % 600), (f32)(i % 400), -0.5f);
    };
    // the software renderer compiles a pipeline per new state combination: not timed
    for (int k = 0; k < 16; ++k)
        draw();
    GXDrawDone();
    for (auto _ : state)
        draw();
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

// Frames of 1,000 streaks drawn as immediate quads (the rain's load), each frame ended by
// GXDrawDone: the vertex stream wraps every few frames. What a wrap costs shows in the slowest
// frame's CPU time on this thread and in the page faults this thread takes (new storage is faulted in).
void BM_GXImmediateStreamFrames(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_minflt);
    };
    double slowest = 0, faulted = 0;
    int frame = 0;
    for (auto _ : state) {
        const double t0 = cpuMs(), f0 = faults();
        for (int i = 0; i < 1000; ++i) {
            const f32 x = (f32)((i * 37 + frame * 5) % 620), y = (f32)((i * 53 + frame * 9) % 460);
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            GXPosition3f32(x, y, -0.5f), GXColor4u8(200, 200, 255, 90);
            GXPosition3f32(x + 1, y, -0.5f), GXColor4u8(200, 200, 255, 90);
            GXPosition3f32(x + 1, y + 12, -0.5f), GXColor4u8(200, 200, 255, 0);
            GXPosition3f32(x, y + 12, -0.5f), GXColor4u8(200, 200, 255, 0);
            GXEnd();
        }
        GXDrawDone();
        if (++frame > 8) { // after the first wraps
            slowest = std::max(slowest, cpuMs() - t0);
            faulted += faults() - f0;
        }
    }
    state.counters["slowest_frame_cpu_ms"] = slowest;
    state.counters["page_faults_per_frame"] = frame > 8 ? faulted / (frame - 8) : 0;
}
BENCHMARK(BM_GXImmediateStreamFrames)->Unit(benchmark::kMillisecond)->MinTime(2);

// TEV notation of the material set-ups below: one stage of colour d + (1 - c) a + c b.
void Stage(u32 st, GXTexCoordID coord, u32 map, GXChannelID chan, GXTevColorArg a, GXTevColorArg b,
           GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa, GXTevAlphaArg ab, GXTevAlphaArg ac,
           GXTevAlphaArg ad, GXTevRegID out = GX_TEVPREV, bool clamp = true) {
    GXTevStageID s = (GXTevStageID)st;
    GXSetTevOrder(s, coord, map, chan);
    GXSetTevColorIn(s, a, b, c, d);
    GXSetTevAlphaIn(s, aa, ab, ac, ad);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, out);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, out);
}

// The two palette stages of a two-palette colour-index texture.
void Palette(u32 st, GXTexCoordID coord, u32 map) {
    Stage(st, coord, map, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO,
          GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevSwapMode((GXTevStageID)st, GX_TEV_SWAP0, GX_TEV_SWAP1);
    Stage(st + 1, coord, map + 1, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, GX_CA_ZERO,
          GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    GXSetTevSwapMode((GXTevStageID)(st + 1), GX_TEV_SWAP0, GX_TEV_SWAP2);
}

// Material set-ups shaped like the graphics layer's presets and appended stages: textured and
// vertex-coloured, two palettes, specular, masks, two UV sets, the movie's YUV stages, an
// environment map and the depth-shadow stages. Each answers its stage count.
u32 Material(int type) {
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetNumIndStages(0);
    switch (type) {
    case 0: // texture x vertex colour
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
        return 1;
    case 1: // two palettes x vertex colour
        Palette(0, GX_TEXCOORD0, GX_TEXMAP0);
        Stage(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC,
              GX_CC_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
        return 3;
    case 2: // specular: texture x vertex colour + vertex alpha
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASA,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        return 1;
    case 3: // constant x texture, no channel
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        return 1;
    case 4: // masked specular with a second coordinate
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        Stage(1, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        return 2;
    case 5: // two UV sets blended by alpha
        Palette(0, GX_TEXCOORD1, GX_TEXMAP1);
        Stage(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL, GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        return 3;
    case 6: { // the movie's YUV planes
        GXSetTevColorS10(GX_TEVREG0, {-90, 0, -114, 135});
        Stage(0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0,
              GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0, GX_TEVPREV, false);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
        Stage(1, GX_TEXCOORD1, GX_TEXMAP2, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV,
              GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV, GX_TEVPREV, false);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 0, GX_TEVPREV);
        Stage(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        Stage(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST,
              GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
        return 4;
    }
    case 7: // texture x vertex colour, then a sphere environment map
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
        Stage(1, GX_TEXCOORD1, GX_TEXMAP2, GX_COLOR0A0, GX_CC_CPREV, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        return 2;
    default: // texture x vertex colour, then the depth-shadow stages
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
        Stage(1, GX_TEXCOORD1, GX_TEXMAP7, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_TEVREG0);
        Stage(2, GX_TEXCOORD2, GX_TEXMAP6, GX_COLOR_NULL, GX_CC_C0, GX_CC_TEXC, GX_CC_A2, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_TEVREG0);
        GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
        Stage(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, GX_CC_CPREV, GX_CC_C2, GX_CC_C0, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        return 4;
    }
}

// A 64x64 RGBA8 texture in maps 0..7.
void LoadTextures() {
    static std::vector<u8> bytes;
    if (bytes.empty()) {
        GxImage img{64, 64, std::vector<u8>(64 * 64 * 4)};
        for (u32 i = 0; i < 64 * 64; ++i) {
            img.rgba[i * 4] = (u8)(i * 3), img.rgba[i * 4 + 1] = (u8)(i >> 4), img.rgba[i * 4 + 2] = 200;
            img.rgba[i * 4 + 3] = 255;
        }
        bytes = GxTextureWriter_Encode(img, GX_TF_RGBA8);
    }
    GXTexObj obj;
    GXInitTexObj(&obj, bytes.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, 0);
    for (u32 m = 0; m < 8; ++m)
        GXLoadTexObj(&obj, (GXTexMapID)m);
}

// A frame that sets up each of nine materials for 20 draws in turn (as meshes of different
// materials alternate), each set-up followed by one small triangle: after the first frame every
// program comes from the cache. Reports the cost per set-up and draw and the cache's hit rate.
void BM_GXMaterialCycle(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    LoadTextures();
    GXSetNumTexGens(3);
    for (u32 g = 0; g < 3; ++g)
        GXSetTexCoordGen((GXTexCoordID)g, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    auto frame = [] {
        for (int k = 0; k < 20; ++k)
            for (int type = 0; type < 9; ++type) {
                GXSetNumTevStages((u8)Material(type));
                GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
                GXPosition3f32(10, 10, -0.5f), GXColor4u8(255, 0, 0, 255), GXTexCoord2f32(0, 0);
                GXPosition3f32(18, 10, -0.5f), GXColor4u8(0, 255, 0, 255), GXTexCoord2f32(1, 0);
                GXPosition3f32(10, 18, -0.5f), GXColor4u8(0, 0, 255, 128), GXTexCoord2f32(0, 1);
                GXEnd();
            }
        GXDrawDone();
    };
    // the first frame of the process builds the programs
    static GXHostStats start = GXHost_GetStats();
    static bool first = (frame(), true);
    static GXHostStats afterFirst = GXHost_GetStats();
    (void)first;
    GXHostStats before = GXHost_GetStats();
    for (auto _ : state)
        frame();
    GXHostStats after = GXHost_GetStats();
    auto rate = [](const GXHostStats& a, const GXHostStats& b) {
        u32 lookups = b.programLookups - a.programLookups, built = b.programsBuilt - a.programsBuilt;
        return lookups ? 100.0 * (lookups - built) / lookups : 0.0;
    };
    state.counters["programs"] = (double)(afterFirst.programsBuilt - start.programsBuilt);
    state.counters["hit%first"] = rate(start, afterFirst);
    state.counters["hit%"] = rate(before, after);
    state.counters["setup+draw"] = benchmark::Counter(
        180.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GXMaterialCycle)->Unit(benchmark::kMillisecond);

// A frame: 2,000 lit, textured triangles of about 30x30 pixels in 100 display lists of 20 indexed
// triangles (a mesh-like load): one diffuse light with distance attenuation, a 64x64 RGBA8
// texture modulated by the lit colour, depth-tested, then the display copy with clear, waited for.
void BM_GXFrame2000LitTexturedTriangles(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    LoadTextures();
    static std::vector<f32> pos, nrm, tex;
    pos.clear(), nrm.clear(), tex.clear();
    for (int t = 0; t < 2000; ++t) {
        f32 x = (f32)((t * 37) % 610), y = (f32)((t * 53) % 450), z = -(f32)(t % 97) / 100.0f;
        const f32 v[3][2] = {{x, y}, {x + 30, y + 5}, {x + 8, y + 30}};
        for (int k = 0; k < 3; ++k) {
            pos.insert(pos.end(), {v[k][0], v[k][1], z});
            f32 nx = 0.3f * (f32)std::sin(t + k), ny = 0.3f * (f32)std::cos(t * 3 + k);
            nrm.insert(nrm.end(), {nx, ny, std::sqrt(1 - nx * nx - ny * ny)});
            tex.insert(tex.end(), {(f32)k * 0.5f, (f32)(k == 2)});
        }
    }
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, 1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanAmbColor(GX_COLOR0A0, {40, 40, 40, 255});
    GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    GXLightObj lt;
    GXInitLightPos(&lt, 320, 240, 300);
    GXInitLightDir(&lt, 0, 0, -1);
    GXInitLightColor(&lt, {255, 240, 200, 255});
    GXInitLightAttn(&lt, 1, 0, 0, 1, 0.001f, 0.000002f);
    GXLoadLightObjImm(&lt, GX_LIGHT0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetArray(GX_VA_POS, pos.data(), 12);
    GXSetArray(GX_VA_NRM, nrm.data(), 12);
    GXSetArray(GX_VA_TEX0, tex.data(), 8);
    std::vector<std::vector<u8>> lists;
    for (int l = 0; l < 100; ++l) {
        GxDisplayListWriter w({{GX_VA_POS, GX_INDEX16, 0, 0, 0},
                               {GX_VA_NRM, GX_INDEX16, 0, 0, 0},
                               {GX_VA_TEX0, GX_INDEX16, 0, 0, 0}});
        w.Begin(GX_TRIANGLES, GX_VTXFMT0, 60);
        for (u32 v = 0; v < 60; ++v)
            w.Index(l * 60 + v), w.Index(l * 60 + v), w.Index(l * 60 + v);
        w.End();
        lists.push_back(w.Finish());
    }
    GXSetZMode(1, GX_LEQUAL, 1);
    GXHostStats before = GXHost_GetStats();
    for (auto _ : state) {
        for (auto& l : lists)
            GXCallDisplayList(l.data(), (u32)l.size());
        GXCopyDisp(sXfb, 1);
        GXDrawDone();
    }
    GXHostStats after = GXHost_GetStats();
    state.counters["triangles/s"] =
        benchmark::Counter(2000.0 * state.iterations(), benchmark::Counter::kIsRate);
    // lists drawn from their kept vertices
    u32 calls = 100 * (u32)state.iterations();
    state.counters["kept%"] = calls ? 100.0 * (after.listHits - before.listHits) / calls : 0.0;
}
BENCHMARK(BM_GXFrame2000LitTexturedTriangles)->Unit(benchmark::kMillisecond);

// A frame filled as the city's walls are: five TEV stages (a texture tinted by a konstant, then four
// samples of a 64x64 texture whose alpha mixes in a konstant colour), an alpha compare of GREATER
// 127 twice, depth-tested, four full-screen layers drawn nearest first, then the display copy with
// clear, waited for. Argument 0: the stages' alpha is a konstant (255: the compare passes for the
// whole draw, so the program has no discard and the renderer tests depth before shading); 1: the
// alpha comes from the texture (255 too, the same picture, but tested per fragment).
void BM_GXFillWorldStages(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    LoadTextures();
    const bool perFragment = state.range(0) != 0;
    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(5);
    GXSetTevKColor(GX_KCOLOR0, {200, 180, 160, 255});
    GXSetTevKColor(GX_KCOLOR1, {20, 30, 60, 255});
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO,
          GX_CA_ZERO, GX_CA_ZERO, perFragment ? GX_CA_TEXA : GX_CA_KONST);
    for (u32 st = 1; st < 5; ++st) {
        GXSetTevKColorSel((GXTevStageID)st, GX_TEV_KCSEL_K1);
        Stage(st, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXA, GX_CC_ZERO,
              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    }
    GXSetAlphaCompare(GX_GREATER, 127, GX_AOP_AND, GX_GREATER, 127);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetZMode(1, GX_LEQUAL, 1);
    for (auto _ : state) {
        for (int layer = 0; layer < 4; ++layer) {
            const f32 z = -0.1f - 0.2f * (f32)layer, t = 3.0f + (f32)layer;
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            GXPosition3f32(0, 0, z), GXTexCoord2f32(0, 0);
            GXPosition3f32(640, 0, z), GXTexCoord2f32(t, 0);
            GXPosition3f32(640, 480, z), GXTexCoord2f32(t, t);
            GXPosition3f32(0, 480, z), GXTexCoord2f32(0, t);
            GXEnd();
        }
        GXCopyDisp(sXfb, 1);
        GXDrawDone();
    }
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(0, GX_ALWAYS, 0);
    GXSetNumTevStages(1);
    GXSetNumChans(1);
}
BENCHMARK(BM_GXFillWorldStages)->Arg(0)->Arg(1)->ArgName("alpha_per_fragment")->Unit(benchmark::kMillisecond);

// A frame of ground under one street lamp: the screen as the ground, drawn in n x n pieces (one draw
// each), the piece under the lamp with a second stage for the lamp's projected pool (a texture whose
// alpha mixes in a konstant colour), the others with the ground's texture alone; then the display
// copy with clear, waited for. Argument: n. With 1 the whole ground takes the pool's stage, as a
// ground mesh of one piece does; with 4 a sixteenth of it.
void BM_GXFillGroundPieces(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    LoadTextures();
    const int n = (int)state.range(0);
    GXSetNumChans(0);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevKColor(GX_KCOLOR1, {0, 0, 0, 255});
    Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO,
          GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
    Stage(1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXA, GX_CC_ZERO, GX_CA_ZERO,
          GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetZMode(1, GX_LEQUAL, 1);
    const f32 w = 640.0f / (f32)n, h = 480.0f / (f32)n;
    for (auto _ : state) {
        for (int py = 0; py < n; ++py)
            for (int px = 0; px < n; ++px) {
                GXSetNumTevStages(px == n / 2 && py == n / 2 ? 2 : 1); // the lamp's piece
                const f32 x0 = w * (f32)px, y0 = h * (f32)py;
                GXBegin(GX_QUADS, GX_VTXFMT0, 4);
                GXPosition3f32(x0, y0, -0.5f), GXTexCoord2f32(0, 0);
                GXPosition3f32(x0 + w, y0, -0.5f), GXTexCoord2f32(1, 0);
                GXPosition3f32(x0 + w, y0 + h, -0.5f), GXTexCoord2f32(1, 1);
                GXPosition3f32(x0, y0 + h, -0.5f), GXTexCoord2f32(0, 1);
                GXEnd();
            }
        GXCopyDisp(sXfb, 1);
        GXDrawDone();
    }
    GXSetZMode(0, GX_ALWAYS, 0);
    GXSetNumTevStages(1);
    GXSetNumTexGens(1);
    GXSetNumChans(1);
}
BENCHMARK(BM_GXFillGroundPieces)->Arg(1)->Arg(4)->ArgName("pieces_per_side")->Unit(benchmark::kMillisecond);

// A copy into a texture and its first use: a 640x480 RGBA8 copy, or a 400x400 Z8 depth copy read
// as I8 (the shadow map's). Argument 0: kept on the graphics side, drawn from the copy's own texture;
// 1: through memory as before (read-back, tiling, hashing, decoding, upload). CPU is the main
// thread's.
void BM_GXCopyTexAndUse(benchmark::State& state) {
    if (!Setup()) return state.SkipWithError("no GL context");
    const bool throughMemory = state.range(0) != 0, shadow = state.range(1) != 0;
    const u16 w = shadow ? 400 : 640, h = shadow ? 400 : 480;
    const GXTexFmt copyFmt = shadow ? GX_TF_Z8 : GX_TF_RGBA8, readFmt = shadow ? GX_TF_I8 : GX_TF_RGBA8;
    static std::vector<u8> buf(GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0));
    GXTexObj obj;
    GXInitTexObj(&obj, buf.data(), w, h, readFmt, GX_CLAMP, GX_CLAMP, 0);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetTexCopySrc(0, 0, w, h);
    GXSetTexCopyDst(w, h, copyFmt, 0);
    GXHost_SetCopiesThroughMemory(throughMemory);
    GXSetZMode(1, GX_ALWAYS, 1);
    int i = 0;
    for (auto _ : state) {
        GXCopyTex(buf.data(), 0);
        GXInvalidateTexAll();
        // drawn where the next copy sees it: every copy differs from the one before
        const f32 x = (f32)(++i % 300), z = -0.1f - 0.8f * (f32)(i % 7) / 7;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition3f32(x, 0, z), GXColor4u8(255, 255, 255, 255), GXTexCoord2f32(0, 0);
        GXPosition3f32(x + 8, 0, z), GXColor4u8(255, 255, 255, 255), GXTexCoord2f32(1, 0);
        GXPosition3f32(x, 8, z), GXColor4u8(255, 255, 255, 255), GXTexCoord2f32(0, 1);
        GXEnd();
        GXDrawDone();
    }
    GXSetZMode(0, GX_ALWAYS, 0);
    GXHost_SetCopiesThroughMemory(false);
}
BENCHMARK(BM_GXCopyTexAndUse)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"through_memory", "shadow"})->Unit(benchmark::kMillisecond);
} // namespace
