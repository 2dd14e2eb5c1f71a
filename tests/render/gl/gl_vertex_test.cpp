// Immediate mode and client vertex arrays: buffers, the per-frame limit, what reaches GX and the
// pixels drawn.
#include "tests/render/gl/gl_fixture.h"

namespace {
class GlVertex : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        PixelOrtho();
        ClearEfb({0, 0, 0, 255});
        GxCalls();
    }
    u32 Draws() { return GXHost_GetStats().draws; }
};

TEST_F(GlVertex, ImmediatePrimitivesDrawInVertexColourAndFollowEachOther) {
    glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(__gl.vertexColor.g, 127);
    u32 draws = Draws();
    glEnable(GL_BLEND); // pending until something is drawn
    glBegin(GX_TRIANGLES);
    glEnd();
    EXPECT_EQ(Draws(), draws) << "no vertices, no draw";
    EXPECT_FALSE(Contains(GxCalls(), "GXSetBlendMode(1,4,5,5)")) << "and no commit";
    glDisable(GL_BLEND);

    u16 start = __gl.writePosition;
    glColor4ub(255, 0, 0, 255);
    Quad(10, 10, 50, 50);
    glColor4ub(0, 0, 255, 255);
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(100, 100, 0);
    glVertex3f(140, 100, 0);
    glVertex3f(100, 140, 0);
    glVertex3f(140, 140, 0);
    glEnd();
    EXPECT_EQ(Draws(), draws + 2);
    const GLVertexBufferSet& set = __gl.vertexSets[__gl.vertexSet];
    EXPECT_EQ(set.positions[(start + 4) * 3], 100.0f) << "the strip follows the quad's four vertices";
    EXPECT_EQ(set.colors[(start + 4) * 4 + 2], 255);
    EXPECT_EQ(__gl.writePosition, start + 8);

    EXPECT_TRUE(Near(Pixel(30, 479 - 30), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(120, 479 - 120), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(80, 479 - 80), {0, 0, 0, 255}));

    // a bound texture does not show while texture 2D is off
    glBindTexture(8, 0);
    glColor4ub(0, 255, 0, 255);
    Quad(200, 200, 260, 260);
    EXPECT_TRUE(Near(Pixel(230, 479 - 230), {0, 255, 0, 255}));
}

// Nothing is dropped when the set's vertices run out: the open primitive moves to the set's start, and
// one longer than the whole set is drawn in parts that join up.
TEST_F(GlVertex, PrimitivesPastTheSetsEndAreDrawnWhole) {
    __gl.writePosition = kImmediateVertices - 2;
    glColor4ub(255, 0, 0, 255);
    Quad(10, 10, 50, 50);
    EXPECT_TRUE(Near(Pixel(30, 479 - 30), {255, 0, 0, 255}));
    EXPECT_EQ(__gl.writePosition, 4);
    EXPECT_EQ(Reports().find("dropped"), std::string::npos);

    struct Case {
        const char* name;
        u32 prim;
    };
    const Case cases[] = {{"quads", GX_QUADS}, {"strip", GX_TRIANGLESTRIP}, {"fan", GX_TRIANGLEFAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEfb({0, 0, 0, 255});
        __gl.writePosition = 100;
        glColor4ub(0, 255, 0, 255);
        // a band from x 100 to 400 made of thin pieces, more vertices than the set holds
        const int pieces = int(kImmediateVertices);
        const float w = 300.0f / float(pieces);
        glBegin(c.prim);
        if (c.prim == GX_TRIANGLEFAN) {
            // a fan round the band's bottom left corner, sweeping its top edge and then its right edge
            glVertex3f(100, 200, 0);
            for (int i = 0; i <= pieces; ++i)
                glVertex3f(100 + w * float(i), 260, 0);
        } else {
            for (int i = 0; i < pieces; ++i) {
                const float x0 = 100 + w * float(i), x1 = x0 + w;
                if (c.prim == GX_QUADS) {
                    glVertex3f(x0, 200, 0), glVertex3f(x1, 200, 0), glVertex3f(x1, 260, 0), glVertex3f(x0, 260, 0);
                } else {
                    glVertex3f(x0, 200, 0), glVertex3f(x0, 260, 0);
                }
            }
            if (c.prim == GX_TRIANGLESTRIP) glVertex3f(400, 200, 0), glVertex3f(400, 260, 0);
        }
        glEnd();
        EXPECT_EQ(Reports().find("dropped"), std::string::npos);
        // the fan covers the band's upper left half; the others the whole band
        const bool fan = c.prim == GX_TRIANGLEFAN;
        for (int x : {110, 250, 390}) {
            SCOPED_TRACE(x);
            if (!fan || x < 300) {
                EXPECT_TRUE(Near(Pixel(u32(x), 479 - 255), {0, 255, 0, 255}));
            }
            if (!fan) {
                EXPECT_TRUE(Near(Pixel(u32(x), 479 - 205), {0, 255, 0, 255}));
            }
        }
        EXPECT_TRUE(Near(Pixel(420, 479 - 230), {0, 0, 0, 255})) << "nothing past the band";
    }

    u16 set = __gl.vertexSet;
    _glVertexArray_Reset(); // the swap: the other set, from its start
    EXPECT_NE(__gl.vertexSet, set);
    EXPECT_EQ(__gl.writePosition, 0);
}

// A primitive left open over a reset of the buffers (the swap, or GX handed back after foreign use)
// goes on in the other set and is drawn whole.
TEST_F(GlVertex, APrimitiveOpenAcrossABufferResetIsDrawnWhole) {
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 0, 0, 255);
    __gl.writePosition = 1000;
    const u16 set = __gl.vertexSet;
    glBegin(GX_QUADS);
    glVertex3f(10, 10, 0);
    glVertex3f(50, 10, 0);
    glVertex3f(50, 50, 0);
    wiigl_HomeMenu_Reset();
    EXPECT_NE(__gl.vertexSet, set);
    glVertex3f(10, 50, 0);
    glEnd();
    EXPECT_TRUE(Near(Pixel(30, 479 - 30), {255, 0, 0, 255}));
    EXPECT_EQ(__gl.writePosition, 4) << "from the other set's start";
    EXPECT_NE(Reports().find("open across"), std::string::npos);
}

TEST_F(GlVertex, ClientArraysDrawOnlyWithTextureCoordinates) {
    const float pos[4 * 3] = {300, 300, 0, 340, 300, 0, 340, 340, 0, 300, 340, 0};
    const u8 clr[4 * 4] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    const float tex[4 * 2] = {0, 0, 1, 0, 1, 1, 0, 1};
    glVertexPointer(3, 0, 0, const_cast<float*>(pos));
    glColorPointer(4, 0, 0, const_cast<u8*>(clr));
    glTexCoordPointer(2, 0, 0, const_cast<float*>(tex));
    u32 draws = Draws();

    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GX_QUADS, 0, 4);
    EXPECT_EQ(Draws(), draws) << "colours without texture coordinates draw nothing";

    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GX_QUADS, 0, 4);
    EXPECT_EQ(Draws(), draws + 1);

    glDisableClientState(GL_COLOR_ARRAY);
    glColor4ub(0, 255, 255, 255);
    const u16 idx[4] = {0, 1, 2, 3};
    glTranslatef(100, 0, 0);
    glBindTexture(8, 0);
    GxCalls();
    TextureObject_t* t = GL_CurrentTexture();
    t->reload = 0;
    glDrawElements(GX_QUADS, 4, 0, idx);
    EXPECT_EQ(t->reload, 0) << "flushed again after the reload the draw asked for";
    EXPECT_TRUE(InOrder(GxCalls(), {"GXLoadTexObj(0,8x8,1)", "GXSetVtxDesc(11,1)", "GXSetVtxDesc(11,3)"}));
    EXPECT_EQ(Draws(), draws + 2);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GX_QUADS, 0, 4);
    EXPECT_EQ(Draws(), draws + 2);

    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0);

    // a texture left on another map (a shadow pass's) is drawn from map 0 like any other
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    t->mapSlot = 6;
    GxCalls();
    glDrawArrays(GX_QUADS, 0, 4);
    EXPECT_TRUE(Contains(GxCalls(), "GXLoadTexObj(0,8x8,1)"));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
} // namespace
