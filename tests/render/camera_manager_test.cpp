// The camera manager: viewport layouts, the two-player aspect doubling and its undoing, cutscene
// cameras, the set-up of a viewport (matrices, frustum, sphere) and its graphics state.
#include <cmath>

#include "core/matrix.h"
#include "core/vector.h"
#include "tests/render/scene_fixture.h"

namespace camera_manager_test {

namespace {

struct Rect {
    int x, y, w, h;
};

::testing::AssertionResult RectIs(const Viewport* vp, Rect r) {
    if (vp->rect[0] == r.x && vp->rect[1] == r.y && vp->rect[2] == r.w && vp->rect[3] == r.h)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << vp->rect[0] << ", " << vp->rect[1] << ", " << vp->rect[2] << ", " << vp->rect[3] << ")";
}

class CameraManagerTest : public SceneTest {};

TEST_F(CameraManagerTest, LayoutsForOneToFourViewports) {
    struct Case {
        unsigned int n;
        Rect rects[4];
    };
    const Case cases[] = {
        {1, {{0, 0, 640, 480}}},
        {2, {{0, 242, 640, 238}, {0, 0, 640, 238}}},
        {3, {{0, 242, 318, 238}, {322, 242, 318, 238}, {0, 0, 318, 238}}},
        {4, {{0, 242, 318, 238}, {322, 242, 318, 238}, {0, 0, 318, 238}, {322, 0, 318, 238}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CameraManager::SetNumActiveViewports(c.n);
        EXPECT_EQ(CameraManager::GetNumActiveViewports(), c.n);
        for (unsigned int i = 0; i < c.n; ++i) {
            EXPECT_TRUE(RectIs(CameraManager::GetPlayerViewport(i), c.rects[i]));
            EXPECT_TRUE(RectIs(CameraManager::GetCutsceneViewport(i), c.rects[i]));
        }
    }
    // Another count is refused and changes nothing.
    CameraManager::SetNumActiveViewports(5);
    CameraManager::SetNumActiveViewports(0);
    EXPECT_EQ(CameraManager::GetNumActiveViewports(), 4u);
    EXPECT_NE(Reports().find("5 viewports"), std::string::npos);
    EXPECT_EQ(CameraManager::GetViewPort(4), nullptr);

    // The inset: x 0.7 W, width 0.3 W, height 0.3 H of the frame buffer, also on a wide screen.
    EXPECT_TRUE(RectIs(CameraManager::GetInsetViewport(), {448, 0, 192, 144}));
    EXPECT_TRUE(RectIs(CameraManager::GetFullViewport(), {0, 0, 640, 480}));
    const float w = Bravado_vScreenW;
    Bravado_vScreenW = 854;
    CameraManager::Init(0, 0, 640, 480);
    EXPECT_TRUE(RectIs(CameraManager::GetInsetViewport(), {448, 0, 192, 144}));
    Bravado_vScreenW = w;

    // Wide screen splits keep the frame buffer's size and a 16:9 camera.
    const int wide = Bravado_isWideScreen;
    Bravado_isWideScreen = 1;
    CamGame* cam = CamGame_New(0, 0, 0);
    EXPECT_FLOAT_EQ(cam->cam.aspect, 16.0f / 9.0f);
    CameraManager::SetNumActiveViewports(2);
    EXPECT_TRUE(RectIs(CameraManager::GetPlayerViewport(1), {0, 0, 640, 238}));
    Bravado_isWideScreen = wide;
    CamGame_Delete(cam);
    CameraManager::SetNumActiveViewports(1);
}

TEST_F(CameraManagerTest, TwoPlayerSplitDoublesTheAspectReversibly) {
    CamGame* a = CamGame_New(0, 0, 0);
    CamGame* b = CamGame_New(0, 0, 0);
    const float aspect = a->cam.aspect;
    CameraManager::SetNumActiveViewports(2);
    for (unsigned int v = 0; v < 2; ++v) {
        CameraManager::BindCamera(v ? b : a, v);
        CameraManager::SetCurrentViewport(v, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::SetupActiveCamera(); // once only
    }
    EXPECT_FLOAT_EQ(a->cam.aspect, 2 * aspect);
    EXPECT_FLOAT_EQ(b->cam.aspect, 2 * aspect);
    EXPECT_TRUE(CameraManager::GetPlayerViewport(0)->aspectDoubled);

    // Binding another camera halves the old one first.
    CameraManager::BindCamera(nullptr, 1);
    EXPECT_FLOAT_EQ(b->cam.aspect, aspect);
    EXPECT_EQ(CameraManager::GetPlayerViewport(1)->camera, CameraManager::GetDefaultCamera());
    // Back to one viewport: every doubled camera is halved.
    CameraManager::SetNumActiveViewports(1);
    EXPECT_FLOAT_EQ(a->cam.aspect, aspect);
    EXPECT_FALSE(CameraManager::GetPlayerViewport(0)->aspectDoubled);
    // A camera whose aspect is not above 0 gets the smallest aspect.
    a->cam.aspect = 0;
    CameraManager::SetNumActiveViewports(2);
    CameraManager::SetCurrentViewport(0, 0);
    CameraManager::SetupActiveCamera();
    EXPECT_FLOAT_EQ(a->cam.aspect, kCamMinAspect);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(nullptr, 0);
    CamGame_Delete(a);
    CamGame_Delete(b);
}

TEST_F(CameraManagerTest, CutsceneCamerasTakeOverTheirViewport) {
    CamGame* cut = CamGame_New(1, 1, 1);
    CameraManager::BindCutsceneCamera(cut, 0);
    EXPECT_EQ(CameraManager::GetViewPort(0), CameraManager::GetCutsceneViewport(0));
    CameraManager::SetCurrentViewport(0, 0);
    EXPECT_EQ(CameraManager::GetActiveCamera(), cut);
    CameraManager::SetCurrentViewport(0, 1);
    EXPECT_EQ(CameraManager::GetCurrentViewport(), CameraManager::GetInsetViewport());
    EXPECT_EQ(CameraManager::GetCurrentIndex(), 0u);
    CameraManager::SetCurrentViewport(1, 0);
    EXPECT_EQ(CameraManager::GetCurrentIndex(), 1u);
    CameraManager::UnBindCutsceneCamera(0);
    EXPECT_EQ(CameraManager::GetCurrentViewport(), CameraManager::GetPlayerViewport(0));
    EXPECT_EQ(CameraManager::GetActiveCamera(), CameraManager::GetDefaultCamera());
    EXPECT_NEAR(CameraManager::GetCamFovX(), 46.02f, 0.01f);
    EXPECT_FLOAT_EQ(CameraManager::GetCamFovY(), 34.516f);
    CamGame_Delete(cut);
}

TEST_F(CameraManagerTest, AFreedCameraLeavesTheViewportsItWasBoundTo) {
    CamGame* cam = CamGame_New(1, 1, 1);
    CameraManager::SetNumActiveViewports(2);
    CameraManager::BindCamera(cam, 0);
    CameraManager::BindCutsceneCamera(cam, 1);
    CameraManager::SetCurrentViewport(0, 0);
    CameraManager::SetupActiveCamera(); // doubles its aspect
    ASSERT_EQ(CameraManager::GetActiveCamera(), cam);
    CamGame_Delete(cam);
    // The player viewport shows the default camera again, the cutscene one gives its viewport back.
    EXPECT_EQ(CameraManager::GetActiveCamera(), CameraManager::GetDefaultCamera());
    EXPECT_FALSE(CameraManager::GetPlayerViewport(0)->aspectDoubled);
    EXPECT_EQ(CameraManager::GetCutsceneViewport(1)->camera, nullptr);
    EXPECT_EQ(CameraManager::GetViewPort(1), CameraManager::GetPlayerViewport(1));
    CameraManager::SetNumActiveViewports(1);
}

TEST_F(CameraManagerTest, SetupFillsTheViewportAndTheGraphicsState) {
    CameraManager::SetCurrentViewport(0, 0);
    CameraManager::SetupActiveCamera();
    const Viewport* vp = CameraManager::GetCurrentViewport();
    const CamGame* cam = CameraManager::GetDefaultCamera();
    // The default camera orbits the origin from (-50, 70.71, 50).
    EXPECT_NEAR(cam->cam.eye.x, -50, 0.01f);
    EXPECT_NEAR(CameraManager::GetCamToWorldMtx()->m[3][1], 70.71f, 0.01f);
    // world-to-camera is the inverse of camera-to-world.
    Mtx_t product;
    PSMTX44Concat(&cam->mtx, &vp->worldToCam, &product);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1 : 0, 1e-4f);
    // The projection in both forms.
    EXPECT_FLOAT_EQ(vp->proj.m[3][2], -1);
    EXPECT_NEAR(vp->projDepth.m[2][2], (4000.0f + 1) / (1 - 4000.0f), 1e-5f);
    EXPECT_FLOAT_EQ(vp->projDepth.m[2][3], -1);
    // The sphere passes through the eye and the far edges' middles, 400 deep.
    const float halfW = 400 * std::tan(0.5f * 34.516f * (4.0f / 3) * 3.14159265f / 180);
    V_t d;
    V_SubV(&d, &vp->sphere.centre, CameraManager::GetCamEye());
    EXPECT_NEAR(std::sqrt(V_Dot(&d, &d)), vp->sphere.radius, 0.05f);
    EXPECT_GT(vp->sphere.radius, 200);
    EXPECT_LT(vp->sphere.radius, std::sqrt(400.0f * 400 + halfW * halfW));
    // The target is inside the frustum; a point behind the camera is not.
    Sphere s{{{0, 0, 0}}, 1};
    EXPECT_NE(Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s), 0);
    s.centre = V_t{{-100, 141, 100}};
    EXPECT_EQ(Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s), 0);

    // The graphics state: projection and model-view loaded, depth and culling on, lighting and
    // fog off, the alpha compare greater than 0.5.
    glEnable(GL_FOG);
    glEnable(GL_LIGHTING);
    CameraManager::PreRenderActiveCamera();
    float proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX_QUERY, proj);
    EXPECT_FLOAT_EQ(proj[2 * 4 + 3], vp->proj.m[2][3]);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(glsAlphaFunc, (u32)GX_GREATER);
    EXPECT_EQ(glsAlphaRef, 127);
    EXPECT_EQ(glsDepthFunc, (u32)GX_LEQUAL);
    int view[4];
    glViewport4i_Get(view);
    EXPECT_EQ(view[2], 640);
}

} // namespace

} // namespace camera_manager_test
