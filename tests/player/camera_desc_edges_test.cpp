// The cameras' descriptors at the edges of their rows: the sample game's records ("basecamera",
// "fixedcamera", "ballnchaincamera", "railcamera", from global/scripts/wii.ddf) with each numeric row in
// turn at 0, at its least and at its greatest value follow a person walking a turn over the ground; the
// eye, the target, the camera's matrix and its projection stay finite and nothing crashes. The lock-on
// record ("lockonmgr") at its edges: the mission's lock-on targets come and go as ever.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "player/ballnchain_camera.h"
#include "player/camera_descs.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "player/camera_target.h"
#include "player/lock_on_mgr.h"
#include "player/lockon_component.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "tests/player/camera_fixture.h"
#include "tests/player/player_scene.h"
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


// "lockonmgr" (its timings, which nothing of the game reads): with each row at its edges, the mission's
// lock-on registry takes its record and its targets come and go: one listed at its start, two by their
// "start" message, one moved with its object, one stopped and one destroyed while listed.
TEST_F(CameraDescEdges, TheLockOnRecordAtItsEdgesKeepsItsTargetsListedAndFinite) {
    void* record = DescMgr::FindID(int(Key("lockonmgr")), int(Key("lockonmgr")));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's lock-on record";
    int played = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key("lockonmgr"))), [&](const std::string& what) {
        LockOnMgr::Create();
        ASSERT_NE(LockOnMgr::GetDesc(), nullptr);
        EXPECT_EQ(std::memcmp(LockOnMgr::GetDesc(), record, sizeof(LockOnMgrDesc)), 0) << what;
        std::vector<std::unique_ptr<PlacedObject>> objects;
        std::vector<LockonComponent*> targets;
        for (int i = 0; i < 3; ++i) {
            objects.push_back(PlaceAt(float(4 * i), 2));
            const LockonParams params{{{0, 1.5f, 0}}, u32(i == 0), Key("start"), Key("stop"), 0, 0, {}};
            targets.push_back(new LockonComponent(0, objects.back().get(), &params));
            objects.back()->mComponents.push_back(targets.back());
            targets.back()->Init();
        }
        EXPECT_EQ(LockOnMgr::GetCount(), 1) << what;
        targets[1]->Message(int(Key("start")));
        targets[2]->Message(int(Key("start")));
        EXPECT_EQ(LockOnMgr::GetCount(), 3) << what;
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = 9, m.m[3][2] = -3;
        objects[1]->SetLocalMtx(&m);
        for (auto& o : objects)
            for (Component* c : o->mComponents)
                c->Update(kDt);
        targets[0]->Message(int(Key("stop")));
        objects[2].reset(); // the object goes while its target is listed
        EXPECT_EQ(LockOnMgr::GetCount(), 1) << what;
        EXPECT_EQ(LockOnMgr::GetTarget(0), targets[1]) << what;
        for (int i = 0; i < LockOnMgr::GetCount(); ++i)
            EXPECT_TRUE(desc_edges::Finite(*LockOnMgr::GetTarget(i)->GetWorldPos())) << what;
        objects.clear();
        EXPECT_EQ(LockOnMgr::GetCount(), 0) << what;
        LockOnMgr::Destroy();
        ++played;
    });
    EXPECT_GT(played, 5) << "set-up: the rows swept";
}

} // namespace camera_desc_edges
