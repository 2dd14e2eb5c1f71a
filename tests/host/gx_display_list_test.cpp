// Display lists written with the toolkit's writer and run by GXCallDisplayList: the same pixels
// as the primitives sent immediately, and malformed lists refused without drawing.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/gx_fixture.h"
#include "tools/lib/gx_display_list_writer.h"

namespace {
// Text of the reports raised while Capture is the hook. The hook takes a plain function without
// context, so the text has to gather in a global. Capture only appends, so it must be cleared
// before a check that concerns one list.
std::string gListReports;
void Capture(const char* t) {
    gListReports += t;
}

// The arrays are members because GXSetArray is given their addresses and the lists hold only
// indices into them: they must outlive each draw of a test.
class GxDisplayList : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        // a mesh-like layout: 16-bit indexed positions, colours and texture coordinates
        for (int i = 0; i < 4; ++i) {
            // Indices 0..3 give (100, 100), (100, 250), (300, 100), (300, 250), so as a strip they
            // fill one rectangle.
            mPos[i][0] = 100.0f + 200.0f * (i / 2);
            mPos[i][1] = 100.0f + 150.0f * (i % 2);
            mPos[i][2] = 0;
            // Red and green differ at each corner, so a wrong index shows in the picture; blue is
            // 90 at all four, so it is 90 everywhere inside as well.
            mClr[i][0] = (u8)(60 * i), mClr[i][1] = (u8)(255 - 60 * i), mClr[i][2] = 90, mClr[i][3] = 255;
            mTex[i][0] = i * 0.25f, mTex[i][1] = 1;
        }
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
        GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
        GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetArray(GX_VA_POS, mPos, 12);
        GXSetArray(GX_VA_CLR0, mClr, 4);
        GXSetArray(GX_VA_TEX0, mTex, 8);
        gListReports.clear();
        OSHost_SetReportHook(Capture);
    }
    void TearDown() override { OSHost_SetReportHook(nullptr); }

    // The same attributes as the descriptor of SetUp. An indexed attribute stores no components,
    // so the fields that a direct one fills with component count, type and fraction bits stay 0.
    std::vector<GxDlAttrW> Layout() const {
        return {{GX_VA_POS, GX_INDEX16, 0, 0, 0},
                {GX_VA_CLR0, GX_INDEX16, 0, 0, 0},
                {GX_VA_TEX0, GX_INDEX16, 0, 0, 0}};
    }

    // The list is 27 bytes before padding: an opcode, a two-byte count and 4 vertices of three
    // 16-bit indices. The malformed lists below are cut and patched at offsets that rely on this.
    std::vector<u8> StripList() const {
        GxDisplayListWriter w(Layout());
        w.Begin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        for (u32 i = 0; i < 4; ++i)
            w.Index(i), w.Index(i), w.Index(i);
        w.End();
        EXPECT_TRUE(w.Ok()) << w.Error();
        return w.Finish();
    }

    // Reads the whole frame, four bytes a pixel, so that comparing two results also finds pixels
    // drawn outside the expected shape.
    std::vector<u8> Efb() {
        std::vector<u8> px;
        EXPECT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &px));
        return px;
    }

    f32 mPos[4][3];
    u8 mClr[4][4];
    f32 mTex[4][2];
};

TEST_F(GxDisplayList, ListDrawsTheSamePixelsAsImmediateVertices) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    for (u16 i = 0; i < 4; ++i)
        GXPosition1x16(i), GXColor1x16(i), GXTexCoord1x16(i);
    GXEnd();
    std::vector<u8> immediate = Efb();
    // Byte 2 of pixel (150, 150) is its blue. Without this check two empty pictures would pass as
    // equal below.
    EXPECT_EQ(immediate[(150 * 640 + 150) * 4 + 2], 90); // the strip is there

    // Wipes the immediate strip; otherwise a list that drew nothing would still match.
    Clear({0, 0, 0, 255});
    std::vector<u8> list = StripList();
    EXPECT_EQ(list.size() % 32, 0u);
    GXCallDisplayList(list.data(), (u32)list.size());
    EXPECT_TRUE(Efb() == immediate);
    EXPECT_TRUE(gListReports.empty()) << gListReports;
}

TEST_F(GxDisplayList, DirectDataInEveryFormatMatchesImmediateWrites) {
    // direct data: s16 positions with 2 fraction bits, RGB565 colours, u8 texture coordinates,
    // through format 5, two draws and NOPs between them
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    // Two fraction bits store quarter pixels: 200.25 becomes 801 and 300.75 becomes 1203, both
    // exact, so rounding cannot make the two paths differ.
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_POS, GX_POS_XY, GX_S16, 2);
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_TEX0, GX_TEX_ST, GX_U8, 0);
    const f32 tri[2][3][2] = {{{10, 10}, {200.25f, 10}, {10, 300.75f}}, {{300, 300}, {600, 300}, {450, 50}}};
    // Channels of only 0 and 255 survive the cut to 5 or 6 bits: the colours pack to 0xF800 and
    // 0x07FF and expand to the same values again.
    const u8 clr[2][3] = {{255, 0, 0}, {0, 255, 255}};

    GXBegin(GX_TRIANGLES, GX_VTXFMT5, 6);
    for (int t = 0; t < 2; ++t)
        for (auto& p : tri[t]) {
            GXPosition2s16((s16)(p[0] * 4), (s16)(p[1] * 4));
            GXColor1u16((u16)((clr[t][0] >> 3) << 11 | (clr[t][1] >> 2) << 5 | clr[t][2] >> 3));
            GXTexCoord2u8(1, 2);
        }
    GXEnd();
    std::vector<u8> immediate = Efb();

    Clear({0, 0, 0, 255});
    // The layout names the texture coordinate first, while the values below come as position,
    // colour, texture coordinate. The writer therefore has to order the attributes as GX reads
    // them, not as they are listed here.
    GxDisplayListWriter w({{GX_VA_TEX0, GX_DIRECT, GX_TEX_ST, GX_U8, 0},
                           {GX_VA_POS, GX_DIRECT, GX_POS_XY, GX_S16, 2},
                           {GX_VA_CLR0, GX_DIRECT, GX_CLR_RGB, GX_RGB565, 0}});
    // Two s16, one RGB565 word and two u8.
    EXPECT_EQ(w.VertexSize(), 4u + 2u + 2u);
    for (int t = 0; t < 2; ++t) {
        w.Begin(GX_TRIANGLES, GX_VTXFMT5, 3);
        for (auto& p : tri[t])
            w.Values({p[0], p[1]}), w.Values({(double)clr[t][0], (double)clr[t][1], (double)clr[t][2]}),
                w.Values({1, 2});
        w.End();
        w.Nop(3);
    }
    ASSERT_TRUE(w.Ok()) << w.Error();
    std::vector<u8> list = w.Finish();
    GXCallDisplayList(list.data(), (u32)list.size());
    EXPECT_TRUE(Efb() == immediate);
    // One point inside each triangle, checked against its known colour, since equal pictures alone
    // could both be wrong.
    EXPECT_TRUE(Near(Pixel(50, 50), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(450, 250), {0, 255, 255, 255}));
}

// A list is decoded once and drawn from its kept vertices; whatever it reads that changes in place
// (its bytes, an array element, the array, the vertex format, the current matrix) is drawn anew, the
// same pixels as immediate vertices under the same state.
TEST_F(GxDisplayList, AKeptListFollowsEverythingItReads) {
    // Static, so the addresses given to GXSetArray stay valid after the test returns. At a stride
    // of 8, index 7 reads element 14 of otherClr, hence its 16 elements.
    static f32 pos[8][3], movedPos[8][3];
    static u8 clr[8][4], otherClr[16][4]; // read with a stride of 4 and of 8
    static f32 tex[8][2];
    for (int i = 0; i < 8; ++i) {
        // Vertices 4..7 lie on the same corners as 0..3 and differ in colour, so a list switched
        // to them gives another picture.
        pos[i][0] = 100.0f + 200.0f * (i % 4 / 2), pos[i][1] = 100.0f + 150.0f * (i % 2), pos[i][2] = 0;
        clr[i][0] = (u8)(30 * i), clr[i][1] = 200, clr[i][2] = 90, clr[i][3] = 255;
        tex[i][0] = tex[i][1] = 0;
    }
    for (int i = 0; i < 16; ++i)
        otherClr[i][0] = 0, otherClr[i][1] = (u8)(15 * i), otherClr[i][2] = 250, otherClr[i][3] = 255;
    GXSetArray(GX_VA_POS, pos, 12);
    GXSetArray(GX_VA_CLR0, clr, 4);
    GXSetArray(GX_VA_TEX0, tex, 8);
    // Captured by reference: changing it moves both the next listBytes and the immediate drawing
    // to the other four vertices.
    u16 first = 0;
    auto listBytes = [&] {
        GxDisplayListWriter w(Layout());
        w.Begin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        for (u32 i = first; i < first + 4u; ++i)
            w.Index(i), w.Index(i), w.Index(i);
        w.End();
        return w.Finish();
    };
    std::vector<u8> list = listBytes();
    auto drawnByList = [&] {
        Clear({0, 0, 0, 255});
        GXCallDisplayList(list.data(), (u32)list.size());
        return Efb();
    };
    auto drawnImmediately = [&] {
        Clear({0, 0, 0, 255});
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        for (u16 i = first; i < first + 4; ++i)
            GXPosition1x16(i), GXColor1x16(i), GXTexCoord1x16(i);
        GXEnd();
        return Efb();
    };
    Mtx shift;
    GxIdentity(shift);
    shift[0][3] = 40;
    // Loaded but not yet current, so it moves nothing until a case below selects GX_PNMTX1.
    GXLoadPosMtxImm(shift, GX_PNMTX1);

    // Taken before the first call of the list. Of the two list draws that follow, the first must
    // decode and the second must hit; the immediate draw between them counts as neither.
    GXHostStats before = GXHost_GetStats();
    std::vector<u8> firstPicture = drawnByList();
    EXPECT_TRUE(firstPicture == drawnImmediately());
    EXPECT_TRUE(drawnByList() == firstPicture);
    EXPECT_EQ(GXHost_GetStats().listDecodes, before.listDecodes + 1) << "decoded once";
    EXPECT_EQ(GXHost_GetStats().listHits, before.listHits + 1);

    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    // The changes add up and their order matters: elements 1 and 3 are rewritten while the list
    // still uses indices 0..3, and the stride case reuses the array set by the case before it.
    const Case cases[] = {
        {"a colour rewritten in place", [&] { clr[1][0] = 250, clr[1][1] = 10; }},
        {"a position rewritten in place", [&] { pos[3][1] = 420; }},
        {"the list rewritten in place",
         [&] {
             first = 4;
             std::vector<u8> other = listBytes();
             ASSERT_EQ(other.size(), list.size());
             // Copied into the existing storage, so address and size stay the same and only the
             // bytes tell that the list changed.
             std::copy(other.begin(), other.end(), list.begin());
         }},
        {"another colour array", [&] { GXSetArray(GX_VA_CLR0, otherClr, 4); }},
        {"the same array with another stride", [&] { GXSetArray(GX_VA_CLR0, otherClr, 8); }},
        {"another colour format", [&] { GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA4, 0); }},
        {"another current matrix", [&] { GXSetCurrentMtx(GX_PNMTX1); }},
        {"a position array moved under the same list",
         [&] {
             std::memcpy(movedPos, pos, sizeof pos);
             for (auto& p : movedPos)
                 p[1] += 30;
             GXSetArray(GX_VA_POS, movedPos, 12);
         }},
    };
    std::vector<u8> last = firstPicture;
    for (const Case& c : cases) {
        c.apply();
        // Read after the change and before the draw: exactly one more decode means the kept
        // vertices were dropped once.
        u32 decodes = GXHost_GetStats().listDecodes;
        std::vector<u8> byList = drawnByList();
        EXPECT_EQ(GXHost_GetStats().listDecodes, decodes + 1) << c.change;
        EXPECT_TRUE(byList == drawnImmediately()) << c.change;
        // Guards the case itself: if a change were invisible, stale vertices would also match the
        // immediate picture.
        EXPECT_FALSE(byList == last) << c.change << ": the change shows";
        last = byList;
    }
    GXSetCurrentMtx(GX_PNMTX0);
    EXPECT_TRUE(gListReports.empty()) << gListReports;
}

// Each malformed list is refused whole: nothing of it is drawn, and the report says why.
TEST_F(GxDisplayList, MalformedListsAreRefusedWithAReport) {
    std::vector<u8> good = StripList();
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        const char* says;
    };
    std::vector<u8> unknown = good;
    unknown.insert(unknown.begin() + 0, {GX_NOP, 0x61, 0, 0, 0, 0}); // a register load: not in mesh lists
    // 26 bytes, one short of the end of the last index.
    std::vector<u8> truncated(good.begin(), good.begin() + 3 + 4 * 6 - 1);
    std::vector<u8> countTooBig = good;
    // Byte 2 is the low byte of the count. Five vertices need 3 + 5 * 6 = 33 bytes, one more than
    // the padded 32, so the padding cannot pass for the fifth vertex.
    countTooBig[2] = 5; // five vertices where four are written
    std::vector<u8> noCount = {GX_NOP, GX_NOP, GX_TRIANGLES};
    std::vector<u8> drawThenGarbage = good;
    // Byte 27 is the first after the complete draw. Refusing this list whole means checking all of
    // it before drawing any of it.
    drawThenGarbage[3 + 4 * 6] = 0xFF;
    const Case cases[] = {
        {"unknown opcode first", unknown, "unknown command 0x61"},
        {"runs past the end", truncated, "needs"},
        {"count disagrees with the bytes", countTooBig, "needs"},
        {"draw without its count", noCount, "no vertex count"},
        {"garbage after a good draw", drawThenGarbage, "unknown command 0xFF"},
    };
    for (const Case& c : cases) {
        gListReports.clear();
        u32 before = GXHost_GetStats().refusedDisplayLists;
        Clear({0, 0, 0, 255});
        GXCallDisplayList(c.bytes.data(), (u32)c.bytes.size());
        EXPECT_EQ(GXHost_GetStats().refusedDisplayLists, before + 1) << c.name;
        EXPECT_NE(gListReports.find(c.says), std::string::npos) << c.name << ": " << gListReports;
        // (150, 150) lies inside the strip, so even a partly drawn list would colour it.
        EXPECT_TRUE(Near(Pixel(150, 150), {0, 0, 0, 255})) << c.name;
    }
}

// A list written for one vertex descriptor does not fit another: the sizes disagree and the
// list is refused instead of being read out of step.
TEST_F(GxDisplayList, ListForAnotherDescriptorIsRefused) {
    std::vector<u8> list = StripList();
    // A vertex now takes 8 bytes instead of 6, so four need 3 + 32 = 35 bytes and the list has 32.
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16); // one more index per vertex than the list carries
    u32 before = GXHost_GetStats().refusedDisplayLists;
    GXCallDisplayList(list.data(), (u32)list.size());
    EXPECT_EQ(GXHost_GetStats().refusedDisplayLists, before + 1);
    EXPECT_TRUE(Near(Pixel(150, 150), {0, 0, 0, 255}));
}

// Uses the writer alone, without the fixture. Misuse shows through Ok(), which is already false
// before End for a bad index or a wrong number of values; a missing vertex is noticed at End.
TEST(GxDisplayListWriter, ReportsMisuse) {
    GxDisplayListWriter w({{GX_VA_POS, GX_INDEX8, 0, 0, 0}});
    w.Begin(GX_TRIANGLES, GX_VTXFMT0, 3);
    w.Index(0);
    w.Index(300); // does not fit 8 bits
    EXPECT_FALSE(w.Ok());
    GxDisplayListWriter short_({{GX_VA_POS, GX_DIRECT, GX_POS_XYZ, GX_F32, 0}});
    short_.Begin(GX_TRIANGLES, GX_VTXFMT0, 3);
    short_.Values({1, 2, 3});
    short_.End(); // two vertices missing
    EXPECT_FALSE(short_.Ok());
    GxDisplayListWriter wrongCount({{GX_VA_POS, GX_DIRECT, GX_POS_XYZ, GX_F32, 0}});
    wrongCount.Begin(GX_POINTS, GX_VTXFMT0, 1);
    // GX_POS_XYZ takes three values.
    wrongCount.Values({1, 2});
    EXPECT_FALSE(wrongCount.Ok());
}
} // namespace
