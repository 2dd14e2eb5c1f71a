// Material presets: the stage, generator and channel counts each programs, and the pixels of
// every preset on a quad with known textures, vertex colour and constants. Alpha is read by
// blending the quad over white with the factors (zero, source alpha).
#include <cmath>
#include <cstring>

#include "tests/render/gl/gl_fixture.h"

namespace {
struct Counts {
    u32 type;
    int stages, gens, chans; // chans -1: left as it was
    u32 recorded;
};

class GlMaterial : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        gbVertexAlphaEnabled = 1;
    }
    void TearDown() override {
        gbVertexAlphaEnabled = 1;
        for (unsigned long name : {2000ul, 2001ul, 2002ul, 2003ul, 15ul, 16ul, 17ul})
            glDeleteTextures(1, &name);
        GlTest::TearDown();
    }

    // Textures of one colour (all in engine memory, as the layer's callers keep them).
    static void Rgba8(u8* image, GXColor c) { // 4x4, one tile: AR pairs, then GB pairs
        for (int i = 0; i < 16; ++i) {
            image[2 * i] = c.a, image[2 * i + 1] = c.r;
            image[32 + 2 * i] = c.g, image[33 + 2 * i] = c.b;
        }
    }
    // 8x4 indices of 5 and two IA8 palettes behind them: entry bytes (G, R) and (A, B).
    static void Palettised(u8* image, GXColor c) {
        std::memset(image, 5, 32);
        std::memset(image + 32, 0, 1024);
        image[32 + 10] = c.g, image[32 + 11] = c.r;
        image[32 + 512 + 10] = c.a, image[32 + 512 + 11] = c.b;
    }

    TextureObject_t* Texture(unsigned long name, u32 format, u16 w, u16 h, u8* image, u32 slot) {
        glBindTexture(8, name);
        glTexImage2D(8, 0, 0, w, h, 0, format, 1, image, 0);
        TextureObject_t* t = GL_CurrentTexture();
        t->mapSlot = slot;
        t->Flush();
        return t;
    }

    // The colour of the quad at x (no blending) and its alpha (over white, zero + source alpha).
    void DrawPreset(u32 type) {
        ClearEfb({255, 255, 255, 255});
        for (int pass = 0; pass < 2; ++pass) {
            SetCurrentMaterialType(type);
            SetupGeometryFormat(GL_GEOM_TEXCOORD0 | GL_GEOM_TEXCOORD1);
            SetupMaterial(type);
            if (pass == 0) {
                glDisable(GL_BLEND);
            } else {
                glBlendFunc(GX_BL_ZERO, GX_BL_SRCALPHA);
                glEnable(GL_BLEND);
            }
            glState_Commit();
            GXClearVtxDesc();
            GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
            GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
            GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
            GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
            float x0 = pass == 0 ? 100.0f : 300.0f;
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            for (const auto& c : corner) {
                GXPosition3f32(x0 + 64 * c[0], 100 + 64 * c[1], 0);
                GXColor4u8(kVertex.r, kVertex.g, kVertex.b, kVertex.a);
                GXTexCoord2f32(c[0], c[1]);
                GXTexCoord2f32(c[0], c[1]);
            }
            GXEnd();
            ResetGXStates(false);
        }
        glDisable(GL_BLEND);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        glState_Commit();
    }

    Rgba Result() {
        Rgba c = Pixel(132, 479 - 132);
        Rgba a = Pixel(332, 479 - 132);
        return {c.r, c.g, c.b, a.r};
    }

    void Scene() {
        PixelOrtho();
        GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        Rgba8(mT0, {200, 100, 50, 180});
        Palettised(mP, {128, 64, 32, 255});
        Palettised(mQ, {40, 80, 120, 128});
        std::memset(mMask, 100, 32);
        Texture(2000, GX_TF_RGBA8, 4, 4, mT0, 0);
        Texture(2003, GX_TF_I8, 8, 4, mMask, 3);
    }

    static constexpr GXColor kVertex = {128, 255, 64, 128};
    alignas(32) u8 mT0[64];
    alignas(32) u8 mP[32 + 1024];
    alignas(32) u8 mQ[32 + 1024];
    alignas(32) u8 mMask[32];
};

TEST_F(GlMaterial, EachPresetProgramsItsCounts) {
    const Counts cases[] = {{1, 1, 1, 1, 1},  {2, 3, 1, 1, 3},  {3, 2, 1, -1, 2}, {4, 3, 1, 1, 3},
                            {5, 3, 1, 1, 3},  {6, 4, 2, 1, 4},  {7, 1, 1, 0, 1},  {8, 1, 1, 1, 1},
                            {9, 1, 1, 1, 1},  {10, 2, 2, 1, 2}, {11, 2, 1, 1, 2}, {12, 3, 2, 0, 3},
                            {13, 5, 2, 0, 5}, {14, 4, 2, 0, 4}};
    for (const Counts& c : cases) {
        SCOPED_TRACE(c.type);
        SetupMaterial(c.type);
        std::vector<std::string> calls = GxCalls();
        EXPECT_TRUE(Contains(calls, "GXSetNumTevStages(" + std::to_string(c.stages) + ")"));
        EXPECT_TRUE(Contains(calls, "GXSetNumTexGens(" + std::to_string(c.gens) + ")"));
        if (c.chans >= 0) {
            EXPECT_TRUE(Contains(calls, "GXSetNumChans(" + std::to_string(c.chans) + ")"));
        } else {
            for (const std::string& s : calls)
                EXPECT_EQ(s.rfind("GXSetNumChans", 0), std::string::npos);
        }
        EXPECT_EQ(gCurrentMaterial, (s32)c.type);
        EXPECT_EQ(gCurrentNumTevStages, c.recorded) << "appended stages start after every programmed stage";
    }
    SetupMaterial(15);
    EXPECT_NE(Reports().find("no material type 15"), std::string::npos);
    EXPECT_EQ(gCurrentMaterial, 14);

    SetCurrentMaterialType(7);
    EXPECT_EQ(GetCurrentMaterialType(), 7u);
    EXPECT_TRUE(Contains(GxCalls(), "GXSetTexCoordGen2(7,0,4,30,0,125)"));
    SetCurrentMaterialType(0xFFFFFFFFu);
    EXPECT_TRUE(GxCalls().empty());
}

// The palette presets on a palettised texture (maps 0/1) whose index 5 is (128, 64, 32, 255);
// the others on an RGBA8 texture (200, 100, 50, 180) on map 0, a mask of 100 on map 3, the
// vertex colour (128, 255, 64, 128) and constant 0 = (255, 128, 64, 200).
TEST_F(GlMaterial, EachPresetDrawsItsFormula) {
    Scene();
    struct PixelCase {
        u32 type;
        bool vertexAlpha;
        Rgba want;
    };
    const PixelCase cases[] = {
        {1, true, {100, 100, 13, 90}},   {2, true, {64, 64, 8, 128}},     {3, true, {128, 64, 32, 255}},
        {4, true, {64, 64, 8, 128}},     {4, false, {64, 64, 8, 255}},    {5, true, {192, 192, 136, 255}},
        {6, true, {114, 114, 58, 255}},  {7, true, {200, 50, 13, 200}},   {8, true, {100, 100, 13, 141}},
        {9, true, {228, 228, 141, 200}}, {10, true, {150, 150, 63, 200}}, {11, true, {100, 50, 3, 71}},
        {11, false, {100, 50, 3, 141}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.vertexAlpha ? "" : " without vertex alpha"));
        gbVertexAlphaEnabled = c.vertexAlpha;
        bool palette = c.type >= 2 && c.type <= 6;
        if (palette)
            Texture(2001, GX_TF_C8, 8, 4, mP, 0); // maps 0 and 1
        else
            Texture(2000, GX_TF_RGBA8, 4, 4, mT0, 0);
        GXSetTevKColor(GX_KCOLOR0, palette ? GXColor{255, 255, 0, 0} : GXColor{255, 128, 64, 200});
        GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
        DrawPreset(c.type);
        EXPECT_TRUE(Near(Result(), c.want, 3));
    }
}

// Two layers: an RGBA8 base (200, 100, 50, 180) or palettised base (128, 64, 32, 255) under a
// palettised layer (40, 80, 120, 128), mixed by the layer's alpha.
TEST_F(GlMaterial, MultiLayerPresetsBlendBySecondLayerAlpha) {
    Scene();
    Texture(2002, GX_TF_C8, 8, 4, mQ, 1); // maps 1 and 2
    DrawPreset(12);
    EXPECT_TRUE(Near(Result(), {120, 90, 85, 180}, 3));

    Texture(2001, GX_TF_C8, 8, 4, mP, 0); // maps 0 and 1
    Texture(2002, GX_TF_C8, 8, 4, mQ, 2); // maps 2 and 3
    DrawPreset(13);
    EXPECT_TRUE(Near(Result(), {84, 72, 76, 255}, 3));
}

// The immediate path chooses 0 (texture 2D off), 1, 2 (two palettes) and 14 (movie mode).
TEST_F(GlMaterial, ImmediateModeChoosesItsPresets) {
    Scene();
    auto draw = [&](u32 texEnv) {
        ClearEfb({0, 0, 0, 255});
        glTexEnvi(0, 0, (int)texEnv);
        glColor4ub(kVertex.r, kVertex.g, kVertex.b, kVertex.a);
        Quad(100, 100, 164, 164);
        glTexEnvi(0, 0, 0);
        return Pixel(132, 479 - 132);
    };
    glDisable(GL_TEXTURE_2D);
    EXPECT_TRUE(Near(draw(0), {128, 255, 64, 255}));
    EXPECT_EQ(gCurrentMaterialType, 0u);
    glEnable(GL_TEXTURE_2D);
    Texture(2000, GX_TF_RGBA8, 4, 4, mT0, 0);
    EXPECT_TRUE(Near(draw(0), {100, 100, 13, 255}));
    EXPECT_EQ(gCurrentMaterialType, 1u);
    Texture(2001, GX_TF_C8, 8, 4, mP, 0);
    EXPECT_TRUE(Near(draw(0), {64, 64, 8, 255}));
    EXPECT_EQ(gCurrentMaterialType, 2u);

    // the movie planes: Y, U and V as intensity textures 15, 16 and 17
    alignas(32) static u8 y[32], u[32], v[32];
    std::memset(y, 100, 32), std::memset(u, 90, 32), std::memset(v, 200, 32);
    Texture(15, GX_TF_I8, 8, 4, y, 0);
    Texture(16, GX_TF_I8, 8, 4, u, 0);
    Texture(17, GX_TF_I8, 8, 4, v, 0);
    Rgba rgb = draw(GL_TEXENV_MOVIE);
    EXPECT_EQ(gCurrentMaterialType, kMaterialMovie);
    const double Y = 100, U = 90 - 128.0, V = 200 - 128.0;
    EXPECT_TRUE(Near(rgb,
                           {(int)std::lround(Y + 1.402 * V), (int)std::lround(Y - 0.344 * U - 0.714 * V),
                            (int)std::lround(Y + 1.772 * U), 255},
                           4));
    glDisable(GL_TEXTURE_2D);
}
} // namespace
