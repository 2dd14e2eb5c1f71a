// Textures drawn through GX: every format and both palette formats on screen, wrap and filter
// modes at texel centres and edges, mip levels and the LOD range, and the cache of decoded
// images with GXInvalidateTexAll.
#include <cmath>

#include "host/gx/gx_texture.h"
#include "tests/host/gx_tex_fixture.h"

namespace {
class GxTexture : public GxTexTest {
  protected:
    // Texel (x, y) of a w x h texture drawn at scale px per texel from (0, 0), nearest filter.
    Rgba At(u32 x, u32 y, u32 px) { return Pixel(x * px + px / 2, y * px + px / 2); }
};

Rgba Quadrant(u32 x, u32 y) {
    static const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    return c[(x >= 8 ? 1 : 0) + (y >= 4 ? 2 : 0)];
}

TEST_F(GxTexture, EveryFormatShowsItsTexels) {
    GxImage img = MakeImage(16, 8, Quadrant);
    struct Case {
        GXTexFmt fmt;
        bool grey;
    };
    for (Case c : {Case{GX_TF_I4, true},
                   {GX_TF_I8, true},
                   {GX_TF_IA4, true},
                   {GX_TF_IA8, true},
                   {GX_TF_RGB565, false},
                   {GX_TF_RGB5A3, false},
                   {GX_TF_RGBA8, false},
                   {GX_TF_CMPR, false}}) {
        Clear({0, 0, 0, 255});
        LoadTexture(GxTextureWriter_Encode(img, c.fmt), 16, 8, c.fmt);
        TexRect(0, 0, 128, 64, 0, 0, 1, 1);
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 16; ++x) {
                Rgba want = Quadrant(x, y);
                if (c.grey) {
                    int l = (299 * want.r + 587 * want.g + 114 * want.b + 500) / 1000;
                    if (c.fmt == GX_TF_I4 || c.fmt == GX_TF_IA4) l = (l * 15 + 127) / 255 * 17;
                    want = {l, l, l, 255};
                }
                ASSERT_TRUE(Near(At(x, y, 8), want, 1)) << "format " << c.fmt << " texel " << x << "," << y;
            }
    }
}

TEST_F(GxTexture, PalettesInBothFormatsColourTheIndices) {
    const std::vector<u8> colours = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    std::vector<u16> idx(16 * 8);
    for (u32 i = 0; i < idx.size(); ++i)
        idx[i] = (u16)((i % 16) / 4);
    for (GXTlutFmt tf : {GX_TL_RGB565, GX_TL_IA8, GX_TL_RGB5A3}) {
        for (GXCITexFmt fmt : {GX_TF_C4, GX_TF_C8, GX_TF_C14X2}) {
            Clear({0, 0, 0, 255});
            GXTlutObj tlut;
            GXInitTlutObj(&tlut, Keep(GxTextureWriter_EncodePalette(colours, tf)), tf, 4);
            GXLoadTlut(&tlut, GX_TLUT3);
            GXTexObj obj;
            GXInitTexObjCI(&obj, Keep(GxTextureWriter_EncodeIndices(idx, 16, 8, fmt)), 16, 8, fmt, GX_CLAMP,
                           GX_CLAMP, 0, GX_TLUT3);
            GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
            GXLoadTexObj(&obj, GX_TEXMAP0);
            TexRect(0, 0, 128, 64, 0, 0, 1, 1);
            for (u32 k = 0; k < 4; ++k) {
                Rgba want{colours[k * 4], colours[k * 4 + 1], colours[k * 4 + 2], 255};
                if (tf == GX_TL_IA8) {
                    int l = (299 * want.r + 587 * want.g + 114 * want.b + 500) / 1000;
                    want = {l, l, l, 255};
                }
                EXPECT_TRUE(Near(At(k * 4 + 1, 2, 8), want, 1))
                    << "palette " << tf << " format " << fmt << " entry " << k;
            }
        }
    }
    // a palette loaded again under the same name recolours the next draw
    std::vector<u8> swapped = colours;
    std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 4);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, Keep(GxTextureWriter_EncodePalette(swapped, GX_TL_RGB565)), GX_TL_RGB565, 4);
    GXLoadTlut(&tlut, GX_TLUT3);
    TexRect(0, 0, 128, 64, 0, 0, 1, 1);
    EXPECT_TRUE(Near(At(1, 2, 8), {0, 0, 255, 255}, 1));
}

// A 4x4 texture whose texel (x, y) has red 60 x + 15 and green 60 y + 15, drawn over texture
// coordinates -1 .. 2 at 16 pixels per texel.
TEST_F(GxTexture, WrapModesClampRepeatAndMirror) {
    GxImage img = MakeImage(4, 4, [](u32 x, u32 y) {
        return Rgba{(int)(60 * x + 15), (int)(60 * y + 15), 0, 255};
    });
    auto texel = [](GXTexWrapMode m, int u) {
        switch (m) {
        case GX_CLAMP:
            return std::clamp(u, 0, 3);
        case GX_REPEAT:
            return ((u % 4) + 4) % 4;
        default: {
            int p = ((u % 8) + 8) % 8;
            return p < 4 ? p : 7 - p;
        }
        }
    };
    for (GXTexWrapMode ws : {GX_CLAMP, GX_REPEAT, GX_MIRROR})
        for (GXTexWrapMode wt : {GX_CLAMP, GX_REPEAT, GX_MIRROR}) {
            Clear({0, 0, 0, 255});
            LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 4, 4, GX_TF_RGBA8, GX_TEXMAP0, ws, wt);
            TexRect(0, 0, 192, 192, -1, -1, 2, 2);
            for (int u = -4; u < 8; ++u)
                for (int v : {-3, 0, 5, 7}) {
                    Rgba want{60 * texel(ws, u) + 15, 60 * texel(wt, v) + 15, 0, 255};
                    ASSERT_TRUE(Near(Pixel((u + 4) * 16 + 8, (v + 4) * 16 + 8), want, 1))
                        << "wrap " << ws << "," << wt << " texel " << u << "," << v;
                }
        }
}

// Linear filtering: exact at texel centres, the mean of two texels on their shared edge,
// linear in between; nearest filtering steps at the edge.
TEST_F(GxTexture, LinearFilterInterpolatesBetweenTexelCentres) {
    const int col[4] = {0, 80, 160, 240};
    GxImage img = MakeImage(4, 4, [&](u32 x, u32) { return Rgba{col[x], 255 - col[x], 0, 255}; });
    auto value = [&](f32 u) { // u in texels, clamp wrap
        f32 p = std::clamp(u - 0.5f, 0.0f, 3.0f);
        int i = std::min((int)p, 2);
        f32 f = p - (f32)i;
        return col[i] + (col[i + 1] - col[i]) * f;
    };
    LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 4, 4, GX_TF_RGBA8, GX_TEXMAP0, GX_CLAMP, GX_CLAMP,
                GX_LINEAR);
    TexRect(0, 0, 256, 64, 0, 0, 1, 1);
    for (u32 x : {0u, 20u, 31u, 32u, 63u, 64u, 100u, 150u, 224u, 255u}) {
        f32 v = value((x + 0.5f) / 64.0f);
        EXPECT_TRUE(Near(Pixel(x, 32), {(int)std::lround(v), (int)std::lround(255 - v), 0, 255}, 2)) << x;
    }
    LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 4, 4, GX_TF_RGBA8, GX_TEXMAP0, GX_CLAMP, GX_CLAMP,
                GX_NEAR);
    TexRect(0, 0, 256, 64, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(63, 32), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(Near(Pixel(64, 32), {80, 175, 0, 255}, 0));
}

// A 64x64 chain of four levels, each one colour: the level drawn follows the screen size, the
// LOD bias and the LOD range.
TEST_F(GxTexture, MipLevelsFollowSizeBiasAndRange) {
    const Rgba level[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    std::vector<u8> bytes;
    for (u32 l = 0; l < 4; ++l) {
        GxImage img = MakeImage(64 >> l, 64 >> l, [&](u32, u32) { return level[l]; });
        std::vector<u8> b = GxTextureWriter_Encode(img, GX_TF_RGB565);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ASSERT_EQ(bytes.size(), GXGetTexBufferSize(64, 64, GX_TF_RGB565, 1, 4));
    void* mem = Keep(bytes);
    struct Case {
        u32 size;
        GXTexFilter minF;
        f32 minLod, maxLod, bias;
        int want;
    };
    const Case cases[] = {
        {64, GX_LIN_MIP_NEAR, 0, 3, 0, 0},  {32, GX_LIN_MIP_NEAR, 0, 3, 0, 1},
        {16, GX_NEAR_MIP_NEAR, 0, 3, 0, 2}, {8, GX_LIN_MIP_NEAR, 0, 3, 0, 3},
        {32, GX_LIN_MIP_NEAR, 0, 3, 1, 2},  {16, GX_LIN_MIP_NEAR, 0, 1, 0, 1},
        {64, GX_LIN_MIP_NEAR, 2, 3, 0, 2},  {16, GX_LINEAR, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        Clear({0, 0, 0, 255});
        GXTexObj obj;
        GXInitTexObj(&obj, mem, 64, 64, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, 1);
        GXInitTexObjLOD(&obj, c.minF, GX_LINEAR, c.minLod, c.maxLod, c.bias, 0, 0, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        TexRect(0, 0, (f32)c.size, (f32)c.size, 0, 0, 1, 1);
        EXPECT_TRUE(Near(Pixel(c.size / 2, c.size / 2), level[c.want], 1))
            << "size " << c.size << " filter " << c.minF << " lod " << c.minLod << ".." << c.maxLod
            << " bias " << c.bias;
    }
}

// Decoded images stay cached like the hardware's texture cache: rewriting the bytes shows only
// after GXInvalidateTexAll.
TEST_F(GxTexture, RewrittenImageShowsAfterInvalidation) {
    GxImage red = MakeImage(8, 4, [](u32, u32) { return Rgba{255, 0, 0, 255}; });
    GxImage blue = MakeImage(8, 4, [](u32, u32) { return Rgba{0, 0, 255, 255}; });
    std::vector<u8> a = GxTextureWriter_Encode(red, GX_TF_RGB565),
                    b = GxTextureWriter_Encode(blue, GX_TF_RGB565);
    GXTexObj obj = LoadTexture(a, 8, 4, GX_TF_RGB565);
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {255, 0, 0, 255}, 1));
    u32 decodes = GXHost_GetStats().textureDecodes;
    std::memcpy(GXGetTexObjData(&obj), b.data(), b.size());
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {255, 0, 0, 255}, 1));
    GXInvalidateTexAll();
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 255, 255}, 1));
    EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 1);
    // unchanged bytes after another invalidation are not decoded again
    GXInvalidateTexAll();
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 1);
}

// A rewrite of one texel anywhere in a larger image (its first, a middle and its last bytes) shows
// after the invalidation; the same bytes written again cost no decode.
TEST_F(GxTexture, OneRewrittenTexelAnywhereShowsAfterInvalidation) {
    const GxImage grey = MakeImage(64, 32, [](u32, u32) { return Rgba{128, 128, 128, 255}; });
    const std::vector<u8> a = GxTextureWriter_Encode(grey, GX_TF_RGBA8);
    GXTexObj obj = LoadTexture(a, 64, 32, GX_TF_RGBA8);
    u8* image = static_cast<u8*>(GXGetTexObjData(&obj));
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    for (size_t at : {(size_t)0, (size_t)1, (size_t)9, a.size() / 2 + 17, a.size() - 8, a.size() - 1}) {
        const u32 decodes = GXHost_GetStats().textureDecodes;
        image[at] ^= 0x40;
        GXInvalidateTexAll();
        TexRect(0, 0, 64, 32, 0, 0, 1, 1);
        EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 1) << "byte " << at;
        image[at] ^= 0x40;
        GXInvalidateTexAll();
        TexRect(0, 0, 64, 32, 0, 0, 1, 1);
        EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 2) << "byte " << at << " put back";
        GXInvalidateTexAll();
        TexRect(0, 0, 64, 32, 0, 0, 1, 1);
        EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 2) << "byte " << at << " unchanged";
    }
    EXPECT_TRUE(Near(Pixel(10, 10), {128, 128, 128, 255}, 1));
}

// The host's cache keeps a texture for as long as it is used, where the hardware's small cache would
// soon lose it: an image written back by the processor (as a new texture's set-up does) shows at its
// next use, and a write beside it costs no decode.
TEST_F(GxTexture, ImageWrittenBackShowsAtItsNextUse) {
    GxImage red = MakeImage(8, 4, [](u32, u32) { return Rgba{255, 0, 0, 255}; });
    GxImage blue = MakeImage(8, 4, [](u32, u32) { return Rgba{0, 0, 255, 255}; });
    std::vector<u8> a = GxTextureWriter_Encode(red, GX_TF_RGB565),
                    b = GxTextureWriter_Encode(blue, GX_TF_RGB565);
    GXTexObj obj = LoadTexture(a, 8, 4, GX_TF_RGB565);
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {255, 0, 0, 255}, 1));
    u8* image = static_cast<u8*>(GXGetTexObjData(&obj));
    const u32 decodes = GXHost_GetStats().textureDecodes;
    DCStoreRange(image + b.size(), 32); // past the image: nothing to check
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes);
    std::memcpy(image, b.data(), b.size());
    DCStoreRange(image + 8, 16); // any part of it
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 255, 255}, 1));
    EXPECT_EQ(GXHost_GetStats().textureDecodes, decodes + 1);
}
} // namespace

namespace {
// A texture unused for long is dropped; one of the same size drawn after it fills the dropped one's
// GL texture in place and shows its own texels, not the dropped one's.
TEST_F(GxTexture, TextureMadeWhereADroppedOneWasShowsItsOwnTexels) {
    const GxImage red = MakeImage(16, 8, [](u32, u32) { return Rgba{255, 0, 0, 255}; });
    const GxImage blue = MakeImage(16, 8, [](u32, u32) { return Rgba{0, 0, 255, 255}; });
    LoadTexture(GxTextureWriter_Encode(red, GX_TF_RGBA8), 16, 8, GX_TF_RGBA8);
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {255, 0, 0, 255}, 1));
    for (int i = 0; i < 70; ++i)
        GXInvalidateTexAll();
    const u32 refills = GXTexture_Stats().refills;
    LoadTexture(GxTextureWriter_Encode(blue, GX_TF_RGBA8), 16, 8, GX_TF_RGBA8);
    TexRect(0, 0, 64, 32, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 255, 255}, 1));
    EXPECT_EQ(GXTexture_Stats().refills, refills + 1);
}
} // namespace
