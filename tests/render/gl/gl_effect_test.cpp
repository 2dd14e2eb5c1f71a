// The full-screen effects, the heat haze and the motion blur read back from the frame buffer: codes
// that change nothing, the tinted grey copy, the blur's mix of blurred and sharp frames, the gel's
// gradient, the glow's rescale, the bloom round a bright lamp, the heat texture and its single frame
// copy, and the motion blur's history across swaps.
#include <cmath>

#include "render/gl/gl_heat.h"
#include "tests/render/gl/gl_fixture.h"

namespace {

class GlEffect : public GlTest {
  protected:
    void TearDown() override {
        glFrameBufferEffectSetStrengthExt(0);
        glColor4f(1, 1, 1, 1);
        GlTest::TearDown();
    }

    // Overlay drawing in pixels, colour only.
    void Rect(float x0, float y0, float x1, float y1, GXColor c) {
        PixelOrtho();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4ub(c.r, c.g, c.b, 255);
        Quad(x0, y0, x1, y1);
        glState_Commit();
    }

    // Left half red, right half blue, a green stripe across the top.
    void Picture() {
        ClearEfb({0, 0, 0, 255});
        Rect(0, 0, 320, 480, {200, 40, 40, 255});
        Rect(320, 0, 640, 480, {30, 60, 220, 255});
        Rect(0, 440, 640, 480, {40, 200, 40, 255});
    }

    std::vector<Rgba> Samples() {
        std::vector<Rgba> out;
        for (u32 y : {20u, 200u, 400u})
            for (u32 x : {40u, 300u, 340u, 600u})
                out.push_back(Pixel(x, y));
        return out;
    }

    // Brightness of a read-back pixel.
    static int Sum(const Rgba& p) { return p.r + p.g + p.b; }
};

TEST_F(GlEffect, CodesThatChangeNothingLeaveTheFrame) {
    Picture();
    const std::vector<Rgba> before = Samples();
    glFrameBufferEffectSetStrengthExt(0);
    glColor4f(1, 1, 1, 1);
    glFrameBufferEffectExt(GL_EFFECT_MONO); // strength 0
    glFrameBufferEffectSetStrengthExt(1);
    for (int code : {0, 3, 4, 6, 7, 9, 21, 99})
        glFrameBufferEffectExt(code);
    glState_Commit();
    const std::vector<Rgba> after = Samples();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(Near(after[i], before[i])) << "sample " << i;
}

TEST_F(GlEffect, MonoLaysATintedGreyCopy) {
    Picture();
    const Rgba red = Pixel(100, 200), blue = Pixel(500, 200);
    glFrameBufferEffectSetStrengthExt(1);
    glColor4f(1, 1, 1, 1);
    glFrameBufferEffectExt(GL_EFFECT_MONO);
    const Rgba a = Pixel(100, 200), b = Pixel(500, 200);
    // grey: the intensity alone, between the darkest and brightest channel of the colour it was
    EXPECT_NEAR(a.r, a.g, 2);
    EXPECT_NEAR(a.g, a.b, 2);
    EXPECT_GT(a.r, std::min({red.r, red.g, red.b}));
    EXPECT_LT(a.r, std::max({red.r, red.g, red.b}));
    EXPECT_NEAR(b.r, b.b, 2);

    // the current colour tints the copy
    Picture();
    glFrameBufferEffectSetStrengthExt(1);
    glColor4f(1, 0.5f, 0, 1);
    glFrameBufferEffectExt(GL_EFFECT_MONO);
    const Rgba t = Pixel(500, 200);
    EXPECT_NEAR(t.r, b.r, 3);
    EXPECT_NEAR(t.g, b.g / 2, 3);
    EXPECT_LE(t.b, 2);
    (void)blue;
}

TEST_F(GlEffect, BlurMixesBlurredAndSharpBelowStrengthPointFour) {
    // one bright column of one pixel on black
    auto line = [&] {
        ClearEfb({0, 0, 0, 255});
        Rect(322, 0, 323, 480, {255, 255, 255, 255});
    };
    line();
    glFrameBufferEffectSetStrengthExt(0.4f);
    glFrameBufferEffectExt(GL_EFFECT_BLUR);
    const Rgba blurred = Pixel(322, 240), beside = Pixel(326, 240), far = Pixel(100, 240);
    // only the blurred frame: the line is spread over its neighbours
    EXPECT_LT(blurred.r, 128);
    EXPECT_GT(beside.r, 0);
    EXPECT_LE(far.r, 2);

    line();
    glFrameBufferEffect_Blur(0.2f, 1); // k = 0.5: half the sharp frame, half the blurred one
    const Rgba half = Pixel(322, 240), halfBeside = Pixel(330, 240);
    EXPECT_GE(half.r, 126);
    EXPECT_LT(half.r, 250);
    EXPECT_LT(halfBeside.r, half.r - 100);

    line();
    glFrameBufferEffect_Blur(1.0f, 1);
    EXPECT_LT(Pixel(322, 240).r, 128);
}

TEST_F(GlEffect, GelTintsTheTopTowardTheCurrentColourAndTheBottomTowardTheFadeColour) {
    ClearEfb({0, 0, 0, 255});
    Rect(0, 0, 640, 480, {255, 255, 255, 255});
    glFrameBufferEffectSetStrengthExt(1);
    glFrameBufferEffectSetFadeColorExt(0, 0, 1, 1);
    glColor4f(1, 0, 0, 1);
    glFrameBufferEffectExt(GL_EFFECT_GEL);
    const Rgba top = Pixel(320, 2), bottom = Pixel(320, 477);
    // the frame times the gradient, under a light veil (240, 240, 240) at a quarter
    EXPECT_TRUE(Near(top, {251, 60, 60, 255}, 4));
    EXPECT_TRUE(Near(bottom, {60, 60, 251, 255}, 4));
}

TEST_F(GlEffect, GlowAtStrengthPointTwoOnlyRescalesTheSmallCopy) {
    Picture();
    const std::vector<Rgba> before = Samples();
    const Rgba corner = Pixel(50, 400); // inside the 192 x 160 corner
    glFrameBufferEffectSetStrengthExt(0.2f);
    // the glow works in the small viewport its caller sets round it
    glFrameBufferEffectExt(GL_EFFECT_SMALL_VIEWPORT);
    glFrameBufferEffectExt(GL_EFFECT_GLOW);
    glFrameBufferEffectExt(GL_EFFECT_FULL_VIEWPORT);
    glState_Commit();
    EXPECT_TRUE(Near(Pixel(50, 400), corner, 8)); // through an RGB565 copy
    const std::vector<Rgba> after = Samples();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(Near(after[i], before[i], 8)) << "sample " << i;
}

TEST_F(GlEffect, BloomBrightensAroundABrightLampAndNotElsewhere) {
    auto scene = [&] {
        ClearEfb({0, 0, 0, 255});
        Rect(0, 0, 640, 480, {40, 40, 50, 255});      // a dark street
        Rect(300, 220, 340, 260, {255, 250, 230, 255}); // the lamp
    };
    scene();
    const Rgba near = Pixel(320, 272), side = Pixel(348, 240), far = Pixel(80, 80), lamp = Pixel(320, 240);
    glFrameBufferEffectSetStrengthExt(2);
    glFrameBufferEffectExt(GL_EFFECT_BLOOM);
    EXPECT_GT(Sum(Pixel(320, 272)), Sum(near) + 30) << "just below the lamp";
    EXPECT_GT(Sum(Pixel(348, 240)), Sum(side) + 30) << "beside the lamp";
    EXPECT_TRUE(Near(Pixel(80, 80), far, 3)) << "the dark street far off stays as it was";
    EXPECT_GE(Sum(Pixel(320, 240)), Sum(lamp) - 3);
}

TEST_F(GlEffect, HeatTextureRowsAndItsTiledImage) {
    EXPECT_EQ(Heat_RowValue(255), 42) << "row 255 holds the value for x = 0";
    const double w = std::sin(1.0 / 1.85);
    EXPECT_EQ(Heat_RowValue(0), (u8)((int)((1 - (1 - w) * (1 - w)) * 26) + 16)) << "row 0: x = 1 / 1.85";
    for (u32 r = 0; r < 256; ++r) {
        EXPECT_GE(Heat_RowValue(r), 16);
        EXPECT_LE(Heat_RowValue(r), 42);
    }
    ASSERT_NE(pIndirectData, nullptr);
    // texel (column 5, row 6): tile (1, 1), place (1, 2) in it; alpha 0, then the intensity
    const u8* t = pIndirectData + ((1 * 64 + 1) * 16 + 2 * 4 + 1) * 2;
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], Heat_RowValue(6));
}

TEST_F(GlEffect, TwoHeatUsersInOneFrameCopyTheFrameOnce) {
    Picture();
    HostCallLog_Take();
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    glEffectAcquireFameBufferEXT();
    int copies = 0;
    for (const std::string& c : HostCallLog_Take())
        copies += c.rfind("GXCopyTex(", 0) == 0;
    EXPECT_EQ(copies, 1);
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    copies = 0;
    for (const std::string& c : HostCallLog_Take())
        copies += c.rfind("GXCopyTex(", 0) == 0;
    EXPECT_EQ(copies, 1) << "a reset frame is copied again";
}

TEST_F(GlEffect, AHeatQuadShowsWhatLiesBehindIt) {
    // red left, blue right, a green band across the top: the quad over the right half, below the band
    ClearEfb({0, 0, 0, 255});
    Rect(0, 0, 320, 480, {200, 40, 40, 255});
    Rect(320, 0, 640, 480, {90, 120, 150, 255});
    Rect(0, 400, 640, 480, {40, 200, 40, 255});
    Rect(0, 0, 640, 120, {220, 200, 30, 255});
    const double scroll = gHeatScroll;
    PixelOrtho();
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    wglSetupIndirectTexturing();
    const float quad[12] = {340, 250, 0, 620, 250, 0, 620, 380, 0, 340, 380, 0};
    glEffectRenderHeatQuadEXT(quad, 0);
    wglResetIndirectTexturing();
    glDisable(GL_BLEND);
    glState_Commit();
    EXPECT_NEAR(gHeatScroll, scroll + 0.001, 1e-9);
    // (rows from the top: the quad spans rows 100 to 230)
    EXPECT_TRUE(Near(Pixel(480, 165), {90, 120, 150, 255}, 3)) << "the centre shows the frame behind it";
    EXPECT_TRUE(Near(Pixel(430, 120), {90, 120, 150, 255}, 3));
    EXPECT_TRUE(Near(Pixel(100, 240), {200, 40, 40, 255}, 3)) << "outside the quad nothing changes";
}

TEST_F(GlEffect, TexturedDrawingAfterHeatQuadsStillFollowsTheTextureMatrix) {
    // A new name shows the 8x8 checker (4x4 blocks of grey and black); a texture matrix moving s by
    // half a texture makes the blocks trade places. The same quad drawn before and after heat quads
    // must look the same.
    constexpr unsigned long kName = 0x7E57AB1E;
    const double scroll = gHeatScroll;
    const float half[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    ClearEfb({0, 0, 0, 255});
    PixelOrtho();
    auto checker = [&](float x0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(8, kName);
        glColor4f(1, 1, 1, 1);
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(half);
        glMatrixMode(GL_MODELVIEW);
        Quad(x0, 0, x0 + 64, 64);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_TEXTURE_2D);
        glState_Commit();
    };
    checker(0);
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    wglSetupIndirectTexturing();
    const float quad[12] = {300, 200, 0, 400, 200, 0, 400, 300, 0, 300, 300, 0};
    glEffectRenderHeatQuadEXT(quad, 0);
    wglResetIndirectTexturing();
    checker(100);
    // (rows from the top: the quads span rows 416 to 480; the lower-left block of texels is at s 0..0.5,
    // t 0.5..1, which the matrix moves to the grey block)
    for (u32 x0 : {0u, 100u}) {
        EXPECT_NEAR(Pixel(x0 + 16, 464).r, 128, 3) << "moved block at " << x0;
        EXPECT_NEAR(Pixel(x0 + 48, 464).r, 0, 3) << "moved block at " << x0;
    }
    GLTextureMgr::DeleteTexture(kName, nullptr);
    glEffectResetFrameBufferEXT();
    gHeatScroll = scroll;
}

TEST_F(GlEffect, MotionBlurLaysThePreviousFrameOverAtItsAlpha) {
    // the blur laid over the frame's world (as the render manager does before the overlay), then the swap
    auto frame = [&](GXColor c) {
        Rect(0, 0, 640, 480, c);
        glFrameBufferEffect_MotionBlur();
        wiiglSwapBuffers(false);
        DrainFrames();
    };
    auto shown = [&] {
        std::vector<u8> px;
        u32 w = 0, h = 0;
        if (!GXHost_ReadXFB(VIHost_DisplayedFrameBuffer(), &w, &h, &px) || px.size() < 4) return Rgba{-1, -1, -1, -1};
        const size_t i = ((size_t)h / 2 * w + w / 2) * 4;
        return Rgba{px[i], px[i + 1], px[i + 2], 255};
    };
    glSetMotionBlurExt(0.5f);
    EXPECT_EQ(__gl.motionBlurAlpha, 116);
    frame({200, 0, 0, 255});
    EXPECT_TRUE(Near(shown(), {200, 0, 0, 255}, 3)) << "the first blurred frame only records itself";
    frame({0, 0, 200, 255});
    EXPECT_TRUE(Near(shown(), {200 * 116 / 255, 0, 200 - 200 * 116 / 255, 255}, 4));
    wiiglSwapBuffers(true); // the HOME menu's swap: the next blurred frame has no previous one
    DrainFrames();
    frame({0, 200, 0, 255});
    EXPECT_TRUE(Near(shown(), {0, 200, 0, 255}, 3));
    glSetMotionBlurExt(0);
    frame({10, 10, 10, 255});
    EXPECT_TRUE(Near(shown(), {10, 10, 10, 255}, 3));
}

} // namespace
