// Damage objects and weapons in containers made from archetypes: hit points and their bar, blasts
// (fall-off, pushes, the trigger's live time), a hit's effect by the struck surface, heat seekers
// (target choice, turning, end of flight) and the launcher's hand-over; and each surviving messages
// and callbacks that end their own container.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "character/attack_phantom_listener.h"
#include "combat/attack_phantom_component.h"
#include "combat/explosion_component.h"
#include "character/fire_and_forget_component.h"
#include "combat/health_component.h"
#include "character/laser_component.h"
#include "combat/particle_attack_component.h"
#include "render/components/particles_component.h"
#include "character/water_stream_component.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_sim_mgr.h"
#include "objects/camera_shake_component.h"
#include "objects/point_of_interest_component.h"
#include "objects/rumble_component.h"
#include "character/seeker_component.h"
#include "combat/shockwave_component.h"
#include "combat/target_component.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/ptr32.h"
#include "core/script/desc_mgr.h"
#include "anim/anim_descs.h"
#include "physics/material_properties_component.h"
#include "core/script/script_mgr.h"
#include "objects/heat_component.h"
#include "combat/window_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "physics/surface_properties_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "tests/objects/level_fixture.h"
#include "host/gx/gx_enum.h"
#include "tests/support/report_capture.h"

namespace {

std::string Crc(const char* field, const char* value) {
    return std::string("<crc32 name=\"") + field + "\" value=\"" + value + "\"/>";
}
std::string Int(const char* field, int value) {
    return std::string("<int name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
std::string Float(const char* field, float value) {
    return std::string("<float name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
std::string Xc(const char* name, const char* type, const std::string& fields) {
    return std::string("<component name=\"") + name + "\" type=\"" + type + "\">" + fields + "</component>";
}
std::string Trigger(float range, bool on = false) {
    return Xc("t", "trigger",
              Int("isactive", on) + Float("range", range) +
                  "<list name=\"objectlist\"><item value=\"player\"/><item value=\"enemies\"/></list>");
}

// The body of a container, made in code: what touches it reaches the container.
class BodyComp : public PhysicalBaseComponent {
  public:
    BodyComp(ComponentContainer* c, hkpRigidBody* b) : PhysicalBaseComponent(0, c), body(b) {}
    hkpRigidBody* GetRigidBody() const override { return body; }
    hkpRigidBody* body;
};

// "blastdoom": releases its own container (its last lock) when it hears its message.
struct DoomParams {
    u32 msg;
};
class DoomComp : public BlockComponent<DoomParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("blastdoom");
    DoomComp(int name, ComponentContainer* c, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override {
        if (msg && u32(msg) == mParams.msg && mpContainer) mpContainer->Release();
    }
};
const ComponentStructDescEntry kDoomRows[1] = {LEVEL_ROW(DoomParams, msg, CFT_WORD)};
DoomComp::DoomComp(int name, ComponentContainer* c, const void* params)
    : BlockComponent(name, c, params, kDoomRows, 1) {}
LevelFactory<DoomComp> gDoomFact(DoomComp::kTypeId, sizeof(DoomParams), kDoomRows, 1);

std::vector<float> gHpSeen;

// A fresh archetype name for each use.
std::string Fresh(const char* base) {
    static int n = 0;
    return std::string(base) + std::to_string(++n);
}

class DamageObjects : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        HavokPhysics::Create(5000, -9.8f);
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        for (const char* n :
             {"ear", "on", "off", "reset", "dead", "boom", "go", "done", "fire", "hit", "broke"})
            K(n);
        gHpSeen.clear();
        DScriptMgr::AddFunction(
            "hpseen", 1, [](int, int) { gHpSeen.push_back(VM::GetNumber(0)); }, nullptr);
    }
    void TearDown() override {
        for (BodyComp* b : mBodies) {
            if (b->body->getWorld()) b->body->getWorld()->removeEntity(b->body);
            b->body->removeReference();
            delete b;
        }
        ComponentContainerMgr::Flush();
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c;
             c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        TriggerMgr::Destroy();
        HavokPhysics::Destroy();
        LevelTest::TearDown();
    }
    // The collision shell round every box of the physics kit.
    static constexpr float kShell = hkConvexShapeDefaultRadius;
    // A box body of `owner` centred at `at`, in the world (half size 0.3, and its shell).
    hkpRigidBody* Box(ComponentContainer* owner, V_t at, hkpMotion::MotionType motion) {
        auto* shape = new hkpBoxShape(hkVector4(0.3f, 0.3f, 0.3f));
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(shape, &at, nullptr,
                                                        HavokPhysics::GetCollisionFilter(LAYER_DYNAMIC, 0),
                                                        motion, nullptr, nullptr, nullptr);
        shape->removeReference();
        mBodies.push_back(new BodyComp(owner, b));
        HavokPhysics::SetObjectComponent(b, mBodies.back());
        HavokPhysics::GetWorld()->addEntity(b, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        return b;
    }
    static std::string Health(const std::string& extra) {
        return Xc("h", "health",
                  Int("startOn", 1) + Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") +
                      Crc("resetMessage", "reset") + Crc("deathMessage", "dead") + Float("maxHP", 100) +
                      Float("damagefactor", 0.5f) + extra);
    }
    std::vector<BodyComp*> mBodies;
};

// A hit takes damage x damagefactor and shows the bar at full opacity for 1.5 s, fading to nothing
// within one more second; hits while off or with nothing left change nothing.
TEST_F(DamageObjects, HitsTakeFactoredDamageAndTheBarShowsThenFades) {
    Arch("crate", Health(""));
    ComponentContainer* c = Make("crate");
    auto* h = Get<HealthComponent>(c);
    ASSERT_TRUE(h->IsOn());
    h->HitByAttack(10);
    EXPECT_FLOAT_EQ(h->GetHP(), 95);
    EXPECT_FLOAT_EQ(h->GetBarAlpha(), 1);
    Frames(89); // just short of 1.5 s
    EXPECT_FLOAT_EQ(h->GetBarAlpha(), 1);
    Frames(62); // past 2.5 s
    EXPECT_FLOAT_EQ(h->GetBarAlpha(), 0);

    Send(c, "off");
    h->HitByAttack(10);
    EXPECT_FLOAT_EQ(h->GetHP(), 95) << "off";
    h->SetHP(0);
    h->HitByAttack(10);
    EXPECT_FLOAT_EQ(h->GetHP(), 0) << "none left";
    EXPECT_FLOAT_EQ(h->GetBarAlpha(), 0);
}

// The hit that empties the hit points leaves them negative; the next update sends the death message
// once and still tells the callback the final value; later updates tell nothing. A reset brings the
// hit points back but the object stays off until turned on.
TEST_F(DamageObjects, DeathIsSentOnceWithTheFinalValueAndResetKeepsItOff) {
    Arch("crate", Health(Crc("hpCallback", "hpseen")));
    ComponentContainer* c = Make("crate");
    auto* h = Get<HealthComponent>(c);
    h->HitByAttack(210);
    EXPECT_FLOAT_EQ(h->GetHP(), -5);
    Frames(3);
    EXPECT_EQ(Count("ear", "dead"), 1);
    EXPECT_FALSE(h->IsOn());
    ASSERT_EQ(gHpSeen.size(), 1u);
    EXPECT_FLOAT_EQ(gHpSeen[0], -5);
    Send(c, "reset");
    EXPECT_FLOAT_EQ(h->GetHP(), 100);
    EXPECT_FALSE(h->IsOn());
    Send(c, "on");
    Frames(1);
    EXPECT_EQ(Count("ear", "dead"), 1);
    EXPECT_EQ(gHpSeen.size(), 2u);
}

// The component turns off after its death message has gone out: a death message that is also its turn-on
// message is sent once, and the component stays off at its last hit points.
TEST_F(DamageObjects, ADeathMessageThatTurnsTheComponentOnStillLeavesItOff) {
    Arch("phoenix", Xc("h", "health",
                       Int("startOn", 1) + Crc("turnOnMessage", "dead") + Crc("deathMessage", "dead") +
                           Float("maxHP", 1) + Float("damagefactor", 1)));
    ComponentContainer* c = Make("phoenix");
    auto* h = Get<HealthComponent>(c);
    ASSERT_TRUE(h->IsOn());
    h->HitByAttack(5);
    Frames(3);
    EXPECT_EQ(Count("ear", "dead"), 1);
    EXPECT_FALSE(h->IsOn());
    EXPECT_FLOAT_EQ(h->GetHP(), -4);
}

// Regeneration stops at the object's own maximum (not at 1 hit point): a hurt object heals back to
// full and stays there.
TEST_F(DamageObjects, RegenerationStopsAtTheMaximum) {
    Arch("crate", Health(Float("regenRate", 20)));
    ComponentContainer* c = Make("crate");
    auto* h = Get<HealthComponent>(c);
    Frames(1);
    EXPECT_FLOAT_EQ(h->GetHP(), 100) << "full health is kept";
    h->HitByAttack(100);
    EXPECT_FLOAT_EQ(h->GetHP(), 50);
    Frames(60);
    EXPECT_NEAR(h->GetHP(), 70, 0.01f);
    Frames(240);
    EXPECT_FLOAT_EQ(h->GetHP(), 100);
}

// The saved record is the on flag and the hit points, big-endian; hit points that are not a number
// load as the maximum.
TEST_F(DamageObjects, HealthIsSavedAndDamagedRecordsAreRefused) {
    Arch("crate", Health(""));
    auto* h = Get<HealthComponent>(Make("crate"));
    h->HitByAttack(30);
    u8 record[8];
    ASSERT_EQ(h->PersistenceSave(record), record + 8);
    EXPECT_EQ(ReadBE32(record), 1u);
    EXPECT_FLOAT_EQ(ReadBEF32(record + 4), 85);
    auto* other = Get<HealthComponent>(Make("crate"));
    other->PersistenceLoad(record);
    EXPECT_FLOAT_EQ(other->GetHP(), 85);
    WriteBEF32(record + 4, std::nanf(""));
    ReportCapture reports;
    other->PersistenceLoad(record);
    EXPECT_FLOAT_EQ(other->GetHP(), 100);
    EXPECT_NE(gReports.find("not a number"), std::string::npos);
}

// Damage at a distance: full within fullDamageRadius, falling linearly in the squared distance to 0
// at the trigger's radius; everywhere full when the two radii are equal, or the full-damage radius is
// the larger; none while idle.
TEST_F(DamageObjects, BlastDamageFallsOffWithTheSquaredDistance) {
    struct Case {
        float R, r, dist, damage;
    } cases[] = {
        {10, 2, 0, 100}, {10, 2, 2, 100},   {10, 2, 6, 100 * (1 - 32.0f / 96)},
        {10, 2, 10, 0},  {10, 2, 12, 0},    {5, 5, 9, 100},
        {4, 5, 0, 100},  {4, 5, 3.9f, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "R " << k.R << " r " << k.r << " at " << k.dist);
        const std::string bomb = Fresh("bomb");
        Arch(bomb.c_str(), Trigger(k.R) + Xc("e", "explosion",
                                             Float("damage", 100) + Float("fullDamageRadius", k.r) +
                                                 Crc("turnOnMessage", "boom")));
        auto* e = Get<ExplosionComponent>(Make(bomb.c_str()));
        EXPECT_FLOAT_EQ(e->CalcExplosionDamage(k.dist * k.dist), 0) << "idle";
        e->TurnOn();
        EXPECT_NEAR(e->CalcExplosionDamage(k.dist * k.dist), k.damage, 0.01f);
    }
}

// The blast pushes a dynamic box away from its centre by 5 x the fall-off and lifts it by 2 x the
// fall-off; fixed bodies and grenades are not pushed, but the health of every touched object suffers.
TEST_F(DamageObjects, TheBlastPushesDynamicBodiesAwayAndHurtsTheirObjects) {
    Arch("bomb", Trigger(10) + Xc("e", "explosion",
                                  Int("pushes", 1) + Float("damage", 40) + Crc("turnOnMessage", "boom")));
    Arch("crate", Health(""));
    ComponentContainer* bomb = Make("bomb");
    ComponentContainer* near = Make("crate", 0, 0, nullptr, At(3, 0, 0));
    ComponentContainer* fixed = Make("crate", 0, 0, nullptr, At(0, 0, 4));
    ComponentContainer* grenade = Make("crate", 0, 0, nullptr, At(-5, 0, 0));
    hkpRigidBody* box = Box(near, V_t{{3, 0, 0}}, hkpMotion::MOTION_BOX_INERTIA);
    hkpRigidBody* wall = Box(fixed, V_t{{0, 0, 4}}, hkpMotion::MOTION_FIXED);
    hkpRigidBody* shell = Box(grenade, V_t{{-5, 0, 0}}, hkpMotion::MOTION_BOX_INERTIA);
    HavokPhysics::SetObjectPropertyInt(shell, Cinder::Crc32("grenade").Value(), 1);
    box->setLinearVelocity(hkVector4(0, 0, 0));
    Get<ExplosionComponent>(bomb)->TurnOn();

    const float f = 1 - 9.0f / 100; // 3 units out, the whole radius 10 falling off
    const hkVector4 v = box->getLinearVelocity();
    const float m = box->getMass();
    EXPECT_NEAR(v(0) * m, 5 * f, 0.01f) << "away from the centre";
    EXPECT_NEAR(v(1) * m, 2 * f, 0.01f) << "and up";
    EXPECT_NEAR(v(2) * m, 0, 0.01f);
    EXPECT_FLOAT_EQ(wall->getLinearVelocity()(0), 0);
    EXPECT_FLOAT_EQ(shell->getLinearVelocity()(0), 0);
    EXPECT_FLOAT_EQ(shell->getLinearVelocity()(1), 0);
    EXPECT_NEAR(Get<HealthComponent>(near)->GetHP(), 100 - 0.5f * 40 * f, 0.01f);
    EXPECT_NEAR(Get<HealthComponent>(fixed)->GetHP(), 100 - 0.5f * 40 * (1 - 16.0f / 100), 0.01f);
    EXPECT_NEAR(Get<HealthComponent>(grenade)->GetHP(), 100 - 0.5f * 40 * (1 - 25.0f / 100), 0.01f);
}

// The trigger is live 0.2 s after the last time the blast went off: going off again 0.1 s in keeps it
// on until 0.2 s after that, and pushes again.
TEST_F(DamageObjects, GoingOffAgainKeepsTheTriggerLive) {
    Arch("bomb", Trigger(10) + Xc("e", "explosion", Int("pushes", 1) + Crc("turnOnMessage", "boom")));
    Arch("crate", "");
    ComponentContainer* bomb = Make("bomb");
    hkpRigidBody* box = Box(Make("crate"), V_t{{3, 0, 0}}, hkpMotion::MOTION_BOX_INERTIA);
    auto* e = Get<ExplosionComponent>(bomb);
    TriggerComponent* t = e->GetTrigger();
    EXPECT_FALSE(t->IsOn());
    EXPECT_NE(t->CommittedMask() & u32(TriggerMgr::ParseCollisionFilterStr("explosion")), 0u);
    Send(bomb, "boom");
    const float once = box->getLinearVelocity()(0);
    Frames(6); // 0.1 s
    Send(bomb, "boom");
    EXPECT_NEAR(box->getLinearVelocity()(0), 2 * once, 0.001f) << "pushed twice";
    Frames(11);
    EXPECT_TRUE(t->IsOn());
    Frames(2);
    EXPECT_FALSE(t->IsOn());
    EXPECT_FALSE(e->IsOn());
}

// The death message of a barrel sets it off, and a listener of the blast releases the barrel's
// container on the spot: the blast stops there and nothing touches what is gone (sanitizer build).
TEST_F(DamageObjects, ABlastWhoseListenerEndsTheBarrelStopsSafely) {
    Arch("barrel",
         Trigger(6) + Health("") +
             Xc("e", "explosion", Int("pushes", 1) + Float("damage", 30) + Crc("turnOnMessage", "dead")) +
             Xc("d", "blastdoom", Crc("msg", "boom")));
    ComponentContainer* barrel = Make("barrel", int(K("barrel_1")), 1);
    static ComponentContainer* sBarrel;
    sBarrel = barrel;
    const V_t at{{1, 0, 0}};
    TriggerListener* l = TriggerListener::Create(
        &at, 0, [](TriggerComponent*, void*) { sBarrel->SendMsg(int(Cinder::Crc32("boom").Value()), 0); },
        nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    l->SetCollisionFilter(int(0xF8000002u), 0);
    l->CommitCollisionFilter();
    l->Add();
    auto* h = Get<HealthComponent>(barrel);
    h->HitByAttack(400);
    Frames(1);
    EXPECT_EQ(Count("ear", "dead"), 1);
    ComponentContainerMgr::Update(1.0f / 60);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(K("barrel_1"))), nullptr) << "the barrel is gone";
    l->Destroy();
}

// --- hit effects ---------------------------------------------------------------------------------------

// "testsparks": a blade's materials: on "stone" a hit taken starts a "spark" and a blocked one a "dust".
struct SparkTable {
    u32 count = 2;
    MaterialRecord records[2] = {{Cinder::Crc32("stone"), 0x2B5F2D68u, 0, Cinder::Crc32("spark")},
                                 {Cinder::Crc32("stone"), 0x46B22603u, 0, Cinder::Crc32("dust")}};
};
SparkTable gSparkTable;
MaterialPropertiesParams gSparkParams{};
class SparksComp : public MaterialPropertiesComponent {
  public:
    SparksComp(int name, ComponentContainer* c, const void*)
        : MaterialPropertiesComponent(name, c, Params()) {}
    static MaterialPropertiesParams* Params() {
        gSparkParams.materialproperties = Ptr32_Pack(&gSparkTable);
        return &gSparkParams;
    }
};
LevelFactory<SparksComp> gSparksFact(Cinder::Crc32("testsparks"), sizeof(u32), nullptr, 0);

// A blade swung into a rock whose listener takes the hit starts the effect that the blade's materials
// give the rock's surface for a hit taken, and stops it when the blade leaves; a surface the materials
// do not list, or a hit the rock does not take, starts none.
TEST_F(DamageObjects, AHitStartsTheEffectOfTheSurfacesMaterialUntilTheBladeLeaves) {
    AttackPhantomListener_Register();
    K("start"); // named in the log
    K("stop");
    Arch("spark", "", "sparkear");
    Arch("dust", "", "dustear");
    Arch("blade", Xc("p", "attackphantom",
                     Int("startOn", 1) + Float("radius", 0.5f) + Float("damage", 1) +
                         Crc("attackTypeName", "attack_melee") + Crc("collisionLayer", "layer_phantom")) +
                      Xc("m", "testsparks", ""));
    struct Case {
        const char* what;
        const char* material;
        const char* listensFor;
        bool sparks;
    } cases[] = {
        {"stone, taken", "stone", "attack_melee", true},
        {"wood, taken", "wood", "attack_melee", false},
        {"stone, not taken", "stone", "attack_laser", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_components::gLog.clear();
        const std::string rock = Fresh("rock");
        Arch(rock.c_str(),
             Xc("l", "attacklistener",
                Int("startOn", 1) + Crc("hitMessage", "hit") + "<list name=\"attackTypes\"><item value=\"" +
                    std::string(c.listensFor) + "\"/></list>"),
             "rockear");
        ComponentContainer* target = Make(rock.c_str(), 0, 0, nullptr, At(0, 0, 0));
        hkpRigidBody* body = Box(target, V_t{}, hkpMotion::MOTION_FIXED);
        SurfacePropertiesParams surfaceParams{};
        surfaceParams.materialname = K(c.material);
        SurfacePropertiesComponent surface(0, target, &surfaceParams);
        HavokPhysics::SetObjectProperty(body, Cinder::Crc32("property_surfacecomponent").Value(), &surface);
        ComponentContainer* blade = Make("blade", 0, 0, nullptr, At(0, 0.2f, 0));
        Frames(2);
        EXPECT_EQ(Count("rockear", "hit"), c.listensFor == std::string("attack_melee") ? 1 : 0) << "the hit";
        EXPECT_EQ(Count("sparkear", "start"), c.sparks ? 1 : 0);
        EXPECT_EQ(Count("dustear", "start"), 0);
        const Mtx_t away = At(5, 0, 0);
        blade->SetLocalMtx(&away);
        blade->ClearMtxSetFlag();
        Frames(2);
        EXPECT_EQ(Count("sparkear", "stop"), c.sparks ? 1 : 0) << "the blade has left";
        ComponentContainerMgr::DestroyContainer(blade);
        HavokPhysics::GetWorld()->removeEntity(body);
        ComponentContainerMgr::DestroyContainer(target);
    }
}

// --- seekers ---------------------------------------------------------------------------------------

class Seekers : public DamageObjects {
  protected:
    void SetUp() override {
        DamageObjects::SetUp();
        Archetypes("<archetype name=\"warm\">" +
                   Xc("t", "trigger",
                      Int("isactive", 1) + Float("range", 0.5f) +
                          "<list name=\"objectlist\"><item value=\"player\"/></list>") +
                   Xc("h", "heat", Float("heat", 1)) + "</archetype>");
    }
    // A seeker facing +z at the origin; fields of the block beyond the archetype's are the test's.
    SeekerComponent* Seeker(const std::string& extra = "", Mtx_t at = At(0, 0, 0), int homing = 1) {
        const std::string missile = Fresh("missile");
        Arch(missile.c_str(),
             Xc("s", "seeker",
                Crc("turnOnMessage", "go") + Crc("doneMessage", "done") + Float("movespeed", 1) +
                    Float("turnRate", 90) + "<list name=\"targetFactions\"><item value=\"player\"/></list>" +
                    Int("moving", 1) + Int("homing", homing) + Float("maxYaw", 0) + Float("Pitch", 0) +
                    Float("heatRadius", 30) + extra));
        ComponentContainer* c = Make(missile.c_str(), 0, 0, nullptr, at);
        auto* s = Get<SeekerComponent>(c);
        Send(c, "go");
        return s;
    }
    HeatComponent* Source(float x, float z, float heat) {
        ComponentContainer* c = Make("warm", 0, 0, nullptr, At(x, 0, z));
        auto* h = Get<HeatComponent>(c);
        h->SetHeat(heat);
        return h;
    }
    static TriggerComponent* TriggerOf(HeatComponent* h) { return Get<TriggerComponent>(h->GetContainer()); }
};

// Nearer per heat wins: of sources at squared distances 4 and 9 with heats 1 and 3 the second is
// taken (9/3 < 4/1); a source behind the seeker's heading is never taken, however hot; a negative
// delay never seeks.
TEST_F(Seekers, TheNearestSourcePerHeatAheadIsChosen) {
    HeatComponent* a = Source(0, 2, 1);
    HeatComponent* b = Source(0, 3, 3);
    Source(0, -4, 1000); // behind
    SeekerComponent* s = Seeker();
    Frames(1);
    ASSERT_NE(s->GetListener(), nullptr);
    EXPECT_EQ(s->GetTarget(), TriggerOf(b));
    (void)a;

    SeekerComponent* blind = Seeker(Float("seekDelay", -1));
    Frames(30);
    EXPECT_EQ(blind->GetListener(), nullptr);
    EXPECT_EQ(blind->GetTarget(), nullptr);
}

// A heat source taken away while a seeker hunts it leaves the seeker without a target, flying on.
TEST_F(Seekers, ASourceTakenAwayIsDroppedAsTheTarget) {
    HeatComponent* h = Source(0, 3, 1);
    SeekerComponent* s = Seeker();
    Frames(1);
    ASSERT_EQ(s->GetTarget(), TriggerOf(h));
    ComponentContainerMgr::DestroyContainer(h->GetContainer());
    EXPECT_EQ(s->GetTarget(), nullptr);
    Frames(3);
    EXPECT_EQ(s->GetTarget(), nullptr);
}

// A seeker turns toward its target at its turn rate and no faster: a source to its right is met by a
// heading that swings a turnRate x dt step a frame until it points at it.
TEST_F(Seekers, ASeekerTurnsTowardItsTargetAtItsTurnRate) {
    HeatComponent* h = Source(5, 5, 1); // ahead and to the right (+x), 45 degrees off
    SeekerComponent* s = Seeker();
    const float dt = 1.0f / 60, step = 90 * dt * 3.14159265f / 180;
    Frames(1);
    ASSERT_EQ(s->GetTarget(), TriggerOf(h));
    V_t fwd = s->GetForward();
    float heading = std::atan2(fwd.x, fwd.z);
    for (int i = 0; i < 20; ++i) {
        Frames(1);
        fwd = s->GetForward();
        const float next = std::atan2(fwd.x, fwd.z);
        EXPECT_LE(std::fabs(next - heading), step * 1.001f) << i;
        EXPECT_GT(next, heading) << "turns toward the source " << i;
        heading = next;
    }
    EXPECT_NEAR(heading, 21 * step, step);
    // Keeps following until it points at the source.
    Frames(60);
    const V_t p = s->GetPosition();
    const V_t to{{5 - p.x, 0, 5 - p.z}};
    fwd = s->GetForward();
    const float cosine = (fwd.x * to.x + fwd.z * to.z) / std::sqrt(to.x * to.x + to.z * to.z);
    EXPECT_GT(cosine, 0.99f);
}

// The end of a flight: by time, the done message once; by distance alone, none; a deflectable seeker
// turns back once instead, and a second end changes nothing.
TEST_F(Seekers, TheEndOfAFlight) {
    SeekerComponent* timed = Seeker(Float("lifeTime", 0.5f), At(0, 0, 0), 0);
    Frames(40);
    EXPECT_EQ(Count("ear", "done"), 1);
    test_components::gLog.clear();
    SeekerComponent* far = Seeker(Float("distance", 0.25f), At(10, 0, 0), 0);
    Frames(60);
    EXPECT_EQ(Count("ear", "done"), 0) << "a distance limit alone sends nothing";
    EXPECT_GT(far->GetPosition().z, 0.9f) << "and flies on";
    SeekerComponent* boomerang = Seeker(Float("lifeTime", 0.5f) + Int("deflectable", 1), At(-10, 0, 0));
    Frames(40);
    EXPECT_TRUE(boomerang->GetFlags() & SeekerComponent::REVERSED);
    EXPECT_NEAR(boomerang->GetYaw(), 3.14159f, 1e-4f);
    Frames(40);
    EXPECT_NEAR(boomerang->GetYaw(), 3.14159f, 1e-4f) << "once";
    EXPECT_EQ(Count("ear", "done"), 0);
    EXPECT_LT(boomerang->GetForward().z, -0.99f) << "flies back";
    (void)timed;
}

// The launcher's hand-over reaches the phantoms of the projectile and of all its descendants, not its
// siblings; without an owner the phantoms keep their own owner and factions.
TEST_F(Seekers, TheLauncherHandsItsOwnerToEveryPartOfTheProjectile) {
    Arch("shot", Xc("p", "attackphantom", Float("radius", 0.2f)) + Xc("s", "seeker", ""));
    ComponentContainer* shot = Make("shot");
    ComponentContainer* child = Make("shot", 0, 0, shot);
    ComponentContainer* grandchild = Make("shot", 0, 0, child);
    ComponentContainer* sibling = Make("shot", 0, 0, nullptr);
    HeatComponent* h = Source(0, 5, 1);
    int owner = 0;
    const V_t origin{{1, 2, 3}};
    FireAndForgetComponent::SetupAttackPhantomComponentOwners(shot, &owner, 0, TriggerOf(h), 2.5f, nullptr,
                                                              0x40000000, &origin);
    for (ComponentContainer* c : {shot, child, grandchild}) {
        auto* p = Get<AttackPhantomComponent>(c);
        EXPECT_EQ(p->GetOwner(), &owner);
        EXPECT_EQ(p->GetOwnerType(), AttackPhantomComponent::OWNER_OBJECT);
        EXPECT_FLOAT_EQ(p->mfDmgMultiplier, 2.5f);
        EXPECT_EQ(p->mnAffectedFactions, 0x40000000);
        EXPECT_FLOAT_EQ(p->mvOriginatingPos.y, 2);
    }
    auto* untouched = Get<AttackPhantomComponent>(sibling);
    EXPECT_EQ(untouched->GetOwner(), sibling);
    EXPECT_EQ(untouched->mnAffectedFactions, s32(0xF8000000u));
}

// The attack arms every weapon of a weapon container and of its children: the launcher takes the
// damage, the attack, the person's affected groups, the person's live position as the launch origin
// and the target's trigger as heat target; phantoms, lasers and a particle attack's phantoms take the
// damage, attack and groups; a water stream takes the person as owner. A ranged target chosen later
// becomes the launchers' heat target.
TEST_F(Seekers, TheAttackArmsTheWeaponsOfItsContainers) {
    Arch("sparks", Xc("p", "paramparticles", Crc("startmessage", "start") + Int("max", 8)));
    Arch("spark", Xc("a", "attackphantom", Float("damage", 1) + Float("radius", 0.1f)));
    Arch("gun", Xc("f", "fireandforget", Crc("fireMessage", "fire")) +
                    Xc("p", "attackphantom", Float("radius", 0.2f)) +
                    Xc("l", "laser", Crc("glowTexture", "glow") + Float("range", 5)) +
                    Xc("b", "particleattack",
                       Int("phantomCount", 2) + Crc("effect", "sparks") + Crc("phantomArchetype", "spark")) +
                    Xc("w", "waterstream", Int("particleCount", 4) + Float("lifeTime", 1)));
    Arch("barrel", Xc("l", "laser", Crc("glowTexture", "glow") + Float("range", 5)));
    ComponentContainer* gun = Make("gun");
    ComponentContainer* barrel = Make("barrel", 0, 0, gun);
    HeatComponent* first = Source(0, 5, 1);
    HeatComponent* later = Source(5, 5, 1);

    PersonSimDesc desc{};
    desc.affectedgroup = 0x20000000;
    AttackDefinition::AttackDefinitionDesc attack{};
    attack.hitType = 7;
    attack.attributes.count = 1;
    auto person = std::make_unique<PersonSim>();
    person->mpDesc = &desc;
    person->SetPhantomData(gun, 2.5f, &attack, first->GetContainer());
    attack = {}; // each weapon holds the attack's values as they were handed over
    const auto handed = [](const AttackDefinition::AttackDefinitionDesc* d) { return d && d->hitType == 7; };

    auto* launcher = Get<FireAndForgetComponent>(gun);
    EXPECT_FLOAT_EQ(launcher->mfDmgMultiplier, 2.5f);
    EXPECT_TRUE(handed(launcher->mpAttackDef));
    EXPECT_EQ(launcher->mnAffectedFactions, 0x20000000);
    EXPECT_EQ(launcher->mpOriginPos, &person->mvPos);
    EXPECT_EQ(launcher->GetHeatTarget(), TriggerOf(first));
    auto* phantom = Get<AttackPhantomComponent>(gun);
    EXPECT_TRUE(handed(phantom->GetAttackDef()));
    ASSERT_NE(phantom->mpAttributes, nullptr);
    EXPECT_EQ(phantom->mpAttributes->count, 1u);
    EXPECT_FLOAT_EQ(phantom->mfDmgMultiplier, 2.5f);
    EXPECT_EQ(phantom->mnAffectedFactions, 0x20000000);
    for (ComponentContainer* c : {gun, barrel}) {
        auto* l = Get<LaserComponent>(c);
        EXPECT_TRUE(handed(l->GetAttackDef()));
        EXPECT_EQ(l->GetAffectedFactions(), 0x20000000);
    }
    auto* breath = Get<ParticleAttackComponent>(gun);
    ASSERT_EQ(breath->NumPhantoms(), 2);
    for (int i = 0; i < 2; ++i) {
        const AttackPhantomComponent* p = breath->GetPhantom(i).phantom;
        EXPECT_TRUE(handed(p->GetAttackDef()));
        EXPECT_FLOAT_EQ(p->mfDmgMultiplier, 2.5f);
        EXPECT_EQ(p->mnAffectedFactions, 0x20000000);
    }
    EXPECT_EQ(Get<WaterStreamComponent>(gun)->GetOwner(), person.get());

    person->mapWeapons[1] = gun;
    person->SetPhantomTarget(later->GetContainer(), 0);
    EXPECT_EQ(launcher->GetHeatTarget(), TriggerOf(later));
    person->SetPhantomTarget(nullptr, 0);
    EXPECT_EQ(launcher->GetHeatTarget(), TriggerOf(later)) << "no target: kept";
    person->mapWeapons[1] = nullptr;
    person->mpDesc = nullptr;
}

// A heat source kept by a launcher or a seeker goes with its container: the launcher hands none on,
// and a source made later in its memory is not preferred by the seeker (nor locked on), which takes
// the nearer, hotter one.
TEST_F(Seekers, AKeptHeatSourceGoesWithItsContainer) {
    HeatComponent* gone = Source(0, 5, 1);
    TriggerComponent* goneTrigger = TriggerOf(gone);
    SeekerComponent* s = Seeker(Float("seekDelay", 0.1f));
    Arch("launchpad", Xc("f", "fireandforget", Crc("fireMessage", "fire")));
    auto* launcher = Get<FireAndForgetComponent>(Make("launchpad"));
    launcher->SetHeatTarget(goneTrigger);
    s->SetHeatOverrideTarget(goneTrigger);
    ComponentContainerMgr::DestroyContainer(gone->GetContainer());
    EXPECT_EQ(launcher->GetHeatTarget(), nullptr);
    EXPECT_EQ(s->GetHeatOverrideTarget(), nullptr);

    HeatComponent* later = Source(0, 8, 1); // farther and cooler
    HeatComponent* best = Source(0, 2, 3);
    Frames(10);
    EXPECT_EQ(s->GetTarget(), TriggerOf(best))
        << (TriggerOf(later) == goneTrigger ? "the later source took the gone one's memory" : "");
}

// A done message that ends the seeker's own container stops the flight there (sanitizer build).
TEST_F(Seekers, ADoneMessageThatEndsTheSeekerStopsSafely) {
    Arch("missile", Xc("s", "seeker",
                       Crc("turnOnMessage", "go") + Crc("doneMessage", "done") + Float("movespeed", 1) +
                           Float("lifeTime", 0.1f) + Int("moving", 1)) +
                        Xc("d", "blastdoom", Crc("msg", "done")));
    ComponentContainer* c = Make("missile", int(K("missile_1")), 1);
    Send(c, "go");
    Frames(10);
    EXPECT_EQ(Count("ear", "done"), 1);
    ComponentContainerMgr::Update(1.0f / 60);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(K("missile_1"))), nullptr);
}

} // namespace

namespace {

// A shockwave from radius 1 to 11 at 5 units a second lives 2 s: its trigger reaches 6 after 1 s and
// is off with radius 0 after the frame that passes 2 s; its four rings start a quarter of the rise
// apart, and the first one stops once it has risen and fallen; the damaging band begins outside the
// inner radius and is gone once the wave has run a third of its way.
TEST_F(DamageObjects, AShockwaveGrowsItsTriggerAndEnds) {
    Arch("wave", Trigger(1) + Xc("w", "shockwave",
                                 Crc("turnOnMessage", "go") + Int("rings", 4) + Int("segments", 8) +
                                     Float("wallHeight", 2) + Float("growthSpeed", 5) +
                                     Float("sharpness", 1) + Float("minRadius", 1) + Float("maxRadius", 11)));
    ComponentContainer* c = Make("wave");
    auto* w = Get<ShockwaveComponent>(c);
    TriggerComponent* t = w->GetTrigger();
    EXPECT_TRUE(w->IsDead());
    EXPECT_NE(t->CommittedMask() & u32(TriggerMgr::ParseCollisionFilterStr("shockwave")), 0u);
    Send(c, "go");
    EXPECT_FLOAT_EQ(w->GetDuration(), 2);
    const float pi = 3.14159265f;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(w->GetRingPhase(i), -i * 3 * pi / 8);
    const V_t inside{{0.5f, -5, 0}}, band{{1.5f, 0, 0}};
    EXPECT_FALSE(w->InDamageRegion(&inside)) << "within the inner radius";
    Frames(6); // radius 1.5
    EXPECT_TRUE(w->InDamageRegion(&band));
    Frames(39); // 0.75 s
    EXPECT_GE(w->GetRingPhase(0), 1.5f * pi);
    const float stopped = w->GetRingPhase(0);
    EXPECT_LT(w->GetRingPhase(1), 1.5f * pi);
    Frames(15); // 1 s
    EXPECT_NEAR(t->GetRadius(), 6, 0.01f);
    EXPECT_FLOAT_EQ(w->GetRingPhase(0), stopped) << "ring 0 has stopped";
    const V_t outer{{4, 0, 0}};
    EXPECT_FALSE(w->InDamageRegion(&outer)) << "a third of the way run: no band";
    EXPECT_TRUE(t->IsOn());
    Frames(61);
    EXPECT_FALSE(t->IsOn());
    EXPECT_FLOAT_EQ(t->GetRadius(), 0);
    EXPECT_TRUE(w->IsDead());
}

} // namespace

namespace {

std::string Window(int layers) {
    return Xc("w", "window",
              Crc("shatterMessage", "hit") + Crc("breakMessage", "broke") + Int("explosionBreaks", 1) +
                  Int("layers", layers) + Float("life", 2) + Float("delay", 0.3f));
}

// A pane of three layers breaks into 84 shards: the outer layer's start late (by its delay and their
// place, at most 1.5 s), the inner layer's at once; shards fade over the last fifth of the life and
// only those that start within half a second spin. Its break message goes out once.
TEST_F(DamageObjects, APaneBreaksIntoRingsOfShards) {
    Arch("pane", Window(3));
    ComponentContainer* c = Make("pane");
    auto* w = Get<WindowComponent>(c);
    w->SetPane(-1, 0, 2, 1.5f);
    Send(c, "hit");
    Send(c, "hit");
    EXPECT_EQ(Count("ear", "broke"), 1);
    Frames(1);
    ASSERT_EQ(w->GetState(), WindowComponent::BREAKING);
    ASSERT_EQ(w->NumShards(), 84);
    const WindowShard* s = w->Shards();
    for (int i = 0; i < 28; ++i) {
        EXPECT_GE(s[i].delay, 0.3f) << "outer " << i;
        EXPECT_LE(s[i].delay, 1.5f);
    }
    for (int i = 56; i < 84; ++i)
        EXPECT_FLOAT_EQ(s[i].delay, 0) << "inner " << i;
    WindowShard probe = s[0];
    probe.age = 0.9f * 2;
    EXPECT_NEAR(w->ShardAlpha(probe), 0.5f, 1e-5f);
    probe.age = 0.8f * 2;
    EXPECT_NEAR(w->ShardAlpha(probe), 1.0f, 1e-5f);
    Frames(100);
    for (int i = 0; i < 84; ++i)
        if (s[i].delay >= 0.5f) {
            EXPECT_EQ(w->ShardSpin(i), 0) << i;
        }
    Frames(30);
    EXPECT_EQ(w->GetState(), WindowComponent::BROKEN);
    EXPECT_TRUE(w->IsDead());
}

// A live blast of radius 10 throws the shards with strength 2 (R^2 - d^2), at least 20; an idle blast's
// trigger breaks nothing.
TEST_F(DamageObjects, ALiveBlastBreaksThePaneWithItsStrength) {
    struct Case {
        float d, strength;
    } cases[] = {{2, 192}, {9.9f, 20}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.d);
        const std::string pane = Fresh("pane"), bomb = Fresh("bomb");
        Arch(pane.c_str(), Window(2));
        Arch(bomb.c_str(), Trigger(10, true) + Xc("e", "explosion", Crc("turnOnMessage", "boom")));
        ComponentContainer* b = Make(bomb.c_str(), 0, 0, nullptr, At(0, 0, 50 * k.d));
        ComponentContainer* c = Make(pane.c_str(), 0, 0, nullptr, At(k.d, 0, 50 * k.d));
        auto* w = Get<WindowComponent>(c);
        TriggerMgr::Update(1.0f / 60);
        EXPECT_EQ(w->GetState(), WindowComponent::INTACT) << "idle";
        Send(b, "boom");
        TriggerMgr::Update(1.0f / 60);
        EXPECT_EQ(w->GetState(), WindowComponent::REQUESTED);
        EXPECT_NEAR(w->Strength(), k.strength, 0.01f);
        EXPECT_NEAR(w->Direction().x, 1, 1e-5f) << "away from the blast";
    }
}

// A saved broken pane loads dead: it draws nothing and its message breaks nothing again.
TEST_F(DamageObjects, ASavedBrokenPaneLoadsBroken) {
    Arch("pane", Window(3));
    ComponentContainer* c = Make("pane");
    auto* w = Get<WindowComponent>(c);
    Send(c, "hit");
    u8 record[4];
    w->PersistenceSave(record);
    EXPECT_EQ(ReadBE32(record), 1u);
    auto* loaded = Get<WindowComponent>(Make("pane"));
    loaded->PersistenceLoad(record);
    EXPECT_TRUE(loaded->IsDead());
    test_components::gLog.clear();
    Send(loaded->GetContainer(), "hit");
    Frames(2);
    EXPECT_EQ(Count("ear", "broke"), 0);
    EXPECT_EQ(loaded->NumShards(), 0);
    EXPECT_EQ(loaded->Render(1), 0);
}

} // namespace

namespace {

// A "vehicle" of the tests (made as "testcart", answering to the vehicle's type): a fixed box body of its
// container, made at Init (no vehicle is built here).
struct CartParams {
    u32 unused;
};
class CartComp : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("vehicle");
    CartComp(int name, ComponentContainer* c, const void*) : PhysicalBaseComponent(name, c) {}
    ~CartComp() override {
        if (body && body->getWorld()) body->getWorld()->removeEntity(body);
        if (body) body->removeReference();
    }
    int GetType() override { return int(kTypeId); }
    void Init() override {
        auto* shape = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
        const V_t at{{0, 0, 0}};
        body = HavokPhysics::CreateRigidBody(shape, &at, nullptr,
                                             HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0),
                                             hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
        shape->removeReference();
        HavokPhysics::SetObjectComponent(body, this);
        HavokPhysics::GetWorld()->addEntity(body);
    }
    hkpRigidBody* GetRigidBody() const override { return body; }
    hkpRigidBody* body = nullptr;
};
LevelFactory<CartComp> gCartFact(Cinder::Crc32("testcart"), sizeof(CartParams), nullptr, 0);

class Targets : public DamageObjects {
  protected:
    TargetComponent* Target(const std::string& extra) {
        Arch("bullseye",
             Xc("c", "testcart", "") +
                 Xc("t", "target",
                    Int("startActive", 1) + Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") +
                        Crc("scoreMessage", "fire") + Float("minImpact", 2) + Int("points", 7) +
                        "<list name=\"hitters\"><item value=\"ball\"/></list>" + extra));
        Arch("thing", "");
        ComponentContainer* c = Make("bullseye");
        Frames(1); // switched on once its body is there
        return Get<TargetComponent>(c);
    }
    hkpRigidBody* Ball(const char* name) {
        hkpRigidBody* b = Box(Make("thing"), V_t{{3, 0, 0}}, hkpMotion::MOTION_FIXED);
        HavokPhysics::SetObjectName(b, int(K(name)));
        return b;
    }
};

// A listed ball touching at speed 3 (at least 2 counts) is recorded once; touching again while
// recorded only keeps it; too slow or not listed is nothing; once gone it leaves the list after 5
// updates, and a new touch then counts anew.
TEST_F(Targets, ListedTouchesAreRecordedOnceAndAgeOutWhenGone) {
    TargetComponent* t = Target("");
    ASSERT_TRUE(t->GetFlags() & TargetComponent::ON);
    hkpRigidBody* ball = Ball("ball");
    hkpRigidBody* brick = Ball("brick");
    t->Hit(ball, ball->getCollidable(), 1);
    t->Hit(brick, brick->getCollidable(), 5);
    EXPECT_TRUE(t->GetHitObjects().empty()) << "too slow, or not listed";
    t->Hit(ball, ball->getCollidable(), 3);
    t->Hit(ball, ball->getCollidable(), 3);
    ASSERT_EQ(t->GetHitObjects().size(), 1u);
    Frames(1);
    EXPECT_EQ(t->GetHitObjects()[0].processed, 1);
    t->Hit(ball, ball->getCollidable(), 3);
    EXPECT_EQ(t->GetHitObjects().size(), 1u);
    t->MarkGone(ball->getCollidable());
    Frames(4);
    EXPECT_EQ(t->GetHitObjects().size(), 1u);
    Frames(1);
    EXPECT_TRUE(t->GetHitObjects().empty());
    t->Hit(ball, ball->getCollidable(), 3);
    ASSERT_EQ(t->GetHitObjects().size(), 1u);
    EXPECT_EQ(t->GetHitObjects()[0].processed, 0) << "a new hit";
}

// A shot at a target that is off does nothing; at one that is on it sends the score message, even
// without a material; with hitOnce the target is off from the next update.
TEST_F(Targets, ShotsScoreOnlyWhileOn) {
    TargetComponent* t = Target(Int("hitOnce", 1));
    ComponentContainer* c = t->GetContainer();
    Send(c, "off");
    Frames(1);
    test_components::gLog.clear();
    t->Hit(nullptr, Cinder::Crc32("splash"), 0);
    EXPECT_EQ(Count("ear", "fire"), 0);
    Send(c, "on");
    Frames(1);
    t->Hit(nullptr, Cinder::Crc32("splash"), 0);
    EXPECT_EQ(Count("ear", "fire"), 1);
    Frames(1);
    EXPECT_FALSE(t->GetFlags() & TargetComponent::ON);
    EXPECT_EQ(t->GetPoints(), 7);
}

} // namespace

// Beams and streams: a laser's casts against bodies with attack listeners, and a water stream's
// particles, links and splash.
class Beams : public DamageObjects {
  protected:
    void SetUp() override {
        DamageObjects::SetUp();
        PersonSimMgr::Create();
        Arch("wall", Xc("l", "attacklistener",
                        Int("startOn", 1) + "<list name=\"attackTypes\"><item value=\"attack_laser\"/>"
                                            "<item value=\"attack_range\"/></list>") +
                         Health(""));
    }
    void TearDown() override {
        PersonSimMgr::Destroy();
        DamageObjects::TearDown();
    }
    // A laser at the origin facing +z; `extra` adds or overrides fields.
    LaserComponent* Laser(const std::string& extra) {
        const std::string name = Fresh("laser");
        Arch(name.c_str(),
             Xc("b", "laser",
                Int("startOn", 1) + Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") +
                    Float("range", 10) + Float("damage", 6) + Crc("attackTypeName", "attack_laser") + extra));
        return Get<LaserComponent>(Make(name.c_str()));
    }
    // A wall (a box of half size 0.3 and its shell, with an attack listener and 100 hit points) centred
    // at `at`.
    ComponentContainer* Wall(V_t at) {
        ComponentContainer* c = Make("wall", 0, 0, nullptr, At(at.x, at.y, at.z));
        Box(c, at, hkpMotion::MOTION_FIXED);
        return c;
    }
    WaterStreamComponent* Stream(const std::string& extra, Mtx_t at = At(0, 0, 0)) {
        const std::string name = Fresh("hose");
        Arch(name.c_str(), Xc("w", "waterstream",
                              Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") +
                                  Crc("collisionLayer", "layer_bullet") + Int("particleCount", 10) +
                                  Float("lifeTime", 1) + Float("speed", 10) + Float("damage", 6) + extra));
        ComponentContainer* c = Make(name.c_str(), 0, 0, nullptr, at);
        return Get<WaterStreamComponent>(c);
    }
    static int Alive(const WaterStreamComponent* w) {
        int n = 0;
        for (int i = 0; i < w->GetCount(); ++i)
            n += w->Particle(i).alive ? 1 : 0;
        return n;
    }
};

// An invisible beam (no mesh, no glow) hits nothing; with a glow it ends on the wall in front, offering
// the listener damage per second x frame time, and reaches its full range once switched off and on
// with the wall gone from its line.
TEST_F(Beams, AVisibleBeamEndsOnTheFirstBodyAndHurtsItsListener) {
    ComponentContainer* wall = Wall(V_t{{0, 0, 4}});
    auto* hp = Get<HealthComponent>(wall);
    LaserComponent* invisible = Laser("");
    Frames(1);
    EXPECT_FALSE(invisible->GetFlags() & LaserComponent::HIT);
    EXPECT_FLOAT_EQ(invisible->GetLength(), 10);
    EXPECT_FLOAT_EQ(hp->GetHP(), 100);

    LaserComponent* l = Laser(Crc("glowTexture", "glow") + Float("glowMinSize", 0.1f) +
                              Float("glowMaxSize", 0.5f) + Float("glowSizeLength", 8));
    Frames(30);
    EXPECT_TRUE(l->GetFlags() & LaserComponent::HIT);
    EXPECT_FALSE(l->GetFlags() & LaserComponent::HIT_PERSON);
    EXPECT_NEAR(l->GetLength(), 4 - 0.3f - kShell, 0.01f) << "the wall's near face";
    // 30 frames of 6 a second through the listener, at damagefactor 0.5.
    EXPECT_NEAR(hp->GetHP(), 100 - 0.5f * 6 * 30 / 60.0f, 0.01f);
    EXPECT_EQ(l->GetChild(), nullptr) << "a plain wall does not reflect";

    Send(l->GetContainer(), "off");
    Frames(1);
    EXPECT_FALSE(l->GetFlags() & LaserComponent::HIT);
    const float before = hp->GetHP();
    Frames(10);
    EXPECT_FLOAT_EQ(hp->GetHP(), before) << "off";
}

// The glow's half size: the minimum for a beam of length 0, growing linearly to the maximum at
// glowSizeLength and staying there.
TEST_F(Beams, TheGlowGrowsWithTheBeamsLength) {
    LaserComponent* l = Laser(Crc("glowTexture", "glow") + Float("glowMinSize", 0.1f) +
                              Float("glowMaxSize", 0.5f) + Float("glowSizeLength", 8));
    const struct { float length, size; } cases[] = {{0, 0.1f}, {4, 0.3f}, {8, 0.5f}, {20, 0.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(l->GlowSize(c.length), c.size, 1e-5f) << c.length;
}

// The first update after turning on emits one particle at once; links need two, so nothing is hit
// until the second emission. A wall ahead is then hit, its listener offered damage per second once per
// link and frame, and the splash stands at the hit nearest the nozzle.
TEST_F(Beams, AStreamHitsOnlyOnceItHasALinkAndSplashesNearestTheNozzle) {
    ComponentContainer* wall = Wall(V_t{{0, 0, 1.5f}});
    auto* hp = Get<HealthComponent>(wall);
    WaterStreamComponent* w = Stream(Float("drag", 0) + Float("spread", 0));
    Send(w->GetContainer(), "on");
    Frames(1);
    EXPECT_EQ(Alive(w), 1);
    EXPECT_FALSE(w->IsHit());
    int frames = 1;
    while (!w->IsHit() && frames < 60)
        Frames(1), ++frames;
    ASSERT_TRUE(w->IsHit()) << "the stream reaches the wall";
    EXPECT_GE(Alive(w), 2);
    EXPECT_LT(hp->GetHP(), 100.0f);
    const V_t& at = w->GetClosestHit();
    EXPECT_NEAR(at.z, 1.5f - 0.3f - kShell, 0.05f) << "the wall's near face";
    EXPECT_LT(std::fabs(at.x), 0.05f);
}

// Off and on again starts a new burst: the old and the new particles never form a link together.
TEST_F(Beams, TurningAStreamOffAndOnStartsANewBurst) {
    WaterStreamComponent* w = Stream(Float("drag", 0) + Float("spread", 0));
    Send(w->GetContainer(), "on");
    Frames(20);
    const int first = w->GetGroup();
    Send(w->GetContainer(), "off");
    Frames(3);
    Send(w->GetContainer(), "on");
    Frames(20);
    ASSERT_EQ(w->GetGroup(), first + 1);
    int across = 0, links = 0;
    for (int i = 0; i < w->GetCount(); ++i) {
        const WaterStreamParticle &a = w->Particle(i), &b = w->Particle((i + 1) % w->GetCount());
        if (w->IsLink(i)) {
            ++links;
            across += a.group != b.group;
        }
    }
    EXPECT_GT(links, 0);
    EXPECT_EQ(across, 0);
}

// The tube ends in a cap only where its burst ends: a stream left on (its oldest particles dead, their
// burst the same) is drawn in tube sections to its far end; a short burst, its next slot never used, is
// capped. The crossed ribbons go with each section whose near end has a live particle before it.
TEST_F(Beams, TheTubeIsCappedOnlyWhereItsBurstEnds) {
    // the pieces of the tube: sections (14-vertex strips) and caps (fans); and the ribbons' strips
    struct Pieces {
        int sections = 0, caps = 0, ribbons = 0;
    };
    auto draw = [](const WaterStreamComponent* w) {
        std::vector<WaterStreamComponent::Piece> tube, cross;
        w->TubePieces(0.1f, false, &tube);
        w->TubePieces(0.14f, true, &cross);
        Pieces n;
        for (const auto& p : tube) {
            n.sections += p.prim == GX_TRIANGLESTRIP && p.count == 14;
            n.caps += p.prim == GX_TRIANGLEFAN && p.count == 8;
        }
        for (const auto& p : cross)
            n.ribbons += p.prim == GX_TRIANGLESTRIP && p.count == 4;
        EXPECT_EQ(n.sections + n.caps, int(tube.size()));
        EXPECT_EQ(n.ribbons, int(cross.size()));
        return n;
    };
    auto links = [](const WaterStreamComponent* w, bool ribbon) {
        int n = 0;
        for (int i = 0; i < w->GetCount(); ++i)
            n += w->IsLink(i) && (!ribbon || w->Particle((i + w->GetCount() - 1) % w->GetCount()).alive);
        return n;
    };

    WaterStreamComponent* on = Stream(Float("drag", 0) + Float("spread", 0) + Float("width", 0.1f));
    Send(on->GetContainer(), "on");
    Frames(150);
    ASSERT_GT(links(on, false), 2);
    ASSERT_LT(Alive(on), on->GetCount()) << "the oldest particles have died";
    Pieces n = draw(on);
    EXPECT_EQ(n.caps, 0) << "the burst goes on past the last live particle";
    EXPECT_EQ(n.sections, links(on, false)) << "a section per link";
    EXPECT_EQ(n.ribbons, 2 * links(on, true)) << "two strips a link with a live particle before it";

    WaterStreamComponent* burst = Stream(Float("drag", 0) + Float("spread", 0) + Float("width", 0.1f));
    Send(burst->GetContainer(), "on");
    Frames(18); // three particles, two links
    Send(burst->GetContainer(), "off");
    ASSERT_EQ(links(burst, false), 2);
    n = draw(burst);
    EXPECT_EQ(n.caps, 1) << "the burst's end";
    EXPECT_EQ(n.sections, 1);
}

// With drag 0 and spread 0 a particle flies a parabola in the container's forward direction:
// z = speed t, y = -g t^2 / 2 (up to the step of the integration).
TEST_F(Beams, WithoutDragOrSpreadTheStreamIsAParabola) {
    WaterStreamComponent* w = Stream(Float("drag", 0) + Float("spread", 0));
    Send(w->GetContainer(), "on");
    Frames(1);
    const int head = w->GetHead();
    Frames(30);
    const WaterStreamParticle& p = w->Particle(head);
    ASSERT_TRUE(p.alive);
    const float t = 30 / 60.0f;
    EXPECT_NEAR(p.position.z, 10 * t, 1e-3f);
    EXPECT_NEAR(p.position.x, 0, 1e-5f);
    EXPECT_NEAR(p.position.y, -9.8f * t * t / 2, 0.1f);
    EXPECT_LT(p.position.y, 0.0f);
}

// "walldoom": on its message the wall's body leaves the world and the wall releases its own container
// (its last lock), as a wall whose listener tells it it is burnt through.
hkpRigidBody* gDoomedBody = nullptr;
class WallDoomComp : public BlockComponent<DoomParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("walldoom");
    WallDoomComp(int name, ComponentContainer* c, const void* params)
        : BlockComponent(name, c, params, kDoomRows, 1) {}
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override {
        if (!msg || u32(msg) != mParams.msg || !mpContainer) return;
        if (gDoomedBody && gDoomedBody->getWorld()) gDoomedBody->getWorld()->removeEntity(gDoomedBody);
        mpContainer->Release();
    }
};
LevelFactory<WallDoomComp> gWallDoomFact(WallDoomComp::kTypeId, sizeof(DoomParams), kDoomRows, 1);

// A wall that ends its own container when hit (its listener's hit message) while a beam or a stream
// is dealing the hit: both go on safely, the beam then reaching its full range.
TEST_F(Beams, AHitThatEndsTheWallItStrikesIsSurvived) {
    Arch("brittle", Xc("l", "attacklistener",
                       Int("startOn", 1) + Crc("hitMessage", "hit") +
                           "<list name=\"attackTypes\"><item value=\"attack_laser\"/><item "
                           "value=\"attack_range\"/></list>") +
                        Xc("d", "walldoom", Crc("msg", "hit")));
    for (int stream = 0; stream < 2; ++stream) {
        ComponentContainer* wall = Make("brittle", int(K("brittle_1")), 1, nullptr, At(0, 0, 1.5f));
        gDoomedBody = Box(wall, V_t{{0, 0, 1.5f}}, hkpMotion::MOTION_FIXED);
        LaserComponent* l = nullptr;
        WaterStreamComponent* w = nullptr;
        if (stream) {
            w = Stream(Float("drag", 0) + Float("spread", 0));
            Send(w->GetContainer(), "on");
        } else
            l = Laser(Crc("glowTexture", "glow"));
        Frames(40);
        ComponentContainerMgr::Update(1.0f / 60);
        EXPECT_EQ(ComponentContainerMgr::FindContainer(int(K("brittle_1"))), nullptr) << "the wall is gone";
        if (l) {
            EXPECT_FLOAT_EQ(l->GetLength(), 10);
        }
        if (w) {
            EXPECT_FALSE(w->IsHit());
        }
        ComponentContainerMgr::DestroyContainer((l ? l->GetContainer() : w->GetContainer()));
        gDoomedBody = nullptr;
    }
}

// "testmirror": a material table whose every surface reflects a laser.
struct MirrorTable {
    u32 count = 1;
    MaterialRecord record{0xf46769ceu, 0x8e84ce49u, 0, 1};
};
MirrorTable gMirrorTable;
MaterialPropertiesParams gMirrorParams{};
class MirrorComp : public MaterialPropertiesComponent {
  public:
    MirrorComp(int name, ComponentContainer* c, const void*)
        : MaterialPropertiesComponent(name, c, Params()) {}
    static MaterialPropertiesParams* Params() {
        gMirrorParams.materialproperties = Ptr32_Pack(&gMirrorTable);
        return &gMirrorParams;
    }
};
LevelFactory<MirrorComp> gMirrorFact(Cinder::Crc32("testmirror"), sizeof(u32), nullptr, 0);

// Lasers and persons: persons of the descriptors "foe" (enemies) and "friend" (the player's side)
// standing in the beam.
class Lasers : public Beams {
  protected:
    void SetUp() override {
        Beams::SetUp();
        DescMgr::Create(0x100000);
        PersonSimDesc_Register();
        CharacterDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="foe"><object proxylength="1" proxyradius="0.3"/><triggers group="enemies"/></person>
            <person name="friend"><object proxylength="1" proxyradius="0.3"/><triggers group="player"/></person>
            <character name="c0"/>
            </descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 3);
    }
    void TearDown() override {
        for (PersonSim* p : mPersons)
            PersonSimMgr::GetInstance()->ReleasePersonSim(p);
        Beams::TearDown();
        DescMgr::Destroy();
    }
    // A person standing in the beam's line at z (its body across the beam's height).
    PersonSim* Person(const char* desc, float z) {
        PersonSimMgr::PersonSimCreateParams params;
        params.Init(0, Cinder::Crc32(desc).Value(), Cinder::Crc32("c0").Value());
        const V_t at{{0, -0.5f, z}};
        PersonSim* p = PersonSimMgr::GetInstance()->GetPersonSimNonPhysical(&at, 0, params);
        EXPECT_NE(p, nullptr);
        if (p) mPersons.push_back(p);
        return p;
    }
    // A visible beam that may hurt enemies, telling its container "hit" for each person coming into it.
    LaserComponent* EnemyLaser() {
        LaserComponent* l = Laser(Crc("glowTexture", "glow") + Crc("hitMessage", "hit"));
        l->SetAffectedFactions(TriggerMgr::ParseCollisionFilterStr("enemies"));
        return l;
    }
    std::vector<PersonSim*> mPersons;
};

// The beam ends without harm on its owner and on a person of a side it may not hurt: it hits there,
// but hurts nobody and tells nothing.
TEST_F(Lasers, ABeamEndsHarmlesslyOnItsOwnerOrAPersonItMayNotHurt) {
    for (const bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "its owner" : "a friend");
        test_components::gLog.clear();
        PersonSim* p = Person(owner ? "foe" : "friend", 3);
        ASSERT_NE(p, nullptr);
        const float health = p->mfHealth;
        LaserComponent* l = EnemyLaser();
        if (owner) l->SetPersonOwner(p);
        Frames(10);
        EXPECT_TRUE(l->GetFlags() & LaserComponent::HIT);
        EXPECT_FALSE(l->GetFlags() & LaserComponent::HIT_PERSON);
        EXPECT_NEAR(l->GetLength(), 3 - 0.3f, 0.01f) << "ends at the person";
        EXPECT_FLOAT_EQ(p->mfHealth, health);
        EXPECT_EQ(Count("ear", "hit"), 0);
        ComponentContainerMgr::DestroyContainer(l->GetContainer());
        PersonSimMgr::GetInstance()->ReleasePersonSim(p);
        mPersons.clear();
    }
}

// A person it may hurt is hurt every frame, but the hit message comes once as the person steps into
// the beam, and once more only after stepping out and in again.
TEST_F(Lasers, APersonComingIntoTheBeamIsToldOnce) {
    PersonSim* p = Person("foe", 3);
    ASSERT_NE(p, nullptr);
    const float health = p->mfHealth;
    LaserComponent* l = EnemyLaser();
    Frames(20);
    EXPECT_TRUE(l->GetFlags() & LaserComponent::HIT_PERSON);
    EXPECT_LT(p->mfHealth, health);
    EXPECT_EQ(Count("ear", "hit"), 1);
    p->mvPos.x = 5; // out of the beam
    Frames(2);
    EXPECT_FALSE(l->GetFlags() & LaserComponent::HIT);
    p->mvPos.x = 0;
    Frames(5);
    EXPECT_EQ(Count("ear", "hit"), 2);
}

// A person still in the beam after a frame in which the beam was off, or ended on its owner in front, is
// not new: the message came once in all.
TEST_F(Lasers, APersonStillInTheBeamAfterAFrameOffOrBehindItsOwnerIsNotToldAgain) {
    for (const bool viaOwner : {false, true}) {
        SCOPED_TRACE(viaOwner ? "its owner in front" : "off for a frame");
        test_components::gLog.clear();
        ASSERT_NE(Person("foe", 3), nullptr);
        PersonSim* owner = viaOwner ? Person("friend", 1.5f) : nullptr;
        LaserComponent* l = EnemyLaser();
        if (owner) {
            l->SetPersonOwner(owner);
            owner->mvPos.x = 5; // out of the line
        }
        Frames(10);
        ASSERT_EQ(Count("ear", "hit"), 1);
        if (owner) {
            owner->mvPos.x = 0;
            Frames(1);
            EXPECT_FALSE(l->GetFlags() & LaserComponent::HIT_PERSON) << "ends on its owner";
            owner->mvPos.x = 5;
        } else {
            Send(l->GetContainer(), "off");
            Frames(1);
            Send(l->GetContainer(), "on");
        }
        Frames(10);
        EXPECT_TRUE(l->GetFlags() & LaserComponent::HIT_PERSON);
        EXPECT_EQ(Count("ear", "hit"), 1);
        ComponentContainerMgr::DestroyContainer(l->GetContainer());
        for (PersonSim* p : mPersons)
            PersonSimMgr::GetInstance()->ReleasePersonSim(p);
        mPersons.clear();
    }
}

// Shielded persons take the beam without stopping it, even standing close enough to overlap: it goes
// through both to the wall behind and burns it, and each is told once.
TEST_F(Lasers, AbsorbingPersonsLetTheBeamThroughToWhatIsBehind) {
    ComponentContainer* wall = Wall(V_t{{0, 0, 6}});
    auto* hp = Get<HealthComponent>(wall);
    for (const float z : {2.0f, 2.4f}) {
        PersonSim* p = Person("foe", z);
        ASSERT_NE(p, nullptr);
        p->mnShieldFlags |= 2;
    }
    LaserComponent* l = EnemyLaser();
    Frames(20);
    EXPECT_NEAR(l->GetLength(), 6 - 0.3f - kShell, 0.01f) << "on the wall";
    EXPECT_LT(hp->GetHP(), 100.0f);
    EXPECT_EQ(Count("ear", "hit"), 2) << "once each";
}

// Between two mirrors the beam reflects back and forth, but only four times: five beams in all. With
// a mirror gone the reflections go too.
TEST_F(Lasers, ReflectionsStopFourDeep) {
    Arch("mirror", Xc("m", "testmirror", ""));
    ComponentContainer* front = Make("mirror", 0, 0, nullptr, At(0, 0, 4));
    Box(front, V_t{{0, 0, 4}}, hkpMotion::MOTION_FIXED);
    ComponentContainer* back = Make("mirror", 0, 0, nullptr, At(0, 0, -4));
    Box(back, V_t{{0, 0, -4}}, hkpMotion::MOTION_FIXED);
    LaserComponent* l = Laser(Crc("glowTexture", "glow"));
    Frames(10);
    int beams = 1;
    const LaserComponent* b = l;
    for (; b->GetChild(); b = b->GetChild())
        ++beams;
    EXPECT_EQ(beams, 5);
    EXPECT_EQ(b->GetDepth(), LaserComponent::kMaxDepth);
    ASSERT_NE(l->GetChild(), nullptr);
    EXPECT_LT(l->GetChild()->GetMtx()->m[2][2], -0.99f) << "the first reflection goes back";
    for (hkpRigidBody* body : {mBodies[0]->body, mBodies[1]->body})
        HavokPhysics::GetWorld()->removeEntity(body);
    Frames(1);
    EXPECT_EQ(l->GetChild(), nullptr);
}

// The trigger tags: rumble by distance, an off camera shake telling nothing and keeping its state
// across a save, a point of interest's squared look range.
TEST_F(DamageObjects, TriggerTagsCarryWhatTheirReadersAsk) {
    Arch("hum",
         Trigger(10, true) +
             Xc("r", "rumble", Float("innerradius", 2) + Float("outerradius", 10) + Float("strength", 0.8f)));
    auto* r = Get<RumbleComponent>(Make("hum"));
    const struct { float d, s; } cases[] = {{1, 0.8f}, {6, 0.4f}, {10, 0}, {12, 0}};
    for (const auto& c : cases) {
        const V_t at{{c.d, 0, 0}};
        EXPECT_NEAR(r->CalculateRumbleStrength(&at), c.s, 1e-5f) << c.d;
    }
    r->Params().outerradius = 2;
    const V_t in{{2, 0, 0}}, out{{2.01f, 0, 0}};
    EXPECT_FLOAT_EQ(r->CalculateRumbleStrength(&in), 0.8f) << "equal radii: full up to them";
    EXPECT_FLOAT_EQ(r->CalculateRumbleStrength(&out), 0) << "and nothing beyond";

    Arch("quake",
         Trigger(10, true) + Xc("s", "camerashake",
                                Int("startOn", 1) + Crc("turnOnMessage", "on") +
                                    Crc("turnOffMessage", "off") + Float("time", 2) + Float("strength", 3)));
    ComponentContainer* q = Make("quake");
    auto* s = Get<CameraShakeComponent>(q);
    EXPECT_FLOAT_EQ(s->GetStrength(), 3);
    Send(q, "off");
    EXPECT_FLOAT_EQ(s->GetStrength(), 0);
    EXPECT_FLOAT_EQ(s->GetTime(), 0);
    u8 saved[4];
    s->PersistenceSave(saved);
    auto* other = Get<CameraShakeComponent>(Make("quake"));
    other->PersistenceReset();
    EXPECT_TRUE(other->IsOn());
    other->PersistenceLoad(saved);
    EXPECT_FALSE(other->IsOn()) << "the off state is kept";
    EXPECT_TRUE(Get<TriggerComponent>(q)->CommittedMask() &
                u32(TriggerMgr::ParseCollisionFilterStr("camerashake")));

    Arch("look", Trigger(5, true) + Xc("p", "pointofinterest", Float("lookRange", 4)));
    auto* p = Get<PointOfInterestComponent>(Make("look"));
    EXPECT_FLOAT_EQ(p->GetLookRangeSq(), 16);
}

// An object that only listens for attacks still keeps its world matrix current each frame: a moved
// container (and the children placed from it) is where its local matrix says.
TEST_F(DamageObjects, AnAttackListenersObjectKeepsItsWorldMatrixCurrent) {
    Archetypes("<archetype name=\"switch\">" + Xc("a", "attacklistener", Int("startOn", 1)) + "</archetype>");
    ComponentContainer* c = Make("switch", 0, 0, nullptr, At(1, 0, 0));
    c->EnableMovable();
    const Mtx_t moved = At(4, 2, 0);
    c->SetLocalMtx(&moved);
    c->ClearMtxSetFlag();
    Frames(1);
    EXPECT_NEAR(c->GetCompMtx()->m[3][0], 4, 1e-5f);
    EXPECT_NEAR(c->GetCompMtx()->m[3][1], 2, 1e-5f);
}

// Particle attacks: the phantoms ride groups of the live particles. A continuous stream read as 40
// positions (one of each age band of a second's life) cut among 4 phantoms gives groups of 10 and four
// phantoms at the groups' averages; after "stop" the phantoms follow the remaining particles from the oldest
// end; with no particles every phantom is parked at (0, -100, 0).
TEST_F(DamageObjects, ParticleAttackPhantomsRideTheParticleGroups) {
    Arch("sparks", Xc("p", "paramparticles",
                      Crc("startmessage", "start") + Crc("stopmessage", "stop") + Int("continuous", 1) +
                          Int("max", 40) + Float("emitrate", 40) + Float("speed", 2) + Float("size_w", 0.2f) +
                          Float("growth_w", 0.4f)));
    Arch("spark", Xc("a", "attackphantom",
                     Crc("turnOnMessage", "#a9c0d611") + Float("damage", 1) + Float("radius", 0.1f) +
                         Crc("attackTypeName", "attack_magic") + Crc("collisionLayer", "layer_phantom")));
    Arch("breath", Xc("b", "particleattack",
                      Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") + Float("radiusScale", 2) +
                          Int("phantomCount", 14) + Float("startTime", 0) + Float("endTime", -1) +
                          Crc("effect", "sparks") + Crc("phantomArchetype", "spark")));
    ComponentContainer* c = Make("breath");
    auto* a = Get<ParticleAttackComponent>(c);
    EXPECT_EQ(a->NumPhantoms(), 10) << "at most ten";
    Frames(1);
    for (int i = 0; i < a->NumPhantoms(); ++i) {
        EXPECT_FALSE(a->GetPhantom(i).active);
        EXPECT_FLOAT_EQ(a->GetPhantom(i).container->GetLocalMtx()->m[3][1], -100) << "parked";
    }
    // Radii grow linearly from radiusScale x the start size for the first phantom.
    EXPECT_FLOAT_EQ(a->GetPhantom(0).radius, 2 * 0.2f);
    EXPECT_FLOAT_EQ(a->GetPhantom(5).radius, 2 * (0.2f + 5 * 1.0f * 0.4f / 10));
}

TEST_F(DamageObjects, ParticleAttackGroupsOfTenForFourPhantoms) {
    Arch("sparks4",
         Xc("p", "paramparticles",
            Crc("startmessage", "start") + Crc("stopmessage", "stop") + Int("continuous", 1) +
                Int("max", 60) + Float("emitrate", 60) + Float("speed", 2) + Float("size_w", 0.2f)));
    Arch("spark4", Xc("a", "attackphantom",
                      Crc("turnOnMessage", "#a9c0d611") + Float("damage", 1) + Float("radius", 0.1f) +
                          Crc("attackTypeName", "attack_magic") + Crc("collisionLayer", "layer_phantom")));
    Arch("breath4", Xc("b", "particleattack",
                       Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") + Float("radiusScale", 1) +
                           Int("phantomCount", 4) + Float("startTime", 0) + Float("endTime", -1) +
                           Crc("effect", "sparks4") + Crc("phantomArchetype", "spark4")));
    ComponentContainer* c = Make("breath4");
    auto* a = Get<ParticleAttackComponent>(c);
    Send(c, "on");
    EXPECT_TRUE(a->IsEmitting());
    Frames(91); // the stream is full: a particle in each fortieth of the second and more
    ASSERT_NE(a->GetParticles(), nullptr);
    a->UpdatePhantoms();
    V_t pos[40];
    ASSERT_EQ(a->GetParticles()->GetParticlePositionList(pos, 40), 40);
    for (int g = 0; g < 4; ++g) {
        float z = 0;
        for (int k = 0; k < 10; ++k)
            z += pos[g * 10 + k].z;
        EXPECT_TRUE(a->GetPhantom(g).active) << g;
        EXPECT_NEAR(a->GetPhantom(g).position.z, z / 10, 1e-4f) << g;
        EXPECT_NEAR(a->GetPhantom(g).container->GetLocalMtx()->m[3][2], z / 10, 1e-4f) << g;
    }
    EXPECT_LT(a->GetPhantom(0).position.z, a->GetPhantom(3).position.z) << "youngest first";
    EXPECT_TRUE(a->GetPhantom(0).phantom->isOn()) << "switched on by the attack";

    // Stopped: the groups come from the oldest end, only phantoms above P - m carry one.
    Send(c, "off");
    Frames(12);
    a->UpdatePhantoms();
    const int n = a->GetParticles()->GetParticlePositionList(pos, 40);
    ASSERT_GT(n, 10);
    ASSERT_LT(n, 40);
    const int k = int(float(n) / 4 + 0.5f), m = n / k;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a->GetPhantom(i).active != 0, i > 4 - m) << i;
    EXPECT_GT(a->GetPhantom(3).position.z, 1.5f) << "the oldest group leads";
    EXPECT_TRUE(a->GetPhantom(0).phantom->isOn()) << "the phantoms stay on";
    Frames(90);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a->GetPhantom(i).container->GetLocalMtx()->m[3][1], -100)
            << "parked when all are gone";
}

// Times far past the particles' life: a start before every particle takes them from the youngest, an
// end after every particle up to the oldest, and a start after every particle carries no phantom.
TEST_F(DamageObjects, ParticleAttackTimesPastTheLifeStopAtItsEnds) {
    Arch("sparksfar", Xc("p", "paramparticles",
                         Crc("startmessage", "start") + Crc("stopmessage", "stop") + Int("continuous", 1) +
                             Int("max", 60) + Float("emitrate", 60) + Float("speed", 2)));
    Arch("sparkfar", Xc("a", "attackphantom",
                        Crc("turnOnMessage", "#a9c0d611") + Float("damage", 1) + Float("radius", 0.1f) +
                            Crc("attackTypeName", "attack_magic") + Crc("collisionLayer", "layer_phantom")));
    const struct {
        const char* name;
        float start, end;
        bool carried;
    } cases[] = {{"breathearly", -3e38f, 3e38f, true},
                 {"breathlate", 0, 3e38f, true},
                 {"breathnever", 3e38f, 3e38f, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Arch(t.name, Xc("b", "particleattack",
                        Crc("turnOnMessage", "on") + Int("phantomCount", 4) + Float("startTime", t.start) +
                            Float("endTime", t.end) + Crc("effect", "sparksfar") +
                            Crc("phantomArchetype", "sparkfar")));
        ComponentContainer* c = Make(t.name);
        auto* a = Get<ParticleAttackComponent>(c);
        Send(c, "on");
        Frames(91);
        a->UpdatePhantoms();
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(a->GetPhantom(g).active != 0, t.carried) << g;
    }
}

// A hit effect still playing when the world goes: the teardown deletes it (the newest first) before its
// attacker, whose phantom's end then takes it off the listener's list: the deleted effect is neither
// stopped nor released, and its slot is free again.
TEST_F(DamageObjects, AHitEffectDeletedBeforeItsPhantomEndsIsLetGo) {
    Arch("spark", "");
    ComponentContainer* effect = Make("spark"); // locked, as the listener makes it
    ASSERT_NE(effect, nullptr);
    AttackPhantomListener listener;
    auto* phantom = reinterpret_cast<hkpSimpleShapePhantom*>(uintptr_t(0x1000)); // compared only
    listener.mHitEffects[listener.mnNumHitEffects++] = {effect, phantom};
    ComponentContainerMgr::DestroyContainer(effect);
    EXPECT_EQ(listener.mHitEffects[0].mpEffect.Get(), nullptr);
    listener.RemoveHitEffect(phantom);
    EXPECT_EQ(listener.mnNumHitEffects, 0);
}
