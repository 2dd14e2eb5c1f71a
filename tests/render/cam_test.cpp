// Cameras: eyes of orbit and first-person cameras, look-at matrices, projections, converting
// copies and the debug controller's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "core/input/controller_mgr.h"
#include "render/cam.h"
#include "render/cam_ctrl.h"

namespace cam_test {

namespace {

void ExpectV(const V_t& v, float x, float y, float z, float tol = 0.01f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

V_t RowOf(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}

TEST(Cam, OrbitAndFirstPersonEyes) {
    struct Case {
        s32 mode;
        float target[3], distance, pitch, yaw;
        float eye[3];
    };
    const Case cases[] = {
        {CAM_ORBIT, {0, 0, 0}, 100, 0.7853982f, -0.7853982f, {-50, 70.71f, 50}},
        {CAM_ORBIT, {1, 2, 3}, 10, 1.5707964f, 0, {1, 2, 13}},
        {CAM_ORBIT, {0, 0, 0}, 10, 1.5707964f, 1.5707964f, {10, 0, 0}},
        {CAM_ORBIT, {0, 5, 0}, 4, 0, 2, {0, 9, 0}},
        // First person: 0.2 behind the position along (sin p cos y, cos p, sin p sin y).
        {CAM_FIRST_PERSON, {0, 0, 0}, 100, 1.5707964f, 0, {-0.2f, 0, 0}},
        {CAM_FIRST_PERSON, {5, 5, 5}, 100, 1.5707964f, 1.5707964f, {5, 5, 4.8f}},
    };
    for (const Case& c : cases) {
        Cam cam;
        Cam_Init(&cam, c.target[0], c.target[1], c.target[2]);
        cam.mode = c.mode;
        cam.distance = c.distance;
        cam.pitch = c.pitch;
        cam.yaw = c.yaw;
        EXPECT_EQ(Cam_CalcEye(&cam), 0);
        ExpectV(cam.eye, c.eye[0], c.eye[1], c.eye[2]);
        // The camera matrix looks from the eye at the target.
        Mtx_t m;
        Cam_Mtx(&cam, &m);
        ExpectV(RowOf(m, 3), c.eye[0], c.eye[1], c.eye[2]);
        V_t back;
        V_SubV(&back, &cam.eye, &cam.target);
        V_Norm(&back);
        ExpectV(RowOf(m, 2), back.x, back.y, back.z, 1e-4f);
    }
    Cam cam;
    Cam_Init(&cam, 0, 0, 0);
    cam.mode = CAM_ORIENTATION;
    V_Set(&cam.eye, 7, 7, 7);
    EXPECT_EQ(Cam_CalcEye(&cam), 1);
    ExpectV(cam.eye, 7, 7, 7);
}

TEST(Cam, InitDefaultsAndWideScreen) {
    const int wide = Bravado_isWideScreen;
    Bravado_isWideScreen = 0;
    Cam cam;
    Cam_Init(&cam, 1, 2, 3);
    EXPECT_EQ(cam.mode, CAM_ORBIT);
    EXPECT_FLOAT_EQ(cam.distance, 1000);
    EXPECT_FLOAT_EQ(cam.znear, 1);
    EXPECT_FLOAT_EQ(cam.zfar, 4000);
    EXPECT_FLOAT_EQ(cam.fov, 34.516f);
    EXPECT_FLOAT_EQ(cam.aspect, 4.0f / 3.0f);
    ExpectV(cam.eye, 1, 1002, 3); // pitch 0: straight above
    Bravado_isWideScreen = 1;
    Cam_Init(&cam, 0, 0, 0);
    EXPECT_FLOAT_EQ(cam.aspect, 1.7777778f);
    Bravado_isWideScreen = wide;
}

TEST(Cam, LookAtAxesRollAndDerivedAngles) {
    Cam cam;
    Cam_Init(&cam, 0, 0, 0);
    cam.mode = CAM_LOOKAT;
    V_Set(&cam.eye, 0, 0, 10);
    Mtx_t m;
    Cam_LookAt(&cam, &m);
    ExpectV(RowOf(m, 0), 1, 0, 0);
    ExpectV(RowOf(m, 1), 0, 1, 0);
    ExpectV(RowOf(m, 2), 0, 0, 1);
    ExpectV(cam.up, 0, 1, 0);
    EXPECT_FLOAT_EQ(m.m[3][3], 1);
    EXPECT_FLOAT_EQ(cam.distance, 10);
    EXPECT_NEAR(cam.yaw, std::atan2(-0.0f, -1.0f), 1e-5f);

    // Straight down: the x reference keeps the matrix whole.
    cam.mode = 5;
    V_Set(&cam.eye, 0, 20, 0);
    Cam_LookAt(&cam, &m);
    ExpectV(RowOf(m, 2), 0, 1, 0);
    ExpectV(RowOf(m, 0), 1, 0, 0);
    ExpectV(RowOf(m, 1), 0, 0, -1);
    EXPECT_FLOAT_EQ(cam.distance, 10) << "distance is derived in mode 2 only";

    // A quarter-turn roll turns the right axis into the up axis.
    V_Set(&cam.eye, 0, 0, 10);
    cam.roll = 1.5707964f;
    Cam_LookAt(&cam, &m);
    ExpectV(RowOf(m, 2), 0, 0, 1);
    ExpectV(RowOf(m, 1), -1, 0, 0, 1e-4f);
    ExpectV(RowOf(m, 0), 0, 1, 0, 1e-4f);
}

TEST(Cam, PerspectiveForms) {
    Cam cam;
    Cam_Init(&cam, 0, 0, 0);
    cam.fov = 90, cam.znear = 1, cam.zfar = 100, cam.aspect = 1;
    Mtx_t m;
    Cam_Perspective(&cam, &m);
    EXPECT_NEAR(m.m[0][0], 1, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1, 1e-6f);
    EXPECT_NEAR(m.m[2][2], -0.010101f, 1e-5f);
    EXPECT_NEAR(m.m[2][3], -1.010101f, 1e-5f);
    EXPECT_FLOAT_EQ(m.m[3][2], -1);
    EXPECT_FLOAT_EQ(m.m[3][3], 0);
    cam.fov = 60, cam.aspect = 2;
    Cam_Perspective(&cam, &m);
    EXPECT_NEAR(m.m[1][1], 1.7320508f, 1e-5f);
    EXPECT_NEAR(m.m[0][0], 0.8660254f, 1e-5f);
}

// A field of view of 0 (a camera descriptor's row allows it) or below is taken as the narrowest one: the
// projection stays finite and zooms in as far as it goes.
TEST(Cam, AFieldOfViewOfZeroGivesTheNarrowestFiniteProjection) {
    Cam cam;
    Cam_Init(&cam, 0, 0, 0);
    cam.znear = 1, cam.zfar = 100, cam.aspect = 1;
    Mtx_t narrowest;
    cam.fov = kCamMinFov;
    Cam_Perspective(&cam, &narrowest);
    for (float fov : {0.0f, -5.0f, std::nanf("")}) {
        SCOPED_TRACE(fov);
        cam.fov = fov;
        Mtx_t m;
        Cam_Perspective(&cam, &m);
        EXPECT_TRUE(std::isfinite(m.m[0][0]) && std::isfinite(m.m[1][1]));
        EXPECT_FLOAT_EQ(m.m[0][0], narrowest.m[0][0]);
        EXPECT_FLOAT_EQ(m.m[1][1], narrowest.m[1][1]);
    }
}

// Fields of view just above the narrowest (the least the row allows above 0, small ones) give their own
// projection: the cotangent of half the angle.
TEST(Cam, FieldsOfViewJustAboveTheNarrowestGiveTheirOwnProjection) {
    Cam cam;
    Cam_Init(&cam, 0, 0, 0);
    cam.znear = 1, cam.zfar = 100, cam.aspect = 1;
    for (float fov : {2 * kCamMinFov, 0.5f, 1.0f, 10.0f}) {
        SCOPED_TRACE(fov);
        cam.fov = fov;
        Mtx_t m;
        Cam_Perspective(&cam, &m);
        const double cot = 1 / std::tan(double(fov) * 0.5 * 3.14159265358979 / 180);
        EXPECT_NEAR(m.m[1][1], cot, cot * 1e-5);
    }
}

TEST(Cam, ConvertingCopies) {
    // An orientation camera copied into an orbit camera: its eye, a target one unit ahead.
    Cam src, dst;
    Cam_Init(&src, 0, 0, 0);
    Cam_Init(&dst, 9, 9, 9);
    src.mode = CAM_ORIENTATION;
    V_Set(&src.eye, 1, 2, 3);
    Q_YAxis(&src.orientation, 1.5707964f); // a quarter turn about y
    src.fov = 50, src.aspect = 0, src.roll = 0.25f;
    Cam_CopyWithConvert(&dst, &src);
    EXPECT_EQ(dst.mode, CAM_ORBIT);
    ExpectV(dst.eye, 1, 2, 3);
    Mtx_t m;
    Mtx_QV(&m, &src.orientation, &src.eye);
    ExpectV(dst.target, 1 - m.m[2][0], 2 - m.m[2][1], 3 - m.m[2][2], 1e-5f);
    V_t ahead;
    V_SubV(&ahead, &dst.target, &dst.eye);
    EXPECT_NEAR(V_Dot(&ahead, &ahead), 1, 1e-4f);
    EXPECT_FLOAT_EQ(dst.fov, 50);
    EXPECT_FLOAT_EQ(dst.roll, 0.25f);
    EXPECT_FLOAT_EQ(dst.aspect, kCamMinAspect);

    // A look-at camera of mode 4 becomes mode 2; the same mode copies everything.
    Cam four;
    Cam_Init(&four, 3, 3, 3);
    four.mode = CAM_LOOKAT_COPY;
    Cam_CopyWithConvert(&dst, &four);
    EXPECT_EQ(dst.mode, CAM_LOOKAT);
    ExpectV(dst.target, 3, 3, 3);
    CamGame* a = CamGame_New(0, 0, 0);
    CamGame* b = CamGame_New(5, 5, 5);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
    b->mtx.m[3][0] = 42;
    CamGame_CopyWithConvert(a, b);
    EXPECT_FLOAT_EQ(a->mtx.m[3][0], 42);
    CamGame_Copy(a, &src);
    EXPECT_FLOAT_EQ(a->mtx.m[3][0], 0);
    EXPECT_FLOAT_EQ(a->mtx.m[0][0], 1);
    CamGame_Delete(a);
    CamGame_Delete(b);
}

TEST(CamCtrl, OrbitControlStaysInItsLimits) {
    CamGame* cam = CamGame_New(0, 0, 0);
    cam->cam.distance = 100;
    cam->cam.pitch = 1;
    Input in{};
    CamCtrl* ctrl = CamCtrl_New(cam, &in);
    ASSERT_NE(ctrl, nullptr);
    // Turning hard for a long time: pitch in 0.5..2.6, yaw within one turn.
    in.held = CAMCTRL_ROTATE;
    in.axes[0].current = 1, in.axes[1].current = -1;
    for (int i = 0; i < 200; ++i)
        CamCtrl_Update(ctrl, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.pitch, 2.6f);
    EXPECT_GE(cam->cam.yaw, 0);
    EXPECT_LT(cam->cam.yaw, 6.2831855f);
    in.axes[1].current = 1;
    for (int i = 0; i < 200; ++i)
        CamCtrl_Update(ctrl, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.pitch, 0.5f);
    // One step at the smallest time step: yaw += 2 t 5 0.15 X.
    cam->cam.yaw = 1;
    in.axes[1].current = 0;
    CamCtrl_Update(ctrl, 0.001f);
    EXPECT_NEAR(cam->cam.yaw, 1 + 2.0f / 60 * 0.75f, 1e-5f);
    // Zoom in and out to the limits.
    in.held = CAMCTRL_ZOOM;
    in.axes[1].current = 1;
    for (int i = 0; i < 200; ++i)
        CamCtrl_Update(ctrl, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.distance, 0.1f);
    in.axes[1].current = -1;
    for (int i = 0; i < 200; ++i)
        CamCtrl_Update(ctrl, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.distance, 335);
    // Both pan buttons: the target moves straight up by 5 t 3 0.04 Y distance.
    in.held = CAMCTRL_PAN | CAMCTRL_ZOOM;
    in.axes[1].current = 0.5f;
    CamCtrl_Update(ctrl, 0.1f);
    ExpectV(cam->cam.target, 0, 5 * 0.1f * 3 * 0.04f * 0.5f * 335, 0, 1e-3f);
    // Panning moves on the ground plane only.
    in.held = CAMCTRL_PAN;
    in.axes[0].current = 1, in.axes[1].current = 1;
    const float y = cam->cam.target.y;
    CamCtrl_Update(ctrl, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.target.y, y);
    EXPECT_EQ(cam->cam.mode, CAM_ORBIT);
    CamCtrl_Delete(ctrl);
    CamGame_Delete(cam);
}

TEST(CamCtrl, FirstPersonMovesAlongTheCameraAxes) {
    CamGame* cam = CamGame_New(0, 0, 0);
    cam->cam.pitch = 1.5707964f; // looking along the horizon
    cam->cam.yaw = 0;
    cam->cam.distance = 10;
    Input in{};
    CamCtrl* ctrl = CamCtrl_New(cam, &in);
    CamCtrl_SetType(ctrl, 1);
    in.axes[1].current = 10; // along the back axis (+z for this camera)
    in.axes[2].current = 0.5f;
    CamCtrl_Update(ctrl, 0.5f);
    ExpectV(cam->cam.target, 0, 0, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(cam->cam.distance, 0.1f);
    EXPECT_FLOAT_EQ(cam->cam.yaw, -0.5f);
    CamCtrl_Delete(ctrl);
    CamGame_Delete(cam);
}

} // namespace

} // namespace cam_test
