// Scripted and object-driven sequences: interaction loops and their reports, user animations that
// loop until stopped, throws at a target, and states whose messages or callbacks end the person.
#include <algorithm>
#include <cmath>
#include <limits>

#include "character/person_state_helpers.h"
#include "character/interact_component.h"
#include "physics/havok_physics.h"
#include "tests/character/person_state_fixture.h"
#include "tests/host/physkit/physkit_fixture.h"

namespace person_action_states_test {

using namespace person_states;

namespace {

// An interaction point on a container that hears its reports.
struct Interaction {
    explicit Interaction(HookContainer* c) : ic(new InteractComponent(0, c)), container(c) {
        ic->Params().anim = int(Key("figure_walk"));
        ic->Params().outanim = int(Key("figure_land"));
        ic->Params().flags = InteractComponent::kFlagNoWalk;
        ic->TurnOn();
        ic->Params().inDoneMessage = int(Key("indone"));
        ic->Params().loopDoneMessage = int(Key("loopdone"));
        ic->Params().outDoneMessage = int(Key("outdone"));
    }
    ~Interaction() { delete ic; }
    // What UseInteractComponent leaves for the state, then the state.
    void Use(PersonSim* p, int loops) {
        p->mnInteractInAnim = ic->GetInAnim();
        p->mnInteractLoopAnim = ic->GetAnim();
        p->mnInteractOutAnim = ic->GetOutAnim();
        p->mnInteractLoops = loops;
        p->mbInteractHeld = 1;
        p->mpInteract = ic;
        if (p->mnState >= 0) p->ExitState();
        p->EnterState(PS_INTERACT);
    }
    int Heard(const char* msg) const { return container->comp.Count(msg); }
    InteractComponent* ic;
    HookContainer* container;
};

} // namespace

TEST_F(PersonStateTest, InteractionLoopsByCountOrUntilEndedAndReportsEachStepOnce) {
    enum End { COUNT, ENDED, TURNED_OFF, LEFT };
    struct Case {
        int loops;
        End end;
        int minLoops;
    };
    const Case cases[] = {{1, COUNT, 1}, {2, COUNT, 2}, {-1, ENDED, 2}, {-1, TURNED_OFF, 2}, {-1, LEFT, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loops << " " << c.end);
        PersonSim* p = Make();
        Interaction use(Container());
        use.Use(p, c.loops);
        int loopsStarted = 0, frames = 0, prevStep = -1;
        while (p->mnState == PS_INTERACT && frames < 400) {
            if (c.end != COUNT && frames == 75) { // two and a half loops of the one-second walk
                if (c.end == ENDED) p->mbInteractHeld = 0;
                if (c.end == TURNED_OFF) use.ic->TurnOff();
                if (c.end == LEFT) Enter(p, PS_IDLE);
            }
            Frame(p);
            ++frames;
            if (p->mnInteractStep == 202 && prevStep != 202) ++loopsStarted;
            prevStep = p->mnInteractStep;
        }
        EXPECT_EQ(p->mnState, PS_IDLE);
        if (c.loops > 0) {
            EXPECT_EQ(loopsStarted, c.loops);
        } else {
            EXPECT_GE(loopsStarted, c.minLoops);
        }
        EXPECT_EQ(use.Heard("indone"), 0) << "no in animation, no report of it";
        EXPECT_EQ(use.Heard("loopdone"), 1);
        EXPECT_EQ(use.Heard("outdone"), 1);
        p->ExitState(); // leaving again reports nothing more
        EXPECT_EQ(use.Heard("loopdone") + use.Heard("outdone"), 2);
        p->Destroy();
    }
}

TEST_F(PersonStateTest, AUserAnimationLoopsUntilStoppedOrMovedAndASetCountEndsIt) {
    enum End { STOP, MOVE, COUNT };
    struct Case {
        int loops;
        End end;
    };
    for (const Case& c : {Case{0, STOP}, Case{-1, MOVE}, Case{2, COUNT}}) {
        SCOPED_TRACE(c.loops);
        PersonSim* p = Make();
        p->mnUserAnim = int(Key("figure_walk"));
        p->mnUserAnimIn = 0;
        p->mnUserAnimOut = int(Key("figure_land"));
        p->mnUserAnimLoops = c.loops;
        Enter(p, PS_USERANIM);
        int starts = 0, frames = 0, prevStep = -1;
        while (p->mnState == PS_USERANIM && frames < 400) {
            if (frames == 100) {
                if (c.end == STOP) p->mbUserAnimStop = 1;
                if (c.end == MOVE) p->mvMoveDir = V_t{{0.6f, 0, 0}};
            }
            Frame(p);
            ++frames;
            if (p->mnUserAnimStep == 102 && prevStep != 102) ++starts;
            prevStep = p->mnUserAnimStep;
        }
        EXPECT_EQ(p->mnState, PS_IDLE);
        if (c.end == COUNT) {
            EXPECT_EQ(starts, 2);
            EXPECT_LT(frames, 100);
        } else {
            EXPECT_GE(starts, 3) << "looped until " << (c.end == STOP ? "stopped" : "moved");
            EXPECT_GT(frames, 100);
        }
        p->Destroy();
    }
}

// A user animation (a script's or an AI action's) naming an animation the cache cannot give, as its in,
// loop or out animation, goes on as if that one had played at once and ends.
TEST_F(PersonStateTest, AUserAnimationNamingAnAnimationFoundNowhereEnds) {
    const char* const known = "figure_land";
    for (int unknown = 0; unknown < 3; ++unknown) {
        SCOPED_TRACE(unknown);
        PersonSim* p = Make();
        const auto anim = [&](int which) { return int(Key(which == unknown ? "no_such_anim" : known)); };
        p->mnUserAnimIn = anim(0);
        p->mnUserAnim = anim(1);
        p->mnUserAnimOut = anim(2);
        p->mnUserAnimLoops = 1;
        Enter(p, PS_USERANIM);
        EXPECT_LT(RunWhileIn(p, PS_USERANIM, 200), 200);
        EXPECT_EQ(p->mnState, PS_IDLE);
        p->Destroy();
    }
}

// A blend time of 0 gives the script's blend rate 30 / 0: such a rate is not handed to the Character.
TEST_F(PersonStateTest, AUserAnimationWithoutAUsableBlendRateBlendsAtTheDefaultRate) {
    for (float rate :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1.0f}) {
        SCOPED_TRACE(rate);
        PersonSim* p = Make();
        p->mnUserAnim = int(Key("figure_walk"));
        p->mfUserAnimBlend = rate;
        p->SetFlag(PSF_BLEND_ANIM);
        Enter(p, PS_USERANIM);
        p->StateUserAnim();
        Character* c = p->mpCharacter;
        ASSERT_GE(c->mnQueueTail, 0);
        EXPECT_EQ(c->maRequests[c->mnQueueTail].mfBlendRate, 6.0f);
        EXPECT_EQ(c->maRequests[c->mnQueueTail].mnTransition, 2) << "a blended request keeps the time";
        Frame(p);
        EXPECT_TRUE(std::isfinite(p->mpCharacter->mpMainAnim->mfSpeed));
        p->ExitState();
        EXPECT_FALSE(p->TstFlag(PSF_BLEND_ANIM));
        p->Destroy();
    }
}

TEST_F(PersonStateTest, AThrowAtALevelTargetLaunchesAtTheBallisticSpeedAndDropsWhatIsStillHeld) {
    hkpWorld* world = physkit_test::NewWorld();
    hkpRigidBody* body =
        physkit_test::AddSphere(world, hkVector4(0, 0, 0), 0.2f, hkpMotion::MOTION_DYNAMIC, 2);
    PersonSim* p = Make();
    HookContainer* rock = Container(Key("physicaldynamic"));
    rock->comp.body = body;
    HookContainer* held = Container();
    const V_t target{{4, 0, 0}};
    ASSERT_EQ(p->DoThrow(&target, 30, int(Key("rock"))), 1);
    ASSERT_EQ(p->mnState, PS_THROW);
    Frame(p);
    EXPECT_EQ(p->mnThrowStep, 1) << "the throw animation started";
    EXPECT_NEAR(p->mfThrowTime, Seconds("figure_hit"), 1e-5f);
    // The rock made in the right hand and an object in the left (as the creation notes make them).
    rock->Lock(), held->Lock();
    p->mpThrowObjectR = rock;
    p->mpThrowObjectL = held;
    Frame(p, 1.0f / 30, 0x10000); // the right hand's throw note
    Frame(p);
    EXPECT_EQ(p->mbThrownR, 1);
    EXPECT_EQ(p->mbThrownL, 0);
    EXPECT_EQ(rock->comp.Count("throw"), 1);
    EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(body, Key("throwobject")), static_cast<void*>(rock));
    // Launched from the right hand (where the rock was when thrown) toward the target: the ballistic
    // speed over the horizontal distance, with the frame's share of the drop.
    const Mtx_t* at = rock->GetCompMtx();
    const float dx = target.x - at->m[3][0], dy = target.y - at->m[3][1], dz = target.z - at->m[3][2];
    const float h = std::sqrt(dx * dx + dz * dz);
    const float c = std::cos(30 * 0.0174533f), s = std::sin(30 * 0.0174533f);
    const float v = std::sqrt(9.8f * h / (2 * c * (s + p->mfFrameTime * std::fabs(dy))));
    const hkVector4 vel = body->getLinearVelocity();
    EXPECT_NEAR(vel(0), v * c * dx / h, 1e-3f);
    EXPECT_NEAR(vel(1), v * s, 1e-3f);
    EXPECT_NEAR(vel(2), v * c * dz / h, 1e-3f);
    // Leaving early: the object still in a hand is dropped, not launched; both are given back.
    Enter(p, PS_IDLE);
    EXPECT_EQ(held->comp.Count("throw"), 1);
    EXPECT_EQ(rock->comp.Count("throw"), 1);
    EXPECT_EQ(rock->GetLockCount(), 1);
    EXPECT_EQ(held->GetLockCount(), 1);
    EXPECT_EQ(p->mpThrowObjectL, nullptr);
    p->Destroy();
    delete world;
}

// Elevations of 0 and 90 degrees (or outside them) have no finite launch speed.
TEST_F(PersonStateTest, AThrowWithoutAFiniteLaunchSpeedIsRefused) {
    PersonSim* p = Make();
    const V_t target{{4, 0, 0}};
    for (float angle : {0.0f, 90.0f, -20.0f, 120.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(angle);
        EXPECT_EQ(p->DoThrow(&target, angle, 1), 0);
        EXPECT_EQ(p->mnState, PS_IDLE);
    }
    EXPECT_EQ(p->DoThrow(&target, 89, 1), 1);
    EXPECT_EQ(p->mnState, PS_THROW);
    EXPECT_EQ(p->DoThrow(&target, 45, 1), 0) << "not while throwing";
    // From a user animation the throw goes through idle.
    Enter(p, PS_USERANIM);
    EXPECT_EQ(p->DoThrow(&target, 45, 1), 1);
    EXPECT_EQ(p->mnPrevState, PS_IDLE);
}

// What a state tells its containers can end the person (a script that destroys it) or another person:
// the state stops where it is and the frame goes on without the person.
TEST_F(PersonStateTest, StatesSurviveTheirMessagesAndCallbacksEndingThePerson) {
    enum Where { DOUBLE_JUMP, RUN_INTRO_CALLBACK, ALERT_STOP, THROW_OTHER, THROW_SELF, INTERACT_OUT };
    for (Where w : {DOUBLE_JUMP, RUN_INTRO_CALLBACK, ALERT_STOP, THROW_OTHER, THROW_SELF, INTERACT_OUT}) {
        SCOPED_TRACE(w);
        PersonSim* p = Make();
        PersonSim* other = Make("walker", V_t{{5, 0, 0}});
        PersonSim* victim = w == THROW_OTHER ? other : p;
        HookContainer* c = Container(Key("physicaldynamic"));
        HookContainer* second = Container();
        int ended = 0;
        const auto end = [&](u32) {
            if (victim->mbCreated && !victim->IsBeingDestroyed()) victim->Destroy(), ++ended;
        };
        Interaction use(c);
        switch (w) {
        case DOUBLE_JUMP:
            c->comp.hook = end;
            p->mapWeapons[0] = c;
            p->mapWeapons[1] = second;
            p->mnState = PS_JUMP; // as the jump state leaves things mid-flight
            p->mfJumpDuration = 1;
            p->mfJumpTime = 0.5f;
            p->mbDoubleJumpRequested = 1;
            break;
        case RUN_INTRO_CALLBACK:
            c->comp.hook = end; // hears "startrun" from the intro's started-callback
            p->mpPersonContainer = c;
            p->mnType = kPersonTypeRunIntro;
            p->mvMoveDir = V_t{{4, 0, 0}};
            Loco(p)->vel = V_t{{4, 0, 0}};
            p->mvVelocity = Loco(p)->vel;
            Enter(p, PS_RUN);
            break;
        case ALERT_STOP:
            c->comp.hook = end;
            p->mpBodyContainer = c;
            p->mpEyeCenterContainer = second;
            Enter(p, PS_ALERT);
            p->mnAlertStep = 2;
            break;
        case THROW_OTHER:
        case THROW_SELF: {
            c->comp.hook = end;
            const V_t target{{4, 0, 0}};
            p->DoThrow(&target, 45, 1);
            Frame(p);
            Frame(p);
            c->Lock(), second->Lock();
            p->mpThrowObjectR = c;
            p->mpThrowObjectL = second;
            Frame(p, 1.0f / 30, 0x10000 | 0x20000);
            break;
        }
        case INTERACT_OUT:
            c->comp.hook = [&](u32 msg) {
                if (msg == Key("outdone")) end(msg);
            };
            use.Use(p, 1);
            break;
        }
        for (int i = 0; i < 120 && p->mbCreated; ++i)
            Frame(p);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(victim->mbCreated);
        switch (w) {
        case DOUBLE_JUMP:
            EXPECT_EQ(second->comp.Count("doublejumpstart"), 0) << "not sent for a person gone";
            break;
        case ALERT_STOP:
            EXPECT_EQ(second->comp.Count("stop"), 0);
            break;
        case THROW_OTHER:
            EXPECT_EQ(second->comp.Count("throw"), 1) << "the thrower goes on";
            break;
        case THROW_SELF:
            EXPECT_LE(second->comp.Count("throw"), 1);
            break;
        case INTERACT_OUT:
            EXPECT_EQ(use.Heard("outdone"), 1);
            break;
        default:
            break;
        }
        if (p->mbCreated) p->Destroy();
        if (other->mbCreated) other->Destroy();
    }
}

TEST_F(PersonStateTest, AlertStopsTheEffectsThenLoopsAndAWalkToAnInteractionEndsWhenItTurnsOff) {
    PersonSim* p = Make();
    HookContainer* body = Container();
    HookContainer* eye = Container();
    p->mpBodyContainer = p->mpEyeCenterContainer = body;
    p->mpEyeLeftContainer = p->mpEyeRightContainer = eye;
    Enter(p, PS_ALERT);
    for (int i = 0; i < 150; ++i)
        Frame(p);
    EXPECT_EQ(p->mnState, PS_ALERT) << "the alert loop lasts until another state is asked for";
    EXPECT_EQ(p->mnAlertStep, 102);
    EXPECT_GE(body->comp.Count("stop"), 2 * 50) << "body and eye centre, each frame of the in animation";
    EXPECT_EQ(eye->comp.Count("stop"), 2) << "the eye sides once it is over";

    // Walking to an interaction point: the walk's time, then the animations; turned off, back to idle.
    Interaction use(Container());
    use.ic->Params().flags = 0;
    use.ic->SetPlacement(V_t{{3, 0, 0}}, V_t{{0, 0, 1}});
    use.Use(p, 1);
    EXPECT_NEAR(p->mfInteractTime, 3 / 1.5f, 1e-5f) << "at the interaction walking speed";
    Frame(p);
    EXPECT_NEAR(Loco(p)->vel.x, 1.5f, 1e-5f);
    EXPECT_EQ(p->mnCurrentAnim, 5) << "walking forward";
    use.ic->TurnOff();
    Frame(p);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_EQ(use.Heard("loopdone"), 0) << "no loop was open";
    EXPECT_EQ(use.Heard("outdone"), 1);
}

// The person turns to face the way the interaction's animation runs; at a point not to be walked to it turns
// toward the point instead and plays where it stands.
TEST_F(PersonStateTest, AnInteractionTurnsThePersonAlongItsAnimation) {
    const float h = std::sqrt(0.5f);
    struct Case {
        u32 flags;
        V_t from;
        float cosine, sine; // of the facing reached
    } cases[] = {{0, V_t{}, h, -h}, {InteractComponent::kFlagNoWalk, V_t{{3, 0, 0}}, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PersonSim* p = Make("walker", c.from); // facing +x
        Interaction use(Container());
        use.ic->Params().flags = c.flags;
        use.ic->SetPlacement(V_t{}, V_t{{h, 0, -h}});
        use.Use(p, -1);
        float strayed = 0;
        for (int i = 0; i < 60 && p->mnState == PS_INTERACT; ++i) {
            Frame(p);
            strayed = std::max(strayed, std::hypot(p->mvPos.x - c.from.x, p->mvPos.z - c.from.z));
        }
        ASSERT_EQ(p->mnState, PS_INTERACT);
        EXPECT_NEAR(std::cos(p->mfAngle), c.cosine, 0.01f);
        EXPECT_NEAR(std::sin(p->mfAngle), c.sine, 0.01f);
        if (c.flags) {
            EXPECT_LT(strayed, 0.01f) << "played where it stood";
        }
        p->Destroy(); // before the interaction point goes
    }
}

} // namespace person_action_states_test
