// Texture records: size rules, mip levels, the resolve, the load check, the tiled layout of 8-bit
// images, and records written by the toolkit read back through the graphics hardware's decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "host/gx/gx_enum.h"
#include "host/gx/gx_texture.h"
#include "render/tex_rom.h"
#include "render/tex_swizzle.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/report_capture.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// A loaded element.
struct Element : EngineBytes {
    using EngineBytes::EngineBytes;
    // Views the element's bytes in place as the record, without a copy, so what TexRom_Fix and
    // TexRom_Resolve write into them shows through this pointer.
    TexRom* rom() const { return reinterpret_cast<TexRom*>(p); }
};

// An image whose texels differ: r = 16x, g = 16y, b and alpha from both.
GxImage Gradient(u32 w, u32 h, bool alpha) {
    // The casts to u8 wrap: red repeats from x = 16 on, but blue differs by 128 there and still
    // tells the texels apart. A 32 by 16 image therefore has 512 colours, more than a palette of
    // 256 can hold. Alpha drops by x times y from 255, to 150 at (15, 7).
    GxImage img;
    img.width = w, img.height = h;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            img.rgba.insert(img.rgba.end(),
                            {u8(x * 16), u8(y * 16), u8(x * 8 + y * 8), u8(alpha ? 255 - x * y : 255)});
    return img;
}

// A few distinct colours in a pattern (for the palettes).
GxImage Patches(u32 w, u32 h) {
    // Four colours fit a 256-entry palette with room to spare; the alphas 255, 128 and 0 show
    // whether a palette format keeps alpha.
    const u8 colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {250, 250, 250, 0}};
    GxImage img;
    img.width = w, img.height = h;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // Colours run in pairs of texels and move on by one each row: texel (5, 1) gives 2 + 1
            // = 3, the pale grey with alpha 0.
            const u8* c = colours[(x / 2 + y) % 4];
            img.rgba.insert(img.rgba.end(), c, c + 4);
        }
    return img;
}

// Gives four bytes a texel, red first. With a palette the decoder is told of 256 entries, without
// one of 0. A failed decode is recorded by EXPECT because ASSERT cannot return from a function
// that has a result, so the caller still goes on to compare the buffer.
std::vector<u8> Decode(const u8* src, u32 w, u32 h, u32 format, const u8* tlut = nullptr,
                       u32 tlutFormat = 0) {
    std::vector<u8> out(size_t(w) * h * 4);
    EXPECT_TRUE(GXTexture_Decode(src, w, h, format, tlut, tlut ? 256 : 0, tlutFormat, out.data()));
    return out;
}

::testing::AssertionResult Near(const std::vector<u8>& got, const std::vector<u8>& want, int tol) {
    // The sizes must match before one index can serve both buffers. The first byte out of
    // tolerance is named; in RGBA data byte 6 is the blue of texel 1.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tol)
            return ::testing::AssertionFailure()
                   << "byte " << i << ": " << int(got[i]) << " vs " << int(want[i]);
    return ::testing::AssertionSuccess();
}

TEST(TexRomSizes, TilesAndChains) {
    struct Case {
        u32 type;
        int w, h, levels;
        u32 size;
    };
    // Sides round up to whole tiles: 5x5 in 4x4 tiles takes 8x8 texels, at three bytes 192. The
    // 64x64 chain sums 4096 + 1024 + 256 + 64 for the levels down to 8x8, then one 32-byte tile
    // each for 4x4, 2x2 and 1x1, making 5536.
    const Case cases[] = {
        {0x30818000, 2, 2, 1, 32},        // one 8x4 tile
        {0x52048888, 16, 16, 1, 1024},    //
        {0x30818000, 64, 64, 3, 5536},    // the chain runs down to 1x1 whatever the levels
        {0x30818000, 48, 32, 3, 48 * 32}, // not a power of two: one level
        {0x60434000, 4, 4, 1, 32},        // 8x8 tile at 4 bits
        {0x41838880, 5, 5, 1, 8 * 8 * 3}, // 4x4 tiles at 24 bits
        {0x10808000, 3, 3, 1, 9},         // a type without a tile: the bare rows
    };
    for (const Case& c : cases) {
        // One level is measured by the tile function alone; more levels go through the chain
        // function, which for sides that are not powers of two must come back to the size of the
        // single image.
        if (c.levels == 1) {
            EXPECT_EQ(PixType_SizeofTiles((int)c.type, c.w, c.h), c.size) << std::hex << c.type;
        } else {
            EXPECT_EQ(PixType_SizeofMipMaps((int)c.type, c.w, c.h, c.levels, 1, 1), c.size)
                << std::hex << c.type;
        }
    }
    EXPECT_EQ(PixType_SizeofMipMaps(0x30818000, 48, 32, 3, 1, 1), 48u * 32u);
}

TEST(TexRomLevels, SidesImagesAndThePalette) {
    TexRomWriterOptions o;
    o.pixelType = TexRomPixel::kC8;
    o.mipCount = 3;
    Element e(TexRomWriter_Build(Patches(64, 64), o));
    // The tests run the load check before the resolve, and stop here if it refuses the record,
    // since the pointers checked below come from the resolve.
    ASSERT_TRUE(TexRom_Fix(e.p, e.size, "t"));
    TexRom* t = e.rom();
    TexRom_Resolve(t);
    EXPECT_EQ(TexRom_Image(t), e.p + 128);
    // The image starts after the 128-byte header, and the palette follows the three levels the
    // record stores (64x64, 32x32 and 16x16 at a byte a texel), not a chain down to 1x1.
    EXPECT_EQ(t->palette.get(), e.p + 128 + 4096 + 1024 + 256);
    EXPECT_EQ(TexRom_MipMapWidth(t, 1), 32u);
    // 64 halved seven times would be 0, so the side is held at 1. The level 40 below goes past the
    // width of a 32-bit shift and must still give 1.
    EXPECT_EQ(TexRom_MipMapWidth(t, 7), 1u);
    EXPECT_EQ(TexRom_MipMapHeight(t, 40), 1u);
    EXPECT_EQ(TexRom_MipMapImage(t, 2), e.p + 128 + 4096 + 1024);
    EXPECT_TRUE(TexRom_isMipMap(t));
    // Replaces the image the resolve found. It comes last because the checks above depend on the
    // resolved pointer.
    TexRom_SetImage(t, e.p);
    EXPECT_EQ(TexRom_Image(t), e.p);

    // A level narrower than its tile still fills the tile: the palette follows the whole tile.
    TexRomWriterOptions small;
    // A 4x4 image at a byte a texel has 16 bytes of its own but fills one 8x4 tile, so the palette
    // starts 32 bytes after the header.
    small.pixelType = TexRomPixel::kC8;
    small.flags = TEXROM_ONE_PALETTE_IA8;
    Element s(TexRomWriter_Build(Patches(4, 4), small));
    ASSERT_TRUE(TexRom_Fix(s.p, s.size, "s"));
    TexRom_Resolve(s.rom());
    EXPECT_EQ(s.rom()->palette.get(), s.p + 128 + 32);
}

// Every pixel type the records use, written by the toolkit and read back as the graphics
// hardware reads the record (its format, its resolved palette).
TEST(TexRomWriter, RecordsDecodeToTheirImages) {
    struct Case {
        u32 type;
        u16 flags;
        u32 format;
        // The largest difference allowed in a channel. Formats with 5-bit channels get 8, as
        // dropping three low bits loses up to 7; the intensity formats get 1 for rounding; formats
        // that keep 8 bits a channel get 0.
        int tol;
        bool indexed;
    };
    const Case cases[] = {
        {TexRomPixel::kRGBA32, 0, GX_TF_RGBA8, 0, false},
        {TexRomPixel::kRGB24, 0, GX_TF_RGB565, 8, false},
        {TexRomPixel::kRGB4, 0, GX_TF_RGB565, 8, false},
        {TexRomPixel::kRGBA8Bit, 0, GX_TF_RGB565, 8, false},
        {0x10808000, 0, GX_TF_I8, 1, false},
        {0x20808800, 0, GX_TF_IA8, 1, false},
        {TexRomPixel::kC8, TEXROM_ONE_PALETTE_RGB565, GX_TF_C8, 8, true},
        {TexRomPixel::kC8, TEXROM_ONE_PALETTE_IA8, GX_TF_C8, 1, true},
        {TexRomPixel::kC8, 0, GX_TF_C8, 0, true}, // two palettes: (G, R) and (A, B)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " flags " + std::to_string(c.flags));
        TexRomWriterOptions o;
        o.pixelType = c.type;
        o.flags = c.flags;
        // Alpha varies just for RGBA8 and IA8, where it is stored as a channel of its own; the
        // RGB565 cases start opaque and so need no correction of the expected image.
        const GxImage img =
            c.indexed ? Patches(16, 8) : Gradient(16, 8, c.format == GX_TF_RGBA8 || c.format == GX_TF_IA8);
        std::string err;
        Element e(TexRomWriter_Build(img, o, &err));
        ASSERT_TRUE(err.empty()) << err;
        ASSERT_TRUE(TexRom_Fix(e.p, e.size, "t"));
        TexRom* t = e.rom();
        TexRom_Resolve(t);
        EXPECT_EQ(TexRom_GXFormat(t->pixelType), c.format);
        // The expected image starts as the source and is then reduced to what the format can
        // carry.
        std::vector<u8> want = img.rgba;
        if (c.format == GX_TF_I8 || c.format == GX_TF_IA8 ||
            (c.indexed && (c.flags & TEXROM_ONE_PALETTE_IA8)))
            for (size_t i = 0; i < want.size(); i += 4) {
                // Computed before the channels are overwritten, since it needs their three source
                // values. The 0.5 rounds: pure green gives 149.685, stored as 150. For I8 the
                // decoder returns the intensity as alpha too, so the expected alpha is set to it
                // below.
                const u8 lum = u8(0.299 * want[i] + 0.587 * want[i + 1] + 0.114 * want[i + 2] + 0.5);
                want[i] = want[i + 1] = want[i + 2] = lum;
                if (c.format == GX_TF_I8) want[i + 3] = lum;
            }
        // RGB565 palette entries have no alpha, so the half and fully transparent patches are
        // expected back opaque.
        if (c.flags & TEXROM_ONE_PALETTE_RGB565)
            for (size_t i = 3; i < want.size(); i += 4)
                want[i] = 255;
        if (!c.indexed) {
            EXPECT_TRUE(Near(Decode(TexRom_Image(t), 16, 8, c.format), want, c.tol));
        } else if (c.flags) {
            const u32 tlut = (c.flags & TEXROM_ONE_PALETTE_RGB565) ? GX_TL_RGB565 : GX_TL_IA8;
            EXPECT_TRUE(Near(Decode(TexRom_Image(t), 16, 8, GX_TF_C8, t->palette, tlut), want, c.tol));
        } else {
            // With neither palette flag the same indices are decoded twice, through two IA8
            // palettes of 256 two-byte entries, hence the step of 512 bytes. Each pass gives two
            // channels, and together they rebuild the full colour without loss.
            const std::vector<u8> p0 = Decode(TexRom_Image(t), 16, 8, GX_TF_C8, t->palette, GX_TL_IA8);
            const std::vector<u8> p1 = Decode(TexRom_Image(t), 16, 8, GX_TF_C8, t->palette + 512, GX_TL_IA8);
            std::vector<u8> got(want.size());
            for (size_t i = 0; i < got.size(); i += 4) {
                got[i] = p0[i], got[i + 1] = p0[i + 3]; // red as intensity, green as alpha
                got[i + 2] = p1[i], got[i + 3] = p1[i + 3];
            }
            EXPECT_TRUE(Near(got, want, 0));
        }
    }
}

TEST(TexRomWriter, MipLevelsAndAnimationFrames) {
    TexRomWriterOptions o;
    o.pixelType = TexRomPixel::kRGBA32;
    o.mipCount = 3;
    o.frame0Time = 0.25f;
    o.frames = {{0.5f, 0x1111}, {0.75f, 0x2222}};
    o.flags = TEXROM_WRAP_S;
    // A single colour averages to itself, so a smaller level can be compared exactly with a solid
    // image of its own size.
    const GxImage img = TexRomWriter_Solid(16, 16, 10, 20, 30);
    Element e(TexRomWriter_Build(img, o));
    ASSERT_TRUE(TexRom_Fix(e.p, e.size, "t"));
    TexRom* t = e.rom();
    TexRom_Resolve(t);
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->flags, TEXROM_WRAP_S);
    EXPECT_EQ(t->mipCount, 3u);
    EXPECT_FLOAT_EQ(t->frame0Time, 0.25f);
    EXPECT_FLOAT_EQ(t->frames[1].time, 0.75f);
    EXPECT_EQ(t->frames[1].name, 0x2222u);
    // Two frames were written; a name of 0 after them ends the list.
    EXPECT_EQ(t->frames[2].name, 0u);
    EXPECT_TRUE(TexRom_isAnimated(t));
    // Level 2 of a 16x16 image is 4x4, since each level halves the sides.
    const std::vector<u8> level2 = Decode(TexRom_MipMapImage(t, 2), 4, 4, GX_TF_RGBA8);
    EXPECT_TRUE(Near(level2, TexRomWriter_Solid(4, 4, 10, 20, 30).rgba, 0));

    TexRomWriterOptions indexed;
    indexed.pixelType = TexRomPixel::kC8;
    indexed.flags = TEXROM_ONE_PALETTE_IA8;
    indexed.mipCount = 2;
    // Leaves a gap of 64 bytes between the last level and the palette. The levels take 128 bytes
    // for 16x8 and 32 for 8x4, so the whole record is 128 + 128 + 32 + 64 + 512 = 864 bytes.
    indexed.paletteOffset = 64;
    Element c(TexRomWriter_Build(Patches(16, 8), indexed));
    ASSERT_TRUE(TexRom_Fix(c.p, c.size, "c"));
    TexRom_Resolve(c.rom());
    EXPECT_EQ(c.rom()->palette.get(), c.p + 128 + 128 + 32 + 64);
    EXPECT_EQ(c.size, 128u + 128 + 32 + 64 + 512);

    std::string err;
    // With one level and the same palette options, the number of colours is what changes the
    // outcome. The writer then returns an empty record and fills in the error text.
    indexed.mipCount = 1;
    GxImage many = Gradient(32, 16, true); // more than 256 colours
    EXPECT_TRUE(TexRomWriter_Build(many, indexed, &err).empty());
    EXPECT_FALSE(err.empty());
}

// Records whose sizes leave the element are refused, reported, and left unregistered.
TEST(TexRomFix, RefusesRecordsThatLeaveTheirElement) {
    TexRomWriterOptions c8;
    c8.pixelType = TexRomPixel::kC8;
    const std::vector<u8> good = TexRomWriter_Build(Patches(16, 8), c8); // two palettes: 1024 bytes
    TexRomWriterOptions rgba;
    const std::vector<u8> solid = TexRomWriter_Build(TexRomWriter_Solid(16, 16, 1, 2, 3), rgba);
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* report;
    };
    // The helpers take the bytes by value, so each case damages its own copy and the good records
    // stay whole for the cases after it.
    auto cut = [](std::vector<u8> b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    // Records are big-endian, so the high byte goes first. The offsets used below are 0 for the
    // pixel type, 4 for the flags, 6 and 8 for width and height, 12 for the palette offset and 28
    // for the level count.
    auto patch16 = [](std::vector<u8> b, size_t at, u16 v) {
        b.at(at) = u8(v >> 8), b.at(at + 1) = u8(v);
        return b;
    };
    auto patch32 = [](std::vector<u8> b, size_t at, u32 v) {
        for (int i = 0; i < 4; ++i)
            b.at(at + i) = u8(v >> (24 - 8 * i));
        return b;
    };
    // The offset 0x7FFFFFF0 lies 16 short of the signed 32-bit limit, so adding the header and
    // texel sizes to it must not wrap round to a place inside the element. A record marked
    // unregistered may lack its palettes while its palette offset is left alone, but a bad offset
    // is still refused.
    const Case cases[] = {
        {"header cut", std::vector<u8>(good.begin(), good.begin() + 100), "no texture header"},
        {"second palette cut", cut(good, 1), "its palettes"},
        {"palette offset past the end", patch32(good, 12, 0x7FFFFFF0), "its palettes"},
        {"unregistered, palette past the end", patch16(patch32(good, 12, 0x7FFFFFF0), 4, 0x400),
         "its palettes"},
        {"unregistered, palettes not read", patch16(cut(good, 1024), 4, 0x400), "ok"},
        {"texels cut", cut(solid, 4), "its levels"},
        {"wider than the data", patch16(solid, 6, 64), "its levels"},
        {"no width", patch16(solid, 6, 0), "sides run from 1"},
        {"too tall", patch16(solid, 8, 2048), "sides run from 1"},
        {"too many levels", patch32(solid, 28, 12), "mip levels"},
        {"levels past the data", patch32(solid, 28, 4), "its levels"},
        // A 4-bit pixel type read by the hardware as 16-bit texels.
        {"hardware read", patch32(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 1, 2, 3), rgba), 0, 0x60434000),
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture capture;
        Element e(c.bytes);
        const bool ok = TexRom_Fix(e.p, e.size, "sets/tex");
        if (std::string(c.report) == "ok") {
            EXPECT_TRUE(ok) << gReports;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(gReports.find("sets/tex"), std::string::npos) << gReports;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        // The case cut to 100 bytes has no complete header, so its flags are not looked at.
        if (e.size >= 128) {
            EXPECT_EQ(e.rom()->flags, TEXROM_NOT_REGISTERED);
        }
    }
    // The 4-bit type at its own size is refused: the hardware reads 16 bits a texel.
    std::vector<u8> four =
        patch32(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 1, 2, 3), rgba), 0, 0x60434000);
    // An 8x8 image takes 32 bytes at 4 bits a texel but 128 at the 16 bits the hardware reads. The
    // same type passed in the table above because the record there kept its larger data.
    four.resize(128 + 32);
    ReportCapture capture;
    Element e(four);
    EXPECT_FALSE(TexRom_Fix(e.p, e.size, "four"));
    EXPECT_NE(gReports.find("hardware"), std::string::npos) << gReports;
}

// The 128 texels hold their own index, so a misplaced texel shows up by its value.
TEST(TexSwizzle, TilesOf8x4BothWays) {
    const u32 w = 16, h = 8;
    std::vector<u8> linear(w * h), tiled(w * h), back(w * h);
    for (u32 i = 0; i < w * h; ++i)
        linear[i] = u8(i);
    SwizzleI8(w, h, linear.data(), tiled.data());
    // Tile (1, 0) starts at 32 with texel (8, 0); its second row at 40 with texel (8, 1); band 1 at 64.
    EXPECT_EQ(tiled[0], linear[0]);
    // A tile row is 8 bytes, so byte 8 begins the second row of the first tile, which is texel (0,
    // 1), at 16 in the linear image.
    EXPECT_EQ(tiled[8], linear[16]);
    EXPECT_EQ(tiled[32], linear[8]);
    EXPECT_EQ(tiled[40], linear[16 + 8]);
    EXPECT_EQ(tiled[64], linear[4 * 16]);
    std::vector<u8> viaCI(w * h);
    // The last argument sets the direction: 1 tiles the image and must agree with SwizzleI8, 0 in
    // the next call turns it back into rows.
    SwizzlePalettizedRGB565(w, h, reinterpret_cast<char*>(linear.data()),
                            reinterpret_cast<char*>(viaCI.data()), 1);
    EXPECT_EQ(viaCI, tiled);
    SwizzlePalettizedRGB565(w, h, reinterpret_cast<char*>(tiled.data()), reinterpret_cast<char*>(back.data()),
                            0);
    EXPECT_EQ(back, linear);
    // The hardware reads the tiled image back as the linear one.
    std::vector<u8> decoded = Decode(tiled.data(), w, h, GX_TF_I8);
    // The decoder writes four bytes a texel, and for I8 the first of them is the intensity.
    for (u32 i = 0; i < w * h; ++i)
        ASSERT_EQ(decoded[i * 4], linear[i]) << i;
}

} // namespace
