// The movement abilities of the person: the glide (steering, time limit, the double-jump window,
// wind, landing), the wall jump (refusals, the same wall, stalling and falling off, the kick) and the
// free-form push box (its frame, the push force, the sliding sound's start, persistence, and the
// person's push state from the approach to the deferred idle callback), the web shot (target choice,
// the flying tip, zip, release, the swing's set-up and coasting, the line's ribbons) and the struggle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "anim/anim_ctrl2.h"
#include "anim/anim_dataset.h"
#include "anim/anim_key.h"
#include "character/grapple_target_component.h"
#include "character/push_box_component.h"
#include "character/struggle_component.h"
#include "core/dataset.h"
#include "core/endian.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"
#include "objects/animator_component.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "character/player_input.h"
#include "player/player_states.h"
#include "objects/zone_properties.h"
#include "tests/character/person_state_fixture.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace person_abilities_test {

namespace {

using namespace person_states;

// Headings in these tests are radians in the x-z plane, measured as atan2(z, x): 0 faces +x, kPi /
// 2 faces +z, and a turn to the left, toward -z, lowers the angle.
constexpr float kPi = float(M_PI);
// The frame length the frame counts below are worked out with: 30 frames are one second, so 90
// frames read as three seconds and 15 as half a second. LaunchTest steps the physics world at its
// own 1/60 and passes that to Frame itself.
constexpr float kDt = 1.0f / 30;

// The persons here are put into a situation by hand rather than played into it. A test writes the
// motion model's inAir and hover, enters a state, and then writes the fields that the ability
// reads, such as velocity, angle or jump phase. The order matters, because the abilities look at
// those values at the moment they are asked for.
class PersonAbilitiesTest : public PersonStateTest {
  protected:
    // A person of its own descriptor: the walker's with the changes made to `desc`.
    PersonSim* MakeWith(PersonSimDesc& desc) {
        desc = *Desc("walker");
        PersonSim* p = Make();
        return p;
    }
    // The person keeps the bare pointer, so the descriptor must outlive its use. That is why the
    // tests pass the fixture's mDesc and not a local. In a test that loops over cases, persons of
    // earlier rounds still point at the same mDesc and would see the values of the later rounds.
    static void UseDesc(PersonSim* p, const PersonSimDesc* d) { p->mpDesc = d; }
    // In the air, gliding.
    static void StartGlide(PersonSim* p) {
        // Both are set before the glide is asked for: DoGlide refuses a person whose motion model
        // says it is on the ground, and hover keeps it from falling to a landing during a long
        // glide.
        Loco(p)->inAir = 1;
        Loco(p)->hover = true;
        Enter(p, PS_AIR);
        // An ASSERT in a helper returns only from the helper, not from the test that called it.
        // After a failed start the test therefore runs on, and its later failures follow from this
        // one.
        ASSERT_EQ(p->DoGlide(), 1);
        ASSERT_EQ(p->mnState, PS_GLIDE);
    }
    // In the air at speed 3 into a wall ahead (its normal -x), the wall jump started; hovering: held
    // in the air by the motion model.
    PersonSim* IntoWall(bool hover) {
        PersonSim* p = Make();
        Loco(p)->inAir = 1;
        Loco(p)->hover = hover;
        Enter(p, PS_AIR);
        p->mvVelocity = V_t{{3, 0, 0}};
        V_t n{{-1, 0, 0}};
        // EXPECT and not ASSERT, because gtest's fatal checks work only in functions returning
        // void. Callers that depend on the start assert PS_WALLJUMP themselves.
        EXPECT_EQ(p->DoWallJump(&n), 1);
        return p;
    }
    // Tests copy the walker's descriptor into this one, change the rows they are about and hand it
    // over with UseDesc, so the shared descriptor in the manager stays unchanged for the other
    // tests.
    PersonSimDesc mDesc{};
};

// ---- glide -------------------------------------------------------------------------------------------

TEST_F(PersonAbilitiesTest, GlideSteeringTurnsAndSetsTheForwardShareByTheStick) {
    // The expected shares fit (1 + forward part of the stick) / 2, times the stick's length. Full
    // left has no forward part: (1 + 0) / 2 = 0.5. Half a stick ahead gives (1 + 0.5) / 2 * 0.5 =
    // 0.375. A little left gives (1 + 0.968) / 2 = 0.984, its length being almost 1.
    const struct {
        const char* what;
        V_t move;     // the person faces +x; its left is -z
        float share;  // of the glide's forward speed
        int loopMove; // after a forward glide loop
        int turn;     // -1 left (angle falls), 0 none, 1 right
    } cases[] = {
        {"ahead", {{1, 0, 0}}, 1.0f, 46, 0},
        {"back", {{-1, 0, 0}}, 0.0f, 46, 0},
        {"full left", {{0, 0, -1}}, 0.5f, 47, -1},
        {"full right", {{0, 0, 1}}, 0.5f, 48, 1},
        {"a little left: no turn, the loop kept", {{0.968f, 0, -0.25f}}, 0.984f, 48, 0},
        {"half a stick ahead", {{0.5f, 0, 0}}, 0.375f, 46, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        StartGlide(p);
        p->mfFrameTime = kDt;
        p->mnGlideLoopMove = 48;
        const V_t ahead{{1, 0, 0}};
        // Each round begins with loop move 48. Rows that expect another move first steer ahead
        // once, so they start from the forward loop. The row a little to the left skips that call,
        // and its 48 shows that a slight stick leaves the running loop alone.
        if (c.loopMove != 48) p->SetGlideDirection(&ahead);
        // The facing goes back to +x after the preparing call, since the table's stick directions
        // are relative to +x and the turn is measured from 0.
        p->mfAngle = 0;
        p->SetGlideDirection(&c.move);
        EXPECT_NEAR(p->mfGlideSpeedFactor, c.share, 0.01f);
        EXPECT_EQ(p->mnGlideLoopMove, c.loopMove);
        // SetGlideDirection turns by one frame's worth of the turn speed at most, taken from
        // mfFrameTime, so the expected change is glideTurnSpeed / 30, with the sign from the
        // table.
        const float turn = Desc("walker")->glideTurnSpeed * kDt;
        EXPECT_NEAR(p->mfAngle, float(c.turn) * turn, 1e-5f);
    }
}

// Two rounds over the same steps. Without a limit the glide is still running after 90 frames and
// ends only through StopGlide, and a new one may start at once. With a limit of 2 it ends by
// itself, and the next one is refused until the person has gone through the landing state.
TEST_F(PersonAbilitiesTest, AGlideLastsUntilLetGoOrItsTimeLimitAfterWhichNoneStartsBeforeLanding) {
    const struct {
        const char* what;
        float maxtime; // 0: none
    } cases[] = {{"no time limit: lasts until the button is let go", 0}, {"a limit of two seconds", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        mDesc = *Desc("walker");
        mDesc.maxtime = c.maxtime;
        // The changed descriptor is in place before the glide starts, so the whole glide runs
        // under the limit being tested.
        UseDesc(p, &mDesc);
        StartGlide(p);
        if (c.maxtime == 0) {
            for (int i = 0; i < 90; ++i)
                Frame(p);
            EXPECT_EQ(p->mnState, PS_GLIDE) << "three seconds on";
            p->StopGlide();
            // StopGlide begins the way out and does not change the state itself, so the frames
            // have to run on. A count below the limit of 200 means that the state was really left
            // and the loop did not just run out.
            EXPECT_LT(RunWhileIn(p, PS_GLIDE, 200), 200);
        } else {
            const int frames = RunWhileIn(p, PS_GLIDE, 300);
            // For the limit of 2 s this allows from 60 frames up to 104: not a frame before the
            // limit, and less than 1.5 s on top of it for the glide's way out.
            EXPECT_GE(frames * kDt, c.maxtime);
            EXPECT_LT(frames * kDt, c.maxtime + 1.5f) << "stops after its time (and the glide's way out)";
        }
        EXPECT_EQ(p->mnState, PS_AIR) << "out of the glide into the air";
        if (c.maxtime == 0) {
            EXPECT_EQ(p->DoGlide(), 1) << "a new glide at once";
            continue;
        }
        EXPECT_EQ(p->DoGlide(), 0) << "spent until landing";
        // Entering PS_LAND is what gives the glide back. Going from the air state to the air state
        // alone would leave it spent.
        Enter(p, PS_LAND);
        Enter(p, PS_AIR);
        EXPECT_EQ(p->DoGlide(), 1);
    }
}

// With a jump duration of 1, the jump time reads directly as a share of the jump. Rising at 0.2 is
// refused, falling at 0.5 is still refused, and falling at 0.75 glides, so the double-jump window
// closes somewhere after 0.5 and no later than 0.75. A refusal leaves the person in PS_JUMP, where
// the button can still serve the double jump.
TEST_F(PersonAbilitiesTest, TheButtonGoesToTheDoubleJumpInsideItsWindow) {
    PersonSim* p = Make();
    Loco(p)->inAir = 1;
    Enter(p, PS_JUMP);
    p->mfJumpDuration = 1;
    p->mnJumpPhase = 0;
    p->mfJumpTime = 0.2f;
    EXPECT_EQ(p->DoGlide(), 0) << "rising";
    p->mnJumpPhase = 1;
    p->mfJumpTime = 0.5f;
    EXPECT_EQ(p->DoGlide(), 0) << "inside the double-jump window";
    EXPECT_EQ(p->mnState, PS_JUMP);
    p->mfJumpTime = 0.75f;
    EXPECT_EQ(p->DoGlide(), 1) << "past the window";
    EXPECT_EQ(p->mnState, PS_GLIDE);
}

// A person glides only in the air: a jump held down on the ground at once (a lift's plate over the head)
// falls by its phase but stands on the ground, and gives no glide; nor does the air state on the ground.
TEST_F(PersonAbilitiesTest, NoGlideStartsOnTheGround) {
    for (const int state : {PS_JUMP, PS_AIR}) {
        SCOPED_TRACE(state == PS_JUMP ? "a falling jump" : "the air state");
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        Enter(p, state);
        // Phase 1 and time 0.75 are the values with which a jump does allow a glide, so the ground
        // is the one reason left for the refusal. Setting inAir and asking again with nothing else
        // changed proves it.
        p->mfJumpDuration = 1;
        p->mnJumpPhase = 1;
        p->mfJumpTime = 0.75f;
        EXPECT_EQ(p->DoGlide(), 0);
        EXPECT_EQ(p->mnState, state);
        Loco(p)->inAir = 1;
        EXPECT_EQ(p->DoGlide(), 1) << "off the ground it glides";
    }
}

TEST_F(PersonAbilitiesTest, WindCarriesTheGlideUpToItsSpeedAndLeavingItTheDriftDecays) {
    PersonSim* p = Make();
    mDesc = *Desc("walker");
    mDesc.flags |= PERSON_GLIDE_USE_WIND;
    UseDesc(p, &mDesc);
    HookContainer* c = Container(); // its forward axis +z: the wind blows along +z
    // Gain per second, then top speed. One second gives 2 * 1 = 2; another would give 4 but is
    // capped at 3; half a second out of the wind takes off 2 * 0.5 = 1, which leaves 2.
    const WindZoneParams params{2, 3};
    WindZoneComponent wind(0, c, &params);
    StartGlide(p);
    p->SetWind(&wind);
    for (int i = 0; i < 30; ++i)
        Frame(p);
    EXPECT_NEAR(p->mvGlideWindVelocity.z, 2.0f, 0.01f) << "two units a second gained in a second";
    for (int i = 0; i < 30; ++i)
        Frame(p);
    EXPECT_NEAR(p->mvGlideWindVelocity.z, 3.0f, 0.01f) << "up to the zone's speed";
    // Leaving the zone also takes the pointer to it away from the person, which has to happen
    // before the zone, a local of this test, goes out of scope.
    p->SetWind(nullptr);
    for (int i = 0; i < 15; ++i)
        Frame(p);
    EXPECT_NEAR(p->mvGlideWindVelocity.z, 2.0f, 0.01f) << "out of the wind, it falls at the zone's rate";
    EXPECT_NEAR(p->mvGlideWindVelocity.x, 0.0f, 1e-5f);
    EXPECT_EQ(p->mnState, PS_GLIDE);
}

// The frames before the landing let the glide get under way. In the second round StopGlide has
// been called, but the person is still inside PS_GLIDE on its way out, so the landing has to be
// noticed in that part of the glide as well.
TEST_F(PersonAbilitiesTest, LandingEndsTheGlideWhereverItIs) {
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "while stopping" : "while gliding");
        PersonSim* p = Make();
        StartGlide(p);
        Frame(p);
        Frame(p);
        if (stopping) p->StopGlide();
        Frame(p);
        // Touching down takes both changes: the motion model reports ground, and it no longer
        // holds the person up. One frame later the person must be landing.
        Loco(p)->inAir = 0;
        Loco(p)->hover = false;
        Frame(p);
        EXPECT_EQ(p->mnState, PS_LAND);
    }
}

// ---- wall jump ---------------------------------------------------------------------------------------

TEST_F(PersonAbilitiesTest, AWallJumpNeedsSpeedAFacingIntoTheWallAndANewWall) {
    const V_t wall{{-1, 0, 0}}; // out of a wall ahead of a person facing +x
    const struct {
        const char* what;
        V_t velocity;
        float angle;
        bool starts;
    } cases[] = {
        {"fast, facing the wall", {{3, 0, 0}}, 0, true},
        {"too slow", {{1.9f, 0, 0}}, 0, false},
        {"along the wall", {{0, 0, 3}}, kPi / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        Loco(p)->inAir = 1;
        Enter(p, PS_AIR);
        p->mvVelocity = c.velocity;
        p->mfAngle = c.angle;
        V_t n = wall;
        EXPECT_EQ(p->DoWallJump(&n), c.starts ? 1 : 0);
        EXPECT_EQ(p->mnState, c.starts ? PS_WALLJUMP : PS_AIR);
    }
    PersonSim* p = Make();
    Loco(p)->inAir = 1;
    Enter(p, PS_AIR);
    V_t n = wall;
    p->mvVelocity = V_t{{3, 0, 0}};
    ASSERT_EQ(p->DoWallJump(&n), 1);
    Enter(p, PS_AIR);
    // Speed and facing are written again because the first wall jump may have changed them. With
    // both good enough for a start, the only thing that can refuse this one is that the wall is
    // the same as before.
    p->mvVelocity = V_t{{3, 0, 0}};
    p->mfAngle = 0;
    EXPECT_EQ(p->DoWallJump(&n), 0) << "the same wall again before landing";
    Enter(p, PS_LAND);
    Enter(p, PS_AIR);
    p->mvVelocity = V_t{{3, 0, 0}};
    p->mfAngle = 0;
    EXPECT_EQ(p->DoWallJump(&n), 1) << "after landing";
}

// The wall jump is followed by its phase number: 300 is the stall after the catch, and when it
// ends the person is still in PS_WALLJUMP but pushed off the wall, its facing locked. The state
// gives way to PS_AIR some frames later, and the lock goes with it.
TEST_F(PersonAbilitiesTest, WithoutAJumpThePersonStallsThenFallsOffAwayFromTheWall) {
    PersonSim* p = IntoWall(true);
    ASSERT_EQ(p->mnState, PS_WALLJUMP);
    int frames = 0;
    // The frame limit makes a phase that never comes a failed check after the loop instead of an
    // endless test. The loops of this kind further down work the same way.
    while (p->mnWallJumpPhase != 300 && frames < 100)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnWallJumpPhase, 300) << "caught, then stalling";
    int stall = 0;
    while (p->mnWallJumpPhase == 300 && stall < 100)
        Frame(p), ++stall;
    // The stall is counted in whole frames, so it can differ from the descriptor's time by up to
    // about a frame; a frame and a half is 0.05 s.
    EXPECT_NEAR(stall * kDt, Desc("walker")->walljumpstalltime, kDt * 1.5f);
    EXPECT_TRUE(p->TstFlag(PSF_FACING_LOCKED));
    EXPECT_NEAR(Loco(p)->change.x, -1.0f, 1e-5f) << "a push of one unit of velocity away from the wall";
    EXPECT_NEAR(Loco(p)->change.z, 0.0f, 1e-5f);
    EXPECT_LT(RunWhileIn(p, PS_WALLJUMP, 100), 100);
    EXPECT_EQ(p->mnState, PS_AIR);
    EXPECT_FALSE(p->TstFlag(PSF_FACING_LOCKED));
}

TEST_F(PersonAbilitiesTest, AJumpAskedWhileCatchingKicksOffOnceCaught) {
    PersonSim* p = IntoWall(true);
    ASSERT_EQ(p->mnState, PS_WALLJUMP);
    int frames = 0;
    while (p->mnWallJumpPhase != 200 && frames < 100)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnWallJumpPhase, 200);
    // The jump is asked for in phase 200, before the catch is complete. The request must be
    // remembered and take effect afterwards; a request that counted only in the frame it was made
    // would end in the stall instead.
    p->SetDoWallJump(1);
    EXPECT_LT(RunWhileIn(p, PS_WALLJUMP, 100), 100);
    ASSERT_EQ(p->mnState, PS_JUMP) << "kicked off into a jump";
    // Facing away from a wall ahead of +x is a half turn, and kPi and -kPi are the same heading,
    // so only the size is compared.
    EXPECT_NEAR(std::fabs(p->mfAngle), kPi, 1e-4f) << "facing away from the wall";
    const float h = Desc("walker")->walljumphorizontalspeed;
    EXPECT_NEAR(p->mvJumpPush.x, -h, 1e-4f);
    EXPECT_NEAR(p->mvJumpPush.z, 0, 1e-4f);
    // The freeze time starts with the kick-off, and by the time the test looks at it at most a
    // frame or so has been counted off.
    EXPECT_NEAR(p->mfWallJumpLockTime, Desc("walker")->walljumpfreezetime, kDt * 1.5f);
}

// The facing held while falling off the wall goes with the state, whatever ends it; a kick-off keeps it
// into the jump until the freeze time runs out.
TEST_F(PersonAbilitiesTest, LeavingTheWallJumpLetsGoOfTheFacingUnlessKickingOff) {
    for (const int next : {PS_HIT, PS_KNOCKBACK, PS_USERANIM}) {
        SCOPED_TRACE(next);
        PersonSim* p = IntoWall(true);
        int frames = 0;
        // Runs past the catch and the stall to the fall from the wall, the stretch in which the
        // facing is locked, so that each of the three states interrupts it exactly there.
        while (!p->TstFlag(PSF_FACING_LOCKED) && frames < 100)
            Frame(p), ++frames;
        ASSERT_EQ(p->mnState, PS_WALLJUMP) << "falling off the wall";
        ASSERT_TRUE(p->TstFlag(PSF_FACING_LOCKED));
        Enter(p, next);
        Enter(p, PS_IDLE);
        EXPECT_FALSE(p->TstFlag(PSF_FACING_LOCKED));
        p->SetAngle(1.0f, 1);
        EXPECT_NEAR(p->mfAngle, 1.0f, 1e-5f) << "the person turns again";
    }
    PersonSim* p = IntoWall(true);
    // Here the jump is requested straight after the start, even before the catching phase, and it
    // still leads to a kick-off.
    p->SetDoWallJump(1);
    EXPECT_LT(RunWhileIn(p, PS_WALLJUMP, 100), 100);
    ASSERT_EQ(p->mnState, PS_JUMP);
    EXPECT_TRUE(p->TstFlag(PSF_FACING_LOCKED)) << "kicked off: held through the freeze time";
}

// ---- push box ----------------------------------------------------------------------------------------

class PushBoxTest : public PersonAbilitiesTest {
  protected:
    // A box with its origin at `at`, a footprint of 0.5 either way, the pusher 0.3 off its side.
    PushBoxFreeFormComponent* Box(V_t at = {}) {
        // Builds the container first and places it by the translation in row 3, then makes the
        // component on it. The vector owns the component; the pointer returned is good until the
        // vector is cleared, which one test does on purpose.
        HookContainer* c = Container();
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        c->SetLocalMtx(&m);
        c->Beam(&m);
        PushBoxFreeFormParams params{};
        params.isactive = 1;
        params.halflength = 0.5f;
        params.interactdist = 2;
        params.grabdist = 0.3f;
        boxes.push_back(std::make_unique<PushBoxFreeFormComponent>(0, c, &params));
        boxes.back()->TurnOn();
        return boxes.back().get();
    }
    void TearDown() override {
        // Persons go before the boxes, so a person still pushing lets go of a box that exists.
        // mbCreated skips a person that a test has already destroyed. The base fixture's cleanup
        // comes last.
        for (PersonSim* p : persons)
            if (p->mbCreated) p->Destroy();
        boxes.clear();
        PersonAbilitiesTest::TearDown();
    }
    std::vector<std::unique_ptr<PushBoxFreeFormComponent>> boxes;
};

TEST_F(PushBoxTest, ThePusherStandsOffTheBoxsEdgeTowardItsOwnPlace) {
    PushBoxFreeFormComponent* box = Box();
    // The standing point lies on the line from the centre to the person, 0.3 beyond the edge of
    // the square footprint. Square on, the edge is 0.5 away, so 0.8. Toward a corner it is 0.5 *
    // 1.414 = 0.707 away, so about 1.007.
    const struct {
        const char* what;
        V_t person;
        float stand; // distance of the standing point from the centre
    } cases[] = {
        {"square on", {{-3, 0, 0}}, 0.5f + 0.3f},
        {"at the corner", {{-3, 0, -3}}, 0.5f * std::sqrt(2.0f) + 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Mtx_t* f = box->GetInteractPos(&c.person);
        EXPECT_NEAR(box->mfStandDist, c.stand, 1e-4f);
        const V_t stand{{f->m[3][0], f->m[3][1], f->m[3][2]}};
        EXPECT_NEAR(std::sqrt(stand.x * stand.x + stand.z * stand.z), c.stand, 1e-4f);
        // the frame faces the box from the person's side
        const float len = std::sqrt(c.person.x * c.person.x + c.person.z * c.person.z);
        // Row 2 of the frame is its forward axis. For a person at (-3, 0, 0) it is (1, 0, 0), and
        // for one at the corner (-3, 0, -3) it is about (0.707, 0, 0.707).
        EXPECT_NEAR(f->m[2][0], -c.person.x / len, 1e-4f);
        EXPECT_NEAR(f->m[2][2], -c.person.z / len, 1e-4f);
    }
}

// ApplyPushForce returns 1 when the box moves and 0 when it does not, and leaves the resulting
// velocity in mvPushVelocity. A force under the threshold must leave that velocity at 0, not
// merely small.
TEST_F(PushBoxTest, APushMovesTheBoxOnlyAboveItsThresholdAndPullingCloseOnlySlidesIt) {
    PushBoxFreeFormComponent* box = Box();
    PersonSim* p = Make("walker", V_t{{-3, 0, 0}});
    // Asking for the standing point first sets the stand distance, 0.8 for this box from the side.
    // The later position 0.5 from the centre is then 0.3 inside it, past the 0.21 that counts as
    // pressed close.
    box->GetInteractPos(&p->mvPos);
    box->SetInUse(p);
    const V_t tiny{{0.0999f, 0, 0}}, small{{0.1001f, 0, 0}}; // |force|^2 just under and over 0.01
    EXPECT_EQ(box->ApplyPushForce(&tiny, kDt), 0);
    EXPECT_EQ(box->mvPushVelocity.x, 0.0f);
    EXPECT_EQ(box->ApplyPushForce(&small, kDt), 1);
    // pressed close to the box (inside the stand distance by more than 0.21)
    p->mvPos = V_t{{-0.5f, 0, 0}};
    // Both forces have a part of 3 along the line to the box and 1 across it. Pulling away while
    // close drops the first part and keeps the second; pushing toward the box keeps both.
    const V_t away{{-3, 0, 1}}, toward{{3, 0, 1}};
    EXPECT_EQ(box->ApplyPushForce(&away, kDt), 1);
    EXPECT_NEAR(box->mvPushVelocity.x, 0.0f, 1e-5f) << "pulling close moves it only along its side";
    EXPECT_NEAR(std::fabs(box->mvPushVelocity.z), 1.0f, 1e-5f);
    EXPECT_EQ(box->ApplyPushForce(&toward, kDt), 1);
    EXPECT_NEAR(box->mvPushVelocity.x, 3.0f, 1e-5f) << "pushing from the same spot moves it fully";
    EXPECT_NEAR(box->mvPushVelocity.z, 1.0f, 1e-5f);
    box->SetInUse(nullptr);
}

TEST_F(PushBoxTest, TheSlidingSoundWaitsForASecondMovingFrameAndAStopEndsIt) {
    PushBoxFreeFormComponent* box = Box();
    PersonSim* p = Make("walker", V_t{{-3, 0, 0}});
    box->GetInteractPos(&p->mvPos);
    box->SetInUse(p);
    const V_t push{{3, 0, 0}}, none{};
    box->ApplyPushForce(&push, kDt);
    EXPECT_FALSE(box->mvFlags & PushBoxFreeFormComponent::START_SOUND) << "the first moving frame";
    box->ApplyPushForce(&push, kDt);
    EXPECT_TRUE(box->mvFlags & PushBoxFreeFormComponent::START_SOUND) << "the second";
    EXPECT_EQ(box->ApplyPushForce(&none, kDt), 0);
    EXPECT_FALSE(box->mvFlags & PushBoxFreeFormComponent::MOVING);
    box->ApplyPushForce(&push, kDt);
    // The flag is cleared by hand so that the last check can tell a fresh start from the old one.
    // After the stop, the next push is a first moving frame again and must not set it.
    box->mvFlags &= ~PushBoxFreeFormComponent::START_SOUND;
    box->ApplyPushForce(&none, kDt);
    box->ApplyPushForce(&push, kDt);
    EXPECT_FALSE(box->mvFlags & PushBoxFreeFormComponent::START_SOUND) << "moving again starts afresh";
    box->SetInUse(nullptr);
}

TEST_F(PushBoxTest, ItsPlaceAndSwitchSurviveASaveAndABadSaveMovesNothing) {
    PushBoxFreeFormComponent* box = Box(V_t{{4, 0, 5}});
    // Five words of four bytes: the switch at 0, x at 4, y at 8, z at 12 and the persistence flags
    // at 16. Save and load both return the address just past the record, so records can be laid
    // one after another.
    ASSERT_EQ(box->PersistenceSize(), 20);
    u8 record[20];
    EXPECT_EQ(box->PersistenceSave(record), record + 20);
    // big-endian words, as every saved record: on, x, y, z, the persistence flags
    EXPECT_EQ(ReadBE32(record), 1u);
    EXPECT_EQ(ReadBEF32(record + 4), 4.0f);
    EXPECT_EQ(ReadBEF32(record + 12), 5.0f);
    EXPECT_EQ(ReadBE32(record + 16), 1u);
    // The second box starts in the opposite condition, at the origin and switched off, so both its
    // new place and its being on can come only from the record.
    PushBoxFreeFormComponent* other = Box();
    other->mParams.isactive = 0;
    other->TurnOff();
    EXPECT_EQ(other->PersistenceLoad(record), record + 20);
    const Mtx_t* m = other->GetContainer()->GetCompMtx();
    EXPECT_EQ(m->m[3][0], 4.0f);
    EXPECT_EQ(m->m[3][2], 5.0f);
    EXPECT_TRUE(other->IsEnabled()) << "it was on when saved";
    // a saved place that is no position leaves the box where it stands
    WriteBEF32(record + 4, std::numeric_limits<float>::quiet_NaN());
    // Only x is damaged in the record, yet z keeps its own 2 as well and does not take the saved
    // 5: the position is taken whole or not at all.
    PushBoxFreeFormComponent* third = Box(V_t{{1, 0, 2}});
    third->PersistenceLoad(record);
    EXPECT_EQ(third->GetContainer()->GetCompMtx()->m[3][0], 1.0f);
    EXPECT_EQ(third->GetContainer()->GetCompMtx()->m[3][2], 2.0f);
}

// Follows one push from start to end: approach on foot, turn to the box, grab, push, and release.
// After the grab, single state steps are called directly so that the stick can be set exactly for
// each; the release runs again in ordinary frames.
TEST_F(PushBoxTest, ThePersonWalksToTheBoxFacesItPushesAtFullForceAndLetsGoBeforeTheDeferredCall) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    PersonSim* p = Make("walker", V_t{{0, 0, 1.2f}});
    p->mfAngle = kPi / 2; // facing +z, away from the box
    static int ended = 0, idle = 0;
    // The callbacks are plain function pointers, so their lambdas cannot capture and the counters
    // have to be static. They are reset here because statics keep their values when the test is
    // repeated in one process.
    ended = idle = 0;
    ASSERT_EQ(p->DoPushBoxFreeForm(
                  box, [](void*) { ++ended; }, nullptr),
              1);
    ASSERT_EQ(p->mnState, PS_PUSHBOX);
    const Mtx_t& f = *p->mpPushFrame;
    const float dx = f.m[3][0], dz = f.m[3][2] - 1.2f;
    EXPECT_NEAR(p->mfPushTimer, std::sqrt(dx * dx + dz * dz) / p->mpDesc->speedWalk, 1e-4f)
        << "the straight way to the standing point at walking speed";
    int frames = 0;
    while (p->mnPushState == PersonSim::PUSH_APPROACH && frames < 300)
        Frame(p), ++frames;
    ASSERT_NE(p->mnPushState, PersonSim::PUSH_APPROACH);
    // std::remainder brings the difference into -pi to pi, so two headings either side of the wrap
    // compare as close. 0.017 radians is about one degree.
    EXPECT_LT(std::fabs(std::remainder(p->mfAngle - p->mfPushFrameAngle, 2 * kPi)), 0.017f) << "faces the box";
    while (p->mnPushState != PersonSim::PUSH_PUSH && frames < 600)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnPushState, PersonSim::PUSH_PUSH);
    EXPECT_TRUE(box->mvFlags & PushBoxFreeFormComponent::GRABBED);
    // The person is attached to the box's own frame by address, so as the frame moves with the
    // box, the person moves and turns with it.
    EXPECT_EQ(p->mpAttachMtx, p->mpPushFrame) << "rides the box's frame";
    EXPECT_TRUE(p->TstFlag(PSF_ATTACH_MOVE) && p->TstFlag(PSF_ATTACH_ROTATE));
    EXPECT_NEAR(p->mfAttachAngle, std::atan2(f.m[2][2], f.m[2][0]), 1e-4f) << "turned with the frame";
    // a half stick toward the box still pushes at the push speed
    const float max = p->mpDesc->speedMax;
    // The stick's strength only decides whether there is a push. At 0.7 of the top speed the box
    // already moves at the full push speed, and at 0.3 it does not move at all; there is no speed
    // in between.
    p->mvMoveDir = V_t{{0.7f * max, 0, 0}};
    p->mfFrameTime = kDt;
    p->StatePushBoxFreeForm();
    EXPECT_NEAR(std::fabs(box->mvPushVelocity.x), p->mpDesc->pushspeed, 1e-4f);
    // below the threshold, nothing
    p->mvMoveDir = V_t{{0.3f * max, 0, 0}};
    p->StatePushBoxFreeForm();
    EXPECT_EQ(box->mvPushVelocity.x, 0.0f);
    // made idle from outside: the release plays first, then the person is idle and told so
    p->ForceToIdle([](void*) { ++idle; }, nullptr);
    EXPECT_EQ(p->mnState, PS_PUSHBOX);
    EXPECT_EQ(idle, 0);
    EXPECT_LT(RunWhileIn(p, PS_PUSHBOX, 300), 300);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(box->IsInUse());
    EXPECT_FALSE(box->mvFlags & PushBoxFreeFormComponent::GRABBED);
    EXPECT_FALSE(p->TstFlag(PSF_ATTACHED));
    EXPECT_TRUE(p->TstFlag(PSF_PHYSICAL)) << "let go into the physics world";
}

// Scripts hold the box as a component of its own type, whose class has no functions.
TEST_F(PushBoxTest, ItsScriptClassIsItsOwnTypeAndEmpty) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    EXPECT_TRUE(box->IsKestrelType(int(Cinder::Crc32("pushboxfreeformcomponent").Value())));
    EXPECT_TRUE(box->IsKestrelType(int(Cinder::Crc32("component").Value())));
    EXPECT_FALSE(box->IsKestrelType(int(Cinder::Crc32("heatcomponent").Value())));
    VM::VMObject* cls = box->GetKestrelClass();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(box->GetKestrelClass(), cls) << "made once";
    EXPECT_EQ(VM::GetTableVar(cls, Cinder::Crc32("set")), nullptr);
    // The script class belongs to the component type and not to this box, so the end of the box
    // does not remove it and the test that had it made destroys it.
    PushBoxFreeFormComponent::DestroyKestrelClass();
}

// A pose a script froze during the push is let go with the push, however the push ends.
TEST_F(PushBoxTest, LeavingThePushLetsGoOfAFrozenPose) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    PersonSim* p = Make("walker", V_t{{0, 0, 0}});
    ASSERT_NE(p->mpCharacter, nullptr);
    ASSERT_EQ(p->DoPushBoxFreeForm(box, nullptr, nullptr), 1);
    Frame(p);
    p->mpCharacter->mbFreezePose = 1;
    // Leaves the push directly, without the release that ForceToIdle would play, so the clean-up
    // has to come from leaving the state itself.
    Enter(p, PS_IDLE);
    EXPECT_EQ(p->mpCharacter->mbFreezePose, 0);
    EXPECT_FALSE(box->IsInUse());
}

TEST_F(PushBoxTest, ABoxThatGoesWhileInUseLeavesThePersonStanding) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    PersonSim* p = Make("walker", V_t{{0, 0, 0}});
    ASSERT_EQ(p->DoPushBoxFreeForm(box, nullptr, nullptr), 1);
    Frame(p);
    // Destroys the component while the person is using it. The person's pointer must be cleared
    // during that destruction, before its next frame could follow it; that frame then finds no box
    // and ends the push.
    boxes.clear();
    EXPECT_EQ(p->mpPushBox, nullptr);
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
}


// ---- web shot, grapple targets, swing and web line ----------------------------------------------------

// An object at a place: its components, children and the messages its hook hears.
class Obj final : public ComponentContainer {
  public:
    explicit Obj(V_t at, float heading = 1.5707964f, RomInstanceStr* instance = nullptr)
        : ComponentContainer(Place(at, heading), nullptr, instance, nullptr, int(Key("obj")), nullptr, 0, 0, 0, 0),
          hook(new HookComponent(this, Key("hook"))) {
        Lock();
        SetCompMtx(GetLocalMtx());
        comps.push_back(hook);
    }
    ~Obj() override {
        // Each component is taken off the list before it is deleted, so the container does not
        // offer a half-destroyed one while its destructor runs. Going from the back, the hook,
        // which the constructor adds first, is deleted last and can hear messages until then.
        while (!comps.empty()) {
            Component* c = comps.back();
            comps.pop_back();
            delete c;
        }
    }
    u32 GetNumComponents() override { return u32(comps.size()); }
    Component* GetComponent(unsigned i) override { return i < comps.size() ? comps[i] : nullptr; }
    template <class C, class... A> C* Add(A&&... a) {
        // The container is passed as the last constructor argument, after those given:
        // Add<GrappleTargetComponent>(0) makes GrappleTargetComponent(0, this). A component whose
        // constructor takes its container elsewhere has to be built and added by hand.
        C* c = new C(std::forward<A>(a)..., this);
        comps.push_back(c);
        return c;
    }
    void Remove(Component* c) {
        // The entry goes before the component is deleted, so nothing can find it through the list
        // in between. After this call the pointer is dead, and a test must not use it again.
        for (size_t i = 0; i < comps.size(); ++i)
            if (comps[i] == c) comps.erase(comps.begin() + long(i));
        delete c;
    }
    static const Mtx_t* Place(V_t at, float heading) {
        // The matrix is a single static, overwritten by the next call, so a result is good only
        // until then. The default heading of pi / 2 has cosine 0 and sine 1, which gives a side
        // row (1, 0, 0) and a forward row (0, 0, 1): no rotation.
        static Mtx_t m;
        PSMTX44Identity(&m);
        const float c = std::cos(heading), s = std::sin(heading);
        m.m[0][0] = s, m.m[0][2] = -c; // the side row, as a person's
        m.m[2][0] = c, m.m[2][2] = s;
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        return &m;
    }
    HookComponent* hook;
    std::vector<Component*> comps;
};

class WebShotTest : public PersonAbilitiesTest {
  protected:
    void TearDown() override {
        // The targets go before the base fixture cleans up. A person whose shot still holds one
        // has its pointer cleared as the target is destroyed.
        objs.clear();
        PersonAbilitiesTest::TearDown();
    }
    // A target switched on at `at`.
    GrappleTargetComponent* Target(V_t at, float swingradius = 0, u32 pull = 0, float heading = 1.5707964f) {
        objs.push_back(std::make_unique<Obj>(at, heading));
        GrappleTargetParams params{};
        params.isactive = 1;
        params.pull = pull;
        params.swingradius = swingradius;
        params.grappleon = Key("grabbed");
        params.grappleoff = Key("letgo");
        params.start = Key("start"), params.stop = Key("stop");
        auto* t = objs.back()->Add<GrappleTargetComponent>(0);
        // The parameters are written before Init, because Init is where the target starts: a swing
        // radius that cannot be used is already reported when this function returns.
        t->mParams = params;
        t->Init();
        return t;
    }
    static HookComponent* Hook(GrappleTargetComponent* t) { return static_cast<Obj*>(t->GetContainer())->hook; }
    // Runs the shot as the player state does until it leaves the given step (at most `limit` frames).
    int RunStep(PersonSim* p, int step, int limit = 300) {
        int n = 0;
        // Frame alone does not carry the shot forward here; the player's state calls UpdateWebShot
        // in the game, so the loop does it. The frame time is set by hand, since the update comes
        // before Frame. A result equal to the limit means that the step was never left.
        while (p->mnState == PS_WEBSHOT && p->mnWebShotStep == step && n < limit) {
            p->mfFrameTime = kDt;
            p->UpdateWebShot();
            Frame(p);
            ++n;
        }
        return n;
    }
    std::vector<std::unique_ptr<Obj>> objs;
};

TEST_F(WebShotTest, TheShotTakesTheNearestUsableTargetInFrontAndInSight) {
    // The person stands at the origin facing +x, on the ground unless said.
    const struct {
        const char* what;
        std::vector<V_t> targets; // switched on in this order (the last one is the list's head)
        std::vector<u32> pulls;
        bool inAir;
        // The targets go to the front of the list as they are switched on, so index 0 is the last
        // in the list. Of two at the same distance, the one further down the list is taken, which
        // is index 0.
        int want; // index into targets, -1 none
    } cases[] = {
        {"the nearer one", {{{5, 1, 0}}, {{3, 1, 0}}}, {0, 0}, false, 1},
        {"equally near: the later in the list, switched on first", {{{3, 1, 1}}, {{3, 1, -1}}}, {0, 0}, false, 0},
        {"straight beside is in front", {{{0, 1, 4}}}, {0}, false, 0},
        {"slightly behind is not", {{{-0.01f, 1, 4}}}, {0}, false, -1},
        {"out of reach", {{{10.5f, 0, 0}}}, {0}, false, -1},
        {"in the air a pull target is passed over", {{{2, 1, 0}}, {{4, 1, 0}}}, {Key("pull"), 0}, true, 1},
        {"on the ground it is taken", {{{2, 1, 0}}, {{4, 1, 0}}}, {Key("pull"), 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        Loco(p)->inAir = c.inAir ? 1 : 0;
        std::vector<GrappleTargetComponent*> t;
        for (size_t i = 0; i < c.targets.size(); ++i)
            t.push_back(Target(c.targets[i], 0, c.pulls[i]));
        // The state is remembered so that a shot without a target can be shown to change nothing,
        // whatever state a fresh person starts in.
        const int state = p->mnState;
        const int started = p->DoWebShot();
        EXPECT_EQ(started, c.want >= 0 ? 1 : 0);
        if (c.want >= 0) {
            EXPECT_EQ(p->mnState, PS_WEBSHOT);
            EXPECT_EQ(p->mpWebShotTarget, t[size_t(c.want)]);
            EXPECT_TRUE(p->mnWebShotFlags & PersonSim::WEB_FIRING);
        } else {
            EXPECT_EQ(p->mnState, state) << "nothing changes";
        }
        // The person lets go before the targets are destroyed, and clearing the objects also
        // empties the list of switched-on targets. Without that, this row's targets could be
        // chosen in the next one.
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

TEST_F(WebShotTest, AWallBetweenBlocksTheLineOfSight) {
    HavokPhysics::Create(200, -9.8f);
    // Havok takes half extents, so the wall centred at (2, 1, 0) covers x from about 1.8 to 2.2
    // and z from -3 to 3. It lies across the line to the target at x = 4, while the line to the
    // one at x = 0.5 ends before reaching it.
    auto* shape = new hkpBoxShape(hkVector4(0.2f, 3, 3));
    hkpRigidBodyCinfo g;
    g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
    g.m_shape = shape;
    g.m_position.set(2, 1, 0);
    g.m_motionType = hkpMotion::MOTION_FIXED;
    auto* wall = new hkpRigidBody(g);
    HavokPhysics::GetWorld()->addEntity(wall);
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    Target({{4, 1, 0}});
    EXPECT_EQ(p->DoWebShot(), 0) << "behind the wall";
    GrappleTargetComponent* clear = Target({{0.5f, 2, 3}});
    EXPECT_EQ(p->DoWebShot(), 1);
    EXPECT_EQ(p->mpWebShotTarget, clear);
    Enter(p, PS_IDLE);
    objs.clear();
    // The wall leaves the world before the test gives up its own references to body and shape, and
    // the world is destroyed after both. Each object made with new starts with one reference, held
    // by the test.
    HavokPhysics::GetWorld()->removeEntity(wall);
    wall->removeReference();
    shape->removeReference();
    HavokPhysics::Destroy();
}

TEST_F(WebShotTest, TheTipFliesWithoutOvershootingAndArrivesOnlyFacingTheLine) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    GrappleTargetComponent* t = Target({{0.3f, 1, 4}}); // to the left of the facing (+x), 85 degrees off
    ASSERT_EQ(p->DoWebShot(), 1);
    const V_t goal = t->GetPosition();
    int frames = 0, turning = 0;
    while (p->mnWebShotStep == PersonSim::WEB_FIRE && frames < 200) {
        V_t line{{p->mvWebEnd.x - p->mvWebStart.x, 0, p->mvWebEnd.z - p->mvWebStart.z}};
        // The angle still to turn, measured level and before this frame's update, because that
        // update may turn the person further. The margin of pi / 64 is about 2.8 degrees.
        const float off = std::fabs(std::remainder(std::atan2(line.z, line.x) - p->mfAngle, 2 * kPi));
        p->mfFrameTime = kDt;
        p->UpdateWebShot();
        if (frames > 0 && off > kPi / 64 + 1e-4f) {
            ++turning;
            EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_FIRE) << "no arrival while turning, frame " << frames;
        }
        const V_t& tip = p->mvWebTip;
        const float d = std::hypot(tip.x - goal.x, tip.y - goal.y, tip.z - goal.z);
        const float from = std::hypot(tip.x, tip.z);
        EXPECT_LE(from, std::hypot(goal.x, goal.z) + 1.0f) << "never past the target";
        if (d == 0) {
            EXPECT_EQ(tip.x, goal.x);
        }
        Frame(p);
        ++frames;
    }
    // Guards the check inside the loop: had the person faced the line from the start, the rule
    // that the tip does not arrive while it turns would have passed without being tried.
    EXPECT_GT(turning, 0) << "the person had to turn";
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_ATTACH);
    // Compared exactly and not within a tolerance: on arrival the tip is set to the goal, not left
    // a little short or past it by the last frame's travel.
    EXPECT_EQ(p->mvWebTip.x, goal.x) << "lands exactly on the goal";
    EXPECT_EQ(p->mvWebTip.z, goal.z);
    EXPECT_EQ(p->mvWebEnd.y, goal.y);
    objs.clear();
}

TEST_F(WebShotTest, AZipTargetWithinTheRopeLengthReleasesOnTheFirstFrame) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    GrappleTargetComponent* t = Target({{1, 1, 0}});
    ASSERT_EQ(p->DoWebShot(), 1);
    RunStep(p, PersonSim::WEB_FIRE);
    ASSERT_EQ(p->mnWebShotStep, PersonSim::WEB_ATTACH);
    // One update takes the shot from attaching to zipping, since this target has swing radius 0,
    // and it is in this update that the target gets its message.
    p->UpdateWebShot();
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_ZIP);
    EXPECT_EQ(Hook(t)->Count("grabbed"), 1) << "the target hears that the line holds it";
    EXPECT_GT(p->mvWebStart.y, p->mvPos.y + 0.3f) << "a figure without the hand marker shoots from its body";
    // The far end where the hand is now: closer than 0.1.
    p->mvWebEnd = p->WebHand(p->mMtx);
    p->mvWebEnd.x += 0.05f;
    p->UpdateWebShot();
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_RETRACT);
    EXPECT_TRUE(p->mnWebShotFlags & PersonSim::WEB_RETRACTING);
    Enter(p, PS_IDLE);
    EXPECT_EQ(Hook(t)->Count("letgo"), 1);
    EXPECT_EQ(p->mpWebShotTarget, nullptr);
    objs.clear();
}

// A swing radius that is no rope length (negative, not finite, or too short to swing on) is reported
// when the target starts, and the target zips the person to it; the person stays where numbers are.
TEST_F(WebShotTest, ARadiusThatIsNoRopeLengthMakesAZipTarget) {
    ReportCapture reports;
    // Four ways of being no rope length: below zero, not a number, infinite, and a positive finite
    // value too short to swing on. The last one would pass a plain check for a number above zero.
    const float bad[] = {-3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         1e-24f};
    for (float r : bad) {
        SCOPED_TRACE(r);
        gReports.clear();
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        GrappleTargetComponent* t = Target({{1, 1, 0}}, r);
        EXPECT_NE(gReports.find("swingradius"), std::string::npos);
        ASSERT_EQ(p->DoWebShot(), 1);
        RunStep(p, PersonSim::WEB_FIRE);
        ASSERT_EQ(p->mnWebShotStep, PersonSim::WEB_ATTACH);
        p->UpdateWebShot();
        EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_ZIP);
        // Only a few frames are needed: a bad radius that reached the motion would show in the
        // position as soon as it was used in a step. The check is made every frame so that the
        // first bad one is named.
        for (int i = 0; i < 20 && p->mnState == PS_WEBSHOT; ++i) {
            p->mfFrameTime = kDt;
            p->UpdateWebShot();
            Frame(p);
            ASSERT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));
        }
        Enter(p, PS_IDLE);
        EXPECT_EQ(Hook(t)->Count("letgo"), 1);
        objs.clear();
    }
    // The swing's fall is worked out in bounded steps whatever the rope.
    EXPECT_GE(PersonSim::WebSwingFall(kPi / 2, 1e-24f), 0.0f);
}

// The line's speeds may be 0 (their rows allow it): the tip still flies out and back and the zip still
// moves. A zip held short of its target (here by the ground under a target below the hand, or by gravity
// over a crawl) lets go. Each shot is run as the player state runs it, for at most a minute.
TEST_F(WebShotTest, AShotEndsWhateverTheLineSpeedsAndAZipHeldShortLetsGo) {
    const struct {
        const char* what;
        float webspeed, grapplespeed;
        V_t target;
        bool release; // released while the tip flies out
    } cases[] = {
        {"webspeed 0", 0, 10, {{3, 2, 0}}, false},
        {"grapplespeed 0", 10, 0, {{3, 2, 0}}, false},
        {"both 0", 0, 0, {{3, 2, 0}}, false},
        {"webspeed 0, released: the tip comes back", 0, 10, {{3, 2, 0}}, true},
        {"a slow shot just above 0", 0.5f, 10, {{3, 2, 0}}, false},
        {"a slow shot released", 0.5f, 10, {{3, 2, 0}}, true},
        {"a slow zip up to its target", 10, 1, {{3, 2, 0}}, false},
        {"a crawl that gravity holds", 10, 0.1f, {{3, 2, 0}}, false},
        {"1 m/s, target below the hand", 10, 1, {{3, 1, 0}}, false},
        {"2 m/s, target below the hand", 10, 2, {{3, 1, 0}}, false},
        {"5 m/s, target below the hand", 10, 5, {{3, 1, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        mDesc = *Desc("walker");
        mDesc.webspeed = c.webspeed;
        mDesc.grapplespeed = c.grapplespeed;
        UseDesc(p, &mDesc);
        Loco(p)->inAir = 0;
        GrappleTargetComponent* t = Target(c.target);
        ASSERT_EQ(p->DoWebShot(), 1);
        p->mfFrameTime = kDt;
        p->UpdateWebShot();
        // The release comes after one update, while the tip is on its way out. That first update
        // is why the frame count below starts at 1.
        if (c.release) p->StopWebShot();
        int frames = 1, zipped = 0;
        // 1800 frames of 1/30 s are the minute allowed. Leaving the loop by this limit is the
        // failure that the next check reports, with the step the shot was stuck in.
        while (p->mnState == PS_WEBSHOT && frames < 1800) {
            zipped += p->mnWebShotStep == PersonSim::WEB_ZIP;
            p->mfFrameTime = kDt;
            p->UpdateWebShot();
            Frame(p);
            ++frames;
        }
        EXPECT_NE(p->mnState, PS_WEBSHOT)
            << "still in the web shot after a minute, step " << p->mnWebShotStep;
        EXPECT_EQ(Hook(t)->Count("grabbed"), c.release ? 0 : 1);
        if (!c.release) {
            EXPECT_GT(zipped, 1) << "the line took hold and zipped";
        }
        // Picks out the rows whose target is at height 1. The person starts at x = 0 and the
        // target is at x = 3, so being past 2 shows that the zip carried it most of the way before
        // letting go.
        if (c.target.y < 1.25f) {
            EXPECT_GT(p->mvPos.x, 2.0f) << "the zip brought the person under its target";
        }
        if (p->mnState == PS_WEBSHOT) Enter(p, PS_IDLE);
        objs.clear();
    }
}

// The direction of the motion is kept and its length becomes 10: (3, 4, 0) has length 5 and is
// doubled to (6, 8, 0), and (0, -1, 0) becomes (0, -10, 0). Standing still there is no direction
// to keep, so the facing, +x, is used.
TEST_F(WebShotTest, TheShotEndsAtExactlyTheEndSpeedIdleOnTheGroundInTheAirAirborne) {
    const struct {
        const char* what;
        V_t velocity;
        bool inAir;
        V_t want;
        int state;
    } cases[] = {
        {"moving, on the ground", {{3, 4, 0}}, false, {{6, 8, 0}}, PS_IDLE},
        {"moving, in the air", {{0, -1, 0}}, true, {{0, -10, 0}}, PS_AIR},
        {"standing still", {{0, 0, 0}}, false, {{10, 0, 0}}, PS_IDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        mDesc = *Desc("walker");
        mDesc.endspeed = 10;
        UseDesc(p, &mDesc);
        Loco(p)->inAir = 0;
        Target({{3, 1, 0}});
        ASSERT_EQ(p->DoWebShot(), 1);
        // Jumps straight to the last step so that the velocity at the end can be chosen freely.
        // The shot itself is always started on the ground; the row's inAir is written only now.
        p->mnWebShotStep = PersonSim::WEB_DONE;
        Loco(p)->inAir = c.inAir ? 1 : 0;
        Loco(p)->vel = c.velocity;
        p->mfFrameTime = kDt;
        // StateWebShot asks for the next state and does not enter it. With the request cleared
        // first, the value read afterwards is surely the one made by this call.
        p->mnRequestedState = -1;
        p->StateWebShot();
        EXPECT_NEAR(Loco(p)->vel.x, c.want.x, 1e-4f);
        EXPECT_NEAR(Loco(p)->vel.y, c.want.y, 1e-4f);
        EXPECT_NEAR(Loco(p)->vel.z, c.want.z, 1e-4f);
        EXPECT_EQ(p->mnRequestedState, c.state);
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

TEST_F(WebShotTest, AReleaseWhileTheLineFliesOutSendsItBackWithoutTakingHold) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    // Far enough away that the tip is still flying after the single update before the release.
    GrappleTargetComponent* t = Target({{6, 1, 0}});
    ASSERT_EQ(p->DoWebShot(), 1);
    p->mfFrameTime = kDt;
    p->UpdateWebShot();
    p->StopWebShot();
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_RETRACT);
    EXPECT_FALSE(p->mnWebShotFlags & PersonSim::WEB_FIRING);
    RunStep(p, PersonSim::WEB_RETRACT);
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_DONE) << "back at the hand, the shot is over";
    EXPECT_EQ(Hook(t)->Count("grabbed"), 0) << "the line never held the target";
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
    objs.clear();
}

TEST_F(WebShotTest, ATargetDestroyedWhileTheLineHoldsItEndsTheShot) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    GrappleTargetComponent* t = Target({{2, 1, 0}});
    ASSERT_EQ(p->DoWebShot(), 1);
    RunStep(p, PersonSim::WEB_FIRE);
    p->UpdateWebShot(); // attached: zipping
    ASSERT_EQ(p->mnWebShotStep, PersonSim::WEB_ZIP);
    // Deletes the target in the middle of the zip. The person is told at once: the pointer is gone
    // and the line is already coming back before another update runs, so no update meets a dead
    // target.
    static_cast<Obj*>(t->GetContainer())->Remove(t);
    EXPECT_EQ(p->mpWebShotTarget, nullptr);
    EXPECT_EQ(p->mnWebShotStep, PersonSim::WEB_RETRACT);
    RunStep(p, PersonSim::WEB_RETRACT);
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
    objs.clear();
}

TEST_F(WebShotTest, ATargetThatTwoLinesHoldTellsTheOneStillHoldingItWhenItGoes) {
    GrappleTargetComponent* t = Target({{2, 1, 0}});
    PersonSim* first = Make();
    PersonSim* second = Make("walker", V_t{{0, 0, 0.5f}});
    for (PersonSim* p : {first, second}) {
        Loco(p)->inAir = 0;
        ASSERT_EQ(p->DoWebShot(), 1);
        ASSERT_EQ(p->mpWebShotTarget, t);
    }
    // The second lets go and its shot ends; the first still holds the target when it goes.
    second->ForceToIdle(nullptr, nullptr);
    ASSERT_EQ(second->mnState, PS_IDLE);
    ASSERT_EQ(first->mpWebShotTarget, t);
    static_cast<Obj*>(t->GetContainer())->Remove(t);
    EXPECT_EQ(first->mpWebShotTarget, nullptr);
    EXPECT_EQ(first->mnWebShotStep, PersonSim::WEB_RETRACT);
    objs.clear();
}

TEST_F(WebShotTest, ATargetWhoseHoldMessageEndsThePersonStopsTheShotThere) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    GrappleTargetComponent* t = Target({{2, 1, 0}});
    // The message is sent from inside UpdateWebShot, so the person is destroyed while its own
    // update is still running. The update has to notice this on return, stop with 0 and leave no
    // holder behind. The object's memory stays, as only Destroy is called, so mbCreated can still
    // be read.
    Hook(t)->hook = [p](u32 msg) {
        if (msg == Key("grabbed")) p->Destroy();
    };
    ASSERT_EQ(p->DoWebShot(), 1);
    RunStep(p, PersonSim::WEB_FIRE);
    EXPECT_EQ(p->UpdateWebShot(), 0);
    EXPECT_FALSE(p->mbCreated);
    EXPECT_EQ(t->GetHolder(), nullptr);
    objs.clear();
}

// The list step by step, head first: three starts give c, b, a. A second start of a changes
// nothing. Stopping b, even twice, gives c, a. Starting b again puts it in front: b, c, a.
// Deleting c joins its neighbours: b, a. With the objects gone it is empty.
TEST_F(WebShotTest, TheTriggeredListSwitchesOnAndOffOnceAndStaysLinkedWhenATargetGoes) {
    GrappleTargetComponent* a = Target({{1, 0, 0}});
    GrappleTargetComponent* b = Target({{2, 0, 0}});
    GrappleTargetComponent* c = Target({{3, 0, 0}});
    EXPECT_EQ(GrappleTargetComponent::GetTriggeredHead(), c);
    a->Message(int(Key("start")));
    EXPECT_EQ(GrappleTargetComponent::GetTriggeredHead(), c) << "a second start changes nothing";
    b->Message(int(Key("stop")));
    b->Message(int(Key("stop")));
    EXPECT_EQ(c->GetNextTriggered(), a);
    EXPECT_EQ(b->GetIsActive(), 0);
    b->Message(int(Key("start")));
    EXPECT_EQ(GrappleTargetComponent::GetTriggeredHead(), b);
    static_cast<Obj*>(c->GetContainer())->Remove(c);
    EXPECT_EQ(b->GetNextTriggered(), a);
    EXPECT_EQ(a->GetNextTriggered(), nullptr);
    objs.clear();
    EXPECT_EQ(GrappleTargetComponent::GetTriggeredHead(), nullptr);
}

TEST_F(WebShotTest, TheSwingIsSetUpByTheAngleAtWhichTheLineTakesHold) {
    const float deg = kPi / 180;
    const struct {
        float angle; // of the hand from straight below the anchor
        float limit;
        bool bandP30;
    } cases[] = {{0, 30, true}, {29.9f, 30, true}, {45, 60, false}, {100, 120, false}, {130, 150, false},
                 {160, 180, false}, {180, 90, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        PersonSim* p = Make();
        Loco(p)->inAir = 1;
        // The anchor 3 up; the swing plane's axis is the target's first row (+x here).
        GrappleTargetComponent* t = Target({{0, 3, 0}}, 3);
        // The shot is not fired: target, rope length and line end are written directly so that the
        // angle of hold is exact. The person is thus never in the web shot state, and the fields
        // must be put back by hand before the target is destroyed.
        p->mpWebShotTarget = t;
        p->mfWebRopeLength = 3;
        const V_t hand = p->WebHand(p->mMtx);
        const float a = c.angle * deg;
        // Places the anchor one rope length from the hand, turned by the angle: at 0 it is 3
        // straight above the hand, at 90 degrees it would be level with it, and at 180 it is 3
        // straight below.
        p->mvWebEnd = V_t{{hand.x - 3 * std::sin(a), hand.y + 3 * std::cos(a), hand.z}};
        p->SetUpWebSwing();
        EXPECT_NEAR(p->mfSwingLimit, c.limit * deg, 1e-4f);
        if (c.angle >= 180) {
            EXPECT_NEAR(p->mfSwingAmplitude, kPi / 2, 1e-4f) << "a limit past pi: both pi/2";
        }
        // The lowest peak is the fall from 30 degrees on this rope with a tenth added. It does not
        // depend on the angle at which the line took hold, so it is checked in every row.
        const float p30 = 1.1f * PersonSim::WebSwingFall(30 * deg, 3);
        EXPECT_NEAR(p->mafSwingPeak[0], p30, 1e-5f);
        if (c.angle == 0) {
            EXPECT_NEAR(p->mfSwingAmplitude, 0, 1e-3f);
            EXPECT_NEAR(p->mfSwingDeficit, p30, 1e-3f) << "below the anchor the deficit is all of P30";
        }
        EXPECT_FLOAT_EQ(p->mfJumpPushSpeed, p->mpDesc->speedMax);
        EXPECT_FLOAT_EQ(p->mfJumpVertSpeed, p->mpDesc->jumpspeed);
        p->mpWebShotTarget = nullptr;
        p->mvJumpPushDir = V_t{};
        p->mfJumpPushSpeed = p->mfJumpVertSpeed = 0;
        objs.clear();
    }
}

TEST_F(WebShotTest, ACoastingSwingLosesOneRadianASecondAndDiesOut) {
    PersonSim* p = Make();
    Loco(p)->inAir = 1;
    Loco(p)->hover = true;
    GrappleTargetComponent* t = Target({{0, 4, 0}}, 3);
    ASSERT_EQ(p->DoWebShot(), 1);
    RunStep(p, PersonSim::WEB_FIRE);
    p->UpdateWebShot();
    ASSERT_EQ(p->mnWebShotStep, PersonSim::WEB_SWING);
    p->mnWebShotFlags |= PersonSim::WEB_COASTING;
    // At the bottom the pull is nothing: only the decay acts.
    p->mvWebEnd = t->GetPosition();
    // Sets the feet so that the hand is at height 1, three below the anchor at 4: the feet's
    // height is 1 less the hand's height above them. The matrix is worked out again after this,
    // because the hand's place is read from it.
    p->mvPos = V_t{{0, 4 - 3 - (p->WebHand(p->mMtx).y - p->mvPos.y), 0}};
    p->CalcPlayerMtx();
    p->mfSwingSpeed = 2;
    p->mfFrameTime = 0.25f;
    // A quarter of a second at one radian per second each second takes 2 to 1.75. The second
    // update would take 0.1 to -0.15, which would swing it backwards, so it must stop at 0.
    p->UpdateWebShot();
    EXPECT_NEAR(p->mfSwingSpeed, 1.75f, 0.01f) << "no boost at the bottom while coasting, only the decay";
    p->mfSwingSpeed = 0.1f;
    p->UpdateWebShot();
    EXPECT_NEAR(p->mfSwingSpeed, 0, 0.01f) << "stops at 0, not past it";
    objs.clear();
}

// Launches followed through the physics world on the person's own motion, over a floor at height 0:
// each frame the person's update, then what the player does (the web shot's frame, a press of the
// jump button), then the world's step, in the game's order.
class LaunchTest : public WebShotTest {
  protected:
    static constexpr float kStep = 1.0f / 60;
    void SetUp() override {
        WebShotTest::SetUp();
        // Made after the base fixture is ready and before any person, since the persons here move
        // through this world. It is taken down in the opposite order: persons and targets first,
        // then the world, then the base.
        HavokPhysics::Create(5000, -9.8f);
        physkit_test::AddGround(HavokPhysics::GetWorld());
    }
    void TearDown() override {
        for (PersonSim* p : persons)
            if (p->mbCreated) p->Destroy();
        objs.clear();
        HavokPhysics::Destroy();
        WebShotTest::TearDown();
    }
    // A person of the sample figure with its feet at pos, facing +x, on its own motion.
    PersonSim* MakeLive(V_t pos) {
        auto* p = new PersonSim;
        persons.push_back(p);
        const auto* cdesc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Key("samplefigure")), int(Key("character"))));
        p->Create(&pos, 0, Desc("walker"), cdesc, int(Key("figure_states")), 0, 1, 1, 0, 0, nullptr, nullptr, 0);
        // Loaded is called by hand, because this person is created directly and gets no such call
        // from elsewhere in the test.
        p->Loaded();
        return p;
    }
    void Step(PersonSim* p, const std::function<void()>& player = {}) {
        Frame(p, kStep);
        // The player's action comes between the person's frame and the world's step. A fatal check
        // inside the function given here leaves only that function, not the test.
        if (player) player();
        HavokPhysics::Update(kStep);
    }
    // How high a launch asked for in this frame carries the person: from where it is in the next frame,
    // whose air step launches it, to the top.
    float Rise(PersonSim* p) {
        HavokPhysics::Update(kStep);
        Frame(p, kStep);
        const float from = p->mvPos.y;
        float top = from;
        // The climb is over when the person has dropped 5 cm below the highest point seen, so a
        // frame without progress does not end it early. The limit of 300 steps is five seconds.
        for (int i = 0; i < 300 && p->mvPos.y > top - 0.05f; ++i) {
            HavokPhysics::Update(kStep);
            Frame(p, kStep);
            top = std::fmax(top, p->mvPos.y);
        }
        return top - from;
    }
};

// A jump rises as high as its launch speed carries it against the person's gravity (9.8 less the extra
// gravity of 1), whatever the body was doing: a standing jump and a jump off the web swing at any
// moment of the swing at the jump speed, a wall jump at its own vertical speed.
TEST_F(LaunchTest, AJumpRisesByItsLaunchSpeedWhateverTheBodyWasDoing) {
    const float g = 9.8f - 1;
    // The height v * v / (2 * g) less the bit lost by moving in whole steps, v / 120. For example,
    // a launch at 5 against 8.8 would rise 1.42 less 0.04, about 1.38.
    const auto height = [&](float v) { return v * v / (2 * g) - v * kStep / 2; }; // the 60 Hz step's share
    // standing on the floor
    PersonSim* p = MakeLive(V_t{{0, 0.02f, 0}});
    for (int i = 0; i < 20; ++i)
        Step(p);
    ASSERT_EQ(p->mnState, PS_IDLE);
    Step(p, [&] { ASSERT_EQ(p->DoJump(), 1); });
    const float standing = Rise(p);
    EXPECT_NEAR(standing, height(p->mpDesc->jumpspeed), 0.05f);

    // off the swing: under a point 3 m above the hand, let go while rising and while falling
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign > 0 ? "rising" : "falling");
        PersonSim* s = MakeLive(V_t{{0, 6, 0}});
        Target({{2, 10, 0}}, 3);
        Step(s);
        ASSERT_EQ(s->DoWebShot(), 1);
        int frames = 0;
        while (s->mnState == PS_WEBSHOT && s->mnWebShotStep != PersonSim::WEB_SWING && frames++ < 120)
            Step(s, [&] { s->UpdateWebShot(); });
        ASSERT_EQ(s->mnWebShotStep, PersonSim::WEB_SWING);
        for (frames = 0; frames < 40; ++frames) // the swing settles from where it took hold
            Step(s, [&] { s->UpdateWebShot(); });
        // With sign -1 the comparison turns round, so the same loop waits for the body to rise at
        // 3 or more, or to fall at 3 or more. At that speed, adding the body's motion to the
        // launch would be far outside the tolerance below.
        for (frames = 0; s->mvVelocity.y * sign < 3.0f && frames < 300; ++frames)
            Step(s, [&] { s->UpdateWebShot(); });
        ASSERT_GE(s->mvVelocity.y * sign, 3.0f) << "the body moving up or down";
        Step(s, [&] {
            s->UpdateWebShot();
            s->StopWebShot();
        });
        ASSERT_EQ(s->mnState, PS_JUMP);
        // measured against the body's velocity as last read, which is a frame behind the swing: within
        // what a frame of the swing changes (launched at the jump speed plus the body's, it rose 4.0 m
        // off the rising swing and 0.1 m off the falling one)
        EXPECT_NEAR(Rise(s), standing, 0.2f) << "as a standing jump";
        objs.clear();
    }

    // a wall jump: caught on a wall ahead, then the kick away from it
    PersonSim* w = MakeLive(V_t{{0, 6, 0}});
    Step(w);
    Enter(w, PS_AIR);
    // The velocity is written just before the request, because the person was made at rest and
    // would otherwise be too slow for a wall jump.
    w->mvVelocity = V_t{{3, 0, 0}};
    V_t n{{-1, 0, 0}};
    ASSERT_EQ(w->DoWallJump(&n), 1);
    w->SetDoWallJump(1);
    for (int i = 0; i < 600 && w->mnState == PS_WALLJUMP; ++i)
        Step(w);
    ASSERT_EQ(w->mnState, PS_JUMP);
    EXPECT_NEAR(Rise(w), height(w->mpDesc->walljumpverticalspeed), 0.05f);
}

TEST_F(WebShotTest, TheLineIsDrawnAsRibbonsCrossingAlongTheCurve) {
    // The curve runs from the second point to the third, from x = 0 to x = 4; the outer two only
    // shape it. The 0.5 given is half the ribbon's width, so at the start its edges lie at y =
    // -0.5 and 0.5.
    const V_t ctrl[4] = {{{0, 1, 0}}, {{0, 0, 0}}, {{4, 0, 0}}, {{4, 1, 0}}};
    std::vector<V_t> v;
    PersonSim::BuildWebRibbons(ctrl, 1, 1, 0.5f, v);
    ASSERT_EQ(v.size(), 4u) << "one quad";
    EXPECT_NEAR(v[0].y, -0.5f, 1e-5f) << "its width along the curve's up";
    EXPECT_NEAR(v[1].y, 0.5f, 1e-5f);
    EXPECT_NEAR(v[2].x, 4, 1e-5f);
    for (const auto& [n, faces] : std::vector<std::pair<int, int>>{{1, 1}, {8, 2}, {100, 16}}) {
        PersonSim::BuildWebRibbons(ctrl, n, faces, 0.5f, v);
        // Two vertices at each of the n + 1 cross-sections, for each ribbon: 8 segments and 2
        // ribbons give 2 * 9 * 2 = 36 vertices.
        EXPECT_EQ(v.size(), size_t(2 * (n + 1) * faces));
    }
    PersonSim::BuildWebRibbons(ctrl, 1, 2, 0.5f, v);
    // With one segment a ribbon takes four vertices, so the second starts at index 4. Each edge
    // vector is 1 long, which makes the dot product the cosine of the angle between ribbons: 0 at
    // right angles and 0.5 at 60 degrees.
    const V_t a{{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z}};
    const V_t b{{v[5].x - v[4].x, v[5].y - v[4].y, v[5].z - v[4].z}};
    EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0, 1e-5f) << "two ribbons cross at right angles";
    PersonSim::BuildWebRibbons(ctrl, 1, 3, 0.5f, v);
    const V_t c{{v[5].x - v[4].x, v[5].y - v[4].y, v[5].z - v[4].z}};
    EXPECT_NEAR(a.x * c.x + a.y * c.y + a.z * c.z, 0.5f, 1e-4f) << "three at 60 degrees";
    const V_t up[4] = {{{0, 1, 0}}, {{0, 0, 0}}, {{0, 4, 0}}, {{0, 5, 0}}};
    PersonSim::BuildWebRibbons(up, 1, 1, 0.5f, v);
    EXPECT_EQ(v[0].x, v[1].x) << "a vertical line has no width";
    EXPECT_EQ(v[0].y, v[1].y);
}

// ---- struggle -------------------------------------------------------------------------------------------

class StruggleTest : public WebShotTest {
  protected:
    // An instance record carrying a one-second pose track (entry 21), as a placed object has it.
    RomInstanceStr* PoseInstance() {
        // The counter gives each data set loaded in this process a name of its own, as several are
        // loaded when a test builds more than one struggle.
        static int sets = 0;
        RomInstance_RegisterDatasetFixups();
        Anim_RegisterDatasetFixups();
        RomInstanceWriter w;
        w.key = Key("struggle_pose");
        AnimTrackWriter t(KEY_LINV);
        // Two keys, the second at 4800, which is the end of the one second that the track lasts.
        t.Key(0, {0, 0, 0}).Key(4800, {0, 1, 0});
        w.Entry(21, t.Bytes());
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
        EXPECT_NE(LoadDataset("struggle" + std::to_string(++sets) + ".wii", ds.Build()), nullptr);
        return RomInstanceStr::Create(w.key, 0, 0);
    }
    static const AnimCtrl2& Ctrl(AnimatorComponent* a) { return *a->GetAnimCtrl(); }
    // A struggle on an object at (0, 0, 2) whose spot lies at its origin; loop animation "figure_walk",
    // lost animation as given; its struggle animation component in the object's grandchild.
    StruggleComponent* Struggle(u32 lost = Key("figure_fall"), u32 won = Key("figure_jump"), u32 isauto = 0) {
        objs.push_back(std::make_unique<Obj>(V_t{{0, 0, 2}}));
        Obj* o = objs.back().get();
        StruggleParams params{};
        params.isactive = 1;
        params.isauto = isauto;
        params.gain = 1;
        params.decay = 0.5f;
        params.struggle = Key("figure_walk");
        params.strugglewon = won;
        params.strugglelost = lost;
        params.orientation[6] = 1;
        params.cancelmsg = Key("cancelled");
        params.wonmessage = Key("won");
        // The struggle finds its animator in two steps by key: the list names "anims", the
        // animation component in the grandchild, and that one names "pose", the animator beside
        // it. The list is a member of the fixture because the parameters hold only its address.
        mList.count = 1;
        mList.keys[0] = Key("anims");
        params.animationcomponents = &mList;
        auto* s = o->Add<StruggleComponent>(0);
        s->mParams = params;
        // child -> grandchild with the animation component and its animator
        objs.push_back(std::make_unique<Obj>(V_t{{0, 0, 2}}));
        Obj* child = objs.back().get();
        // the grandchild is placed with a pose track for its animator to play
        RomInstanceStr* pose = PoseInstance();
        objs.push_back(std::make_unique<Obj>(V_t{{0, 0, 2}}, 1.5707964f, pose));
        if (pose) pose->Delete(0);
        Obj* grandchild = objs.back().get();
        o->AddChild(child, false, true);
        child->AddChild(grandchild, false, true);
        AnimatorParams ap{};
        // The animator is set to start at 0.5, and a struggle takes its first progress from there;
        // the tests that expect 0.5 at the start or after a cancel rely on this value.
        ap.setTimeFirst = 1;
        ap.startTime = 0.5f;
        // Built and added by hand, because this constructor takes the container before the
        // parameters, while Add passes it last.
        animator = new AnimatorComponent(int(Key("pose")), grandchild, &ap);
        grandchild->comps.push_back(animator);
        animator->Init();
        auto* a = grandchild->Add<StruggleAnimationComponent>(int(Key("anims")));
        a->mParams.struggleanimcomp = Key("pose");
        a->Init();
        s->Init();
        return s;
    }
    static Obj* Of(Component* c) { return static_cast<Obj*>(c->GetContainer()); }
    // Frames of the struggle with the player's result each frame; until the person leaves it.
    int Struggle(PersonSim* p, int result, int limit) {
        int n = 0;
        // The player's result goes in before the frame: 1 for pressing, 0 for not pressing, -1 for
        // no result. Returning the limit means that the struggle was still going on.
        while (p->mnState == PS_STRUGGLE && n < limit) {
            p->SetStruggleProgress(result, kDt);
            Frame(p);
            ++n;
        }
        return n;
    }
    void TearDown() override {
        // Parents and children are each owned by the objs list and not by one another, so the
        // links between them are undone before the list is cleared.
        for (auto& o : objs)
            if (o->GetParent()) o->GetParent()->RemoveChild(o.get());
        WebShotTest::TearDown();
    }
    ComponentListHeader mList{};
    AnimatorComponent* animator = nullptr;
};

TEST_F(StruggleTest, BeforeTheFirstPressTheProgressSinksAndOnlyAPressWins) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    StruggleComponent* s = Struggle();
    ASSERT_EQ(p->DoStruggle(s), 1);
    EXPECT_EQ(p->mnState, PS_STRUGGLE);
    EXPECT_FLOAT_EQ(p->mfStruggleProgress, 0.5f) << "from the struggle animator's start";
    for (int i = 0; i < 5 && p->mnStrugglePhase != 3; ++i)
        Frame(p);
    // Phase 3 is the tug itself, the part in which the player's result counts. The outcome is read
    // from mnStruggleStatus: 0 undecided, 1 cancelled, 2 won, 3 lost.
    ASSERT_EQ(p->mnStrugglePhase, 3);
    ASSERT_GT(p->mfStruggleAnimTimer, 0);
    EXPECT_EQ(s->mnStatus, StruggleComponent::STATUS_STRUGGLING);
    const float loop = p->mfStruggleAnimTimer;
    const float before = p->mfStruggleProgress;
    p->SetStruggleProgress(0, 0.5f);
    // Until the first press the progress sinks by a tenth per length of the loop animation. With a
    // loop of 2 s, half a second would cost 0.1 * 0.5 / 2 = 0.025.
    EXPECT_NEAR(p->mfStruggleProgress, before - 0.1f * 0.5f / loop, 1e-5f);
    p->SetStruggleProgress(-1, 0.5f);
    EXPECT_NEAR(p->mfStruggleProgress, before - 0.1f / loop, 1e-5f) << "also without a result";
    // Puts the progress just short of full. A frame without a press must not decide the struggle
    // there, while a press carries it over the end and wins.
    p->mfStruggleProgress = 0.995f;
    p->SetStruggleProgress(0, 0.0001f);
    EXPECT_EQ(p->mnStruggleStatus, 0) << "no press yet: no win";
    p->SetStruggleProgress(1, 0.1f);
    EXPECT_EQ(p->mnStruggleStatus, 2) << "won";
    EXPECT_LT(Struggle(p, 0, 200), 200);
    EXPECT_EQ(s->mnStatus, StruggleComponent::STATUS_WON);
    EXPECT_EQ(Of(s)->hook->Count("won"), 1);
    EXPECT_EQ(p->mnState, PS_IDLE);
    const auto& heard = Of(s)->hook->heard;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0x73F25B20u), 1) << "its object hears that the person left";
    EXPECT_EQ(s->GetPerson(), nullptr);
}

// A hit reaches a person walking into a struggle and cancels it; during the tug it is refused.
TEST_F(StruggleTest, AHitCancelsTheStruggleBeforeTheTugButNotDuringIt) {
    const V_t dir{{0, 0, 1}};
    for (const bool tugging : {false, true}) {
        SCOPED_TRACE(tugging);
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        ASSERT_EQ(p->DoStruggle(Struggle()), 1);
        // The round before the tug runs no frame at all, so the hit meets a person who has only
        // just started the struggle.
        for (int i = 0; i < 5 && tugging && p->mnStrugglePhase != 3; ++i)
            Frame(p);
        ASSERT_EQ(p->mnStrugglePhase == 3, tugging);
        EXPECT_EQ(p->DoHit(0, 0, 1, &dir, 0, 1, 0, 1, 1), tugging ? 0 : 1);
        EXPECT_EQ(p->mnState, tugging ? PS_STRUGGLE : PS_HIT);
        EXPECT_EQ(p->mnStruggleStatus, tugging ? 0 : 1) << "a hit cancels it";
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

// The tug costs the struggle's damage per second while it runs; a lost struggle costs its lose damage
// once, when the lost animation has played out, and not before.
TEST_F(StruggleTest, TheTugCostsItsDamagePerSecondAndALossItsDamageWhenTheLostAnimationEnds) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    p->mfHealth = 1;
    StruggleComponent* s = Struggle();
    s->mParams.damage = 0.1f;
    s->mParams.dot = 0.05f;
    ASSERT_EQ(p->DoStruggle(s), 1);
    for (int i = 0; i < 5 && p->mnStrugglePhase != 3; ++i)
        Frame(p);
    ASSERT_EQ(p->mnStrugglePhase, 3);
    EXPECT_FLOAT_EQ(p->mfHealth, 1) << "nothing while walking in";
    // a second of the tug, no presses: 0.05 of health
    Struggle(p, 0, 30);
    EXPECT_NEAR(p->mfHealth, 1 - 0.05f, 1e-4f);
    // on until it is lost
    int n = 0;
    // On the pass that loses the struggle no frame follows, and the counter has already gone up
    // for that pass. The frames run here are therefore n - 1, and with the 30 before them the tug
    // has cost 30 + n - 1 frames of damage.
    while (p->mnStruggleStatus == 0 && n++ < 2000) {
        p->SetStruggleProgress(0, kDt);
        if (p->mnStruggleStatus == 0) Frame(p);
    }
    ASSERT_EQ(p->mnStruggleStatus, 3) << "lost";
    const float lost = p->mfHealth;
    EXPECT_NEAR(lost, 1 - 0.05f * (30 + n - 1) * kDt, 1e-3f) << "the tug's cost to the end";
    const float anim = Seconds("figure_fall");
    int frames = 0;
    while (p->mnState == PS_STRUGGLE && frames < 300) {
        Frame(p);
        // The frame that leaves the state is also the one that takes the lose damage, so the
        // health is compared only while the person is still in the struggle.
        if (p->mnState == PS_STRUGGLE) {
            EXPECT_FLOAT_EQ(p->mfHealth, lost) << "not while the animation plays";
        }
        ++frames;
    }
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_NEAR(p->mfHealth, lost - 0.1f, 1e-5f) << "the lose damage at its end";
    EXPECT_NEAR(frames * kDt, anim, 3 * kDt);
}

TEST_F(StruggleTest, WithoutALostAnimationTheStruggleCannotBeLost) {
    for (const bool losable : {true, false}) {
        SCOPED_TRACE(losable);
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        // A key of 0 means that there is no lost animation. The progress then rests at 0 and the
        // struggle stays undecided, waiting for the player, instead of ending.
        StruggleComponent* s = Struggle(losable ? Key("figure_fall") : 0);
        ASSERT_EQ(p->DoStruggle(s), 1);
        const int frames = Struggle(p, 0, 400);
        if (losable) {
            EXPECT_LT(frames, 400);
            EXPECT_EQ(s->mnStatus, StruggleComponent::STATUS_LOST);
        } else {
            EXPECT_EQ(p->mnState, PS_STRUGGLE);
            EXPECT_EQ(p->mfStruggleProgress, 0) << "stops at 0";
            EXPECT_EQ(p->mnStruggleStatus, 0);
        }
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

TEST_F(StruggleTest, AnAutomaticStruggleCannotBeCancelledAnotherOneCan) {
    for (const u32 isauto : {1u, 0u}) {
        SCOPED_TRACE(isauto);
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        StruggleComponent* s = Struggle(Key("figure_fall"), Key("figure_jump"), isauto);
        ASSERT_EQ(p->DoStruggle(s), 1);
        for (int i = 0; i < 5; ++i)
            Frame(p);
        EXPECT_EQ(p->CancelStruggle(), isauto ? 0 : 1);
        EXPECT_EQ(p->ShouldDisplayStruggleButton(), isauto ? 1 : 0) << "the button only while running";
        // The cancel is carried out over two frames. This one sends the message, resets the
        // component's status and starts the animator on its way back; the person becomes idle in
        // the one after.
        Frame(p);
        if (isauto) {
            EXPECT_EQ(p->mnState, PS_STRUGGLE);
        } else {
            EXPECT_EQ(s->mnStatus, StruggleComponent::STATUS_NONE);
            EXPECT_EQ(Of(s)->hook->Count("cancelled"), 1) << "the cancel message";
            ASSERT_NE(animator->GetAnimCtrl(), nullptr);
            EXPECT_FLOAT_EQ(Ctrl(animator).GetSpeed(), 1) << "the animator runs back at speed 1";
            EXPECT_TRUE(animator->IsPlaying());
            // The animator's target as a share of its length: 0.5, the start time that the fixture
            // gave it.
            EXPECT_FLOAT_EQ(Ctrl(animator).Clock().target / Ctrl(animator).Clock().length, 0.5f) << "to its start";
            Frame(p);
            EXPECT_EQ(p->mnState, PS_IDLE);
        }
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

TEST_F(StruggleTest, AStruggleDeletedByItsStartMessageDoesNotStart) {
    PersonSim* p = Make();
    Loco(p)->inAir = 0;
    StruggleComponent* s = Struggle();
    s->mParams.startmsg = Key("begin");
    Obj* o = Of(s);
    // The start message is sent while DoStruggle is still running, and its listener deletes the
    // very component being started. DoStruggle has to notice that and back out, leaving the person
    // idle and without a pointer to it.
    o->hook->hook = [o, s](u32 msg) {
        if (msg == Key("begin")) o->Remove(s);
    };
    EXPECT_EQ(p->DoStruggle(s), 0);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_EQ(p->mpStruggleComponent, nullptr);
    // The function still holds the address of the deleted component, so it is taken off the hook
    // before the cleanup can send anything more.
    o->hook->hook = nullptr;
}

TEST_F(StruggleTest, OneShakeCountsAsPressingForAThirdOfASecond) {
    PlayerStateStruggle::StruggleSequence seq;
    PlayerInput in;
    EXPECT_EQ(seq.mnResult, -1);
    in.mvRemoteShake = 1;
    seq.Update(&in, 0.05f);
    EXPECT_EQ(seq.mnResult, 1);
    in.mvRemoteShake = 0;
    float t = 0;
    while (seq.mnResult == 1 && t < 1) {
        seq.Update(&in, 0.05f);
        t += 0.05f;
    }
    // The steps are 0.05 s, so 0.3 s of holding may be seen as ending anywhere from 0.3 to 0.4,
    // depending on rounding and on which step notices it.
    EXPECT_NEAR(t, 0.35f, 0.051f) << "held for 0.3 s after the shake";
    EXPECT_EQ(seq.mnResult, 0);
    in.mvAPressed = 1;
    seq.Update(&in, 0.05f);
    EXPECT_EQ(seq.mnResult, 1) << "A counts as a shake";
}

TEST_F(StruggleTest, ADestroyedStruggleEndsItUnlessItsWonAnimationPlays) {
    for (const bool won : {false, true}) {
        SCOPED_TRACE(won);
        PersonSim* p = Make();
        Loco(p)->inAir = 0;
        StruggleComponent* s = Struggle();
        ASSERT_EQ(p->DoStruggle(s), 1);
        for (int i = 0; i < 5; ++i)
            Frame(p);
        if (won) {
            // Sets the win directly instead of playing to it. From phase 4 on the won animation
            // runs, and the person can finish it without the component.
            p->SetStruggleStatus(2);
            for (int i = 0; i < 5 && p->mnStrugglePhase != 4; ++i)
                Frame(p);
            ASSERT_EQ(p->mnStrugglePhase, 4);
        }
        Of(s)->Remove(s);
        EXPECT_EQ(p->mpStruggleComponent, nullptr);
        EXPECT_EQ(p->mnState, won ? PS_STRUGGLE : PS_IDLE);
        if (won) {
            EXPECT_LT(RunWhileIn(p, PS_STRUGGLE, 200), 200) << "finishes its animation";
        }
        Enter(p, PS_IDLE);
        objs.clear();
    }
}

TEST_F(StruggleTest, AStruggleSomeoneIsInIsNotTakenByASecondPerson) {
    PersonSim* first = Make();
    PersonSim* second = Make("walker", V_t{{0, 0, 1}});
    Loco(first)->inAir = Loco(second)->inAir = 0;
    StruggleComponent* s = Struggle();
    ASSERT_EQ(first->DoStruggle(s), 1);
    // The refusal must also leave the struggle's own record alone. If the second person replaced
    // the first there, the first would not be told when the component is destroyed.
    EXPECT_EQ(second->DoStruggle(s), 0);
    EXPECT_EQ(second->mnState, PS_IDLE);
    EXPECT_EQ(second->mpStruggleComponent, nullptr);
    EXPECT_EQ(s->GetPerson(), first);
    // The one in it is still told when the struggle goes.
    Of(s)->Remove(s);
    EXPECT_EQ(first->mpStruggleComponent, nullptr);
    EXPECT_EQ(first->mnState, PS_IDLE);
    objs.clear();
}

TEST_F(StruggleTest, TheStatusDrivesTheAnimatorsFoundInTheTreeAndARepeatedStatusDoesNothing) {
    StruggleComponent* s = Struggle();
    ASSERT_NE(s->FindStruggleAnimComp(0), nullptr) << "in a grandchild";
    // This object is not linked into the tree, so a search that starts at the struggle's container
    // must not find its component even though the key matches.
    Obj outside(V_t{{0, 0, 0}});
    outside.Add<StruggleAnimationComponent>(int(Key("elsewhere")));
    EXPECT_EQ(StruggleComponent::FindStruggleAnimComp(s->GetContainer(), int(Key("elsewhere"))), nullptr);
    s->SetStatus(StruggleComponent::STATUS_STRUGGLING);
    ASSERT_NE(animator->GetAnimCtrl(), nullptr);
    EXPECT_EQ(Ctrl(animator).GetSpeed(), 0) << "posed by the progress";
    s->SetAnimPos(0.7f);
    EXPECT_FLOAT_EQ(animator->GetTime(), 0.7f);
    // A speed of 3 serves as a marker: entering the struggling status sets the speed to 0, so if
    // the repeated status did any of its work again, the 3 would be gone.
    animator->SetSpeed(3);
    const size_t heard = Of(s)->hook->heard.size();
    s->SetStatus(StruggleComponent::STATUS_STRUGGLING);
    EXPECT_EQ(Ctrl(animator).GetSpeed(), 3) << "the same status touches no animator";
    EXPECT_EQ(Of(s)->hook->heard.size(), heard) << "and sends nothing";
}

// The record is the big-endian image of its words: byte 0 enabled, then the facing and the spot.
TEST_F(StruggleTest, ItsPersistenceRecordIsTheBigEndianImageOfItsTwentyEightBytes) {
    StruggleComponent* s = Struggle();
    ASSERT_EQ(s->PersistenceSize(), 28);
    s->mbEnabled = 0;
    s->mvFacing = V_t{{0, 0, 1}};
    s->mvStrugglePos = V_t{{1, 2, 3}};
    u8 buf[40];
    // The buffer is filled with 0xEE to show what the save leaves alone: bytes 1 to 3 beside the
    // one-byte switch, and everything from byte 28 on.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(s->PersistenceSave(buf), buf + 28);
    EXPECT_EQ(buf[28], 0xEE) << "nothing past the record";
    // The switch at 0, the facing at 4, 8 and 12, and the spot at 16, 20 and 24. As big-endian
    // floats 1 is 3F 80 00 00, 2 is 40 00 00 00 and 3 is 40 40 00 00.
    const u8 want[28] = {0,    0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0,    0, 0, 0, 0x3F, 0x80,
                         0,    0,    0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0};
    EXPECT_EQ(std::memcmp(buf, want, 28), 0) << "bytes 1 to 3 are not written";
    // Loaded from such an image.
    u8 image[28] = {1};
    const float words[6] = {1, 0, 0, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        WriteBEF32(image + 4 + 4 * i, words[i]);
    EXPECT_EQ(s->PersistenceLoad(image), image + 28);
    EXPECT_EQ(s->mbEnabled, 1);
    EXPECT_FLOAT_EQ(s->mvFacing.x, 1);
    EXPECT_FLOAT_EQ(s->mvStrugglePos.z, 6);
    // Byte 16 is the spot's x and byte 20 its y. The x must stay at the 4 loaded just before.
    WriteBEF32(image + 16, std::numeric_limits<float>::quiet_NaN());
    WriteBEF32(image + 20, 7);
    s->PersistenceLoad(image);
    EXPECT_FLOAT_EQ(s->mvStrugglePos.x, 4) << "a damaged position is not taken";
    s->PersistenceReset();
    EXPECT_EQ(s->mbEnabled, 1);
}

// ---- records of placed objects ------------------------------------------------------------------------

// The push box, struggle and struggle animation components take a placed object's records for them, over
// a block of their own or of their archetype.
TEST_F(PersonAbilitiesTest, PushBoxAndStruggleComponentsTakeTheirInstanceRecords) {
    // Writes a component header followed by the records, has the chain fixed in place, and returns
    // the first record after the header. The result points into the caller's vector, which the
    // next call replaces, so each set of records must be loaded before another is made.
    auto records = [](std::vector<uint8_t>& chain, void (*fill)(ComponentChainWriter&)) {
        ComponentChainWriter w;
        w.Component(Key("c"), 0);
        fill(w);
        chain = w.Take();
        EXPECT_TRUE(ComponentHeader_FixChain(chain.data(), u32(chain.size()), "records"));
        return ComponentHeader_Next(reinterpret_cast<const ComponentHeader*>(chain.data()));
    };
    std::vector<uint8_t> chain;
    for (int fromArchetype : {0, 1}) {
        SCOPED_TRACE(fromArchetype);
        // These components are made without a container: taking records changes only their
        // parameters, so none is needed here.
        PushBoxFreeFormComponent box(0, nullptr);
        box.LoadParams(records(chain,
                               [](ComponentChainWriter& w) {
                                   w.Float(Key("halflength"), 0.75f);
                                   w.Word(Key("grabmsg"), Key("grabbed"));
                               }),
                       fromArchetype);
        EXPECT_EQ(box.mParams.halflength, 0.75f);
        EXPECT_EQ(box.mParams.grabmsg, Key("grabbed"));
        StruggleComponent struggle(0, nullptr);
        struggle.LoadParams(records(chain,
                                    [](ComponentChainWriter& w) {
                                        w.Word(Key("isauto"), 1);
                                        w.Float(Key("damage"), 3);
                                    }),
                            fromArchetype);
        EXPECT_EQ(struggle.IsAuto(), 1);
        EXPECT_EQ(struggle.mParams.damage, 3.0f);
        StruggleAnimationComponent anims(0, nullptr);
        anims.LoadParams(
            records(chain, [](ComponentChainWriter& w) { w.Word(Key("struggleanimcomp"), Key("pose")); }),
            fromArchetype);
        EXPECT_EQ(anims.mParams.struggleanimcomp, Key("pose"));
    }
}

} // namespace

} // namespace person_abilities_test
