// A movie frame made into the RGBA8 tiles the graphics layer draws (colour conversion from the
// decoded planes, half-size chroma, with and without an alpha plane), and those tiles read back into
// rows for the upload as the graphics layer does for each new frame: the briefing movie's 320x240
// and a full-screen 640x480.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/gx/gx_enum.h"
#include "host/gx/gx_texture.h"
#include "platform/movie_textures.h"

namespace {
void BM_MovieFrameToTiles(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    const bool alpha = state.range(2) != 0;
    BinkTextures t{};
    BINKFRAMEBUFFERS& fb = t.frameBuffers;
    fb.TotalFrames = 2;
    fb.YABufferWidth = w, fb.YABufferHeight = h;
    fb.cRcBBufferWidth = w / 2, fb.cRcBBufferHeight = h / 2;
    for (BINKFRAMEPLANESET& s : fb.Frames) {
        s.YPlane.Allocate = s.cRPlane.Allocate = s.cBPlane.Allocate = 1;
        s.APlane.Allocate = alpha ? 1 : 0;
    }
    if (!Create_Bink_textures(&t)) {
        state.SkipWithError("no frame textures");
        return;
    }
    t.texture[0] = t.texture[1] = 0; // the picture is made, not handed to the graphics layer
    fb.FrameNum = 0;
    // a picture with every value in use: gradients across and down
    BINKFRAMEPLANESET& s = fb.Frames[0];
    auto fill = [](BINKPLANE& p, u32 pw, u32 ph, u32 seed) {
        if (!p.Buffer) return;
        for (u32 r = 0; r < ph; ++r)
            for (u32 c = 0; c < pw; ++c) static_cast<u8*>(p.Buffer)[r * p.BufferPitch + c] = u8(seed + r * 3 + c * 5);
    };
    fill(s.YPlane, w, h, 16);
    fill(s.APlane, w, h, 200);
    fill(s.cRPlane, w / 2, h / 2, 90);
    fill(s.cBPlane, w / 2, h / 2, 170);
    for (auto _ : state) {
        Bink_FrameDecoded(&t);
        Draw_Bink_textures(&t, w, h, 1, alpha, 0, 0, 0, 1, 1, 1);
        benchmark::DoNotOptimize(t.picture[0][w * 2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    Free_Bink_textures(&t);
}

void BM_MovieTilesToRows(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    std::vector<u8> tiles(GXTexture_LevelSize(GX_TF_RGBA8, w, h)), rows(size_t(w) * h * 4);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = u8(i * 7 + i / 64);
    for (auto _ : state) {
        GXTexture_Decode(tiles.data(), w, h, GX_TF_RGBA8, nullptr, 0, 0, rows.data());
        benchmark::DoNotOptimize(rows[w * 2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
} // namespace

BENCHMARK(BM_MovieTilesToRows)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieFrameToTiles)->Args({320, 240, 0})->Args({320, 240, 1})->Args({640, 480, 0})
    ->Unit(benchmark::kMicrosecond);
