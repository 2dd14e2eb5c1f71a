// The NPC brain: the class descriptor's defaults, fading and death, the script class "ai", and
// perception: the hero in sight within range is perceived, not through a box, not behind the NPC,
// and never the NPC's own person.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_world_db_entry_component.h"
#include "combat/attack_definition.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_mgr.h"
#include "objects/hotspot_component.h"
#include "tests/ai/ai_fixture.h"
#include "tests/ai/ai_hero.h"
#include "tests/player/player_scene.h"

class AiNpcTest : public AiTest {
  protected:
    void Frame(float dt = kDt) {
        TriggerMgr::Update(dt);
        AiManager::Update(dt);
    }
    AiWorldDbEntry* EntryOf(AiNpc* npc) {
        for (AiWorldDbEntry* e = npc->mWorldDb.First(); e; e = e->mpNext)
            if (e->IsValid() && e->GetObject() == hero.person) return e;
        return nullptr;
    }
    // A guard at the origin facing the hero two units east, settled; its entry of the hero, or null.
    AiWorldDbEntry* GuardFacingTheHero(AiNpc*& npc) {
        hero.Make(V_t{{2, 0, 0}});
        npc = Spawn("guard", V_t{{0, 0, 0}});
        if (!IsActive(npc)) return nullptr;
        npc->GetPersonSim()->mfAngle = 0;
        npc->GetPersonSim()->CalcPlayerMtx();
        for (int i = 0; i < 60; ++i)
            Frame();
        npc->mVars.deltaTime = kDt;
        return EntryOf(npc);
    }
    void TearDown() override {
        hero.body.reset();
        AiTest::TearDown();
    }
    AiHero hero;
};

TEST_F(AiNpcTest, AClassWithoutElementsHasTheDefaults) {
    const AiClassDesc* c = Class("plain");
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->hfov, std::cos(45 * 3.14159265f / 180), 1e-5);
    EXPECT_NEAR(c->vfovupper, std::cos(30 * 3.14159265f / 180), 1e-5);
    EXPECT_NEAR(c->vfovlower, 0.5f, 1e-5);
    EXPECT_EQ(c->range, 50);
    EXPECT_NEAR(c->fadeTime, 0.1f, 1e-6);
    EXPECT_EQ(c->function, 0u);
    EXPECT_EQ(c->init, 0u);
    const AiClassDesc* g = Class("grunt");
    EXPECT_EQ(g->enemiesFaction, 0x40000000u);
    EXPECT_EQ(g->enemiesObjects, AiWorldDbEntryComponent::kTriggerBit);
}

TEST_F(AiNpcTest, AFadeReachesItsTargetAndADeathIsReportedOnce) {
    AiNpc* npc = Spawn("fader", V_t{{2, 0, 2}}, 2, "plain");
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p->mpCharacter, nullptr);
    p->SetAlpha(1);
    npc->mfTargetAlpha = 0;
    npc->mnAiFlags |= AiNpc::kFading;
    npc->Update(0, 0.05f);
    npc->Update(0, 0.05f);
    EXPECT_NEAR(p->GetAlpha(), 0, 1e-6);
    EXPECT_TRUE(npc->mnAiFlags & AiNpc::kFading);
    npc->Update(0, 0.05f);
    EXPECT_FALSE(npc->mnAiFlags & AiNpc::kFading);

    static int deaths;
    deaths = 0;
    npc->mVars.nativeDeathCallback = [](AiNpc*, void*) { ++deaths; };
    p->SetAlpha(1);
    p->mnState = PS_DEAD;
    p->mnDeadPhase = 2;
    Frame();
    Frame();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(npc->mGoalMgr.mnState, 0) << "goals reset";
    EXPECT_EQ(mgr->NumDying(), 1);
}

namespace {
// Calls an "ai" method on the NPC with the arguments; the result in slot 40.
const VM::VarType* CallAi(AiNpc* npc, const char* name, std::initializer_list<VM::VarType> args) {
    VM::VarType* fn = VM::GetTableVar(npc->GetKestrelTable(), Cinder::Crc32(name));
    if (!fn || fn->type != VM::TYPE_FUNCTION) return nullptr;
    VM::SetTable(VM::GetStack(0), npc->GetKestrelTable());
    int i = 1;
    for (const VM::VarType& a : args)
        *VM::GetStack(i++) = a;
    VM::GetStack(40)->SetNil();
    VM::Call(fn->Object(), 0, i, 40);
    return VM::GetStack(40);
}
VM::VarType Num(float f) {
    VM::VarType v{};
    v.SetNumber(f);
    return v;
}
} // namespace

TEST_F(AiNpcTest, TheScriptClassHoldsItsFortySixMethodsUnderBothNames) {
    AiNpc* npc = Spawn("scripted", V_t{{2, 0, 2}}, 2, "plain");
    const char* names[] = {"remove", "destroy", "removefrommission", "forceupdate", "setforcedecision",
                           "isforcedecision", "changeclass", "changegoal", "setdeathcb", "setdeletecb",
                           "addfactionfriends", "addfactionenemies", "addfactionneutral", "remfactionfriends",
                           "remfactionenemies", "remfactionneutral", "isdead", "isstuck", "gethomeangle",
                           "sethomeangle", "home2angledif", "gethomeposition", "sethomeposition",
                           "home2positionlen", "setpriority", "setforceraycast", "isforceraycast",
                           "setignoreavoidance", "checkareaforenemies", "person", "isalert", "beam", "position",
                           "angle", "inzone", "insector", "setmood", "forcemood", "attach", "detach", "playvo",
                           "queuevo", "flushvo", "changevolookuptable", "settargetalpha", "canseepos"};
    ASSERT_EQ(sizeof names / sizeof names[0], 46u);
    for (const char* n : names) {
        const VM::VarType* m = VM::GetTableVar(npc->GetKestrelTable(), Cinder::Crc32(n));
        EXPECT_TRUE(m && m->type == VM::TYPE_FUNCTION) << n;
        const VM::VarType* g = VM::GetVar(Cinder::Crc32((std::string("ai_") + n).c_str()));
        EXPECT_TRUE(g && g->type == VM::TYPE_FUNCTION) << "ai_" << n;
    }
    // Home 170 degrees, the person facing -170: 20 degrees apart.
    CallAi(npc, "sethomeangle", {Num(170)});
    npc->GetPersonSim()->mfAngle = -170 * 3.14159265f / 180;
    EXPECT_NEAR(CallAi(npc, "home2angledif", {})->Number(), 20, 1e-3);
    // "setpriority" keeps the decision interval; "changeclass" with a priority sets it.
    const u32 interval = npc->mnDecisionIntervalMs;
    CallAi(npc, "setpriority", {Num(3)});
    EXPECT_EQ(npc->mnPriority, 3);
    EXPECT_EQ(npc->mnDecisionIntervalMs, interval);
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType three = Num(3);
    VM::SetTableVar(t, Cinder::Crc32("priority"), &three);
    VM::VarType table{};
    VM::SetTable(&table, t);
    CallAi(npc, "changeclass", {table});
    EXPECT_EQ(npc->mnDecisionIntervalMs, 100u);
    // An unknown vision mode is reported and changes nothing.
    VM::VarType xray{};
    xray.Set(VM::TYPE_USERDATA, Cinder::Crc32("x-ray").Value());
    VM::SetTableVar(t, Cinder::Crc32("visionmode"), &xray);
    const unsigned errors = VM::ErrorCount();
    CallAi(npc, "changeclass", {table});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_TRUE(npc->mWorldDb.mpInFov == &AiWorldDb::InFOVNormal);
    // An NPC no longer bound does nothing.
    AiSpatialMgr::AiRemove(npc);
    EXPECT_EQ(KestrelObject::GetThis(VM::GetStack(0), 0), nullptr);
}

// A priority from a script is the NPC's byte: a whole part of 0 to 255 is taken, anything else (not finite,
// negative, past 255) is reported and leaves the priority, by "setpriority" as by "changeclass".
TEST_F(AiNpcTest, APriorityOutsideAByteIsRefused) {
    AiNpc* npc = Spawn("ranked", V_t{{2, 0, 2}}, 2, "plain");
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType table{};
    VM::SetTable(&table, t);
    const struct {
        float given;
        int taken; // -1: refused
    } cases[] = {{0, 0}, {255, 255}, {4.5f, 4}, {-0.5f, 0}, {NAN, -1}, {INFINITY, -1}, {-INFINITY, -1},
                 {-1, -1}, {256, -1}, {300, -1}, {1e10f, -1}, {-3e9f, -1}};
    for (const char* how : {"setpriority", "changeclass"})
        for (const auto& c : cases) {
            npc->mnPriority = 2;
            const unsigned errors = VM::ErrorCount();
            if (how[0] == 's') {
                CallAi(npc, how, {Num(c.given)});
            } else {
                VM::VarType n = Num(c.given);
                VM::SetTableVar(t, Cinder::Crc32("priority"), &n);
                CallAi(npc, how, {table});
            }
            SCOPED_TRACE(std::string(how) + " " + std::to_string(c.given));
            EXPECT_EQ(npc->mnPriority, c.taken < 0 ? 2 : c.taken);
            EXPECT_EQ(VM::ErrorCount(), errors + (c.taken < 0));
        }
}

// Angles reach the "ai" methods in degrees, as numbers or as a position table's "angle", and come back
// in degrees; the person then faces that heading (0: +x, 90: +z).
TEST_F(AiNpcTest, TheAngleMethodsTakeAndGiveDegrees) {
    AiNpc* npc = Spawn("turner", V_t{{2, 0, 2}}, 2, "plain");
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    const auto place = [](float x, float z, float degrees) {
        const V_t at{{x, 0, z}};
        VM::VarType t{};
        VM::SetTable(&t, DScriptMgr::PosAngle2Table(&at, degrees));
        return t;
    };
    for (float degrees : {90.0f, 0.0f, 45.0f, -135.0f, 170.0f}) {
        SCOPED_TRACE(degrees);
        const float radians = degrees * 3.14159265f / 180;
        CallAi(npc, "sethomeangle", {Num(degrees)});
        EXPECT_NEAR(CallAi(npc, "gethomeangle", {})->Number(), degrees, 1e-3);
        CallAi(npc, "sethomeangle", {Num(0)});
        CallAi(npc, "sethomeangle", {place(9, 9, degrees)});
        EXPECT_NEAR(CallAi(npc, "gethomeangle", {})->Number(), degrees, 1e-3) << "from the table's angle";
        // The home table carries the yaw as it is held.
        const VM::VarType* home = CallAi(npc, "gethomeposition", {});
        ASSERT_EQ(home->type, VM::TYPE_TABLE);
        EXPECT_NEAR(VM::GetTableVar(home->Object(), Cinder::Crc32("angle"))->Number(), radians, 1e-5);

        CallAi(npc, "beam", {place(3, 4, degrees)});
        EXPECT_NEAR(CallAi(npc, "angle", {})->Number(), degrees, 1e-3);
        EXPECT_NEAR(p->mMtx.m[2][0], std::cos(radians), 1e-5) << "faces the heading";
        EXPECT_NEAR(p->mMtx.m[2][2], std::sin(radians), 1e-5);
        EXPECT_NEAR(p->mvPos.x, 3, 1e-6);
        EXPECT_NEAR(CallAi(npc, "home2angledif", {})->Number(), 0, 1e-3) << "home and facing agree";
    }
}

// A mission's descriptor file holds a far-seeing class; "changeclass" switches to it and the script
// unloads the file again (its records freed), then another file is read, often into that memory: the
// NPC goes on by the class it was switched to, never by the next file's.
TEST_F(AiNpcTest, AFileUnloadedUnderTheClassLeavesTheNpcAsItWas) {
    AiNpc* npc = Spawn("switched", V_t{{2, 0, 2}});
    const std::string section = R"(<descriptors><aiclass name="lookout"><worlddb range="55"/>
        <enemies faction="player"/></aiclass></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(section.data(), int(section.size()), 2), 1);
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType cls{};
    cls.Set(VM::TYPE_USERDATA, Cinder::Crc32("lookout").Value());
    VM::SetTableVar(t, Cinder::Crc32("aiclass"), &cls);
    VM::VarType table{};
    VM::SetTable(&table, t);
    CallAi(npc, "changeclass", {table});
    ASSERT_NE(npc->mVars.classDesc, nullptr);
    ASSERT_FLOAT_EQ(npc->mVars.classDesc->range, 55);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindID(int(Cinder::Crc32("lookout").Value()), -1), nullptr);
    const std::string next = R"(<descriptors><aiclass name="blind"><worlddb range="1"/></aiclass></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 1);
    EXPECT_FLOAT_EQ(npc->mVars.classDesc->range, 55);
    EXPECT_NE(npc->mVars.classDesc->enemiesFaction, 0u);
    EXPECT_NE(static_cast<const void*>(npc->mVars.classDesc), DescMgr::FindID(int(Cinder::Crc32("blind").Value()), -1));
    for (int i = 0; i < 5; ++i)
        AiManager::Update(kDt); // the NPC decides by it
}

TEST_F(AiNpcTest, TheHeroInSightWithinRangeIsPerceivedButNotThroughABox) {
    // Behind the NPC, in range: held, but not seen.
    hero.Make(V_t{{-10, 0, 0}});
    AiNpc* npc = Spawn("watcher", V_t{{0, 0, 0}});
    ASSERT_TRUE(IsActive(npc));
    npc->GetPersonSim()->mfAngle = 0; // facing +x
    npc->GetPersonSim()->CalcPlayerMtx();
    for (int i = 0; i < 60; ++i)
        Frame();
    AiWorldDbEntry* e = EntryOf(npc);
    ASSERT_NE(e, nullptr) << "the hero entered the NPC's perception";
    EXPECT_EQ(e->mfAwarenessVision, 0);
    // In front of it at 10 units: seen.
    hero.MoveTo(V_t{{10, 0, 0}});
    for (int i = 0; i < 60; ++i)
        Frame();
    e = EntryOf(npc);
    ASSERT_NE(e, nullptr) << "the hero entered the NPC's perception";
    EXPECT_GT(e->mfAwarenessVision, 0.5f) << "seen at 10 units: 1.0 a second less the decay of 0.2";
    EXPECT_NEAR(e->mfDistance, 10, 0.01f);
    EXPECT_GT(e->mfAwarenessGlobal, e->mfAwarenessVision) << "heard too";

    // A box between them: no longer seen, the awareness decays.
    auto* shape = new hkpBoxShape(hkVector4(0.5f, 3, 3));
    const V_t at{{5, 1, 0}};
    hkpRigidBody* box = HavokPhysics::CreateRigidBody(shape, &at, nullptr,
                                                      HavokPhysics::GetCollisionFilter(1, 0),
                                                      hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    HavokPhysics::GetWorld()->addEntity(box);
    const float before = e->mfAwarenessVision;
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_LT(e->mfAwarenessVision, before - 0.15f);
    HavokPhysics::GetWorld()->removeEntity(box);
    box->removeReference();
    shape->removeReference();

    // Its own person is never an entry of its own.
    for (AiWorldDbEntry* x = npc->mWorldDb.First(); x; x = x->mpNext)
        EXPECT_NE(x->GetObject(), npc->GetPersonSim());
}

TEST_F(AiNpcTest, AnObjectOfTypeAnyIsHeldButNotEvaluatedAndOneSwitchedOffIsForgotten) {
    hero.Make(V_t{{8, 0, 0}}, Cinder::Crc32("any").Value());
    AiNpc* npc = Spawn("watcher", V_t{{0, 0, 0}});
    npc->GetPersonSim()->mfAngle = 0;
    npc->GetPersonSim()->CalcPlayerMtx();
    for (int i = 0; i < 30; ++i)
        Frame();
    AiWorldDbEntry* e = EntryOf(npc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mfAwarenessVision, 0);
    EXPECT_EQ(e->mfAwarenessGlobal, 0);
    // A person type, then switched off: global awareness 0 at the next update.
    hero.entry->mnType = AiWorldDbEntryComponent::TYPE_PERSON;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_GT(e->mfAwarenessGlobal, 0);
    hero.entry->TurnOff();
    Frame();
    EXPECT_EQ(e->mfAwarenessGlobal, 0);
    // The component goes: the entry is no longer valid, and leaves with the NPC.
    auto& parts = hero.body->mComponents;
    parts.erase(std::find(parts.begin(), parts.end(), hero.entry));
    delete hero.entry;
    EXPECT_FALSE(e->IsValid());
    AiSpatialMgr::AiRemove(npc);
    EXPECT_EQ(AiWorldDb::sMemPoolDBEntries->FreeCount(), u32(AiWorldDb::kMaxEntries));
}

// A hotspot's entry: the nearer the NPC stands to the spot's standing place within the spot's AI
// range, the more it matters; beyond the range, not at all.
TEST_F(AiNpcTest, AHotspotMattersByTheNpcsDistanceToItsStandingPlace) {
    hero.Make(V_t{{8, 0, 0}}, Cinder::Crc32("any").Value());
    HotspotParams hp{};
    hp.aiRange = 20;
    auto* spot = new HotspotComponent(0, hero.body.get(), &hp);
    hero.body->mComponents.push_back(spot);
    spot->Init();
    hero.entry->mnType = 5; // a hotspot
    AiNpc* npc = Spawn("watcher", V_t{{0, 0, 0}});
    for (int i = 0; i < 10; ++i)
        Frame();
    AiWorldDbEntry* e = EntryOf(npc);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->mfDistance, 8, 0.01f);
    EXPECT_NEAR(e->mfAwarenessGlobal, 1 - 8.01f / 20, 0.01f);
    const float near = e->mfAwarenessGlobal;
    npc->GetPersonSim()->mvPos = V_t{{-6, 0, 0}};
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_LT(e->mfAwarenessGlobal, near) << "farther: less";
    npc->GetPersonSim()->mvPos = V_t{{-30, 0, 0}};
    Frame();
    EXPECT_EQ(e->mfAwarenessGlobal, 0) << "out of its range";
}

// "attach" rides a named container, perpendicular when its flag says so (the rider takes the cart's
// whole orientation, tilt and all); "detach" lets go.
TEST_F(AiNpcTest, AttachRidesANamedContainerAndDetachLetsGo) {
    class Cart final : public ComponentContainer {
      public:
        explicit Cart(const Mtx_t* m)
            : ComponentContainer(m, nullptr, nullptr, nullptr, int(Cinder::Crc32("cart").Value()), nullptr, 0, 0, 0,
                                 0) {}
        u32 GetNumComponents() override { return 0; }
        Component* GetComponent(unsigned) override { return nullptr; }
    };
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = 3;
    const float tilt = 0.5f; // about x: the cart leans
    m.m[1][1] = std::cos(tilt), m.m[1][2] = std::sin(tilt);
    m.m[2][1] = -std::sin(tilt), m.m[2][2] = std::cos(tilt);
    auto cart = std::make_unique<Cart>(&m);
    cart->UpdateCompMtx();
    ComponentContainerMgr::AddContainerForTest(cart.get());
    AiNpc* npc = Spawn("rider", V_t{{0, 0, 0}}, 2, "plain");
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    VM::VarType name{}, nobody{};
    name.Set(VM::TYPE_USERDATA, Cinder::Crc32("cart").Value());
    nobody.Set(VM::TYPE_USERDATA, Cinder::Crc32("nobody").Value());
    CallAi(npc, "attach", {nobody, Num(1), Num(1)});
    EXPECT_FALSE(p->TstFlag(PSF_ATTACHED)) << "no such container";
    CallAi(npc, "attach", {name, Num(1), Num(1), Num(1)});
    EXPECT_TRUE(p->TstFlag(PSF_ATTACHED));
    EXPECT_EQ(p->mpAttachMtx, cart->GetCompMtx());
    EXPECT_TRUE(p->TstFlag(PSF_ATTACH_MOVE) && p->TstFlag(PSF_ATTACH_ROTATE));
    EXPECT_TRUE(p->TstFlag(PSF_PERPENDICULAR_ATTACH));
    EXPECT_FALSE(p->TstFlag(PSF_PHYSICAL)) << "out of the physics world by default";
    p->Update(kDt);
    EXPECT_NEAR(p->mMtx.m[1][1], std::cos(tilt), 1e-5f) << "leaning with the cart";
    EXPECT_NEAR(p->mMtx.m[1][2], std::sin(tilt), 1e-5f);
    EXPECT_NEAR(p->mRenderMtx.m[1][2], std::sin(tilt), 1e-5f) << "and drawn so";
    CallAi(npc, "detach", {});
    EXPECT_FALSE(p->TstFlag(PSF_PERPENDICULAR_ATTACH));
    EXPECT_FALSE(p->TstFlag(PSF_ATTACHED));
    EXPECT_EQ(p->mpAttachMtx, nullptr);
    EXPECT_TRUE(p->TstFlag(PSF_PHYSICAL));
    // riding a container that goes (a data unload deletes it whatever holds it): the rider gets off
    CallAi(npc, "attach", {name, Num(1), Num(1)});
    ASSERT_TRUE(p->TstFlag(PSF_ATTACHED));
    ComponentContainerMgr::PreDeleteContainer(cart.get());
    cart.reset();
    EXPECT_FALSE(p->TstFlag(PSF_ATTACHED));
    EXPECT_EQ(p->mpAttachMtx, nullptr);
    Frame();
}

// The guard of "act_block": it starts when the person can block, lasts while the hero's strike aimed
// at it goes on, and ends (the guard dropped) when the strike is over; without the hero it fails.
TEST_F(AiNpcTest, TheBlockLastsWhileTheHerosStrikeAtTheNpcGoesOn) {
    AiNpc* npc = nullptr;
    AiWorldDbEntry* e = GuardFacingTheHero(npc);
    ASSERT_NE(e, nullptr);
    PersonSim* p = npc->GetPersonSim();
    {
        ActBlock block(&npc->mVars, e, 0);
        block.SwitchTo(nullptr);
        EXPECT_EQ(block.Update(), ActionBase::RUNNING);
        EXPECT_EQ(p->mnState, PS_BLOCK) << "guarding";
        hero.person->mnState = PS_ATTACK;
        hero.person->mpAttackTarget = p;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(block.Update(), ActionBase::RUNNING) << "the strike goes on";
        EXPECT_EQ(p->mnState, PS_BLOCK);
        hero.person->mpAttackTarget = nullptr; // a strike at someone else is not guarded against
        EXPECT_EQ(block.Update(), ActionBase::FINISHED);
        hero.person->mnState = PS_IDLE;
        block.SwitchFrom(nullptr);
    }
    for (int i = 0; i < 30; ++i)
        p->Update(kDt);
    EXPECT_NE(p->mnState, PS_BLOCK) << "the guard dropped";
    ActBlock none(&npc->mVars, nullptr, 0);
    EXPECT_EQ(none.Update(), ActionBase::ABORTED) << "nobody to guard against";
}

// A guard whose action goes while the strike still goes on (its plan dropped for a new goal) goes with
// it: the person does not stay in its block.
TEST_F(AiNpcTest, AGuardEndsWithItsActionWhenThePlanIsDropped) {
    AiNpc* npc = nullptr;
    AiWorldDbEntry* e = GuardFacingTheHero(npc);
    ASSERT_NE(e, nullptr);
    PersonSim* p = npc->GetPersonSim();
    hero.person->mnState = PS_ATTACK;
    hero.person->mpAttackTarget = p;
    {
        ActBlock block(&npc->mVars, e, 1);
        block.SwitchTo(nullptr);
        EXPECT_EQ(block.Update(), ActionBase::RUNNING);
        EXPECT_EQ(block.Update(), ActionBase::RUNNING);
        ASSERT_EQ(p->mnState, PS_BLOCK);
    }
    for (int i = 0; i < 5; ++i)
        p->Update(kDt);
    EXPECT_NE(p->mnState, PS_BLOCK) << "the guard went with its action";
    EXPECT_EQ(p->mpfnCounterAttack, nullptr);
    EXPECT_TRUE(npc->mVars.flags & AiNpcVariables::kFacing) << "facing requests apply again";
    hero.person->mnState = PS_IDLE;
    hero.person->mpAttackTarget = nullptr;
}

namespace {
// Calls a global script function with the arguments; the result in slot 40.
const VM::VarType* CallGlobal(const char* name, std::initializer_list<VM::VarType> args) {
    const VM::VarType* fn = VM::GetVar(Cinder::Crc32(name).Value());
    if (!fn || fn->type != VM::TYPE_FUNCTION) return nullptr;
    int i = 0;
    for (const VM::VarType& a : args)
        *VM::GetStack(i++) = a;
    VM::GetStack(40)->SetNil();
    VM::Call(fn->Object(), 0, i, 40);
    return VM::GetStack(40);
}
VM::VarType NameArg(const char* name) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, Cinder::Crc32(name).Value());
    return v;
}
VM::VarType TableArg(VM::VMObject* t) {
    VM::VarType v{};
    v.SetObject(VM::TYPE_TABLE, t);
    return v;
}
bool Is(const VM::VarType* r, VM::VMObject* table) {
    return r && r->type == VM::TYPE_TABLE && r->Object() == table;
}
} // namespace

// The goal scripts' searches of the perception: each threshold and filter, the users' marks, the dead,
// and the readers of one entry.
// A script that locks an entry more often than its count holds keeps it: the NPC forgetting the object
// never frees the entry under the script's locks (where the next entry made would take its place).
TEST_F(AiNpcTest, AnEntryLockedMoreOftenThanItsCountHoldsIsNeverFreedUnderItsHolders) {
    AiNpc* npc = nullptr;
    AiWorldDbEntry* e = GuardFacingTheHero(npc);
    ASSERT_NE(e, nullptr);
    VM::VMObject* entry = e->GetKestrelTable();
    for (int i = 0; i < 255; ++i) // with the database's own lock, 256
        CallGlobal("aidbentry_lock", {TableArg(entry)});
    npc->mWorldDb.DBEntryRemove(e);
    EXPECT_EQ(AiWorldDbEntry::FromPointer(e), e) << "the entry went back to its pool";
    CallGlobal("aidbentry_unlock", {TableArg(entry)});
    EXPECT_EQ(AiWorldDbEntry::FromPointer(e), e);
}

TEST_F(AiNpcTest, ThePerceptionFunctionsFindTheEntriesThatPassTheirThresholds) {
    hero.Make(V_t{{2, 0, 0}});
    AiHero second; // out of range until the end
    second.Make(V_t{{200, 0, 0}});
    AiNpc* npc = Spawn("watcher", V_t{{0, 0, 0}});
    npc->GetPersonSim()->mfAngle = 0; // facing the hero
    npc->GetPersonSim()->CalcPlayerMtx();
    for (int i = 0; i < 60; ++i)
        Frame();
    AiWorldDbEntry* e = EntryOf(npc);
    ASSERT_NE(e, nullptr);
    VM::VMObject* entry = e->GetKestrelTable();
    ASSERT_NE(entry, nullptr);
    AiNpc::spAiNpc = npc; // as while its goals run
    e->mfAwarenessGlobal = 0.5f;
    e->mfAwarenessVision = 0; // heard, never seen
    e->mfAwarenessThreat = 0.3f;
    e->mfAwarenessAttack = 0;

    struct Case {
        const char* faction;
        float minVision, minGlobal;
        int maxUsers;
        bool found;
    } cases[] = {
        {"enemy", -1, -1, -1, true},   // no vision asked: heard is enough
        {"enemy", 0, -1, -1, false},   // never seen
        {"enemy", -1, 0.4f, -1, true},
        {"enemy", -1, 0.5f, -1, false}, // the global awareness must exceed the threshold
        {"friend", -1, -1, -1, false}, // the hero is no friend of the grunts
        {"neutral", -1, -1, -1, false},
        {"any", -1, -1, -1, true},
        {"enemy", -1, -1, 0, false}, // no user at all allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faction) + " vision " + std::to_string(c.minVision) + " global " +
                     std::to_string(c.minGlobal) + " users " + std::to_string(c.maxUsers));
        const std::initializer_list<VM::VarType> thresholds = {NameArg(c.faction), Num(c.minVision),
                                                               Num(c.minGlobal), Num(float(c.maxUsers))};
        EXPECT_EQ(Is(CallGlobal("aidb_find_player", thresholds), entry), c.found);
        EXPECT_EQ(Is(CallGlobal("aidb_find", {NameArg("any"), NameArg(c.faction), Num(c.minVision),
                                              Num(c.minGlobal), Num(float(c.maxUsers))}),
                     entry),
                  c.found);
    }
    // A faction nobody knows is reported and finds no person.
    const unsigned errors = VM::ErrorCount();
    EXPECT_FALSE(Is(CallGlobal("aidb_find_player", {NameArg("foes"), Num(-1), Num(-1), Num(-1)}), entry));
    EXPECT_EQ(VM::ErrorCount(), errors + 1);

    // One NPC's mark as a user hides the entry from searches allowing one user, not from unlimited ones.
    CallGlobal("aidbentry_useset", {TableArg(entry)});
    CallGlobal("aidbentry_useset", {TableArg(entry)});
    EXPECT_FALSE(Is(CallGlobal("aidb_find_player", {NameArg("enemy"), Num(-1), Num(-1), Num(1)}), entry));
    EXPECT_TRUE(Is(CallGlobal("aidb_find_player", {NameArg("enemy"), Num(-1), Num(-1), Num(2)}), entry))
        << "a second mark by the same NPC does not count";
    EXPECT_TRUE(Is(CallGlobal("aidb_find_player", {NameArg("enemy"), Num(-1), Num(-1), Num(-1)}), entry));
    CallGlobal("aidbentry_userem", {TableArg(entry)});
    EXPECT_TRUE(Is(CallGlobal("aidb_find_player", {NameArg("enemy"), Num(-1), Num(-1), Num(1)}), entry));

    // Threat and attack: above their own threshold; the attack value is 0.
    auto threat = [&](const char* fn, float minValue) {
        return Is(CallGlobal(fn, {NameArg("any"), NameArg("enemy"), Num(-1), Num(-1), Num(minValue), Num(-1)}), entry);
    };
    EXPECT_TRUE(threat("aidb_find_threat", 0.2f));
    EXPECT_FALSE(threat("aidb_find_threat", 0.3f));
    EXPECT_FALSE(threat("aidb_find_attack", 0));
    // A dead hero: the threat search still finds it, the plain searches do not.
    hero.person->mnState = PS_DEAD;
    hero.person->mnDeadPhase = 2;
    EXPECT_TRUE(threat("aidb_find_threat", 0.2f));
    EXPECT_FALSE(Is(CallGlobal("aidb_find_player", {NameArg("enemy"), Num(-1), Num(-1), Num(-1)}), entry));
    VM::VMObject* all = VM::NewTable(nullptr);
    CallGlobal("aidb_find_all", {NameArg("any"), NameArg("enemy"), Num(-1), Num(-1), Num(-1), TableArg(all)});
    EXPECT_EQ(VM::GetTableVar(all, 0), nullptr) << "no dead in the list";
    hero.person->mnState = PS_IDLE;
    hero.person->mnDeadPhase = 0;
    CallGlobal("aidb_find_all", {NameArg("any"), NameArg("enemy"), Num(-1), Num(-1), Num(-1), TableArg(all)});
    EXPECT_TRUE(Is(VM::GetTableVar(all, 0), entry));

    // One entry's readers.
    const struct {
        const char* fn;
        float value;
    } reads[] = {{"aidbentry_awareness_global", 0.5f},
                 {"aidbentry_awareness_vision", 0},
                 {"aidbentry_awareness_threat", 0.3f},
                 {"aidbentry_awareness_attack", 0},
                 {"aidbentry_range", e->mfDistance}};
    for (const auto& r : reads) {
        const VM::VarType* v = CallGlobal(r.fn, {TableArg(entry)});
        ASSERT_TRUE(v && v->type == VM::TYPE_NUMBER) << r.fn;
        EXPECT_FLOAT_EQ(v->Number(), r.value) << r.fn;
    }
    EXPECT_NEAR(e->mfDistance, 2, 0.1f);
    const VM::VarType* at = CallGlobal("aidbentry_position", {TableArg(entry)});
    ASSERT_TRUE(at && at->type == VM::TYPE_TABLE);
    const VM::VarType* x = VM::GetTableVar(at->Object(), Cinder::Crc32("x").Value());
    ASSERT_TRUE(x && x->type == VM::TYPE_NUMBER);
    EXPECT_NEAR(x->Number(), 2, 1e-4);
    const VM::VarType* has = CallGlobal("aidbentry_tstobj", {TableArg(entry)});
    EXPECT_TRUE(has && has->type == VM::TYPE_BOOLEAN && has->value);
    // A value that is no entry reads as nothing.
    EXPECT_FLOAT_EQ(CallGlobal("aidbentry_awareness_global", {Num(3)})->Number(), 0);
    EXPECT_EQ(CallGlobal("aidbentry_range", {Num(3)})->type, VM::TYPE_NIL);
    AiNpc::spAiNpc = nullptr;

    // With a second hero in sight the list holds both, in list order, where a script's t[0] and t[1] read.
    second.MoveTo(V_t{{2, 0, 1}});
    for (int i = 0; i < 30; ++i)
        Frame();
    std::vector<VM::VMObject*> listed;
    for (AiWorldDbEntry* d = npc->mWorldDb.First(); d; d = d->mpNext)
        if (d->IsValid()) listed.push_back(d->GetKestrelTable());
    ASSERT_EQ(listed.size(), 2u);
    AiNpc::spAiNpc = npc;
    VM::VMObject* both = VM::NewTable(nullptr);
    CallGlobal("aidb_find_all",
               {NameArg("any"), NameArg("enemy"), Num(-1), Num(-1), Num(-1), TableArg(both)});
    AiNpc::spAiNpc = nullptr;
    for (int i = 0; i < 3; ++i) {
        const VM::VarType index = Num(float(i));
        const VM::VarType* at = VM::GetTableVar(both, VM::MakeTableKey(&index));
        if (i < 2) {
            EXPECT_TRUE(Is(at, listed[size_t(i)])) << "t[" << i << "]";
        } else {
            EXPECT_EQ(at, nullptr) << "nothing after them";
        }
    }
}

// A hero two units east threatens the guard fully while it faces the guard and half as much turned away.
TEST_F(AiNpcTest, AHeroFacingTheNpcThreatensItFullyAndOneTurnedAwayHalf) {
    AiNpc* npc = nullptr;
    AiWorldDbEntry* e = GuardFacingTheHero(npc);
    ASSERT_NE(e, nullptr);
    const struct {
        float heading, threat; // the entry's threat is 0.5, the hero within a unit's reach of it
    } cases[] = {{3.14159265f, 0.5f}, {0, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        hero.person->mfAngle = c.heading;
        e->mfAwarenessThreat = 0;
        Frame();
        EXPECT_NEAR(e->mfAwarenessThreat, c.threat, 1e-3f);
    }
}

// An NPC whose person is attacked decides again at its next update, whatever it was doing.
TEST_F(AiNpcTest, AnAttackedNpcDecidesAgain) {
    AiNpc* npc = nullptr;
    GuardFacingTheHero(npc);
    ASSERT_NE(npc, nullptr);
    ASSERT_TRUE(IsActive(npc));
    npc->mnAiFlags &= ~(AiNpc::kForceDecision | AiNpc::kReevaluate);
    npc->GetPersonSim()->AddAttacker(hero.person);
    EXPECT_EQ(npc->mnAiFlags & (AiNpc::kForceDecision | AiNpc::kReevaluate),
              AiNpc::kForceDecision | AiNpc::kReevaluate);
}

// A melee target that is a thing (kind 0, or the "object" the melee action hands over) goes while the
// NPC's attack aims at it: the person forgets it, in the running step and in the builder's slot the next
// step reads, and never turns toward an object made afterwards (often at the freed address).
TEST_F(AiNpcTest, AContainerTargetThatGoesIsForgottenWhateverItsKind) {
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(1, Key("npc"), Key("c0"));
    const V_t at{};
    PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
    ASSERT_NE(p, nullptr);
    AttackDefinition::AttackDefinitionDesc d{};
    d.flags = AttackDefinition::AF_AUTOAIM | AttackDefinition::AF_FWD_ATTACK;
    d.attackRange = 0.5f;
    d.maxdist = 2;
    AttackDefinition def;
    def.mpDesc = &d;
    for (int kind : {0, int(Cinder::Crc32("object").Value())}) {
        SCOPED_TRACE(kind);
        ComponentContainer* box = PlaceAt(1.5f).release(); // ahead on +x
        ComponentContainerMgr::AddContainerForTest(box);
        void* slot = box;
        int slotKind = kind;
        // as DoAttack records the melee action's target
        p->mpAttackDef = &def;
        p->mppAttackTargets = &slot;
        p->mpAttackTargetKinds = &slotKind;
        p->mpAttackTarget = box;
        p->mnAttackTargetKind = kind;
        p->SetupAttackDirection(1);
        ASSERT_GT(p->mvAttackDir.x, 0.9f);

        ComponentContainerMgr::DestroyContainer(box);
        EXPECT_EQ(p->mpAttackTarget, nullptr);
        EXPECT_EQ(p->mnAttackTargetKind, -1);
        EXPECT_EQ(slot, nullptr);
        ComponentContainer* other = PlaceAt(0, 3).release(); // on +z
        ComponentContainerMgr::AddContainerForTest(other);
        p->SetupAttackDirection(0);
        EXPECT_LT(p->mvAttackDir.z, 0.5f);

        p->mpAttackDef = nullptr;
        p->mppAttackTargets = nullptr;
        p->mpAttackTargetKinds = nullptr;
        p->mvAttackDir = V_t{};
        ComponentContainerMgr::DestroyContainer(other);
    }
}
