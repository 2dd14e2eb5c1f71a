// Vertex input and primitives, drawn through GX alone and read back from the EFB.
#include <cstring>

#include "tests/host/gx_fixture.h"

namespace {
// Adds nothing to GxTest, so each test starts from its state: pixel projection, position matrix 0
// as identity, a black EFB, no culling, no depth test and lighting off. A test sends vertices
// between GXBegin and GXEnd, then reads single pixels back. Pixel (x, y) shows what covers its
// centre, (x + 0.5, y + 0.5), which is why the probes sit just inside and just outside the edges.
class GxGeometry : public GxTest {};

// The right and bottom edges are exclusive: column 299 has its centre at 299.5, inside 100..300,
// and column 300 at 300.5, outside. The four black probes lie one pixel beyond the right, bottom,
// left and top edges in turn.
TEST_F(GxGeometry, QuadFillsItsPixelsCountedFromTheTopLeft) {
    Rect(100, 50, 300, 150, {200, 40, 10, 255});
    EXPECT_TRUE(Near(Pixel(100, 50), {200, 40, 10, 255}));
    EXPECT_TRUE(Near(Pixel(299, 149), {200, 40, 10, 255}));
    EXPECT_TRUE(Near(Pixel(300, 100), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(200, 150), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(99, 100), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(200, 49), {0, 0, 0, 255}));
}

// Vertex colours that are a linear function of the position interpolate to that function at
// every pixel centre, whatever the triangulation.
TEST_F(GxGeometry, StripAndFanInterpolateVertexColours) {
    DirectPosColor();
    // Gives exactly 0 or 255 in red and green at the four corners, so no rounding at the vertices
    // disturbs the interpolated values.
    auto colour = [](f32 x, f32 y) {
        return Rgba{(int)std::lround(x * 255 / 200), (int)std::lround(y * 255 / 100), 60, 255};
    };
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    // Zigzag order: the two triangles share the edge from (0, 100) to (200, 0). All four corner
    // colours lie on one linear function, so that edge must not show.
    const f32 strip[4][2] = {{0, 0}, {0, 100}, {200, 0}, {200, 100}};
    for (auto& v : strip) {
        Rgba c = colour(v[0], v[1]);
        GXPosition3f32(v[0], v[1], 0);
        GXColor4u8((u8)c.r, (u8)c.g, (u8)c.b, 255);
    }
    GXEnd();
    for (u32 x : {0u, 37u, 120u, 199u})
        for (u32 y : {0u, 50u, 99u}) {
            // The expected colour is taken at the pixel centre, not at its corner: for x = 37 red
            // is 37.5 * 255 / 200 = 47.8, rounded to 48.
            f32 fx = x + 0.5f, fy = y + 0.5f;
            EXPECT_TRUE(Near(Pixel(x, y),
                             {(int)std::lround(fx * 255 / 200), (int)std::lround(fy * 255 / 100), 60, 255}))
                << x << "," << y;
        }

    // fan around (300, 300) covering 200..400 squared; red grows with x, green with y
    auto fanColour = [](f32 x, f32 y) {
        // The cast truncates, which matters only at the hub: 100 * 255 / 200 = 127.5 becomes 127.
        // The outer corners come out as exactly 0 or 255.
        return Rgba{(int)((x - 200) * 255 / 200), (int)((y - 200) * 255 / 200), 128, 255};
    };
    // The first vertex is the hub and each later neighbouring pair makes a triangle with it, four
    // in all. The last vertex repeats (200, 200) to close the left side; without it the probe at
    // (200, 300) would read black.
    const f32 fan[6][2] = {{300, 300}, {200, 200}, {400, 200}, {400, 400}, {200, 400}, {200, 200}};
    GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, 6);
    for (auto& v : fan) {
        Rgba c = fanColour(v[0], v[1]);
        GXPosition3f32(v[0], v[1], 0);
        GXColor4u8((u8)c.r, (u8)c.g, (u8)c.b, 255);
    }
    GXEnd();
    for (u32 x : {200u, 260u, 333u, 399u})
        for (u32 y : {201u, 300u, 390u}) {
            f32 fx = x + 0.5f, fy = y + 0.5f;
            EXPECT_TRUE(Near(Pixel(x, y), {(int)std::lround((fx - 200) * 255 / 200),
                                           (int)std::lround((fy - 200) * 255 / 200), 128, 255}))
                << x << "," << y;
        }
}

TEST_F(GxGeometry, LinesLineStripsAndPointsLightTheirPixels) {
    DirectPosColor();
    // The line runs at y = 20.5, through the centres of row 20, so which row it lights does not
    // hang on a rounding tie.
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    GXPosition3f32(10, 20.5f, 0), GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(110, 20.5f, 0), GXColor4u8(255, 0, 0, 255);
    GXEnd();
    // Three vertices give two joined segments. The second goes from x = 60 to 60.5, so at row 70
    // it is near x = 60.3 and still in column 60.
    GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
    GXPosition3f32(10, 40.5f, 0), GXColor4u8(0, 255, 0, 255);
    GXPosition3f32(60, 40.5f, 0), GXColor4u8(0, 255, 0, 255);
    GXPosition3f32(60.5f, 90, 0), GXColor4u8(0, 255, 0, 255);
    GXEnd();
    // The size is in sixths of a pixel, so 24 is 4 pixels: the point at (300, 300) spans 298 to
    // 302, which takes in pixels 298 and 301 but not 303.
    GXSetPointSize(6 * 4, 0); // four pixels
    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    GXPosition3f32(300, 300, 0), GXColor4u8(0, 0, 255, 255);
    GXEnd();
    EXPECT_TRUE(Near(Pixel(50, 20), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(50, 22), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(30, 40), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(60, 70), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(298, 298), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(301, 301), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(303, 303), {0, 0, 0, 255}));
}

TEST_F(GxGeometry, QuadsAreTwoTrianglesEachAndAnIncompleteQuadIsDropped) {
    DirectPosColor();
    GXBegin(GX_QUADS, GX_VTXFMT0, 6);
    // The first four vertices make the quad and the last two are left over. The probes at (5, 95)
    // and (95, 5) lie on either side of the diagonal from (0, 0) to (100, 100), so each of the two
    // triangles has to be drawn.
    const f32 v[6][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {200, 200}, {300, 200}};
    for (auto& p : v)
        GXPosition3f32(p[0], p[1], 0), GXColor4u8(9, 99, 199, 255);
    GXEnd();
    EXPECT_TRUE(Near(Pixel(5, 95), {9, 99, 199, 255})); // lower-left triangle
    EXPECT_TRUE(Near(Pixel(95, 5), {9, 99, 199, 255})); // upper-right triangle
    EXPECT_TRUE(Near(Pixel(250, 201), {0, 0, 0, 255})); // the two extra vertices draw nothing
}

// A long run of quads after other vertices in the stream: each quad covers its own cell with its
// own colour, and the gaps between the cells stay clear.
TEST_F(GxGeometry, EachQuadOfALongRunCoversItsOwnCell) {
    DirectPosColor();
    // Puts three vertices ahead of the quads, so the run does not begin at a multiple of four. It
    // lies outside the grid, which ends at 396, and is checked last to show that the run left it
    // alone.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(600, 400, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(630, 400, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(600, 430, 0), GXColor4u8(255, 255, 255, 255);
    GXEnd();
    constexpr u32 kSide = 20;
    // No two of the 400 quads share a colour. Red and green repeat only every 256 quads, and quads
    // 256 apart differ in blue because 256 % 7 is 4. Quad 207, for example, gets (11, 146, 120).
    auto colour = [](u32 q) { return Rgba{(int)(q * 5 % 256), (int)(255 - q * 3 % 256), (int)(q % 7 * 30), 255}; };
    GXBegin(GX_QUADS, GX_VTXFMT0, kSide * kSide * 4);
    for (u32 q = 0; q < kSide * kSide; ++q) {
        // Cells are 20 pixels apart and quads 16 wide, leaving a 4 pixel gap. Quad 207 is column
        // 7, row 10, so it starts at (140, 200).
        const f32 x = (f32)(q % kSide * 20), y = (f32)(q / kSide * 20);
        const Rgba c = colour(q);
        const f32 corner[4][2] = {{x, y}, {x + 16, y}, {x + 16, y + 16}, {x, y + 16}};
        for (auto& p : corner)
            GXPosition3f32(p[0], p[1], 0), GXColor4u8((u8)c.r, (u8)c.g, (u8)c.b, 255);
    }
    GXEnd();
    // Samples the first two quads, one in the second row, one past the middle and the last: 0, 1,
    // 23, 207 and 399. A vertex or index slip that builds up along the run shows in the later
    // ones.
    for (u32 q : {0u, 1u, kSide + 3, kSide * kSide / 2 + 7, kSide * kSide - 1}) {
        const u32 x = q % kSide * 20, y = q / kSide * 20;
        EXPECT_TRUE(Near(Pixel(x + 2, y + 13), colour(q), 1)) << "quad " << q << ", lower-left";
        EXPECT_TRUE(Near(Pixel(x + 13, y + 2), colour(q), 1)) << "quad " << q << ", upper-right";
        EXPECT_TRUE(Near(Pixel(x + 18, y + 18), {0, 0, 0, 255})) << "gap after quad " << q;
    }
    EXPECT_TRUE(Near(Pixel(605, 405), {255, 255, 255, 255}));
}

TEST_F(GxGeometry, S16PositionsWithFourFractionBitsLandOnSixteenthPixels) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    // With four fraction bits x0 = 1609 means 100.5625 and x1 = 3207 means 200.4375. Dropping the
    // fraction of x0 would light column 100, and rounding x1 up would light column 200.
    const s16 x0 = 100 * 16 + 9, x1 = 200 * 16 + 7, y0 = 10 * 16, y1 = 20 * 16;
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXPosition3s16(x0, y0, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3s16(x1, y0, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3s16(x1, y1, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3s16(x0, y1, 0), GXColor4u8(255, 255, 255, 255);
    GXEnd();
    EXPECT_TRUE(Near(Pixel(100, 15), {0, 0, 0, 255})); // centre 100.5 < 100 + 9/16
    EXPECT_TRUE(Near(Pixel(101, 15), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(199, 15), {255, 255, 255, 255})); // centre 199.5 < 200 + 7/16
    EXPECT_TRUE(Near(Pixel(200, 15), {0, 0, 0, 255}));
}

// Every position, colour, normal and texture-coordinate format, sent direct or by 8- or 16-bit
// index: a quad at (200, 200)-(280, 260) in (255, 170, 0). A wrong size for any attribute shifts
// the following vertices and breaks the picture.
struct FormatCase {
    // Shown in failure messages and turned into the test's name, so it must stay unique once
    // punctuation has become underscores.
    const char* name;
    GXAttrType posAttr;
    // For an indexed position this is the type of the array's elements, and only GX_F32 and GX_S16
    // have an array to read from.
    GXCompType posType;
    // Must be 0 for GX_S8 and GX_U8, whose coordinates the test sends unscaled.
    u8 posFrac;
    GXAttrType clrAttr;
    // An indexed colour can only be GX_RGB565 or GX_RGBA8, the two kinds of array the test fills.
    GXCompType clrType;
    GXAttrType nrmAttr; // GX_NONE or GX_DIRECT
    GXCompType nrmType;
    GXAttrType texAttr; // GX_NONE or GX_DIRECT
    // GX_TEX_S needs texType GX_F32, because the test then sends one float whatever the type says.
    GXCompCnt texCnt;
    GXCompType texType;
};

// Where an attribute is GX_NONE its type is only a filler, as no data is sent for it. A new row
// must fit one of the branches in the test below, whose final else cases take whatever is left
// over.
const FormatCase kFormats[] = {
    {"f32 rgba8", GX_DIRECT, GX_F32, 0, GX_DIRECT, GX_RGBA8, GX_NONE, GX_F32, GX_NONE, GX_TEX_ST, GX_F32},
    {"s16.4 rgb8 nrm f32", GX_DIRECT, GX_S16, 4, GX_DIRECT, GX_RGB8, GX_DIRECT, GX_F32, GX_DIRECT, GX_TEX_ST,
     GX_F32},
    {"u16.2 rgbx8 nrm s16", GX_DIRECT, GX_U16, 2, GX_DIRECT, GX_RGBX8, GX_DIRECT, GX_S16, GX_DIRECT,
     GX_TEX_ST, GX_S16},
    {"s8 rgb565 nrm s8", GX_DIRECT, GX_S8, 0, GX_DIRECT, GX_RGB565, GX_DIRECT, GX_S8, GX_DIRECT, GX_TEX_S,
     GX_F32},
    {"u8 rgba4", GX_DIRECT, GX_U8, 0, GX_DIRECT, GX_RGBA4, GX_NONE, GX_F32, GX_DIRECT, GX_TEX_ST, GX_U8},
    {"f32 rgba6", GX_DIRECT, GX_F32, 0, GX_DIRECT, GX_RGBA6, GX_NONE, GX_F32, GX_DIRECT, GX_TEX_ST, GX_S8},
    {"index8 f32, index8 rgba8", GX_INDEX8, GX_F32, 0, GX_INDEX8, GX_RGBA8, GX_NONE, GX_F32, GX_DIRECT,
     GX_TEX_ST, GX_U16},
    {"index16 s16.3, index16 rgb565", GX_INDEX16, GX_S16, 3, GX_INDEX16, GX_RGB565, GX_DIRECT, GX_F32,
     GX_NONE, GX_TEX_ST, GX_F32},
    {"index16 f32, direct rgba8", GX_INDEX16, GX_F32, 0, GX_DIRECT, GX_RGBA8, GX_NONE, GX_F32, GX_DIRECT,
     GX_TEX_ST, GX_F32},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class GxFormats : public GxTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(GxFormats, QuadComesOutRightInEveryFormat) {
    const FormatCase& fc = GetParam();
    // Small enough for s8 and u8 coordinates; the matrix below moves the quad to its place on the
    // screen.
    const f32 corners[4][2] = {{0, 0}, {80, 0}, {80, 60}, {0, 60}};
    // These values survive every colour format exactly: 170 is 42 of 63 in six bits and 10 of 15
    // in four, and 255 and 0 are the ends of any range.
    const u8 rgb[3] = {255, 170, 0};

    Mtx m;
    GxIdentity(m);
    m[0][3] = 200;
    m[1][3] = 200;
    // Uses a slot other than the fixture's matrix 0, so a draw that ignored the current matrix
    // would land at the origin and miss the probes.
    GXLoadPosMtxImm(m, GX_PNMTX3);
    GXSetCurrentMtx(GX_PNMTX3);

    // arrays in the host's order (indexed attributes)
    static f32 posF32[4][3];
    static s16 posS16[4][3];
    static u8 clrRGBA8[4][4];
    static u16 clrRGB565[4];
    // Both position arrays and both colour arrays are filled for every case; the indexed ones read
    // them and the direct ones do not.
    for (int i = 0; i < 4; ++i) {
        posF32[i][0] = corners[i][0], posF32[i][1] = corners[i][1], posF32[i][2] = 0;
        posS16[i][0] = (s16)(corners[i][0] * (1 << fc.posFrac)),
        posS16[i][1] = (s16)(corners[i][1] * (1 << fc.posFrac));
        posS16[i][2] = 0;
        clrRGBA8[i][0] = rgb[0], clrRGBA8[i][1] = rgb[1], clrRGBA8[i][2] = rgb[2], clrRGBA8[i][3] = 255;
        // Red 31, green 42 and blue 0 pack to 0xFD40.
        clrRGB565[i] = (u16)((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
    }
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, fc.posAttr);
    GXSetVtxDesc(GX_VA_CLR0, fc.clrAttr);
    GXSetVtxDesc(GX_VA_NRM, fc.nrmAttr);
    GXSetVtxDesc(GX_VA_TEX0, fc.texAttr);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, fc.posType, fc.posFrac);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, fc.clrType, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_NRM, GX_NRM_XYZ, fc.nrmType, 0);
    // Five fraction bits make the integers 8 and 24 sent below mean 0.25 and 0.75, the same as the
    // float case.
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, fc.texCnt, fc.texType, 5);
    // The strides are the bytes of one element: three f32 make 12 and three s16 make 6.
    if (fc.posType == GX_F32)
        GXSetArray(GX_VA_POS, posF32, 12);
    else
        GXSetArray(GX_VA_POS, posS16, 6);
    if (fc.clrType == GX_RGB565)
        GXSetArray(GX_VA_CLR0, clrRGB565, 2);
    else
        GXSetArray(GX_VA_CLR0, clrRGBA8, 4);
    // The arrays are static, so each case writes new values at the same addresses; vertices cached
    // from the case before must not be used again.
    GXInvalidateVtxCache();

    GXBegin(GX_QUADS, GX_VTXFMT2, 4);
    // Within a vertex the data must go in GX's fixed order, position, normal, colour, texture
    // coordinate, whatever the order of the GXSetVtxDesc calls.
    for (int i = 0; i < 4; ++i) {
        f32 x = corners[i][0], y = corners[i][1];
        f32 s = (f32)(1 << fc.posFrac);
        // The index kinds are tested before the type, because an indexed row also carries the type
        // of its array elements.
        if (fc.posAttr == GX_INDEX8)
            GXPosition1x8((u8)i);
        else if (fc.posAttr == GX_INDEX16)
            GXPosition1x16((u16)i);
        else if (fc.posType == GX_F32)
            GXPosition3f32(x, y, 0);
        else if (fc.posType == GX_S16)
            GXPosition3s16((s16)(x * s), (s16)(y * s), 0);
        else if (fc.posType == GX_U16)
            GXPosition3u16((u16)(x * s), (u16)(y * s), 0);
        else if (fc.posType == GX_S8)
            GXPosition3s8((s8)x, (s8)y, 0);
        else
            GXPosition3u8((u8)x, (u8)y, 0);

        // Lighting is off, so the direction does not reach the picture; what counts is the number
        // of bytes. Normals have a fixed scale, where 16384 in s16 and 64 in s8 both mean 1.0.
        if (fc.nrmAttr == GX_DIRECT) {
            if (fc.nrmType == GX_F32)
                GXNormal3f32(0, 0, 1);
            else if (fc.nrmType == GX_S16)
                GXNormal3s16(0, 0, 16384);
            else
                GXNormal3s8(0, 0, 64);
        }

        if (fc.clrAttr == GX_INDEX8)
            GXColor1x8((u8)i);
        else if (fc.clrAttr == GX_INDEX16)
            GXColor1x16((u16)i);
        else if (fc.clrType == GX_RGBA8)
            GXColor4u8(rgb[0], rgb[1], rgb[2], 255);
        else if (fc.clrType == GX_RGB8)
            GXColor3u8(rgb[0], rgb[1], rgb[2]);
        else if (fc.clrType == GX_RGBX8)
            GXColor1u32((u32)rgb[0] << 24 | (u32)rgb[1] << 16 | (u32)rgb[2] << 8);
        else if (fc.clrType == GX_RGB565)
            GXColor1u16((u16)((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3));
        else if (fc.clrType == GX_RGBA4)
            GXColor1u16((u16)((rgb[0] >> 4) << 12 | (rgb[1] >> 4) << 8 | (rgb[2] >> 4) << 4 | 15));
        else { // RGBA6: 24 bits r6 g6 b6 a6
            // Gives 0xFEA03F, sent as the three bytes FE, A0, 3F with the highest first.
            u32 p = (u32)(rgb[0] >> 2) << 18 | (u32)(rgb[1] >> 2) << 12 | (u32)(rgb[2] >> 2) << 6 | 63;
            GXColor3u8((u8)(p >> 16), (u8)(p >> 8), (u8)p);
        }

        if (fc.texAttr == GX_DIRECT) {
            if (fc.texCnt == GX_TEX_S)
                GXTexCoord1f32(0.5f);
            else if (fc.texType == GX_F32)
                GXTexCoord2f32(0.25f, 0.75f);
            else if (fc.texType == GX_S16)
                GXTexCoord2s16(8, 24);
            else if (fc.texType == GX_U16)
                GXTexCoord2u16(8, 24);
            else if (fc.texType == GX_S8)
                GXTexCoord2s8(8, 24);
            else
                GXTexCoord2u8(8, 24);
        }
    }
    GXEnd();

    // The four corner pixels and the middle must be filled; the next loop checks one pixel beyond
    // each side.
    for (auto [x, y] : {std::pair{200u, 200u}, {279u, 200u}, {279u, 259u}, {200u, 259u}, {240u, 230u}})
        EXPECT_TRUE(Near(Pixel(x, y), {255, 170, 0, 255})) << fc.name << " at " << x << "," << y;
    for (auto [x, y] : {std::pair{199u, 230u}, {280u, 230u}, {240u, 199u}, {240u, 260u}})
        EXPECT_TRUE(Near(Pixel(x, y), {0, 0, 0, 255})) << fc.name << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(All, GxFormats, ::testing::ValuesIn(kFormats), [](const auto& info) {
    std::string n = info.param.name;
    // googletest allows only letters, digits and underscores here, so "u8 rgba4" becomes
    // "u8_rgba4". The cast keeps isalnum defined for negative char values.
    for (char& c : n)
        if (!isalnum((unsigned char)c)) c = '_';
    return n;
});

TEST_F(GxGeometry, PerVertexMatrixIndexSelectsThePositionMatrix) {
    Mtx left, right;
    GxIdentity(left);
    GxIdentity(right);
    left[0][3] = 100;
    right[0][3] = 400;
    GXLoadPosMtxImm(left, GX_PNMTX1);
    GXLoadPosMtxImm(right, GX_PNMTX2);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
    for (u8 mtx : {(u8)GX_PNMTX1, (u8)GX_PNMTX2}) {
        // Both triangles have the same coordinates in one primitive, so only the matrix index sent
        // ahead of each position sets them apart.
        const f32 tri[3][2] = {{0, 0}, {50, 0}, {0, 50}};
        for (auto& p : tri)
            GXMatrixIndex1u8(mtx), GXPosition2f32(p[0], p[1] + 100), GXColor4u8(0, 200, 0, 255);
    }
    GXEnd();
    EXPECT_TRUE(Near(Pixel(110, 110), {0, 200, 0, 255}));
    EXPECT_TRUE(Near(Pixel(410, 110), {0, 200, 0, 255}));
    // Where the triangle would fall if the index were ignored and the current matrix, the
    // identity, were used.
    EXPECT_TRUE(Near(Pixel(10, 110), {0, 0, 0, 255}));
}

TEST_F(GxGeometry, WrongAmountOfImmediateDataDropsThePrimitiveWithAReport) {
    // Static because the hook is a lambda without captures; cleared because it would otherwise
    // keep its text when the test is repeated in one process.
    static std::string reports;
    reports.clear();
    OSHost_SetReportHook([](const char* t) { reports += t; });
    DirectPosColor();
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(0, 0, 0), GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(100, 0, 0), GXColor4u8(255, 255, 255, 255);
    // Each vertex takes 12 + 4 = 16 bytes, so GXEnd finds 44 where three vertices need 48.
    GXPosition3f32(0, 100, 0); // colour missing
    GXEnd();
    OSHost_SetReportHook(nullptr);
    EXPECT_NE(reports.find("GXEnd"), std::string::npos);
    EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 0, 255}));
}

TEST_F(GxGeometry, VertexDescriptorListSavesAndRestores) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    // One entry for each attribute and a last one for the GX_VA_NULL terminator checked below.
    GXVtxDescList saved[GX_VA_MAX_ATTR + 1];
    static_assert(sizeof saved == 216, "the save list is 216 bytes");
    GXGetVtxDescv(saved);
    EXPECT_EQ(saved[GX_VA_MAX_ATTR].attr, GX_VA_NULL);
    // Wipes the descriptor so that the values read back further down can only come from the saved
    // list.
    GXClearVtxDesc();
    GXSetVtxDescv(saved);
    GXAttrType t;
    GXGetVtxDesc(GX_VA_POS, &t);
    EXPECT_EQ(t, GX_INDEX16);
    GXGetVtxDesc(GX_VA_TEX1, &t);
    EXPECT_EQ(t, GX_DIRECT);
    GXGetVtxDesc(GX_VA_CLR0, &t);
    EXPECT_EQ(t, GX_NONE);
}
} // namespace
