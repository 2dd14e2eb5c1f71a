// The person's side of combat: attack choice and combos, the attack state's phases and weapon notes,
// turning toward the attack, air dashes, blocks, dodges, tech blocks and counters, and knockback;
// persons of the sample figure on a scripted motion model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "ai/ai_actions.h"
#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_npc_variables.h"
#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"
#include "combat/attack_desc.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "sound/sound_desc.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "character/time_scale.h"
#include "tests/player/player_scene.h"
#include "ui/overlay.h"
#include "tests/character/person_state_fixture.h"

namespace person_states {
namespace {

using AF = AttackDefinition;
constexpr int kPerson = int(Cinder::Crc32("person").Value());

class PersonCombat : public PersonStateTest {
  protected:
    void SetUp() override {
        PersonStateTest::SetUp();
        AttackDefinitionDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="dodger"><block dodgeAnim="figure_run" dodgeDist="4"/></person>
            <person name="countered"><melee attackCounteredAnim="figure_fall"/></person>
            <person name="teched"><block techBlockAnim="figure_land"/></person>
          </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("combat.ddf"))), 3);
    }
    // An attack definition of its own, bound to a record the test fills.
    AttackDefinition* Def(u32 flags, u32 type = 0, float maxdist = 2) {
        records.push_back(new AF::AttackDefinitionDesc{});
        AF::AttackDefinitionDesc& d = *records.back();
        d.blendtime = 0;
        d.dmgmultiplier = 1;
        d.attackRange = 0.5f;
        d.maxdist = maxdist;
        d.travelAnimSpeed = d.travelSpeed = 1;
        d.flags = flags;
        d.type = type;
        d.attackanim = Key("figure_hit"); // no notes of its own
        d.activatecollision = Key("volume_on");
        d.deactivatecollision = Key("volume_off");
        defs.push_back(new AttackDefinition);
        defs.back()->mpDesc = records.back();
        return defs.back();
    }
    // The alternatives, in the order given.
    const Attack* Chain(std::initializer_list<AttackDefinition*> list) {
        const Attack* next = nullptr;
        std::vector<AttackDefinition*> v(list);
        for (size_t i = v.size(); i-- > 0;) {
            attacks.push_back(new Attack{v[i], const_cast<Attack*>(next)});
            next = attacks.back();
        }
        return next;
    }
    // An encounter zone in the world; the test names its wave's last enemy.
    AiEncounterZoneComponent* EncounterZone() {
        zoneBodies.push_back(PlaceAt(0, 30));
        auto* zone = new AiEncounterZoneComponent(0, zoneBodies.back().get(), nullptr);
        zoneBodies.back()->mComponents.push_back(zone);
        ComponentContainerMgr::AddContainerForTest(zoneBodies.back().get());
        return zone;
    }
    // p's forward attack on t, played to its striking phase.
    void StrikeAt(PersonSim* p, PersonSim* t) {
        const Attack* chain = Chain({Def(AF::AF_FWD_ATTACK)});
        nodes.push_back(std::make_unique<AttackListNode>(AttackListNode{chain, nullptr}));
        void* target = t;
        int kind = kPerson;
        ASSERT_NE(p->DoAttack(nodes.back().get(), &target, kind, nullptr, nullptr), nullptr);
        for (int i = 0; i < 12 && p->mnAttackSubState != 5; ++i)
            Frame(p);
        ASSERT_EQ(p->mnAttackSubState, 5);
    }
    // A descriptor text of the attacks named, each of its own type (the "<descriptors>" left open).
    static std::string ComboAttacks(std::initializer_list<const char*> names) {
        std::string doc = "<descriptors>";
        for (const char* name : names)
            doc += std::string(R"(<attackdefinition name=")") + name +
                   R"("><attackinfo attackanim="figure_hit" flags="fwd_attack" type=")" + name +
                   R"(" blendtime="0" attackRange="0.5" maxdist="2"/></attackdefinition>)";
        return doc;
    }
    // Attacks a, b and c, the lists "la", "lb" and "lc" of one each and the descriptor list "abc" of
    // those three: 7 records.
    static std::string ComboFile() {
        return ComboAttacks({"a", "b", "c"}) +
               R"(<attacklist name="la"><attackList attackDef="a"/></attacklist>
        <attacklist name="lb"><attackList attackDef="b"/></attacklist>
        <attacklist name="lc"><attackList attackDef="c"/></attacklist>
        <attackDescriptorList name="abc"><descList List="la"/><descList List="lb"/><descList List="lc"/>
        </attackDescriptorList></descriptors>)";
    }
    // A person's melee action over the list "abc" against a foe, run until it finishes (600 frames at
    // most; `begun` runs once it has begun the combo): the types of the attacks played, in order. The
    // action finishes after the combo is over.
    std::string PlayCombo(const std::function<void()>& begun = nullptr) {
        PersonSim* p = Make();
        PersonSim* foe = Make("walker", V_t{{1.5f, 0, 0}});
        AiNpcVariables vars;
        vars.Init();
        vars.personSim = p;
        vars.deltaTime = 1.0f / 30;
        std::string played;
        ActAttackMelee melee(&vars, nullptr, 0.1f, int(Key("abc")));
        melee.mpTarget = foe;
        melee.mnTargetKind = kPerson;
        int result = melee.Update();
        EXPECT_EQ(result, ActionBase::RUNNING);
        if (result != ActionBase::RUNNING) return played;
        if (begun) begun();
        const AttackDefinition* seen = nullptr;
        for (int i = 0; i < 600 && result == ActionBase::RUNNING; ++i) {
            if (p->mpAttackDef && p->mpAttackDef != seen && p->mpAttackDef->mpDesc) {
                seen = p->mpAttackDef;
                const u32 type = p->mpAttackDef->mpDesc->type;
                played += type == Key("a") ? "a" : type == Key("b") ? "b" : type == Key("c") ? "c" : "?";
            }
            Frame(p);
            result = melee.Update();
        }
        EXPECT_EQ(result, ActionBase::FINISHED);
        EXPECT_EQ(p->mpAttackDef, nullptr) << "the combo was over before the action";
        return played;
    }
    void TearDown() override {
        for (auto& body : zoneBodies)
            ComponentContainerMgr::PreDeleteContainer(body.get());
        zoneBodies.clear();
        for (PersonSim* p : persons)
            if (p->mbCreated) p->Destroy();
        for (auto* a : attacks)
            delete a;
        for (auto* d : defs)
            delete d;
        for (auto* r : records)
            delete r;
        PersonStateTest::TearDown();
    }
    std::vector<AF::AttackDefinitionDesc*> records;
    std::vector<AttackDefinition*> defs;
    std::vector<Attack*> attacks;
    std::vector<std::unique_ptr<AttackListNode>> nodes;
    std::vector<std::unique_ptr<PlacedObject>> zoneBodies;
};

constexpr int kMeleeType = int(Cinder::Crc32("attack_melee").Value());

// The choice among a step's alternatives against a person 1.5 m away in front.
TEST_F(PersonCombat, TheChoiceFollowsTypesFinishingMovesAndKnockedBackTargets) {
    PersonSim* p = Make();
    PersonSim* t = Make("walker", V_t{{1.8f, 0, 0}}); // 1.5 m after its radius of 0.3
    eng::srand(7);
    // Two of the previous attack's type and one of another: the other is always taken.
    AttackDefinition* other = Def(AF::AF_FWD_ATTACK, Key("low"));
    const Attack* rotation = Chain({other, Def(AF::AF_FWD_ATTACK, Key("high")), Def(AF::AF_FWD_ATTACK, Key("high"))});
    p->mnAttackType = Key("high");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(p->PickAnAttack(rotation, t, kPerson), other);
    p->mnAttackType = 0;
    // A finishing move of damage 4: refused against 5 health, taken over every other against 4.
    AttackDefinition* finisher = Def(AF::AF_FWD_ATTACK | AF::AF_FINISHING_MOVE);
    const_cast<AF::AttackDefinitionDesc*>(finisher->mpDesc)->dmgmultiplier = 4;
    AttackDefinition* plain = Def(AF::AF_FWD_ATTACK);
    const Attack* finishing = Chain({plain, finisher});
    t->mfHealth = 5;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p->PickAnAttack(finishing, t, kPerson), plain);
    t->mfHealth = 4;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p->PickAnAttack(finishing, t, kPerson), finisher);
    // A target in knockback is chosen against by no step (the lone alternative's rule too asks for a
    // target that is not knocked back): only the default attack reaches it.
    t->mnState = PS_KNOCKBACK;
    EXPECT_EQ(p->PickAnAttack(finishing, t, kPerson), nullptr);
    const Attack* lone = Chain({plain});
    EXPECT_EQ(p->PickAnAttack(lone, t, kPerson), nullptr);
    EXPECT_EQ(p->PickDefaultAttack(lone), plain);
    t->mnState = PS_IDLE;
    // Out of reach (2.5 m): none; the default attack (min distance 0, forward) is the fallback.
    t->mvPos.x = 2.8f;
    EXPECT_EQ(p->PickAnAttack(rotation, t, kPerson), nullptr);
    EXPECT_NE(p->PickDefaultAttack(rotation), nullptr);
    EXPECT_EQ(p->PickDefaultAttack(Chain({finisher})), nullptr) << "never a finishing move";
}

TEST_F(PersonCombat, AnAttackIsRefusedWhenDeadOrBlocking) {
    PersonSim* p = Make();
    AttackListNode node{Chain({Def(AF::AF_FWD_ATTACK)}), nullptr};
    void* target = nullptr;
    int kind = -1;
    for (int state : {int(PS_DEAD), int(PS_BLOCK)}) {
        p->mnState = state;
        EXPECT_EQ(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr) << state;
        EXPECT_EQ(p->mpAttackDef, nullptr);
    }
    p->mnState = PS_IDLE;
    EXPECT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
    EXPECT_EQ(p->mnState, PS_ATTACK);
}

// The attack phase lasts its animation's length at the attack speed and covers `attackdist` in it.
TEST_F(PersonCombat, TheAttackPhaseLastsItsAnimationAtTheAttackSpeed) {
    PersonSim* p = Make();
    AttackDefinition* a = Def(AF::AF_FWD_ATTACK);
    const_cast<AF::AttackDefinitionDesc*>(a->mpDesc)->attackdist = 2;
    AttackListNode node{Chain({a}), nullptr};
    void* target = nullptr;
    int kind = -1;
    p->mfAttackAnimSpeed = 2;
    ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
    for (int i = 0; i < 10 && p->mnAttackSubState != 5; ++i)
        Frame(p);
    ASSERT_EQ(p->mnAttackSubState, 5);
    const float phase = Seconds("figure_hit") / 2;
    EXPECT_NEAR(p->mfAttackPhaseTime, phase, 1e-4f);
    EXPECT_NEAR(p->mfAttackMoveSpeed, 2 / phase, 1e-3f);
}

// A phase animation the animation cache cannot give (a definition naming one the stream lacks) begins
// and ends at once: the attack goes on through its other phases and ends, as a normal attack and as
// one played over the body with a mask.
TEST_F(PersonCombat, APhaseWhoseAnimationIsFoundNowhereEndsAtOnceAndTheAttackEnds) {
    struct Case {
        const char* phase; // the phase whose animation is unknown
        const char* mask;  // an overlay attack's mask
    };
    const Case cases[] = {{"in", nullptr},  {"travel", nullptr}, {"attack", nullptr},
                          {"out", nullptr}, {"attack", "figure_upper"}, {"in", "figure_upper"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phase << (c.mask ? " overlay" : ""));
        PersonSim* p = Make();
        AttackDefinition* a = Def(AF::AF_FWD_ATTACK, 0, 6);
        auto* d = const_cast<AF::AttackDefinitionDesc*>(a->mpDesc);
        d->inanim = d->outanim = d->travelanim = Key("figure_land");
        const u32 unknown = Key("no_such_anim");
        (std::string(c.phase) == "in" ? d->inanim : std::string(c.phase) == "travel" ? d->travelanim
                                                  : std::string(c.phase) == "out"    ? d->outanim
                                                                                     : d->attackanim) = unknown;
        if (c.mask) d->animmask = Key(c.mask);
        AttackListNode node{Chain({a}), nullptr};
        void* target = nullptr;
        int kind = -1;
        ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
        const int refused = SkelAnimCache::mnRefused;
        int frames = 0;
        for (; frames < 300 && p->mpAttackDef; ++frames) {
            Frame(p);
            if (p->mnSubState == PSS_ATTACK) p->StateAttack(); // the action sub-state's turn
        }
        EXPECT_EQ(p->mpAttackDef, nullptr) << "still in sub-state " << p->mnAttackSubState;
        EXPECT_EQ(p->mnState, PS_IDLE);
        EXPECT_EQ(p->mnSubState, PSS_NONE);
        EXPECT_GT(SkelAnimCache::mnRefused, refused) << "the unknown animation was asked for";
        p->Destroy();
    }
}

// Hit-volume notes of a slot switch that slot's weapon; the energy cost is paid at the first on note
// only; the end of the attack switches every weapon off and stops it.
TEST_F(PersonCombat, WeaponNotesSwitchTheSlotsVolumeAndTheEndCleansUp) {
    PersonSim* p = Make();
    HookContainer* head = Container();
    p->mapWeapons[AF::WL_HEAD] = head;
    p->mfMaxEnergy = p->mfEnergy = 1;
    AttackDefinition* a = Def(AF::AF_FWD_ATTACK);
    const_cast<AF::AttackDefinitionDesc*>(a->mpDesc)->energycost = 0.25f;
    AttackListNode node{Chain({a}), nullptr};
    void* target = nullptr;
    int kind = -1;
    const AttackDefinition* told = nullptr;
    const auto finished = [](void* data, const AttackDefinition* def) { *static_cast<const AttackDefinition**>(data) = def; };
    ASSERT_NE(p->DoAttack(&node, &target, kind, finished, &told), nullptr);
    EXPECT_EQ(head->comp.Count("start"), 1);
    for (int i = 0; i < 10 && p->mnAttackSubState != 5; ++i)
        Frame(p);
    Frame(p, 1.0f / 60, 0x1000); // the head's on note, read by the next frame
    Frame(p, 1.0f / 60);
    Frame(p, 1.0f / 60, 0x1000);
    Frame(p, 1.0f / 60);
    EXPECT_EQ(head->comp.Count("volume_on"), 2);
    EXPECT_FLOAT_EQ(p->mfEnergy, 0.75f) << "paid once";
    Frame(p, 1.0f / 60, 0x200);
    Frame(p, 1.0f / 60);
    EXPECT_EQ(head->comp.Count("volume_off"), 1);
    // Both notes crossed in one frame: the volume is on for that frame and off again after it.
    Frame(p, 1.0f / 60, 0x1000 | 0x200);
    Frame(p, 1.0f / 60);
    EXPECT_EQ(head->comp.Count("volume_on"), 3);
    EXPECT_EQ(head->comp.Count("volume_off"), 2);
    EXPECT_EQ(head->comp.Count("stop"), 0);
    RunWhileIn(p, PS_ATTACK, 200);
    EXPECT_NE(p->mnState, PS_ATTACK);
    EXPECT_EQ(head->comp.Count("volume_off"), 3) << "the clean-up";
    EXPECT_EQ(head->comp.Count("stop"), 1);
    EXPECT_EQ(told, a);
    EXPECT_EQ(p->mpAttackDef, nullptr);
    p->mapWeapons[AF::WL_HEAD] = nullptr;
}

// The counter window's notes: the open note shows the icon, the close note hides it; both crossed in
// one frame open the window and close it again, so it is not left open for the rest of the attack.
TEST_F(PersonCombat, TheCounterWindowNotesCrossedInOneFrameOpenAndCloseIt) {
    PersonSim* a = Make();
    PersonSim* t = Make("teched", V_t{{1.5f, 0, 0}});
    HookContainer* icon = Container();
    a->mpTechBlockIcon = icon;
    StrikeAt(a, t);
    const auto heard = [icon](u32 msg) { return int(std::count(icon->comp.heard.begin(), icon->comp.heard.end(), msg)); };
    const auto open = [a] { return (a->mnAttackFlags & PersonSim::ATK_COUNTER_WINDOW) != 0; };
    constexpr u32 kIconOn = 0x4A61BC7Bu, kIconOff = 0x799768E0u;
    Frame(a, 1.0f / 60, 0x4000000); // read by the next frame
    Frame(a, 1.0f / 60);
    EXPECT_TRUE(open());
    EXPECT_EQ(heard(kIconOn), 1);
    Frame(a, 1.0f / 60, 0x2000000);
    Frame(a, 1.0f / 60);
    EXPECT_FALSE(open());
    const int offBefore = heard(kIconOff);
    Frame(a, 1.0f / 60, 0x4000000 | 0x2000000);
    Frame(a, 1.0f / 60);
    EXPECT_FALSE(open()) << "closed again in the frame it opened";
    EXPECT_EQ(heard(kIconOn), 2);
    EXPECT_EQ(heard(kIconOff), offBefore + 1) << "the icon shown and hidden again";
    RunWhileIn(a, PS_ATTACK, 200);
    a->mpTechBlockIcon = nullptr;
}

// Energy per second: drained from the first on note on; when it runs out the attack goes to its out
// phase without taking more. The attack is a "hold" one, held: its own phase does not end it.
TEST_F(PersonCombat, AnAttacksEnergyDrainRunsFromItsOnNoteAndEndsItWhenTheEnergyRunsOut) {
    PersonSim* p = Make();
    HookContainer* head = Container();
    p->mapWeapons[AF::WL_HEAD] = head;
    p->mfMaxEnergy = 1;
    p->SetEnergy(0.2f);
    AttackDefinition* drain = Def(AF::AF_FWD_ATTACK | AF::AF_HOLD);
    const_cast<AF::AttackDefinitionDesc*>(drain->mpDesc)->energycostpersec = 1.2f;
    AttackListNode node{Chain({drain}), nullptr};
    void* target = nullptr;
    int kind = -1;
    // the buttons held, as the player's attack state tells the person each frame
    bool held = true;
    const auto frame = [&](int notes = 0) {
        if (held) p->mnAttackFlags |= PersonSim::ATK_BUTTONS_HELD;
        else p->mnAttackFlags &= ~u32(PersonSim::ATK_BUTTONS_HELD);
        Frame(p, 1.0f / 60, notes);
    };
    ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
    for (int i = 0; i < 10 && p->mnAttackSubState != 5; ++i)
        frame();
    ASSERT_EQ(p->mnAttackSubState, 5);
    frame();
    EXPECT_FLOAT_EQ(p->mfEnergy, 0.2f) << "nothing before the on note";
    frame(0x1000); // the head's on note, read by the next frame
    frame();
    frame();
    EXPECT_LT(p->mfEnergy, 0.2f);
    int frames = 0;
    while (p->mnAttackSubState == 5 && frames < 120) {
        frame();
        ++frames;
    }
    EXPECT_EQ(p->mnAttackSubState, 7) << "out of energy: the out phase";
    EXPECT_GE(p->mfEnergy, 0.0f) << "the last frame's share is not taken";
    EXPECT_LT(p->mfEnergy, 1.2f / 60) << "drained to its last frame's share";

    RunWhileIn(p, PS_ATTACK, 200);
    p->mapWeapons[AF::WL_HEAD] = nullptr;
}

// A "hold" attack's phase lasts while its trigger buttons are held, past its animation's length, and
// ends once they are let go; held buttons do not stretch an attack without "hold".
TEST_F(PersonCombat, AHoldAttackLastsWhileItsButtonsAreHeld) {
    struct Case {
        const char* what;
        bool hold;
        int heldFrames; // then released
        bool lasts;     // still in the attack phase after three of its lengths while held
    } cases[] = {
        {"hold, held", true, 1000, true},
        {"hold, let go", true, 0, false},
        {"no hold, held", false, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* p = Make();
        AttackDefinition* a = Def(AF::AF_FWD_ATTACK | (c.hold ? u32(AF::AF_HOLD) : 0u));
        AttackListNode node{Chain({a}), nullptr};
        void* target = nullptr;
        int kind = -1;
        ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
        const int phase = int(Seconds("figure_hit") * 30) + 1;
        int frames = 0;
        for (; frames < 3 * phase + 10 && p->mnState == PS_ATTACK; ++frames) {
            if (frames < c.heldFrames)
                p->mnAttackFlags |= PersonSim::ATK_BUTTONS_HELD;
            else
                p->mnAttackFlags &= ~u32(PersonSim::ATK_BUTTONS_HELD);
            Frame(p);
        }
        EXPECT_EQ(p->mnState == PS_ATTACK && p->mnAttackSubState == 5, c.lasts);
        p->mnAttackFlags &= ~u32(PersonSim::ATK_BUTTONS_HELD);
        RunWhileIn(p, PS_ATTACK, 10 * phase);
        EXPECT_NE(p->mnState, PS_ATTACK) << "ends once let go";
        p->Destroy();
    }
}

// A queued step starts when the attack phase ends: the finished callback hears the first attack.
TEST_F(PersonCombat, TheNextStepOfTheChainFollowsTheAttackPhase) {
    PersonSim* p = Make();
    AttackDefinition* first = Def(AF::AF_FWD_ATTACK, Key("one"));
    AttackDefinition* second = Def(AF::AF_FWD_ATTACK, Key("two"));
    AttackListNode next{Chain({second}), nullptr};
    AttackListNode node{Chain({first}), &next};
    void* target = nullptr;
    int kind = -1;
    std::vector<const AttackDefinition*> told;
    const auto finished = [](void* data, const AttackDefinition* def) {
        static_cast<std::vector<const AttackDefinition*>*>(data)->push_back(def);
    };
    ASSERT_EQ(p->DoAttack(&node, &target, kind, finished, &told), first);
    for (int i = 0; i < 200 && p->mpAttackDef == first; ++i)
        Frame(p);
    EXPECT_EQ(p->mpAttackDef, second);
    EXPECT_EQ(p->mnState, PS_ATTACK) << "a combo step does not leave the state";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], first);
    RunWhileIn(p, PS_ATTACK, 200);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], second);
}

// An aimed attack poses its aim animation by the target's height: above the middle of the animation
// for a target above, below it for one below, level with none; never past its ends.
TEST_F(PersonCombat, AnAimedAttackPosesTowardsTheTargetsHeight) {
    struct Case {
        float y; // the target's height; NaN: no target
        int side; // +1 above the middle, -1 below, 0 at it
    } cases[] = {{3, 1}, {-2, -1}, {std::nanf(""), 0}, {9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        PersonSim* p = Make();
        PersonSim* t = std::isnan(c.y) ? nullptr : Make("walker", V_t{{2, c.y, 0}});
        AttackDefinition* a = Def(AF::AF_FWD_ATTACK, 0, 60);
        const_cast<AF::AttackDefinitionDesc*>(a->mpDesc)->aimanim = Key("figure_idle");
        AttackListNode node{Chain({a}), nullptr};
        void* target = t;
        int kind = t ? kPerson : -1;
        ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
        p->mpCharacter->mfMaskAimPos = -1;
        for (int i = 0; i < 12 && p->mnState == PS_ATTACK; ++i)
            Frame(p);
        ASSERT_EQ(p->mnAttackSubState, 5);
        const float pos = p->mpCharacter->mfMaskAimPos, middle = 0.99f * 0.5f;
        EXPECT_GE(pos, 0.0f);
        EXPECT_LE(pos, 0.99f);
        if (c.side > 0) {
            EXPECT_GT(pos, middle + 0.05f);
        } else if (c.side < 0) {
            EXPECT_LT(pos, middle - 0.05f);
        } else {
            EXPECT_NEAR(pos, middle, 1e-3f);
        }
        RunWhileIn(p, PS_ATTACK, 200);
        p->Destroy();
        if (t) t->Destroy();
    }
}

// A killing blow slows time when its target is the last enemy of an encounter zone's wave, or a person
// whose descriptor asks for it; not for another enemy, nor for a blow that does not kill.
TEST_F(PersonCombat, AKillingBlowOnTheWavesLastEnemySlowsTime) {
    AiEncounterZoneComponent* zone = EncounterZone();
    struct Case {
        bool last;
        float health;
        float scale;
    } cases[] = {{true, 1, 0.2f}, {false, 1, 1.0f}, {true, 5, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.health);
        TimeScale::SetDeltaMultiplier(1);
        PersonSim* p = Make();
        PersonSim* t = Make("walker", V_t{{1.2f, 0, 0}});
        t->mfHealth = c.health;
        zone->mLastEnemy.Set(c.last ? t : nullptr);
        ASSERT_NO_FATAL_FAILURE(StrikeAt(p, t));
        Frame(p, 1.0f / 30, 0x40000); // the slow-motion note
        Frame(p);
        EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, c.scale);
        zone->mLastEnemy.Set(nullptr);
        RunWhileIn(p, PS_ATTACK, 200);
        p->Destroy();
        t->Destroy();
    }
    TimeScale::SetDeltaMultiplier(1);
}

// The last enemy's person ends (removed, not killed) and its slot is given to another person: a killing
// blow on that one is no blow on the last enemy.
TEST_F(PersonCombat, ABlowOnThePersonInTheSlotOfAnEndedLastEnemySlowsNoTime) {
    AiEncounterZoneComponent* zone = EncounterZone();
    TimeScale::SetDeltaMultiplier(1);
    PersonSim* p = Make();
    PersonSim* t = Make("walker", V_t{{1.2f, 0, 0}});
    zone->mLastEnemy.Set(t);
    t->Destroy();
    Remake(t, "walker", V_t{{1.2f, 0, 0}});
    t->mfHealth = 1;
    ASSERT_NO_FATAL_FAILURE(StrikeAt(p, t));
    Frame(p, 1.0f / 30, 0x40000); // the slow-motion note
    Frame(p);
    EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, 1.0f);
    zone->mLastEnemy.Set(nullptr);
    RunWhileIn(p, PS_ATTACK, 200);
    p->Destroy();
    t->Destroy();
    TimeScale::SetDeltaMultiplier(1);
}

// A killing blow's slow motion blurs the picture while it lasts; its end gives back the blur that was
// on before it (a blast's), unless that owner has changed the blur since (the blast ended meanwhile).
// The slow-motion note may come on several frames: the blur before it is the one before the first.
TEST_F(PersonCombat, TheEndOfASlowMotionGivesBackTheBlurThatWasOnBeforeIt) {
    struct OverlayScope { // the overlay holds the blur; gone with the test, failed or not
        OverlayScope() { Overlay::Create(nullptr); }
        ~OverlayScope() {
            Overlay::ClearFrameBufferEffects(); // the renderer's blur outlives the overlay
            Overlay::Destroy();
            TimeScale::SetDeltaMultiplier(1);
        }
    } overlay;
    AiEncounterZoneComponent* zone = EncounterZone();
    struct Case {
        float before;    // the blur on as the blow lands
        float setDuring; // < 0: nothing; else what the blur's other owner sets during the slow motion
        int onFrames;    // frames whose notes turn the slow motion on
        float after;     // the blur once the slow motion is over
    } cases[] = {{0.6f, -1, 1, 0.6f}, {0.6f, -1, 3, 0.6f}, {0, -1, 1, 0},
                 {0.6f, 0, 1, 0},     {0, 0.6f, 1, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.setDuring << " " << c.onFrames);
        TimeScale::SetDeltaMultiplier(1);
        Overlay::SetMotionBlurEffect(c.before);
        PersonSim* p = Make();
        PersonSim* t = Make("walker", V_t{{1.2f, 0, 0}});
        t->mfHealth = 1;
        zone->mLastEnemy.Set(t);
        ASSERT_NO_FATAL_FAILURE(StrikeAt(p, t));
        for (int i = 0; i < c.onFrames; ++i)
            Frame(p, 1.0f / 30, 0x40000); // the slow-motion note
        Frame(p);
        ASSERT_FLOAT_EQ(TimeScale::mvMultiplier, 0.2f);
        EXPECT_FLOAT_EQ(Overlay::GetMotionBlurEffect(), 0.4f) << "the slow motion's blur";
        if (c.setDuring >= 0) Overlay::SetMotionBlurEffect(c.setDuring);
        Frame(p, 1.0f / 30, 0x8000); // slow motion off
        Frame(p);
        EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, 1.0f);
        EXPECT_FLOAT_EQ(Overlay::GetMotionBlurEffect(), c.after);
        zone->mLastEnemy.Set(nullptr);
        RunWhileIn(p, PS_ATTACK, 200);
        EXPECT_FLOAT_EQ(Overlay::GetMotionBlurEffect(), c.after) << "the attack's end leaves it";
        p->Destroy();
        t->Destroy();
    }
}

// A player's killing blow whose slow motion is cut short (its attack ends before the off note) ends the
// whole slow motion: the time back to normal, the blur given back, and the ducker of the attack sounds
// no longer forced (it held the other sounds down for good).
TEST_F(PersonCombat, ASlowMotionCutShortByTheAttacksEndLetsTheSoundsUpAgain) {
    struct Scope { // the overlay holds the blur, the sound manager the ducker; both gone with the test
        SoundMgrScope sound;
        Scope() { Overlay::Create(nullptr); }
        ~Scope() {
            Overlay::ClearFrameBufferEffects();
            Overlay::Destroy();
            TimeScale::SetDeltaMultiplier(1);
        }
    } scope;
    Cinder::Sound::SoundDesc_Register();
    const std::string settings = R"(<soundsettings name="soundsettings">
        <group name="music"/><group name="sfx"/><group name="sfxui"/><group name="dialog"/>
        <group name="globaldialog"/><group name="wiimote"/><group name="sfxattack"/>
        <ducker source="sfxattack" dest="music|sfx" factor="0.25"/></soundsettings>)";
    ASSERT_EQ(DescMgr::AddXML(settings.data(), int(settings.size()), int(Key("sound.ddf"))), 1);
    Cinder::Sound::SoundMgr* sm = Cinder::Sound::SoundMgr_Get();
    if (!sm->IsInitialised()) sm->Init();
    Cinder::Sound::SoundDucker* ducker = sm->GetDuckerBySource(0x40);
    ASSERT_NE(ducker, nullptr);
    AiEncounterZoneComponent* zone = EncounterZone();
    TimeScale::SetDeltaMultiplier(1);
    PersonSim* p = Make();
    p->mnPlayer = 1;
    PersonSim* t = Make("walker", V_t{{1.2f, 0, 0}});
    t->mfHealth = 1;
    zone->mLastEnemy.Set(t);
    ASSERT_NO_FATAL_FAILURE(StrikeAt(p, t));
    Frame(p, 1.0f / 30, 0x40000); // the slow-motion note, and no off note after it
    Frame(p);
    ASSERT_FLOAT_EQ(TimeScale::mvMultiplier, 0.2f);
    EXPECT_EQ(ducker->mForced, 1) << "the slow motion holds the sounds down";
    zone->mLastEnemy.Set(nullptr);
    RunWhileIn(p, PS_ATTACK, 200);
    ASSERT_NE(p->mnState, PS_ATTACK);
    EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(Overlay::GetMotionBlurEffect(), 0);
    EXPECT_EQ(ducker->mForced, 0) << "and lets them up with its end";
    p->mnPlayer = 0;
    p->Destroy();
    t->Destroy();
}

// The turn toward the attack is at most turnspeed x frame time, the short way round.
TEST_F(PersonCombat, TheAttackTurnIsLimitedAndTakesTheShortWay) {
    PersonSim* p = Make();
    AttackDefinition* a = Def(0);
    const_cast<AF::AttackDefinitionDesc*>(a->mpDesc)->turnspeed = 3.1416f;
    p->mpAttackDef = a;
    p->mfFrameTime = 0.1f;
    struct Case {
        float from, goal, expect;
    } cases[] = {{0, 1, 0.31416f}, {0, 0.2f, 0.2f}, {3.0f, -3.0f, -3.0f}, {0, -1, -0.31416f}};
    for (const Case& c : cases) {
        p->mfAngle = c.from;
        p->BlendAttackDirection(c.goal);
        EXPECT_NEAR(p->mfAngle, c.expect, 1e-3f) << c.from << " -> " << c.goal;
    }
    p->mpAttackDef = nullptr;
}

// A block: ranged hits bounce off in its first moments; later they, like melee hits, are blocked;
// a laser breaks it, takes full damage and ends it.
TEST_F(PersonCombat, ABlockDeflectsEarlyBlocksLaterAndALaserBreaksIt) {
    PersonSim* p = Make();
    Enter(p, PS_BLOCK);
    const int range = int(Cinder::Crc32("attack_range").Value()), melee = int(Cinder::Crc32("attack_melee").Value());
    PersonSim::AttackResult r;
    Frame(p, 0.1f), Frame(p, 0.1f); // 0.2 s into the block (counter time 0.33)
    EXPECT_EQ(p->DoBlock(range, r, nullptr, 0, 0, 1), 0.0f);
    EXPECT_EQ(r, PersonSim::AR_DEFLECTED);
    Frame(p, 0.1f), Frame(p, 0.1f); // 0.4 s
    EXPECT_EQ(p->DoBlock(range, r, nullptr, 0, 0, 1), 0.0f);
    EXPECT_EQ(r, PersonSim::AR_BLOCKED);
    EXPECT_EQ(p->DoBlock(melee, r, nullptr, 0, 0, 0), 0.0f);
    EXPECT_EQ(r, PersonSim::AR_BLOCKED);
    EXPECT_EQ(p->DoBlock(int(Cinder::Crc32("attack_laser").Value()), r, nullptr, 0, 0, 0), 1.0f);
    EXPECT_EQ(r, PersonSim::AR_HIT);
    EXPECT_EQ(p->mnState, PS_IDLE);
}

// A dodge out of a block: a stick held as the block began does nothing until it has come back to rest;
// pushed then, the person turns along it and covers the dodge distance in the dodge animation's time.
// Cancelling the block while dodging does not stop the dodge.
TEST_F(PersonCombat, ADodgeWaitsForTheStickToRestThenCoversItsDistanceAlongTheStick) {
    PersonSim* p = Make("dodger");
    const V_t stick{{0, 0, 3}};
    p->mvMoveDir = stick;
    Enter(p, PS_BLOCK);
    for (int i = 0; i < 5; ++i)
        Frame(p);
    EXPECT_EQ(p->mnBlockMode, 0) << "held since the block began";
    EXPECT_NEAR(p->mvPos.z, 0.0f, 1e-5f);
    p->mvMoveDir = V_t{};
    Frame(p);
    p->mvMoveDir = stick;
    Frame(p);
    ASSERT_NE(p->mnBlockMode, 0) << "pushed after a rest: a dodge";
    EXPECT_NEAR(p->mfAngle, 3.14159265f / 2, 1e-4f) << "turned along the stick";
    const float T = Seconds("figure_run");
    ASSERT_GT(T, 0);
    int frames = 0;
    for (; frames < 200 && p->mnBlockMode != 0; ++frames) {
        Frame(p);
        if (frames == 2) {
            p->CancelBlock();
            EXPECT_EQ(p->mnState, PS_BLOCK) << "the dodge goes on";
        }
    }
    EXPECT_EQ(p->mnBlockMode, 0) << "back to the block";
    EXPECT_EQ(p->mnState, PS_BLOCK);
    const float frame = 1.0f / 30;
    EXPECT_NEAR(p->mvPos.z, 4.0f, 4.0f / T * frame * 1.5f) << "the dodge distance";
    EXPECT_NEAR(p->mvPos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(frames * frame, T, 3 * frame);
}

// The counter road against a ready target (a blocking person whose block has just begun): the attack's
// counter window opening sends the target into a tech block facing the attacker, and the attacker's
// blow then is countered: no damage, the attacker plays its countered animation and the target, after
// its tech-block animation, calls its counter-attack callback with the attacker. Without the window
// the target keeps its plain block and the attack goes on.
TEST_F(PersonCombat, TheCounterWindowTurnsAReadyTargetsBlockIntoATechBlockThatCountersTheBlow) {
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window open" : "window closed");
        PersonSim* a = Make("countered");
        PersonSim* t = Make("teched", V_t{{1.5f, 0, 0}});
        t->mfHealth = 10;
        Enter(t, PS_BLOCK);
        t->SetFlag(PSF_COUNTER_READY);
        struct Told {
            void* target = nullptr;
            PersonSim* counter = nullptr;
        } told;
        t->mpfnCounterTarget = [](void* data, void* attacker, int) { static_cast<Told*>(data)->target = attacker; };
        t->mpCounterTargetData = &told;
        t->mpfnCounterAttack = [](void* data, PersonSim* victim) {
            static_cast<Told*>(data)->counter = victim;
            return 0;
        };
        t->mpCounterAttackData = &told;
        AttackListNode node{Chain({Def(AF::AF_FWD_ATTACK)}), nullptr};
        void* target = t;
        int kind = kPerson;
        ASSERT_NE(a->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
        for (int i = 0; i < 10 && a->mnAttackSubState != 5; ++i)
            Frame(a);
        ASSERT_EQ(a->mnAttackSubState, 5);
        Frame(a, 1.0f / 30, window ? 0x4000000 : 0); // the window's note, read by the next frame
        Frame(a);
        if (!window) {
            EXPECT_EQ(t->mnState, PS_BLOCK);
            EXPECT_EQ(told.target, nullptr);
            RunWhileIn(a, PS_ATTACK, 200);
            continue;
        }
        ASSERT_EQ(t->mnState, PS_TECHBLOCK);
        EXPECT_EQ(told.target, a);
        const V_t blow{{1, 0, 0}};
        t->HitByAttack(&blow, 5, nullptr, kMeleeType, 0, 0, nullptr, a, 0);
        EXPECT_FLOAT_EQ(t->mfHealth, 10) << "countered";
        EXPECT_EQ(a->mnAttackSubState, 10) << "the attacker is countered";
        for (int i = 0; i < 5; ++i)
            Frame(a), Frame(t);
        const int frames = 5 + RunWhileIn(t, PS_TECHBLOCK, 200);
        EXPECT_NEAR(t->mfAngle, 3.14159265f, 1e-3f) << "facing the attacker";
        EXPECT_EQ(told.counter, a);
        EXPECT_EQ(t->mnState, PS_IDLE) << "the callback did not take over";
        EXPECT_NEAR(frames / 30.0f, Seconds("figure_land"), 0.2f) << "the tech-block animation";
        RunWhileIn(a, PS_ATTACK, 200);
    }
}

// A tech block without a counter turns to where the attack came from at no more than 6 pi radians a
// second and returns to idle after one second; a person that was just being hit refuses it.
TEST_F(PersonCombat, ATechBlockWithoutACounterTurnsToTheAttackerAndEndsAfterASecond) {
    PersonSim* p = Make("teched");
    const V_t fwd{{0, 0, -1}}, from{{0, 0, 3}};
    ASSERT_EQ(p->DoTechBlock(&fwd, &from), 1);
    EXPECT_EQ(p->mnState, PS_TECHBLOCK);
    Frame(p, 0.05f);
    EXPECT_NEAR(p->mfAngle, 18.8496f * 0.05f, 1e-3f) << "at most 6 pi a second";
    Frame(p, 0.05f);
    EXPECT_NEAR(p->mfAngle, 3.14159265f / 2, 1e-3f) << "facing the attacker";
    const int frames = RunWhileIn(p, PS_TECHBLOCK, 100, 0.05f);
    EXPECT_EQ(p->mnState, PS_IDLE);
    EXPECT_NEAR((frames + 2) * 0.05f, 1.0f, 0.051f);

    Enter(p, PS_HIT);
    Enter(p, PS_IDLE);
    EXPECT_EQ(p->DoTechBlock(&fwd, &from), 0) << "just hit";
    EXPECT_EQ(p->mnState, PS_IDLE);
}

// An air dash aims at its target but dives no steeper than airDashMinAngle (30 degrees from straight
// down) and no flatter than airDashMaxAngle (80); it flies half a second at its travel speed.
TEST_F(PersonCombat, AnAirDashDivesWithinItsAnglesForHalfASecond) {
    const float deg = 3.14159265f / 180;
    struct Case {
        float targetX; // the target stands on the ground there; the dasher is 5 m up at x = 0
        float angle;   // the dive, from straight down
    } cases[] = {{40, 80 * deg}, {1, 30 * deg}, {4, 45 * deg}}; // aimed at its head, 1 m up
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetX);
        PersonSim* p = Make("walker", V_t{{0, 5, 0}});
        Loco(p)->hover = true;
        PersonSim* t = Make("walker", V_t{{c.targetX, 0, 0}});
        AttackDefinition* dash = Def(AF::AF_AIR_DASH | AF::AF_AUTOAIM, 0, 60);
        const_cast<AF::AttackDefinitionDesc*>(dash->mpDesc)->travelSpeed = 6;
        AttackListNode node{Chain({dash}), nullptr};
        p->mpAttackDef = dash;
        p->mpAttackNode = &node;
        p->mpAttackTarget = t;
        p->mnAttackTargetKind = kPerson;
        p->SetupAirAttackDirection();
        EXPECT_NEAR(std::acos(-p->mvAttackDir.y), c.angle, 1e-3f);
        EXPECT_GT(p->mvAttackDir.x, 0.0f) << "towards the target";
        EXPECT_NEAR(p->mvAttackDir.z, 0.0f, 1e-5f);
        p->mpAttackDef = nullptr;
        p->mpAttackNode = nullptr;
        p->mpAttackTarget = nullptr;
        p->mnAttackTargetKind = -1;

        void* target = t;
        int kind = kPerson;
        ASSERT_NE(p->DoAttack(&node, &target, kind, nullptr, nullptr), nullptr);
        int dashing = 0;
        for (int i = 0; i < 60 && p->mnState == PS_ATTACK; ++i) {
            Frame(p);
            if (p->mnAttackSubState == 13) {
                ++dashing;
                EXPECT_FLOAT_EQ(p->mfAttackMoveSpeed, 6);
            }
        }
        EXPECT_NEAR(dashing / 30.0f, 0.5f, 1.5f / 30);
        EXPECT_NE(p->mnState, PS_ATTACK);
        p->Destroy();
        t->Destroy();
    }
}

// A collision ends the air dash: the out phase, no more dash speed or velocity, and every weapon
// container and the objects it carries hear that the dash stopped.
TEST_F(PersonCombat, AStoppedAirDashTellsTheWeaponsAndWhatTheyCarry) {
    PersonSim* p = Make();
    HookContainer* head = Container();
    HookContainer* carried = Container();
    ASSERT_TRUE(head->AddChild(carried, false, true));
    p->mapWeapons[AF::WL_HEAD] = head;
    p->mnAttackSubState = 13;
    p->mfAttackMoveSpeed = 6;
    Loco(p)->vel = V_t{{3, -4, 0}};
    p->StopAirDash();
    EXPECT_EQ(p->mnAttackSubState, 7);
    EXPECT_EQ(p->mfAttackMoveSpeed, 0);
    EXPECT_EQ(Loco(p)->vel.y, 0);
    const auto heard = [](const HookContainer* c) {
        return int(std::count(c->comp.heard.begin(), c->comp.heard.end(), 0xF50A1EBFu));
    };
    EXPECT_EQ(heard(head), 1);
    EXPECT_EQ(heard(carried), 1) << "the message reaches the weapon's children";
    head->RemoveChild(carried);
    p->mapWeapons[AF::WL_HEAD] = nullptr;
}

// A block that freezes its attacker: only a blocking person with a freeze time freezes; each freeze
// spends the energy it costs, and without that much energy left there is none.
TEST_F(PersonCombat, AFreezeBlockSpendsItsEnergyAndOnlyABlockFreezes) {
    PersonSim* p = Make();
    PersonSimDesc desc = *p->mpDesc;
    desc.freezeenergy = 0.3f;
    desc.freezetime = 0.5f;
    const PersonSimDesc* was = p->mpDesc;
    p->mpDesc = &desc;
    p->mfMaxEnergy = 1;
    p->SetEnergy(0.5f);
    EXPECT_FALSE(p->IsFreezeOnAttackImpact()) << "not blocking";
    Enter(p, PS_BLOCK);
    EXPECT_TRUE(p->IsFreezeOnAttackImpact());
    EXPECT_FLOAT_EQ(p->DoFreezeBlock(), 0.5f);
    EXPECT_NEAR(p->mfEnergy, 0.2f, 1e-6f);
    EXPECT_EQ(p->DoFreezeBlock(), 0.0f) << "0.2 left of the 0.3 it costs";
    EXPECT_NEAR(p->mfEnergy, 0.2f, 1e-6f);
    desc.freezetime = 0;
    EXPECT_FALSE(p->IsFreezeOnAttackImpact()) << "no freeze time";
    Enter(p, PS_IDLE);
    p->mpDesc = was;
}

// Knockback: refused while prone, blocking (unless forced), or in an attack that cannot be
// interrupted; the flight lasts the animation scaled by the distance and rises against its gravity.
TEST_F(PersonCombat, KnockbackRefusalsAndItsFlight) {
    PersonSim* p = Make();
    const V_t back{{-1, 0, 0}};
    p->SetFlag(PSF_PRONE);
    EXPECT_EQ(p->DoKnockback(&back, 5, 1), 0);
    p->ClrFlag(PSF_PRONE);
    Enter(p, PS_BLOCK);
    EXPECT_EQ(p->DoKnockback(&back, 5, 0), 0);
    p->mpAttackDef = Def(0);
    Enter(p, PS_ATTACK);
    EXPECT_EQ(p->DoKnockback(&back, 5, 0), 0) << "not interruptible";
    Enter(p, PS_IDLE);
    p->mpAttackDef = nullptr;
    ASSERT_EQ(p->DoKnockback(&back, 5, 0), 1);
    EXPECT_EQ(p->mnState, PS_KNOCKBACK);
    EXPECT_FLOAT_EQ(p->mfStability, 1.0f);
    for (int i = 0; i < 5 && p->mnKnockbackStage != 2; ++i)
        Frame(p);
    ASSERT_EQ(p->mnKnockbackStage, 2);
    // knockbackDist 10, distance 5: the animation (the table's knockback move) plays twice as fast and
    // the flight lasts half of it.
    const u32 anim = u32(p->mpCharacter->GetAnimFromTable(31, 0));
    const float D = SkelAnim_Duration(static_cast<const SkelAnim*>(DB_GetSkelAnim(anim))) / 4800.0f;
    ASSERT_GT(D, 0);
    const float T = D * 5 / 10;
    EXPECT_NEAR(p->mfKnockbackTimer, T, 1e-4f);
    EXPECT_FLOAT_EQ(p->mpCharacter->mfAnimSpeed, 2.0f);
    EXPECT_NEAR(Loco(p)->change.y, 19.62f * T / 2, 1e-3f);
    EXPECT_NEAR(p->mvKnockbackVelocity.x, -10 / D, 1e-3f) << "away along the blow";
    EXPECT_NEAR(p->mfAngle, 0.0f, 1e-4f) << "facing the blow";
}

TEST_F(PersonCombat, StabilityRegeneratesBetweenZeroAndOneAndOnlyAShieldTypeRaisesAShield) {
    PersonSim* p = Make();
    const_cast<PersonSimDesc*>(p->mpDesc)->stabilityregenrate = 0.1f;
    p->mfStability = 0.5f;
    p->mfFrameTime = 0.5f;
    for (int i = 0; i < 12; ++i)
        p->StabilityRegen();
    EXPECT_FLOAT_EQ(p->mfStability, 1.0f);
    p->mfStability = -0.2f;
    p->StabilityRegen();
    EXPECT_FLOAT_EQ(p->mfStability, -0.2f);
    p->CreateShield(int(Cinder::Crc32("sword").Value()), 1);
    EXPECT_EQ(p->mnShieldFlags & 2, 0);
    p->CreateShield(int(0x1E93D2E8u), 1);
    EXPECT_EQ(p->mnShieldFlags & 2, 2);
    EXPECT_EQ(p->mnShieldSlot, 1);
}

// Each case: what became of the attacker taken as the counter's victim before the counter comes.
TEST_F(PersonCombat, ACounterIsHandedItsVictimOnlyWhileThatPersonLives) {
    enum Fate { LIVES, DESTROYED, DESTROYED_AND_MADE_AGAIN };
    for (Fate fate : {LIVES, DESTROYED, DESTROYED_AND_MADE_AGAIN}) {
        SCOPED_TRACE(fate);
        PersonSim* t = Make();
        PersonSim* a = Make("walker", V_t{{1.5f, 0, 0}});
        std::vector<PersonSim*> handed;
        t->mpfnCounterAttack = [](void* data, PersonSim* victim) {
            static_cast<std::vector<PersonSim*>*>(data)->push_back(victim);
            return 0;
        };
        t->mpCounterAttackData = &handed;
        Enter(t, PS_TECHBLOCK);
        a->mnAttackFlags = 0x200 | 0x800; // an attack the tech block counters
        const V_t dir{{-1, 0, 0}};
        ASSERT_EQ(t->HitByAttack(&dir, 1.0f, nullptr, 0, 0, 0, nullptr, a, 0), PersonSim::AR_BLOCKED);
        if (fate != LIVES) a->Destroy();
        if (fate == DESTROYED_AND_MADE_AGAIN) { // the pooled slot becomes another person
            const V_t at{{3, 0, 0}};
            a->Create(&at, 0, Desc("walker"), t->mpCharacterDesc, int(Key("figure_states")), 0, 1, 1, 0, 0,
                      nullptr, nullptr, 0);
            ASSERT_TRUE(a->mbCreated);
            a->Loaded();
            delete a->mpLocoMotion;
            a->mpLocoMotion = new FakeLoco(a);
        }
        RunWhileIn(t, PS_TECHBLOCK, 200);
        EXPECT_NE(t->mnState, PS_TECHBLOCK);
        if (fate == LIVES)
            EXPECT_EQ(handed, std::vector<PersonSim*>{a});
        else
            EXPECT_TRUE(handed.empty()) << "no counter against a person that is gone";
        t->Destroy();
        a->Destroy();
    }
}

// Overwrites the stack below the caller's frame, as the calls of a later frame do.
[[gnu::noinline]] void ClobberStack() {
    volatile unsigned char junk[16384];
    for (unsigned char& b : const_cast<unsigned char(&)[16384]>(junk))
        b = 0;
}

// An enemy's melee action runs a two-step combo: the second step still aims at the person the first
// did, whatever the stack held by then.
TEST_F(PersonCombat, TheMeleeActionsComboKeepsItsTargetsKindForTheNextStep) {
    PersonSim* p = Make();
    PersonSim* foe = Make("walker", V_t{{1.5f, 0, 0}});
    AttackDefinition* first = Def(AF::AF_FWD_ATTACK, Key("one"));
    AttackDefinition* second = Def(AF::AF_FWD_ATTACK, Key("two"));
    AiNpcVariables vars;
    vars.Init();
    vars.personSim = p;
    vars.deltaTime = 1.0f / 30;
    {
        ActAttackMelee melee(&vars, nullptr, 0.1f, 0);
        melee.maNodes[1] = AttackListNode{Chain({second}), nullptr};
        melee.maNodes[0] = AttackListNode{Chain({first}), &melee.maNodes[1]};
        melee.mpTarget = foe;
        melee.mnTargetKind = kPerson;
        melee.Update();
        ASSERT_EQ(p->mpAttackDef, first);
        ClobberStack();
        for (int i = 0; i < 200 && p->mpAttackDef == first; ++i)
            Frame(p);
        EXPECT_EQ(p->mpAttackDef, second);
        EXPECT_EQ(p->mpAttackTarget, foe);
        EXPECT_EQ(p->mnAttackTargetKind, kPerson);
    }
    EXPECT_EQ(p->mppAttackTargets, nullptr) << "the action's fields are not kept past it";
    EXPECT_EQ(p->mpAttackTargetKinds, nullptr);
}

// The melee action over a loaded list of three steps, each of one attack: the combo plays a, b and c once
// each, in order, and ends after c; the action finishes after that.
TEST_F(PersonCombat, TheMeleeActionPlaysEveryStepOfItsListOnceInOrder) {
    const std::string doc = ComboFile();
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("abc.ddf"))), 7);
    EXPECT_EQ(PlayCombo(), "abc");
}

// The same list comes with a mission's file, which the script unloads once the combo has begun (its
// records freed), and another file is read, often into that memory: the steps bound go on as they were
// bound, and the step whose list went with the file is not played; the combo ends and the action finishes.
TEST_F(PersonCombat, AFileUnloadedUnderTheMeleeActionsComboLeavesItsBoundStepsAsTheyWere) {
    const std::string doc = ComboFile();
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 2), 7);
    const std::string played = PlayCombo([] {
        DescMgr::FlushFile(2); // as mission:unloaddesc does
        ASSERT_EQ(DescMgr::FindID(int(Key("abc")), -1), nullptr);
        const std::string next = ComboAttacks({"x", "y", "z"}) + "</descriptors>";
        ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 3);
    });
    EXPECT_EQ(played, "ab");
}

} // namespace
} // namespace person_states
