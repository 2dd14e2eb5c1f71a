// Direct changes of state (a hit, a jump, a beam, a new character, ...) leave the current state first.
// When that state's Exit ends the person — or ends it and the pool hands the same object out again —
// the change stops: it enters no state on the ended person and touches nothing of the new life.
#include <functional>
#include <memory>

#include "character/person_state_helpers.h"
#include "combat/attack_attributes.h"
#include "character/interact_component.h"
#include "character/ledge_component.h"
#include "tests/character/person_state_fixture.h"

namespace person_direct_changes_test {

using namespace person_states;

namespace {

class PersonDirectChanges : public PersonStateTest {
  protected:
    // The person made again on the same object, as a pool hands it out: standing, idle.
    // A running person whose run's Exit ends it (and, again, makes it anew in the same object); mEnded
    // counts the ends.
    PersonSim* RunningPersonEndedByItsExit(bool again) {
        PersonSim* p = Make();
        HookContainer* box = Container();
        p->mpPersonContainer = box;
        p->mvMoveDir = V_t{{4, 0, 0}};
        Enter(p, PS_RUN);
        mEnded = 0;
        box->comp.hook = [this, p, again](u32 msg) {
            if (msg != Key("endrun") || mEnded) return;
            ++mEnded;
            p->Destroy();
            if (again) Remake(p);
        };
        return p;
    }
    int mEnded = 0;
    void Remake(PersonSim* p) {
        const V_t at{{9, 0, 9}};
        p->Create(&at, 0, Desc("walker"), CharDesc(), int(Key("figure_states")), 0, 1, 1, 0, 0, nullptr,
                  nullptr, 0);
        p->Loaded();
        delete p->mpLocoMotion;
        p->mpLocoMotion = new FakeLoco(p);
    }
    static const CharacterDesc* CharDesc() {
        return static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Key("samplefigure")), int(Key("character"))));
    }
};

int gIdleCalls = 0;
void CountIdle(void*) {
    ++gIdleCalls;
}

} // namespace

TEST_F(PersonDirectChanges, AChangeWhoseExitEndsThePersonStops) {
    InteractComponent ic(0, Container());
    ic.Params().anim = int(Key("figure_walk"));
    ic.Params().flags = InteractComponent::kFlagNoWalk;
    ic.TurnOn();
    LedgeParams lp{};
    lp.startOn = 1;
    LedgeComponent ledge(0, nullptr, &lp);
    const V_t dest{{5, 0, 0}}, hitDir{{1, 0, 0}};

    struct Change {
        const char* name;
        int entered; // the state the change enters when the person stays
        std::function<void(PersonSim*)> run;
    };
    const Change changes[] = {
        {"beam to idle", PS_IDLE, [&](PersonSim* p) { p->Beam(&dest, 0, 1); }},
        {"hit", PS_HIT, [&](PersonSim* p) { p->DoHit(0, 0, 1, &hitDir, 1, 1, 0, 1, 1); }},
        {"jump", PS_JUMP, [](PersonSim* p) { p->DoJump(); }},
        {"jump to a point", PS_JUMP, [&](PersonSim* p) { p->DoJumpToDest(&dest, 1, 0); }},
        {"forced to idle", PS_IDLE, [](PersonSim* p) { p->ForceToIdle(CountIdle, nullptr); }},
        {"user animation", PS_USERANIM,
         [](PersonSim* p) { p->PlayUserAnim(int(Key("figure_walk")), 0, 0, 1, 1, 0.2f); }},
        {"cutscene", PS_CUTSCENE, [](PersonSim* p) { p->SetCutsceneMode(1); }},
        {"interaction", PS_INTERACT, [&](PersonSim* p) { p->UseInteractComponent(&ic, 0); }},
        {"ledge", PS_LEDGE,
         [&](PersonSim* p) { p->GrabLedge(&ledge, nullptr, nullptr, PersonSim::LEDGE_GRAB); }},
        {"new character", -1, [](PersonSim* p) { p->SetCharacter(CharDesc(), 0); }},
        {"death", PS_DEAD,
         [](PersonSim* p) {
             p->mnDeathType = int(Key("attack_melee"));
             p->CheckForDeath();
         }},
    };
    for (const Change& c : changes) {
        for (bool again : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (again ? ", made again" : ""));
            PersonSim* p = RunningPersonEndedByItsExit(again);
            ASSERT_EQ(p->mnState, PS_RUN);
            const u32 life = p->mnLife;
            const int& ended = mEnded;
            Character* const madeCharacter = nullptr;
            gIdleCalls = 0;
            c.run(p);
            EXPECT_EQ(ended, 1) << "the run's Exit ended the person";
            EXPECT_EQ(gIdleCalls, 0) << "no idle callback for a person gone";
            EXPECT_EQ(ledge.GetPerson(), nullptr);
            if (again) {
                EXPECT_EQ(p->mbCreated, 1);
                EXPECT_NE(p->mnLife, life);
                EXPECT_EQ(p->mnState, PS_IDLE) << "the new life stands as made";
                EXPECT_EQ(p->mpOldCharacter, madeCharacter) << "its character is its own";
                EXPECT_FALSE(p->TstFlag(PSF_DONT_CULL));
                p->Destroy();
            } else {
                EXPECT_EQ(p->mbCreated, 0);
                EXPECT_EQ(p->mpCharacter, nullptr);
                if (c.entered >= 0) {
                    EXPECT_NE(p->mnState, c.entered) << "no state entered on the ended person";
                }
                EXPECT_EQ(p->mpHitSound, nullptr);
            }
            p->mpPersonContainer = nullptr;
        }
    }
}

// A hit that breaks a block, or throws the person back, leaves the state it is in; when that Exit ends
// the person the hit stops: the ended person takes no damage, and nor does the next life the pool gives
// the same object.
TEST_F(PersonDirectChanges, AHitWhoseChangeOfStateEndsThePersonStops) {
    struct Hit {
        const char* name;
        const char* attribute;
        int subState;
        bool damagedFirst; // the damage falls before the change of state
    };
    const Hit hits[] = {
        {"an unblockable hit breaks the block", "unblockable", PSS_BLOCK, false},
        {"a knockback", "knockback", PSS_NONE, true},
    };
    const V_t dir{{0, 0, -1}};
    for (const Hit& h : hits) {
        for (bool again : {false, true}) {
            SCOPED_TRACE(testing::Message() << h.name << (again ? ", made again" : ""));
            PersonSim* p = RunningPersonEndedByItsExit(again);
            ASSERT_EQ(p->mnState, PS_RUN);
            p->mnSubState = h.subState;
            const float health = p->mfHealth;
            const int& ended = mEnded;
            AttackAttributesTable attrs;
            attrs.entries[attrs.count++] = {s32(Key(h.attribute)), 1};
            attrs.entries[attrs.count++] = {s32(Key("stun")), 2};
            EXPECT_EQ(p->HitByAttack(&dir, 0.4f, &attrs, s32(Key("attack_melee")), 0, 0, nullptr, nullptr, 0),
                      1);
            EXPECT_EQ(ended, 1) << "the run's Exit ended the person";
            if (again)
                EXPECT_FLOAT_EQ(p->mfHealth, p->mfMaxHealth) << "the new life is not hurt";
            else if (h.damagedFirst)
                EXPECT_LT(p->mfHealth, health);
            else
                EXPECT_FLOAT_EQ(p->mfHealth, health) << "no damage after the end";
            EXPECT_FALSE(p->TstFlag(PSF_STUN_REQUESTED)) << "nor a stun";
            if (again) {
                EXPECT_EQ(p->mnState, PS_IDLE) << "the new life stands as made";
                p->Destroy();
            } else {
                EXPECT_EQ(p->mbCreated, 0);
            }
            p->mpPersonContainer = nullptr;
        }
    }
}

} // namespace person_direct_changes_test
