// The pixel pipeline: depth, culling, scissor, viewport, blending and logic operations, alpha
// compare, fog, update masks; expectations come from GX's formulas.
#include <cmath>

#include "tests/host/gx_fixture.h"

namespace {
// Draws small scenes whose colours and depths are known, reads pixels and depths back from the EFB
// and compares them with values worked out in the test. GX state stays set from one draw to the
// next, so a test sets its modes first, then draws, then reads, and loops over cases clear the
// buffer before drawing again. Tests of screen-space rules use Rect under the pixel projection,
// where a z of -0.25 gives a window depth of 0.25. Tests that need real eye distances call
// Perspective before FacingQuad, and go back through PixelProjection if they need pixel
// coordinates again.
class GxPixel : public GxTest {
  protected:
    // Perspective camera at the origin looking down -z (fov 90, aspect 4:3).
    void Perspective(f32 n, f32 f) {
        Mtx44 p;
        GxPerspective(p, 90, 640.0f / 480.0f, n, f);
        GXSetProjection(p, GX_PERSPECTIVE);
    }

    // A quad facing the camera at distance d, covering the middle of the screen.
    void FacingQuad(f32 d, GXColor c, f32 size = 0.5f) {
        // With a 90 degree field of view the half height of the view at distance d is d itself, so
        // the quad covers the same pixels at any distance. Size 0.5 spans x 200 to 440 and y 120
        // to 360 on a 640x480 screen; size 1 spans x 80 to 560 and the full height.
        f32 h = d * size;
        DirectPosColor();
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        // Top-left, top-right, bottom-right, bottom-left: clockwise on the screen, so the quad is
        // front-facing. Reversing the order would make back-face culling drop it.
        GXPosition3f32(-h, h, -d), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(h, h, -d), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(h, -h, -d), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(-h, -h, -d), GXColor4u8(c.r, c.g, c.b, c.a);
        GXEnd();
    }
};

// Turns a window depth from 0 to 1 into the 24-bit integer the EFB read returns. 1.0 gives
// 0xFFFFFF and 0.25 gives 4194304, rounded from 4194303.75; a value outside 0 to 1 would not fit
// in 24 bits.
u32 Depth24(double d) {
    return (u32)std::lround(d * 0xFFFFFF);
}

TEST_F(GxPixel, DepthCompareAndUpdateInEveryMode) {
    struct Case {
        GXCompare func;
        bool nearer, equal, farther;
    };
    // The flags say whether the new fragment passes when it is nearer than, equal to or farther
    // than the stored depth. The comparison reads "new func stored": GX_LESS passes 0.25 against a
    // stored 0.5 and rejects 0.75.
    const Case cases[] = {
        {GX_NEVER, false, false, false}, {GX_LESS, true, false, false},    {GX_EQUAL, false, true, false},
        {GX_LEQUAL, true, true, false},  {GX_GREATER, false, false, true}, {GX_NEQUAL, true, false, true},
        {GX_GEQUAL, false, true, true},  {GX_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        for (int update = 0; update < 2; ++update) {
            const f32 depths[3] = {0.25f, 0.5f, 0.75f};
            const bool pass[3] = {c.nearer, c.equal, c.farther};
            for (int k = 0; k < 3; ++k) {
                Clear({0, 0, 0, 255});
                // Lays down red at depth 0.5 whatever the previous case left as the compare mode.
                // Without GX_ALWAYS here, a case such as GX_NEVER would also reject the next
                // case's base rectangle.
                GXSetZMode(1, GX_ALWAYS, 1);
                Rect(0, 0, 100, 100, {255, 0, 0, 255}, -0.5f);
                GXSetZMode(1, c.func, (u8)update);
                Rect(0, 0, 100, 100, {0, 255, 0, 255}, -depths[k]);
                Rgba want = pass[k] ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
                EXPECT_TRUE(Near(Pixel(50, 50), want)) << "func " << c.func << " depth " << depths[k];
                // The stored depth changes only when the fragment passes and updating is on.
                // GX_LESS at 0.25 with update 0 turns the pixel green yet leaves the depth at 0.5.
                u32 wantZ = Depth24(pass[k] && update ? depths[k] : 0.5);
                EXPECT_NEAR((double)GXHost_ReadEFBDepth(50, 50), (double)wantZ, 2.0)
                    << "func " << c.func << " update " << update << " depth " << depths[k];
            }
        }
    }
    // depth test off: drawn whatever the depth, and the depth stays
    Clear({0, 0, 0, 255});
    GXSetZMode(1, GX_ALWAYS, 1);
    Rect(0, 0, 100, 100, {255, 0, 0, 255}, -0.25f);
    // GX_NEVER and the update flag are set on purpose: with the compare switched off neither may
    // have an effect, so blue shows and the first rectangle's 0.25 remains.
    GXSetZMode(0, GX_NEVER, 1);
    Rect(0, 0, 100, 100, {0, 0, 255, 255}, -0.75f);
    EXPECT_TRUE(Near(Pixel(50, 50), {0, 0, 255, 255}));
    EXPECT_NEAR((double)GXHost_ReadEFBDepth(50, 50), (double)Depth24(0.25), 2.0);
}

TEST_F(GxPixel, NearerSurfaceWinsInBothDrawingOrders) {
    for (int order = 0; order < 2; ++order) {
        Clear({0, 0, 0, 255});
        GXSetZMode(1, GX_LEQUAL, 1);
        Perspective(1, 100);
        // The far quad is drawn at size 1 so that it reaches beyond the near one. At the centre
        // both overlap and red must win in either order: drawn first it rejects green, drawn
        // second it replaces it.
        if (order == 0)
            FacingQuad(10, {255, 0, 0, 255}), FacingQuad(20, {0, 255, 0, 255}, 1.0f);
        else
            FacingQuad(20, {0, 255, 0, 255}, 1.0f), FacingQuad(10, {255, 0, 0, 255});
        EXPECT_TRUE(Near(Pixel(320, 240), {255, 0, 0, 255})) << "order " << order;
        // Column 470 lies past the near quad's edge at 440 and inside the far quad's edge at 560.
        EXPECT_TRUE(Near(Pixel(320 + 150, 240), {0, 255, 0, 255})) << "order " << order; // only the far quad
    }
}

// Window depth is GX's k(z - n)/z: 0 at the near plane, 1 at the far plane.
TEST_F(GxPixel, PerspectiveDepthFollowsGxConventionAndZOffsetShiftsIt) {
    const f32 n = 1, f = 100;
    GXSetZMode(1, GX_ALWAYS, 1);
    Perspective(n, f);
    // The first and last distances sit just inside the clip planes at 1 and 100, to test both ends
    // of the range without the quad being clipped away.
    for (f32 d : {1.001f, 2.0f, 50.0f, 99.9f}) {
        Clear({0, 0, 0, 255});
        FacingQuad(d, {255, 255, 255, 255});
        // Depth is far from linear in distance: at d = 2 it is 100 x 1 / (2 x 99) = 0.505, and at
        // d = 50 already 0.990.
        double want = f * (d - n) / (d * (f - n));
        EXPECT_NEAR(GXHost_ReadEFBDepth(320, 240) / 16777215.0, want, 1e-4) << "distance " << d;
    }
    Clear({0, 0, 0, 255});
    // The offset is added in window depth, after projection, so the quad at distance 2 moves from
    // 0.505 to 0.605.
    GXSetZScaleOffset(1.0f, 0.1f);
    FacingQuad(2, {255, 255, 255, 255});
    EXPECT_NEAR(GXHost_ReadEFBDepth(320, 240) / 16777215.0, f * (2 - n) / (2 * (f - n)) + 0.1, 1e-4);
    GXSetZScaleOffset(1.0f, 0.0f);
}

// Front-facing primitives run clockwise on the screen.
TEST_F(GxPixel, CullModes) {
    struct Case {
        GXCullMode mode;
        bool clockwiseDrawn, counterDrawn;
    };
    for (const Case& c : {Case{GX_CULL_NONE, true, true}, Case{GX_CULL_FRONT, false, true},
                          Case{GX_CULL_BACK, true, false}, Case{GX_CULL_ALL, false, false}}) {
        Clear({0, 0, 0, 255});
        GXSetCullMode(c.mode);
        DirectPosColor();
        // Both triangles go in one draw of six vertices, so a mode has to sort them by winding
        // within the same primitive batch. The count must match the vertices sent before GXEnd.
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
        // clockwise as seen: top-left, top-right, bottom-left
        GXPosition3f32(100, 100, 0), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(200, 100, 0), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(100, 200, 0), GXColor4u8(255, 255, 255, 255);
        // counter-clockwise as seen
        GXPosition3f32(300, 100, 0), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(300, 200, 0), GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(400, 100, 0), GXColor4u8(255, 255, 255, 255);
        GXEnd();
        // Pixel (120, 120) is well inside the clockwise triangle and (320, 120) inside the other,
        // clear of the slanted edges.
        EXPECT_EQ(Pixel(120, 120).r, c.clockwiseDrawn ? 255 : 0) << "mode " << c.mode;
        EXPECT_EQ(Pixel(320, 120).r, c.counterDrawn ? 255 : 0) << "mode " << c.mode;
    }
}

TEST_F(GxPixel, ScissorKeepsDrawingInsideItsBox) {
    GXSetScissor(0, 0, 320, 480);
    Rect(0, 0, 640, 480, {255, 255, 255, 255});
    EXPECT_TRUE(Near(Pixel(319, 10), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(320, 10), {0, 0, 0, 255}));
    // The rectangle before this left columns 0 to 319 white, so the black checks below depend on
    // this clear.
    Clear({0, 0, 0, 255});
    // The arguments are left, top, width and height: the box holds columns 100 to 299 and rows 50
    // to 149. The checks take its two opposite corners and pixels just past its left, top and
    // bottom edges.
    GXSetScissor(100, 50, 200, 100);
    Rect(0, 0, 640, 480, {255, 255, 255, 255});
    EXPECT_TRUE(Near(Pixel(100, 50), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(299, 149), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(99, 60), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(150, 49), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(150, 150), {0, 0, 0, 255}));
    u32 l, t, w, h;
    GXGetScissor(&l, &t, &w, &h);
    EXPECT_EQ(t, 50u);
    EXPECT_EQ(h, 100u);
}

TEST_F(GxPixel, ViewportMapsClipSpaceTopLeft) {
    Mtx44 p;
    // The arguments run top, bottom, left, right, near, far. These values leave x and y unchanged
    // in clip space, so the rectangle from -1 to 1 fills exactly the viewport.
    GxOrtho(p, 1, -1, -1, 1, 0, 1);
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXSetViewport(320, 0, 320, 240, 0, 1);
    Rect(-1, -1, 1, 1, {0, 0, 255, 255});
    // The viewport covers columns 320 to 639 and rows 0 to 239. The lit pixels are its first and
    // last corners; the dark ones lie one column left of it and one row below it.
    EXPECT_TRUE(Near(Pixel(320, 0), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(639, 239), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(319, 100), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(400, 240), {0, 0, 0, 255}));
    f32 vp[6];
    GXGetViewportv(vp);
    EXPECT_EQ(vp[0], 320.0f);
    EXPECT_EQ(vp[3], 240.0f);
}

// Destination (100, 150, 200), source (200, 100, 50) with alpha 64; the EFB has no alpha, so the
// destination alpha reads 1.
TEST_F(GxPixel, BlendModesAndLogicOperations) {
    struct Case {
        const char* name;
        GXBlendMode mode;
        GXBlendFactor src, dst;
        GXLogicOp op;
        Rgba want;
    };
    const double a = 64 / 255.0;
    // The blend formula on 0 to 255 values: source times its factor plus destination times its
    // factor, rounded and capped at 255. For source alpha, red is 200 x 0.251 + 100 x 0.749 = 125.
    auto mix = [](double s, double d, double fs, double fd) {
        return (int)std::lround(std::fmin(255, s * fs + d * fd));
    };
    // In "add", red is 200 + 100, capped at 255. Subtract takes the source from the destination
    // and ignores the factors: 100 - 200 stops at 0, 150 - 100 gives 50. Logic operations work on
    // the bits of each channel. The last row passes GX_LO_XOR with GX_BM_NONE to show that the
    // operation then has no effect and the source is simply written.
    const Case cases[] = {
        {"add", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP, {255, 250, 250, 255}},
        {"src alpha",
         GX_BM_BLEND,
         GX_BL_SRCALPHA,
         GX_BL_INVSRCALPHA,
         GX_LO_NOOP,
         {mix(200, 100, a, 1 - a), mix(100, 150, a, 1 - a), mix(50, 200, a, 1 - a), 255}},
        {"multiply by dst",
         GX_BM_BLEND,
         GX_BL_DSTCLR,
         GX_BL_ZERO,
         GX_LO_NOOP,
         {mix(200, 0, 100 / 255.0, 0), mix(100, 0, 150 / 255.0, 0), mix(50, 0, 200 / 255.0, 0), 255}},
        {"multiply by src",
         GX_BM_BLEND,
         GX_BL_ZERO,
         GX_BL_SRCCLR,
         GX_LO_NOOP,
         {mix(0, 100, 0, 200 / 255.0), mix(0, 150, 0, 100 / 255.0), mix(0, 200, 0, 50 / 255.0), 255}},
        {"inv dst",
         GX_BM_BLEND,
         GX_BL_INVDSTCLR,
         GX_BL_ONE,
         GX_LO_NOOP,
         {mix(200, 100, 155 / 255.0, 1), mix(100, 150, 105 / 255.0, 1), mix(50, 200, 55 / 255.0, 1), 255}},
        {"inv src",
         GX_BM_BLEND,
         GX_BL_ONE,
         GX_BL_INVSRCCLR,
         GX_LO_NOOP,
         {mix(200, 100, 1, 55 / 255.0), mix(100, 150, 1, 155 / 255.0), mix(50, 200, 1, 205 / 255.0), 255}},
        {"dst alpha is one", GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA, GX_LO_NOOP, {200, 100, 50, 255}},
        {"subtract", GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP, {0, 50, 150, 255}},
        {"xor", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR, {200 ^ 100, 100 ^ 150, 50 ^ 200, 255}},
        {"and", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_AND, {200 & 100, 100 & 150, 50 & 200, 255}},
        {"noop", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP, {100, 150, 200, 255}},
        {"inverse copy", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_INVCOPY, {55, 155, 205, 255}},
        {"none", GX_BM_NONE, GX_BL_ONE, GX_BL_ONE, GX_LO_XOR, {200, 100, 50, 255}},
    };
    for (const Case& c : cases) {
        Clear({100, 150, 200, 255});
        GXSetBlendMode(c.mode, c.src, c.dst, c.op);
        Rect(10, 10, 60, 60, {200, 100, 50, 64});
        EXPECT_TRUE(Near(Pixel(30, 30), c.want)) << c.name;
    }
}

TEST_F(GxPixel, AlphaCompareWithTwoReferences) {
    struct Case {
        GXCompare c0;
        u8 r0;
        GXAlphaOp op;
        GXCompare c1;
        u8 r1;
        bool shown[5]; // alpha 40, 100, 128, 199, 220
    };
    // The order must match the shown flags. The values fall on both sides of the references, and
    // 128 equals one of them, so the strict and equal comparisons are told apart.
    const u8 alphas[5] = {40, 100, 128, 199, 220};
    // With XOR of "above 50" and "above 150", alpha 100 passes one test and is shown, while 199
    // passes both and is hidden; XNOR gives the opposite. GREATER 128 hides 128 itself.
    const Case cases[] = {
        {GX_GREATER, 50, GX_AOP_AND, GX_LESS, 200, {false, true, true, true, false}},
        {GX_LESS, 50, GX_AOP_OR, GX_GREATER, 200, {true, false, false, false, true}},
        {GX_GREATER, 50, GX_AOP_XOR, GX_GREATER, 150, {false, true, true, false, false}},
        {GX_GREATER, 50, GX_AOP_XNOR, GX_GREATER, 150, {true, false, false, true, true}},
        {GX_GREATER, 128, GX_AOP_AND, GX_GREATER, 128, {false, false, false, true, true}},
        {GX_EQUAL, 128, GX_AOP_OR, GX_NEVER, 0, {false, false, true, false, false}},
        {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        Clear({0, 0, 0, 255});
        GXSetAlphaCompare(c.c0, c.r0, c.op, c.c1, c.r1);
        // The five rectangles are 40 pixels wide at a step of 50, so they do not touch; the reads
        // below take column 30 + 50i, the middle of each.
        for (int i = 0; i < 5; ++i)
            Rect(10.0f + i * 50, 10, 50.0f + i * 50, 50, {255, 255, 255, alphas[i]});
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Pixel(30 + i * 50, 30).r, c.shown[i] ? 255 : 0)
                << "compare " << c.c0 << "/" << (int)c.r0 << " op " << c.op << " " << c.c1 << "/" << (int)c.r1
                << " alpha " << (int)alphas[i];
    }
}

// An alpha the TEV gives the whole draw (konstants and registers through the stages' arithmetic):
// the compare shows all of the draw or none of it, and a draw it drops writes no depth either.
TEST_F(GxPixel, AlphaCompareOfAnAlphaWithoutPerPixelInput) {
    struct Case {
        const char* name;
        u8 konst;              // alpha of konstant 0, read by stage 0
        GXTevBias bias;        // stage 0's alpha bias and scale
        GXTevScale scale;
        bool throughRegister;  // stage 0 writes REG0; stage 1 gives A0 less its konstant
        GXTevKAlphaSel k1;     // stage 1's konstant: 0 for none
        bool shown;            // against GREATER 127 and GREATER 127
    };
    // The compare sees the alpha after bias and scale: 200 - 128 = 72 is dropped, 100 x 2 = 200 is
    // shown. Through the register, 200 - 31 = 169 is shown and 150 - 31 = 119 is dropped. 127 is
    // dropped because the compare is strict.
    const Case cases[] = {
        {"opaque konstant", 255, GX_TB_ZERO, GX_CS_SCALE_1, false, GX_TEV_KASEL_K1_A, true},
        {"konstant under the reference", 100, GX_TB_ZERO, GX_CS_SCALE_1, false, GX_TEV_KASEL_K1_A, false},
        {"konstant at the reference", 127, GX_TB_ZERO, GX_CS_SCALE_1, false, GX_TEV_KASEL_K1_A, false},
        {"200 less a half", 200, GX_TB_SUBHALF, GX_CS_SCALE_1, false, GX_TEV_KASEL_K1_A, false},
        {"100 doubled", 100, GX_TB_ZERO, GX_CS_SCALE_2, false, GX_TEV_KASEL_K1_A, true},
        {"200 through a register", 200, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEV_KASEL_K1_A, true},
        {"200 less 1/8 (31)", 200, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEV_KASEL_1_8, true},
        {"150 less 1/8 (31)", 150, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEV_KASEL_1_8, false},
    };
    // Alpha 0 in konstant 1 makes the GX_TEV_KASEL_K1_A rows subtract nothing in stage 1, so the
    // register's alpha arrives unchanged.
    GXSetTevKColor(GX_KCOLOR1, {0, 0, 0, 0});
    for (const Case& c : cases) {
        Clear({0, 0, 0, 255});
        GXSetTevKColor(GX_KCOLOR0, {0, 0, 0, c.konst});
        GXSetNumTevStages(c.throughRegister ? 2 : 1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        // Colour comes from the white vertices while alpha comes from the konstant. The vertices'
        // own alpha of 255 would pass the compare, so a dropped draw shows that the TEV's result
        // was used.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        // The last active stage has to write GX_TEVPREV, whose alpha the compare reads. With two
        // stages, stage 0 can park its result in the register for stage 1 to pick up as A0.
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, c.bias, c.scale, 1, c.throughRegister ? GX_TEVREG0 : GX_TEVPREV);
        if (c.throughRegister) {
            // d - ((1 - c) a + c b) with a the konstant, b and c zero: A0 less the konstant
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
            GXSetTevKAlphaSel(GX_TEVSTAGE1, c.k1);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
            GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        }
        GXSetAlphaCompare(GX_GREATER, 127, GX_AOP_AND, GX_GREATER, 127);
        GXSetZMode(1, GX_ALWAYS, 1);
        Rect(10, 10, 60, 60, {255, 255, 255, 255}, -0.25f);
        GXSetZMode(0, GX_ALWAYS, 0);
        EXPECT_EQ(Pixel(30, 30).r, c.shown ? 255 : 0) << c.name;
        // A dropped draw must leave the cleared depth, 1.0; a shown one stores 0.25.
        EXPECT_NEAR((double)GXHost_ReadEFBDepth(30, 30), (double)Depth24(c.shown ? 0.25 : 1.0), 2.0) << c.name;
    }
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

TEST_F(GxPixel, LinearFogAtKnownDepths) {
    const f32 n = 1, f = 1000, start = 10, end = 400;
    GXSetZMode(1, GX_ALWAYS, 1);
    Perspective(n, f);
    GXSetFog(GX_FOG_PERSP_LIN, start, end, n, f, {255, 0, 0, 255});
    // The distances cover the ramp and both clamped ends: 5 lies before the start, 800 past the
    // end.
    for (f32 d : {5.0f, 10.0f, 107.5f, 205.0f, 400.0f, 800.0f}) {
        Clear({0, 0, 0, 255});
        FacingQuad(d, {0, 0, 255, 255});
        // The fog share grows linearly with eye distance: at 107.5 it is 97.5 / 390 = 0.25, giving
        // red 64 and blue 191. The quad faces the camera, so all its pixels share one distance.
        double fog = std::fmin(1, std::fmax(0, (d - start) / (end - start)));
        Rgba want{(int)std::lround(255 * fog), 0, (int)std::lround(255 * (1 - fog)), 255};
        EXPECT_TRUE(Near(Pixel(320, 240), want)) << "distance " << d;
    }
    // orthographic linear fog: eye depth runs linearly from near to far
    PixelProjection();
    Mtx44 p;
    // Depth range 0 to 100 matches the near and far given to GXSetFog and leaves room for the
    // rectangle at z = -40. Its fog is (40 - 20) / (60 - 20) = 0.5, so black turns to green 128.
    GxOrtho(p, 0, 480, 0, 640, 0, 100);
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXSetFog(GX_FOG_ORTHO_LIN, 20, 60, 0, 100, {0, 255, 0, 255});
    Clear({0, 0, 0, 255});
    Rect(0, 0, 100, 100, {0, 0, 0, 255}, -40);
    EXPECT_TRUE(Near(Pixel(50, 50), {0, 128, 0, 255}));
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
}

TEST_F(GxPixel, ColourUpdateOffKeepsColoursAndStillWritesDepth) {
    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetColorUpdate(0);
    Rect(0, 0, 100, 100, {255, 255, 255, 255}, -0.25f);
    EXPECT_TRUE(Near(Pixel(50, 50), {0, 0, 0, 255}));
    // The depth write has its own switch in GXSetZMode, so the invisible rectangle still stores
    // 0.25.
    EXPECT_NEAR((double)GXHost_ReadEFBDepth(50, 50), (double)Depth24(0.25), 2.0);
    GXSetColorUpdate(1);
}

TEST_F(GxPixel, OrthographicOverlayOverAPerspectiveScene) {
    GXSetZMode(1, GX_LEQUAL, 1);
    Perspective(1, 100);
    FacingQuad(10, {0, 0, 255, 255});
    // 2D pass: pixel projection, no depth test
    PixelProjection();
    // Without the depth test the overlay covers the scene whatever depth the quad stored. The
    // later reads check the overlay, the blue quad beside it and the untouched background.
    GXSetZMode(0, GX_ALWAYS, 0);
    Rect(310, 230, 330, 250, {255, 255, 0, 255});
    EXPECT_TRUE(Near(Pixel(320, 240), {255, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(300, 240), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 0, 255}));
}

TEST_F(GxPixel, ChannelMaterialColourReplacesTheVertexColour) {
    // With lighting off and the material source set to the register, the channel passes the
    // material colour straight on, and the white sent with each vertex is not used.
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, {12, 34, 56, 255});
    Rect(0, 0, 100, 100, {255, 255, 255, 255});
    EXPECT_TRUE(Near(Pixel(50, 50), {12, 34, 56, 255}));
}

TEST_F(GxPixel, ProjectAnswersWindowCoordinates) {
    Perspective(1, 100);
    f32 pm[7], vp[6];
    GXGetProjectionv(pm);
    // The first of the seven values holds the projection type as a float; the other six are matrix
    // terms.
    EXPECT_EQ(pm[0], (f32)GX_PERSPECTIVE);
    GXGetViewportv(vp);
    Mtx mv;
    GxIdentity(mv);
    f32 sx, sy, sz;
    // A point on the view axis lands at the viewport centre, and its depth follows the same
    // formula as the drawn quads: 100 x 1 / (2 x 99) = 0.505.
    GXProject(0, 0, -2, mv, pm, vp, &sx, &sy, &sz);
    EXPECT_FLOAT_EQ(sx, 320);
    EXPECT_FLOAT_EQ(sy, 240);
    EXPECT_NEAR(sz, 100.0 * (2 - 1) / (2 * 99.0), 1e-5);
    // a point up and to the right lands up and to the right of the centre
    GXProject(1, 1, -2, mv, pm, vp, &sx, &sy, &sz);
    // Window y grows downward, so a point higher in eye space gets a smaller sy. Here the point
    // lands near (440, 120).
    EXPECT_GT(sx, 320);
    EXPECT_LT(sy, 240);
    // GXSetProjectionv takes back what GXGetProjectionv gave
    PixelProjection();
    // PixelProjection has just replaced the perspective matrix, so the values read below can match
    // pm only if this call restored them.
    GXSetProjectionv(pm);
    f32 again[7];
    GXGetProjectionv(again);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(again[i], pm[i]);
}
} // namespace
