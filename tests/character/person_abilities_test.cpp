// The movement abilities of the person: the glide (steering, time limit, the double-jump window,
// wind, landing), the wall jump (refusals, the same wall, stalling and falling off, the kick) and the
// free-form push box (its frame, the push force, the sliding sound's start, persistence, and the
// person's push state from the approach to the deferred idle callback).
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "character/push_box_component.h"
#include "objects/zone_properties.h"
#include "tests/character/person_state_fixture.h"

namespace {

using namespace person_states;

constexpr float kPi = float(M_PI);
constexpr float kDt = 1.0f / 30;

class PersonAbilitiesTest : public PersonStateTest {
  protected:
    // A person of its own descriptor: the walker's with the changes made to `desc`.
    PersonSim* MakeWith(PersonSimDesc& desc) {
        desc = *Desc("walker");
        PersonSim* p = Make();
        return p;
    }
    static void UseDesc(PersonSim* p, const PersonSimDesc* d) { p->mpDesc = d; }
    // In the air, gliding.
    static void StartGlide(PersonSim* p) {
        Loco(p)->inAir = 1;
        Loco(p)->hover = true;
        Enter(p, PS_AIR);
        ASSERT_EQ(p->DoGlide(), 1);
        ASSERT_EQ(p->mnState, PS_GLIDE);
    }
    PersonSimDesc mDesc{};
};

// ---- glide -------------------------------------------------------------------------------------------

TEST_F(PersonAbilitiesTest, GlideSteeringTurnsAndSetsTheForwardShareByTheStick) {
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
        if (c.loopMove != 48) p->SetGlideDirection(&ahead);
        p->mfAngle = 0;
        p->SetGlideDirection(&c.move);
        EXPECT_NEAR(p->mfGlideSpeedFactor, c.share, 0.01f);
        EXPECT_EQ(p->mnGlideLoopMove, c.loopMove);
        const float turn = Desc("walker")->glideTurnSpeed * kDt;
        EXPECT_NEAR(p->mfAngle, float(c.turn) * turn, 1e-5f);
    }
}

TEST_F(PersonAbilitiesTest, WithoutATimeLimitTheGlideLastsAndStartsAgainAtOnce) {
    PersonSim* p = Make();
    StartGlide(p);
    for (int i = 0; i < 90; ++i)
        Frame(p);
    EXPECT_EQ(p->mnState, PS_GLIDE) << "three seconds on";
    p->StopGlide();
    EXPECT_LT(RunWhileIn(p, PS_GLIDE, 200), 200);
    EXPECT_EQ(p->mnState, PS_AIR) << "the button let go: out of the glide into the air";
    EXPECT_EQ(p->DoGlide(), 1) << "a new glide at once";
}

TEST_F(PersonAbilitiesTest, AGlideTimeLimitEndsItAndNoGlideStartsAgainBeforeLanding) {
    PersonSim* p = Make();
    mDesc = *Desc("walker");
    mDesc.maxtime = 2;
    UseDesc(p, &mDesc);
    StartGlide(p);
    const int frames = RunWhileIn(p, PS_GLIDE, 300);
    EXPECT_GE(frames * kDt, 2.0f);
    EXPECT_LT(frames * kDt, 3.5f) << "stops after its two seconds (and the glide's way out)";
    EXPECT_EQ(p->mnState, PS_AIR);
    EXPECT_EQ(p->DoGlide(), 0) << "spent until landing";
    Enter(p, PS_LAND);
    Enter(p, PS_AIR);
    EXPECT_EQ(p->DoGlide(), 1);
}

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

TEST_F(PersonAbilitiesTest, WindCarriesTheGlideUpToItsSpeedAndLeavingItTheDriftDecays) {
    PersonSim* p = Make();
    mDesc = *Desc("walker");
    mDesc.flags |= PERSON_GLIDE_USE_WIND;
    UseDesc(p, &mDesc);
    HookContainer* c = Container(); // its forward axis +z: the wind blows along +z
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
    p->SetWind(nullptr);
    for (int i = 0; i < 15; ++i)
        Frame(p);
    EXPECT_NEAR(p->mvGlideWindVelocity.z, 2.0f, 0.01f) << "out of the wind, it falls at the zone's rate";
    EXPECT_NEAR(p->mvGlideWindVelocity.x, 0.0f, 1e-5f);
    EXPECT_EQ(p->mnState, PS_GLIDE);
}

TEST_F(PersonAbilitiesTest, LandingEndsTheGlideWhereverItIs) {
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "while stopping" : "while gliding");
        PersonSim* p = Make();
        StartGlide(p);
        Frame(p);
        Frame(p);
        if (stopping) p->StopGlide();
        Frame(p);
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
    p->mvVelocity = V_t{{3, 0, 0}};
    p->mfAngle = 0;
    EXPECT_EQ(p->DoWallJump(&n), 0) << "the same wall again before landing";
    Enter(p, PS_LAND);
    Enter(p, PS_AIR);
    p->mvVelocity = V_t{{3, 0, 0}};
    p->mfAngle = 0;
    EXPECT_EQ(p->DoWallJump(&n), 1) << "after landing";
}

TEST_F(PersonAbilitiesTest, WithoutAJumpThePersonStallsThenFallsOffAwayFromTheWall) {
    PersonSim* p = Make();
    Loco(p)->inAir = 1;
    Loco(p)->hover = true;
    Enter(p, PS_AIR);
    p->mvVelocity = V_t{{3, 0, 0}};
    V_t n{{-1, 0, 0}};
    ASSERT_EQ(p->DoWallJump(&n), 1);
    int frames = 0;
    while (p->mnWallJumpPhase != 300 && frames < 100)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnWallJumpPhase, 300) << "caught, then stalling";
    int stall = 0;
    while (p->mnWallJumpPhase == 300 && stall < 100)
        Frame(p), ++stall;
    EXPECT_NEAR(stall * kDt, Desc("walker")->walljumpstalltime, kDt * 1.5f);
    EXPECT_TRUE(p->TstFlag(PSF_FACING_LOCKED));
    EXPECT_NEAR(Loco(p)->change.x, -1.0f, 1e-5f) << "a push of one unit of velocity away from the wall";
    EXPECT_NEAR(Loco(p)->change.z, 0.0f, 1e-5f);
    EXPECT_LT(RunWhileIn(p, PS_WALLJUMP, 100), 100);
    EXPECT_EQ(p->mnState, PS_AIR);
    EXPECT_FALSE(p->TstFlag(PSF_FACING_LOCKED));
}

TEST_F(PersonAbilitiesTest, AJumpAskedWhileCatchingKicksOffOnceCaught) {
    PersonSim* p = Make();
    Loco(p)->inAir = 1;
    Loco(p)->hover = true;
    Enter(p, PS_AIR);
    p->mvVelocity = V_t{{3, 0, 0}};
    V_t n{{-1, 0, 0}};
    ASSERT_EQ(p->DoWallJump(&n), 1);
    int frames = 0;
    while (p->mnWallJumpPhase != 200 && frames < 100)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnWallJumpPhase, 200);
    p->SetDoWallJump(1);
    EXPECT_LT(RunWhileIn(p, PS_WALLJUMP, 100), 100);
    ASSERT_EQ(p->mnState, PS_JUMP) << "kicked off into a jump";
    EXPECT_NEAR(std::fabs(p->mfAngle), kPi, 1e-4f) << "facing away from the wall";
    const float h = Desc("walker")->walljumphorizontalspeed;
    EXPECT_NEAR(p->mvJumpPush.x, -h, 1e-4f);
    EXPECT_NEAR(p->mvJumpPush.z, 0, 1e-4f);
    EXPECT_NEAR(p->mfWallJumpLockTime, Desc("walker")->walljumpfreezetime, kDt * 1.5f);
}

// ---- push box ----------------------------------------------------------------------------------------

class PushBoxTest : public PersonAbilitiesTest {
  protected:
    // A box with its origin at `at`, a footprint of 0.5 either way, the pusher 0.3 off its side.
    PushBoxFreeFormComponent* Box(V_t at = {}) {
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
        for (PersonSim* p : persons)
            if (p->mbCreated) p->Destroy();
        boxes.clear();
        PersonAbilitiesTest::TearDown();
    }
    std::vector<std::unique_ptr<PushBoxFreeFormComponent>> boxes;
};

TEST_F(PushBoxTest, ThePusherStandsOffTheBoxsEdgeTowardItsOwnPlace) {
    PushBoxFreeFormComponent* box = Box();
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
        EXPECT_NEAR(f->m[2][0], -c.person.x / len, 1e-4f);
        EXPECT_NEAR(f->m[2][2], -c.person.z / len, 1e-4f);
    }
}

TEST_F(PushBoxTest, APushMovesTheBoxOnlyAboveItsThresholdAndPullingCloseOnlySlidesIt) {
    PushBoxFreeFormComponent* box = Box();
    PersonSim* p = Make("walker", V_t{{-3, 0, 0}});
    box->GetInteractPos(&p->mvPos);
    box->SetInUse(p);
    const V_t tiny{{0.0999f, 0, 0}}, small{{0.1001f, 0, 0}}; // |force|^2 just under and over 0.01
    EXPECT_EQ(box->ApplyPushForce(&tiny, kDt), 0);
    EXPECT_EQ(box->mvPushVelocity.x, 0.0f);
    EXPECT_EQ(box->ApplyPushForce(&small, kDt), 1);
    // pressed close to the box (inside the stand distance by more than 0.21)
    p->mvPos = V_t{{-0.5f, 0, 0}};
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
    box->mvFlags &= ~PushBoxFreeFormComponent::START_SOUND;
    box->ApplyPushForce(&none, kDt);
    box->ApplyPushForce(&push, kDt);
    EXPECT_FALSE(box->mvFlags & PushBoxFreeFormComponent::START_SOUND) << "moving again starts afresh";
    box->SetInUse(nullptr);
}

TEST_F(PushBoxTest, ItsPlaceAndSwitchSurviveASaveAndABadSaveMovesNothing) {
    PushBoxFreeFormComponent* box = Box(V_t{{4, 0, 5}});
    ASSERT_EQ(box->PersistenceSize(), 20);
    u8 record[20];
    EXPECT_EQ(box->PersistenceSave(record), record + 20);
    PushBoxFreeFormComponent* other = Box();
    other->mParams.isactive = 0;
    other->TurnOff();
    EXPECT_EQ(other->PersistenceLoad(record), record + 20);
    const Mtx_t* m = other->GetContainer()->GetCompMtx();
    EXPECT_EQ(m->m[3][0], 4.0f);
    EXPECT_EQ(m->m[3][2], 5.0f);
    EXPECT_TRUE(other->IsEnabled()) << "it was on when saved";
    // a saved place that is no position leaves the box where it stands
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(record + 4, &nan, 4);
    PushBoxFreeFormComponent* third = Box(V_t{{1, 0, 2}});
    third->PersistenceLoad(record);
    EXPECT_EQ(third->GetContainer()->GetCompMtx()->m[3][0], 1.0f);
    EXPECT_EQ(third->GetContainer()->GetCompMtx()->m[3][2], 2.0f);
}

TEST_F(PushBoxTest, ThePersonWalksToTheBoxFacesItPushesAtFullForceAndLetsGoBeforeTheDeferredCall) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    PersonSim* p = Make("walker", V_t{{0, 0, 1.2f}});
    p->mfAngle = kPi / 2; // facing +z, away from the box
    static int ended = 0, idle = 0;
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
    EXPECT_LT(std::fabs(std::remainder(p->mfAngle - p->mfPushFrameAngle, 2 * kPi)), 0.05f) << "faces the box";
    while (p->mnPushState != PersonSim::PUSH_PUSH && frames < 600)
        Frame(p), ++frames;
    ASSERT_EQ(p->mnPushState, PersonSim::PUSH_PUSH);
    EXPECT_TRUE(box->mvFlags & PushBoxFreeFormComponent::GRABBED);
    // a half stick toward the box still pushes at the push speed
    const float max = p->mpDesc->speedMax;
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
}

TEST_F(PushBoxTest, ABoxThatGoesWhileInUseLeavesThePersonStanding) {
    PushBoxFreeFormComponent* box = Box(V_t{{2, 0, 0}});
    PersonSim* p = Make("walker", V_t{{0, 0, 0}});
    ASSERT_EQ(p->DoPushBoxFreeForm(box, nullptr, nullptr), 1);
    Frame(p);
    boxes.clear();
    EXPECT_EQ(p->mpPushBox, nullptr);
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
}

} // namespace
