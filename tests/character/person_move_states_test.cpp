// The person on its feet and in the air: idle turns, running, the jump's fall rule and its double jump,
// landings by their hardness, the air state's guards against hovering, spawning, and footprints.
#include <cmath>
#include <limits>

#include "physics/material_properties_component.h"
#include "physics/surface_properties_component.h"
#include "render/decal_mgr.h"
#include "tests/character/person_state_fixture.h"

namespace person_move_states_test {

using namespace person_states;

namespace {

constexpr int kIdle = 1, kTurnLeft = 3, kTurnRight = 4, kWalkFwd = 5, kRunFwd = 9, kJump = 16,
              kJumpDouble = 18, kLand = 26, kLandWalk = 27, kLandRun = 28, kLandHard = 29, kLandVeryHard = 30;

// Starts a jump as the movement code does: the vertical velocity goes, the jump state is entered.
void Jump(PersonSim* p) {
    FakeLoco* m = static_cast<FakeLoco*>(p->mpLocoMotion);
    m->vel.y = 0;
    p->mbJumpToDest = 0;
    if (p->mnState >= 0) p->ExitState();
    p->EnterState(PS_JUMP);
}

} // namespace

TEST_F(PersonStateTest, IdleTurnsByTheSignOfTheFacingChange) {
    struct Case {
        bool allowed;
        float prev, angle;
        int move;
    };
    const Case cases[] = {
        {true, 0, 0.5f, kTurnRight},     {true, 0, -0.5f, kTurnLeft},
        {true, 0, 0.02f, kIdle},         // below pi/4 per second at 30 frames a second
        {true, 3.1f, -3.1f, kTurnRight}, // across the wrap: a small turn the short way
        {false, 0, 0.5f, kIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prev << " -> " << c.angle);
        PersonSim* p = Make();
        ASSERT_EQ(p->mnState, PS_IDLE);
        if (c.allowed) p->SetFlag(PSF_TURNING_ANIMS);
        p->mfIdlePrevAngle = c.prev;
        p->mfAngle = c.angle;
        Frame(p);
        EXPECT_EQ(p->mnCurrentAnim, c.move);
        EXPECT_EQ(p->mnState, PS_IDLE);
        p->Destroy();
    }
}

TEST_F(PersonStateTest, RunWalksRunsAndStandsByTheSpeedOverTheGround) {
    PersonSim* p = Make();
    // Forward runs use the backward threshold: 4 x 0.5 = 2 m/s.
    p->mvMoveDir = V_t{{1, 0, 0}};
    Frame(p);
    ASSERT_EQ(p->mnState, PS_RUN);
    for (int i = 0; i < 5; ++i)
        Frame(p);
    EXPECT_EQ(p->mnCurrentAnim, kWalkFwd);
    EXPECT_EQ(p->mnRunPhase, 2);
    p->mvMoveDir = V_t{{3, 0, 0}};
    for (int i = 0; i < 5; ++i)
        Frame(p); // the speed reaches the state a frame after the move
    EXPECT_EQ(p->mnCurrentAnim, kRunFwd);
    EXPECT_EQ(p->mnRunPhase, 3);
    EXPECT_GT(p->mvPos.x, 0.3f) << "moved forward";
    // Letting go: the run stops, stands and the person goes back to idle.
    p->mvMoveDir = V_t{};
    RunWhileIn(p, PS_RUN, 10);
    EXPECT_EQ(p->mnState, PS_IDLE);
    Frame(p);
    EXPECT_EQ(p->mnCurrentAnim, kIdle);
    // Held in the air, a run becomes a fall.
    p->mvMoveDir = V_t{{1, 0, 0}};
    Frame(p);
    ASSERT_EQ(p->mnState, PS_RUN);
    Loco(p)->inAir = 1;
    Frame(p);
    EXPECT_EQ(p->mnState, PS_AIR);
}

TEST_F(PersonStateTest, TheJumpFallsAfterItsThirdFrameAtTheFirstHeightDecrease) {
    // Heights the body reaches frame by frame, from a start at height 1; each frame's state sees the
    // height of the frame before.
    struct Case {
        std::vector<float> heights;
        int falling; // the frame whose state turns to falling
    };
    const Case cases[] = {
        {{1.1f, 1.05f, 1.0f, 0.9f}, 3},         // going down in the third frame
        {{1.1f, 1.2f, 1.15f, 1.1f}, 4},         // first down in the fourth
        {{0.9f, 0.95f, 0.97f, 0.96f, 0.9f}, 5}, // down in the second frame is too early
        {{1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.45f}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.falling);
        PersonSim* p = Make("walker", V_t{{0, 1, 0}});
        Loco(p)->hover = true;
        Loco(p)->inAir = 1;
        Jump(p);
        Loco(p)->heights = c.heights;
        int falling = -1;
        for (int f = 1; f <= int(c.heights.size()) + 1 && falling < 0; ++f) {
            Frame(p);
            if (p->mnJumpPhase == 1) falling = f;
        }
        EXPECT_EQ(falling, c.falling);
        EXPECT_EQ(p->mnState, PS_JUMP);
        p->Destroy();
    }
}

TEST_F(PersonStateTest, AJumpRisesFallsAndLandsOnTheGround) {
    PersonSim* p = Make();
    Jump(p);
    EXPECT_TRUE(p->TstFlag(PSF_STANDING_JUMP));
    EXPECT_EQ(p->mnCurrentAnim, kJump);
    EXPECT_NEAR(p->mfJumpDuration, 2 * 5 / 8.8f, 1e-5f) << "jump speed 5, gravity 9.8 less 1 extra";
    const int frames = RunWhileIn(p, PS_JUMP, 100);
    EXPECT_EQ(p->mnState, PS_LAND) << "lands once it touches the ground";
    EXPECT_NEAR(frames / 30.0f, 2 * 5 / 9.8f, 3.0f / 30) << "the fall of the scripted body";
    RunWhileIn(p, PS_LAND, 100);
    EXPECT_EQ(p->mnState, PS_IDLE);
    Frame(p);
    EXPECT_FALSE(p->TstFlag(PSF_STANDING_JUMP)) << "cleared once standing again";
}

// A jump speed of 0 (the row allows it) never leaves the ground, nor does one too small for the body to
// rise: the jump lands all the same and the person stands again.
TEST_F(PersonStateTest, AJumpThatNeverLeavesTheGroundLands) {
    const std::string doc = R"(<descriptors>
        <person name="stayer"><air jumpspeed="0"/></person>
        <person name="creeper"><air jumpspeed="0.001"/></person>
      </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("stayers.ddf"))), 2);
    for (const char* name : {"stayer", "creeper"}) {
        SCOPED_TRACE(name);
        PersonSim* p = Make(name);
        Jump(p);
        RunWhileIn(p, PS_JUMP, 30);
        EXPECT_EQ(p->mnState, PS_LAND);
        RunWhileIn(p, PS_LAND, 100);
        EXPECT_EQ(p->mnState, PS_IDLE);
        p->Destroy();
    }
}

// A run whose speed is 0 (a maximum or a threshold of 0, which the rows allow) stops with the person: let
// go, it stands and goes back to idle instead of running on the spot.
TEST_F(PersonStateTest, ARunWhoseSpeedIsZeroStopsWhenThePersonDoes) {
    const std::string doc = R"(<descriptors>
        <person name="still"><speed max="0"/></person>
        <person name="eager"><speed runbwdthreshold="0"/></person>
      </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("runners.ddf"))), 2);
    for (const char* name : {"still", "eager"}) {
        SCOPED_TRACE(name);
        PersonSim* p = Make(name);
        p->mvMoveDir = V_t{{3, 0, 0}};
        for (int i = 0; i < 10; ++i)
            Frame(p);
        ASSERT_EQ(p->mnState, PS_RUN);
        p->mvMoveDir = V_t{};
        RunWhileIn(p, PS_RUN, 30);
        EXPECT_EQ(p->mnState, PS_IDLE);
        p->Destroy();
    }
}

// A run's threshold below the walk speed runs a person moving between the two; one of 0 (or too small to
// square) still needs the walk speed. Phase 0 decides: 3 runs, 2 walks, 6 stands.
TEST_F(PersonStateTest, ARunThresholdBelowTheWalkSpeedRunsAboveIt) {
    const struct {
        float threshold, speed;
        int phase;
    } cases[] = {{0.1f, 0.2f, 3}, {0.2f, 0.25f, 3}, {0.2f, 0.15f, 6}, {0.2f, 0.35f, 3}, {0, 0, 6},
                 {1e-30f, 0, 6},  {0, 0.35f, 3},    {2, 2.5f, 3},     {2, 1, 2}};
    PersonSim* p = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " speed " << c.speed);
        p->mfSpeedFactor = c.threshold / (p->mpDesc->speedMax * p->mpDesc->runbwdthreshold);
        p->mnState = PS_RUN;
        p->mnRunPhase = 0;
        p->mnMoveDirClass = 0;
        p->mvMoveDir = V_t{{1, 0, 0}};
        p->mvGroundVelocity = V_t{};
        p->mvVelocity = V_t{{c.speed, 0, 0}};
        p->StateRun();
        EXPECT_EQ(p->mnRunPhase, c.phase);
    }
    p->mnState = PS_IDLE;
    p->Destroy();
}

TEST_F(PersonStateTest, TheDoubleJumpComesOnceStrictlyInsideItsWindowAndNotDuringAWallJumpLock) {
    PersonSim* p = Make();
    HookContainer* weapon = Container();
    p->mapWeapons[1] = weapon;
    Jump(p);
    // Without frame time the flight stays where it is put: the window is tested exactly.
    p->mfFrameTime = 0;
    struct Case {
        float fraction, lock;
        bool accepted;
    };
    const Case cases[] = {{0.3f, 0, false},  {0.7f, 0, false},    {0.5f, 0.2f, false},
                          {0.29f, 0, false}, {0.30001f, 0, true}, {0.69999f, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        p->mfJumpTime = c.fraction;
        p->mfJumpDuration = 1;
        EXPECT_EQ(p->IsInDoubleJumpRange(), c.fraction > 0.3f && c.fraction < 0.7f);
        p->mfWallJumpLockTime = c.lock;
        p->mbDoubleJumped = 0;
        p->mbDoubleJumpRequested = 1;
        p->StateJump();
        EXPECT_EQ(p->mbDoubleJumped != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(p->mfJumpTime, 0) << "the flight restarts";
            EXPECT_GT(p->mfJumpDuration, 1) << "with the double jump's duration";
            EXPECT_EQ(p->mnCurrentAnim, kJumpDouble);
        }
    }
    // Once per jump.
    p->mfJumpTime = 0.5f;
    p->mfJumpDuration = 1;
    p->StateJump();
    EXPECT_EQ(p->mfJumpTime, 0.5f);
    EXPECT_EQ(weapon->comp.Count("doublejumpstart"), 2);
    p->ExitState();
    EXPECT_EQ(weapon->comp.Count("doublejumpstop"), 1);
    EXPECT_FALSE(p->TstFlag(PSF_DOUBLE_JUMPED));
}

TEST_F(PersonStateTest, LandingsByHardnessAndMovement) {
    struct Case {
        float lowest;
        V_t move;
        int anim;
        float damage;
    };
    const Case cases[] = {
        {-9.99f, {{0, 0, 0}}, kLand, 0},      {-9.99f, {{1, 0, 0}}, kLandWalk, 0},
        {-9.99f, {{3, 0, 0}}, kLandRun, 0},   {-10, {{0, 0, 0}}, kLandHard, 0},
        {-14.99f, {{3, 0, 0}}, kLandHard, 0}, {-15, {{0, 0, 0}}, kLandVeryHard, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowest);
        PersonSim* p = Make();
        p->mfHealth = 1;
        p->mfLowestVelY = c.lowest;
        p->mvMoveDir = c.move;
        Loco(p)->vel = V_t{{0, -3, 2}};
        p->mvVelocity = Loco(p)->vel;
        Enter(p, PS_LAND);
        Settle(p);
        EXPECT_EQ(p->mnCurrentAnim, c.anim);
        EXPECT_GT(p->mfLandTime, 0);
        EXPECT_NEAR(p->mfHealth, 1 - c.damage, 1e-6f);
        EXPECT_EQ(p->mfLowestVelY, 0);
        EXPECT_EQ(Loco(p)->vel.y, 0) << "the velocity loses its part along the ground normal";
        EXPECT_EQ(Loco(p)->vel.z, 2);
        // A landing that moves goes on running once its animation is over; a standing one is cut
        // short by moving.
        const int frames = RunWhileIn(p, PS_LAND, 100);
        EXPECT_EQ(p->mnState, c.move.x > 0 ? PS_RUN : PS_IDLE);
        EXPECT_GT(frames, 1);
        p->Destroy();
    }
}

TEST_F(PersonStateTest, AHoveringFallReturnsToIdleOnForcedGroundAndANearGroundOneLands) {
    struct Case {
        float height;
        int state;
        float seconds;
    };
    const Case cases[] = {{5, PS_IDLE, 3.0f}, {0.05f, PS_LAND, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        PersonSim* p = Make("walker", V_t{{0, c.height, 0}});
        Loco(p)->hover = true;
        Loco(p)->inAir = 1;
        Enter(p, PS_AIR);
        const int frames = RunWhileIn(p, PS_AIR, 200);
        EXPECT_EQ(p->mnState, c.state);
        EXPECT_NEAR(frames / 30.0f, c.seconds, 2.0f / 30);
        EXPECT_EQ(p->TstFlag(PSF_FORCED_GROUND), c.state == PS_IDLE);
        if (c.state == PS_IDLE) {
            EXPECT_EQ(p->IsInAir(), 0) << "counts as grounded";
        }
        p->Destroy();
    }
}

TEST_F(PersonStateTest, SpawnFadesInWearingSuperArmourThenIdles) {
    PersonSim* p = Make("spawner");
    ASSERT_EQ(p->mnState, PS_SPAWN);
    EXPECT_TRUE(p->TstFlag(PSF_SUPER_ARMOUR));
    EXPECT_EQ(p->mpCharacter->GetAlpha(), 0);
    Frame(p);
    ASSERT_EQ(p->mnSpawnPhase, 200) << "the spawn animation has started";
    const float length = p->mfSpawnTime;
    ASSERT_GT(length, 0);
    Frame(p);
    Frame(p);
    EXPECT_NEAR(p->mpCharacter->GetAlpha(), 2.0f / 30 / length, 1e-4f);
    EXPECT_TRUE(p->TstFlag(PSF_SUPER_ARMOUR));
    Frame(p, 1.0f / 30, 0x4000); // the animation's note takes the armour off
    Frame(p);
    EXPECT_FALSE(p->TstFlag(PSF_SUPER_ARMOUR));
    RunWhileIn(p, PS_SPAWN, 200);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_EQ(p->mpCharacter->GetAlpha(), 1);
}

TEST_F(PersonStateTest, AJumpToADestinationAboveItsArcStillHasAFiniteFlight) {
    struct Case {
        V_t dest;
        float height;
    };
    const Case cases[] = {{{{3, 0, 4}}, 1}, {{{3, 5, 0}}, 1}, {{{0, 0, 0}}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest.y);
        PersonSim* p = Make();
        p->mbJumpToDest = 1;
        p->mvJumpDest = c.dest;
        p->mfJumpDestHeight = c.height;
        Enter(p, PS_JUMP);
        const float g = 9.81f - 1, w = std::sqrt(2 * g * c.height);
        const float flight = (w + std::sqrt(std::fabs(w * w - 2 * g * c.dest.y))) / g;
        EXPECT_NEAR(p->mfJumpDuration, flight, 1e-5f);
        EXPECT_TRUE(std::isfinite(p->mfJumpDuration) && p->mfJumpDuration > 0);
        const V_t& v = Loco(p)->vel;
        EXPECT_NEAR(v.y, w, 1e-5f);
        EXPECT_NEAR(v.x * flight, c.dest.x, 1e-4f) << "reaches the destination over the flight";
        EXPECT_NEAR(v.z * flight, c.dest.z, 1e-4f);
        EXPECT_FALSE(p->TstFlag(PSF_STATE_PHYSICAL));
        p->ExitState();
        EXPECT_EQ(p->mbJumpToDest, 0);
        EXPECT_TRUE(p->TstFlag(PSF_STATE_PHYSICAL));
        p->Destroy();
    }
}

// A jump with no arc to its destination — no rise to a point on its own level, or a height that is no
// number — is refused: the person stays as it was, its motion finite. An air gravity that the descriptor's
// extra gravity cancels or turns upward is the least one (0.1): the arc is long, and it comes down.
TEST_F(PersonStateTest, AJumpToADestinationWithoutAnArcIsRefused) {
    struct Case {
        const char* what;
        V_t dest;
        float height, extragravity;
        bool arc;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{"same level, no height", {{5, 0, 0}}, 0, 1, false},
                          {"a height that is not a number", {{5, 0, 0}}, nan, 1, false},
                          {"no pull down", {{5, 0, 0}}, 1, 9.81f, true},
                          {"a pull upward", {{5, 0, 0}}, 1, 12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        const PersonSimDesc* made = p->mpDesc;
        PersonSimDesc desc = *made;
        desc.extragravity = c.extragravity;
        p->mpDesc = &desc;
        if (c.arc) {
            ASSERT_EQ(p->DoJumpToDest(&c.dest, c.height, 0), 1);
            // rises 1 at the least gravity and falls back to its level: 2 sqrt(2 h / g)
            EXPECT_NEAR(p->mfJumpDuration, 2 * std::sqrt(2 / 0.1f), 1e-3f);
        } else {
            EXPECT_EQ(p->DoJumpToDest(&c.dest, c.height, 0), 0);
            EXPECT_EQ(p->mnState, PS_IDLE);
        }
        for (int i = 0; i < 3; ++i)
            Frame(p);
        EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));
        if (!c.arc) {
            EXPECT_NEAR(p->mvPos.x, 0, 1e-5f);
        }
        p->mpDesc = made;
        p->Destroy();
    }
}

// An air gravity that the descriptor's extra gravity cancels or turns upward is the least one (0.1): the
// flight is long but has its length. Jump speeds that give no flight have no set length: the plain and the
// double jump's animations play forward at their own pace, and the person stays finite.
TEST_F(PersonStateTest, AJumpUnderNoGravityFallsAtTheLeastAndOneWithoutFlightHasNoSetLength) {
    const std::string doc = R"(<descriptors>
        <person name="floater"><air extragravity="9.8"/></person>
        <person name="riser"><air extragravity="30"/></person>
        <person name="sinker"><air jumpspeed="-5" doublejumpspeed="-5"/></person>
      </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("floaters.ddf"))), 3);
    for (const char* name : {"floater", "riser", "sinker"}) {
        SCOPED_TRACE(name);
        PersonSim* p = Make(name);
        Jump(p);
        const bool sinks = std::string(name) == "sinker";
        if (!sinks) {
            EXPECT_NEAR(p->mfJumpDuration, 2 * 5 / 0.1f, 1e-3f) << "the least gravity's flight";
            p->Destroy();
            continue;
        }
        EXPECT_EQ(p->mfJumpDuration, 0);
        Frame(p);
        EXPECT_FALSE(p->IsInDoubleJumpRange()) << "no window in a flight without a length";
        // A double jump asked for inside a window all the same.
        p->mfJumpTime = 0.5f;
        p->mfJumpDuration = 1;
        p->mbDoubleJumpRequested = 1;
        p->StateJump();
        ASSERT_EQ(p->mbDoubleJumped, 1);
        EXPECT_EQ(p->mfJumpDuration, 0);
        for (int i = 0; i < 3; ++i)
            Frame(p);
        const float speed = p->mpCharacter->mpMainAnim->mfSpeed;
        EXPECT_TRUE(std::isfinite(speed) && speed > 0) << speed;
        EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));
        p->Destroy();
    }
}

TEST_F(PersonStateTest, AFootprintLiesAheadOfTheFootAlongTheFacing) {
    // Ground of material "mud", whose footprint is the decal "print".
    SurfacePropertiesParams ground{};
    ground.materialname = Key("mud");
    auto* surface = new SurfacePropertiesComponent(0, nullptr, &ground);
    std::vector<u8> bytes(sizeof(MaterialTable));
    auto* table = reinterpret_cast<MaterialTable*>(bytes.data());
    table->count = 1;
    table->records[0] = MaterialRecord{Key("mud"), 0x03C7C271, 0, Key("print")};
    MaterialPropertiesParams params{Ptr32_Pack(table)};
    auto* material = new MaterialPropertiesComponent(0, nullptr, &params);
    DecalMgr::Create();

    const float angle = 0.5f; // forward (cos, 0, sin), right (sin, 0, -cos)
    const V_t forward{{std::cos(angle), 0, std::sin(angle)}};
    PersonSim* p = Make();
    p->mfAngle = angle;
    p->mpGroundSurface = surface;
    p->mpMaterialProperties = material;
    ASSERT_GE(p->mnLeftFootBone, 0);
    Frame(p, 1.0f / 30, 0x01000000); // the left foot comes down
    p->UpdateFootsteps();

    const DecalMgr::Slot& slot = DecalMgr::GetInstance()->GetSlot(0);
    ASSERT_EQ(slot.count, 1);
    const DecalMgr::Mark& m = slot.marks[0];
    // The mark is laid along the facing: the edge the decal takes from its tangent runs along the
    // forward axis.
    const float along = (m.edge1.x * forward.x + m.edge1.z * forward.z) / 0.35f;
    EXPECT_NEAR(std::fabs(along), 1, 1e-4f);
    // Its centre is the foot's point moved 0.05 forward, on the ground.
    V_t foot;
    const Mtx_t& bone = p->mpCharacter->GetBoneMtx(p->mpCharacter->mnLod)[p->mnLeftFootBone];
    const V_t local{{bone.m[3][0], bone.m[3][1], bone.m[3][2]}};
    Mtx_MulV(&p->mMtx, &local, &foot);
    const V_t centre{{m.corner.x + 0.5f * (m.edge0.x + m.edge1.x), 0, m.corner.z + 0.5f * (m.edge0.z + m.edge1.z)}};
    EXPECT_NEAR(centre.x, foot.x + 0.05f * forward.x, 1e-4f);
    EXPECT_NEAR(centre.z, foot.z + 0.05f * forward.z, 1e-4f);

    p->Destroy();
    DecalMgr::Destroy();
    delete material;
    delete surface;
}

} // namespace person_move_states_test
