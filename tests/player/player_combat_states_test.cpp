// The player's attack and block input states: which of the attackable things near the player becomes
// its target, the held trigger buttons the attack hears, the counter attack after a tech block, and the
// block the block button holds.
#include <memory>
#include <string>
#include <vector>

#include "core/components/component_container_mgr.h"
#include "tests/player/player_scene.h"

namespace {

constexpr s32 kPerson = s32(Cinder::Crc32("person").Value());

class PlayerCombatStatesTest : public PlayerTest {
  protected:
    void TearDown() override {
        mObjects.clear();
        for (PersonSim* p : mPersons)
            PersonSimMgr::GetInstance()->ReleasePersonSim(p);
        PlayerTest::TearDown();
    }
    // A candidate at (x, y, z): a person of its own, or (person false) a thing of kind 0.
    TriggerComponent* Candidate(V_t at, bool person) {
        auto o = PlaceAt(at.x, at.z);
        TriggerComponent* t = o->AddTrigger("player", 0.5f);
        if (person) {
            PersonSimMgr::PersonSimCreateParams params;
            params.Init(0, Key("hero_person"), Key("hero_figure"));
            PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
            EXPECT_NE(p, nullptr);
            mPersons.push_back(p);
            t->mvUserWord = u32(kPerson);
            t->SetUserdata(p);
        }
        mObjects.push_back(std::move(o));
        return t;
    }
    void* ObjectOf(TriggerComponent* t) {
        return t->mvUserWord == u32(kPerson) ? t->GetUserdata() : t->GetContainer();
    }

    std::vector<std::unique_ptr<PlacedObject>> mObjects;
    std::vector<PersonSim*> mPersons;
};

// The player stands at the origin facing +z, reach 5. Each case places its candidates in list order and
// names the winner (-1: none), for a search along dir with the person and thing thresholds.
TEST_F(PlayerCombatStatesTest, TheTargetIsTheBestScoredCandidateWithinReachHeightAndDirection) {
    struct Spot {
        V_t at;
        bool person;
    };
    struct Case {
        const char* what;
        std::vector<Spot> spots;
        V_t dir;
        float minDotPerson;
        int winner;
        bool ranged = false; // the person's current attack
    } cases[] = {
        {"behind, stick neutral", {{{{0.2f, 0, -2}}, true}}, {{0, 0, 1}}, -1.0f, 0},
        {"behind, stick pushed ahead", {{{{0, 0, -2}}, true}}, {{0, 0, 1}}, 0.0f, -1},
        {"beside, stick pushed ahead", {{{{2, 0, 0}}, true}}, {{0, 0, 1}}, 0.0f, -1},
        {"1.9 above", {{{{0, 1.9f, 2}}, true}}, {{0, 0, 1}}, -1.0f, 0},
        {"2.0 above", {{{{0, 2.0f, 2}}, true}}, {{0, 0, 1}}, -1.0f, -1},
        {"2.0 above, a ranged attack", {{{{0, 2.0f, 2}}, true}}, {{0, 0, 1}}, -1.0f, 0, true},
        {"2.0 below", {{{{0, -2.0f, 2}}, true}}, {{0, 0, 1}}, -1.0f, -1},
        {"at the reach", {{{{0, 0, 5}}, true}}, {{0, 0, 1}}, -1.0f, -1},
        {"the nearer of two ahead", {{{{0, 0, 4}}, true}, {{{0, 0, 1}}, true}}, {{0, 0, 1}}, -1.0f, 1},
        {"ahead beats nearer behind", {{{{0, 0, -1}}, true}, {{{0, 0, 3}}, true}}, {{0, 0, 1}}, -1.0f, 1},
        {"equal scores: the first listed",
         {{{{1, 0, 2}}, true}, {{{-1, 0, 2}}, true}},
         {{0, 0, 1}},
         -1.0f,
         0},
        {"a thing over 60 degrees off", {{{{1.8f, 0, 1}}, false}}, {{0, 0, 1}}, -1.0f, -1},
        {"a thing 45 degrees off", {{{{1, 0, 1}}, false}}, {{0, 0, 1}}, -1.0f, 0},
        {"the stick's direction", {{{{0, 0, 2}}, true}, {{{2, 0, 0}}, true}}, {{1, 0, 0}}, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* pl = Make("hero");
        pl->mfTargetReach = 5;
        mObjects.clear();
        std::vector<TriggerComponent*> listed;
        for (const Spot& s : c.spots)
            listed.push_back(Candidate(s.at, s.person));
        pl->mnNumTargets = int(listed.size());
        for (size_t i = 0; i < listed.size(); ++i)
            pl->mapTargets[i] = listed[i];
        if (c.ranged) {
            pl->AddAttack(int(Key("shot")));
            Person()->mpAttackDef = &pl->maAttacks[pl->mnNumAttacks - 1];
        }
        void* target = reinterpret_cast<void*>(1);
        int kind = 7;
        pl->mStateAttack.AcquireTarget(&c.dir, c.minDotPerson, 0.5f, 0, target, kind, nullptr, 0);
        Person()->mpAttackDef = nullptr;
        if (c.winner < 0) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(kind, -1);
        } else {
            EXPECT_EQ(target, ObjectOf(listed[size_t(c.winner)]));
            EXPECT_EQ(kind, c.spots[size_t(c.winner)].person ? kPerson : 0);
        }
        pl->mnNumTargets = 0;
    }
}

// A current target that has left the reach is dropped; an excluded candidate is passed over for the
// next best; a new target asked for by the person skips the ones it rejected.
TEST_F(PlayerCombatStatesTest, ACurrentTargetOutOfReachIsDroppedAndExcludedCandidatesArePassedOver) {
    Player* pl = Make("hero");
    pl->mfTargetReach = 5;
    TriggerComponent* nearOne = Candidate(V_t{{0, 0, 1}}, true);
    TriggerComponent* farOne = Candidate(V_t{{0, 0, 3}}, true);
    pl->mapTargets[0] = nearOne;
    pl->mapTargets[1] = farOne;
    pl->mnNumTargets = 2;
    const V_t ahead{{0, 0, 1}};
    void* target;
    int kind;
    void* excluded[1] = {ObjectOf(nearOne)};
    pl->mStateAttack.AcquireTarget(&ahead, -1, 0.5f, 0, target, kind, excluded, 1);
    EXPECT_EQ(target, ObjectOf(farOne));

    pl->mpTarget = ObjectOf(farOne);
    pl->mnTargetIndex = kPerson;
    static_cast<PersonSim*>(ObjectOf(farOne))->mvPos.z = 6; // gone past the reach
    pl->mStateAttack.AcquireTarget(&ahead, -1, 0.5f, 0, target, kind, nullptr, 0);
    EXPECT_EQ(target, ObjectOf(nearOne));
    EXPECT_EQ(pl->mpTarget, ObjectOf(nearOne)) << "the dropped target is replaced";

    pl->mpTarget = nullptr;
    void* rejected[1] = {ObjectOf(nearOne)};
    PlayerStateAttack::AcquireNewTarget(&pl->mStateAttack, rejected, 1);
    EXPECT_EQ(pl->mpTarget, nullptr) << "the far one is out of reach, the near one rejected";
    EXPECT_EQ(pl->mnTargetIndex, -1);
    PlayerStateAttack::AcquireNewTarget(&pl->mStateAttack, nullptr, 0);
    EXPECT_EQ(pl->mpTarget, ObjectOf(nearOne));
    EXPECT_EQ(pl->mnTargetIndex, kPerson);
    pl->mnNumTargets = 0;
}

// A thing targeted is deleted (a script releases it) between two attacks: neither the player's current
// and next targets nor the person's attack keep it.
TEST_F(PlayerCombatStatesTest, AThingTargetedThatGoesIsLetGo) {
    Player* pl = Make("hero");
    TriggerComponent* thing = Candidate(V_t{{0, 0, 1}}, false);
    TriggerComponent* other = Candidate(V_t{{0, 0, 2}}, false);
    ComponentContainer* c = thing->GetContainer();
    pl->mpTarget = pl->mpNextTarget = c;
    pl->mnTargetIndex = pl->mnNextTargetIndex = 0;
    Person()->mpAttackTarget = c;
    Person()->mnAttackTargetKind = 0;
    ComponentContainerMgr::PreDeleteContainer(other->GetContainer()); // another thing going changes nothing
    EXPECT_EQ(pl->mpTarget, c);
    EXPECT_EQ(Person()->mpAttackTarget, c);

    ComponentContainerMgr::PreDeleteContainer(c);
    mObjects[0].reset();
    EXPECT_EQ(pl->mpTarget, nullptr);
    EXPECT_EQ(pl->mpNextTarget, nullptr);
    EXPECT_EQ(pl->mnTargetIndex, -1);
    EXPECT_EQ(pl->mnNextTargetIndex, -1);
    EXPECT_EQ(Person()->mpAttackTarget, nullptr);
    EXPECT_EQ(Person()->mnAttackTargetKind, -1);
}

// The block button (C) held starts the block and the block state; released, the block ends and the
// default state is back. Without the block ability, or before the recovery time has passed, nothing
// starts.
TEST_F(PlayerCombatStatesTest, TheBlockLastsWhileTheBlockButtonIsHeld) {
    Player* pl = Make("hero");
    Frame();
    pl->mnAbilities &= ~Player::AB_BLOCK;
    Frame(INPUT_BTN_C);
    EXPECT_FALSE(Person()->IsBlocking()) << "no block ability";
    EXPECT_EQ(pl->GetState(), Player::STATE_PERSON);
    Frame();

    pl->mnAbilities |= Player::AB_BLOCK;
    Person()->mfBlockRecoveryTime = 0;
    Frame(INPUT_BTN_C);
    EXPECT_FALSE(Person()->IsBlocking()) << "not recovered";
    Frame();
    Person()->mfBlockRecoveryTime = 1000;
    Frame(INPUT_BTN_C);
    Frame(INPUT_BTN_C);
    EXPECT_EQ(Person()->mnState, PS_BLOCK);
    EXPECT_EQ(pl->GetState(), Player::STATE_BLOCK);
    for (int i = 0; i < 30; ++i)
        Frame(INPUT_BTN_C);
    EXPECT_EQ(Person()->mnState, PS_BLOCK) << "held";
    Frame();
    Frame();
    EXPECT_FALSE(Person()->IsBlocking());
    EXPECT_EQ(pl->GetState(), Player::STATE_PERSON);
}

// While its attack runs the player tells the person whether every trigger button of the attack is
// held (what keeps a "hold" attack in its attack phase): both of A and B for an A+B attack.
TEST_F(PlayerCombatStatesTest, TheAttackHearsWhetherAllItsTriggerButtonsAreHeld) {
    Player* pl = Make("bare");
    pl->AddAttack(int(Key("combo")));
    pl->mnAbilities |= Player::AB_ATTACK;
    Frame();
    Frame(INPUT_BTN_A | INPUT_BTN_B);
    ASSERT_EQ(pl->GetState(), Player::STATE_ATTACK);
    ASSERT_EQ(pl->mpLastAttack->mnDescId, s32(Key("combo")));
    const struct {
        u32 buttons;
        bool held;
    } frames[] = {{INPUT_BTN_A | INPUT_BTN_B, true},
                  {INPUT_BTN_B, false},
                  {INPUT_BTN_A | INPUT_BTN_B, true},
                  {0, false}};
    for (const auto& f : frames) {
        Frame(f.buttons);
        ASSERT_EQ(Person()->mnState, PS_ATTACK);
        EXPECT_EQ((Person()->mnAttackFlags & PersonSim::ATK_BUTTONS_HELD) != 0, f.held) << f.buttons;
    }
}

// The attack input state lasts while the person is in its attack state: an attack laid over another
// state (the attack sub-state while running) goes on under the default input state.
TEST_F(PlayerCombatStatesTest, TheAttackInputStateEndsWhenThePersonLeavesItsAttackState) {
    Player* pl = Make("bare");
    pl->AddAttack(int(Key("combo")));
    pl->mnAbilities |= Player::AB_ATTACK;
    Frame();
    Frame(INPUT_BTN_A | INPUT_BTN_B);
    ASSERT_EQ(pl->GetState(), Player::STATE_ATTACK);
    pl->mStateAttack.Update(nullptr, 1.0f / 60);
    EXPECT_EQ(pl->GetState(), Player::STATE_ATTACK) << "in the attack state";
    Person()->mnState = PS_RUN; // the attack now laid over the run
    Person()->mnSubState = PSS_ATTACK;
    pl->mStateAttack.Update(nullptr, 1.0f / 60);
    EXPECT_EQ(pl->GetState(), Player::STATE_PERSON);
    Person()->mnSubState = PSS_NONE;
}

// A tech block that ends hands its attacker, whose attack it countered, to the player's counter:
// without the attack ability or without a counter attack among the player's attacks nothing starts;
// with both the counter attack starts against the attacker and the player is in its attack state.
TEST_F(PlayerCombatStatesTest, ACounterAttackStartsAgainstTheAttackerOnlyWithTheAbilityAndACounter) {
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(0, Key("hero_person"), Key("hero_figure"));
    V_t at{{0, 0, 1}}; // within the counter's reach
    PersonSim* attacker = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
    ASSERT_NE(attacker, nullptr);
    mPersons.push_back(attacker);
    attacker->mnState = PS_ATTACK; // playing its countered animation
    attacker->mnAttackSubState = 11;
    const struct {
        const char* what;
        std::vector<const char*> attacks;
        bool ability;
        bool counters;
    } cases[] = {
        {"no counter attack", {"punch"}, true, false},
        {"no attack ability", {"punch", "riposte"}, false, false},
        {"both", {"punch", "riposte"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player* pl = Make("bare");
        for (const char* a : c.attacks)
            pl->AddAttack(int(Key(a)));
        if (c.ability)
            pl->mnAbilities |= Player::AB_ATTACK;
        else
            pl->mnAbilities &= ~Player::AB_ATTACK;
        Frame();
        ASSERT_EQ(Person()->mpfnCounterAttack, &PlayerStateAttack::DoCounterAttack);
        EXPECT_EQ(Person()->mpfnCounterAttack(Person()->mpCounterAttackData, attacker), c.counters ? 1 : 0);
        EXPECT_EQ(pl->GetState(), c.counters ? Player::STATE_ATTACK : Player::STATE_PERSON);
        if (!c.counters) continue;
        EXPECT_EQ(Person()->mpAttackDef->mnDescId, s32(Key("riposte")));
        EXPECT_EQ(Person()->mpAttackTarget, attacker);
        EXPECT_EQ(pl->mpTarget, attacker);
        EXPECT_EQ(pl->mnTargetIndex, kPerson);
    }
    attacker->mnState = PS_IDLE;
    attacker->mnAttackSubState = 0;
}

// Releasing the block button ends the block, but not while a dodge is running: the block state waits
// for the dodge and then ends the block.
TEST_F(PlayerCombatStatesTest, ReleasingTheBlockButtonLetsARunningDodgeFinish) {
    Player* pl = Make("hero");
    pl->mnAbilities |= Player::AB_BLOCK;
    Frame();
    Person()->mfBlockRecoveryTime = 1000;
    Frame(INPUT_BTN_C);
    Frame(INPUT_BTN_C);
    ASSERT_EQ(pl->GetState(), Player::STATE_BLOCK);
    Person()->mnBlockMode = 2; // dodging
    Person()->mfDodgeTimer = 100;
    Frame();
    Frame();
    EXPECT_EQ(Person()->mnState, PS_BLOCK) << "the dodge goes on";
    EXPECT_EQ(pl->GetState(), Player::STATE_BLOCK);
    Person()->mnBlockMode = 0; // the dodge is over
    Frame();
    Frame();
    EXPECT_FALSE(Person()->IsBlocking());
    EXPECT_EQ(pl->GetState(), Player::STATE_PERSON);
}

} // namespace
