// A movie frame made into the RGBA8 tiles the graphics layer draws (colour conversion from the
// decoded planes, half-size chroma, with and without an alpha plane), and those tiles read back into
// rows for the upload as the graphics layer does for each new frame: the briefing movie's 320x240
// and a full-screen 640x480. Beside them, the sample disc's movies decoded frame by frame with each
// frame made into tiles as it is drawn, the two timed apart on the thread's clock.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "host/gx/gx_enum.h"
#include "host/gx/gx_texture.h"
#include "platform/movie_textures.h"
#include "tools/lib/sample_movies.h"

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
double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// 0: the briefing (75 frames), 1: the intro (60 frames, a sound track), 2: the logo (30 frames, a sound
// track). Each iteration decodes the next frame (the movie starts again after its last) and makes its
// tiles; the counters give each part's thread CPU per frame and the tiles' share of the decode.
void BM_MovieDecodeBesideTiles(benchmark::State& state) {
    static const MovieSource sources[3] = {SampleMovies_Briefing(), SampleMovies_Intro(),
                                           SampleMovies_Logo()};
    std::string error;
    const std::vector<uint8_t> image = MovieWriter_Encode(sources[state.range(0)], &error);
    if (image.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    BinkSetSoundSystem(nullptr, nullptr);
    HBINK bink = BinkOpenMemory(image.data(), u32(image.size()), "bench movie", BINK_OPEN_FROM_MEMORY);
    BinkTextures t{};
    if (!bink || BinkHost_Loading(bink) != 0) {
        state.SkipWithError("the movie does not open");
        if (bink) BinkClose(bink);
        return;
    }
    BinkGetFrameBuffersInfo(bink, &t.frameBuffers);
    if (!Create_Bink_textures(&t)) {
        state.SkipWithError("no frame textures");
        BinkClose(bink);
        return;
    }
    t.texture[0] = t.texture[1] = 0; // the picture is made, not handed to the graphics layer
    BinkRegisterFrameBuffers(bink, &t.frameBuffers);
    const u32 w = bink->Width, h = bink->Height;
    double decode = 0, tiles = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        BinkDoFrame(bink);
        const double t1 = ThreadSeconds();
        Bink_FrameDecoded(&t);
        Draw_Bink_textures(&t, w, h, 1, 0, 0, 0, 0, 1, 1, 1);
        const double t2 = ThreadSeconds();
        BinkNextFrame(bink);
        decode += t1 - t0, tiles += t2 - t1;
        benchmark::DoNotOptimize(t.picture[0][w * 2]);
    }
    const double n = double(state.iterations());
    state.counters["decode_us"] = decode / n * 1e6;
    state.counters["tiles_us"] = tiles / n * 1e6;
    state.counters["tiles/decode"] = decode > 0 ? tiles / decode : 0;
    Free_Bink_textures(&t);
    BinkClose(bink);
}
} // namespace

BENCHMARK(BM_MovieDecodeBesideTiles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieTilesToRows)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieFrameToTiles)->Args({320, 240, 0})->Args({320, 240, 1})->Args({640, 480, 0})
    ->Unit(benchmark::kMicrosecond);
