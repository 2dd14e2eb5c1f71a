// A person in the physics world: ground rays on the sample city's ground and boxes, on a moving
// platform and over nothing; the zone body and the zones it is in; events off and on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "objects/zone_component.h"
#include "objects/zone_list.h"
#include "physics/havok_physics.h"
#include "physics/surface_properties_component.h"
#include "tests/core/stream/city_fixture.h"
#include "tests/host/physkit/physkit_fixture.h"

namespace person_presence_test {

namespace {

// Hashes a name with CRC-32. Archetypes, descriptors, zones and object names are all looked up
// below by this number, so both sides of a comparison must pass through here.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Gives each test a physics world, the walker descriptor and one person that is not yet created.
// Only a test that calls BuildCity streams the sample city in; the others place their own bodies
// or zones in the world.
class PersonPresenceTest : public CityTest {
  protected:
    // The order matters: the archetypes have to be parsed before BuildCity names citysolid, and
    // the descriptor manager must exist before the person descriptor is registered and its XML
    // added. A failed ASSERT here also skips the test body, though TearDown still runs.
    void SetUp() override {
        CityTest::SetUp();
        const std::string xml = "<archetype name=\"citysolid\">"
                                "<component name=\"solid\" type=\"physical\">"
                                "<int name=\"isactive\" value=\"1\"/>"
                                "<crc32 name=\"collisionlayer\" value=\"layer_static\"/>"
                                "</component></archetype>"
                                "<archetype name=\"zonebox\"><component name=\"look\" type=\"testcomp\"/>"
                                "</archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        HavokPhysics::Create(5000, -9.8f);
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        // Later expectations rest on these two values. The proxy radius 0.5 returns as the ball
        // radius and as the height of the zone body, and maxgrounddist 1.5 is part of the length
        // of the ground ray.
        const std::string doc = R"(<descriptors><person name="walker">
            <object proxyradius="0.5"/><ground maxgrounddist="1.5"/></person></descriptors>)";
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 1);
    }
    // The person goes first, while the world and its descriptor still exist. The physics world
    // goes last, so it still stands while the base class tears down the city and its physical
    // components.
    void TearDown() override {
        // A test may have destroyed the person itself, or SetUp may have failed before Make, so
        // Destroy runs only on a created person.
        if (p.mbCreated) p.Destroy();
        delete mpPerson;
        DescMgr::Destroy();
        CityTest::TearDown();
        HavokPhysics::Destroy();
    }
    // Builds a city of 3 by 3 cells and streams it around the middle cell. Each round moves the
    // stream on first, then the components, then the physics. The 30 rounds are a fixed number
    // with no check that loading has finished, so the rays cast afterwards are what prove the
    // ground is there.
    void BuildCity() {
        CityGenOptions o;
        o.cellsX = 3, o.cellsZ = 3;
        o.archetype = Key("citysolid");
        Build(o);
        Start(1, 1);
        for (int i = 0; i < 30; ++i) {
            Frame(Centre(1, 1));
            ComponentFactoryMgr::Update(kDt);
            HavokPhysics::Update(kDt);
        }
    }
    // Creates p from the walker descriptor, at most once per test. The flag player decides the
    // layer of the zone body, and without zoneBody no such body is asked for.
    void Make(V_t pos, int player = 0, int zoneBody = 0) {
        p.Create(&pos, 0, PersonSimDesc_Find(Key("walker")), nullptr, 0, 0, 1, 1, zoneBody, player, nullptr,
                 nullptr, 0);
    }
    // Advances the physics alone; the person gets no update of its own from this.
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            HavokPhysics::Update(kDt);
    }
    hkpWorld* World() const { return HavokPhysics::GetWorld(); }
    // Members are initialised in the order of declaration, so the pointer must stay above the
    // reference that is bound to it.
    PersonSim* mpPerson = new PersonSim;
    PersonSim& p = *mpPerson;
};

// A zone: a named container with a zone component whose box phantom the shared listener hears.
struct Zone {
    ComponentContainer* container = nullptr;
    ZoneComponent* zone = nullptr;
    hkpAabbPhantom* phantom = nullptr;
    // The container stands at the identity matrix and the phantom takes its box directly, so min
    // and max are world coordinates.
    void Make(int name, const hkVector4& min, const hkVector4& max, ZoneListener* listener) {
        Mtx_t m;
        PSMTX44Identity(&m);
        container = ComponentContainerMgr::CreateContainer(&m, int(Key("zonebox")), 0, name, 0, nullptr);
        zone = new ZoneComponent(0, container);
        hkAabb box;
        box.m_min = min, box.m_max = max;
        phantom = new hkpAabbPhantom(box, HavokPhysics::GetCollisionFilter(LAYER_ZONE, 0));
        // This property leads from the phantom back to its zone. It and the listener are set
        // before the phantom enters the world, so that the first overlap already finds both.
        HavokPhysics::SetObjectProperty(phantom, ZoneComponent::kZoneProperty, zone);
        phantom->addPhantomOverlapListener(listener);
        HavokPhysics::GetWorld()->addPhantom(phantom);
    }
    // Undoes Make from the outside in: the phantom leaves the world before the zone it points to
    // is deleted, and the container goes after the zone built on it.
    void Clear() {
        HavokPhysics::GetWorld()->removePhantom(phantom);
        // A Havok object starts with one reference for its creator, and the world gives back its
        // own in removePhantom; this drops the creator's.
        phantom->removeReference();
        delete zone;
        container->Release();
    }
};

} // namespace

TEST_F(PersonPresenceTest, GroundRaysFindTheCityGroundAndBoxTopsAndMissesOnlyLower) {
    BuildCity();
    const V_t c = Centre(1, 1);
    const CityGenInstance* box = nullptr;
    // Picks an instance that is not ground and lies in the middle cell alone. There is no break,
    // so the last match is taken.
    for (const CityGenInstance& inst : gen->Instances())
        if (!inst.ground && inst.cells == std::vector<int>{gen->CellIndex(1, 1)}) box = &inst;
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* what;
        V_t pos;
        // With 0 the cast still returns the body it hits and clears the velocity, but leaves the
        // ground height as it was: the kept ground case stays at 9.
        int update;
        float before;
        bool hit;
        float ground;
    };
    // The ray runs from 0.5 above the feet down 1 + 1.5 + 0.5 = 3.
    const Case cases[] = {
        {"on the ground", {{c.x - 10, 0.2f, c.z + 12}}, 1, 9, true, 0},
        {"above the ground", {{c.x - 10, 2.4f, c.z + 12}}, 1, 9, true, 0},
        {"on a box", {{box->position[0], 2.1f, box->position[2]}}, 1, 9, true, 2.02f},
        {"kept ground", {{c.x - 10, 0.2f, c.z + 12}}, 0, 9, true, 9},
        {"high over the ground: lowered", {{c.x - 10, 6, c.z + 12}}, 1, 9, false, 3.5f},
        {"high over the ground: never raised", {{c.x - 10, 6, c.z + 12}}, 1, -4, false, -4},
    };
    Make(V_t{{c.x, 0, c.z}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        p.mvPos = k.pos;
        p.mfGroundY = k.before;
        // A sideways normal and a velocity of 5 are values that no case expects, so a cast that
        // forgets to write them is caught.
        p.mvGroundNormal = V_t{{1, 0, 0}};
        p.mvGroundVelocity = V_t{{5, 5, 5}};
        hkpRigidBody* body = p.DoRayCast(k.update);
        EXPECT_EQ(body != nullptr, k.hit);
        // From feet at 2.4 the ray runs from 2.9 to -0.1 and just reaches the ground at 0. From 6
        // it runs from 6.5 to 3.5 and misses: a ground height of 9 is lowered to the ray's end at
        // 3.5, while -4 is already lower and stays.
        EXPECT_NEAR(p.mfGroundY, k.ground, 0.01f);
        if (k.update) { EXPECT_NEAR(p.mvGroundNormal.y, 1, 1e-4f); }
        EXPECT_EQ(p.mvGroundVelocity.x, 0);
        EXPECT_EQ(p.mpGroundSurface, nullptr) << "the city has no surfaces";
        if (body) { EXPECT_TRUE(body->isFixed()); }
        EXPECT_EQ(p.IsWalkOnly(), 0);
    }

    // Whether there is any ground below: off the city only a person in the physics world is lost.
    struct World {
        V_t pos;
        bool active;
        int in;
    };
    // At a height of 40 the ground is far beyond the 3 units of the ground ray, yet the person
    // counts as in the world, so this query has to look further down. At 900 to the side nothing
    // lies below, and the flag alone decides the answer.
    const World worlds[] = {
        {{{c.x, 40, c.z}}, true, 1},
        {{{c.x + 900, 40, c.z}}, true, 0},
        {{{c.x + 900, 40, c.z}}, false, 1},
    };
    for (const World& w : worlds) {
        p.mvPos = w.pos;
        if (w.active)
            p.SetFlag(PSF_PHYSICS_ACTIVE);
        else
            p.ClrFlag(PSF_PHYSICS_ACTIVE);
        EXPECT_EQ(p.IsInWorld_RayCast(), w.in) << w.pos.x << " " << w.active;
    }
}

TEST_F(PersonPresenceTest, APersonOnAMovingPlatformTakesItsPointVelocityAndSurface) {
    // The centre at -0.5 plus the half height 0.5 puts the top at y 0, and the box spans x 496 to
    // 504. The world is not stepped in this test, so the platform stays put and its velocities are
    // only read.
    hkpRigidBody* platform = physkit_test::AddBox(World(), hkVector4(500, -0.5f, 500), hkVector4(4, 0.5f, 4),
                                                  hkpMotion::MOTION_KEYFRAMED, 1,
                                                  HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0));
    platform->setLinearVelocity(hkVector4(1, 0, 0));
    platform->setAngularVelocity(hkVector4(0, 2, 0));
    SurfacePropertiesParams walkOnly{};
    walkOnly.iswalkonly = 1;
    auto* surface = new SurfacePropertiesComponent(0, nullptr, &walkOnly);
    HavokPhysics::SetObjectSurfaceComponent(platform, surface);

    Make(V_t{{502, 0.2f, 500}});
    EXPECT_EQ(p.DoRayCast(1), platform);
    EXPECT_NEAR(p.mfGroundY, 0, 0.02f);
    // v + w x (feet - centre): (1, 0, 0) + (0, 2, 0) x (2, 0.7, 0).
    EXPECT_NEAR(p.mvGroundVelocity.x, 1, 1e-4f);
    EXPECT_NEAR(p.mvGroundVelocity.y, 0, 1e-4f);
    // The z part of w x r is 0 * 0.7 - 2 * 2 = -4, and the linear velocity adds nothing to it.
    EXPECT_NEAR(p.mvGroundVelocity.z, -4, 1e-4f);
    EXPECT_EQ(p.mpGroundSurface, surface);
    EXPECT_EQ(p.IsWalkOnly(), 1);

    // Stepping off leaves no ground, no velocity and no surface.
    p.mvPos = V_t{{520, 0.2f, 500}};
    EXPECT_EQ(p.DoRayCast(1), nullptr);
    EXPECT_EQ(p.mvGroundVelocity.z, 0);
    EXPECT_EQ(p.mpGroundSurface, nullptr);
    EXPECT_EQ(p.IsWalkOnly(), 0);
    World()->removeEntity(platform); // the world held the only reference
    // The platform's property pointed at this surface, so the body has to be gone before it is
    // deleted.
    delete surface;
}

TEST_F(PersonPresenceTest, TheZoneBodyTellsWhichZonesThePersonIsIn) {
    ZoneListener listener;
    Zone pond, park;
    // The pond lies wholly inside the park, so a person in the pond is in both zones.
    pond.Make(int(Key("pond")), hkVector4(-2, -1, -2), hkVector4(2, 3, 2), &listener);
    park.Make(int(Key("park")), hkVector4(-10, -1, -10), hkVector4(10, 3, 10), &listener);

    Make(V_t{{30, 0, 0}}, 1, 1);
    ASSERT_NE(p.mpZoneBody, nullptr);
    ASSERT_NE(p.GetZoneList(), nullptr);
    EXPECT_EQ(HavokPhysics::GetObjectName(p.mpZoneBody), int(Key("player")));
    EXPECT_EQ(HavokPhysics::GetCollisionFilterLayer(p.mpZoneBody->getCollidable()->getCollisionFilterInfo()),
              u32(LAYER_TRIGGER_PLAYER));
    EXPECT_NEAR(p.mpZoneBody->getPosition()(1), 0.5f, 1e-5f) << "raised by the proxy radius";
    // Zone overlaps are checked only after the world has been stepped, here and after each Beam.
    Steps(2);
    EXPECT_EQ(p.IsInZone(int(Key("pond"))), 0);

    struct Move {
        V_t to;
        int pond, park;
    };
    // The last move ends at (1, 0, 1), inside both zones, and the rest of the test builds on that.
    const Move moves[] = {
        {{{5, 0, 5}}, 0, 1},  {{{0, 0, 0}}, 1, 1}, {{{6, 0, 0}}, 0, 1},
        {{{40, 0, 0}}, 0, 0}, {{{1, 0, 1}}, 1, 1},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.to.x);
        ASSERT_EQ(p.Beam(&m.to, 0, 0), 1);
        Steps(2);
        EXPECT_EQ(p.IsInZone(int(Key("pond"))), m.pond);
        EXPECT_EQ(p.IsInZone(int(Key("park"))), m.park);
    }

    // Events off: the body leaves the world once, and so its zones; on again it is back in both.
    const size_t bodies = World()->getRigidBodies().size();
    p.SetEvents(0);
    p.SetEvents(0);
    EXPECT_TRUE(p.TstFlag(PSF_EVENTS_OFF));
    EXPECT_EQ(World()->getRigidBodies().size(), bodies - 1);
    // No step lies between switching off and this check: removing the body must itself end the
    // overlap.
    EXPECT_EQ(p.IsInZone(int(Key("park"))), 0);
    p.SetEvents(1);
    p.SetEvents(1);
    Steps(2);
    EXPECT_EQ(World()->getRigidBodies().size(), bodies);
    EXPECT_EQ(p.IsInZone(int(Key("park"))), 1);

    // A descriptor change builds the physics again but keeps the zone body and its list.
    hkpRigidBody* zoneBody = p.mpZoneBody;
    ZoneList* list = p.GetZoneList();
    p.ChangeDesc(PersonSimDesc_Find(Key("walker")));
    EXPECT_EQ(p.mpZoneBody, zoneBody);
    EXPECT_EQ(p.GetZoneList(), list);
    // Again without a step, so the membership must have been carried over in the list and not
    // found anew.
    EXPECT_EQ(p.IsInZone(int(Key("pond"))), 1);

    // Teardown takes the zone body and the motion's body out of the world; the zones hear it leave.
    p.Destroy();
    EXPECT_EQ(World()->getRigidBodies().size(), bodies - 2);
    // The listener is a local of this test, so both phantoms must be out of the world before it
    // ends; TearDown would be too late.
    pond.Clear();
    park.Clear();
}

TEST_F(PersonPresenceTest, NamesGroundFromOutsideAndAirborneFlags) {
    Make(V_t{{0, 3, 0}}, 0, 1);
    ASSERT_NE(p.mpZoneBody, nullptr);
    EXPECT_EQ(HavokPhysics::GetCollisionFilterLayer(p.mpZoneBody->getCollidable()->getCollisionFilterInfo()),
              u32(LAYER_TRIGGER_AI));
    p.SetName(int(Key("guard")));
    EXPECT_EQ(p.mnName, int(Key("guard")));
    EXPECT_EQ(HavokPhysics::GetObjectName(p.mpZoneBody), int(Key("guard")));

    // The ground is given from outside only to a person that casts no rays.
    const V_t tilted{{0, 0.8f, 0.6f}};
    p.mvGroundVelocity = V_t{{1, 1, 1}};
    p.SetGroundNormal(&tilted, 7);
    // The call was ignored: the height is still 3, where the person was created.
    EXPECT_EQ(p.mfGroundY, 3);
    p.SetFlag(PSF_NO_RAYCAST);
    p.SetGroundNormal(&tilted, 7);
    EXPECT_EQ(p.mfGroundY, 7);
    EXPECT_EQ(p.mfPelvisGroundY, 7);
    EXPECT_EQ(p.mvGroundNormal.z, 0.6f);
    EXPECT_EQ(p.mvGroundVelocity.x, 0);

    EXPECT_EQ(p.GetBallRadius(), 0.5f);
    p.SetFlag(PSF_ATTACHED);
    EXPECT_EQ(p.IsInAir(), 0);
    p.SetPhysical(0);
    EXPECT_FALSE(p.TstFlag(PSF_PHYSICAL));
    p.SetPhysical(1);
    EXPECT_TRUE(p.TstFlag(PSF_PHYSICAL));
}

// The ray starts inside the person's own body (on the player layer, as the rays): it finds the ground
// below, not the body.
TEST_F(PersonPresenceTest, TheGroundRayPassesOutOfThePersonsOwnBody) {
    hkpRigidBody* ground =
        physkit_test::AddBox(World(), hkVector4(700, -0.5f, 700), hkVector4(3, 0.5f, 3),
                             hkpMotion::MOTION_FIXED, 1, HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0));
    // With the body at y 0.3 the capsule fills 0.3 to 2.3, and the ray starts at 0.3 + 0.5 = 0.8,
    // well inside it.
    auto* capsule = new hkpCapsuleShape(hkVector4(0, 0.5f, 0), hkVector4(0, 1.5f, 0), 0.5f);
    hkpRigidBody* self =
        physkit_test::AddBody(World(), capsule, hkVector4(700, 0.3f, 700), hkpMotion::MOTION_KEYFRAMED, 1,
                              HavokPhysics::GetCollisionFilter(LAYER_PLAYER, 0));
    Make(V_t{{700, 0.3f, 700}});
    EXPECT_EQ(p.DoRayCast(1), ground);
    EXPECT_NEAR(p.mfGroundY, 0, 0.02f);
    World()->removeEntity(self);
    World()->removeEntity(ground);
    // The body held its own reference to the shape; this drops the one from new.
    capsule->removeReference();
}

} // namespace person_presence_test
