// Warm-up draws: only a combination of program and state that no draw has used goes to GL, as many as
// the warm-up allows; the picture is left as the warm-up found it, and the combinations it drew build
// nothing when they are later drawn for the picture.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "host/gx/gx_texture.h"
#include "host/gx/gx_xfb.h"
#include "tests/host/gx_tex_fixture.h"

namespace {
const GXColor kRed{200, 0, 0, 255}, kGreen{0, 200, 0, 255};
const Rgba kBlack{0, 0, 0, 255};
constexpr u32 kListWords = 111; // a listed combination's words
constexpr u32 kFogWord = 7;      // the fog's word in a program's key

class GxWarmUp : public GxTest {
  protected:
    // The combinations met and the programs built are the process's: these tests start from none, as
    // the graphics do.
    void SetUp() override {
        GXHost_ContextCreated();
        GxTest::SetUp();
        GXShader_ForgetPrograms();
    }
    void TearDown() override {
        GXHost_EndWarmUp();
        GXHost_SetDrawing(true);
        GXHost_SetListsDrawnAtStart(true);
    }
    // Two more stages passing the first on, under a fog: a program of its own for each fog.
    void FoggedRect(GXFogType fog, f32 x0, GXColor c) {
        GXSetNumTevStages(3);
        for (GXTevStageID stage : {GX_TEVSTAGE1, GX_TEVSTAGE2}) {
            GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
            GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        }
        GXSetFog(fog, 0, 1, 0.1f, 100, GXColor{0, 0, 0, 255});
        Rect(x0, 10, x0 + 20, 30, c, -0.5f);
        GXSetNumTevStages(1);
        GXSetFog(GX_FOG_NONE, 0, 1, 0.1f, 100, GXColor{0, 0, 0, 255});
    }
    static u32 Built() { return GXHost_GetStats().programsBuilt; }
};

class GxWarmUpTextures : public GxTexTest {
  protected:
    // Each test is a run from its start: the textures earlier tests made are none of its own.
    void SetUp() override {
        GxTexTest::SetUp();
        GXTexture_ForgetAll();
    }
    void TearDown() override {
        GXHost_EndWarmUp();
        GXHost_SetTextureList(nullptr);
    }
    void Textured(u16 w, u16 h, f32 x0, u8 grey = 255, GXTexFmt fmt = GX_TF_RGB565) {
        const GxImage img = MakeImage(w, h, [grey](u32, u32) { return Rgba{grey, grey, grey, 255}; });
        LoadTexture(GxTextureWriter_Encode(img, fmt), w, h, fmt);
        TexRect(x0, 10, x0 + 20, 30, 0, 0, 1, 1);
    }
    static u32 Refills() { return GXTexture_Stats().refills; }
    static void NewStart() {
        GXHost_ContextCreated();
        GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
        GXHost_MakeBuffersAhead();
    }
    const std::string mPath = "/tmp/zorix_gx_textures_" + std::to_string(getpid());
};
constexpr u32 kShapeWords = 3; // a listed texture shape's words: width, height, levels
} // namespace

TEST_F(GxWarmUp, DrawsOnlyWhatIsNewAndLeavesThePictureAsItWas) {
    Rect(10, 10, 30, 30, kRed); // the plain program, unblended: met
    GXDrawDone();
    const u32 before = Built();

    GXHost_BeginWarmUp(2);
    Rect(50, 10, 70, 30, kGreen); // met before: dropped
    GXSetZMode(1, GX_ALWAYS, 1);
    FoggedRect(GX_FOG_PERSP_LIN, 100, kGreen); // a new program, writing depth
    GXSetZMode(0, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    Rect(150, 10, 170, 30, kGreen); // the plain program under new GL state
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXDrawDone();
    EXPECT_TRUE(Near(Pixel(60, 20), kBlack)) << "a combination met before is not drawn again";
    EXPECT_FALSE(Near(Pixel(110, 20), kBlack)) << "a new program is drawn";
    EXPECT_FALSE(Near(Pixel(160, 20), kBlack)) << "a program met under other state is drawn";
    EXPECT_EQ(Built() - before, 1u);
    EXPECT_EQ(GXHost_EndWarmUp(), 0u) << "nothing left for later";

    EXPECT_TRUE(Near(Pixel(20, 20), (Rgba{200, 0, 0, 255}))) << "the picture before the warm-up stays";
    for (u32 x : {60u, 110u, 160u})
        EXPECT_TRUE(Near(Pixel(x, 20), kBlack)) << "the warm-up's draw at " << x << " is gone";
    EXPECT_EQ(GXHost_ReadEFBDepth(110, 20), 0xFFFFFFu) << "and its depth";

    FoggedRect(GX_FOG_PERSP_LIN, 200, kGreen);
    GXDrawDone();
    EXPECT_EQ(Built() - before, 1u) << "drawn for the picture later, it builds nothing";
    EXPECT_FALSE(Near(Pixel(210, 20), kBlack));
}

TEST_F(GxWarmUp, WhatItsNumberDoesNotAllowIsLeftForTheNextWarmUp) {
    GXHost_BeginWarmUp(1);
    const u32 before = Built();
    FoggedRect(GX_FOG_PERSP_EXP, 100, kGreen);
    FoggedRect(GX_FOG_PERSP_EXP, 130, kGreen); // the same again: not a second one
    FoggedRect(GX_FOG_ORTHO_EXP, 160, kGreen);
    EXPECT_EQ(GXHost_EndWarmUp(), 1u);
    EXPECT_EQ(Built() - before, 1u) << "nothing built past the number";

    GXHost_BeginWarmUp(1);
    FoggedRect(GX_FOG_PERSP_EXP, 100, kGreen);
    FoggedRect(GX_FOG_ORTHO_EXP, 160, kGreen);
    EXPECT_EQ(GXHost_EndWarmUp(), 0u);
    EXPECT_EQ(Built() - before, 2u) << "the next warm-up draws it";
}

// The combinations met are listed as met; the next start of the graphics draws each of them once,
// off the picture: their programs are built before their first draw for the picture.
TEST_F(GxWarmUp, ANewStartDrawsTheCombinationsListedOffThePicture) {
    const std::string path = "/tmp/zorix_gx_draws_" + std::to_string(getpid());
    std::remove(path.c_str());
    GXHost_SetDrawList(path.c_str());
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    FoggedRect(GX_FOG_PERSP_REVEXP, 100, kGreen);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXDrawDone();
    std::vector<u32> words;
    std::string error;
    ASSERT_TRUE(GXProgramCache_Read(path, kListWords, &words, &error)) << error;
    ASSERT_GE(words.size(), kListWords) << "the combination is listed";
    // the next run's list: the same under another fog, a program not built yet
    std::vector<u32> next(words.end() - kListWords, words.end());
    ASSERT_EQ(next[kFogWord], u32(GX_FOG_PERSP_REVEXP));
    next[kFogWord] = GX_FOG_ORTHO_REVEXP2;
    ASSERT_TRUE(GXProgramCache_Write(path, kListWords, next, &error)) << error;

    GXHost_SetDrawList(path.c_str()); // as a new run
    GXHost_ContextCreated();
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    const u32 before = Built();
    GXHost_MakeBuffersAhead(); // the graphics start
    EXPECT_EQ(Built() - before, 1u) << "the listed combination is drawn as the graphics start";
    Clear({0, 0, 0, 255});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    FoggedRect(GX_FOG_ORTHO_REVEXP2, 100, kGreen);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXDrawDone();
    EXPECT_EQ(Built() - before, 1u) << "its draw for the picture builds nothing";
    EXPECT_TRUE(Near(Pixel(60, 20), kBlack)) << "the start's draws did not reach the picture";
    GXHost_SetDrawList(nullptr);
    std::remove(path.c_str());
}

// A start that leaves the list to its first draws (another process draws it for the renderer's own
// cache): a warm-up draws the listed combinations no draw has met in the room its own new ones leave,
// uncounted, so that the game waits no longer for them; their first draw for the picture builds nothing.
TEST_F(GxWarmUp, AWarmUpDrawsListedCombinationsInTheRoomItLeaves) {
    const std::string path = "/tmp/zorix_gx_draws_room_" + std::to_string(getpid());
    std::remove(path.c_str());
    GXHost_SetDrawList(path.c_str());
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    FoggedRect(GX_FOG_PERSP_REVEXP2, 100, kGreen);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXDrawDone();
    std::vector<u32> words;
    std::string error;
    ASSERT_TRUE(GXProgramCache_Read(path, kListWords, &words, &error)) << error;
    ASSERT_GE(words.size(), kListWords);
    // the next run's list: that combination under another fog, a program not built yet
    std::vector<u32> next(words.end() - kListWords, words.end());
    next[kFogWord] = GX_FOG_ORTHO_EXP;
    ASSERT_TRUE(GXProgramCache_Write(path, kListWords, next, &error)) << error;

    GXHost_SetListsDrawnAtStart(false);
    GXHost_SetDrawList(path.c_str()); // as a new run
    GXHost_ContextCreated();
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    const u32 before = Built();
    GXHost_MakeBuffersAhead(); // the graphics start
    EXPECT_EQ(Built() - before, 0u) << "the start draws none";

    GXHost_BeginWarmUp(3);
    Rect(10, 10, 30, 30, kRed); // the world's own new combination: one of the three
    const u32 worlds = Built();
    EXPECT_EQ(GXHost_EndWarmUp(), 0u) << "the listed combination is not counted as left";
    EXPECT_EQ(Built() - worlds, 1u) << "the listed combination is drawn in the room left";
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    FoggedRect(GX_FOG_ORTHO_EXP, 100, kGreen);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXDrawDone();
    EXPECT_EQ(Built() - worlds, 1u) << "its draw for the picture builds nothing";
    EXPECT_TRUE(Near(Pixel(20, 20), kBlack)) << "the warm-up left the picture as it was";
    GXHost_SetListsDrawnAtStart(true);
    GXHost_SetDrawList(nullptr);
    std::remove(path.c_str());
}

// A run that does not draw (the build's pass that makes the lists) lists what it meets all the same:
// a run that draws meets the same combinations.
TEST_F(GxWarmUp, ARunThatDoesNotDrawListsTheCombinationsItMeets) {
    const std::string path = "/tmp/zorix_gx_draws_undrawn_" + std::to_string(getpid());
    std::remove(path.c_str());
    GXHost_SetDrawList(path.c_str());
    GXHost_SetDrawing(false);
    FoggedRect(GX_FOG_ORTHO_LIN, 100, kGreen);
    FoggedRect(GX_FOG_ORTHO_LIN, 130, kGreen); // the same again: listed once
    GXDrawDone();
    GXHost_SetDrawing(true);
    std::vector<u32> words;
    std::string error;
    EXPECT_TRUE(GXProgramCache_Read(path, kListWords, &words, &error)) << error;
    ASSERT_EQ(words.size(), kListWords) << "one combination listed";
    EXPECT_EQ(words[kFogWord], u32(GX_FOG_ORTHO_LIN));
    GXHost_SetDrawList(nullptr);
    std::remove(path.c_str());
}

// A listed entry whose state no draw gives (a damaged list, or another build's) is not drawn: the
// entries beside it are, and the list is written again without it.
TEST_F(GxWarmUp, AnEntryOfNoDrawIsDroppedFromTheList) {
    const std::string path = "/tmp/zorix_gx_draws_bad_" + std::to_string(getpid());
    std::remove(path.c_str());
    GXHost_SetDrawList(path.c_str());
    FoggedRect(GX_FOG_PERSP_EXP2, 100, kGreen);
    GXDrawDone();
    std::vector<u32> words;
    std::string error;
    ASSERT_TRUE(GXProgramCache_Read(path, kListWords, &words, &error)) << error;
    const std::vector<u32> good(words.end() - kListWords, words.end());
    constexpr u32 kModes = kListWords - 11, kDepth = kListWords - 10, kBlend = kListWords - 9, kMap0 = kListWords - 8;
    std::vector<u32> list;
    for (auto [word, value] : std::initializer_list<std::pair<u32, u32>>{
             {kDepth, good[kDepth] | 9},        // a cull mode past the last
             {kDepth, good[kDepth] | 8u << 5},  // a depth compare past the last
             {kBlend, good[kBlend] | 0xF << 4}, // a blend factor past the last
             {kModes, 1u << 12},                // a draw mode GL has not
             {kMap0, 1u << 31 | 0x77},          // a texture format GX has not
             {kFogWord, 0}}) {                  // the good one under another fog, kept
        std::vector<u32> e = good;
        e[word] = value;
        list.insert(list.end(), e.begin(), e.end());
    }
    ASSERT_TRUE(GXProgramCache_Write(path, kListWords, list, &error)) << error;

    GXHost_SetDrawList(path.c_str()); // as a new run
    GXHost_ContextCreated();
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    const u32 before = Built();
    GXHost_MakeBuffersAhead();
    EXPECT_EQ(Built() - before, 1u) << "only the sound entry is drawn";
    ASSERT_TRUE(GXProgramCache_Read(path, kListWords, &words, &error)) << error;
    ASSERT_EQ(words.size(), kListWords) << "the list keeps the sound entry alone";
    EXPECT_EQ(words[kFogWord], 0u);
    GXHost_SetDrawList(nullptr);
    std::remove(path.c_str());
}

// The renderer's code differs for a texture whose sides are not powers of two: drawn ahead, such a
// texture is a combination of its own beside one of the same format and sampling whose sides are.
TEST_F(GxWarmUpTextures, ASideNotAPowerOfTwoIsACombinationOfItsOwn) {
    Clear({0, 0, 0, 255});
    Textured(16, 8, 10);
    GXDrawDone();
    GXHost_BeginWarmUp(4);
    Textured(32, 16, 50); // met: both sides powers of two
    Textured(12, 8, 100);
    Textured(16, 24, 150);
    GXDrawDone();
    EXPECT_TRUE(Near(Pixel(60, 20), kBlack)) << "a texture of sides in powers of two again is not drawn";
    EXPECT_FALSE(Near(Pixel(110, 20), kBlack)) << "a width not a power of two is drawn";
    EXPECT_FALSE(Near(Pixel(160, 20), kBlack)) << "a height not a power of two is drawn";
    EXPECT_EQ(GXHost_EndWarmUp(), 0u);
}

// A large texture made in one run is listed; the next start of the graphics makes its storage ahead,
// and the first texture of that size fills it in place, showing its own texels.
TEST_F(GxWarmUpTextures, ALargeTextureMadeInARunHasItsStorageMadeAtTheNextStart) {
    std::remove(mPath.c_str());
    GXHost_SetTextureList(mPath.c_str());
    Textured(1024, 256, 10, 90, GX_TF_I8);
    Textured(16, 8, 50); // small: its storage is cheap
    GXDrawDone();
    std::vector<u32> words;
    std::string error;
    ASSERT_TRUE(GXProgramCache_Read(mPath, kShapeWords, &words, &error)) << error;
    EXPECT_EQ(words, (std::vector<u32>{1024, 256, 1})) << "the large texture alone is listed";

    GXHost_SetTextureList(mPath.c_str()); // as a new run
    NewStart();
    const u32 before = Refills();
    Clear({0, 0, 0, 255});
    Textured(1024, 256, 100, 200, GX_TF_I8); // another image of that size
    GXDrawDone();
    EXPECT_EQ(Refills() - before, 1u) << "its storage was made as the graphics started";
    EXPECT_TRUE(Near(Pixel(110, 20), (Rgba{200, 200, 200, 255}))) << "it shows its own texels";
    std::remove(mPath.c_str());
}

// A listed shape no texture has (a damaged list, or another build's) never reaches GL: the shapes
// beside it are made, and the list is written again without it.
TEST_F(GxWarmUpTextures, AShapeNoTextureHasIsDroppedFromTheList) {
    std::remove(mPath.c_str());
    const std::vector<u32> list = {
        0,    512,  1,  // no width
        2048, 512,  1,  // wider than a texture can be
        1024, 512,  0,  // no levels
        1024, 512,  12, // more levels than its sides halve to
        64,   64,   1,  // too small to be listed
        512,  1024, 1,  // a texture of this build
    };
    std::string error;
    ASSERT_TRUE(GXProgramCache_Write(mPath, kShapeWords, list, &error)) << error;
    GXHost_SetTextureList(mPath.c_str());
    NewStart();
    std::vector<u32> words;
    ASSERT_TRUE(GXProgramCache_Read(mPath, kShapeWords, &words, &error)) << error;
    EXPECT_EQ(words, (std::vector<u32>{512, 1024, 1})) << "the list keeps the sound shape alone";
    const u32 before = Refills();
    Clear({0, 0, 0, 255});
    Textured(512, 1024, 10, 120, GX_TF_I8);
    GXDrawDone();
    EXPECT_EQ(Refills() - before, 1u) << "the sound shape was made";
    EXPECT_TRUE(Near(Pixel(20, 20), (Rgba{120, 120, 120, 255})));
    std::remove(mPath.c_str());
}
