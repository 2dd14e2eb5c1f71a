// The camera descriptors (read from XML, defaults when missing), the base camera's shake and the
// fixed camera's goals, lag and lock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "player/base_camera.h"
#include "player/camera_descs.h"
#include "player/camera_fixed.h"
#include "render/cam.h"
#include "tests/player/camera_fixture.h"

namespace {
class CameraFixedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x40000);
        RegisterCameraDescs();
        PSMTX44Identity(&m);
    }
    void TearDown() override { DescMgr::Destroy(); }
    static int Add(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        return DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("cameras.ddf").Value()));
    }
    Mtx_t m;
};

TEST_F(CameraFixedTest, DescriptorsReadFromXmlWithAnglesInRadiansAndDefaultsWhenMissing) {
    ASSERT_EQ(Add(R"(<basecamera name="basecamera"><settings fov="60"/></basecamera>
                     <ballnchaincamera name="ballnchaincamera"><settings mindist="10" maxvertangle="45"/>
                     </ballnchaincamera>)"),
              2);
    const BaseCamDesc* base = BaseCamDesc_Find("basecamera");
    EXPECT_FLOAT_EQ(base->fov, 60);
    EXPECT_FLOAT_EQ(base->near, 1);
    const BallNChainCamDesc* b = BallNChainCamDesc_Find("ballnchaincamera");
    EXPECT_FLOAT_EQ(b->mindist, 10);
    EXPECT_NEAR(b->maxvertangle, 0.7853982f, 1e-5f);
    EXPECT_NEAR(b->minvertangle, -0.43633232f, 1e-5f);
    EXPECT_NEAR(b->horizrotspeed, 3.1415927f, 1e-5f);
    // not loaded: the table's defaults, never null
    const FixedCamDesc* f = FixedCamDesc_Find("fixedcamera");
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->camfwdoffset, -10);
    EXPECT_FLOAT_EQ(f->LagTime, 0.25f);
    EXPECT_FLOAT_EQ(LockOnMgrDesc_Find("lockonmgr")->timetomovetotarget, 0.2f);
    EXPECT_NEAR(CamFPSDesc_Find("camerafps")->maxpitch, 11 * 3.1415927f / 12, 1e-5f);
}

TEST_F(CameraFixedTest, FieldOfViewIsThreeQuartersOfTheDescriptors) {
    CameraFixed cam(&m);
    EXPECT_FLOAT_EQ(cam.GetCamera()->cam.fov, 33.75f);
    EXPECT_FLOAT_EQ(cam.GetCamera()->cam.znear, 1);
}

TEST_F(CameraFixedTest, GoalsInThePlayersFrameLagAndLock) {
    // the player at (10, 0, 0) facing +x: rows left (0, 0, -1), up, forward (1, 0, 0)
    m = Mtx_t{};
    m.m[0][2] = -1, m.m[1][1] = 1, m.m[2][0] = 1, m.m[3][0] = 10, m.m[3][3] = 1;
    CameraFixed cam(&m);
    const Cam& c = cam.GetCamera()->cam;
    EXPECT_FLOAT_EQ(c.eye.x, 0); // 10 behind, 5 up
    EXPECT_FLOAT_EQ(c.eye.y, 5);
    EXPECT_FLOAT_EQ(c.target.x, 25); // 15 ahead, 3 up
    EXPECT_FLOAT_EQ(c.target.y, 3);
    // the player steps 4 along x: a quarter of the way in 1/16 s with a lag of 0.25 s
    m.m[3][0] = 14;
    cam.SetPlayerMtx(&m);
    cam.Update(nullptr, 1.0f / 16);
    EXPECT_FLOAT_EQ(c.eye.x, 1);
    // a lag shorter than the frame passes the goal
    cam.SetLagTime(0.01f);
    cam.Update(nullptr, 0.015f);
    EXPECT_FLOAT_EQ(c.eye.x, 1 + 1.5f * (4 - 1));
    // setpos without lag has no visible effect
    cam.SetLagTime(0);
    cam.SetPos(V_t{{100, 100, 100}});
    cam.Update(nullptr, 0.02f);
    EXPECT_FLOAT_EQ(c.eye.x, 4);
    // locked: stays however the player moves
    cam.SetLocked(1);
    m.m[3][0] = 50;
    cam.SetPlayerMtx(&m);
    cam.Update(nullptr, 0.02f);
    EXPECT_FLOAT_EQ(c.eye.x, 4);
}

// A lag shorter than half the frame would pass the goal by more than the eye was away, swinging wider each
// frame until the eye is not a number: the camera stays at its goals, frame after frame.
TEST_F(CameraFixedTest, ALagShorterThanHalfTheFrameKeepsTheCameraAtItsGoals) {
    CameraFixed cam(&m);
    const Cam& c = cam.GetCamera()->cam;
    for (float lag : {0.001f, 0.0166f}) {
        SCOPED_TRACE(lag);
        cam.SetLagTime(lag);
        for (int i = 0; i < 200; ++i) {
            m.m[3][2] += 0.1f; // the player walks along its forward axis (+z)
            cam.SetPlayerMtx(&m);
            cam.Update(nullptr, 1.0f / 30);
        }
        EXPECT_NEAR(c.eye.z, m.m[3][2] - 10, 1e-3f) << "10 behind";
        EXPECT_NEAR(c.target.z, m.m[3][2] + 15, 1e-3f) << "looking 15 ahead";
    }
}

// Lags from just above half a frame (the camera passes its goal each frame, by less each time) to several
// frames: once the player stands, the camera comes to its goals.
TEST_F(CameraFixedTest, ALagJustAboveHalfTheFrameComesToTheGoalsOnceThePlayerStands) {
    CameraFixed cam(&m);
    const Cam& c = cam.GetCamera()->cam;
    for (float lag : {0.0167f, 0.02f, 1.0f / 30, 0.1f, 1.0f}) {
        SCOPED_TRACE(lag);
        cam.SetLagTime(lag);
        for (int i = 0; i < 100; ++i) {
            m.m[3][2] += 0.1f;
            cam.SetPlayerMtx(&m);
            cam.Update(nullptr, 1.0f / 30);
            ASSERT_TRUE(std::isfinite(c.eye.z) && std::fabs(c.eye.z - m.m[3][2]) < 100) << "frame " << i;
        }
        for (int i = 0; i < 900; ++i)
            cam.Update(nullptr, 1.0f / 30);
        EXPECT_NEAR(c.eye.z, m.m[3][2] - 10, 1e-3f) << "10 behind";
        EXPECT_NEAR(c.target.z, m.m[3][2] + 15, 1e-3f) << "looking 15 ahead";
    }
}

TEST_F(CameraFixedTest, ShakeByCameraMode) {
    CameraFixed cam(&m);
    Cam& c = cam.GetCamera()->cam;
    struct Case {
        s32 mode;
        float strength;
        bool movesV, movesEye;
    } cases[] = {{6, 1, true, false}, {6, 0, false, false}, {2, 1, false, true}, {3, 1, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        c.mode = k.mode;
        c.eye = V_t{};
        V_t v{{1, 2, 3}};
        cam.SetShake(k.strength, 0.1f);
        cam.ShakeUpdate(&v, 0.05f);
        EXPECT_FLOAT_EQ(cam.GetShakeTime(), 0.05f);
        const float moved = std::fabs(v.x - 1) + std::fabs(v.y - 2) + std::fabs(v.z - 3);
        if (k.movesV) {
            EXPECT_GE(moved, 1.5f); // at least half the strength on every axis
        } else {
            EXPECT_EQ(moved, 0);
        }
        if (k.movesEye) {
            EXPECT_GT(std::fabs(c.eye.x - 1) + std::fabs(c.eye.y - 2) + std::fabs(c.eye.z - 3), 0);
        }
        // a shake ended by a time of 0: in mode 2 the eye comes back to v
        cam.SetShake(1, 0);
        cam.ShakeUpdate(&v, 0.05f);
        if (k.mode == 2) {
            EXPECT_EQ(c.eye.x, v.x);
        }
    }
}
} // namespace
