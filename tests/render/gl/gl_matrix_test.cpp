// Matrix stacks (hardware layout, lazy loading, the normal stack, the limits of 32 entries),
// projection and fog planes, the viewport and point projection.
#include <cstring>

#include "host/mtx/mtx.h"
#include "tests/render/gl/gl_fixture.h"

namespace gl_matrix_test {

namespace {
// Loads, pushes and composes matrices through the GL-style calls, then checks the stacks held in
// __gl and the log of GX calls. Matrices go in as row-vector arrays, and a draw sends on the
// stacks that have changed, so Draw() issues a single point just to trigger that load. GxCalls()
// hands over the log and empties it, so a read covers only what came after the previous one.
// Reports() keeps its text until it is cleared.
class GlMatrix : public GlTest {
  protected:
    void Draw() {
        glBegin(GX_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
    }
};

// A row-vector translation matrix.
std::vector<float> Translation(float x, float y, float z) {
    // Elements 12 to 14 hold the offset; a model-view load transposes them into column 3, so x is
    // read back at Top()[0][3].
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

TEST_F(GlMatrix, StacksKeepTheHardwareLayoutAndLoadLazily) {
    glMatrixMode(GL_MODELVIEW);
    std::vector<float> t = Translation(5, 6, 7);
    glLoadMatrixf(t.data());
    EXPECT_EQ(__gl.modelView->Top()[0][3], 5.0f) << "translation in the fourth column";
    EXPECT_EQ(__gl.modelView->Top()[2][3], 7.0f);
    Draw();
    EXPECT_TRUE(Contains(GxCalls(), "GXLoadPosMtxImm(0)"));
    Draw();
    EXPECT_FALSE(Contains(GxCalls(), "GXLoadPosMtxImm(0)")) << "a clean top is not loaded again";

    glPushMatrix();
    EXPECT_EQ(__gl.modelView->dirty, 0) << "a push alone leaves the stack clean";
    glTranslatef(1, 0, 0);
    EXPECT_EQ(__gl.modelView->Top()[0][3], 6.0f);
    EXPECT_EQ(__gl.normal->top, 1) << "the normal stack follows pushes";
    // Neither the load of x = 5 nor the translation by 1 has reached the normal stack, whose top
    // still has no offset.
    EXPECT_EQ(__gl.normal->Top()[0][3], 0.0f) << "but not translations";
    glMultMatrixf(Translation(0, 1, 0).data());
    EXPECT_EQ(__gl.modelView->Top()[1][3], 7.0f);
    EXPECT_EQ(__gl.normal->Top()[1][3], 1.0f) << "multiplications reach the normal stack";
    glPopMatrix();
    EXPECT_EQ(__gl.modelView->dirty, 1) << "a pop always marks the stack";
    EXPECT_EQ(__gl.modelView->Top()[0][3], 5.0f);

    // per object: push and multiply in one step, object transform applied first
    glPushMultMatrixf(Translation(0, 0, 1).data());
    EXPECT_EQ(__gl.modelView->top, 1);
    EXPECT_EQ(__gl.modelView->Top()[2][3], 8.0f);
    glPopMatrix();

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(t.data());
    EXPECT_EQ(__gl.projection->Top()[3][0], 5.0f) << "projections are kept as given";
    glMatrixMode(GL_MODELVIEW);
    // The matrix goes to the normal stack as passed, without being inverted here: x reads 5, not
    // -5.
    glLoadInverseMatrixf(t.data());
    EXPECT_EQ(__gl.normal->Top()[0][3], 5.0f);
}

TEST_F(GlMatrix, ThirtyTwoEntriesWithTheEntryAboveTheTopAsScratch) {
    glMatrixMode(GL_MODELVIEW);
    // Each round moves x by 1 before it pushes, so entry 0 ends with x = 1, entry 30 with 31, and
    // the new top, entry 31, is a copy that also holds 31.
    for (int i = 1; i <= 31; ++i) {
        glTranslatef(1, 0, 0);
        glPushMatrix();
        ASSERT_EQ(__gl.modelView->top, i);
    }
    EXPECT_TRUE(Reports().empty());
    glPushMatrix(); // no entry 32
    EXPECT_EQ(__gl.modelView->top, 31);
    EXPECT_EQ(__gl.normal->top, 31);
    glTranslatef(1, 0, 0); // would compose through entry 32
    glMultMatrixf(Translation(1, 0, 0).data());
    glPushMultMatrixf(Translation(1, 0, 0).data());
    EXPECT_EQ(__gl.modelView->top, 31);
    EXPECT_EQ(__gl.modelView->Top()[0][3], 31.0f) << "refused operations change nothing";
    EXPECT_NE(Reports().find("matrix stack full"), std::string::npos);

    // composing below the top writes the entry above it
    glPopMatrix();
    glTranslatef(0, 2, 0);
    EXPECT_EQ(__gl.modelView->entries[31][0][3], 31.0f) << "the top as it was before the translation";
    EXPECT_EQ(__gl.modelView->entries[31][1][3], 0.0f);
    EXPECT_EQ(__gl.modelView->Top()[1][3], 2.0f);

    // The top is entry 30 after the pop above, so 30 more pops reach entry 0, where the first
    // round left x = 1.
    for (int i = 30; i >= 1; --i)
        glPopMatrix();
    EXPECT_EQ(__gl.modelView->top, 0);
    EXPECT_EQ(__gl.modelView->Top()[0][3], 1.0f);
    Reports().clear();
    glPopMatrix();
    EXPECT_EQ(__gl.modelView->top, 0);
    EXPECT_NE(Reports().find("empty"), std::string::npos);
}

TEST_F(GlMatrix, ProjectionTypeAndFogPlanes) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Draw();
    EXPECT_TRUE(Contains(GxCalls(), "GXSetProjection(1)"));
    EXPECT_EQ(__gl.projectionType, (u32)GX_ORTHOGRAPHIC);
    Mtx44 unit;
    // C_MTXOrtho takes top, bottom, left, right, near, far: the identity on the stack has been
    // replaced by this box, byte for byte.
    C_MTXOrtho(unit, 1, -1, -1, 1, -1, 1);
    EXPECT_EQ(std::memcmp(unit, __gl.projection->Top(), sizeof unit), 0);

    // a GX perspective for near 1 and far 1000
    const float n = 1, f = 1000;
    float p[16] = {};
    p[0] = p[5] = 1;
    // Dividing the two depth terms gives the planes back: far = p[11] / p[10] = 1000 and near =
    // p[11] / (p[10] - 1) = 1, with p[10] about -0.001001 and p[11] about -1.001001.
    p[10] = -n / (f - n);
    p[11] = -f * n / (f - n);
    p[14] = -1;
    glLoadMatrixf(p);
    Draw();
    EXPECT_TRUE(Contains(GxCalls(), "GXSetProjection(0)"));
    EXPECT_NEAR(glsFogNear, 1.0f, 1e-3f);
    EXPECT_NEAR(glsFogFar, 1000.0f, 1e-2f);

    glOrtho(0, 640, 0, 480, -1, 1); // projection stack whatever the mode
    EXPECT_EQ(__gl.projectionType, (u32)GX_ORTHOGRAPHIC);
    EXPECT_EQ(__gl.projection->typeKnown, 1);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(GlMatrix, ViewportIsBottomLeftAndMovesTheScissorWhileNoneIsSet) {
    glViewport(0, 0, 640, 240);
    EXPECT_EQ(__gl.viewport[1], 240);
    int v[4];
    glViewport4i_Get(v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, 640, 240}));
    EXPECT_EQ(GxCalls(),
              (std::vector<std::string>{"GXSetViewport(0,240,640,240,0,1)", "GXSetScissor(0,240,640,240)"}));
    glViewport(0, 0, 640, 240);
    EXPECT_TRUE(GxCalls().empty()) << "the same rectangle again";

    glScissor(1, 2, 3, 4);
    glEnable(GL_SCISSOR_TEST);
    // With a scissor box enabled only the viewport is sent; its top row is 480 - 50 - 100 = 330.
    glViewport(100, 50, 200, 100);
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetViewport(100,330,200,100,0,1)"});
    float f[4];
    glViewport4f_Get(f);
    EXPECT_EQ(f[1], 50.0f);
}

TEST_F(GlMatrix, GluProjectMapsIntoTheViewport) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float wx, wy, wz;
    const int full[4] = {0, 0, 640, 480};
    gluProject(0, 0, -0.5f, id, id, full, &wx, &wy, &wz);
    EXPECT_FLOAT_EQ(wx, 320);
    EXPECT_FLOAT_EQ(wy, 240);
    EXPECT_FLOAT_EQ(wz, 0.25f);
    // a viewport away from the origin (the right half of a split screen)
    const int right[4] = {320, 0, 320, 480};
    // x = 1 is the right edge: 320 + 320 * (1 + 1) / 2 = 640. Leaving out the viewport's origin
    // would give 320.
    gluProject(1, 1, 0, id, id, right, &wx, &wy, &wz);
    EXPECT_FLOAT_EQ(wx, 640);
    EXPECT_FLOAT_EQ(wy, 480);
    gluProject(-1, 0, 0, id, id, right, &wx, &wy, &wz);
    EXPECT_FLOAT_EQ(wx, 320);
    // the model matrix is applied first, then the projection; w divides
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
    std::vector<float> move = Translation(0.5f, 0, 0);
    // The origin moves to x = 0.5, is scaled to 1 with w = 2, and divides back to 0.5: 640 * 1.5 /
    // 2 = 480. Without the division it would land on 640.
    gluProject(0, 0, 0, move.data(), scale2, full, &wx, &wy, &wz);
    EXPECT_FLOAT_EQ(wx, 480);
}

TEST_F(GlMatrix, OverlayModeSwitchesDepthAndFogAndRestores) {
    glEnable(GL_FOG);
    GL_PushOrtho();
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 0);
    EXPECT_EQ(glIsEnabled(GL_FOG), 0);
    EXPECT_EQ(__gl.projection->top, 1);
    EXPECT_EQ(__gl.matrixMode, (u32)GL_MODELVIEW);
    GL_PopOrtho();
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
    EXPECT_EQ(glIsEnabled(GL_FOG), 1);
    EXPECT_EQ(__gl.projection->top, 0);
    EXPECT_EQ(__gl.modelView->top, 0);

    // Starting with both off tells the two rules apart: fog returns to what it was before the
    // push, the depth test does not.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    GL_PushOrtho(0, 0, 100, 100, -1, 1);
    GL_PopOrtho();
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1) << "the depth test comes back on whatever it was";
    EXPECT_EQ(glIsEnabled(GL_FOG), 0);
}
} // namespace

} // namespace gl_matrix_test
