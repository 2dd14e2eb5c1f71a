// The player's own states: what the default state makes of the buttons, with and without control,
// the camera reset, random idles, animation-control objects, death, and beaming.
#include <cmath>

#include "anim/anim_key.h"
#include "anim/anim_track.h"
#include "character/grapple_target_component.h"
#include "core/eng_math.h"
#include "objects/path_mgr.h"
#include "character/ledge_component.h"
#include "player/animation_control_component.h"
#include "tests/player/player_scene.h"

namespace {

// Drives a player through single simulated frames and checks which state it and its person
// simulation end up in for given buttons, stick, abilities and surroundings. Tests build a hero,
// set flags or a person state by hand, step frames, then read the player's state, the person's
// state and the camera's record of the last mode and resets; the two states are separate and can
// differ for some frames. Button tests depend on frame order, since a press counts as new only
// after a frame without that button. The ledge tests add a path manager and build their own
// ledges, often asking the ledge state directly instead of stepping frames.
class PlayerStatesTest : public PlayerTest {
  protected:
    void TearDown() override {
        // Objects go before the base fixture is torn down: their destructor deletes components and
        // triggers, and as a member this vector would otherwise be emptied only after TearDown had
        // finished.
        mObjects.clear();
        PlayerTest::TearDown();
    }
    std::vector<std::unique_ptr<PlacedObject>> mObjects;
};

TEST_F(PlayerStatesTest, JumpAndWebShotAreBothTriedInOneFrame) {
    Player* p = Make("hero");
    p->mnAbilities = Player::AB_JUMP | Player::AB_WEBSHOT;
    // The player and its person each hold their own ability flags, so a test that sets them by
    // hand sets both.
    Person()->mnAbilityFlags = p->mnAbilities;
    Person()->mfAngle = 1.5707964f; // facing +z, the grapple target ahead
    Person()->CalcPlayerMtx();
    // While the player has control its own facing drives the person, so it has to agree or the
    // next frame could turn the hero away from the target.
    p->mfAngle = Person()->mfAngle;
    auto o = PlaceAt(0, 1);
    o->Add<GrappleTargetComponent>()->TurnOn();
    o->AddTrigger("player|interact", 2);
    mObjects.push_back(std::move(o));
    Frame();
    Frame(INPUT_BTN_A | INPUT_BTN_C);
    // The camera mode shows that the jump was tried, while the states below show that the web
    // shot, tried in the same frame, is what the hero ends in.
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
        // The state is entered after the settling frame, so that frame cannot change it before the
        // button is pressed.
        Person()->EnterState(c.state);
        Person()->ClrFlag(PSF_DOUBLE_JUMPED);
        // The camera serves all rows and remembers its last mode. Without this, the jump of the
        // first row could still be read in the second, where none is expected.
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
    // A facing unlike the stick's angle below (-1.57), so that 2.0 in the player can only have
    // come from the person.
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
    // The two facings are compared with each other, not with 0.5: what counts is that the person
    // follows the player.
    EXPECT_FLOAT_EQ(Person()->mfAngle, p->mfAngle);
}

TEST_F(PlayerStatesTest, ALookTapResetsTheCameraExceptTheFixedCamera) {
    for (u32 cls : {Key("testcamera"), Key("camerafixed")}) {
        SCOPED_TRACE(cls);
        TestCamera camera(cls);
        PlayerMgr::SetBaseCamera(&camera);
        Make("hero");
        Frame();
        // A tap is one frame with the button down and one with it up; holding it longer would lead
        // to look mode instead.
        Frame(INPUT_BTN_MINUS);
        Frame();
        EXPECT_EQ(camera.mnResets, cls == Key("camerafixed") ? 0 : 1);
        if (camera.mnResets) {
            EXPECT_EQ(camera.mnLastReset, 1);
        }
        // The test camera lives only for this pass of the loop, so the fixture's camera is put
        // back before the manager is left pointing at a destroyed one.
        PlayerMgr::SetBaseCamera(mpCamera);
    }
}

TEST_F(PlayerStatesTest, RandomIdlesComeOnlyWhileIdleAndUntouched) {
    Player* p = Make("idler"); // base time 0.5 s, no variance
    Person()->SetFlag(PSF_NO_GRAVITY); // no ground here: it stands where it is, idle
    Frame(INPUT_BTN_ONE);
    // Four frames of 0.125 s add up to exactly 0.5 in floating point, so the timer stands right at
    // the base time without having passed it; the fifth frame sets off the animation.
    for (int i = 0; i < 4; ++i)
        Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0.5f);
    Frame(0, 0, 0, 0.125f); // past the base time: an idle animation, the timer starts again
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
    EXPECT_EQ(Person()->mnState, PS_USERANIM) << "the idle animation plays as a user animation";
    Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0) << "not idle while it plays";
    // The end of the animation is staged by hand: the person leaves the user animation and is idle
    // again, from where the timer counts anew.
    Person()->ExitState();
    Person()->EnterState(PS_IDLE); // it has played
    Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0.125f);
    Frame(INPUT_BTN_ONE, 0, 0, 0.125f); // any input
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
    // Lets the timer gather 0.125 s first, so that the zero after the run begins is the run's
    // doing and not left over from the button press.
    Frame(0, 0, 0, 0.125f);
    Person()->EnterState(PS_RUN);
    Frame(0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(p->mfIdleTime, 0);
}

TEST_F(PlayerStatesTest, ZAtAnAnimationControlObjectStartsItAndALaterZCancelsIt) {
    Player* p = Make("hero");
    auto o = PlaceAt(1);
    auto* ac = o->Add<AnimationControlComponent>();
    ac->mnEnabled = 1;
    // Lets a later press of the button end the use of the object.
    ac->Params().exitOnButton = 1;
    o->AddTrigger("player|interact", 2);
    mObjects.push_back(std::move(o));
    // The player notes the object in reach during this frame, before any button; being near it
    // does not change the player's state yet.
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
    // The cancelling press leaves the state as it is in its own frame; the player is back in its
    // default state one frame later.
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

// The object steered is deleted (a script or a data unload deletes it whatever steers it), as the
// player takes it up or steers it: the player lets go of it and is back in its own state.
TEST_F(PlayerStatesTest, AnAnimationControlObjectDeletedWhileInUseIsLetGo) {
    enum When { TAKEN_UP, STEERED };
    for (When when : {TAKEN_UP, STEERED}) {
        SCOPED_TRACE(when);
        Player* p = Make("hero");
        auto o = PlaceAt(1);
        auto* ac = o->Add<AnimationControlComponent>();
        ac->mnEnabled = 1;
        o->AddTrigger("player|interact", 2);
        Frame();
        Frame(INPUT_BTN_Z);
        ASSERT_EQ(p->GetState(), Player::STATE_ANIMATION_CONTROL);
        // The first pass deletes the object right after the frame that took it up, the second
        // after a frame at rest and one in which the stick has already steered it.
        if (when == STEERED) {
            Frame();
            Frame(INPUT_DIR_LEFT);
            ASSERT_FLOAT_EQ(ac->mfDirX, -1);
        }
        // The object is held here and not in mObjects so that it can be deleted in mid-use. Its
        // destructor deletes the component the player points to, and the pointer must be null at
        // once, before another frame runs.
        o.reset();
        EXPECT_EQ(p->mpAnimationControl, nullptr);
        Frame(INPUT_DIR_LEFT); // the stick steers nothing
        Frame();
        Frame();
        EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    }
}

TEST_F(PlayerStatesTest, DeathSwitchesToTheDeadStateAndABeamBringsThePlayerBack) {
    Player* p = Make("hero");
    Frame();
    Person()->EnterState(PS_DEAD);
    p->mfAngle = 0.75f;
    // Death is set on the person alone; the player's state follows in this frame, and the person
    // still takes the player's facing.
    Frame();
    EXPECT_EQ(p->GetState(), Player::STATE_DEAD);
    EXPECT_FLOAT_EQ(Person()->mfAngle, 0.75f);

    const V_t to{{5, 0, -2}};
    p->Beam(&to, 1.5f);
    // The beam takes effect within the call: state, place and facing are checked without a frame
    // in between.
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    EXPECT_FLOAT_EQ(p->GetPos()->x, 5);
    EXPECT_FLOAT_EQ(p->mfAngle, 1.5f);
    EXPECT_TRUE(p->mnFlags & Player::PF_PLACED);
    EXPECT_EQ(p->mnHoldFacing, 1);
    EXPECT_EQ(mpCamera->mnResets, 1);
    // The beam resets the camera with 0, where the look tap resets it with 1.
    EXPECT_EQ(mpCamera->mnLastReset, 0);

    // The hold ends with the first frame the stick rests.
    Frame();
    EXPECT_FLOAT_EQ(p->mfAngle, 1.5f);
    EXPECT_EQ(p->mnHoldFacing, 0);
}

// ---- ledges ------------------------------------------------------------------------------------------

// A ledge along +x at height 3 and z 1, path times -5 to 5 (its x), registered with the path manager.
class PlayerLedgeTest : public PlayerStatesTest {
  protected:
    // Header and keys form one block, because the ledge is handed only the header's address and
    // has to reach the keys from there.
    struct Track {
        AnimTrack head;
        KeySplV keys[2];
    };
    void SetUp() override {
        PlayerStatesTest::SetUp();
        PathMgr::Create();
    }
    void TearDown() override {
        // Ledges are destroyed while the path manager they were registered with still exists.
        mLedges.clear();
        PathMgr::Destroy();
        PlayerStatesTest::TearDown();
    }
    LedgeComponent* Ledge(float z = 1) {
        auto t = std::make_unique<Track>();
        // The key size is given in units of four bytes, hence the division.
        t->head = AnimTrack{KEY_SPLV, u8(sizeof(KeySplV) / 4), 0, 0, 2, 0};
        const V_t a{{-5, 3, z}}, b{{5, 3, z}}, n{{0, 0, -1}};
        // The inner control points lie a third of the way in from each end, at x = -1.667 and
        // 1.667. Evenly spaced points make a cubic Bezier curve run at constant speed, so path
        // time equals x: time 2 is at x = 2. The normal points to -z, the side the hero hangs on.
        t->keys[0] = KeySplV{-5, a, a, V_t{{-5 + 10.0f / 3, 3, z}}, n};
        t->keys[1] = KeySplV{5, b, V_t{{5 - 10.0f / 3, 3, z}}, b, n};
        LedgeParams params{};
        params.startOn = 1;
        params.climbable = 1;
        params.mfGrabRadius = 0.5f;
        auto ledge = std::make_unique<LedgeComponent>(0, nullptr, &params);
        ledge->SetPath(&t->head);
        ledge->InitPath(1, &t->head);
        mTracks.push_back(std::move(t));
        mLedges.push_back(std::move(ledge));
        return mLedges.back().get();
    }
    // The hero (facing +z) in the air at x with its probe (1.7 up, 0.2 ahead) at height probeY and z 1.
    Player* Falling(float x, float probeY, u32 abilities = Player::AB_LEDGEGRAB | Player::AB_LEDGEMOVE | Player::AB_JUMP) {
        // For a probe at height 3 the hero stands at y = 3 - 1.7 = 1.3, and z = 0.8 + 0.2 puts the
        // probe on the ledge's line at z 1.
        Player* p = Make("hero", V_t{{x, probeY - 1.7f, 0.8f}});
        p->mnAbilities = abilities;
        Person()->mnAbilityFlags = abilities;
        Frame();
        // Facing and air state are set after the frame, which could otherwise turn the person to
        // the player's own facing or end the fall. Callers can then try the ledge without stepping
        // another frame.
        Person()->mfAngle = 1.5707964f;
        Person()->EnterState(PS_AIR);
        return p;
    }
    // Declared before the ledges, so destroyed after them: the ledges are given these tracks by
    // address. Tests that clear mLedges leave the tracks alone.
    std::vector<std::unique_ptr<Track>> mTracks;
    std::vector<std::unique_ptr<LedgeComponent>> mLedges;
};

TEST_F(PlayerLedgeTest, AFallingHeroCatchesTheLedgeItsProbePasses) {
    // The grab radius is 0.5, so a probe a metre below the edge is well out of reach.
    const struct {
        const char* what;
        float probeY;
        u32 abilities;
        bool caught;
    } cases[] = {
        {"probe at the edge", 3, Player::AB_LEDGEGRAB | Player::AB_LEDGEMOVE, true},
        {"probe a metre below", 2, Player::AB_LEDGEGRAB | Player::AB_LEDGEMOVE, false},
        {"without the ability", 3, Player::AB_LEDGEMOVE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ledge();
        Player* p = Falling(0, c.probeY, c.abilities);
        EXPECT_EQ(p->mStateLedge.TryLedge(1.0f / 60), c.caught ? 1 : 0);
        EXPECT_EQ(p->GetState() == Player::STATE_LEDGE, c.caught);
        EXPECT_EQ(Person()->mnState == PS_LEDGE, c.caught);
        // Each row builds a ledge in the same place; one left over could be caught in the next
        // row.
        mLedges.clear();
    }
}

TEST_F(PlayerLedgeTest, AGrabNearAnEndIsMovedInByTheBallRadius) {
    Ledge();
    // The probe is 0.1 from the end at x = -5, nearer than the ball radius, so the grab point has
    // to move inwards.
    Player* p = Falling(-4.9f, 3);
    ASSERT_EQ(p->mStateLedge.CheckForLedge(PersonSim::LEDGE_GRAB), 1);
    EXPECT_NEAR(p->mStateLedge.mvGrabPos.x, -5 + Person()->GetBallRadius(), 1e-4f);
    EXPECT_NEAR(p->mStateLedge.mvGrabPos.y, 3, 1e-4f);
    // at right angles to the ledge, on the ground plane
    EXPECT_NEAR(std::fabs(p->mStateLedge.mvGrabDir.z), 1, 1e-4f);
    EXPECT_NEAR(p->mStateLedge.mvGrabDir.y, 0, 1e-6f);
}

TEST_F(PlayerLedgeTest, TheLedgeJustLeftIsNotCaughtAgainForHalfASecondButAnotherIs) {
    LedgeComponent* first = Ledge();
    Player* p = Falling(0, 3);
    ASSERT_EQ(p->mStateLedge.TryLedge(1.0f / 60), 1);
    // jump from the ledge: the regrab delay starts
    Frame(INPUT_BTN_A);
    EXPECT_NEAR(p->mStateLedge.mfRegrabDelay, 0.5f, 1e-6f);
    // Back to falling by hand, without a frame, so the regrab delay is still the full 0.5 s.
    Person()->EnterState(PS_AIR);
    p->SwitchToState(Player::STATE_PERSON);
    EXPECT_EQ(p->mStateLedge.CheckForLedge(PersonSim::LEDGE_GRAB), 0) << "the same ledge at once";
    // TryLedge counts the delay down by the time it is given: 0.5 - 0.3 leaves 0.2 and the ledge
    // is refused, then 0.25 more uses it up and the same call catches it.
    EXPECT_EQ(p->mStateLedge.TryLedge(0.3f), 0);
    EXPECT_EQ(p->mStateLedge.TryLedge(0.25f), 1) << "half a second later";
    EXPECT_EQ(p->mStateLedge.mpLedge, first);
    // another ledge in the same place is caught within the delay (the first switched off)
    p->mStateLedge.mfRegrabDelay = 0.5f;
    Person()->ExitState();
    Person()->EnterState(PS_AIR);
    p->SwitchToState(Player::STATE_PERSON);
    first->TurnOff();
    LedgeComponent* second = Ledge();
    EXPECT_EQ(p->mStateLedge.CheckForLedge(PersonSim::LEDGE_GRAB), 1);
    EXPECT_EQ(p->mStateLedge.mpLedge, second);
}

TEST_F(PlayerLedgeTest, JumpWithTheStickPulledBackLetsGoAndTheDefaultStateReturnsLater) {
    Ledge();
    Player* p = Falling(0, 3);
    ASSERT_EQ(p->mStateLedge.TryLedge(1.0f / 60), 1);
    // An angle of 1.5 pi with full deflection is the stick pulled back.
    Frame(INPUT_BTN_A, 1.5f * 3.1415927f, 1);
    EXPECT_EQ(Person()->mnState, PS_AIR) << "let go";
    EXPECT_EQ(p->GetState(), Player::STATE_LEDGE);
    // The person falls at once, but the player keeps its ledge state for a while: six frames of
    // 0.03 s make 0.18 s, and the seventh, at 0.21 s, brings the default state back.
    for (int i = 0; i < 6; ++i)
        Frame(0, 0, 0, 0.03f);
    EXPECT_EQ(p->GetState(), Player::STATE_LEDGE) << "0.18 s";
    Frame(0, 0, 0, 0.03f);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON) << "0.21 s";
}

// Locked movement and look mode take the stick from the hanging hero, not the jump button.
TEST_F(PlayerLedgeTest, TheJumpButtonClimbsOrLetsGoAlsoWithMovementLockedOrInLookMode) {
    const struct {
        const char* what;
        bool locked;
        bool pulledBack;
        PersonState after;
    } cases[] = {
        {"locked, stick back: lets go", true, true, PS_AIR},
        {"locked, stick at rest: climbs", true, false, PS_JUMP},
        {"look mode, stick back: lets go", false, true, PS_AIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ledge();
        Player* p = Falling(0, 3);
        ASSERT_EQ(p->mStateLedge.TryLedge(1.0f / 60), 1);
        u32 held = 0;
        if (c.locked) {
            p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
        } else {
            held = INPUT_BTN_MINUS; // held past a quarter second: look mode
            for (int i = 0; i < 20; ++i)
                Frame(held);
            ASSERT_TRUE(p->mnFlags & Player::PF_LOOK_MODE);
        }
        // One more frame lets the lock or the look mode show as lost control, with the hero still
        // hanging, before the jump button is tried.
        Frame(held);
        ASSERT_TRUE(p->mnFlags & Player::PF_NO_CONTROL);
        ASSERT_EQ(Person()->mnState, PS_LEDGE);
        // The look button stays held, so look mode does not end in the very frame that tests the
        // jump button.
        Frame(held | INPUT_BTN_A, c.pulledBack ? 1.5f * 3.1415927f : 0, c.pulledBack ? 1 : 0);
        EXPECT_EQ(Person()->mnState, c.after);
        // Climbing and letting go both start the delay that keeps the ledge from being caught
        // again at once.
        EXPECT_NEAR(p->mStateLedge.mfRegrabDelay, 0.5f, 1e-6f);
        mLedges.clear();
    }
}

TEST_F(PlayerLedgeTest, WithoutLedgeMoveTheStickIsNotGivenToTheHangingHero) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "ledgemove" : "no ledgemove");
        Ledge();
        const u32 abilities = Player::AB_LEDGEGRAB | Player::AB_JUMP | (move ? u32(Player::AB_LEDGEMOVE) : 0u);
        Player* p = Falling(0, 3, abilities);
        // Cleared first, so that a zero or a one after the frame tells whether the stick was
        // passed on in it.
        Person()->mfLedgeStickAmount = 0;
        ASSERT_EQ(p->mStateLedge.TryLedge(1.0f / 60), 1);
        Frame(0, 0, 1); // the stick to the right
        EXPECT_NEAR(Person()->mfLedgeStickAmount, move ? 1.0f : 0.0f, 1e-5f);
        mLedges.clear();
    }
}

} // namespace
