// ROM-font text: the host font, the pen (lines, wrapping, limits), the hand-back to the layer,
// and the disc-error message drawn at (64, 400) and read back from the screen, glyph by glyph.
#include <cstring>
#include <memory>

#include "core/heap.h"
#include "host/app/screenshot.h"
#include "host/sc/sc.h"
#include "tests/render/gl/gl_fixture.h"

namespace {
char kDiscError[] = "The disc could not be read. Refer to\nthe Wii Operations Manual for details.";

class RomFont : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        InitROMFont();
        ASSERT_NE(gpFontData, nullptr);
    }

    // The glyph texel (x, y) of a character in the font's I8 sheet.
    static int GlyphTexel(char c, int x, int y) {
        char s[2] = {c, 0};
        void* image;
        s32 gs, gt, w;
        OSGetFontTexture(s, &image, &gs, &gt, &w);
        const OSFontHeader* f = gpFontData;
        u32 tx = (u32)(gs + x), ty = (u32)(gt + y);
        const u8* sheet = static_cast<const u8*>(image);
        return sheet[((ty / 4) * (f->sheetWidth / 8) + tx / 8) * 32 + (ty % 4) * 8 + tx % 8];
    }

    static int Advance(char c) {
        char s[2] = {c, 0};
        void* image;
        s32 gs, gt, w;
        OSGetFontTexture(s, &image, &gs, &gt, &w);
        return w;
    }
};

TEST_F(RomFont, HostFontShapes) {
    OSFontHeader* first = gpFontData;
    InitROMFont();
    EXPECT_EQ(gpFontData, first) << "loaded once";
    const OSFontHeader* f = gpFontData;
    EXPECT_EQ(f->fontType, OS_FONT_ENCODE_ANSI);
    EXPECT_EQ(f->ascent + f->descent, f->cellHeight);
    EXPECT_EQ(f->sheetFormat, GX_TF_I8);
    EXPECT_EQ(gFontSize, f->cellWidth * 16);
    EXPECT_EQ((s16)gFontSpace, -16);
    int ink = 0, spaceInk = 0;
    for (int y = 0; y < f->cellHeight; ++y)
        for (int x = 0; x < f->cellWidth; ++x) {
            ink += GlyphTexel('W', x, y) > 128;
            spaceInk += GlyphTexel(' ', x, y);
        }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(spaceInk, 0);
    EXPECT_EQ(Advance('i'), Advance('W')) << "monospaced";

    // Shift-JIS: two-byte codes; the full-width letters draw with the ASCII glyphs.
    SCHost_SetLanguage(SC_LANG_JAPANESE);
    auto sjis = std::unique_ptr<u8[]>(new u8[OS_FONT_SIZE_SJIS]);
    OSInitFont(reinterpret_cast<OSFontHeader*>(sjis.get()));
    const char text[] = "\x82\x60"
                        "A\xb1\x88\x9f";
    void* image;
    s32 s[4], t[4], w;
    const char* p = OSGetFontTexture(text, &image, &s[0], &t[0], &w);
    EXPECT_EQ(p, text + 2);
    p = OSGetFontTexture(p, &image, &s[1], &t[1], &w);
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(t[0], t[1]);
    p = OSGetFontTexture(p, &image, &s[2], &t[2], &w); // half-width katakana: one byte
    p = OSGetFontTexture(p, &image, &s[3], &t[3], &w); // a kanji: two bytes, the invalid glyph
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(s[2], s[3]);
    SCHost_Reset();
    OSInitFont(gpFontData); // the loaded font again
}

TEST_F(RomFont, PenLinesWrapAndLimits) {
    char text[] = "AAAAAAAAAAAA";
    const int step = Advance('A') - 1; // one pixel less between glyphs
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, text, 640, 12), 12 * step);
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, text, 640, 5), 5 * step);
    // a glyph that does not fit wraps before it is drawn
    int perLine = (100 * 16 - 16 * Advance('A')) / (16 * step) + 1;
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, text, 100, 12), (12 - perLine) * step);
    char lines[] = "AAA\nA";
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, lines, 640, 100), step);
    u32 draws = GXHost_GetStats().draws;
    GxCalls();
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, text, 640, 0), 0);
    EXPECT_EQ(GXHost_GetStats().draws, draws);

    // GX handed back to the layer
    std::vector<std::string> calls = GxCalls();
    EXPECT_TRUE(
        InOrder(calls, {"GXLoadTexMtxImm(30,0)", "GXSetNumTexGens(0)", "GXSetTexCoordGen2(0,0,4,30,0,125)",
                        "GXSetCopyClear(0,0,0,0,0xFFFFFF)", "GXSetNumChans(1)"}));
    EXPECT_EQ(calls.back(), "GXSetNumChans(1)");
    EXPECT_EQ(glIsEnabled(GL_BLEND), 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0);
    EXPECT_EQ(glsDepthFunc, (u32)GX_LEQUAL);
    EXPECT_EQ(glsSrcBlendFunc, (u32)GX_BL_SRCALPHA);

    FreeROMFont();
    EXPECT_EQ(gpFontData, nullptr);
    EXPECT_EQ(ROMFontPutsEx(0, 200, 0, text, 640, 12), 0) << "no font, no text";
}

TEST_F(RomFont, TheLayersMatricesStillHoldForItsDrawingAfterTheText) {
    // A new name shows the 8x8 checker (4x4 blocks of grey and black). The layer's projection shows
    // 320 by 240 units on the screen, its model-view moves the quad 100 units right and its texture
    // matrix moves s by half a texture, so the blocks trade places. Drawn again after text, with the
    // same matrices, the quad looks the same.
    constexpr unsigned long kName = 0x7E57F0E7;
    const float right[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    const float half[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 320, 0, 240, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(right);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(half);
    glMatrixMode(GL_MODELVIEW);
    auto checker = [&] {
        ClearEfb({0, 0, 0, 255});
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(8, kName);
        glColor4f(1, 1, 1, 1);
        Quad(0, 0, 64, 64);
        glState_Commit();
        // (pixels, rows from the top: the quad spans x 200 to 328 and rows 352 to 480)
        EXPECT_NEAR(Pixel(232, 448).r, 128, 3) << "moved block";
        EXPECT_NEAR(Pixel(296, 448).r, 0, 3) << "moved block";
        EXPECT_NEAR(Pixel(132, 464).r, 0, 3) << "nothing where the matrices do not put it";
    };
    checker();
    char text[] = "AB";
    ROMFontPutsEx(300, 300, 0, text, 640, 2);
    checker();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    PixelOrtho();
    glDisable(GL_TEXTURE_2D);
    GLTextureMgr::DeleteTexture(kName, nullptr);
}

TEST_F(RomFont, DiscErrorTextIsLegibleOnScreen) {
    // The root job's frame: the message, then the swap; until the start-up blanking is over.
    std::vector<u8> px;
    u32 w = 0, h = 0;
    for (int frame = 0; frame < 40; ++frame) {
        ClearEfb({0, 0, 0, 255});
        ROMFontPutsEx(64, 400, 0, kDiscError, 0x200, (int)std::strlen(kDiscError));
        wiiglSwapBuffers(false);
        DrainFrames();
        if (!__gl.blanking) break;
    }
    ASSERT_FALSE(VIHost_DisplayedBlack());
    ASSERT_TRUE(VIHost_ReadDisplayed(&px, &w, &h));
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    std::string png = ::testing::TempDir() + "rom_font_disc_error.png";
    std::string err;
    EXPECT_TRUE(Screenshot_WritePng(png.c_str(), px, w, h, &err)) << err;
    auto at = [&](int x, int y) { return (int)px[((size_t)y * w + x) * 4]; };

    // Where each glyph's box lies: the pen of ROMFontPutsEx in screen rows (top-left origin).
    const OSFontHeader* f = gpFontData;
    const int step = Advance('T') - 1;
    std::vector<u8> textArea(w * h, 0);
    int pen = 0, line = 0, checked = 0;
    for (const char* c = kDiscError; *c; ++c) {
        if (*c == '\n') {
            pen = 0, ++line;
            continue;
        }
        int x0 = 64 + pen, top = 480 - (400 - line * f->leading + f->descent);
        pen += step;
        for (int y = top; y < top + f->cellHeight; ++y)
            for (int x = x0; x < x0 + Advance(*c); ++x)
                textArea[y * w + x] = 1;
        // Read the glyph back and find the best-matching glyph of the font: it must be this one.
        auto distance = [&](char g) {
            long d = 0;
            for (int y = 0; y < f->cellHeight; ++y)
                for (int x = 1; x < step; ++x) {
                    long e = at(x0 + x, top + y) - GlyphTexel(g, x, y);
                    d += e * e;
                }
            return d;
        };
        char best = 0;
        long bestDistance = -1;
        for (int g = 0x21; g < 0x7F; ++g) {
            long d = distance((char)g);
            if (bestDistance < 0 || d < bestDistance) best = (char)g, bestDistance = d;
        }
        if (*c == ' ') {
            EXPECT_LT(distance('.'), distance('|')); // nothing there
            for (int y = top; y < top + f->cellHeight; ++y)
                for (int x = x0 + 1; x < x0 + step; ++x)
                    EXPECT_LT(at(x, y), 32) << "space at " << x << "," << y;
        } else {
            EXPECT_EQ(best, *c) << "glyph " << (c - kDiscError) << " read as '" << best << "'";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 62);
    int stray = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            stray += !textArea[y * w + x] && at((int)x, (int)y) > 16;
    EXPECT_EQ(stray, 0) << "lit pixels outside the text";
}
} // namespace
