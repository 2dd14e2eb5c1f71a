// Constraints: stiff spring and its strength, hinges and limits, ball sockets, chains and ragdoll joints.
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
hkReal Distance(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(a, b);
    return d.length3();
}

hkVector4 WorldPoint(const hkpRigidBody* body, const hkVector4& local) {
    const hkTransform t = body->getTransform();
    hkVector4 out = t.getTranslation();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out(r) += t.getRotation()(r, c) * local(c);
    return out;
}

hkpConstraintInstance* Join(hkpWorld* world, hkpEntity* a, hkpEntity* b, hkpConstraintData* data) {
    auto* c = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
    world->addConstraint(c);
    c->removeReference();
    data->removeReference();
    return c;
}

struct SpringCase {
    const char* name;
    hkReal strength;
    bool holds;
};

TEST(PhyskitConstraint, StiffSpringHoldsItsLengthAndStrengthZeroFreesIt) {
    const SpringCase cases[] = {{"plain", -1, true}, {"strength 1", 1, true}, {"strength 0", 0, false}};
    for (const SpringCase& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = NewWorld();
        hkpRigidBody* a = AddSphere(world, hkVector4(0, 50, 0), 0.3f);
        hkpRigidBody* b = AddSphere(world, hkVector4(2, 50, 0), 0.3f, hkpMotion::MOTION_DYNAMIC, 3);
        a->setLinearVelocity(hkVector4(-4, 2, 3));
        auto* spring = new hkpStiffSpringConstraintData();
        spring->setInBodySpace(hkVector4(), hkVector4(), 2);
        hkpConstraintData* data = spring;
        if (c.strength >= 0) {
            auto* malleable = new hkpMalleableConstraintData(spring);
            malleable->setStrength(c.strength);
            spring->removeReference();
            data = malleable;
        }
        Join(world, a, b, data);
        hkReal worst = 0;
        for (int i = 0; i < 90; ++i) {
            world->stepDeltaTime(kStep);
            worst = std::max(worst, std::fabs(Distance(a->getPosition(), b->getPosition()) - 2));
        }
        if (c.holds) {
            EXPECT_LT(worst, 0.05f);
        } else {
            EXPECT_GT(Distance(a->getPosition(), b->getPosition()), 4);
        }
        world->removeReference();
    }
}

// A bar hanging out along +x from a hinge at the origin about z; gravity swings it down.
hkReal BarAngle(const hkpRigidBody* bar) {
    const hkVector4 p = bar->getPosition();
    return std::atan2(p(1), p(0));
}

TEST(PhyskitConstraint, LimitedHingeStopsAtItsLimitAndTakesNewLimitsAtRunTime) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* bar = AddBox(world, hkVector4(1, 0, 0), hkVector4(0.9f, 0.1f, 0.1f));
    auto* hinge = new hkpLimitedHingeConstraintData();
    hinge->addReference(); // ours, to change the limits
    hinge->setInWorldSpace(bar->getTransform(), hkTransform(), hkVector4(0, 0, 0), hkVector4(0, 0, 1));
    hinge->setMinAngularLimit(-0.785398f);
    hinge->setMaxAngularLimit(0.785398f);
    Join(world, bar, nullptr, hinge);
    Step(world, 240);
    EXPECT_NEAR(BarAngle(bar), -0.785398f, 0.06f);
    EXPECT_NEAR(Distance(bar->getPosition(), hkVector4()), 1, 0.02f);
    hinge->setMinAngularLimit(-0.2f);
    hinge->setMaxAngularLimit(0.2f);
    Step(world, 240);
    EXPECT_NEAR(BarAngle(bar), -0.2f, 0.06f);
    // Friction torque above the bar's weight holds it wherever it stands.
    hinge->setMinAngularLimit(-3);
    hinge->setMaxAngularLimit(3);
    hinge->setMaxFrictionTorque(100);
    Step(world, 120);
    EXPECT_NEAR(BarAngle(bar), -0.2f, 0.06f);
    hinge->setMaxFrictionTorque(0);
    Step(world, 240);
    EXPECT_LT(BarAngle(bar), -0.6f);
    hinge->removeReference();
    world->removeReference();
}

TEST(PhyskitConstraint, BallSocketAndHingeKeepTheirPivot) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* ball = AddSphere(world, hkVector4(1, 0, 0.5f), 0.2f);
    auto* socket = new hkpBallAndSocketConstraintData();
    socket->setInWorldSpace(ball->getTransform(), hkTransform(), hkVector4(0, 0, 0));
    Join(world, ball, nullptr, socket);
    hkpRigidBody* door = AddBox(world, hkVector4(5, 0, 0), hkVector4(0.5f, 1, 0.05f));
    door->applyPointImpulse(hkVector4(0, 0, 1), hkVector4(5.5f, 0, 0));
    auto* hinge = new hkpHingeConstraintData();
    hinge->setInWorldSpace(door->getTransform(), hkTransform(), hkVector4(4.5f, 0, 0), hkVector4(0, 1, 0));
    Join(world, door, nullptr, hinge);
    Step(world, 120);
    EXPECT_NEAR(Distance(ball->getPosition(), hkVector4()), Distance(hkVector4(1, 0, 0.5f), hkVector4()),
                0.02f);
    EXPECT_NEAR(door->getPosition()(1), 0, 0.02f);                                  // turns about y only
    EXPECT_NEAR(Distance(door->getPosition(), hkVector4(4.5f, 0, 0)), 0.5f, 0.02f); // about the hinge
    EXPECT_GT(std::fabs(door->getPosition()(2)), 0.05f);                            // and did turn
    world->removeReference();
}

TEST(PhyskitConstraint, ChainLinksEachEntityToTheNext) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* anchor = AddSphere(world, hkVector4(0, 10, 0), 0.1f, hkpMotion::MOTION_FIXED);
    hkpRigidBody* mid = AddSphere(world, hkVector4(1, 10, 0), 0.1f);
    hkpRigidBody* end = AddSphere(world, hkVector4(2, 10, 0), 0.1f);
    auto* data = new hkpBallSocketChainData();
    data->addConstraintInfoInBodySpace(hkVector4(0.5f, 0, 0), hkVector4(-0.5f, 0, 0));
    data->addConstraintInfoInBodySpace(hkVector4(0.5f, 0, 0), hkVector4(-0.5f, 0, 0));
    auto* chain = new hkpConstraintChainInstance(data);
    chain->addEntity(anchor);
    chain->addEntity(mid);
    chain->addEntity(end);
    world->addConstraint(chain);
    Step(world, 180);
    const hkVector4 right(0.5f, 0, 0), left(-0.5f, 0, 0);
    EXPECT_LT(Distance(WorldPoint(anchor, right), WorldPoint(mid, left)), 0.05f);
    EXPECT_LT(Distance(WorldPoint(mid, right), WorldPoint(end, left)), 0.05f);
    EXPECT_LT(end->getPosition()(1), 9); // hangs down
    // Removing a linked body takes the chain out of the world.
    world->removeEntity(mid);
    EXPECT_EQ(chain->getWorld(), nullptr);
    chain->removeReference();
    data->removeReference();
    world->removeReference();
}

TEST(PhyskitConstraint, RagdollJointKeepsItsPivotAndLimitsTheTwistAxis) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* torso =
        AddBox(world, hkVector4(0, 10, 0), hkVector4(0.3f, 0.3f, 0.3f), hkpMotion::MOTION_FIXED);
    // An arm held out sideways along +x from the shoulder at (0.3, 10, 0), clear of the torso.
    hkpRigidBody* arm = AddBox(world, hkVector4(0.8f, 10, 0), hkVector4(0.42f, 0.08f, 0.08f));
    auto* joint = new hkpRagdollConstraintData();
    joint->setInBodySpace(hkVector4(-0.5f, 0, 0), hkVector4(0.3f, 0, 0), hkVector4(0, 0, 1),
                          hkVector4(0, 0, 1), hkVector4(1, 0, 0), hkVector4(1, 0, 0));
    joint->setConeAngularLimit(0.4f);
    joint->setPlaneMinAngularLimit(-0.4f);
    joint->setPlaneMaxAngularLimit(0.4f);
    joint->setTwistMinAngularLimit(-0.3f);
    joint->setTwistMaxAngularLimit(0.3f);
    joint->setMaxFrictionTorque(0.5f);
    EXPECT_EQ(joint->getPlaneMinAngularLimit(), -0.4f);
    EXPECT_EQ(joint->getMaxFrictionTorque(), 0.5f);
    Join(world, arm, torso, joint);
    Step(world, 240);
    // The arm tip droops under gravity but no farther than the limits let the twist axis turn.
    const hkVector4 shoulder(0.3f, 10, 0);
    EXPECT_NEAR(Distance(arm->getPosition(), shoulder), 0.5f, 0.03f);
    const hkReal droop = std::atan2(shoulder(1) - arm->getPosition()(1), arm->getPosition()(0) - shoulder(0));
    EXPECT_GT(droop, 0.2f);
    EXPECT_LT(droop, 0.5f);
    world->removeReference();
}
} // namespace
