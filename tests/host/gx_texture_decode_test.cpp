// Decoding of the tiled texture formats, from images the toolkit's writer encodes and from
// hand-built bytes that pin the layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_texture.h"
#include "tools/lib/gx_texture_writer.h"

namespace gx_texture_decode_test {

namespace {
struct C4 {
    u8 r, g, b, a;
};

u8 X5(u32 v) {
    return (u8)(v << 3 | v >> 2);
}
u8 X6(u32 v) {
    return (u8)(v << 2 | v >> 4);
}

// A w x h image of four colours: quadrants, with a one-texel frame of colour 3 on the right and
// bottom edges so that partial tiles carry data too.
GxImage FourColours(u32 w, u32 h, const C4 (&c)[4]) {
    GxImage img{w, h, std::vector<u8>((size_t)w * h * 4)};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u32 k = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
            if (x == w - 1 || y == h - 1) k = 3;
            u8* p = &img.rgba[((size_t)y * w + x) * 4];
            p[0] = c[k].r, p[1] = c[k].g, p[2] = c[k].b, p[3] = c[k].a;
        }
    return img;
}

std::vector<u8> Decode(const std::vector<u8>& bytes, u32 w, u32 h, u32 fmt, const std::vector<u8>& tlut = {},
                       u32 tlutFmt = 0) {
    std::vector<u8> out((size_t)w * h * 4, 0xCD);
    EXPECT_TRUE(GXTexture_Decode(bytes.data(), w, h, fmt, tlut.empty() ? nullptr : tlut.data(),
                                 (u32)tlut.size() / 2, tlutFmt, out.data()));
    return out;
}

std::string Texel(const std::vector<u8>& img, u32 w, u32 x, u32 y) {
    const u8* p = &img[((size_t)y * w + x) * 4];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

struct FormatCase {
    const char* name;
    u32 format;
    C4 in[4];   // colours written
    C4 want[4]; // texels read back
};

// Each format's four colours are exact in the format, so every texel must come back exactly.
TEST(GxTextureDecode, EveryFormatDecodesAFourColourImageExactly) {
    const FormatCase cases[] = {
        {"I4",
         GX_TF_I4,
         {{0, 0, 0, 255}, {0x55, 0x55, 0x55, 255}, {0xAA, 0xAA, 0xAA, 255}, {255, 255, 255, 255}},
         {{0, 0, 0, 0}, {0x55, 0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA, 0xAA}, {255, 255, 255, 255}}},
        {"I8",
         GX_TF_I8,
         {{0x10, 0x10, 0x10, 0}, {0x80, 0x80, 0x80, 9}, {0xC3, 0xC3, 0xC3, 255}, {0xFE, 0xFE, 0xFE, 1}},
         {{0x10, 0x10, 0x10, 0x10},
          {0x80, 0x80, 0x80, 0x80},
          {0xC3, 0xC3, 0xC3, 0xC3},
          {0xFE, 0xFE, 0xFE, 0xFE}}},
        {"IA4",
         GX_TF_IA4,
         {{0x22, 0x22, 0x22, 0xFF}, {0xEE, 0xEE, 0xEE, 0x00}, {0x77, 0x77, 0x77, 0x88}, {0, 0, 0, 0x11}},
         {{0x22, 0x22, 0x22, 0xFF}, {0xEE, 0xEE, 0xEE, 0x00}, {0x77, 0x77, 0x77, 0x88}, {0, 0, 0, 0x11}}},
        {"IA8",
         GX_TF_IA8,
         {{0x12, 0x12, 0x12, 0xFE}, {0xE7, 0xE7, 0xE7, 0x00}, {0x80, 0x80, 0x80, 0x81}, {3, 3, 3, 0x40}},
         {{0x12, 0x12, 0x12, 0xFE}, {0xE7, 0xE7, 0xE7, 0x00}, {0x80, 0x80, 0x80, 0x81}, {3, 3, 3, 0x40}}},
        {"RGB565",
         GX_TF_RGB565,
         {{X5(31), X6(0), X5(0), 255},
          {X5(0), X6(63), X5(4), 7},
          {X5(10), X6(20), X5(30), 255},
          {X5(16), X6(33), X5(1), 255}},
         {{X5(31), X6(0), X5(0), 255},
          {X5(0), X6(63), X5(4), 255},
          {X5(10), X6(20), X5(30), 255},
          {X5(16), X6(33), X5(1), 255}}},
        {"RGB5A3",
         GX_TF_RGB5A3,
         {{X5(31), X5(2), X5(9), 255},
          {0x11, 0xEE, 0x77, 0x00},
          {0xFF, 0x00, 0x88, 0x92},
          {X5(0), X5(31), X5(17), 255}},
         {{X5(31), X5(2), X5(9), 255},
          {0x11, 0xEE, 0x77, 0x00},
          {0xFF, 0x00, 0x88, 0x92},
          {X5(0), X5(31), X5(17), 255}}},
        {"RGBA8",
         GX_TF_RGBA8,
         {{1, 2, 3, 4}, {250, 128, 0, 255}, {0, 255, 77, 0}, {99, 98, 97, 200}},
         {{1, 2, 3, 4}, {250, 128, 0, 255}, {0, 255, 77, 0}, {99, 98, 97, 200}}},
    };
    for (const FormatCase& c : cases) {
        for (auto [w, h] : {std::pair<u32, u32>{16, 8}, {13, 11}}) {
            GxImage img = FourColours(w, h, c.in);
            std::vector<u8> bytes = GxTextureWriter_Encode(img, c.format);
            ASSERT_EQ(bytes.size(), GXTexture_LevelSize(c.format, w, h)) << c.name;
            GxImage want = FourColours(w, h, c.want);
            std::vector<u8> got = Decode(bytes, w, h, c.format);
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    ASSERT_EQ(Texel(got, w, x, y), Texel(want.rgba, w, x, y))
                        << c.name << " " << w << "x" << h << " at " << x << "," << y;
        }
    }
}

// The compressed format: 4x4 blocks of one or two 565 colours come back exactly, the
// interpolated entries at a third, and a block with transparent texels keeps them transparent.
TEST(GxTextureDecode, CompressedBlocksKeepTheirColoursAndTransparency) {
    const C4 red{X5(31), 0, 0, 255}, blue{0, 0, X5(31), 255}, green{0, X6(63), 0, 255},
        grey{X5(8), X6(16), X5(8), 255};
    GxImage img{16, 8, std::vector<u8>(16 * 8 * 4)};
    auto set = [&](u32 x, u32 y, C4 c) {
        u8* p = &img.rgba[((size_t)y * 16 + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    };
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) {
            u32 block = (y / 4) * 4 + x / 4;
            C4 c = block == 0   ? red
                   : block == 1 ? blue
                   : block == 2 ? (x % 2 ? green : grey)
                   : block == 3 ? grey
                                : red;
            if (block == 5 && (x + y) % 2) c = {0, 0, 0, 0}; // half transparent
            set(x, y, c);
        }
    std::vector<u8> bytes = GxTextureWriter_Encode(img, GX_TF_CMPR);
    ASSERT_EQ(bytes.size(), 2u * 32u);
    std::vector<u8> got = Decode(bytes, 16, 8, GX_TF_CMPR);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x)
            EXPECT_EQ(Texel(got, 16, x, y), Texel(img.rgba, 16, x, y)) << x << "," << y;

    // hand-built block: c0 = white > c1 = black, indices 0, 1, 2, 3 across each row
    std::vector<u8> block(32, 0);
    const u8 b[8] = {0xFF, 0xFF, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x1B};
    std::copy(b, b + 8, block.begin());
    std::vector<u8> px = Decode(block, 8, 8, GX_TF_CMPR);
    EXPECT_EQ(Texel(px, 8, 0, 0), "255,255,255,255");
    EXPECT_EQ(Texel(px, 8, 1, 0), "0,0,0,255");
    EXPECT_EQ(Texel(px, 8, 2, 3), "170,170,170,255");
    EXPECT_EQ(Texel(px, 8, 3, 3), "85,85,85,255");
}

TEST(GxTextureDecode, ColourIndexFormatsLookUpBothPaletteFormats) {
    // palette: four colours exact in IA8, RGB565 and RGB5A3
    struct Pal {
        const char* name;
        u32 format;
        std::vector<u8> colours; // RGBA
    };
    const Pal pals[] = {
        {"IA8",
         GX_TL_IA8,
         {0x40, 0x40, 0x40, 0xFF, 0xC8, 0xC8, 0xC8, 0x00, 0, 0, 0, 0x80, 255, 255, 255, 0x33}},
        {"RGB565",
         GX_TL_RGB565,
         {X5(31), X6(0), X5(0), 255, X5(0), X6(40), X5(31), 255, 0, 0, 0, 255, X5(3), X6(3), X5(3), 255}},
        {"RGB5A3",
         GX_TL_RGB5A3,
         {X5(31), X5(31), X5(0), 255, 0x22, 0x44, 0x66, 0x24, 0, 0, 0, 0, X5(1), X5(2), X5(3), 255}},
    };
    const u32 w = 9, h = 6;
    std::vector<u16> idx(w * h);
    for (u32 i = 0; i < w * h; ++i)
        idx[i] = (u16)((i * 7 + i / w) % 4);
    for (u32 fmt : {(u32)GX_TF_C4, (u32)GX_TF_C8, (u32)GX_TF_C14X2}) {
        std::vector<u8> bytes = GxTextureWriter_EncodeIndices(idx, w, h, fmt);
        ASSERT_EQ(bytes.size(), GXTexture_LevelSize(fmt, w, h));
        for (const Pal& p : pals) {
            std::vector<u8> tlut = GxTextureWriter_EncodePalette(p.colours, p.format);
            ASSERT_EQ(tlut.size(), 8u);
            std::vector<u8> got = Decode(bytes, w, h, fmt, tlut, p.format);
            for (u32 i = 0; i < w * h; ++i) {
                const u8* want = &p.colours[idx[i] * 4];
                EXPECT_EQ(Texel(got, w, i % w, i / w), Texel(std::vector<u8>(want, want + 4), 1, 0, 0))
                    << p.name << " format " << fmt << " texel " << i;
            }
        }
    }
    // an index past the palette, or no palette at all, reads transparent black
    std::vector<u16> far(8 * 4, 200);
    std::vector<u8> c8 = GxTextureWriter_EncodeIndices(far, 8, 4, GX_TF_C8);
    std::vector<u8> tlut = GxTextureWriter_EncodePalette(pals[0].colours, GX_TL_IA8);
    EXPECT_EQ(Texel(Decode(c8, 8, 4, GX_TF_C8, tlut, GX_TL_IA8), 8, 3, 2), "0,0,0,0");
    EXPECT_EQ(Texel(Decode(c8, 8, 4, GX_TF_C8), 8, 0, 0), "0,0,0,0");
}

// Layouts written out by hand: tile order, texel order in a tile, byte order of 16-bit values,
// the split halves of RGBA8 and the alpha-first byte of IA8 entries.
TEST(GxTextureDecode, HandBuiltTilesPinTheLayouts) {
    // I8 16x4: two 8x4 tiles side by side
    std::vector<u8> i8(64);
    for (u32 k = 0; k < 64; ++k)
        i8[k] = (u8)k;
    std::vector<u8> px = Decode(i8, 16, 4, GX_TF_I8);
    EXPECT_EQ(Texel(px, 16, 7, 0), "7,7,7,7");
    EXPECT_EQ(Texel(px, 16, 0, 1), "8,8,8,8");
    EXPECT_EQ(Texel(px, 16, 8, 0), "32,32,32,32");
    EXPECT_EQ(Texel(px, 16, 9, 3), "57,57,57,57");

    // RGBA8 4x4: texel 5 (x 1, y 1) from bytes 10, 11 (A, R) and 42, 43 (G, B)
    std::vector<u8> rgba8(64, 0);
    rgba8[10] = 0x80, rgba8[11] = 0x11, rgba8[42] = 0x22, rgba8[43] = 0x33;
    EXPECT_EQ(Texel(Decode(rgba8, 4, 4, GX_TF_RGBA8), 4, 1, 1), "17,34,51,128");

    // RGB565 big-endian: F8 00 is pure red; RGB5A3 with the top bit clear: 0AAA RRRR GGGG BBBB
    std::vector<u8> rgb565(32, 0);
    rgb565[0] = 0xF8, rgb565[1] = 0x00;
    EXPECT_EQ(Texel(Decode(rgb565, 4, 4, GX_TF_RGB565), 4, 0, 0), "255,0,0,255");
    std::vector<u8> rgb5a3(32, 0);
    rgb5a3[2] = 0x4F, rgb5a3[3] = 0x80;
    EXPECT_EQ(Texel(Decode(rgb5a3, 4, 4, GX_TF_RGB5A3), 4, 1, 0), "255,136,0,146");

    // IA8: alpha byte first; I4: high nibble first
    std::vector<u8> ia8(32, 0);
    ia8[0] = 0x40, ia8[1] = 0xC0;
    EXPECT_EQ(Texel(Decode(ia8, 4, 4, GX_TF_IA8), 4, 0, 0), "192,192,192,64");
    std::vector<u8> i4(32, 0);
    i4[0] = 0x1E;
    px = Decode(i4, 8, 8, GX_TF_I4);
    EXPECT_EQ(Texel(px, 8, 0, 0), "17,17,17,17");
    EXPECT_EQ(Texel(px, 8, 1, 0), "238,238,238,238");

    // C8 with an IA8 palette of big-endian entries (alpha, intensity)
    std::vector<u8> c8(32, 1);
    const std::vector<u8> tlut = {0xFF, 0x00, 0x7F, 0x60};
    EXPECT_EQ(Texel(Decode(c8, 8, 4, GX_TF_C8, tlut, GX_TL_IA8), 8, 5, 2), "96,96,96,127");
}

TEST(GxTextureDecode, BufferSizesCountWholeTilesAndMipLevels) {
    EXPECT_EQ(GXGetTexBufferSize(400, 400, GX_TF_RGBA8, 0, 0), 400u * 400u * 4u);
    EXPECT_EQ(GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0), 640u * 480u * 4u);
    EXPECT_EQ(GXGetTexBufferSize(16, 16, GX_TF_I8, 0, 0), 256u);
    EXPECT_EQ(GXGetTexBufferSize(10, 10, GX_TF_I8, 0, 0), 2u * 3u * 32u); // tiles of 8x4
    EXPECT_EQ(GXGetTexBufferSize(5, 5, GX_TF_I4, 0, 0), 32u);
    EXPECT_EQ(GXGetTexBufferSize(400, 400, GX_TF_Z8, 0, 0), 50u * 100u * 32u);
    // 64x64 C8 with 3 levels: 4096 + 1024 + 256
    EXPECT_EQ(GXGetTexBufferSize(64, 64, GX_TF_C8, 1, 3), 5376u);
    // levels below a tile still take a whole tile
    EXPECT_EQ(GXGetTexBufferSize(8, 8, GX_TF_RGB565, 1, 4), 128u + 32u + 32u + 32u);
    EXPECT_EQ(GXGetTexBufferSize(8, 8, 0x7F, 0, 0), 0u);
    GxImage img{8, 8, std::vector<u8>(8 * 8 * 4, 9)};
    EXPECT_EQ(GxTextureWriter_EncodeMips(img, GX_TF_RGB565, 4).size(), 224u);
}
} // namespace

} // namespace gx_texture_decode_test

namespace gx_texture_decode_test {
namespace {
// A clamped sample beyond an image reads its edge: only an image whose whole edge is clear, of one
// level, clamped both ways and not colour-indexed, is known to sample alpha 0 there.
TEST(GxTextureDecode, AnImageIsClearBeyondItsEdgeOnlyWhenEveryEdgeTexelIsClear) {
    const u32 w = 16, h = 8;
    GxImage clear{w, h, std::vector<u8>((size_t)w * h * 4, 0)};
    for (u32 y = 2; y < 6; ++y)
        for (u32 x = 2; x < 14; ++x)
            clear.rgba[((size_t)y * w + x) * 4 + 3] = 255;
    const struct {
        const char* what;
        u32 x, y; // an edge texel made opaque, or none (x = w)
        u32 format;
        GXTexWrapMode s, t;
        bool mipmap, clearBeyond;
    } cases[] = {
        {"clear edge", w, 0, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false, true},
        {"clear edge, compressed", w, 0, GX_TF_CMPR, GX_CLAMP, GX_CLAMP, false, true},
        {"one opaque corner", w - 1, h - 1, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false, false},
        {"one opaque texel on the left", 0, 3, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false, false},
        {"one opaque texel at the top", 7, 0, GX_TF_RGB5A3, GX_CLAMP, GX_CLAMP, false, false},
        {"repeated across", w, 0, GX_TF_RGBA8, GX_REPEAT, GX_CLAMP, false, false},
        {"mirrored down", w, 0, GX_TF_RGBA8, GX_CLAMP, GX_MIRROR, false, false},
        {"with mipmaps", w, 0, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, true, false},
        {"no alpha", w, 0, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false, false},
    };
    for (const auto& c : cases) {
        GxImage img = clear;
        if (c.x < w) img.rgba[((size_t)c.y * w + c.x) * 4 + 3] = 255;
        std::vector<u8> bytes = GxTextureWriter_Encode(img, c.format);
        GXTexObj o;
        GXInitTexObj(&o, bytes.data(), (u16)w, (u16)h, (GXTexFmt)c.format, c.s, c.t, c.mipmap ? 1 : 0);
        EXPECT_EQ(GXHost_TexObjClearBeyondEdge(&o), c.clearBeyond) << c.what;
    }
    // too large to decode for this: not known
    GxImage large{512, 8, std::vector<u8>((size_t)512 * 8 * 4, 0)};
    std::vector<u8> bytes = GxTextureWriter_Encode(large, GX_TF_RGBA8);
    GXTexObj o;
    GXInitTexObj(&o, bytes.data(), 512, 8, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
    EXPECT_FALSE(GXHost_TexObjClearBeyondEdge(&o));
}
} // namespace
} // namespace gx_texture_decode_test
