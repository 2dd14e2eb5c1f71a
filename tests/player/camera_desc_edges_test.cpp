// The cameras' descriptors at the edges of their rows: the sample game's records ("basecamera",
// "fixedcamera", "ballnchaincamera", "railcamera", from global/scripts/wii.ddf) with each numeric row in
// turn at 0, at its least and at its greatest value follow a person walking a turn over the ground; the
// eye, the target, the camera's matrix and its projection stay finite and nothing crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "player/ballnchain_camera.h"
#include "player/camera_descs.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "player/camera_target.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "tests/player/camera_fixture.h"
#include "tests/support/desc_edges.h"

namespace camera_desc_edges {

constexpr float kDt = 1.0f / 30;

u32 Key(const char* s) {
    return Cinder::Crc32(s).Value();
}

bool Finite(const Mtx_t& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

class CameraDescEdges : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x40000);
        RegisterCameraDescs();
        RailCamDesc_Register();
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("wii.ddf"))), 0);
        HavokPhysics::Create(1000, -9.8f);
        PlayerMgr::SetCameraTarget(0, &walker);
    }
    void TearDown() override {
        PlayerMgr::SetCameraTarget(0, nullptr);
        HavokPhysics::Destroy();
        DescMgr::Destroy();
    }

    // The person walks a quarter turn at 3 m/s for two seconds while the camera follows.
    void Follow(BaseCamera& cam, const std::string& what) {
        PSMTX44Identity(&walker.m);
        for (int i = 0; i < 60; ++i) {
            const float a = i * kDt * 0.8f;
            walker.m.m[0][0] = std::cos(a), walker.m.m[0][2] = -std::sin(a);
            walker.m.m[2][0] = std::sin(a), walker.m.m[2][2] = std::cos(a);
            walker.m.m[3][0] += 3 * kDt * std::sin(a), walker.m.m[3][2] += 3 * kDt * std::cos(a);
            walker.vel = V_t{{3 * std::sin(a), 0, 3 * std::cos(a)}};
            cam.SetPlayerMtx(&walker.m);
            cam.Update(nullptr, kDt);
            ASSERT_NE(cam.GetCamera(), nullptr);
            Cam& c = cam.GetCamera()->cam;
            Mtx_t view, proj;
            CamGame_Mtx(cam.GetCamera(), &view);
            Cam_Perspective(&c, &proj);
            ASSERT_TRUE(desc_edges::Finite(c.eye) && desc_edges::Finite(c.target) && Finite(view) &&
                        Finite(proj))
                << what << ", frame " << i << ": eye " << c.eye.x << " " << c.eye.y << " " << c.eye.z
                << ", fov " << c.fov;
        }
    }

    // Each edge of each row of the type's record named `name`, with a fresh camera made by `make`.
    template <class Make> void Sweep(const char* type, Make make) {
        void* record = DescMgr::FindID(int(Key(type)), int(Key(type)));
        ASSERT_NE(record, nullptr) << "set-up: the sample game's " << type;
        int played = 0;
        desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key(type))), [&](const std::string& what) {
            std::unique_ptr<BaseCamera> cam = make();
            Follow(*cam, std::string(type) + " " + what);
            ++played;
        });
        EXPECT_GT(played, 0) << type;
    }

    CameraPerson walker;
};

TEST_F(CameraDescEdges, EveryRowAtItsEdgesKeepsTheFollowingCamerasFinite) {
    auto fixed = [&]() -> std::unique_ptr<BaseCamera> { return std::make_unique<CameraFixed>(&walker.m); };
    auto chain = [&]() -> std::unique_ptr<BaseCamera> {
        auto cam = std::make_unique<BallNChainCamera>();
        cam->SetPlayerMtx(&walker.m);
        return cam;
    };
    Sweep("basecamera", fixed);
    Sweep("basecamera", chain);
    Sweep("fixedcamera", fixed);
    Sweep("ballnchaincamera", chain);
    Sweep("railcamera",
          [&]() -> std::unique_ptr<BaseCamera> { return std::make_unique<CameraRail>(&walker.m); });
}

} // namespace camera_desc_edges
