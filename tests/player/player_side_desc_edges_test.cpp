// The player side's descriptors at the edges of their rows: the sample game's records ("cameraaim",
// "playermgr", "PlayerInput" from global/scripts/wii.ddf) with each numeric row in turn at 0, at its least
// and at its greatest value, played by the player manager's frame: aiming over the shoulder with a wall
// behind (Z held, the stick turning and tilting), walking, a second player joining at the spawn spot and
// the two apart, shakes of the remote and the Nunchuk read into the player input. Positions, the camera's
// eye and matrix stay finite, the join's probe ends, and nothing crashes.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "character/player_input.h"
#include "core/input/controller_mgr.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "player/ballnchain_camera.h"
#include "player/camera_aim.h"
#include "player/camera_descs.h"
#include "player/player_descs.h"
#include "player/player_mgr_internal.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/player/player_fixture.h"
#include "tests/support/desc_edges.h"
#include "ui/overlay.h"

namespace player_side_desc_edges {

namespace {
constexpr float kDt = 1.0f / 60;

// The sample game's record of the element in one of its global descriptor files, alone.
std::string SampleRecord(const char* file, const char* element) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/" + file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string close = std::string("</") + element + ">";
    const size_t from = text.find(std::string("<") + element + " ");
    const size_t to = from == std::string::npos ? from : text.find(close, from);
    if (to == std::string::npos) return "";
    return "<descriptors>" + text.substr(from, to + close.size() - from) + "</descriptors>";
}

bool Finite(const Mtx_t& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}
} // namespace

class PlayerSideEdges : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        PlayerMgrDesc_Register();
        CamAimDesc_Register();
        FixedCamDesc_Register();
        RailCamDesc_Register();
        BallNChainCamDesc_Register();
        PlayerInputDesc_Register();
        for (const auto& [file, element] :
             {std::pair{"wii.ddf", "cameraaim"}, std::pair{"wii.ddf", "playermgr"}, std::pair{"wii.ddf", "PlayerInput"},
              std::pair{"wii.ddf", "fixedcamera"}, std::pair{"wii.ddf", "railcamera"},
              std::pair{"wii.ddf", "ballnchaincamera"}})
            ASSERT_EQ(AddDescriptors(SampleRecord(file, element)), 1) << "set-up: the sample's " << element;
        HavokPhysics::Create(1000, -9.8f);
        physkit_test::AddGround(HavokPhysics::GetWorld());
        // a wall behind the hero, in the aim camera's way
        physkit_test::AddBox(HavokPhysics::GetWorld(), hkVector4(0, 1, -1.5f), hkVector4(3, 2, 0.1f),
                             hkpMotion::MOTION_FIXED, 1, HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0));
        ControllerMgr::CreateInstance();
        mpInput2 = Input_New(INPUT_TYPE_NUNCHUK, 1);
        Overlay::Create(nullptr);
        // the player input reads its thresholds where it finds them
        PlayerInputMgr::mpInstance->maPlayerInput[0].mpDesc = nullptr;
    }
    void TearDown() override {
        EndPlayers();
        Overlay::Destroy();
        ControllerMgr::DestroyInstance();
        Input_Delete(mpInput2);
        HavokPhysics::Destroy();
        PlayerTest::TearDown();
    }
    void StartPlayers() {
        ControllerMgr::mpInstance->maPlayerInput[0] = mpInput;
        ControllerMgr::mpInstance->maPlayerInput[1] = nullptr;
        PlayerMgr::Create();
        PlayerMgr::SetIsInLevel(1);
        PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("hero")), 0, 0, 1);
        m = PlayerMgr::mpPlayerMgr;
    }
    void EndPlayers() {
        if (!PlayerMgr::mpPlayerMgr) return;
        PlayerMgr::DestroyPlayer();
        PlayerMgr::Destroy();
        m = nullptr;
        ControllerMgr::mpInstance->maPlayerInput[0] = ControllerMgr::mpInstance->maPlayerInput[1] = nullptr;
    }
    // One frame of the manager: the first controller holds the buttons and the stick (its x and y given
    // as the axes too, as the aim camera reads them); the remote and the Nunchuk shake at the level given.
    void Step(const std::string& what, u32 buttons = 0, float x = 0, float y = 0, float shake = 0) {
        mAxes[0] = x, mAxes[1] = y;
        const float magnitude = std::fmin(1.0f, std::sqrt(x * x + y * y));
        const float angle = magnitude > 0 ? std::atan2(y, x) : 0;
        Input_Update(mpInput, 1, kDt, mAxes, nullptr, buttons, nullptr, angle, magnitude, 0, 0);
        mpInput->remoteShake[1] = mpInput->nunchukShake[1] = shake;
        PlayerInputMgr::mpInstance->maPlayerInput[0].Update(kDt);
        PlayerMgr::Update(kDt);
        HavokPhysics::Update(kDt);
        for (int i = 0; i < 2; ++i) {
            Player* p = PlayerMgr::GetPlayer(i);
            if (!p || !p->mpPersonSim) continue;
            ASSERT_TRUE(desc_edges::Finite(*p->GetPos()) && std::isfinite(p->mpPersonSim->mfAngle))
                << what << ": player " << i + 1 << " at " << p->GetPos()->x << " " << p->GetPos()->y << " "
                << p->GetPos()->z;
        }
        ASSERT_TRUE(desc_edges::Finite(m->centre)) << what;
        const BaseCamera* cam = PlayerMgr::GetBaseCamera();
        ASSERT_NE(cam, nullptr);
        if (const CamGame* c = cam->GetCamera()) {
            ASSERT_TRUE(desc_edges::Finite(c->cam.eye) && desc_edges::Finite(c->cam.target) && Finite(c->mtx))
                << what << ": the camera's eye " << c->cam.eye.x << " " << c->cam.eye.y << " " << c->cam.eye.z;
        }
    }

    // Z held: the aim camera turns the hero both ways, tilts the view up and down; let go.
    void Aim(const std::string& what) {
        for (const auto& [x, y] : {std::pair{1.0f, 0.0f}, std::pair{-1.0f, 0.0f}, std::pair{0.3f, 1.0f},
                                   std::pair{-0.3f, -1.0f}, std::pair{0.0f, 0.0f}})
            for (int i = 0; i < 20 && !HasFatalFailure(); ++i)
                Step(what + ", aiming", INPUT_BTN_Z, x, y);
        ASSERT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(PlayerMgr::CAM_AIM)) << what;
        Step(what, 0);
        EXPECT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(PlayerMgr::CAM_FOLLOW)) << what;
    }

    // Player 2 joins at the spawn spot (the probe tried again until it is free), then the two walk
    // apart.
    void Join(const std::string& what) {
        PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("bare")), 0, 0, 2);
        ControllerMgr::mpInstance->maPlayerInput[1] = mpInput2;
        Input_Update(mpInput2, 1, kDt, mAxes, nullptr, INPUT_BTN_A, nullptr, 0, 0, 0, 0);
        Step(what);
        Input_Update(mpInput2, 1, kDt, mAxes, nullptr, 0, nullptr, 0, 0, 0, 0);
        // each probe lasts 0.2 s; the spawn spot rises by at least half a metre a try
        int frames = 0;
        while (m->joinStep > 0 && m->joinStep < 3 && frames < 600 && !HasFatalFailure())
            Step(what + ", joining"), ++frames;
        ASSERT_EQ(m->joinStep, 3u) << what << ": the join's probe still runs after 10 s";
        m->player2Active = 1, m->player2Pending = 0;
        for (int i = 0; i < 60 && !HasFatalFailure(); ++i)
            Step(what + ", two players", 0, 0, -1);
    }

    void Play(const std::string& what) {
        for (int i = 0; i < 30 && !HasFatalFailure(); ++i)
            Step(what + ", walking", 0, 0, -1);
        if (HasFatalFailure()) return;
        Aim(what);
        if (HasFatalFailure()) return;
        Join(what);
    }

    PlayerMgr* m = nullptr;
    Input* mpInput2 = nullptr;
};

TEST_F(PlayerSideEdges, TheAimCameraAndTheManagersRowsAtTheirEdgesKeepThePlayersAndTheViewFinite) {
    // the sample's records: the hero turns while aiming, player 2 joins
    StartPlayers();
    const float facing = PlayerMgr::GetPersonSim(0)->mfAngle;
    Aim("the sample");
    EXPECT_GT(std::fabs(PlayerMgr::GetPersonSim(0)->mfAngle - facing), 0.1f) << "set-up: the aim turns the hero";
    Join("the sample");
    EndPlayers();
    ASSERT_FALSE(HasFailure());
    for (const char* type : {"cameraaim", "playermgr"}) {
        SCOPED_TRACE(type);
        void* record = DescMgr::FindID(int(Key(type)), int(Key(type)));
        ASSERT_NE(record, nullptr) << "set-up: the sample game's " << type;
        int played = 0;
        desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key(type))), [&](const std::string& what) {
            StartPlayers();
            if (std::string(type) == "cameraaim") {
                EXPECT_EQ(static_cast<CameraAim*>(PlayerMgr::GetCamera(PlayerMgr::CAM_AIM))->mpAimDesc, record);
            }
            Play(what);
            EndPlayers();
            ++played;
        });
        EXPECT_GT(played, 5);
    }
}

// Shakes read into the player input at each of its thresholds: a shake starts, lasts while the level stays
// above the threshold and ends below it.
TEST_F(PlayerSideEdges, ThePlayerInputsThresholdsAtTheirEdgesTellShakesFromRest) {
    StartPlayers();
    PlayerInput& in = PlayerInputMgr::mpInstance->maPlayerInput[0];
    auto* record = static_cast<PlayerInputDesc*>(DescMgr::FindName("playerinput", int(Key("playerinput"))));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's thresholds";
    int played = 0;
    desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key("playerinput"))), [&](const std::string& what) {
        const float above = std::fmax(record->wiimoteMinAccel, record->nunchukMinAccel) + 0.5f;
        for (const float level : {above, above, 0.0f}) {
            Step(what, 0, 0, 0, level);
            EXPECT_EQ(in.mvRemoteShake, level > record->wiimoteMinAccel) << what << ", level " << level;
            EXPECT_EQ((in.mvHeld & INPUT_SHAKING_2) != 0, level > record->wiimoteMinAccel) << what;
            EXPECT_EQ((in.mvHeld & INPUT_SHAKING_1) != 0, level > record->nunchukMinAccel) << what;
        }
        for (int i = 0; i < 20; ++i)
            Step(what + ", the stick turning", 0, std::cos(0.3f * float(i)), std::sin(0.3f * float(i)));
        ++played;
    });
    EXPECT_GT(played, 20);
}

} // namespace player_side_desc_edges
