// Zones and their properties on a person's zone body moving through zone phantoms (the smallest
// zone deciding per property kind), person event boxes, vision and first-person listeners.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "host/soundkit/soundkit_host.h"
#include "core/dataset.h"
#include "core/stream/rom_instance_str.h"
#include "player/person_events.h"
#include "objects/zone_component.h"
#include "objects/zone_list.h"
#include "objects/zone_properties.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "render/render_mgr.h"
#include "sound/sound_mgr.h"
#include "tests/objects/level_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tests/support/report_capture.h"
#include "tests/support/sound_env.h"
#include "tests/support/sound_mgr_scope.h"

#include <limits>

namespace {
// A zone (or event box) placed from an instance record whose header carries its box, made from the
// archetype at pos.
ComponentContainer* Placed(const char* name, const char* archetype, V_t pos, V_t half) {
    static int sets = 0;
    RomInstanceWriter w;
    w.key = Cinder::Crc32(name).Value();
    w.archetype = Cinder::Crc32(archetype).Value();
    w.position = {pos.x, pos.y, pos.z};
    w.zoneSize = 8 * half.x * half.y * half.z;
    w.zoneMin = {-half.x, -half.y, -half.z};
    w.zoneMax = {half.x, half.y, half.z};
    DatasetWriter ds;
    ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    EXPECT_NE(ComponentTest::Streams()->LoadDataset("zone" + std::to_string(++sets), ds.Build()), nullptr);
    RomInstanceStr* entry = RomInstanceStr::Create(w.key, 0, 0);
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, entry, 0, 1, nullptr);
    entry->Delete(0);
    return c;
}
} // namespace

class ZoneTest : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        HavokPhysics::Create(5000, -9.8f);
        RenderMgr_ResetFogSets();
        for (const char* n : {"ear", "on", "off", "hit", "leave", "seen", "lost", "ping"})
            K(n);
        Archetypes(R"(<archetype name="fogbig"><component name="z" type="zone"><int name="startOn" value="1"/>
            <crc32 name="onMessage" value="on"/><crc32 name="offMessage" value="off"/></component>
            <component name="f" type="fogzone"><int name="startOn" value="1"/><float name="start" value="20"/>
            <float name="End" value="100"/><int name="color" value="255"/></component>
            <component name="w" type="windzone"><float name="force" value="3"/></component></archetype>
            <archetype name="fogsmall"><component name="z" type="zone"><int name="startOn" value="1"/>
            <crc32 name="offMessage" value="off"/></component>
            <component name="f" type="fogzone"><int name="startOn" value="1"/><float name="start" value="5"/>
            <float name="End" value="50"/></component></archetype>
            <archetype name="box"><component name="b" type="personeventbox"><int name="startOn" value="1"/>
            <crc32 name="hitMessage" value="hit"/><crc32 name="leaveMessage" value="leave"/></component>
            <component name="ear" type="testcomp"/></archetype>
            <archetype name="oncebox"><component name="b" type="personeventbox"><int name="startOn" value="1"/>
            <int name="once" value="1"/>
            <crc32 name="hitMessage" value="hit"/><crc32 name="leaveMessage" value="leave"/></component>
            <component name="ear" type="testcomp"/></archetype>)");
        mPerson.mnPlayer = 1;
    }
    void TearDown() override {
        for (hkpRigidBody* b : mBodies) {
            if (b->getWorld()) b->getWorld()->removeEntity(b);
            b->removeReference();
        }
        for (ZoneList* l : mLists)
            delete l;
        ComponentContainerMgr::Flush();
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        HavokPhysics::Destroy();
        LevelTest::TearDown();
    }
    // A person's zone body at x (with the person's zone list), in the world.
    hkpRigidBody* Body(float x, PersonSim* person) {
        auto* sphere = new hkpSphereShape(0.3f);
        const V_t at{{x, 0, 0}};
        const Q_t none{0, 0, 0, 1};
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, &none,
                                                        HavokPhysics::GetCollisionFilter(LAYER_TRIGGER_PLAYER, 0),
                                                        hkpMotion::MOTION_KEYFRAMED, nullptr, nullptr, nullptr);
        sphere->removeReference();
        if (person) mLists.push_back(new ZoneList(b, person));
        HavokPhysics::GetWorld()->addEntity(b, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        mBodies.push_back(b);
        return b;
    }
    static void MoveTo(hkpRigidBody* b, float x) {
        b->setPosition(hkVector4(x, 0, 0));
        HavokPhysics::Update(1.0f / 60);
    }
    static float FogStart() { return gFogSets[0].targetStart; }

    PersonSim mPerson;
    std::vector<hkpRigidBody*> mBodies;
    std::vector<ZoneList*> mLists;
};

// The smallest zone decides each kind; leaving re-applies the larger one; leaving all restores defaults.
TEST_F(ZoneTest, TheSmallestZoneDecidesEachKindAndLeavingAllRestoresTheDefaults) {
    ComponentContainer* big = Placed("big", "fogbig", V_t{{0, 0, 0}}, V_t{{10, 5, 10}});
    Placed("small", "fogsmall", V_t{{5, 0, 0}}, V_t{{2, 5, 2}});
    ASSERT_NE(big, nullptr);
    hkpRigidBody* body = Body(-20, &mPerson);
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(FogStart(), 10) << "outside: the default";
    MoveTo(body, -5);
    EXPECT_EQ(FogStart(), 20) << "the big zone's fog";
    EXPECT_NE(mPerson.mpWindZone, nullptr) << "and its wind";
    MoveTo(body, 5);
    EXPECT_EQ(FogStart(), 5) << "the small zone's fog wins";
    EXPECT_NE(mPerson.mpWindZone, nullptr) << "the wind still comes from the big zone";
    EXPECT_EQ(mLists[0]->count, 2);
    MoveTo(body, -5);
    EXPECT_EQ(FogStart(), 20) << "back to the big zone's, not the default";
    // The big zone switched off with its message while the person is inside: the defaults come back.
    Send(big, "off");
    EXPECT_EQ(FogStart(), 10);
    EXPECT_EQ(gFogSets[0].targetEnd, 400);
    EXPECT_EQ(mPerson.mpWindZone, nullptr);
    Send(big, "on");
    EXPECT_EQ(FogStart(), 20) << "on again: the person inside is in it again";
    MoveTo(body, -20);
    EXPECT_EQ(FogStart(), 10);
    EXPECT_EQ(mLists[0]->count, 0);
}

// A zone deleted while a person is inside takes its properties back; the properties never outlive it.
TEST_F(ZoneTest, ADeletedZoneLeavesThePersonsInsideWithTheirDefaults) {
    ComponentContainer* big = Placed("big", "fogbig", V_t{{0, 0, 0}}, V_t{{10, 5, 10}});
    Body(0, &mPerson);
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(FogStart(), 20);
    ComponentContainerMgr::DestroyContainer(big);
    EXPECT_EQ(FogStart(), 10);
    EXPECT_EQ(mPerson.mpWindZone, nullptr);
    EXPECT_EQ(mLists[0]->count, 0);
}

TEST_F(ZoneTest, AnEventBoxSendsOneHitForItsFirstOccupantAndOneLeaveForItsLast) {
    ComponentContainer* box = Placed("box1", "box", V_t{{0, 0, 0}}, V_t{{2, 2, 2}});
    ComponentContainer* once = Placed("box2", "oncebox", V_t{{20, 0, 0}}, V_t{{2, 2, 2}});
    Frames(1); // the phantoms are made
    hkpRigidBody* a = Body(-10, nullptr);
    hkpRigidBody* b = Body(-10, nullptr);
    auto step = [](hkpRigidBody* body, float x) {
        MoveTo(body, x);
        Frames(1);
    };
    step(a, 0);
    EXPECT_EQ(Count("ear", "hit"), 1);
    step(b, 0);
    EXPECT_EQ(Count("ear", "hit"), 1) << "already occupied";
    step(a, -10);
    EXPECT_EQ(Count("ear", "leave"), 0) << "one is still inside";
    step(b, -10);
    EXPECT_EQ(Count("ear", "leave"), 1);
    // With once: the second occupation after a reset sends nothing.
    test_components::gLog.clear();
    for (int i = 0; i < 2; ++i) {
        step(a, 20);
        step(a, 40);
    }
    EXPECT_EQ(Count("ear", "hit"), 1);
    EXPECT_EQ(Count("ear", "leave"), 1);
    (void)box;
    (void)once;
}

// A plain box is on the event box layer the players' bodies meet; a box for a named person is on the one
// the other persons' bodies meet, and of those only the named person's counts. So an enemy never sets
// off a plain box (the rail pad's), and the hero never a named one.
TEST_F(ZoneTest, APlainBoxHearsOnlyPlayersAndANamedBoxOnlyItsPerson) {
    for (const char* n : {"plain", "forguard", "forhero", "guard", "thug"})
        K(n);
    Arch("plainbox", R"(<component name="b" type="personeventbox"><int name="startOn" value="1"/>
        <crc32 name="hitMessage" value="hit"/></component>)", "plain");
    Arch("guardbox", R"(<component name="b" type="personeventbox"><int name="startOn" value="1"/>
        <int name="namedOnly" value="1"/><crc32 name="actorname" value="guard"/>
        <crc32 name="hitMessage" value="hit"/></component>)", "forguard");
    Arch("herobox", R"(<component name="b" type="personeventbox"><int name="startOn" value="1"/>
        <int name="namedOnly" value="1"/><crc32 name="actorname" value="player"/>
        <crc32 name="hitMessage" value="hit"/></component>)", "forhero");
    Placed("plain1", "plainbox", V_t{{0, 0, 0}}, V_t{{2, 2, 2}});
    Placed("guard1", "guardbox", V_t{{20, 0, 0}}, V_t{{2, 2, 2}});
    Placed("hero1", "herobox", V_t{{40, 0, 0}}, V_t{{2, 2, 2}});
    Frames(1); // the phantoms are made

    struct Case {
        const char* who;
        u32 layer;
        const char* name;
        bool plain, forGuard, forHero;
    };
    const Case cases[] = {
        {"the hero's zone body", LAYER_TRIGGER_PLAYER, "player", true, false, false},
        {"the hero's motion body", LAYER_PLAYER, "player", true, false, false},
        {"the guard's zone body", LAYER_TRIGGER_AI, "guard", false, true, false},
        {"the guard's motion body", LAYER_AI, "guard", false, true, false},
        {"the guard passing through the player", LAYER_AI_NOPLAYER, "guard", false, true, false},
        {"another enemy", LAYER_TRIGGER_AI, "thug", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        auto* sphere = new hkpSphereShape(0.3f);
        const V_t at{{-10, 0, 0}};
        const Q_t none{0, 0, 0, 1};
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, &none, HavokPhysics::GetCollisionFilter(c.layer, 0),
                                                        hkpMotion::MOTION_KEYFRAMED, nullptr, nullptr, nullptr);
        sphere->removeReference();
        HavokPhysics::SetObjectName(b, int(K(c.name)));
        HavokPhysics::GetWorld()->addEntity(b, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        mBodies.push_back(b);
        test_components::gLog.clear();
        for (float x : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f}) { // through each box and out again
            MoveTo(b, x);
            Frames(1);
        }
        EXPECT_EQ(Count("plain", "hit"), c.plain ? 1 : 0) << "the plain box";
        EXPECT_EQ(Count("forguard", "hit"), c.forGuard ? 1 : 0) << "the box for the guard";
        EXPECT_EQ(Count("forhero", "hit"), c.forHero ? 1 : 0) << "the box named for the hero";
        b->getWorld()->removeEntity(b);
    }
}

TEST_F(ZoneTest, AFirstPersonListenerTriggersAgainOnlyAfterItsDelay) {
    Archetypes(R"(<archetype name="fpi"><component name="l" type="fpilistener"><int name="listening" value="1"/>
        <float name="delay" value="2"/><crc32 name="message" value="ping"/></component>
        <component name="ear" type="testcomp"/></archetype>)");
    ComponentContainer* c = Make("fpi");
    auto* l = Get<FPIListenerComponent>(c);
    for (int frame = 0; frame < 5 * 60; ++frame) { // hit every frame for five seconds
        l->Hit();
        Frames(1);
    }
    EXPECT_EQ(Count("ear", "ping"), 3) << "at 0, 2 and 4 seconds";
}

// Zone boxes and sizes come from the placed instance: numbers that are not finite keep the zone off.
TEST_F(ZoneTest, AZoneWhoseInstanceBoxIsNotANumberStaysOffWithAReport) {
    ReportCapture reports;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ComponentContainer* bad = Placed("bad", "fogbig", V_t{{0, 0, 0}}, V_t{{nan, 5, 10}});
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(Get<ZoneComponent>(bad)->IsOn());
    EXPECT_NE(gReports.find("stays off"), std::string::npos) << gReports;
    Body(0, &mPerson);
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(FogStart(), 10) << "nothing applied";
}

// Each property reaches the persons it is for: the ambient sound players, the fog player one, the
// rest every person; its defaults take it back. Fog and mirror zones switched off apply their
// defaults, an ambient sound zone switched off changes nothing.
TEST_F(ZoneTest, EachPropertyReachesThePersonsItIsForAndItsDefaultsTakeItBack) {
    Arch("puff", "");
    Archetypes(R"(<archetype name="props"><component name="z" type="zone"><int name="startOn" value="1"/></component>
        <component name="s" type="ambientsoundzone"><int name="startOn" value="1"/><crc32 name="Sound" value="drone"/></component>
        <component name="d" type="damagezone"><float name="damage" value="5"/><float name="delay" value="2"/></component>
        <component name="e" type="environmentzone"><crc32 name="breathparticles" value="puff"/></component>
        <component name="m" type="mirrorzone"><int name="startOn" value="1"/></component>
        <component name="w" type="windzone"><float name="force" value="3"/></component>
        <component name="f" type="fogzone"><int name="startOn" value="1"/><float name="start" value="20"/>
        <float name="End" value="100"/></component></archetype>
        <archetype name="propsoff"><component name="z" type="zone"><int name="startOn" value="1"/></component>
        <component name="s" type="ambientsoundzone"><crc32 name="Sound" value="hum"/></component>
        <component name="m" type="mirrorzone"/>
        <component name="f" type="fogzone"><float name="start" value="30"/></component></archetype>)");
    ComponentContainer* on = Make("props");
    ComponentContainer* off = Make("propsoff");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    auto props = [](ComponentContainer* c) {
        std::vector<ZonePropertiesComponent*> out;
        for (const char* n : {"s", "d", "e", "m", "w", "f"})
            if (Component* x = c->GetComponentByName(int(K(n)))) out.push_back(static_cast<ZonePropertiesComponent*>(x));
        return out;
    };
    auto* mirror = Get<MirrorZoneComponent>(on);
    auto* wind = Get<WindZoneComponent>(on);
    const struct {
        int player;
        bool sound, fog;
    } cases[] = {{1, true, true}, {2, true, false}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        RenderMgr_ResetFogSets();
        PersonSimDesc desc{};
        desc.hurtbyzones = 1;
        PersonSim p;
        p.mpDesc = &desc;
        p.mnPlayer = c.player;
        for (ZonePropertiesComponent* z : props(on))
            z->UpdatePersonSim(&p);
        EXPECT_EQ(u32(p.mnAmbientSound), c.sound ? K("drone") : 0u);
        EXPECT_EQ(p.mfDamageZoneDamage, 5.0f);
        EXPECT_EQ(p.mfDamageZonePeriod, 2.0f);
        EXPECT_EQ(u32(p.mnBreathParticles), K("puff"));
        EXPECT_EQ(p.mpMirrorZone, mirror);
        EXPECT_EQ(p.mpWindZone, wind);
        EXPECT_EQ(FogStart(), c.fog ? 20.0f : 10.0f);
        // Switched-off zones: the mirror and the fog go back to their defaults, the sound stays.
        for (ZonePropertiesComponent* z : props(off))
            z->UpdatePersonSim(&p);
        EXPECT_EQ(u32(p.mnAmbientSound), c.sound ? K("drone") : 0u);
        EXPECT_EQ(p.mpMirrorZone, nullptr);
        EXPECT_EQ(FogStart(), 10.0f);
        for (ZonePropertiesComponent* z : props(on))
            z->UpdatePersonSim(&p);
        for (ZonePropertiesComponent* z : props(on))
            z->SetPersonSimDefaults(&p);
        EXPECT_EQ(p.mnAmbientSound, 0);
        EXPECT_EQ(p.mfDamageZoneDamage, 0.0f);
        EXPECT_EQ(p.mnBreathParticles, 0);
        EXPECT_EQ(p.mpMirrorZone, nullptr);
        EXPECT_EQ(p.mpWindZone, nullptr);
        EXPECT_EQ(FogStart(), 10.0f);
        EXPECT_EQ(gFogSets[0].targetEnd, 400.0f);
    }
}

namespace {
ComponentListHeader gBankGroups = {1, {0x5151u}}; // a group no bank lists: its request is dropped and told

// A bare container holding the components it is given.
class BankBox : public ComponentContainer {
  public:
    BankBox() : ComponentContainer(&Identity(), nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {}
    ~BankBox() override {
        for (Component* c : mComponents)
            delete c;
    }
    u32 GetNumComponents() override { return u32(mComponents.size()); }
    Component* GetComponent(unsigned i) override { return i < mComponents.size() ? mComponents[i] : nullptr; }
    static const Mtx_t& Identity() {
        static const Mtx_t m = [] {
            Mtx_t i;
            PSMTX44Identity(&i);
            return i;
        }();
        return m;
    }
    std::vector<Component*> mComponents;
};
class MessageLog : public Component {
  public:
    explicit MessageLog(ComponentContainer* c) : Component(0, c) {}
    void Message(int msg) override { log.push_back(u32(msg)); }
    std::vector<u32> log;
};
// A box with a message log and a sound bank zone.
struct BankZone {
    explicit BankZone(const SoundBankZoneParams* params)
        : log(new MessageLog(&box)), zone(new SoundBankZoneComponent(0, &box, params)) {
        box.mComponents = {log, zone};
    }
    BankBox box;
    MessageLog* log;
    SoundBankZoneComponent* zone;
};
} // namespace

// Every live sound bank zone sends its loaded message when its groups are in, however many there are.
TEST(SoundBankZoneTest, EveryLiveZoneSendsItsLoadedMessage) {
    SoundMgrScope scope;
    ReportCapture reports; // the group is listed by no bank
    SoundBankZoneParams params{};
    params.loadedmessage = 0x1234567u;
    params.eventgroups = &gBankGroups;
    std::vector<std::unique_ptr<BankZone>> zones;
    for (int i = 0; i < 70; ++i) {
        zones.push_back(std::make_unique<BankZone>(&params));
        zones.back()->zone->LoadGroups();
    }
    Cinder::Sound::SoundMgr_Get()->ProcessSwapGroupLoads();
    for (size_t i = 0; i < zones.size(); ++i)
        EXPECT_EQ(zones[i]->log->log, std::vector<u32>{params.loadedmessage}) << "zone " << i;
}

// A zone that goes while its groups load is not called back; a zone made after it (the allocator may
// give it the same place) hears nothing of that load.
TEST(SoundBankZoneTest, AZoneGoneWhileItsGroupsLoadIsNotCalledBack) {
    SoundMgrScope scope;
    ReportCapture reports;
    SoundBankZoneParams a{}, b{};
    a.loadedmessage = 0xAAAAu;
    a.eventgroups = b.eventgroups = &gBankGroups;
    b.loadedmessage = 0xBBBBu;
    BankZone gone(&a);
    gone.zone->LoadGroups();
    gone.box.mComponents = {gone.log};
    delete gone.zone;
    BankZone later(&b);
    Cinder::Sound::SoundMgr_Get()->ProcessSwapGroupLoads();
    EXPECT_TRUE(later.log->log.empty());
    EXPECT_TRUE(gone.log->log.empty());
}

// The mirror is placed once, at Init, by its object's matrix; its normal is the placement's own z
// axis, not turned by the object.
TEST_F(ZoneTest, AMirrorLiesWhereItsObjectPlacedItAndFacesAlongItsOwnPlacement) {
    Archetypes(R"(<archetype name="mirror"><component name="z" type="zone"><int name="startOn" value="1"/></component>
        <component name="m" type="mirrorzone"><int name="startOn" value="1"/>
        <markmtx name="placement" pos="2 1 0" quat="0 0 0 1"/></component></archetype>)");
    Mtx_t m = At(10, 0, 0);
    m.m[0][0] = 0, m.m[0][2] = -1; // turned a quarter about y
    m.m[2][0] = 1, m.m[2][2] = 0;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, int(K("mirror")), 0, 0, 1, nullptr);
    ASSERT_NE(c, nullptr);
    auto* mirror = Get<MirrorZoneComponent>(c);
    ASSERT_NE(mirror, nullptr);
    const V_t& p = mirror->GetMirrorPoint();
    EXPECT_NEAR(p.x, 10, 1e-5f);
    EXPECT_NEAR(p.y, 1, 1e-5f);
    EXPECT_NEAR(std::fabs(p.z), 2, 1e-5f) << "two units along the object's turned x axis";
    const V_t& n = mirror->GetMirrorNormal();
    EXPECT_NEAR(n.z, 1, 1e-5f) << "the placement's z axis as it is";
    // Moving the object later leaves the mirror where it was.
    Mtx_t moved = At(50, 0, 0);
    c->SetLocalMtx(&moved);
    c->SetCompMtx(&moved);
    EXPECT_NEAR(mirror->GetMirrorPoint().x, 10, 1e-5f);
}

// An ambient music zone plays the first two sounds of its list, and only for player one.
TEST_F(ZoneTest, AMusicZonePlaysTheFirstTwoOfItsListForPlayerOneOnly) {
    SoundTestEnv sounds({"m1", "m2", "m3"}, 100.0f);
    Archetypes(R"(<archetype name="music"><component name="z" type="zone"><int name="startOn" value="1"/></component>
        <component name="a" type="ambientmusiczone"><list name="musiclist"><item value="m1"/><item value="m2"/>
        <item value="m3"/></list></component></archetype>)");
    ComponentContainer* c = Make("music");
    ASSERT_NE(c, nullptr);
    auto* music = Get<AmbientMusicZoneComponent>(c);
    ASSERT_NE(music, nullptr);
    for (int player : {2, 0, 1}) {
        SCOPED_TRACE(player);
        PersonSim p;
        p.mnPlayer = player;
        music->UpdatePersonSim(&p);
        EXPECT_EQ(sounds.TakeStarted(), player == 1 ? (std::vector<std::string>{"m1", "m2"}) : std::vector<std::string>{});
        music->SetPersonSimDefaults(&p);
    }
}

// Leaving fades the music out and frees its handles, so coming back plays it again; a re-application while
// the player stays (another zone entered or left inside the music zone) keeps it playing.
TEST_F(ZoneTest, AMusicZonePlaysOnWhileReappliedAndAgainOnReturn) {
    SoundTestEnv sounds({"m1", "m2"}, 100.0f);
    Archetypes(R"(<archetype name="music"><component name="z" type="zone"/>
        <component name="a" type="ambientmusiczone"><list name="musiclist"><item value="m1"/><item value="m2"/>
        </list></component></archetype>
        <archetype name="windy"><component name="z" type="zone"/>
        <component name="w" type="windzone"><float name="force" value="1"/></component></archetype>)");
    ComponentContainer* music = Make("music");
    ComponentContainer* wind = Make("windy");
    ASSERT_NE(music, nullptr);
    ASSERT_NE(wind, nullptr);
    const std::vector<std::string> both = {"m1", "m2"};
    ZoneList list(nullptr, &mPerson);
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        list.AddZoneComponent(Get<ZoneComponent>(music));
        EXPECT_EQ(sounds.TakeStarted(), both);
        EXPECT_EQ(SoundKitHost_EventsPlaying(), 2);
        list.UpdatePersonSim(nullptr);
        EXPECT_EQ(SoundKitHost_EventsPlaying(), 2) << "applied again";
        list.AddZoneComponent(Get<ZoneComponent>(wind));
        EXPECT_EQ(SoundKitHost_EventsPlaying(), 2) << "inside the wind zone";
        list.RemoveZoneComponent(Get<ZoneComponent>(wind));
        EXPECT_EQ(SoundKitHost_EventsPlaying(), 2) << "out of the wind zone";
        EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{}) << "nothing started over";
        list.RemoveZoneComponent(Get<ZoneComponent>(music));
        EXPECT_EQ(SoundKitHost_EventsPlaying(), 0) << "faded out";
    }
}
