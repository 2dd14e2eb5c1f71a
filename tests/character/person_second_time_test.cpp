// The second time is as the first, for the person's states: each is entered through the operation that
// starts it, runs a few frames, is left through the operation that ends it, and is entered again. What
// the state set up on entry (its animation, steps, timers, flags and the objects it holds) must read
// the same the second time, and what the first time's exit let go of must be clear.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "character/interact_component.h"
#include "character/ledge_component.h"
#include "tests/character/person_state_fixture.h"

namespace person_second_time_test {

using namespace person_states;

class PersonSecondTime : public PersonStateTest {
  protected:
    static constexpr int kFrames = 45; // of each time in the state
    // What the person shows in a frame, as one line: its state, flags, animations, fade, where it is
    // and how it moves, and the objects it holds.
    static std::string Shown(PersonSim* p) {
        std::ostringstream s;
        s.precision(4);
        const Character* c = p->mpCharacter;
        s << "state " << p->mnState << "/" << p->mnSubState << " flags 0x" << std::hex << p->mnFlags
          << std::dec;
        if (c)
            s << " anim " << c->mCurAnim << "/" << c->mPendingAnim << " mask " << c->mCurMaskAnim << "/"
              << c->mPendingMaskAnim << " override " << int(c->mbOverrideActive) << " " << c->mCurOverrideAnim
              << "/" << c->mPendingOverrideAnim << " speed " << c->mfAnimSpeed << " alpha " << c->mfAlpha;
        const FakeLoco* loco = Loco(p);
        s << " at " << p->mvPos.x << "," << p->mvPos.y << "," << p->mvPos.z << " facing " << p->mfAngle
          << " moving " << loco->vel.x << "," << loco->vel.y << "," << loco->vel.z << " acc " << loco->acc
          << " holds " << (p->mpInteract != nullptr) << (p->mpLedge != nullptr)
          << (p->mpThrowObjectL != nullptr) << (p->mpThrowObjectR != nullptr) << (p->mpAttackDef != nullptr)
          << (p->mpHitSound != nullptr) << (p->mpAttributeEffect != nullptr)
          << (p->mpTechBlockIcon != nullptr);
        return s.str();
    }
    // Standing at the origin facing +x, at rest, as made.
    static void Reset(PersonSim* p) {
        p->mvPos = V_t{};
        p->mfAngle = 0;
        p->mvMoveDir = V_t{};
        p->mvVelocity = V_t{};
        FakeLoco* loco = Loco(p);
        loco->ClearVelocity();
        loco->inAir = -1;
        loco->hover = false;
        loco->acc = FakeLoco::NONE;
        p->CalcPlayerMtx();
    }
};

TEST_F(PersonSecondTime, EveryStateEnteredLeftAndEnteredAgainStartsAsTheFirstTime) {
    InteractComponent ic(0, Container());
    ic.Params().anim = int(person_states::Key("figure_walk"));
    ic.Params().flags = InteractComponent::kFlagNoWalk;
    ic.TurnOn();
    LedgeParams lp{};
    lp.startOn = 1;
    LedgeComponent ledge(0, nullptr, &lp);
    const V_t ahead{{4, 0, 0}}, hitDir{{1, 0, 0}}, origin{};
    const auto toIdle = [&](PersonSim* p) { p->Beam(&origin, 0, 1); };
    const auto inAir = [](PersonSim* p) {
        Loco(p)->inAir = 1;
        Loco(p)->hover = true;
        Enter(p, PS_AIR);
    };

    struct Row {
        const char* name;
        int state;
        std::function<void(PersonSim*)> enter, leave;
    };
    const Row rows[] = {
        {"spawn", PS_SPAWN, [](PersonSim* p) { Enter(p, PS_SPAWN); }, toIdle},
        {"run", PS_RUN,
         [&](PersonSim* p) {
             p->mvMoveDir = ahead;
             Enter(p, PS_RUN);
         },
         toIdle},
        {"air", PS_AIR, inAir, toIdle},
        {"jump", PS_JUMP, [](PersonSim* p) { p->DoJump(); }, toIdle},
        {"glide", PS_GLIDE,
         [&](PersonSim* p) {
             inAir(p);
             p->DoGlide();
         },
         toIdle},
        {"land", PS_LAND, [](PersonSim* p) { Enter(p, PS_LAND); }, toIdle},
        {"interaction", PS_INTERACT, [&](PersonSim* p) { p->UseInteractComponent(&ic, 0); },
         [](PersonSim* p) { p->EndInteractComponent(); }},
        {"hit", PS_HIT, [&](PersonSim* p) { p->DoHit(0, 0, 1, &hitDir, 1, 1, 0, 1, 1); }, toIdle},
        {"knocked down", PS_HIT, [&](PersonSim* p) { p->DoHit(0, 0, 1, &hitDir, 1, 1, 1, 1, 1); }, toIdle},
        {"knockback", PS_KNOCKBACK, [&](PersonSim* p) { p->DoKnockback(&hitDir, 2, 1); }, toIdle},
        {"user animation", PS_USERANIM,
         [](PersonSim* p) { p->PlayUserAnim(int(person_states::Key("figure_walk")), 0, 0, -1, 1, 0.2f); },
         [](PersonSim* p) { p->CancelUserAnim(); }},
        {"alert", PS_ALERT, [](PersonSim* p) { Enter(p, PS_ALERT); }, toIdle},
        {"ledge", PS_LEDGE,
         [&](PersonSim* p) { p->GrabLedge(&ledge, nullptr, nullptr, PersonSim::LEDGE_GRAB); }, toIdle},
        {"throw", PS_THROW, [&](PersonSim* p) { p->DoThrow(&ahead, 45, 0); }, toIdle},
        {"stunned", PS_STUNNED,
         [](PersonSim* p) {
             p->RequestStun(5, 0, 0, nullptr);
             Enter(p, PS_STUNNED);
         },
         toIdle},
        {"block", PS_BLOCK, [](PersonSim* p) { p->TryBlock(); }, [](PersonSim* p) { p->CancelBlock(); }},
        {"tech block", PS_TECHBLOCK, [&](PersonSim* p) { p->DoTechBlock(&hitDir, &ahead); }, toIdle},
        {"cutscene", PS_CUTSCENE, [](PersonSim* p) { p->SetCutsceneMode(1); },
         [](PersonSim* p) { p->SetCutsceneMode(0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PersonSim* p = Make();
        std::vector<std::string> frames[2];
        for (std::vector<std::string>& shown : frames) {
            Reset(p);
            if (p->mnState != PS_IDLE) Enter(p, PS_IDLE);
            for (int i = 0; i < 4; ++i)
                Frame(p); // standing, the idle animation playing
            r.enter(p);
            ASSERT_EQ(p->mnState, r.state);
            for (int i = 0; i < kFrames; ++i) {
                shown.push_back(Shown(p));
                Frame(p);
            }
            r.leave(p);
            RunWhileIn(p, r.state, 300);
            EXPECT_NE(p->mnState, r.state) << "left";
            EXPECT_EQ(p->mpInteract, nullptr);
            EXPECT_EQ(p->mpLedge, nullptr);
            EXPECT_EQ(ledge.GetPerson(), nullptr);
        }
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(frames[1][i], frames[0][i]) << "frame " << i;
        p->Destroy();
    }
}

} // namespace person_second_time_test
