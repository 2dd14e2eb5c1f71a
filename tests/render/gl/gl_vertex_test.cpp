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

TEST_F(GlVertex, APrimitivePastTheFramesBufferIsDropped) {
    __gl.writePosition = kImmediateVertices - 2;
    u32 draws = Draws();
    Quad(0, 0, 10, 10);
    EXPECT_EQ(Draws(), draws);
    EXPECT_EQ(__gl.writePosition, kImmediateVertices - 2);
    EXPECT_NE(Reports().find("immediate vertices are used up"), std::string::npos);
    glBegin(GX_LINES);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    EXPECT_EQ(Draws(), draws + 1) << "what fits is drawn";

    u16 set = __gl.vertexSet;
    _glVertexArray_Reset(); // the swap: the other set, from its start
    EXPECT_NE(__gl.vertexSet, set);
    EXPECT_EQ(__gl.writePosition, 0);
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
}
} // namespace
