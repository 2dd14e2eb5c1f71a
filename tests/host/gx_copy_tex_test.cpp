// Copies from the EFB into textures: a colour copy drawn back as a texture (top row first, whole
// under a smaller scissor, alpha 255 from the RGB8 frame buffer), the conversions of the other
// copy formats, the clear of the copied rectangle, and the depth copy of a shadow map tested
// against the depth ramp; every format's copy kept on the graphics side against the same copy
// through memory, and the destination memory, written only when the processor reads it.
#include <cmath>

#include "host/gx/gx_xfb.h"
#include "tests/host/gx_tex_fixture.h"

namespace {
class GxCopyTex : public GxTexTest {
  protected:
    // A 64x32 pattern at (100, 50): red top half, blue bottom half, a green column at x 110..113
    // and a grey texel block at the bottom right.
    void DrawPattern() {
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        Rect(100, 50, 164, 66, {255, 0, 0, 255});
        Rect(100, 66, 164, 82, {0, 0, 255, 255});
        Rect(110, 50, 114, 82, {0, 255, 0, 255});
        Rect(156, 78, 164, 82, {100, 150, 200, 255});
    }
    Rgba PatternAt(u32 x, u32 y) { // x, y inside the 64x32 pattern
        if (x >= 56 && y >= 28) return {100, 150, 200, 255};
        if (x >= 10 && x < 14) return {0, 255, 0, 255};
        return y < 16 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
    }
    // Draws texture map 0 at (300, 300) at one pixel per texel with stage 0 as set.
    void Show(u32 w, u32 h, bool alpha = false) {
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        if (alpha) GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA);
        TexRect(300, 300, 300.0f + w, 300.0f + h, 0, 0, 1, 1);
    }

    std::vector<u8> mBuf = std::vector<u8>(64 * 32 * 4);
};

TEST_F(GxCopyTex, ColourCopyDrawsBackTopRowFirst) {
    DrawPattern();
    GXSetTexCopySrc(100, 50, 64, 32);
    GXSetTexCopyDst(64, 32, GX_TF_RGBA8, 0);
    ASSERT_EQ(GXGetTexBufferSize(64, 32, GX_TF_RGBA8, 0, 0), mBuf.size());
    // the scissor of the last draws does not cut the copy
    GXSetScissor(100, 50, 8, 8);
    Rect(100, 50, 108, 58, {255, 0, 0, 255});
    GXCopyTex(mBuf.data(), 0);
    GXSetScissor(0, 0, 640, 480);
    GXInvalidateTexAll();
    // the copy did not clear: the pattern is still there
    EXPECT_TRUE(Near(Pixel(120, 55), {255, 0, 0, 255}));

    GXTexObj obj;
    GXInitTexObj(&obj, mBuf.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    Show(64, 32);
    for (u32 y : {0u, 15u, 16u, 31u})
        for (u32 x : {0u, 10u, 13u, 14u, 40u, 56u, 63u})
            EXPECT_TRUE(Near(Pixel(300 + x, 300 + y), PatternAt(x, y), 1)) << x << "," << y;
    // the RGB8 frame buffer has no alpha: the copy holds 255
    Show(64, 32, true);
    EXPECT_TRUE(Near(Pixel(320, 320), {255, 255, 255, 255}, 0));
    DCInvalidateRange(mBuf.data(), (u32)mBuf.size()); // the processor reads the copy
    EXPECT_EQ(mBuf[0], 255); // first byte of the first tile: alpha
    EXPECT_EQ(mBuf[1], 255); // red
}

TEST_F(GxCopyTex, OtherFormatsAndTheClearingCopy) {
    DrawPattern();
    struct Case {
        GXTexFmt fmt;
        Rgba (*convert)(Rgba);
    };
    auto luma = [](Rgba c) {
        int y = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
        return Rgba{y, y, y, 255};
    };
    const Case cases[] = {
        {GX_TF_RGB565, [](Rgba c) { return c; }},
        {GX_TF_RGB5A3, [](Rgba c) { return c; }},
        {GX_TF_IA8, +luma},
        {GX_TF_I8, +luma},
        {GX_CTF_G8,
         [](Rgba c) {
             return Rgba{c.g, c.g, c.g, 255};
         }},
    };
    for (const Case& c : cases) {
        GXSetTexCopySrc(100, 50, 64, 32);
        GXSetTexCopyDst(64, 32, c.fmt, 0);
        GXCopyTex(mBuf.data(), 0);
        GXTexObj obj;
        // copy-only formats are sampled as the texture format of their size
        GXTexFmt asFmt = c.fmt == GX_CTF_G8 ? GX_TF_I8 : c.fmt;
        GXInitTexObj(&obj, mBuf.data(), 64, 32, asFmt, GX_CLAMP, GX_CLAMP, 0);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        Show(64, 32);
        for (u32 y : {0u, 31u})
            for (u32 x : {0u, 11u, 60u}) {
                Rgba want = c.convert(PatternAt(x, y));
                EXPECT_TRUE(Near(Pixel(300 + x, 300 + y), want, 5))
                    << "format " << c.fmt << " at " << x << "," << y;
            }
    }
    // a clearing copy clears the copied rectangle only, to the copy-clear colour
    GXSetCopyClear({9, 8, 7, 255}, 0xFFFFFF);
    GXSetTexCopySrc(100, 50, 32, 32);
    GXSetTexCopyDst(32, 32, GX_TF_RGBA8, 0);
    GXCopyTex(mBuf.data(), 1);
    EXPECT_TRUE(Near(Pixel(120, 55), {9, 8, 7, 255}, 0));
    EXPECT_TRUE(Near(Pixel(140, 55), {255, 0, 0, 255}, 0));
    // with the mipmap flag the copy is halved by a box filter
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    Rect(0, 0, 8, 8, {200, 0, 0, 255});
    Rect(0, 0, 1, 8, {0, 200, 0, 255});
    GXSetTexCopySrc(0, 0, 8, 8);
    GXSetTexCopyDst(4, 4, GX_TF_RGBA8, 1);
    GXCopyTex(mBuf.data(), 0);
    DCInvalidateRange(mBuf.data(), 64);
    EXPECT_EQ(mBuf[1], 100); // texel (0, 0): two red and two green texels -> red 100
    EXPECT_EQ(mBuf[32], 100);
    EXPECT_EQ(mBuf[3], 200); // texel (1, 0): red
}

// Clearing copies over part of the EFB, one after another with other copy-clear values: each sets
// colour and depth inside its rectangle to the values of its own time and leaves the rest as drawn;
// with destination alpha the clear's alpha too.
TEST_F(GxCopyTex, ClearingCopiesOfPartOfTheFrameBufferTakeTheirOwnClearValues) {
    struct Case {
        GXPixelFmt fmt;
        GXColor clear;
        u32 z;
        u16 x, y, w, h;
        bool display; // a display copy (else a texture copy)
    };
    const Case cases[] = {
        {GX_PF_RGB8_Z24, {9, 8, 7, 100}, 0x123456, 100, 50, 32, 16, false},
        {GX_PF_RGB8_Z24, {200, 30, 60, 0}, 0x00F00F, 100, 50, 32, 16, false},
        {GX_PF_RGB8_Z24, {1, 2, 3, 4}, 0xFFFFFF, 120, 60, 40, 20, true},
        {GX_PF_RGBA6_Z24, {40, 80, 120, 160}, 0x345678, 100, 50, 32, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clear " << (int)c.clear.r << " z " << std::hex << c.z);
        GXSetPixelFmt(c.fmt, GX_ZC_LINEAR);
        Clear({0, 0, 0, 255});
        GXSetZMode(1, GX_ALWAYS, 1);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        Rect(90, 40, 200, 100, {255, 255, 255, 255}, -0.5f);
        GXSetZMode(0, GX_ALWAYS, 0);
        GXSetCopyClear(c.clear, c.z);
        if (c.display) {
            GXSetDispCopySrc(c.x, c.y, c.w, c.h);
            GXSetDispCopyDst(c.w, c.h);
            GXCopyDisp(mBuf.data(), 1);
            GXSetDispCopySrc(0, 0, 640, 480);
            GXSetDispCopyDst(640, 480);
        } else {
            GXSetTexCopySrc(c.x, c.y, c.w, c.h);
            GXSetTexCopyDst(c.w, c.h, GX_TF_RGBA8, 0);
            GXCopyTex(mBuf.data(), 1);
        }
        const int a = c.fmt == GX_PF_RGBA6_Z24 ? c.clear.a : 255;
        EXPECT_TRUE(Near(Pixel(c.x, c.y), {c.clear.r, c.clear.g, c.clear.b, a}, 0));
        EXPECT_TRUE(Near(Pixel(c.x + c.w - 1, c.y + c.h - 1), {c.clear.r, c.clear.g, c.clear.b, a}, 0));
        EXPECT_EQ(GXHost_ReadEFBDepth(c.x + 1, c.y + 1), c.z);
        EXPECT_TRUE(Near(Pixel(c.x + c.w, c.y), {255, 255, 255, 255}, 0));
        EXPECT_TRUE(Near(Pixel(c.x, c.y + c.h), {255, 255, 255, 255}, 0));
        EXPECT_NEAR((double)GXHost_ReadEFBDepth(c.x + c.w, c.y + c.h), 0.5 * 0xFFFFFF, 2.0);
    }
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

// The buffers made before the first frame (GXHost_MakeBuffersAhead) hold the start-up clear values:
// the first clearing copy of part of the EFB still clears to its own values, and the first warm-up
// still leaves the picture as it found it.
TEST_F(GxCopyTex, BuffersMadeAheadServeTheFirstPartialClearAndWarmUp) {
    GXHost_ContextCreated(); // as a new context: nothing made yet
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    GXHost_MakeBuffersAhead();
    Clear({0, 0, 0, 255});
    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    Rect(90, 40, 200, 100, {255, 255, 255, 255}, -0.5f);
    GXSetZMode(0, GX_ALWAYS, 0);
    GXSetCopyClear({200, 30, 60, 255}, 0x123456);
    GXSetTexCopySrc(100, 50, 32, 16);
    GXSetTexCopyDst(32, 16, GX_TF_RGBA8, 0);
    GXCopyTex(mBuf.data(), 1);
    const Rgba cleared{200, 30, 60, 255}, white{255, 255, 255, 255};
    EXPECT_TRUE(Near(Pixel(100, 50), cleared, 0));
    EXPECT_TRUE(Near(Pixel(131, 65), cleared, 0));
    EXPECT_EQ(GXHost_ReadEFBDepth(101, 51), 0x123456u);
    EXPECT_TRUE(Near(Pixel(132, 50), white, 0)) << "outside the copy, the picture stays";

    GXHost_BeginWarmUp(4);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP); // new state: drawn
    Rect(90, 40, 200, 100, {0, 90, 0, 255});
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    GXHost_EndWarmUp();
    EXPECT_TRUE(Near(Pixel(100, 50), cleared, 0)) << "the warm-up's draw is gone";
    EXPECT_TRUE(Near(Pixel(95, 45), white, 0));
    EXPECT_EQ(GXHost_ReadEFBDepth(101, 51), 0x123456u);
}

// The shadow test of a depth map: the caster's depth copied with format 17 (the upper 8 bits
// of depth) and read as I8 is compared with the receiver's depth from the 16x16 ramp through
// the depth matrix. The light's view is the camera's.
TEST_F(GxCopyTex, DepthCopyAgainstTheRampGivesTheShadowTest) {
    const f32 n = 1, f = 100;
    Mtx44 proj;
    GxPerspective(proj, 90, 1, n, f);
    GXSetProjection(proj, GX_PERSPECTIVE);
    GXSetViewport(0, 0, 400, 400, 0, 1);
    GXSetScissor(0, 0, 400, 400);
    GXSetZMode(1, GX_LEQUAL, 1);
    auto facing = [&](f32 d, f32 half) {
        DirectPosColor();
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(-half, half, -d), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(half, half, -d), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(half, -half, -d), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(-half, -half, -d), GXColor4u8(255, 255, 255, 255);
        GXEnd();
    };
    // caster at distance 10 covering the middle; receiver at 20 covering everything
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    facing(20, 40);
    facing(10, 4);
    std::vector<u8> depth(GXGetTexBufferSize(400, 400, GX_TF_Z8, 0, 0));
    GXSetTexCopySrc(0, 0, 400, 400);
    GXSetTexCopyDst(400, 400, GX_TF_Z8, 0);
    GXCopyTex(depth.data(), 1);
    GXInvalidateTexAll();
    EXPECT_EQ(GXHost_ReadEFBDepth(200, 200), 0xFFFFFFu); // cleared

    // the ramp: texel (s, t) = 16 s + t, in 8x4 I8 tiles
    GxImage ramp = MakeImage(16, 16, [](u32 x, u32 y) {
        int v = (int)(16 * x + y);
        return Rgba{v, v, v, 255};
    });
    std::vector<u8> rampBytes = GxTextureWriter_Encode(ramp, GX_TF_I8);
    GXTexObj depthObj, rampObj;
    GXInitTexObj(&depthObj, depth.data(), 400, 400, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
    GXInitTexObjLOD(&depthObj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
    GXInitTexObj(&rampObj, Keep(rampBytes), 16, 16, GX_TF_I8, GX_CLAMP, GX_REPEAT, 0);
    GXInitTexObjLOD(&rampObj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&depthObj, GX_TEXMAP0);
    GXLoadTexObj(&rampObj, GX_TEXMAP1);

    // texture 0: the light's projection (s, t over the view, t = 0 at the top); texture 1: the
    // depth matrix, k = f / (f - n)
    f32 k = f / (f - n);
    const f32 light[3][4] = {{0.5f, 0, -0.5f, 0}, {0, -0.5f, -0.5f, 0}, {0, 0, -1, 0}};
    const f32 depthMtx[3][4] = {{0, 0, k, n * k}, {0, 0, 16 * k, 16 * n * k}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(light, GX_TEXMTX0, GX_MTX3x4);
    GXLoadTexMtxImm(depthMtx, GX_TEXMTX1, GX_MTX3x4);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
    // stage 0: the stored depth into REG0; stage 1: white where the ramp (receiver) is beyond it
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_TEXC, GX_CC_C0, GX_CC_ONE, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    facing(20, 40);
    // the caster covers 200 +/- 80 pixels (half size 4 at distance 10 of a 90-degree view)
    EXPECT_TRUE(Near(Pixel(200, 200), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(Near(Pixel(130, 270), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(Near(Pixel(110, 200), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(Near(Pixel(200, 20), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(Near(Pixel(390, 390), {0, 0, 0, 255}, 0));
    // the ramp value of the receiver is the upper 8 bits of its depth
    f32 d20 = f * (20 - n) / (20 * (f - n));
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    facing(20, 40);
    int v = (int)std::floor(d20 * 256);
    EXPECT_TRUE(Near(Pixel(50, 50), {v, v, v, 255}, 0));
    // and the stored depth of the receiver's free area is the same value
    DCInvalidateRange(depth.data(), 32);
    EXPECT_EQ(depth[0], v);
}

// ---- copies kept on the graphics side ---------------------------------------------------------

class GxCopyKept : public GxCopyTex {
  protected:
    void TearDown() override {
        GXHost_SetCopiesThroughMemory(false);
        GxCopyTex::TearDown();
    }
    // Colours and depths that vary across a 64x32 block at (100, 50): corner colours with alpha,
    // interpolated, at depths from near to far.
    void DrawGradient() {
        GXSetZMode(1, GX_ALWAYS, 1);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        DirectPosColor();
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(100, 50, -0.1f), GXColor4u8(250, 10, 40, 255);
        GXPosition3f32(164, 50, -0.4f), GXColor4u8(20, 240, 90, 200);
        GXPosition3f32(164, 82, -0.9f), GXColor4u8(60, 70, 230, 30);
        GXPosition3f32(100, 82, -0.6f), GXColor4u8(255, 255, 255, 120);
        GXEnd();
        GXSetZMode(0, GX_ALWAYS, 0);
    }
    std::vector<u8> Block(u32 w, u32 h) {
        std::vector<u8> px;
        EXPECT_TRUE(GXHost_ReadEFB(300, 300, w, h, &px));
        return px;
    }
    // Draws the image at addr as a texture of format fmt and reads the block it covers.
    std::vector<u8> Drawn(void* addr, u32 w, u32 h, GXTexFmt fmt) {
        GXTexObj obj;
        GXInitTexObj(&obj, addr, (u16)w, (u16)h, fmt, GX_CLAMP, GX_CLAMP, 0);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        Show(w, h);
        return Block(w, h);
    }
};

// Each copy format, halved or not, from a frame buffer with and without alpha and into a
// destination larger than the texels copied: the copy drawn as a texture and its bytes once the
// processor reads them are those of the same copy made through memory, and drawing it reads
// nothing back nor decodes anything.
TEST_F(GxCopyKept, EveryFormatMatchesTheCopyThroughMemory) {
    const GXTexFmt formats[] = {GX_TF_I4,    GX_TF_I8,    GX_TF_IA4,   GX_TF_IA8,   GX_TF_RGB565, GX_TF_RGB5A3,
                                GX_TF_RGBA8, GX_CTF_R4,   GX_CTF_RA4,  GX_CTF_RA8,  GX_CTF_A8,    GX_CTF_R8,
                                GX_CTF_G8,   GX_CTF_B8,   GX_CTF_RG8,  GX_CTF_GB8,  GX_TF_Z8,     GX_TF_Z16,
                                GX_TF_Z24X8, GX_CTF_Z4,   GX_CTF_Z8M,  GX_CTF_Z8L,  GX_CTF_Z16L};
    struct Shape {
        u32 srcW, srcH, dstW, dstH;
        bool mip, alpha;
    };
    const Shape shapes[] = {
        {60, 30, 60, 30, false, true},  // not whole tiles
        {64, 32, 32, 16, true, false},  // halved, RGB8 frame buffer
        {40, 20, 64, 32, false, false}, // the destination's texels past the copy stay zero
    };
    for (const Shape& sh : shapes) {
        GXSetPixelFmt(sh.alpha ? GX_PF_RGBA6_Z24 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        for (GXTexFmt fmt : formats) {
            SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << fmt << std::dec << ", " << sh.srcW
                                              << "x" << sh.srcH << (sh.mip ? " halved" : "")
                                              << (sh.alpha ? ", with alpha" : ""));
            Clear({0, 0, 0, 0});
            DrawGradient();
            const u32 size = GXGetTexBufferSize((u16)sh.dstW, (u16)sh.dstH, fmt, 0, 0);
            std::vector<u8> kept(size, 0x5A), ref(size, 0);
            GXSetTexCopySrc(100, 50, (u16)sh.srcW, (u16)sh.srcH);
            GXSetTexCopyDst((u16)sh.dstW, (u16)sh.dstH, fmt, sh.mip);
            GXHost_SetCopiesThroughMemory(true);
            GXCopyTex(ref.data(), 0);
            GXHost_SetCopiesThroughMemory(false);
            GXCopyTex(kept.data(), 0);
            EXPECT_EQ(kept, std::vector<u8>(size, 0x5A)) << "memory untouched until read";

            const GXHostStats before = GXHost_GetStats();
            const std::vector<u8> fromKept = Drawn(kept.data(), sh.dstW, sh.dstH, fmt);
            const GXHostStats after = GXHost_GetStats();
            EXPECT_EQ(after.copyReadBacks, before.copyReadBacks);
            EXPECT_EQ(after.textureDecodes, before.textureDecodes);
            EXPECT_EQ(fromKept, Drawn(ref.data(), sh.dstW, sh.dstH, fmt));

            DCInvalidateRange(kept.data(), size);
            EXPECT_EQ(kept, ref);
            EXPECT_EQ(GXHost_GetStats().copyReadBacks, after.copyReadBacks + 1);
        }
    }
}

// A one-channel copy keeps its texels only in the texture it is sampled from; copies of every
// other format made at the same place afterwards (the same target) are read back whole.
TEST_F(GxCopyKept, CopiesAfterAOneChannelCopyAtTheSamePlaceReadBackWhole) {
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    Clear({0, 0, 0, 0});
    DrawGradient();
    GXSetTexCopySrc(100, 50, 64, 32);
    for (GXTexFmt fmt : {GX_TF_RGBA8, GX_TF_RGB565, GX_CTF_RA8, GX_TF_Z16}) {
        SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << fmt);
        const u32 size = GXGetTexBufferSize(64, 32, fmt, 0, 0);
        std::vector<u8> kept(size, 0), ref(size, 0);
        GXSetTexCopyDst(64, 32, GX_TF_Z8, 0);
        GXCopyTex(kept.data(), 0);
        GXSetTexCopyDst(64, 32, fmt, 0);
        GXCopyTex(kept.data(), 0);
        GXHost_SetCopiesThroughMemory(true);
        GXCopyTex(ref.data(), 0);
        GXHost_SetCopiesThroughMemory(false);
        DCInvalidateRange(kept.data(), size);
        EXPECT_EQ(kept, ref);
    }
    // the RGBA8 copy's first texel is the frame buffer's (alpha-red, then green-blue pairs)
    std::vector<u8> efb, kept(GXGetTexBufferSize(64, 32, GX_TF_RGBA8, 0, 0));
    ASSERT_TRUE(GXHost_ReadEFB(100, 50, 1, 1, &efb));
    GXSetTexCopyDst(64, 32, GX_TF_Z8, 0);
    GXCopyTex(kept.data(), 0);
    GXSetTexCopyDst(64, 32, GX_TF_RGBA8, 0);
    GXCopyTex(kept.data(), 0);
    DCInvalidateRange(kept.data(), (u32)kept.size());
    EXPECT_EQ(std::vector<u8>({kept[0], kept[1], kept[32], kept[33]}), std::vector<u8>({255, efb[0], efb[1], efb[2]}));
}

// The destination memory is written only for a reader: the range the processor invalidates, or a
// texture of another layout over it. Bytes the processor writes back replace the copy.
TEST_F(GxCopyKept, MemoryIsWrittenForAReaderAndWriteBacksReplaceTheCopy) {
    DrawPattern();
    std::vector<u8> ref(mBuf.size());
    GXSetTexCopySrc(100, 50, 64, 32);
    GXSetTexCopyDst(64, 32, GX_TF_RGBA8, 0);
    GXHost_SetCopiesThroughMemory(true);
    GXCopyTex(ref.data(), 0);
    GXHost_SetCopiesThroughMemory(false);

    // part of it read: that part written, nothing else
    std::fill(mBuf.begin(), mBuf.end(), 0x5A);
    GXCopyTex(mBuf.data(), 0);
    DCInvalidateRange(mBuf.data() + 64, 128);
    for (size_t i = 0; i < mBuf.size(); ++i)
        ASSERT_EQ(mBuf[i], i >= 64 && i < 192 ? ref[i] : 0x5A) << "byte " << i;

    // the processor's own texels, written back, are what a texture there shows
    GxImage solid = MakeImage(64, 32, [](u32, u32) { return Rgba{10, 200, 30, 255}; });
    std::vector<u8> bytes = GxTextureWriter_Encode(solid, GX_TF_RGBA8);
    ASSERT_EQ(bytes.size(), mBuf.size());
    std::memcpy(mBuf.data(), bytes.data(), bytes.size());
    DCStoreRange(mBuf.data(), (u32)mBuf.size());
    GXInvalidateTexAll();
    const std::vector<u8> shown = Drawn(mBuf.data(), 64, 32, GX_TF_RGBA8);
    EXPECT_TRUE(Near({shown[0], shown[1], shown[2], shown[3]}, {10, 200, 30, 255}, 0));

    // read with another layout (RGB565 at twice the width: the same bytes), the copy goes into
    // memory first
    std::fill(mBuf.begin(), mBuf.end(), 0x5A);
    GXCopyTex(mBuf.data(), 0);
    const u32 readBacks = GXHost_GetStats().copyReadBacks;
    Drawn(mBuf.data(), 128, 32, GX_TF_RGB565);
    EXPECT_EQ(GXHost_GetStats().copyReadBacks, readBacks + 1);
    EXPECT_EQ(mBuf, ref);
}
} // namespace
