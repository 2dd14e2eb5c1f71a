// The motion blur is the world's: the frame before shows through the world, not through the HUD and
// the menus the overlay draws over it (a menu that moves or changes leaves no ghost of itself).
#include "render/gl/gl_motion_blur.h"
#include "tests/render/scene_fixture.h"

namespace motion_blur_test {
namespace {

// Where this frame's white squares stand (x of their left edge; below 0: none).
float gWorldX = -1, gOverlayX = -1;

// A white square 100 pixels wide at x (over black first when backdrop is set).
void Square(float x, bool backdrop = false) {
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (backdrop) {
        glColor4ub(0, 0, 0, 255);
        glBegin(GX_TRIANGLESTRIP);
        glVertex3f(0, 0, 0), glVertex3f(640, 0, 0), glVertex3f(0, 480, 0), glVertex3f(640, 480, 0);
        glEnd();
    }
    if (x >= 0) {
        glColor4ub(255, 255, 255, 255);
        glBegin(GX_TRIANGLESTRIP);
        glVertex3f(x, 190, 0), glVertex3f(x + 100, 190, 0), glVertex3f(x, 290, 0),
            glVertex3f(x + 100, 290, 0);
        glEnd();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
void WorldCB(void*) {
    Square(gWorldX, true); // the world covers the whole picture
}
void OverlayCB(void*) {
    Square(gOverlayX);
}

class MotionBlurTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
    }
    void TearDown() override {
        glSetMotionBlurExt(0.0f);
        SceneTest::TearDown();
    }
    // One frame as the game draws it: the world's bins, the overlay's bins, the swap.
    void DrawFrame(float worldX, float overlayX) {
        gWorldX = worldX, gOverlayX = overlayX;
        RenderObj_AddCB(8, 0, WorldCB, nullptr, nullptr, 0);
        RenderObj_AddCB(13, 0, OverlayCB, nullptr, nullptr, 0);
        RenderMgr::Render();
        RenderMgr::RenderOverlay();
        wiiglSwapBuffers(false);
        DrainFrames();
    }
    // The red of the shown picture at a pixel (row from the top).
    static int Shown(u32 x, u32 y) {
        std::vector<u8> px;
        u32 w = 0, h = 0;
        if (!GXHost_ReadXFB(VIHost_DisplayedFrameBuffer(), &w, &h, &px) || x >= w || y >= h) return -1;
        return px[(size_t(y) * w + x) * 4];
    }
};

TEST_F(MotionBlurTest, TheWorldLeavesAGhostTheOverlayDoesNot) {
    glSetMotionBlurExt(0.6f);
    DrawFrame(400, 100); // recorded: the first blurred frame has none before it
    EXPECT_GT(Shown(450, 240), 240);
    EXPECT_GT(Shown(150, 240), 240);
    DrawFrame(-1, -1); // both squares gone
    EXPECT_GT(Shown(450, 240), 60) << "the world's square still shows through the blur";
    EXPECT_LT(Shown(450, 240), 240);
    EXPECT_LT(Shown(150, 240), 8) << "the overlay's square left no ghost";
    EXPECT_LT(Shown(600, 240), 8);
    // the overlay over the blurred world is drawn as it is
    DrawFrame(-1, 400);
    EXPECT_GT(Shown(450, 240), 240);
}

} // namespace
} // namespace motion_blur_test
