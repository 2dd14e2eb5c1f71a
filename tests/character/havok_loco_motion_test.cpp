// The person's motion over the physics kit's character body: the body it builds, when the body is in
// the world, the acceleration rules, support, landing, moving, slopes and one-shot velocity changes.
#include <cmath>

#include "tests/character/loco_fixture.h"

namespace {
const V_t kUp{{0, 1, 0}};

V_t V3(float x, float y, float z) {
    return V_t{{x, y, z}};
}
} // namespace

TEST_F(LocoTest, TheBodyTakesItsShapeAndLayerFromTheDescriptorAndThePlayer) {
    struct Case {
        const char* desc;
        int player;
        hkpShapeType shape;
        u32 layer;
    };
    const Case cases[] = {
        {"npc", 0, HK_SHAPE_CAPSULE, LAYER_AI},       {"ball", 0, HK_SHAPE_SPHERE, LAYER_AI},
        {"thin", 0, HK_SHAPE_CAPSULE, LAYER_AI},      {"loner", 0, HK_SHAPE_CAPSULE, LAYER_AI_NOPLAYER},
        {"loner", 1, HK_SHAPE_CAPSULE, LAYER_PLAYER}, // a player's person whatever the descriptor says
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        PersonSim* p = Make(c.desc, V3(1, 2, 3), 1, c.player);
        hkpRigidBody* body = p->GetRigidBody();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->getShape()->getType(), c.shape);
        EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), c.layer);
        EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
        EXPECT_NEAR(body->getPosition()(1), 2 + 0.4f, 1e-5f); // the lower sphere's centre
        EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(body, Cinder::Crc32("person").Value()), p);
        EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(body, Cinder::Crc32("owner").Value()), p);
        EXPECT_EQ(p->mpDesc->rigidbody, 1);
        EXPECT_NE(Motion(p)->GetListener(), nullptr);
        p->Destroy();
    }
}

TEST_F(LocoTest, TheBodyIsInTheWorldExactlyWhileTheFlagsSaySo) {
    PersonSim* p = Make("npc", V3(0, 1, 0), 0);
    hkpRigidBody* body = p->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getWorld(), nullptr); // built, left out
    EXPECT_FALSE(p->TstFlag(PSF_PHYSICS_ACTIVE));
    p->SetFlag(PSF_PHYSICAL); // wanted physical, but not by its motion
    p->mpLocoMotion->ProcessPhysicalStateChange();
    EXPECT_EQ(body->getWorld(), nullptr);
    p->mvPos = V3(4, 5, 6);
    p->mpLocoMotion->ForcePhysicalInternal(1);
    EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
    EXPECT_TRUE(p->TstFlag(PSF_PHYSICS_ACTIVE));
    EXPECT_NEAR(body->getPosition()(1), 5.4f, 1e-5f); // placed at the person on entering
    p->mpLocoMotion->ForcePhysicalInternal(0);
    EXPECT_EQ(body->getWorld(), nullptr);
    p->mpLocoMotion->SetPhysicalInternal(1);
    EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());

    // Built again: the old body leaves the world, the new one takes its place.
    p->InitPhysical(1);
    EXPECT_NE(p->GetRigidBody(), nullptr);
    EXPECT_EQ(HavokPhysics::GetWorld()->getRigidBodies().size(), 1u);

    // Without a physics world the body stays out and the person moves by its own velocity.
    p->Destroy();
    HavokPhysics::Destroy();
    PersonSim* q = Make("npc", V3(0, 0, 0), 1);
    EXPECT_FALSE(q->TstFlag(PSF_PHYSICS_ACTIVE));
    EXPECT_EQ(q->GetRigidBody()->getWorld(), nullptr);
    q->mfFrameTime = 0.5f;
    const V_t move = V3(2, 0, 0);
    q->mpLocoMotion->CalcMoveAcc(&move);
    q->mpLocoMotion->CalcNewPosition(0.5f);
    EXPECT_NEAR(q->mvPos.x, 1, 1e-5f);
    q->Destroy();
    HavokPhysics::Create(5000, -9.8f);
}

// Accelerations on their own (dt 0.1, the body left out of the world unless physical is asked for).
TEST_F(LocoTest, AccelerationRules) {
    struct Case {
        const char* name;
        bool physical;
        u64 set, clear;   // flags besides those of creation
        V_t groundNormal; // unit
        float glideFactor;
        std::function<void(LocoMotion*)> accelerate;
        V_t expected;
    };
    const float s = std::sqrt(1 - 0.81f * 0.81f), t = std::sqrt(1 - 0.8f * 0.8f);
    const V_t gentle = V3(s, 0.81f, 0), steep = V3(t, 0.8f, 0);
    const V_t move = V3(2, 0, 0), wish = V3(1, 0, 3), lift = V3(0, 3, 0), ahead = V3(0, 0, 1);
    const V_t thrown = V3(3, 2, 0);
    const Case cases[] = {
        // idle: pulled along the normal on walkable ground, straight down on steeper ground
        {"idle, walkable", true, 0, 0, gentle, 0, [](LocoMotion* m) { m->CalcIdleAcc(); },
         V3(-8 * s, -8 * 0.81f, 0)},
        {"idle, steep", true, 0, 0, steep, 0, [](LocoMotion* m) { m->CalcIdleAcc(); }, V3(0, -8, 0)},
        {"idle, spring when not physical", false, 0, 0, kUp, 0, [](LocoMotion* m) { m->CalcIdleAcc(); },
         V3(0, 8 * (0 - 1) * 1, 0)},
        {"idle, no gravity", true, PSF_NO_GRAVITY, 0, gentle, 0, [](LocoMotion* m) { m->CalcIdleAcc(); },
         V3(0, 0, 0)},
        // moving: laid into walkable ground when following the slope, else only pulled down
        {"move, walkable", true, 0, 0, gentle, 0, [&](LocoMotion* m) { m->CalcMoveAcc(&move); },
         V3(2 - 2 * s * s, -2 * s * 0.81f - 8, 0)},
        {"move, steep", true, 0, 0, steep, 0, [&](LocoMotion* m) { m->CalcMoveAcc(&move); }, V3(2, -8, 0)},
        {"move, no slope following", true, 0, PSF_GROUND_PROJECT, gentle, 0,
         [&](LocoMotion* m) { m->CalcMoveAcc(&move); }, V3(2, -8, 0)},
        {"move, no gravity", true, PSF_NO_GRAVITY, 0, kUp, 0, [&](LocoMotion* m) { m->CalcMoveAcc(&move); },
         V3(2, 0, 0)},
        // air: the gains of a running jump (2) or a standing one (set to 5 below), gravity with extra
        {"air, running", true, 0, 0, kUp, 0, [&](LocoMotion* m) { m->CalcAirAcc(&wish); },
         V3(0.1f * 2 * 1, 1 + 0.1f * (1 - 9.8f), 0.1f * 2 * 3)},
        {"air, standing", true, PSF_STANDING_JUMP, 0, kUp, 0, [&](LocoMotion* m) { m->CalcAirAcc(&wish); },
         V3(0.1f * 5 * 1, 1 + 0.1f * (1 - 9.8f), 0.1f * 5 * 3)},
        {"air, no gravity keeps the y", true, PSF_NO_GRAVITY, 0, kUp, 0,
         [&](LocoMotion* m) { m->CalcAirAcc(&lift); }, V3(0, 1, 0)},
        {"air, no wish", true, 0, 0, kUp, 0, [](LocoMotion* m) { m->CalcAirAcc(nullptr); },
         V3(0, 1 + 0.1f * (1 - 9.8f), 0)},
        // glide: at least the minimum forward speed, sinking
        {"glide, factor 0", true, 0, 0, kUp, 0, [&](LocoMotion* m) { m->CalcGlideAcc(&ahead); },
         V3(0.5f, -3.426f, 1)},
        {"glide, factor 0.5", true, 0, 0, kUp, 0.5f, [&](LocoMotion* m) { m->CalcGlideAcc(&ahead); },
         V3(3, -3.426f, 1)},
        // thrown: horizontal set, vertical integrated with the knockback gravity
        {"thrown", true, 0, 0, kUp, 0, [&](LocoMotion* m) { m->CalcThrownAcc(&thrown); },
         V3(3, 2 + 1 - 1.962f, 0)},
        {"climb idle", true, 0, 0, kUp, 0, [](LocoMotion* m) { m->CalcClimbIdleAcc(); }, V3(0, 0, 0)},
    };
    const std::string doc = R"(<descriptors><person name="glider"><object proxylength="1.0"/>
        <air standsideaccel="5" standfwdaccel="5"/><glide minfwdvel="0.5"/></person></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonSim* p = Make("glider", V3(0, 1, 0), c.physical ? 1 : 0);
        ASSERT_EQ(p->TstFlag(PSF_PHYSICS_ACTIVE), c.physical);
        p->SetFlag(c.set);
        p->ClrFlag(c.clear);
        p->mfAngle = 0; // facing +x, the side axis -z
        p->mfFrameTime = 0.1f;
        p->mfGroundY = 0;
        p->mvGroundNormal = c.groundNormal;
        p->mvVelocity = V3(0, 1, 0);
        p->mfGlideSpeedFactor = c.glideFactor;
        c.accelerate(p->mpLocoMotion);
        const V_t& v = *p->mpLocoMotion->GetVelocity();
        EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
        p->Destroy();
    }
}

TEST_F(LocoTest, ADroppedPersonLandsAndIsSupported) {
    Floor();
    PersonSim* p = Make("npc", V3(2, 3, -1));
    p->mfGroundY = 0;
    LocoMotion* m = p->mpLocoMotion;
    Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
    EXPECT_EQ(m->GetSupportedState(), 0);
    EXPECT_TRUE(m->IsInAir(0, 0.2f));
    EXPECT_FALSE(m->IsHitGround());
    int frames = 0;
    while (m->GetSupportedState() != 2 && frames++ < 120)
        Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
    ASSERT_EQ(m->GetSupportedState(), 2);
    EXPECT_LT(frames, 60); // about 0.8 s of fall from 3 m
    for (int i = 0; i < 10; ++i)
        Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
    EXPECT_NEAR(p->mvPos.y, 0, 0.05f); // its feet on the floor
    EXPECT_NEAR(p->mvPos.x, 2, 1e-3f);
    EXPECT_TRUE(m->IsHitGround());
    p->mfGroundY = -50; // a stale ground height: supported is not in the air
    EXPECT_FALSE(m->IsInAir(0, 0.2f));
    m->CheckSupport(0); // no time: the support stays
    EXPECT_EQ(m->GetSupportedState(), 2);
    EXPECT_NEAR(m->GetPosition()->y, p->mvPos.y + 0.4f, 0.01f); // the body's own position, a step on
}

// A proxy radius of 0 (the row allows it) still makes a body that stands on the floor, as a capsule and as
// a ball.
TEST_F(LocoTest, APersonOfProxyRadius0StillLandsOnTheFloor) {
    const std::string doc = R"(<descriptors>
        <person name="stick"><object proxylength="1.0" proxyradius="0"/></person>
        <person name="dot"><object proxylength="0" proxyradius="0"/></person>
      </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 2), 2);
    Floor();
    for (const char* name : {"stick", "dot"}) {
        SCOPED_TRACE(name);
        PersonSim* p = Make(name, V3(2, 3, -1));
        p->mfGroundY = 0;
        LocoMotion* m = p->mpLocoMotion;
        for (int i = 0; i < 120; ++i)
            Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
        EXPECT_EQ(m->GetSupportedState(), 2);
        EXPECT_NEAR(p->mvPos.y, 0, 0.05f) << "its feet on the floor";
    }
}

// A jump followed through the world's steps: gravity acts once, as the air acceleration gives it
// (9.8 less "extragravity"), so the jump speed carries the person v^2 / 2g high and back in 2v / g.
TEST_F(LocoTest, AJumpRisesAndFallsByTheDescriptorsGravityOnce) {
    Floor();
    PersonSim* p = Make("npc", V3(0, 0.01f, 0));
    for (int i = 0; i < 10; ++i)
        Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
    ASSERT_EQ(p->mpLocoMotion->GetSupportedState(), 2);
    const float ground = p->mvPos.y;
    const float v = p->mpDesc->jumpspeed, g = 9.8f - p->mpDesc->extragravity; // 5 and 8.8 by default
    const V_t up = V3(0, v, 0);
    p->mpLocoMotion->IncrVelChange(&up);
    float top = ground;
    int frames = 0;
    bool risen = false;
    do {
        Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
        top = std::fmax(top, p->mvPos.y);
        risen |= p->mvPos.y > ground + 0.2f;
        ++frames;
    } while (frames < 300 && !(risen && p->mpLocoMotion->GetSupportedState() == 2));
    EXPECT_NEAR(top - ground, v * v / (2 * g), 0.05f);
    EXPECT_NEAR(frames * kDt, 2 * v / g, 4 * kDt);
}

TEST_F(LocoTest, MovingOnTheFloorKeepsTheSpeedItIsGiven) {
    Floor();
    PersonSim* p = Make("npc", V3(0, 0.01f, 0));
    const float speed = p->mpDesc->speedMax; // 4 m/s by default
    const V_t move = V3(0, 0, speed);
    for (int i = 0; i < 10; ++i)
        Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
    const V_t start = p->mvPos;
    for (int i = 0; i < 60; ++i)
        Frame(p, [&](LocoMotion* m) { m->CalcMoveAcc(&move); });
    EXPECT_NEAR(p->mvPos.z - start.z, speed, 0.15f);
    EXPECT_NEAR(p->mvPos.x, start.x, 1e-3f);
    EXPECT_NEAR(p->mvPos.y, 0, 0.05f);
    EXPECT_EQ(p->mpLocoMotion->GetSupportedState(), 2);
    EXPECT_NEAR(p->mvVelocity.z, speed, 0.2f); // read back from the body

    // Frozen: the body stops at once.
    p->mpLocoMotion->Freeze();
    EXPECT_NEAR(p->GetRigidBody()->getLinearVelocity().length3(), 0, 1e-6f);
}

// Ground steeper than the body's 30 degrees is slid down; gentler ground holds a standing person.
TEST_F(LocoTest, GentleSlopesHoldAndSteepOnesAreSlidDown) {
    struct Case {
        float degrees;
        int support;
        bool slides;
    };
    const Case cases[] = {{0, 2, false}, {20, 2, false}, {45, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * 3.14159265f / 180;
        hkpRigidBody* ramp = physkit_test::AddBox(HavokPhysics::GetWorld(), hkVector4(0, -1, 0),
                                                  hkVector4(20, 1, 20), hkpMotion::MOTION_FIXED);
        ramp->setPositionAndRotation(hkVector4(0, -1 / std::cos(a), 0), hkQuaternion(hkVector4(0, 0, 1), a));
        PersonSim* p = Make("npc", V3(0, 0.05f, 0));
        p->mvGroundNormal = V3(-std::sin(a), std::cos(a), 0);
        for (int i = 0; i < 3; ++i)
            Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
        EXPECT_EQ(p->mpLocoMotion->GetSupportedState(), c.support);
        const V_t start = p->mvPos;
        for (int i = 0; i < 60; ++i)
            Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
        const float moved = std::fabs(p->mvPos.x - start.x);
        if (c.slides) {
            EXPECT_GT(moved, 0.3f);
        } else {
            EXPECT_LT(moved, 0.05f);
        }
        p->Destroy();
        HavokPhysics::GetWorld()->removeEntity(ramp);
    }
}

TEST_F(LocoTest, AVelocityChangeIsAppliedOnce) {
    PersonSim* p = Make("npc", V3(0, 0, 0), 0);
    p->SetFlag(PSF_NO_GRAVITY);
    LocoMotion* m = p->mpLocoMotion;
    const V_t kick = V3(2, 0, 0);
    m->IncrVelChange(&kick);
    m->IncrVelChange(&kick);
    for (int i = 0; i < 3; ++i) {
        p->mfFrameTime = 0.5f;
        m->CheckSupport(0.5f);
        m->UpdateMotion(0.5f);
        m->CalcIdleAcc();
        m->CalcNewPosition(0.5f);
    }
    EXPECT_NEAR(p->mvPos.x, 2, 1e-5f); // 4 m/s for the first half second only
    EXPECT_NEAR(Motion(p)->GetVelChange().x, 0, 1e-6f);
    V_t push = V3(0, 0, 1);
    m->SetVelChange(&push);
    m->SetVelChange(&push); // set, not added
    m->CalcIdleAcc();
    m->CalcNewPosition(1);
    EXPECT_NEAR(p->mvPos.z, 1, 1e-5f);
}

// Persons dropped over the sample city land on its ground and on its boxes, where a ray finds them.
TEST_F(LocoTest, PersonsDroppedOverTheSampleCityLandOnIt) {
    AddSampleCityGround();
    std::vector<V_t> spots = {V3(42, 0, 57), V3(78, 0, 57)};
    CityGenOptions o;
    o.groundInView = true;
    const CityGen gen(o);
    for (const CityGenInstance& inst : gen.Instances())
        if (!inst.ground && spots.size() < 4) spots.push_back(V3(inst.position[0], 0, inst.position[2]));
    int onBoxes = 0;
    for (const V_t& spot : spots) {
        SCOPED_TRACE(spot.x);
        const V_t top = V3(spot.x, 20, spot.z), bottom = V3(spot.x, -20, spot.z);
        float fraction = 0;
        ASSERT_EQ(HavokPhysics::DoRayCast(&top, &bottom, LAYER_DYNAMIC, &fraction, nullptr, nullptr), 1);
        const float ground = 20 - 40 * fraction;
        onBoxes += ground > 1;
        PersonSim* p = Make("npc", V3(spot.x, ground + 3, spot.z));
        int frames = 0;
        while (p->mpLocoMotion->GetSupportedState() != 2 && frames++ < 180)
            Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
        ASSERT_EQ(p->mpLocoMotion->GetSupportedState(), 2);
        for (int i = 0; i < 10; ++i)
            Frame(p, [](LocoMotion* m) { m->CalcIdleAcc(); });
        EXPECT_NEAR(p->mvPos.y, ground, 0.06f);
        EXPECT_NEAR(p->mvPos.x, spot.x, 0.05f);
        p->Destroy();
    }
    EXPECT_EQ(onBoxes, 2);
}
