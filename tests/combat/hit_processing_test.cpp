// Hit processing in a physics world: an attack phantom's volume over a person's body hits the person
// through the shared hit listener (the way it pushes, the energy it regains, a deflection, a freezing
// block, the attributes it carries); the enter, overlap and exit events of a phantom; a hit whose
// listener ends the attacker and the victim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"
#include "combat/attack_desc.h"
#include "combat/attack_attributes_component.h"
#include "combat/attack_listener.h"
#include "combat/attack_phantom_component.h"
#include "character/seeker_component.h"
#include "core/ptr32.h"
#include "combat/phantom_collision.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "tests/character/person_state_fixture.h"

namespace person_states {
namespace {

using AF = AttackDefinition;
constexpr u32 kMelee = Cinder::Crc32("attack_melee");
constexpr u32 kRange = Cinder::Crc32("attack_range");

// A container of one attack phantom (and, for the touched side, an attack listener and a body).
class Holder final : public ComponentContainer {
  public:
    explicit Holder(const V_t& at)
        : ComponentContainer(&Place(at), nullptr, nullptr, nullptr, int(Key("holder")), nullptr, 0, 0, 0, 0) {
        Lock();
    }
    static const Mtx_t& Place(const V_t& at) {
        static Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        return m;
    }
    u32 GetNumComponents() override { return u32(comps.size()); }
    Component* GetComponent(unsigned i) override { return i < comps.size() ? comps[i] : nullptr; }
    std::vector<Component*> comps;
};

class HitProcessing : public PersonStateTest {
  protected:
    void SetUp() override {
        PersonStateTest::SetUp();
        HavokPhysics::Create(5000, -9.8f);
        desc.dmgmultiplier = 10;
        desc.flags = AF::AF_FWD_ATTACK;
        // A victim with a reaction for each side, and an attacker that regains energy by its hits.
        const std::string doc = R"(<descriptors>
            <person name="target">
              <hitAnimData hitDirection="front" hitAnim="h_front"/>
              <hitAnimData hitDirection="behind" hitAnim="h_behind"/>
              <hitAnimData hitDirection="left" hitAnim="h_left"/>
              <hitAnimData hitDirection="right" hitAnim="h_right"/>
            </person>
            <person name="fighter"><energy regenperhit="0.3"/></person>
            <person name="freezer"><block freezetime="0.5" freezeenergy="0.3"/></person>
          </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("hits.ddf"))), 3);
    }
    // A person of the descriptor at pos, turned to the heading.
    PersonSim* Facing(const char* d, V_t pos, float heading) {
        PersonSim* p = Make(d, pos);
        p->mfAngle = heading;
        p->CalcPlayerMtx();
        return p;
    }
    void TearDown() override {
        for (auto* c : owned) {
            for (Component* comp : c->comps)
                delete comp;
            c->comps.clear();
        }
        for (auto* c : owned)
            delete c;
        for (hkpRigidBody* b : bodies) {
            if (b->getWorld()) HavokPhysics::GetWorld()->removeEntity(b);
            b->removeReference();
        }
        PersonStateTest::TearDown();
        HavokPhysics::Destroy();
    }
    // The body a person stands in: a sphere a metre across, carrying the person.
    hkpRigidBody* Body(PersonSim* p) {
        auto* sphere = new hkpSphereShape(0.5f);
        const V_t at{{p->mvPos.x, p->mvPos.y + 0.5f, p->mvPos.z}};
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, LAYER_AI, hkpMotion::MOTION_FIXED,
                                                        nullptr, nullptr, nullptr);
        sphere->removeReference();
        HavokPhysics::SetObjectProperty(b, Cinder::Crc32("person").Value(), p);
        HavokPhysics::SetObjectProperty(b, Cinder::Crc32("owner").Value(), p);
        HavokPhysics::GetWorld()->addEntity(b);
        bodies.push_back(b);
        return b;
    }
    // The attacker's strike: a sphere of radius 0.6 at `at`, switched on, armed by the attacker.
    // `first` adds components to the container before the strike is set up. Without an attack
    // definition the strike is a projectile's: its damage is its own.
    AttackPhantomComponent* Strike(PersonSim* owner, const V_t& at, u32 type = kMelee,
                                   const AF::AttackDefinitionDesc* def = nullptr,
                                   const std::function<void(Holder*)>& first = nullptr) {
        auto* c = new Holder(at);
        owned.push_back(c);
        if (first) first(c);
        if (!def && type == kMelee) def = &desc;
        AttackPhantomParams params{};
        params.turnOnMessage = Key("on");
        params.turnOffMessage = Key("off");
        params.damage = def ? 1 : 10;
        params.radius = 0.6f;
        params.attackTypeName = type;
        params.collisionLayer = Key("layer_phantom");
        auto* a = new AttackPhantomComponent(0, c, &params);
        c->comps.push_back(a);
        a->Init();
        a->SetOwner(owner, AttackPhantomComponent::OWNER_PERSON);
        if (def) a->SetAttackDef(def);
        a->SetDmgMultiplier(def ? owner->mfDamageMultiplier * def->dmgmultiplier : 1);
        a->SetAffectedFactions(owner->mpDesc->affectedgroup);
        a->Message(int(Key("on")));
        return a;
    }
    void EndStrike(AttackPhantomComponent* strike) {
        strike->AttackPhantomDestroy();
        for (hkpRigidBody* b : bodies)
            if (b->getWorld()) HavokPhysics::GetWorld()->removeEntity(b);
    }
    AF::AttackDefinitionDesc desc{};
    std::vector<Holder*> owned;
    std::vector<hkpRigidBody*> bodies;
};

// A strike over the partner's body lands once: 10 damage on an idle person, none on a blocking one
// and none on a person outside the attacker's affected factions.
TEST_F(HitProcessing, AStrikeDamagesAnIdlePersonAndABlockedOneTakesNothing) {
    struct Case {
        const char* what;
        int state;
        s32 affected;
        float health;
    } cases[] = {
        {"idle", PS_IDLE, 0x10000000, 20},
        {"blocking", PS_BLOCK, 0x10000000, 30},
        {"outside the factions", PS_IDLE, 0x08000000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* attacker = Make("walker", V_t{{-1, 0, 0}});
        PersonSim* victim = Make("walker", V_t{{0, 0, 0}});
        victim->mfHealth = victim->mfMaxHealth = 30;
        Enter(victim, c.state);
        const s32 group = attacker->mpDesc->affectedgroup;
        const_cast<PersonSimDesc*>(attacker->mpDesc)->affectedgroup = c.affected;
        Body(victim);
        AttackPhantomComponent* strike = Strike(attacker, V_t{{0, 0.5f, 0}});
        ASSERT_TRUE(strike->isOn());
        strike->Update(1.0f / 60);
        strike->Update(1.0f / 60); // still inside: no second hit
        EXPECT_FLOAT_EQ(victim->mfHealth, c.health);
        const_cast<PersonSimDesc*>(attacker->mpDesc)->affectedgroup = group;
        strike->AttackPhantomDestroy();
        attacker->Destroy();
        victim->Destroy();
        for (hkpRigidBody* b : bodies)
            HavokPhysics::GetWorld()->removeEntity(b);
    }
}

// The way a strike pushes its victim picks the victim's reaction. An attacker at x = -1 facing +x
// strikes a victim at the origin; a melee attack pushes along the attacker's axes as its hit direction
// says, a projectile away from where it was shot (or from where it is).
TEST_F(HitProcessing, TheHitDirectionPicksTheVictimsReaction) {
    constexpr float kPi = 3.14159265f;
    constexpr u32 kLeft = Cinder::Crc32("left"), kRightKey = 0xB4CA7514u, kBackKey = 0xAD193BE4u;
    struct Case {
        const char* what;
        float victimHeading; // pi: facing the attacker
        u32 type;
        u32 hitDir; // of the melee attack; 0: the descriptors' default
        V_t shotFrom; // the projectile's origin; zero: none given
        const char* reaction;
    } cases[] = {
        {"straight ahead, facing the attacker", kPi, kMelee, 0, {}, "h_front"},
        {"straight ahead, on the victim's back", 0, kMelee, 0, {}, "h_behind"},
        {"pulled back towards the attacker", kPi, kMelee, kBackKey, {}, "h_behind"},
        {"to the attacker's left", kPi, kMelee, kLeft, {}, "h_left"},
        {"to the attacker's right", kPi, kMelee, kRightKey, {}, "h_right"},
        {"a shot from behind the victim", kPi, kRange, 0, {{5, 0.5f, 0}}, "h_behind"},
        {"a shot with no origin, from the projectile's place", kPi, kRange, 0, {}, "h_front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* attacker = Facing("walker", V_t{{-1, 0, 0}}, 0);
        PersonSim* victim = Facing("target", V_t{}, c.victimHeading);
        victim->mfHealth = victim->mfMaxHealth = 100;
        Body(victim);
        AF::AttackDefinitionDesc def = desc;
        def.hitDir = c.hitDir ? c.hitDir : 0xFEFB62F6u;
        AttackPhantomComponent* strike =
            Strike(attacker, V_t{{-0.5f, 0.5f, 0}}, c.type, c.type == kMelee ? &def : nullptr);
        strike->SetOriginatingPos(&c.shotFrom);
        strike->Update(1.0f / 60);
        EXPECT_LT(victim->mfHealth, 100.0f) << "hit";
        EXPECT_EQ(victim->mnState, PS_HIT);
        EXPECT_EQ(u32(victim->mnHitAnim), Key(c.reaction));
        EndStrike(strike);
        attacker->Destroy();
        victim->Destroy();
    }
}

// An attack that regains energy gives its attacker the descriptor's share for each hit taken; a
// blocked hit and an attack without the flag give nothing.
TEST_F(HitProcessing, AHitTakenByARegainingAttackGivesTheAttackerEnergy) {
    struct Case {
        const char* what;
        bool regains;
        int victimState;
        float energy;
    } cases[] = {
        {"taken", true, PS_IDLE, 0.5f},
        {"blocked", true, PS_BLOCK, 0.2f},
        {"no regain", false, PS_IDLE, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* attacker = Facing("fighter", V_t{{-1, 0, 0}}, 0);
        attacker->SetEnergy(0.2f);
        PersonSim* victim = Make("walker");
        victim->mfHealth = 30;
        Enter(victim, c.victimState);
        Body(victim);
        AF::AttackDefinitionDesc def = desc;
        if (c.regains) def.flags |= AF::AF_REGEN_ENERGY;
        AttackPhantomComponent* strike = Strike(attacker, V_t{{0, 0.5f, 0}}, kMelee, &def);
        strike->Update(1.0f / 60);
        EXPECT_NEAR(attacker->mfEnergy, c.energy, 1e-5f);
        EndStrike(strike);
        attacker->Destroy();
        victim->Destroy();
    }
}

// A shot from a shooter at z = -3 flying +z meets a blocking, protected person at the origin. A
// deflectable seeker early in the block bounces back: its body's velocity turns round, the shot belongs
// to the blocker, and the seeker flies back towards its shooter hunting the other side. 0.4 s into the
// block (the counter time is 0.33) it is only blocked and flies on; so is a shot that is no deflectable
// seeker, however early.
TEST_F(HitProcessing, AnEarlyBlockSendsADeflectableSeekerBackToHuntTheOtherSide) {
    TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    constexpr u32 kPlayers = 1u << 30, kEnemies = 1u << 27;
    struct Case {
        const char* what;
        bool early, seeking;
    } cases[] = {{"early, a seeker", true, true}, {"late, a seeker", false, true}, {"early, a plain shot", true, false}};
    for (const Case& c : cases) {
        const bool early = c.early, seeking = c.seeking, deflected = early && seeking;
        SCOPED_TRACE(c.what);
        PersonSim* shooter = Facing("walker", V_t{{0, 0, -3}}, 3.14159265f / 2);
        PersonSim* blocker = Make("walker");
        blocker->mfHealth = 30;
        Enter(blocker, PS_BLOCK);
        blocker->SetFlag(PSF_INVULNERABLE);
        if (!early)
            for (int i = 0; i < 4; ++i)
                Frame(blocker, 0.1f);
        Body(blocker);
        // The shot's own body, away from everything, flying +z.
        auto* sphere = new hkpSphereShape(0.1f);
        const V_t far{{0, 50, 0}};
        hkpRigidBody* flight = HavokPhysics::CreateRigidBody(
            sphere, &far, nullptr, HavokPhysics::GetCollisionFilter(LAYER_DYNAMIC, 0), hkpMotion::MOTION_DYNAMIC,
            nullptr, nullptr, nullptr);
        sphere->removeReference();
        HavokPhysics::GetWorld()->addEntity(flight);
        bodies.push_back(flight);
        flight->setLinearVelocity(hkVector4(0, 0, 4, 0));
        SeekerComponent* seeker = nullptr;
        AttackPhantomComponent* shot =
            Strike(shooter, V_t{{0, 0.5f, -0.5f}}, kRange, nullptr, [&](Holder* h) {
                auto* body = new HookComponent(h, Key("physicaldynamic"));
                body->body = flight;
                h->comps.push_back(body);
                if (!seeking) return;
                SeekerParams sp{};
                sp.movespeed = 2;
                sp.targetFactions = kPlayers;
                sp.moving = 1;
                sp.deflectable = 1;
                sp.maxYaw = sp.Pitch = 1;
                seeker = new SeekerComponent(0, h, &sp);
                h->comps.push_back(seeker);
            });
        if (seeker) {
            seeker->Init();
            seeker->SetOwner(shooter, 1);
            seeker->TurnOn();
            seeker->Update(1.0f / 60);
            ASSERT_EQ(seeker->GetTargetFactions(), kPlayers);
        }
        shot->Update(1.0f / 60);
        EXPECT_FLOAT_EQ(blocker->mfHealth, 30);
        EXPECT_FLOAT_EQ(flight->getLinearVelocity()(2), deflected ? -4.0f : 4.0f);
        EXPECT_EQ(shot->GetOwnerPerson(), deflected ? blocker : shooter);
        if (seeker) {
            EXPECT_EQ(seeker->GetOwner(), static_cast<void*>(deflected ? blocker : shooter));
            EXPECT_EQ(seeker->GetTargetFactions(), deflected ? kEnemies : kPlayers);
            const float z = seeker->GetPosition().z;
            for (int i = 0; i < 10; ++i)
                seeker->Update(1.0f / 60);
            if (deflected) {
                EXPECT_LT(seeker->GetPosition().z, z - 0.2f) << "back towards its shooter";
            } else {
                EXPECT_GT(seeker->GetPosition().z, z + 0.2f);
            }
            auto& comps = owned.back()->comps;
            comps.erase(std::find(comps.begin(), comps.end(), seeker));
            delete seeker; // its listener goes before the trigger manager
        }
        EndStrike(shot);
        shooter->Destroy();
        blocker->Destroy();
    }
    TriggerMgr::Destroy();
}

// A block that freezes: a melee blow on it freezes the attacker for the freeze time and costs the
// blocker its freeze energy; without that much energy, or against a shot, nothing freezes.
TEST_F(HitProcessing, AFreezingBlockFreezesAMeleeAttackerWhileItHasTheEnergy) {
    struct Case {
        const char* what;
        u32 type;
        float energy, energyAfter;
        bool frozen;
    } cases[] = {
        {"melee", kMelee, 0.5f, 0.2f, true},
        {"melee, too little energy", kMelee, 0.2f, 0.2f, false},
        {"a shot", kRange, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* attacker = Facing("walker", V_t{{-1, 0, 0}}, 0);
        PersonSim* blocker = Make("freezer");
        blocker->mfHealth = 30;
        Enter(blocker, PS_BLOCK);
        blocker->SetEnergy(c.energy);
        Body(blocker);
        AttackPhantomComponent* strike = Strike(attacker, V_t{{0, 0.5f, 0}}, c.type);
        strike->Update(1.0f / 60);
        EXPECT_FLOAT_EQ(blocker->mfHealth, 30);
        EXPECT_NEAR(blocker->mfEnergy, c.energyAfter, 1e-5f);
        EXPECT_EQ(attacker->TstFlag(PSF_FROZEN), c.frozen);
        if (c.frozen) {
            EXPECT_FLOAT_EQ(attacker->mfFreezeTime, 0.5f);
        }
        EndStrike(strike);
        attacker->Destroy();
        blocker->Destroy();
    }
}

// An attack's attributes reach its victim: a frozen victim shows the "freeze" factor it got. A
// container's own attribute table takes the place of the attack definition's, even an empty one.
TEST_F(HitProcessing, AContainersAttributesReplaceTheAttacksOwn) {
    const s32 freeze = s32(Key("freeze"));
    struct Case {
        const char* what;
        std::vector<u32> list; // the container's list; absent: no attributes component
        bool component;
        float freezeTime; // 0: not frozen
    } cases[] = {
        {"the definition's", {}, false, 0.3f},
        {"the container's", {u32(freeze), 0x3F333333u /* 0.7 */}, true, 0.7f},
        {"the container's, empty", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonSim* attacker = Facing("walker", V_t{{-1, 0, 0}}, 0);
        PersonSim* victim = Make("walker");
        victim->mfHealth = 30;
        Body(victim);
        AF::AttackDefinitionDesc def = desc;
        def.attributes.count = 1;
        def.attributes.entries[0] = {freeze, 0.3f};
        std::vector<u32> words{u32(c.list.size())};
        words.insert(words.end(), c.list.begin(), c.list.end());
        const u32 packed = c.list.empty() ? 0 : Ptr32_Pack(words.data());
        AttackPhantomComponent* strike = Strike(attacker, V_t{{0, 0.5f, 0}}, kMelee, &def, [&](Holder* h) {
            if (!c.component) return;
            auto* a = new AttackAttributesComponent(0, h, &packed);
            a->Init();
            h->comps.push_back(a);
        });
        strike->Update(1.0f / 60);
        EXPECT_EQ(victim->TstFlag(PSF_FROZEN), c.freezeTime > 0);
        if (c.freezeTime > 0) {
            EXPECT_FLOAT_EQ(victim->mfFreezeTime, c.freezeTime);
        }
        EndStrike(strike);
        attacker->Destroy();
        victim->Destroy();
    }
}

// The table takes the listed pairs, at most five; a list without pairs gives none.
TEST(AttackAttributes, TheTableTakesTheListsPairsUpToFive) {
    for (u32 pairs : {0u, 2u, 7u}) {
        SCOPED_TRACE(pairs);
        std::vector<u32> words{2 * pairs};
        for (u32 i = 0; i < pairs; ++i) {
            const float f = 0.5f + float(i);
            u32 bits;
            std::memcpy(&bits, &f, 4);
            words.push_back(100 + i);
            words.push_back(bits);
        }
        const u32 packed = Ptr32_Pack(words.data());
        AttackAttributesComponent a(0, nullptr, &packed);
        a.Init();
        const AttackAttributesTable* t = a.GetAttackAttributesTable();
        ASSERT_EQ(t->count, std::min(pairs, 5u));
        for (u32 i = 0; i < t->count; ++i) {
            EXPECT_EQ(t->entries[i].key, s32(100 + i));
            EXPECT_FLOAT_EQ(t->entries[i].factor, 0.5f + float(i));
        }
    }
}

// Events of a phantom: a body inside for n steps gives one enter, n overlaps and one exit; a body of
// the phantom's own owner gives none; a refresh reports 1 only in the step of a new entry.
TEST_F(HitProcessing, APhantomReportsEnterOverlapsAndExitOncePerStay) {
    struct Counter : PhantomCollisionListener {
        int collisionEnterCallback(const PhantomCollisionEvent&) override { return ++enters, 0; }
        void collisionExitCallback(const PhantomCollisionEvent&) override { ++exits; }
        void collisionOverlapCallback(const PhantomCollisionEvent&) override { ++overlaps; }
        int enters = 0, exits = 0, overlaps = 0;
    } counter;
    PersonSim* p = Make();
    PersonSim* own = Make("walker", V_t{{0, 0, 3}});
    Body(p);
    Body(own);
    auto* sphere = new hkpSphereShape(0.3f);
    hkTransform t;
    t.setTranslation(hkVector4(5, 0.5f, 0));
    auto* phantom = new NarrowPhaseOverlapPhantom(sphere, t, HavokPhysics::GetCollisionFilter(LAYER_PHANTOM, 0));
    sphere->removeReference();
    phantom->addListener(&counter);
    HavokPhysics::GetWorld()->addPhantom(phantom);
    HavokPhysics::SetObjectProperty(phantom, Cinder::Crc32("owner").Value(), own);
    HavokPhysics::SetObjectProperty(phantom, ComponentContainer::kTypeId, phantom); // its container
    EXPECT_EQ(phantom->refreshNarrowPhaseCollisions(), 0);
    phantom->setPosition(hkVector4(0, 0.5f, 0));
    std::vector<int> refreshes;
    for (int i = 0; i < 3; ++i)
        refreshes.push_back(phantom->refreshNarrowPhaseCollisions());
    EXPECT_EQ(refreshes, (std::vector<int>{1, 0, 0}));
    phantom->setPosition(hkVector4(0, 0.5f, 3)); // over its owner's body
    phantom->refreshNarrowPhaseCollisions();
    phantom->refreshNarrowPhaseCollisions();
    EXPECT_EQ(counter.enters, 1);
    EXPECT_EQ(counter.overlaps, 3);
    EXPECT_EQ(counter.exits, 1);
    HavokPhysics::GetWorld()->removePhantom(phantom);
    phantom->removeReference();
}

// The touched object's attack listener takes the hit and its message ends the attacker and the
// victim: the hit road stops without touching either (run under the sanitizers).
TEST_F(HitProcessing, AHitWhoseListenerEndsAttackerAndVictimStopsSafely) {
    PersonSim* attacker = Make("walker", V_t{{-1, 0, 0}});
    PersonSim* victim = Make();
    victim->mfHealth = 30;
    hkpRigidBody* body = Body(victim);
    auto* touched = new Holder(V_t{});
    owned.push_back(touched);
    AttackListenerParams lp{1, 0, 0, Key("ouch"), 1 /* melee */, 0};
    auto* listener = new AttackListenerComponent(0, touched, &lp);
    listener->PersistenceReset();
    auto* hook = new HookComponent(touched, Key("physical"));
    hook->hook = [&](u32 msg) {
        if (msg != Key("ouch")) return;
        attacker->Destroy();
        victim->Destroy();
    };
    touched->comps = {listener, hook};
    HavokPhysics::SetObjectComponent(body, hook);
    AttackPhantomComponent* strike = Strike(attacker, V_t{{0, 0.5f, 0}});
    strike->Update(1.0f / 60);
    EXPECT_EQ(hook->Count("ouch"), 1);
    EXPECT_FALSE(attacker->mbCreated);
    EXPECT_FALSE(victim->mbCreated);
    EXPECT_FLOAT_EQ(victim->mfHealth, 30) << "an ended person takes nothing";
    strike->AttackPhantomDestroy();
}

// Attack listeners: the types listened for, any attacker when the list is empty or the type 0.
TEST(AttackListeners, TypesPersonTypesAndNames) {
    AttackListenerParams p{1, 0, 0, 0, 9, 0}; // melee and aoe
    AttackListenerComponent l(0, nullptr, &p);
    EXPECT_EQ(l.Hit(1, 0, 0), 0) << "off";
    l.PersistenceReset();
    EXPECT_EQ(l.Hit(1, 0, 0), 1);
    EXPECT_EQ(l.Hit(8, 0, 0), 1);
    EXPECT_EQ(l.Hit(128, 0, 0), 0);
    EXPECT_EQ(l.TestPersonType(1234), 1) << "no list";
    EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(int(Cinder::Crc32("attack_player_laser").Value())), 256);
    EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(int(Key("punch"))), 0);
    char text[256];
    AttackListenerComponent::CreateStringFromAttackTypes(5, text);
    EXPECT_STREQ(text, "attack_melee|attack_magic");
}

} // namespace
} // namespace person_states
