// Contact listeners: one added event per new point with the impact's projected velocity.
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
struct ContactLog : hkpContactListener {
    std::vector<hkReal> projected;
    std::vector<hkVector4> normals;
    hkpWorld* removeOther = nullptr;
    bool makeFixed = false;
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
        projected.push_back(e.m_projectedVelocity);
        normals.push_back(e.getContactPoint().getNormal());
        auto* a = static_cast<hkpRigidBody*>(e.m_bodyA->getRootCollidable()->getOwner());
        auto* b = static_cast<hkpRigidBody*>(e.m_bodyB->getRootCollidable()->getOwner());
        hkpRigidBody* other = a == e.m_callbackFiredFrom ? b : a;
        if (makeFixed) e.m_callbackFiredFrom->setMotionType(hkpMotion::MOTION_FIXED);
        if (removeOther) removeOther->removeEntity(other);
    }
};

TEST(PhyskitContact, AddedOncePerPointWithTheImpactSpeed) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    // A sphere makes one point with the ground; it lands at about sqrt(2 g h).
    hkpRigidBody* ball = AddSphere(world, hkVector4(0, 3.5f, 0), 0.5f);
    ball->setRestitution(0);
    ContactLog log;
    ball->addContactListener(&log);
    hkReal lastSpeed = 0;
    for (int i = 0; i < 120; ++i) {
        if (log.projected.empty()) lastSpeed = -ball->getLinearVelocity()(1);
        world->stepDeltaTime(kStep);
    }
    ASSERT_EQ(log.projected.size(), 1u);
    EXPECT_NEAR(std::fabs(log.projected[0]), lastSpeed, lastSpeed * 0.05f);
    EXPECT_LT(log.projected[0], 0); // approaching
    EXPECT_NEAR(std::fabs(log.normals[0](1)), 1, 1e-3f);
    // Removed listeners hear nothing more.
    ball->removeContactListener(&log);
    ball->setPosition(hkVector4(5, 3, 0));
    Step(world, 90);
    EXPECT_EQ(log.projected.size(), 1u);
    world->removeReference();
}

TEST(PhyskitContact, ListenerMayRemoveBodiesAndSwitchMotionTypes) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* ground = AddGround(world);
    ground->addReference();
    hkpRigidBody* ball = AddSphere(world, hkVector4(0, 1, 0), 0.5f);
    ContactLog log;
    log.removeOther = world;
    log.makeFixed = true;
    ball->addContactListener(&log);
    Step(world, 60);
    EXPECT_EQ(ground->getWorld(), nullptr);
    EXPECT_EQ(ball->getMotionType(), hkpMotion::MOTION_FIXED);
    EXPECT_GE(log.projected.size(), 1u);
    const hkReal y = ball->getPosition()(1);
    Step(world, 30);
    EXPECT_EQ(ball->getPosition()(1), y);
    ground->removeReference();
    world->removeReference();
}
} // namespace

namespace {
struct TouchLog : hkpContactListener {
    int added = 0, removed = 0;
    void collisionAddedCallback(const hkpCollisionEvent&) override { ++added; }
    void collisionRemovedCallback(const hkpCollisionEvent&) override { ++removed; }
};

TEST(PhyskitContact, CollisionAddedAndRemovedOncePerTouch) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    hkpRigidBody* box = AddBox(world, hkVector4(0, 1, 0), hkVector4(0.5f, 0.5f, 0.5f));
    box->setRestitution(0); // no bounce: one touch per landing
    TouchLog log;
    box->addContactListener(&log);
    Step(world, 60); // lands and rests: several points, one touch
    EXPECT_EQ(log.added, 1);
    EXPECT_EQ(log.removed, 0);
    box->setLinearVelocity(hkVector4(0, 8, 0));
    Step(world, 30); // in the air
    EXPECT_EQ(log.removed, 1);
    Step(world, 120); // back down
    EXPECT_EQ(log.added, 2);
    world->removeEntity(box); // leaving the world ends the touch
    Step(world, 1);
    EXPECT_EQ(log.removed, 2);
    world->removeReference();
}
} // namespace

namespace {
struct WorldLog : hkpContactListener {
    std::vector<const hkpRigidBody*> firedFrom;
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
        firedFrom.push_back(e.m_callbackFiredFrom);
    }
};

TEST(PhyskitContact, WorldListenerHearsEveryBodyAndBodyListenersTheirOwn) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    hkpRigidBody* a = AddSphere(world, hkVector4(0, 1, 0), 0.5f);
    WorldLog worldLog, bodyLog;
    world->addContactListener(&worldLog);
    AddSphere(world, hkVector4(3, 1, 0), 0.5f); // added after the listener
    a->addContactListener(&bodyLog);
    Step(world, 60);
    EXPECT_EQ(worldLog.firedFrom, (std::vector<const hkpRigidBody*>{nullptr, nullptr}));
    EXPECT_EQ(bodyLog.firedFrom, (std::vector<const hkpRigidBody*>{a}));
    world->removeContactListener(&worldLog);
    world->removeReference();
}
} // namespace
