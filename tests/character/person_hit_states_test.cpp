// A person carried through the consequences of hits: the hit reaction and its slide, knockdown and
// getting up, masked reactions, the hit sub-state, stuns that pull, and deaths.
#include <cmath>

#include "character/person_state_helpers.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_env.h"
#include "tests/character/person_state_fixture.h"

namespace person_hit_states_test {

using namespace person_states;

namespace {

// Values compared with mnCurrentAnim below. The knockdown test waits for kProneOut to learn that
// getting up has begun, and the deaths test expects one of the other two right after PS_DEAD is
// entered.
constexpr int kProneOut = 71, kDeathWater = 36, kDeathTemptation = 37;

// A hit request as hit processing leaves it.
void Hit(PersonSim* p, const char* anim, float dist, V_t dir, int knockdown = 0, const char* mask = nullptr) {
    p->mnHitAnim = int(Key(anim));
    p->mnHitAnimMask = mask ? int(Key(mask)) : 0;
    p->mfHitDist = dist;
    p->mvHitDir = dir;
    p->mbHitKnockdown = knockdown;
    // The request is written before PS_HIT is entered. A negative mnState means there is no state
    // to leave, so ExitState is skipped for it.
    if (p->mnState >= 0) p->ExitState();
    p->EnterState(PS_HIT);
}

} // namespace

TEST_F(PersonStateTest, AHitSlidesItsDistanceOverTheAnimationAndEndsWhereThePersonIs) {
    struct Case {
        bool airborne;
        int endState;
    };
    // The grounded run slides 1.2 units and ends idle. The airborne run asks for no slide and has
    // to return to PS_AIR, so the end state depends on where the person is when the reaction is
    // over.
    for (const Case& c : {Case{false, PS_IDLE}, Case{true, PS_AIR}}) {
        SCOPED_TRACE(c.airborne);
        PersonSim* p = Make("walker", V_t{{0, c.airborne ? 3.0f : 0.0f, 0}});
        if (c.airborne) {
            Loco(p)->hover = true;
            Loco(p)->inAir = 1;
            // A sideways speed of 1 gives the first-frame check something to cancel. Starting at
            // rest, mvVelocity.x would be 0 whether or not the reaction stopped the person.
            p->mvVelocity = V_t{{1, -2, 0}};
        }
        Hit(p, "figure_hit", c.airborne ? 0 : 1.2f, V_t{{0, 0, 1}});
        EXPECT_TRUE(p->TstFlag(PSF_HIT_FLASH));
        Frame(p);
        EXPECT_EQ(p->mnHitPhase, 1) << "the reaction has started";
        EXPECT_NEAR(p->mfHitTime, Seconds("figure_hit"), 1e-5f);
        if (c.airborne) {
            EXPECT_EQ(p->mvVelocity.x, 0) << "stopped in the first frame";
            EXPECT_EQ(Loco(p)->acc, FakeLoco::AIR);
            EXPECT_EQ(Loco(p)->dir.x + Loco(p)->dir.z, 0) << "no air control";
        } else {
            // Once the reaction has started, mvHitDir no longer holds the unit direction of the
            // request but a velocity: the distance divided by the animation's length. With a 0.6 s
            // animation, 1.2 units would give 2 units per second.
            EXPECT_NEAR(p->mvHitDir.z, 1.2f / Seconds("figure_hit"), 1e-4f) << "the slide's speed";
        }
        // The start is read after the first frame, so whatever that frame moved is not counted;
        // the tolerance of 0.1 has to cover it.
        const float z0 = p->mvPos.z;
        RunWhileIn(p, PS_HIT, 100);
        EXPECT_EQ(p->mnState, c.endState);
        if (!c.airborne) { EXPECT_NEAR(p->mvPos.z - z0, 1.2f, 0.1f); }
        EXPECT_EQ(p->mnHitAnim, 0);
        EXPECT_EQ(p->mbHitBlockable, 1);
        EXPECT_FALSE(p->TstFlag(PSF_PRONE));
        p->Destroy();
    }
}

// A reaction whose animation the cache cannot give (a hit or death animation the stream lacks) ends as
// if it had played at once, over the body with a mask or not, instead of waiting for it for good.
TEST_F(PersonStateTest, AReactionWhoseAnimationIsFoundNowhereGoesOnAsIfItHadPlayed) {
    // The cast gives both list elements the type const char*. A bare nullptr beside a string
    // literal would leave the list's element type undeducible.
    for (const char* mask : {static_cast<const char*>(nullptr), "figure_upper"}) {
        SCOPED_TRACE(mask ? mask : "no mask");
        PersonSim* p = Make();
        // mnRefused is a static counter shared by all users of the cache, so the test compares it
        // with its value before the hit, not with 0.
        const int refused = SkelAnimCache::mnRefused;
        Hit(p, "no_such_anim", 1.0f, V_t{{0, 0, 1}}, 0, mask);
        // A result below the limit of 30 means the person left PS_HIT without being cut off by the
        // frame count.
        EXPECT_LT(RunWhileIn(p, PS_HIT, 30), 30);
        EXPECT_EQ(p->mnState, PS_IDLE);
        EXPECT_GT(SkelAnimCache::mnRefused, refused);
        p->Destroy();
    }
    PersonSim* p = Make();
    // A laser death requests the animation named by mnDeathAnim, so it is a cause that really runs
    // into the missing animation.
    p->mnDeathType = int(Key("attack_laser"));
    p->mnDeathAnim = int(Key("no_such_anim"));
    Enter(p, PS_DEAD);
    for (int i = 0; i < 90 && !p->TstFlag(PSF_DEATH_DONE); ++i)
        Frame(p);
    EXPECT_EQ(p->mnDeadPhase, 2);
    EXPECT_TRUE(p->TstFlag(PSF_DEATH_DONE)) << "the death is over";
}

TEST_F(PersonStateTest, AKnockdownLiesItsTimeThenGetsUpForTheGetUpAnimation) {
    // Both runs lie down, get up and end idle. They differ only in mnDeathAnim, which names the
    // death animation when health is 0 and stays 0 otherwise.
    for (float health : {1.0f, 0.0f}) {
        SCOPED_TRACE(health);
        PersonSim* p = Make();
        p->mfHealth = health;
        Hit(p, "figure_hit", 0, V_t{{1, 0, 0}}, 1);
        Frame(p);
        Frame(p, 1.0f / 30, 0x40); // the reaction's note lays the person down
        Frame(p);
        EXPECT_TRUE(p->TstFlag(PSF_PRONE));
        EXPECT_EQ(Loco(p)->crouch, 1);
        RunWhileIn(p, PS_HIT, 100);
        ASSERT_EQ(p->mnState, PS_PRONE);
        EXPECT_TRUE(p->TstFlag(PSF_PRONE)) << "still lying";
        EXPECT_EQ(p->mnDeathAnim, health > 0 ? 0 : int(Key("figure_death")));
        // The time is overwritten after PS_PRONE has been entered, so the count below starts here:
        // 0.5 s is 15 frames, give or take one and a half.
        p->mfKnockdownTime = 0.5f;
        int lying = 0;
        // The cap of 100 frames keeps a person who never gets up from hanging the test; it would
        // give 3.33 s and fail the check that follows.
        while (p->mnCurrentAnim != kProneOut && lying < 100)
            Frame(p), ++lying;
        EXPECT_NEAR(lying / 30.0f, 0.5f, 1.5f / 30);
        // Counting resumes when the get-up move has become current, so this covers only the
        // getting up and can be held against the length of figure_land.
        const int up = RunWhileIn(p, PS_PRONE, 200);
        EXPECT_EQ(p->mnState, PS_IDLE);
        EXPECT_NEAR(up / 30.0f, Seconds("figure_land"), 2.5f / 30) << "the get-up animation's length";
        EXPECT_FALSE(p->TstFlag(PSF_PRONE));
        EXPECT_EQ(Loco(p)->crouch, 0);
        p->Destroy();
    }
}

// A figure whose table has no lying or getting-up animation (the sample disc's hero) gets up when its
// lying time is over: waiting for an animation nothing starts left it standing still for good.
TEST_F(PersonStateTest, AKnockdownWithoutAGetUpAnimationEndsWhenItsLyingTimeIsOver) {
    PersonSim* p = Make();
    p->ChangeAnimTable(int(Key("figure_stiff")));
    Enter(p, PS_PRONE);
    p->mfKnockdownTime = 0.5f;
    // If the state waited for an animation, this would run to the limit, 200 frames or 6.67 s, far
    // from the expected 0.5 s.
    const int lying = RunWhileIn(p, PS_PRONE, 200);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_NEAR(lying / 30.0f, 0.5f, 2.5f / 30);
    EXPECT_FALSE(p->TstFlag(PSF_PRONE));
    EXPECT_EQ(Loco(p)->crouch, 0);
}

TEST_F(PersonStateTest, AMaskedHitPlaysOverTheBodyAndAMissingMaskEndsTheHit) {
    PersonSim* p = Make();
    Hit(p, "figure_hit", 0, V_t{{1, 0, 0}}, 0, "figure_upper");
    Frame(p);
    EXPECT_EQ(p->mnState, PS_HIT);
    // With a mask the reaction runs as the character's override animation, yet the person still
    // goes through PS_HIT and its phases as in an unmasked hit.
    EXPECT_EQ(p->mpCharacter->mCurOverrideAnim, int(Key("figure_hit")));
    EXPECT_EQ(p->mnHitPhase, 1);
    RunWhileIn(p, PS_HIT, 100);
    EXPECT_EQ(p->mnState, PS_IDLE);

    // One frame is enough to give up on an unknown mask. mnPrevState shows that PS_HIT was really
    // entered and left again, not refused at the start.
    Hit(p, "figure_hit", 0, V_t{{1, 0, 0}}, 0, "no_such_mask");
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_EQ(p->mnPrevState, PS_HIT);
}

// A sub-state that waited for an animation nothing starts would never end and would refuse every
// later hit reaction: such a hit starts no sub-state.
TEST_F(PersonStateTest, TheHitSubStateStartsOnlyWithAnAnimationToWaitFor) {
    PersonSim* p = Make();
    struct Case {
        const char* anim;
        const char* mask;
        int subState, state;
        int started;
    };
    // The first five rows each break one condition: a known mask, an animation, one the cache can
    // give, no attack sub-state, a living person. The last row shows that a hit sub-state already
    // running does not block a new one.
    const Case cases[] = {
        {"figure_hit", "no_such_mask", PSS_NONE, PS_IDLE, 0},
        {nullptr, "figure_upper", PSS_NONE, PS_IDLE, 0},
        {"no_such_anim", "figure_upper", PSS_NONE, PS_IDLE, 0},
        {"figure_hit", "figure_upper", PSS_ATTACK, PS_IDLE, 0},
        {"figure_hit", "figure_upper", PSS_NONE, PS_DEAD, 0},
        {"figure_hit", "figure_upper", PSS_NONE, PS_IDLE, 1},
        {"figure_hit", "figure_upper", PSS_HIT, PS_RUN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.anim ? c.anim : "-") << " " << c.mask << " " << c.state);
        // The states are written straight into the fields, without entering them, so that each row
        // tests only the decision DoHitSubState makes.
        p->mnSubState = c.subState;
        p->mbSubStateWaitAnim = 0;
        p->mnState = c.state;
        EXPECT_EQ(p->DoHitSubState(c.anim ? int(Key(c.anim)) : 0, int(Key(c.mask)), 1), c.started);
        // A refusal must leave the sub-state as it was; the PSS_ATTACK row would show an attack
        // being cut short.
        EXPECT_EQ(p->mnSubState, c.started ? PSS_HIT : c.subState);
        p->mnSubState = PSS_NONE;
        p->mnState = PS_IDLE;
    }
    // A started one runs for its animation's length once the animation has started, then ends.
    ASSERT_EQ(p->DoHitSubState(int(Key("figure_hit")), int(Key("figure_upper")), 0), 1);
    Frame(p);
    EXPECT_EQ(p->mbSubStateWaitAnim, 0);
    // Counting starts at 1 because the frame that started the animation has already run.
    int frames = 1;
    while (p->mnSubState == PSS_HIT && frames < 100)
        Frame(p), ++frames;
    EXPECT_NEAR(frames / 30.0f, Seconds("figure_hit"), 1.5f / 30);
}

TEST_F(PersonStateTest, AStunWithAPullTurnsAtMostTwoPiPerSecondAndMovesTowardThePoint) {
    PersonSim* p = Make();
    // The flag is set by hand so that its loss on entering the stun can be seen.
    p->SetFlag(PSF_PUSHABLE);
    p->mfStunTime = 1.0f;
    p->mnStunAnim = 0;
    p->mfStunPull = 2;
    // From the origin the unit direction to this point is about (-0.95, -0.32). A pull of 2 units
    // per second for 1 s would lead to about (-1.9, -0.63), and the bounds of -1.5 and -0.5 below
    // lie a little short of that.
    p->mvStunPullPos = V_t{{-6, 0, -2}};
    Enter(p, PS_STUNNED);
    EXPECT_TRUE(p->TstFlag(PSF_CONTROL_LOCKED));
    EXPECT_FALSE(p->TstFlag(PSF_PUSHABLE));
    float angle = p->mfAngle;
    int frames = 0;
    while (p->mnState == PS_STUNNED && frames < 200) {
        Frame(p);
        ++frames;
        // At 30 frames per second the turning limit is about 0.209 radians a frame.
        EXPECT_LE(std::fabs(turnDiff(p->mfAngle, angle)), 2 * 3.14159265f / 30 + 1e-5f) << frames;
        angle = p->mfAngle;
    }
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_NEAR(frames / 30.0f, 1.0f, 4.0f / 30) << "the stun's time, after its animation requests";
    // It faces the point it was pulled toward.
    const float tx = p->mvStunPullPos.x - p->mvPos.x, tz = p->mvStunPullPos.z - p->mvPos.z;
    const float to = std::sqrt(tx * tx + tz * tz);
    // Comparing cosine and sine avoids trouble with angles a full turn apart. Angle 0 faces +x, so
    // the cosine goes with x and the sine with z.
    EXPECT_NEAR(std::cos(p->mfAngle), tx / to, 1e-3f) << "turned to the pull point";
    EXPECT_NEAR(std::sin(p->mfAngle), tz / to, 1e-3f);
    EXPECT_LT(p->mvPos.x, -1.5f) << "pulled toward the point";
    EXPECT_LT(p->mvPos.z, -0.5f);
    EXPECT_FALSE(p->TstFlag(PSF_CONTROL_LOCKED));
    EXPECT_FALSE(p->TstFlag(PSF_PUSHABLE)) << "as the descriptor says";
}

TEST_F(PersonStateTest, DeathsPlayByTheirCause) {
    struct Case {
        const char* type;
        const char* deathAnim;
        int move; // move played, 0 none
        u32 anim; // animation requested by key, 0 none
        const char* sound;
    };
    const Case cases[] = {
        {"attack_bottomlesspit", nullptr, kDeathWater, 0, "splash"},
        {"attack_melee", nullptr, kDeathTemptation, 0, "thud"},
        {"attack_laser", "figure_death", 0, Key("figure_death"), "thud"},
        {"attack_other", "figure_death", 0, 0, "thud"},
    };
    SoundTestEnv sounds({"splash", "thud"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PersonSim* p = Make();
        HookContainer* weapon = Container();
        p->mapWeapons[4] = weapon;
        // Cleared so that a move left from before cannot pass for one the death has played, nor
        // spoil the rows that expect 0.
        p->mnCurrentAnim = 0;
        p->mnDeathType = int(Key(c.type));
        p->mnDeathAnim = c.deathAnim ? int(Key(c.deathAnim)) : 0;
        Enter(p, PS_DEAD);
        EXPECT_EQ(p->mnCurrentAnim, c.move);
        // The whole list is compared, so a second sound or a missing one fails too.
        EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{c.sound});
        EXPECT_TRUE(p->TstFlag(PSF_NO_GRAVITY));
        if (c.anim) { EXPECT_EQ(p->mpCharacter->maRequests[p->mpCharacter->mnQueueTail].mAnim, c.anim); }
        const bool animated = c.move || c.anim;
        // All 90 frames run without an early exit, which also shows that a finished death stays in
        // PS_DEAD.
        for (int i = 0; i < 90; ++i)
            Frame(p);
        EXPECT_EQ(p->mnDeadPhase, animated ? 2 : 0) << "a death without animation waits";
        EXPECT_EQ(p->TstFlag(PSF_DEATH_DONE), animated);
        EXPECT_EQ(p->mpCharacter->mbPoseLocked != 0, animated);
        EXPECT_EQ(p->mnState, PS_DEAD) << "never leaves by itself";
        p->Destroy();
    }
}

TEST_F(PersonStateTest, ARagdollDeathFallsUntilAtRestThenWaitsForTheFadeOut) {
    HavokPhysics::Create(200, -9.8f);
    // The box is given by half extents: 0.5 up and down around y = -0.5 puts its top at y = 0, the
    // floor the ragdoll lands on.
    auto* shape = new hkpBoxShape(hkVector4(20, 0.5f, 20));
    hkpRigidBodyCinfo g;
    g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
    g.m_shape = shape;
    g.m_position.set(0, -0.5f, 0);
    g.m_motionType = hkpMotion::MOTION_FIXED;
    auto* ground = new hkpRigidBody(g);
    HavokPhysics::GetWorld()->addEntity(ground);

    PersonSim* p = Make();
    HookContainer* weapon = Container();
    p->mapWeapons[0] = weapon;
    Frame(p);
    const V_t still{};
    p->mpCharacter->ActivateRagDoll(&p->mRenderMtx, &still, 0, 0, nullptr);
    ASSERT_NE(p->mpCharacter->GetRagDoll(), nullptr);
    p->mnDeadFlags = PersonSim::kDeadRagdoll; // as the knockback state leaves it
    p->mnDeathType = int(Key("attack_knockback"));
    Enter(p, PS_DEAD);
    // Phase 10 is the fall, 11 the wait for the fade-out and 2 the end. PSF_DEATH_DONE is already
    // set in phase 11.
    EXPECT_EQ(p->mnDeadPhase, 10);
    EXPECT_FALSE(p->TstFlag(PSF_NO_GRAVITY)) << "the ragdoll falls";
    int frames = 0;
    while (p->mnDeadPhase == 10 && frames < 300) {
        // The test steps the world itself, by the same 1/30 s as the person's frame, so that
        // frames can be counted as seconds.
        HavokPhysics::GetWorld()->stepDeltaTime(1.0f / 30);
        Frame(p);
        ++frames;
    }
    EXPECT_EQ(p->mnDeadPhase, 11);
    EXPECT_LE(frames / 30.0f, 2.5f + 2.0f / 30) << "at rest at the latest after 2.5 s";
    EXPECT_TRUE(p->TstFlag(PSF_DEATH_DONE));
    EXPECT_EQ(weapon->comp.Count("fadeout"), 1);
    EXPECT_TRUE(p->mpCharacter->mbPoseLocked);
    Frame(p);
    EXPECT_EQ(p->mnDeadPhase, 11) << "until faded out";
    // Zero alpha stands in for a completed fade-out, which is what phase 11 waits for.
    p->mpCharacter->SetAlpha(0);
    Frame(p);
    EXPECT_EQ(p->mnDeadPhase, 2);
    // The person and its ragdoll go first, then the test's own references to ground and shape, and
    // the physics world last, since the others live in it.
    p->Destroy();
    ground->removeReference();
    shape->removeReference();
    HavokPhysics::Destroy();
}

} // namespace person_hit_states_test
