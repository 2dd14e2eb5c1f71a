// Texture set-up for the GX tests: a fixture drawing screen rectangles with a texture
// coordinate, texture images kept alive for the test, and the TEV reduced to one stage.
#pragma once
#include <deque>
#include <vector>

#include "tests/host/gx_fixture.h"
#include "tools/lib/gx_texture_writer.h"

class GxTexTest : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    }

    // Keeps bytes alive (32-byte aligned) for as long as the test runs.
    void* Keep(const std::vector<u8>& bytes) {
        mKept.emplace_back((bytes.size() + 31) / 32 + 1);
        Block* b = mKept.back().data();
        std::memcpy(b, bytes.data(), bytes.size());
        return b;
    }

    // Loads a texture image into map with nearest filtering and the given wrap modes.
    GXTexObj LoadTexture(const std::vector<u8>& bytes, u16 w, u16 h, GXTexFmt fmt,
                         GXTexMapID map = GX_TEXMAP0, GXTexWrapMode ws = GX_CLAMP,
                         GXTexWrapMode wt = GX_CLAMP, GXTexFilter filter = GX_NEAR) {
        GXTexObj obj;
        GXInitTexObj(&obj, Keep(bytes), w, h, fmt, ws, wt, 0);
        GXInitTexObjLOD(&obj, filter, filter, 0, 0, 0, 0, 0, GX_ANISO_1);
        GXLoadTexObj(&obj, map);
        return obj;
    }

    // A screen rectangle with texture coordinates (s0, t0) at the top left and (s1, t1) at the
    // bottom right, vertex colour c.
    void TexRect(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1,
                 GXColor c = {255, 255, 255, 255}, f32 z = 0) {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, y0, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t0);
        GXPosition3f32(x1, y0, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t0);
        GXPosition3f32(x1, y1, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s1, t1);
        GXPosition3f32(x0, y1, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(s0, t1);
        GXEnd();
    }

    struct alignas(32) Block {
        u8 b[32];
    };
    std::deque<std::vector<Block>> mKept;
};

// An image of w x h texels from a function of (x, y) giving RGBA.
template <class F> GxImage MakeImage(u32 w, u32 h, F f) {
    GxImage img{w, h, std::vector<u8>((size_t)w * h * 4)};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            Rgba c = f(x, y);
            u8* p = &img.rgba[((size_t)y * w + x) * 4];
            p[0] = (u8)c.r, p[1] = (u8)c.g, p[2] = (u8)c.b, p[3] = (u8)c.a;
        }
    return img;
}
