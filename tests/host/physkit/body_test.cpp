// Rigid bodies: keyframing, fixed bodies, centre of mass, impulses, actions and determinism.
#include <cstring>

#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
// Drives small worlds with known impulses, forces, keyframes and actions, and compares the bodies
// with results worked out by hand. Tests of exact velocities use NewWorld(0), so that only the
// call under test changes the motion. The keyframe table gives a target position, a rotation as
// axis and angle, and a mass centre offset. Objects made with new belong to the test until
// removeReference, and some tests keep that reference to read an object after it has left the
// world.
struct KeyframeCase {
    const char* name;
    hkVector4 target;
    hkVector4 axis;
    hkReal angle;
    hkVector4 com;
};

TEST(PhyskitBody, HardKeyframeReachesItsTargetInOneStep) {
    const KeyframeCase cases[] = {
        {"translate", hkVector4(1, 2, -0.5f), hkVector4(0, 1, 0), 0, hkVector4()},
        {"turn", hkVector4(0, 5, 0), hkVector4(0, 1, 0), 0.7f, hkVector4()},
        {"turn and move, offset mass", hkVector4(-2, 3, 4), hkVector4(1, 1, 0), 1.2f, hkVector4(0, 0.5f, 0)},
    };
    for (const KeyframeCase& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = NewWorld();
        auto* shape = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
        hkpRigidBodyCinfo ci;
        ci.m_shape = shape;
        ci.m_position.set(0, 5, 0);
        ci.m_motionType = hkpMotion::MOTION_KEYFRAMED;
        // Turning about an offset mass centre also carries the origin along. A keyframe that
        // worked out its speed from the origin's path alone would miss the target in the third
        // row.
        ci.m_centerOfMass = c.com;
        auto* body = new hkpRigidBody(ci);
        world->addEntity(body);
        const hkQuaternion q(c.axis, c.angle);
        // The third argument is the inverse of the step that must follow. The first row has to
        // cover (1, -3, -0.5) from its start at (0, 5, 0), so its velocity is that distance over
        // kStep and is right for one step of that length only.
        hkpKeyFrameUtility::applyHardKeyFrame(c.target, q, 1 / kStep, body);
        world->stepDeltaTime(kStep);
        const hkVector4 p = body->getPosition();
        const hkQuaternion r = body->getRotation();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p(i), c.target(i), 1e-4f);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // its absolute value is compared.
        const hkReal dot = r(0) * q(0) + r(1) * q(1) + r(2) * q(2) + r(3) * q(3);
        EXPECT_NEAR(std::fabs(dot), 1, 1e-5f);
        body->removeReference();
        shape->removeReference();
        world->removeReference();
    }
}

TEST(PhyskitBody, FixedBodiesNeverMove) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* fixed = AddBox(world, hkVector4(0, 3, 0), hkVector4(1, 1, 1), hkpMotion::MOTION_FIXED);
    AddBox(world, hkVector4(0, 6, 0), hkVector4(0.5f, 0.5f, 0.5f)); // falls on it
    fixed->applyLinearImpulse(hkVector4(100, 0, 0));
    hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(5, 5, 5), hkQuaternion(), 1 / kStep, fixed);
    Step(world, 120);
    const hkVector4 p = fixed->getPosition();
    // Exact comparison on purpose: a fixed body may not drift by even the last bit, whatever
    // pushes, keyframes or lands on it.
    EXPECT_EQ(p(0), 0);
    EXPECT_EQ(p(1), 3);
    EXPECT_EQ(p(2), 0);
    world->removeReference();
}

TEST(PhyskitBody, CentreOfMassOffsetKeepsTheReportedPosition) {
    hkpWorld* world = NewWorld(0);
    auto* shape = new hkpBoxShape(hkVector4(0.5f, 1, 0.5f));
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position.set(3, 4, 5);
    ci.m_centerOfMass.set(0, 0.5f, 0);
    auto* body = new hkpRigidBody(ci);
    world->addEntity(body);
    // m_position places the body's origin, not its mass centre, which lies 0.5 higher at 4.5.
    EXPECT_EQ(body->getPosition()(1), 4);
    EXPECT_NEAR(body->getCenterOfMassInWorld()(1), 4.5f, 1e-6f);
    Step(world, 10);
    EXPECT_NEAR(body->getPosition()(1), 4, 1e-5f);
    // Turned half a turn about z, the mass centre is below the origin.
    body->setRotation(hkQuaternion(hkVector4(0, 0, 1), 3.14159265f));
    // The turn is about the origin, so y stays 4 and the mass centre swings from 4 + 0.5 to 4 -
    // 0.5. A turn about the mass centre would have lifted the origin to 5.
    EXPECT_NEAR(body->getPosition()(1), 4, 1e-5f);
    EXPECT_NEAR(body->getCenterOfMassInWorld()(1), 3.5f, 1e-5f);
    body->removeReference();
    shape->removeReference();
    world->removeReference();
}

// Pushes its body with a constant force and records the step time it was given.
struct PushAction : hkpUnaryAction {
    hkVector4 force;
    hkReal seenDt = 0;
    int runs = 0;
    PushAction(hkpEntity* e, const hkVector4& f) : hkpUnaryAction(e), force(f) {}
    void applyAction(const hkStepInfo& info) override {
        seenDt = info.m_deltaTime;
        ++runs;
        // The cast holds because the test attaches this action to a rigid body; an action on
        // another kind of entity could not use it.
        static_cast<hkpRigidBody*>(m_entity)->applyForce(info.m_deltaTime, force);
    }
};

TEST(PhyskitBody, ActionForceChangesVelocityByForceTimesStepOverMass) {
    hkpWorld* world = NewWorld(0);
    hkpRigidBody* body = AddSphere(world, hkVector4(0, 10, 0), 0.5f, hkpMotion::MOTION_DYNAMIC, 4);
    auto* action = new PushAction(body, hkVector4(12, 0, -8));
    world->addAction(action);
    world->stepDeltaTime(kStep);
    EXPECT_FLOAT_EQ(action->seenDt, kStep);
    // Force 12 for kStep on a mass of 4 gives 3 * kStep. The z part has the other sign, so a lost
    // sign or a swapped axis shows.
    EXPECT_NEAR(body->getLinearVelocity()(0), 12 * kStep / 4, 1e-5f);
    EXPECT_NEAR(body->getLinearVelocity()(2), -8 * kStep / 4, 1e-5f);
    // Leaving the world with its body, the action runs no more.
    world->removeEntity(body);
    // From here on only the action is read, through the test's own reference; the body may be gone
    // once the world lets go of it.
    world->stepDeltaTime(kStep);
    EXPECT_EQ(action->runs, 1);
    EXPECT_EQ(action->getWorld(), nullptr);
    action->removeReference();
    world->removeReference();
}

TEST(PhyskitBody, ImpulsesChangeVelocityAtOnce) {
    hkpWorld* world = NewWorld(0);
    hkpRigidBody* body = AddSphere(world, hkVector4(0, 0, 0), 1, hkpMotion::MOTION_DYNAMIC, 2);
    body->applyLinearImpulse(hkVector4(4, 0, 0));
    // Impulse 4 on mass 2 gives speed 2, read without a step: an impulse must not wait for the
    // next one.
    EXPECT_NEAR(body->getLinearVelocity()(0), 2, 1e-6f);
    body->applyAngularImpulse(hkVector4(0, 0.8f, 0)); // sphere inertia 0.4 m r^2 = 0.8
    EXPECT_NEAR(body->getAngularVelocity()(1), 1, 1e-5f);
    world->removeReference();
}

TEST(PhyskitBody, MotionTypeSwitchesInTheWorldAndBack) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    hkpRigidBody* body =
        AddBox(world, hkVector4(0, 5, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_DYNAMIC, 3);
    body->setMotionType(hkpMotion::MOTION_FIXED);
    Step(world, 30);
    EXPECT_EQ(body->getPosition()(1), 5);
    EXPECT_EQ(body->getMassInv(), 0);
    body->setMotionType(hkpMotion::MOTION_DYNAMIC);
    // Nobody passes the mass in again, so the body must have kept its 3 while its inverse mass
    // read 0.
    EXPECT_NEAR(body->getMassInv(), 1.0f / 3, 1e-6f);
    Step(world, 120);
    EXPECT_NEAR(body->getPosition()(1), 0.51f, 0.05f); // resting on the ground
    world->removeReference();
}

TEST(PhyskitBody, BodyLeavingTheWorldBoxBecomesFixed) {
    hkpWorld* world = NewWorld(0);
    hkpRigidBody* body = AddSphere(world, hkVector4(2490, 0, 0), 0.5f);
    body->setLinearVelocity(hkVector4(600, 0, 0));
    Step(world, 5);
    // Leaving the world's box freezes the body but does not remove it, so getWorld still names the
    // world and the body must still be taken out in the usual way.
    EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_FIXED);
    EXPECT_EQ(body->getWorld(), world);
    world->removeReference();
}

// A pile of boxes, a sphere and a keyframed paddle, stepped a while.
std::vector<hkReal> RunScene() {
    hkpWorld* world = NewWorld();
    AddGround(world);
    std::vector<hkpRigidBody*> bodies;
    // Five columns 0.7 apart and eight layers 1.1 apart, shifted in z by i % 3. Box 7 starts at
    // (1.4, 2.1, 0.3). The shifts keep the boxes from landing squarely, which makes for many
    // uneven contacts.
    for (int i = 0; i < 40; ++i)
        bodies.push_back(
            AddBox(world, hkVector4(hkReal(i % 5) * 0.7f, 1 + hkReal(i / 5) * 1.1f, hkReal(i % 3) * 0.3f),
                   hkVector4(0.3f, 0.3f, 0.3f)));
    bodies.push_back(AddSphere(world, hkVector4(1, 12, 0), 0.6f));
    hkpRigidBody* paddle =
        AddBox(world, hkVector4(-3, 1, 0), hkVector4(0.2f, 1, 2), hkpMotion::MOTION_KEYFRAMED);
    for (int s = 0; s < 240; ++s) {
        // A keyframe velocity serves one step, so the target is set anew before each. It moves
        // 0.02 a step, from x -3 to 1.78, and pushes the paddle into the pile.
        hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(-3 + hkReal(s) * 0.02f, 1, 0), hkQuaternion(),
                                              1 / kStep, paddle);
        world->stepDeltaTime(kStep);
    }
    // Positions are copied out before the world is released, as the bodies may go with it. The
    // paddle is left out because its path is prescribed.
    std::vector<hkReal> out;
    for (hkpRigidBody* b : bodies)
        for (int i = 0; i < 3; ++i)
            out.push_back(b->getPosition()(i));
    world->removeReference();
    return out;
}

TEST(PhyskitBody, SteppingIsDeterministic) {
    const std::vector<hkReal> a = RunScene();
    const std::vector<hkReal> b = RunScene();
    // An assertion that stops the test: with unequal sizes memcmp could read past the shorter
    // vector.
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than ==: it tells 0 from -0, and two equal NaNs do not fail by
    // themselves.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(hkReal)), 0);
}

TEST(PhyskitBody, PropertiesAreUniqueByKey) {
    auto* shape = new hkpSphereShape(1);
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    auto* body = new hkpRigidBody(ci);
    ReportCapture reports;
    body->addProperty(0x1234, hkpPropertyValue(hkUint64(0xAABBCCDD11223344ull)));
    // The key is taken, so this call is reported and the first value stays.
    body->addProperty(0x1234, hkpPropertyValue(5));
    EXPECT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(body->getProperty(0x1234).m_data, 0xAABBCCDD11223344ull);
    // getInt gives the low 32 bits of the 64-bit value, so a value wider than an int must be read
    // through m_data.
    EXPECT_EQ(hkUint32(body->getProperty(0x1234).getInt()), 0x11223344u);
    EXPECT_EQ(body->removeProperty(0x1234).m_data, 0xAABBCCDD11223344ull);
    EXPECT_FALSE(body->hasProperty(0x1234));
    // A missing key reads as 0, the same as a stored 0; only hasProperty tells the two apart.
    EXPECT_EQ(body->getProperty(0x1234).m_data, 0u);
    body->removeReference();
    shape->removeReference();
}
} // namespace

namespace {
// Removes itself, or another action, from the world while it runs.
struct Remover : hkpUnaryAction {
    hkpAction* victim = nullptr;
    int runs = 0;
    explicit Remover(hkpEntity* e) : hkpUnaryAction(e) {}
    void applyAction(const hkStepInfo&) override {
        // Counted before the removal, because removing itself may free this action. Nothing after
        // removeAction may touch a member.
        ++runs;
        if (victim) getWorld()->removeAction(victim);
    }
};

TEST(PhyskitBody, ActionsMayRemoveThemselvesAndOthersWhileTheyRun) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* body = AddSphere(world, hkVector4(0, 5, 0), 0.5f);
    auto* self = new Remover(body);
    auto* killer = new Remover(body);
    auto* victim = new Remover(body);
    self->victim = self;
    world->addAction(self);
    world->addAction(killer);
    world->addAction(victim);
    killer->victim = victim;
    self->removeReference(); // the world holds the only one: removing itself frees it inside its run
    world->stepDeltaTime(kStep);
    // The second step walks the list after both removals. The killer again asks to remove a victim
    // that has already left, which must do no harm.
    world->stepDeltaTime(kStep);
    // Two runs also show that the action before it, by removing itself, did not make the world
    // skip the killer. Self is not checked, since it has been freed.
    EXPECT_EQ(killer->runs, 2);
    EXPECT_EQ(victim->runs, 0); // removed before its turn
    EXPECT_EQ(world->getRigidBodies().size(), 1u);
    killer->removeReference();
    victim->removeReference();
    world->removeReference();
}
} // namespace
