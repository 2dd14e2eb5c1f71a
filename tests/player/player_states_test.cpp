// The player's own states: what the default state makes of the buttons, with and without control,
// the camera reset, random idles, animation-control objects, death, and beaming.
#include "core/eng_math.h"
#include "objects/animation_control_component.h"
#include "tests/player/player_scene.h"

namespace {

class PlayerStatesTest : public PlayerTest {
  protected:
    void TearDown() override {
        mObjects.clear();
        PlayerTest::TearDown();
    }
    std::vector<std::unique_ptr<PlacedObject>> mObjects;
};

TEST_F(PlayerStatesTest, JumpAndWebShotAreBothTriedInOneFrame) {
    Player* p = Make("hero");
    p->mnAbilities = Player::AB_JUMP | Player::AB_WEBSHOT;
    Frame();
    Frame(INPUT_BTN_A | INPUT_BTN_C);
    EXPECT_EQ(mpCamera->GetLastPlayerMode(), PLAYERMODE_JUMP);
    EXPECT_EQ(Person()->mnState, PS_WEBSHOT);
    EXPECT_EQ(p->GetState(), Player::STATE_WEBSHOT);
}

TEST_F(PlayerStatesTest, AJumpNeedsTheAbilityAndInTheAirTheDoubleJump) {
    const struct {
        const char* what;
        u32 abilities;
        PersonState state;
        bool jumps;
    } cases[] = {
        {"on the ground", Player::AB_JUMP, PS_IDLE, true},
        {"without the ability", 0, PS_IDLE, false},
        {"in the air", Player::AB_JUMP, PS_JUMP, false},
        {"in the air, double", Player::AB_JUMP | Player::AB_DOUBLEJUMP, PS_JUMP, true},
        {"interacting", Player::AB_JUMP, PS_INTERACT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player* p = Make("hero");
        p->mnAbilities = c.abilities;
        Frame();
        Person()->EnterState(c.state);
        Person()->ClrFlag(PSF_DOUBLE_JUMPED);
        mpCamera->DoAction(PLAYERMODE_NONE);
        Frame(INPUT_BTN_A);
        EXPECT_EQ(mpCamera->GetLastPlayerMode() == PLAYERMODE_JUMP, c.jumps);
    }
}

TEST_F(PlayerStatesTest, WithoutControlTheFacingFollowsThePersonAndNoAbilityStarts) {
    Player* p = Make("hero");
    p->mnAbilities = Player::AB_JUMP | Player::AB_WEBSHOT | Player::AB_ATTACK | Player::AB_RUN;
    p->AddAttack(int(Key("punch")));
    p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
    Frame();
    Person()->mfAngle = 2.0f;
    Frame(INPUT_BTN_A | INPUT_BTN_C | INPUT_BTN_B, -1.5707964f, 1);
    EXPECT_FLOAT_EQ(p->mfAngle, 2.0f);
    EXPECT_EQ(Person()->mnState, PS_IDLE);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    EXPECT_NE(mpCamera->GetLastPlayerMode(), PLAYERMODE_JUMP);
    EXPECT_TRUE(p->mnFlags & Player::PF_CAMERA_STEERED);

    // With control back the player's facing drives the person.
    p->mnFlags &= ~u32(Player::PF_MOVEMENT_LOCKED);
    p->mfAngle = 0.5f;
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(Person()->mfAngle, p->mfAngle);
}

TEST_F(PlayerStatesTest, ALookTapResetsTheCameraExceptTheFixedCamera) {
    for (u32 cls : {Key("testcamera"), Key("camerafixed")}) {
        SCOPED_TRACE(cls);
        TestCamera camera(cls);
        PlayerMgr::SetBaseCamera(&camera);
        Make("hero");
        Frame();
        Frame(INPUT_BTN_MINUS);
        Frame();
        EXPECT_EQ(camera.mnResets, cls == Key("camerafixed") ? 0 : 1);
        if (camera.mnResets) {
            EXPECT_EQ(camera.mnLastReset, 1);
        }
        PlayerMgr::SetBaseCamera(mpCamera);
    }
}

TEST_F(PlayerStatesTest, RandomIdlesComeOnlyWhileIdleAndUntouched) {
    Player* p = Make("idler"); // base time 0.5 s, no variance
    Frame(INPUT_BTN_ONE);
    for (int i = 0; i < 4; ++i)
        Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0.5f);
    Frame(0, 0, 0, 0.125f); // past the base time: an idle animation, the timer starts again
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
    Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0.125f);
    Frame(INPUT_BTN_ONE, 0, 0, 0.125f); // any input
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
    Frame(0, 0, 0, 0.125f);
    Person()->EnterState(PS_RUN);
    Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
}

TEST_F(PlayerStatesTest, ZAtAnAnimationControlObjectStartsItAndALaterZCancelsIt) {
    Player* p = Make("hero");
    auto o = PlaceAt(1);
    auto* ac = o->Add<AnimationControlComponent>();
    ac->mnCancel = 1;
    o->AddTrigger("player|interact", 2);
    mObjects.push_back(std::move(o));
    Frame();
    EXPECT_EQ(p->mpAnimationControl, ac);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);

    Frame(INPUT_BTN_Z);
    EXPECT_EQ(p->GetState(), Player::STATE_ANIMATION_CONTROL);
    EXPECT_EQ(ac->mnInUse, 1);
    EXPECT_EQ(ac->mpPlayer, p);
    Frame(INPUT_BTN_Z); // still held: the starting press is no cancel
    Frame(INPUT_DIR_LEFT);
    EXPECT_EQ(p->GetState(), Player::STATE_ANIMATION_CONTROL);
    EXPECT_FLOAT_EQ(ac->mfDirX, -1);

    Frame(INPUT_BTN_Z); // a new press cancels
    EXPECT_EQ(p->GetState(), Player::STATE_ANIMATION_CONTROL);
    Frame();
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    EXPECT_EQ(ac->mnInUse, 0);
    EXPECT_EQ(p->mpAnimationControl, nullptr);

    // In the air nothing starts.
    Frame();
    Person()->EnterState(PS_AIR);
    Frame(INPUT_BTN_Z);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
}

TEST_F(PlayerStatesTest, DeathSwitchesToTheDeadStateAndABeamBringsThePlayerBack) {
    Player* p = Make("hero");
    Frame();
    Person()->EnterState(PS_DEAD);
    p->mfAngle = 0.75f;
    Frame();
    EXPECT_EQ(p->GetState(), Player::STATE_DEAD);
    EXPECT_FLOAT_EQ(Person()->mfAngle, 0.75f);

    const V_t to{{5, 0, -2}};
    p->Beam(&to, 1.5f);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    EXPECT_FLOAT_EQ(p->GetPos()->x, 5);
    EXPECT_FLOAT_EQ(p->mfAngle, 1.5f);
    EXPECT_TRUE(p->mnFlags & Player::PF_PLACED);
    EXPECT_EQ(p->mnHoldFacing, 1);
    EXPECT_EQ(mpCamera->mnResets, 1);
    EXPECT_EQ(mpCamera->mnLastReset, 0);

    // The hold ends with the first frame the stick rests.
    Frame();
    EXPECT_FLOAT_EQ(p->mfAngle, 1.5f);
    EXPECT_EQ(p->mnHoldFacing, 0);
}

} // namespace
