// The sample disc's city walk run by the root job: the city streams in around the walker and its
// boxes are drawn on the ground, the box nearest the walker casting the sun's shadow; a disc that stalls
// while the walker enters new cells raises bad streaming, the walk waits and goes on once the city has caught
// up; at the end of the path the city is shut down with nothing left held.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/script/desc_mgr.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "game/city_walk.h"
#include "render/components/mesh_component.h"
#include "render/light_mgr.h"
#include "physics/physical_component.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/camera_descs.h"
#include "player/player_mgr.h"
#include "render/camera_manager.h"
#include "render/viewport.h"
#include <cmath>
#include "host/app/app.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "physics/havok_physics.h"
#include "player/player_input_mgr.h"
#include "render/cam.h"
#include "tests/startup/game_root_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/disc_digest_writer.h"

namespace {

class SampleCityWalk : public GameRootTest {
  protected:
    void SetUp() override {
        GameRootTest::SetUp();
        App_MutableOptions().start = "City walk";
        // Frames here count simulated time: the cells stream in the same frames however busy the machine.
        streamSetLockstep(true);
    }
    void TearDown() override {
        streamSetLockstep(false);
        App_MutableOptions().start.clear();
        GameRootTest::TearDown();
    }
    CityWalk* Walk() { return CityWalk_Get(); }
    // This run's walker is on its way, east of x (the last walk's end stays in the object until then).
    bool WalkingPast(float x) {
        return Walk() && Walk()->GetState() == CityWalk::WALKING && Walk()->Position().x > x;
    }

    // Pixels of the dropped balls' colour (red faces) in the frame buffer.
    int BallPixels() {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(0, 0, 640, 480, &px)) return -1;
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += px[i] > 140 && px[i + 1] < px[i] / 3 && px[i + 2] < px[i] / 3;
        return n;
    }

    // The frame-buffer pixel (column, row from the top) a world point lands on in viewport 0.
    static bool ProjectPoint(float x, float y, float z, int* col, int* row) {
        CameraManager::SetCurrentViewport(0, 0);
        const Viewport* vp = CameraManager::GetCurrentViewport();
        const Mtx_t& w = vp->worldToCam;
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = x * w.m[0][k] + y * w.m[1][k] + z * w.m[2][k] + w.m[3][k];
        const Mtx_t& p = vp->proj;
        const float clipW = p.m[3][2] * c[2];
        if (clipW <= 0) return false;
        const float nx = (p.m[0][0] * c[0]) / clipW, ny = (p.m[1][1] * c[1]) / clipW;
        *col = int(std::floor(vp->rect[0] + (nx + 1) * 0.5f * vp->rect[2]));
        *row = int(std::floor(480 - (vp->rect[1] + (ny + 1) * 0.5f * vp->rect[3])));
        return true;
    }

    // Pixels of a colour in the frame buffer.
    int Pixels(int r, int g, int b, int tolerance = 12) {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(0, 0, 640, 480, &px)) return -1;
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += std::abs(px[i] - r) < tolerance && std::abs(px[i + 1] - g) < tolerance &&
                 std::abs(px[i + 2] - b) < tolerance;
        return n;
    }
    int BoxPixels() { return Pixels(200, 180, 150); }
    // Frames here are not shown, so nothing clears the frame buffer between them (the shadow map's copy
    // clears only its own rectangle): a frame whose picture is read is drawn into a buffer cleared as
    // showing one clears it, against no colour or depth of an earlier frame or an earlier test.
    void PictureFrame() {
        GXHost_SetDrawing(true);
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXCopyDisp(mScratchXfb, 1);
        Frame();
        GXHost_SetDrawing(false);
    }
    alignas(32) u8 mScratchXfb[64] = {};
    // The paved square the walk crosses here: its slabs' warm grey.
    int GroundPixels() { return Pixels(175, 167, 151, 14); }
    // The slabs moved toward black by the shadow colour's alpha (96).
    int ShadowPixels() { return Pixels(109, 104, 94, 9); }
};

TEST_F(SampleCityWalk, WalksThroughTheCityDrawingItsBoxes) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    // in the second cell, with its objects made
    ASSERT_TRUE(RunUntil([&] { return Walk()->Position().x > 50 && Walk()->City()->IsCityLoaded(); }));
    PictureFrame();
    EXPECT_GT(BoxPixels(), 500);
    EXPECT_GT(GroundPixels(), 100000);
    // one box's shadow: a patch of darkened ground, no more
    ASSERT_NE(Walk()->ShadowCaster(), nullptr);
    EXPECT_GT(ShadowPixels(), 150);
    EXPECT_LT(ShadowPixels(), 8000);
    EXPECT_EQ(Walk()->BadStreamingRaised(), 0);

    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // done, back to the menu
    EXPECT_EQ(Walk()->GetState(), CityWalk::IDLE);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
    // the walker went through the gate's trigger volume once
    EXPECT_EQ(Walk()->GateEntered(), 1);
    EXPECT_EQ(Walk()->GateLeft(), 1);
}

// The root job ended mid-walk, with the city streaming, ends the walk with it: the next root's walk
// starts afresh, streams its city and reaches the end of its path.
TEST_F(SampleCityWalk, AWalkEndedMidwayLeavesNothingForTheNextWalk) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    ASSERT_TRUE(RunUntil([&] { return Walk()->Position().x > 30; }));
    Job_Delete(mJob);
    mJob = nullptr;
    EXPECT_EQ(Walk()->GetState(), CityWalk::IDLE);
    EXPECT_EQ(Walk()->City(), nullptr);
    EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
    EXPECT_EQ(LightMgr::GetInstance(), nullptr);

    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    ASSERT_TRUE(RunUntil([&] { return Walk()->Position().x > 50 && Walk()->City()->IsCityLoaded(); }));
    PictureFrame();
    EXPECT_GT(BoxPixels(), 500);
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}

TEST_F(SampleCityWalk, StalledDiscRaisesBadStreamingAndTheWalkWaitsUntilItCatchesUp) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    // the first neighbourhood streamed in and its objects made
    ASSERT_TRUE(RunUntil([&] {
        return Walk()->City()->isIdle() && Walk()->City()->GetMgr()->GetCellList()->NumOfActive() > 0;
    }));
    Frame();
    ASSERT_LT(Walk()->Position().x, 21); // the walker has only just set off
    // The cells the path enters are known neighbours; what entering them needs cannot be read.
    DVDHost_StallReads(true);
    ASSERT_TRUE(RunUntil(
        [&] { return Walk()->BadStreamingRaised() > 0 || Walk()->GetState() != CityWalk::WALKING; }));
    EXPECT_EQ(Walk()->BadStreamingRaised(), 1);
    const V_t stopped = Walk()->Position();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Walk()->Position().x, stopped.x); // the game pauses
    DVDHost_StallReads(false);
    ASSERT_TRUE(RunUntil([&] { return Walk()->BadStreamingLowered() > 0; }));
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(Walk()->BadStreamingRaised(), 1);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}
// Balls and crates dropped ahead of the walker land on the city's ground and on a box, and are drawn
// at rest; the world goes with the walk, and nothing stays held.
TEST_F(SampleCityWalk, PropsDropAndRestOnTheGroundAndABox) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->Bodies().Count() == CityBodies::kCount; }));
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return Walk()->Position().x > 52; }));
    PictureFrame();
    EXPECT_GT(BallPixels(), 300);
    auto resting = [&] {
        if (Walk()->Bodies().Count() != CityBodies::kCount) return false; // the walk is over
        for (int i = 0; i < CityBodies::kCount; ++i)
            if (Walk()->Bodies().Body(i)->getLinearVelocity().length3() > 0.05f) return false;
        return true;
    };
    ASSERT_TRUE(RunUntil([&] { return resting() || Walk()->GetState() != CityWalk::WALKING; }));
    ASSERT_EQ(Walk()->Bodies().Count(), CityBodies::kCount) << "the walk ended before the props came to rest";
    int onGround = 0, onBox = 0;
    for (int i = 0; i < CityBodies::kCount; ++i) {
        hkpRigidBody* b = Walk()->Bodies().Body(i);
        const float y = b->getPosition()(1);
        EXPECT_LT(b->getLinearVelocity().length3(), 0.05f) << i;
        // a crate stands a little higher by its own and the surface's convex radius
        onGround += y > CityBodies::kRadius - 0.02f && y < CityBodies::kRadius + 0.08f;
        onBox += y > 2 + CityBodies::kRadius - 0.02f && y < 2 + CityBodies::kRadius + 0.08f;
    }
    EXPECT_EQ(onBox, 1);
    EXPECT_EQ(onGround, CityBodies::kCount - 1);
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
    EXPECT_EQ(Walk()->Bodies().Count(), 0);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}

// The runners drop onto the city's ground, run about on it, and go with the walk.
TEST_F(SampleCityWalk, RunnersLandAndRunOnTheGround) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->Runners().Count() == CityRunners::kCount; }));
    ASSERT_NE(PersonSimMgr::GetInstance(), nullptr);
    for (int i = 0; i < 40; ++i) // a second: fallen a metre and running
        Frame();
    V_t before[CityRunners::kCount];
    for (int i = 0; i < CityRunners::kCount; ++i)
        before[i] = Walk()->Runners().Person(i)->mvPos;
    for (int i = 0; i < 10; ++i)
        Frame();
    for (int i = 0; i < CityRunners::kCount; ++i) {
        const PersonSim* p = Walk()->Runners().Person(i);
        EXPECT_EQ(p->mpLocoMotion->GetSupportedState(), 2) << i;
        EXPECT_NEAR(p->mvPos.y, 0, 0.06f) << i;
        const float moved = std::hypot(p->mvPos.x - before[i].x, p->mvPos.z - before[i].z);
        EXPECT_GT(moved, 0.3f) << i; // about 4 m/s over 10 frames, less against a box or another
    }
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(Walk()->Runners().Count(), 0);
    EXPECT_EQ(PersonSimMgr::GetInstance(), nullptr);
}

// Records that another world's objects of the same names left in the mission store are not taken: the
// walk starts from an empty store.
TEST_F(SampleCityWalk, StartsFromAnEmptyMissionStore) {
    const u32 stale = Cinder::Crc32("city_box_0_0_0").Value();
    ASSERT_NE(GameState::GetMissionPersistence()->Save(stale, 4), nullptr);
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    EXPECT_EQ(GameState::GetMissionPersistence()->Load(stale), nullptr);
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
}

// Player 1's stick steers the walker to the screen's right, up to the side of the way, and hurries it.
TEST_F(SampleCityWalk, StickSteersTheWalkerAcrossItsWay) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return WalkingPast(25); })); // on the first leg, east
    ASSERT_NE(PlayerInputMgr::mpInstance, nullptr);
    PlayerInput& pi = PlayerInputMgr::mpInstance->maPlayerInput[0];
    pi.mvStickX = 1;
    for (int i = 0; i < 30; ++i) // 10 units' worth
        Frame();
    EXPECT_FLOAT_EQ(Walk()->Side(), CityWalk::kSide);
    const V_t pos = Walk()->Position();
    ASSERT_LT(pos.x, 60); // still on the first leg, whose line is z = 60
    Mtx_t m;
    ASSERT_NE(PlayerMgr::GetElysiaCamera(), nullptr) << "the follow camera is bound";
    CamGame_Mtx(PlayerMgr::GetElysiaCamera(), &m);
    const float screenRight = m.m[0][2] * (pos.z - 60); // the offset is along z
    EXPECT_NEAR(std::fabs(pos.z - 60), CityWalk::kSide, 1e-3f);
    EXPECT_GT(screenRight, 0) << "the camera's right";
    pi.mvStickX = 0;
    pi.mvStickUp = 1;
    Frame();
    const float x = Walk()->Position().x;
    Frame();
    EXPECT_NEAR(Walk()->Position().x - x, 1.5f * CityWalk::kSpeed / 60, 1e-3f);
    pi.mvStickUp = 0;
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // to the end of the way
}

// All along its way the walker is seen where it stands: the follow camera behind it, nothing solid
// on its path for the camera to wrap round or hide behind (a quarter second apart, to the end).
TEST_F(SampleCityWalk, TheWalkerIsInThePictureAllAlongItsWay) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return WalkingPast(21); }));
    // The walker's yellow, lit or in shade, somewhere between its foot and its top (a box nearer the
    // camera may hide its lower part).
    auto walkerSeen = [&](int col, int top, int foot) {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(0, 0, 640, 480, &px)) return false;
        for (int y = std::max(top - 4, 0); y <= std::min(foot + 4, 479); ++y)
            for (int x = std::max(col - 8, 0); x <= std::min(col + 8, 639); ++x) {
                const u8* p = &px[size_t(y * 640 + x) * 4];
                if (p[0] > 150 && p[1] > p[0] * 3 / 4 && p[1] < p[0] && p[2] < p[0] / 3) return true;
            }
        return false;
    };
    int pictures = 0;
    while (Walk()->GetState() == CityWalk::WALKING) {
        PictureFrame();
        if (Walk()->GetState() != CityWalk::WALKING) break;
        const V_t at = Walk()->Position(); // the middle of the walker's 2-unit block
        int col = 0, top = 0, foot = 0, unused = 0;
        ASSERT_TRUE(ProjectPoint(at.x, at.y + 1, at.z, &col, &top) &&
                    ProjectPoint(at.x, at.y - 1, at.z, &unused, &foot))
            << "in front of the camera at " << at.x << "," << at.z;
        EXPECT_TRUE(col >= 0 && col < 640 && top >= 0 && top < 480) << col << ", rows " << top << "-" << foot;
        EXPECT_TRUE(walkerSeen(col, top, foot)) << "the walker at " << at.x << "," << at.z << " (column "
                                                << col << ", rows " << top << "-" << foot << ")";
        ++pictures;
        for (int i = 0; i < 14; ++i)
            Frame();
    }
    EXPECT_GT(pictures, 20) << "the whole way";
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
}

// A damaged city never reaches the walk: the file is named, the walk gives up and the test menu
// returns, with nothing left held.
TEST_F(SampleCityWalk, DamagedCityFilesAreReportedAndTheWalkGivesUp) {
    const std::string city = mDisc.Root() + "/worlds/city/city.wii";
    std::vector<u8> good;
    {
        std::ifstream in(city, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 200u);
    const std::string text = "this is no city\n";
    struct Case {
        const char* what;
        const char* file; // written over (null: removed)
        std::vector<u8> bytes;
        const char* report;
    } cases[] = {
        {"random bytes", "worlds/city/city.wii", TempDisc::Pattern(50000, 3),
         "'worlds/city/city.wii' is not a data set"},
        {"a short text", "worlds/city/city.wii", std::vector<u8>(text.begin(), text.end()),
         "'worlds/city/city.wii' is not a data set"},
        {"no bytes", "worlds/city/city.wii", {}, "'worlds/city/city.wii' is empty"},
        {"cut short", "worlds/city/city.wii",
         std::vector<u8>(good.begin(), good.begin() + long(good.size() / 2)),
         "'worlds/city/city.wii' is refused"},
        {"a missing stream file",
         "worlds/city/city_r.wii",
         {},
         "\"worlds/city/city_r.wii\" cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mDisc.Write("worlds/city/city.wii", good);
        mDisc.Mount();
        std::vector<u8> stream;
        const std::string path = mDisc.Root() + "/" + c.file;
        if (std::string(c.what) == "a missing stream file") {
            std::ifstream in(path, std::ios::binary);
            stream.assign(std::istreambuf_iterator<char>(in), {});
            std::remove(path.c_str());
        } else {
            mDisc.Write(c.file, c.bytes);
        }
        // sealed again: the loaders' own checks, as on a disc made by hand
        std::string error;
        ASSERT_TRUE(DiscDigests_Write(mDisc.Root(), &error)) << error;
        mDisc.Mount();
        {
            ReportCapture capture;
            Start();
            ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::FAILED; }));
            ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // the test menu again
            EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
            EXPECT_NE(gReports.find("the walk gives up"), std::string::npos) << gReports;
            EXPECT_EQ(Walk()->GetState(), CityWalk::IDLE);
            EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
        }
        Job_Delete(mJob);
        mJob = nullptr;
        if (!stream.empty()) mDisc.Write(c.file, stream);
    }
}
} // namespace

// The city's lights: the warm point light and the directional light are on while the walk is in the
// city; the lit box beside the path is drawn with both over the city's ambient (its top tinted by the
// lamp), and the lights go with the city.
TEST_F(SampleCityWalk, TheCityLightsShineOnTheLitBox) {
    Start();
    ComponentContainer* box = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        box = ComponentContainerMgr::FindContainer(int(Cinder::Crc32("city_litbox_1_1").Value()));
        return box && Walk()->Position().x > 45;
    }));
    PictureFrame();
    auto* mesh = static_cast<MeshComponent*>(box->GetComponentByType(int(MeshComponent::kTypeId)));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetLightState(), nullptr);
    EXPECT_EQ(LightMgr::NumTriggers(), 2);
    EXPECT_EQ(mesh->GetLightState()->NumApplied(), 2) << "the lamp and the sun";
    const V_t& at = reinterpret_cast<const V_t&>(box->GetCompMtx()->m[3]);
    int col = 0, row = 0;
    ASSERT_TRUE(ProjectPoint(at.x, at.y + 1, at.z, &col, &row));
    ASSERT_TRUE(col >= 0 && col < 640 && row >= 0 && row < 480) << col << "," << row;
    const Rgba top = Pixel(u32(col), u32(row));
    EXPECT_GT(top.r, top.g + 20) << "tinted by the warm lamp";
    EXPECT_GT(top.g, top.b);
    EXPECT_GT(top.r, 200 * 0.35f + 20) << "brighter than the ambient alone";

    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(LightMgr::GetInstance(), nullptr);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
}

// The follow camera trails the walker at its chain length; lowered to the walker's height and put
// behind a box, out of the walker's sight, it fades the box and swings clear of it, never ending inside.
TEST_F(SampleCityWalk, TheFollowCameraKeepsItsDistanceAndClearsABoxBetween) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return WalkingPast(30); })); // on the first leg
    BallNChainCamera* cam = Walk()->Camera();
    ASSERT_NE(cam, nullptr);
    const float chain = cam->GetDesc()->mindist;
    auto distance = [&] {
        const V_t& e = cam->GetChainEnd();
        const V_t w = Walk()->Position();
        const float dx = e.x - w.x, dy = e.y - (w.y + cam->GetLookAtYOffset()), dz = e.z - w.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    EXPECT_NEAR(distance(), chain, 0.05f);
    EXPECT_LT(cam->GetChainEnd().x, Walk()->Position().x - 10) << "behind the walker";
    // a level chain at the boxes' height
    const std::string low = "<descriptors><ballnchaincamera name=\"lowcamera\"><settings mindist=\"16\" "
                            "desiredYoffset=\"0.5\" lookatYoffset=\"0.5\" transitionspeed=\"10\"/>"
                            "</ballnchaincamera></descriptors>";
    ASSERT_EQ(DescMgr::AddXML(low.data(), int(low.size()), int(Cinder::Crc32("lowcamera.ddf").Value())), 1);
    ASSERT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("lowcamera").Value())), 1);
    ASSERT_TRUE(RunUntil([&] {
        return !(cam->GetFlags() & BallNChainCamera::FLAG_BLEND) && cam->GetLookAtYOffset() == 0.5f;
    }));
    // a box in the world 6 to 14 units from the walker; the chain end put behind it, the box between
    const V_t at = Walk()->Position();
    Component* meshes[128];
    const int n = ComponentContainerMgr::GetAllComponentsByType(int(MeshComponent::kTypeId), meshes, 128);
    ComponentContainer* box = nullptr;
    PhysicalBaseComponent* solid = nullptr;
    float best = 0;
    for (int i = 0; i < n; ++i) {
        ComponentContainer* c = meshes[i]->GetContainer();
        const Mtx_t* m = c ? c->GetCompMtx() : nullptr;
        if (!m || m->m[3][1] < 0.5f) continue;
        auto* p = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(PhysicalComponent::kTypeId)));
        if (!p || !p->GetRigidBody() || !p->GetRigidBody()->getWorld()) continue;
        // the box nearest the middle of the chain: one close to the walker is cleared by rising over it
        const float d = std::hypot(m->m[3][0] - at.x, m->m[3][2] - at.z);
        if (d > 6 && d < 14 && (!box || std::fabs(d - 10) < std::fabs(best - 10)))
            best = d, box = c, solid = p;
    }
    ASSERT_NE(box, nullptr);
    const V_t b{{box->GetCompMtx()->m[3][0], 1, box->GetCompMtx()->m[3][2]}};
    auto outside = [&](const V_t& p) {
        const float r = 0.45f;
        return std::fabs(p.x - b.x) > 1 + r || std::fabs(p.y - b.y) > 1 + r || std::fabs(p.z - b.z) > 1 + r;
    };
    const V_t look{{at.x, at.y + 0.5f, at.z}};
    cam->SetPos(V_t{{look.x + (b.x - at.x) / best * chain, look.y, look.z + (b.z - at.z) / best * chain}});
    bool faded = false;
    for (int i = 0; i < 20; ++i) {
        Frame();
        for (int k = 0; k < cam->GetFadeCount(); ++k) faded |= cam->GetFaded(k) == solid;
        EXPECT_TRUE(outside(cam->GetChainEnd())) << "frame " << i;
        EXPECT_TRUE(outside(cam->GetPos())) << "frame " << i;
        EXPECT_LE(distance(), chain + 0.05f);
    }
    EXPECT_TRUE(faded) << "the box between is faded: box " << b.x << "," << b.z << ", walker " << at.x << ","
                       << at.z;
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(PlayerMgr::GetElysiaCamera(), nullptr);
    EXPECT_EQ(BallNChainCamera::IsCreated(), 0);
}
