// The player manager's frame with a real player 1 and its cameras: the camera input rule, a camera
// switch, safe positions, the prompt counter; the join of player 2 from the second controller with
// the mission's "player2create" calls; and the mission's "player1create" call.
#include <cmath>

#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "game/game_descs.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "player/ballnchain_camera.h"
#include "player/camera_aim.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "core/input/controller_mgr.h"
#include "player/player_interact_text.h"
#include "player/player_mgr_internal.h"
#include "physics/havok_physics.h"
#include "tests/player/player_fixture.h"
#include "ui/overlay.h"

namespace player_mgr_frame_test {

namespace {
constexpr float kDt = 1.0f / 60;

// The mission's set-up functions note their calls: player1create keeps its number, player2create
// appends its number as a digit.
const char* kCreateFunctions = R"(
.function p1made 1
    setg p1last, r0
    ret
.end
.function p2made 1
    getg r1, p2seq
    jt r1, s
    num r1, 0
s:
    num r2, 10
    mul r1, r1, r2
    add r1, r1, r0
    setg p2seq, r1
    ret
.end
)";

float Global(const char* name) {
    const VM::VarType* v = VM::GetVar(Cinder::Crc32(name));
    return v && v->type == VM::TYPE_NUMBER ? v->Number() : 0.0f;
}

class PlayerMgrFrameTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        MissionDesc_Register();
        DescXmlWriter w;
        w.Begin("mission", "m1");
        w.Row("playermgr", {{"player1create", "p1made"}, {"player2create", "p2made"}});
        ASSERT_EQ(AddDescriptors(w.Finish()), 1);
        Load(kCreateFunctions);
        MissionMgr::Create();
        ASSERT_NE(MissionMgr::GetInstance()->CreateMission(int(Key("m1"))), nullptr);
        ControllerMgr::CreateInstance();
        mpInput2 = Input_New(INPUT_TYPE_NUNCHUK, 1);
        ControllerMgr::mpInstance->maPlayerInput[0] = mpInput;
        Overlay::Create(nullptr);
        PlayerMgr::Create();
        PlayerMgr::SetIsInLevel(1);
        PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("hero")), 0, 0, 1);
        m = PlayerMgr::mpPlayerMgr;
        ASSERT_NE(PlayerMgr::GetPlayer(0), nullptr);
    }
    void TearDown() override {
        PlayerMgr::DestroyPlayer();
        PlayerMgr::Destroy();
        Overlay::Destroy();
        ControllerMgr::mpInstance->maPlayerInput[0] = ControllerMgr::mpInstance->maPlayerInput[1] = nullptr;
        ControllerMgr::DestroyInstance();
        Input_Delete(mpInput2);
        MissionMgr::Destroy();
        PlayerTest::TearDown();
    }
    // One frame of the manager; the first controller holds the buttons and the stick.
    void Step(u32 buttons = 0, float angle = 0, float magnitude = 0) {
        Input_Update(mpInput, 1, kDt, mAxes, nullptr, buttons, nullptr, angle, magnitude, 0, 0);
        PlayerInputMgr::mpInstance->maPlayerInput[0].Update(kDt);
        PlayerMgr::Update(kDt);
    }
    // The second controller presses A (newly pressed this frame), or nothing.
    void SecondPresses(u32 buttons) {
        Input_Update(mpInput2, 1, kDt, mAxes, nullptr, buttons, nullptr, 0, 0, 0, 0);
    }
    BallNChainCamera* Follow() { return m->slots[0].followCamera; }

    PlayerMgr* m = nullptr;
    Input* mpInput2 = nullptr;
};

TEST_F(PlayerMgrFrameTest, TheMissionsPlayer1FunctionIsCalledWithTheSetUpNumber) {
    for (int n : {1, 2, 3}) {
        PlayerMgr::CustomizationSetup(n);
        EXPECT_FLOAT_EQ(Global("p1last"), float(n));
    }
    EXPECT_FLOAT_EQ(Global("p2seq"), 0) << "player 2's function is not player 1's";
    MissionMgr::Destroy();
    PlayerMgr::CustomizationSetup(5); // no mission: nothing is called
    EXPECT_FLOAT_EQ(Global("p1last"), 3);
}

// A camera that notes the input each update gets.
class InputSpy : public BaseCamera {
  public:
    void Update(PlayerInput* input, float) override {
        last = input;
        ++updates;
    }
    void Blend(const BaseCamera*) override {}
    void Reset(int) override {}
    PlayerInput* last = nullptr;
    int updates = 0;
};

// The current camera gets player 1's input unless it is locked, or player 1's movement is locked or
// the camera steered by the player, except that look mode alone (without the movement lock) keeps it.
TEST_F(PlayerMgrFrameTest, TheCurrentCameraGetsPlayer1sInputUnlessLocked) {
    InputSpy spy;
    m->slots[0].currentCamera = &spy;
    Player* p1 = PlayerMgr::GetPlayer(0);
    constexpr u32 kRuleBits = Player::PF_CAMERA_STEERED | Player::PF_MOVEMENT_LOCKED | Player::PF_LOOK_MODE;
    const struct {
        u32 flags;
        bool lockCamera;
        bool input;
    } cases[] = {
        {0, false, true},
        {Player::PF_MOVEMENT_LOCKED, false, false},
        {Player::PF_CAMERA_STEERED, false, false},
        {Player::PF_LOOK_MODE, false, true},
        {Player::PF_CAMERA_STEERED | Player::PF_LOOK_MODE, false, true},
        {Player::PF_MOVEMENT_LOCKED | Player::PF_LOOK_MODE, false, false},
        {0, true, false},
    };
    for (const auto& c : cases) {
        p1->mnFlags = (p1->mnFlags & ~kRuleBits) | c.flags;
        spy.SetLocked(c.lockCamera ? 1 : 0);
        const int before = spy.updates;
        Step();
        EXPECT_EQ(spy.updates, before + 1);
        EXPECT_EQ(spy.last, c.input ? p1->mpPlayerInput : nullptr) << "flags " << c.flags << " locked " << c.lockCamera;
    }
    m->slots[0].currentCamera = Follow();
}

TEST_F(PlayerMgrFrameTest, ACameraRequestSwitchesOnceAndSafePositionsFollowTheGroundedPlayer) {
    m->cameraMode = PlayerMgr::CAM_FIXED;
    m->cameraChangeRequested = 1;
    Step();
    EXPECT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(PlayerMgr::CAM_FIXED));
    EXPECT_EQ(m->cameraChangeRequested, 0);
    m->cameraMode = PlayerMgr::CAM_FOLLOW;
    m->cameraChangeRequested = 1;
    Step();
    EXPECT_EQ(PlayerMgr::GetBaseCamera(), Follow());

    // the last safe spot lies 3 units off (2.2 or more on an axis): the player's spot becomes the safe
    // one and the old one the spawn spot; 2 units off on every axis changes nothing
    PlayerMgr::GetPersonSim(0)->SetFlag(PSF_FORCED_GROUND); // on the ground
    const V_t here = *PlayerMgr::GetPos(0);
    const V_t near{{here.x + 2, here.y + 2, here.z - 2}}, far{{here.x - 3, here.y, here.z + 1}};
    m->lastSafePos = near;
    m->spawnPos = V_t{};
    Step();
    EXPECT_NEAR(m->lastSafePos.x, near.x, 1e-4f);
    EXPECT_NEAR(m->spawnPos.x, 0, 1e-4f);
    m->lastSafePos = far;
    Step();
    EXPECT_NEAR(m->lastSafePos.x, PlayerMgr::GetPos(0)->x, 1e-4f);
    EXPECT_NEAR(m->lastSafePos.z, PlayerMgr::GetPos(0)->z, 1e-4f);
    EXPECT_NEAR(m->spawnPos.x, far.x, 1e-4f);
    EXPECT_NEAR(m->spawnPos.z, far.z, 1e-4f);
    EXPECT_NEAR(PlayerMgr::GetPos(-1)->x, PlayerMgr::GetPos(0)->x, 1e-4f) << "one player: the centre is player 1";
}

// A from the second controller starts the join: a probe at the spawn spot for 0.2 s, then player 2 at
// that spot, hidden, and the mission's player2create called with 1; the sequence then waits for player
// 2's figure to be loaded, keeping it hidden. A prompt of either player raises the overlay's message
// count; without one it sinks, not below 0.
TEST_F(PlayerMgrFrameTest, ASecondControllersAJoinsPlayer2AtTheSpawnSpot) {
    PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("bare")), 0, 0, 2); // to join later
    EXPECT_EQ(PlayerMgr::GetPlayer(1), nullptr);
    ControllerMgr::mpInstance->maPlayerInput[1] = mpInput2;
    for (int i = 0; i < 5; ++i) {
        SecondPresses(0);
        Step();
    }
    EXPECT_EQ(m->joinStep, 0u) << "no A yet";
    Overlay::SetFadeRate(1);
    SecondPresses(INPUT_BTN_A);
    Step();
    EXPECT_EQ(m->joinStep, 0u) << "not while a fade runs";
    Overlay::SetFadeRate(0);
    SecondPresses(0);
    Step();
    SecondPresses(INPUT_BTN_A);
    Step();
    EXPECT_EQ(m->joinStep, 1u);
    SecondPresses(0);
    Step();
    EXPECT_EQ(m->joinStep, 2u);
    EXPECT_NE(m->joinPhantom, nullptr) << "the probe";
    const V_t spawn = m->spawnPos;
    int frames = 0;
    while (m->joinStep == 2 && frames < 60) {
        Step();
        ++frames;
    }
    EXPECT_NEAR(frames * kDt, 0.2f, 2 * kDt);
    EXPECT_EQ(m->joinStep, 3u);
    EXPECT_EQ(m->joinPhantom, nullptr) << "the probe is gone";
    Player* p2 = PlayerMgr::GetPlayer(1);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(m->playerCount, 2);
    EXPECT_NEAR(PlayerMgr::GetPos(1)->x, spawn.x, 1e-3f);
    EXPECT_NEAR(PlayerMgr::GetPos(1)->z, spawn.z, 1e-3f);
    EXPECT_TRUE(p2->mpPersonSim->TstFlag(PSF_DONT_RENDER));
    EXPECT_FLOAT_EQ(Global("p2seq"), 1) << "player2create with 1";
    EXPECT_EQ(PlayerMgr::GetNumberOfPlayers(), 2);
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(m->joinStep, 3u) << "its figure has no loaded skin here";
    EXPECT_TRUE(p2->mpPersonSim->TstFlag(PSF_DONT_RENDER));
    EXPECT_EQ(m->player2Active, 0);

    // player 2 is not run while it joins: a prompt it holds stays for the frame
    EXPECT_EQ(Overlay::GetMessageCount(), 0);
    p2->AddActivatedText(7);
    Step();
    EXPECT_EQ(Overlay::GetMessageDisplay(), &PlayerInteractText::Instance());
    EXPECT_EQ(Overlay::GetMessageCount(), 1);
    p2->mnNumActivatedText = 0;
    Step();
    Step();
    EXPECT_EQ(Overlay::GetMessageCount(), 0);
}

// "beam" reads the table's angle in degrees: player 1's person stands there facing it (0: +x, 90: +z).
TEST_F(PlayerMgrFrameTest, BeamFacesThePlayerAlongTheTablesAngleInDegrees) {
    Load(R"(
.function beamto 1
    getg r1, playermgr
    getf r2, r1, beam
    move r3, r1
    move r4, r0
    call r2, 3, 2, -1
    ret
.end
)");
    PersonSim* p = PlayerMgr::GetPersonSim(0);
    ASSERT_NE(p, nullptr);
    for (float degrees : {90.0f, 0.0f, 180.0f, 45.0f, -60.0f}) {
        SCOPED_TRACE(degrees);
        const V_t to{{4, 0, -3}};
        VM::VarType at{};
        VM::SetTable(&at, DScriptMgr::PosAngle2Table(&to, degrees));
        Call("beamto", {at});
        const float radians = degrees * 3.14159265f / 180;
        EXPECT_NEAR(p->mvPos.x, 4, 1e-5f);
        EXPECT_NEAR(p->mvPos.z, -3, 1e-5f);
        EXPECT_NEAR(p->mMtx.m[2][0], std::cos(radians), 1e-5f) << "faces the heading";
        EXPECT_NEAR(p->mMtx.m[2][2], std::sin(radians), 1e-5f);
    }
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// "setcameraaimlimits" takes four angles in degrees, each brought once into -pi..pi.
TEST_F(PlayerMgrFrameTest, CameraAimLimitsAreGivenInDegrees) {
    Load(R"(
.function aimlimits 4
    getg r4, playermgr
    getf r5, r4, setcameraaimlimits
    move r6, r4
    move r7, r0
    move r8, r1
    move r9, r2
    move r10, r3
    call r5, 6, 5, -1
    ret
.end
)");
    auto* aim = static_cast<CameraAim*>(PlayerMgr::GetCamera(PlayerMgr::CAM_AIM));
    ASSERT_NE(aim, nullptr);
    const CamAimDesc kept = *aim->mpAimDesc; // the record may be the process's defaults
    constexpr float kRad = 3.14159265f / 180;
    const struct {
        float given[4], radians[4];
    } cases[] = {{{60, 130, 45, 90}, {60 * kRad, 130 * kRad, 45 * kRad, 90 * kRad}},
                 {{90, 270, -270, 190}, {90 * kRad, -90 * kRad, 90 * kRad, -170 * kRad}},
                 {{-30, 10, 0, -90}, {-30 * kRad, 10 * kRad, 0, -90 * kRad}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.given[1]);
        Call("aimlimits", {Num(k.given[0]), Num(k.given[1]), Num(k.given[2]), Num(k.given[3])});
        EXPECT_NEAR(aim->mpAimDesc->minpitch, k.radians[0], 1e-5f);
        EXPECT_NEAR(aim->mpAimDesc->maxpitch, k.radians[1], 1e-5f);
        EXPECT_NEAR(aim->mfLimitLow, k.radians[2], 1e-5f);
        EXPECT_NEAR(aim->mfLimitHigh, k.radians[3], 1e-5f);
        EXPECT_EQ(aim->mbYawLimits, 1);
    }
    Call("aimlimits", {Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(aim->mbYawLimits, 0);
    *aim->mpAimDesc = kept;
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

// The manager's functions and its cameras' are reached through their tables only: each is named by its
// long name, which is no global, with the manager or after it.
TEST_F(PlayerMgrFrameTest, TheScriptFunctionsOfTheManagerAndItsCamerasAreReachedThroughTheirTablesOnly) {
    const VM::VarType* mgr = VM::GetVar(Cinder::Crc32("playermgr"));
    ASSERT_TRUE(mgr && mgr->type == VM::TYPE_TABLE);
    ASSERT_TRUE(m->slots[0].railCamera && m->slots[0].fixedCamera && m->slots[0].followCamera);
    const struct {
        VM::VMObject* table;
        const char *name, *longName;
    } cases[] = {
        {mgr->Object(), "getlife", "playermgr_getlife"},
        {mgr->Object(), "beam", "playermgr_beam"},
        {m->slots[0].railCamera->GetKestrelClass(), "setclosest", "railcam_setclosest"},
        {m->slots[0].fixedCamera->GetKestrelClass(), "setpos", "fixedcam_setpos"},
        {m->slots[0].followCamera->GetKestrelClass(), "reset", "ballnchain_reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longName);
        const VM::VarType* f = VM::GetTableVar(c.table, Cinder::Crc32(c.name));
        ASSERT_TRUE(f && f->type == VM::TYPE_FUNCTION);
        EXPECT_EQ(f->Object()->Function()->key, Cinder::Crc32(c.longName).Value());
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(c.longName)), nullptr) << "a global of the long name";
    }
    PlayerMgr::Destroy();
    for (const auto& c : cases)
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(c.longName)), nullptr) << c.longName << " outlives the manager";
}

// A restart while the join checks its spawn spot (the players go, the manager and the world stay) takes
// the check's box out of the world; the next join checks with its own and makes player 2.
TEST_F(PlayerMgrFrameTest, ARestartDuringTheJoinLeavesNoSpawnCheckBoxBehind) {
    HavokPhysics::Create(5000, -9.8f);
    hkpWorld* world = HavokPhysics::GetWorld();
    ControllerMgr::mpInstance->maPlayerInput[1] = mpInput2;
    auto join = [&] {
        PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("bare")), 0, 0, 2);
        SecondPresses(INPUT_BTN_A);
        Step();
        SecondPresses(0);
        Step();
    };
    auto inWorld = [&](const hkpPhantom* ph) {
        for (const hkpPhantom* x : world->getPhantoms())
            if (x == ph) return true;
        return false;
    };
    join();
    ASSERT_EQ(m->joinStep, 2u);
    const hkpPhantom* box = m->joinPhantom;
    ASSERT_TRUE(box && inWorld(box));
    PlayerMgr::DestroyPlayer();
    EXPECT_EQ(m->joinPhantom, nullptr);
    EXPECT_FALSE(inWorld(box)) << "the cut-short join's box is left in the world";
    PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("hero")), 0, 0, 1);
    join();
    ASSERT_EQ(m->joinStep, 2u);
    for (int i = 0; i < 30 && m->joinStep == 2; ++i)
        Step();
    EXPECT_EQ(m->joinStep, 3u);
    EXPECT_NE(PlayerMgr::GetPlayer(1), nullptr);
    PlayerMgr::DestroyPlayer();
    HavokPhysics::Destroy();
}

// A mission function run by the join may end the manager itself; the frame stops without touching it.
TEST_F(PlayerMgrFrameTest, TheJoinSurvivesAMissionFunctionThatEndsTheManager) {
    PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("bare")), 0, 0, 2);
    ControllerMgr::mpInstance->maPlayerInput[1] = mpInput2;
    DScriptMgr::AddFunction("p2made", -1, [](int, int) { PlayerMgr::Destroy(); }, nullptr);
    SecondPresses(INPUT_BTN_A);
    Step();
    SecondPresses(0);
    for (int i = 0; i < 30 && PlayerMgr::mpPlayerMgr; ++i)
        Step();
    EXPECT_EQ(PlayerMgr::mpPlayerMgr, nullptr);
    EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
    Step(); // a frame without a manager
}
} // namespace

} // namespace player_mgr_frame_test
