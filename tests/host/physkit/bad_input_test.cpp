// Bad shape data and bad arguments: a report and an empty shape or a refused call, never a poisoned world.
#include <functional>

#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
// Hands the physics classes NaN, zero, negative, inverted and oversized input, then checks that
// the world still works and holds finite numbers. Where a test walks a table, each row gets a
// world of its own, so one bad value cannot spoil the next row, and the row's name goes into the
// failure trace. A ReportCapture created before the bad call gathers its messages. Stepping or
// casting a ray after the call matters, because a bad value that slipped in would spread to bodies
// only then.
const hkReal kNaN = std::numeric_limits<hkReal>::quiet_NaN();

// The shape is built by a function rather than stored, so that its constructor runs inside the
// loop, after that row's ReportCapture exists. A shape made while the table is filled would report
// too early to be counted.
struct BadShape {
    const char* name;
    std::function<hkpShape*()> make;
};

TEST(PhyskitBadInput, BadShapeDataGivesAnEmptyShape) {
    // Static storage lets the lambdas name these arrays without capturing them, and keeps the data
    // in place whether a shape copies it or points into it.
    static const hkReal square[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    static const hkReal tri[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The soup has 3 vertices, so indices 0 to 2 are valid and 3 is the first one past the end.
    static const hkUint16 outOfRange[] = {0, 1, 3};
    const BadShape cases[] = {
        {"zero box", [] { return new hkpBoxShape(hkVector4(0, 1, 1)); }},
        {"NaN box", [] { return new hkpBoxShape(hkVector4(1, kNaN, 1)); }},
        {"negative sphere", [] { return new hkpSphereShape(-1); }},
        {"NaN sphere", [] { return new hkpSphereShape(kNaN); }},
        {"zero capsule", [] { return new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1, 0), 0); }},
        {"NaN capsule end", [] { return new hkpCapsuleShape(hkVector4(0, kNaN, 0), hkVector4(0, 1, 0), 1); }},
        {"hull of 3 points",
         [] {
             hkStridedVertices v;
             v.m_vertices = square;
             // Three points span a plane at most, so no hull with a volume can come of them.
             v.m_numVertices = 3;
             return new hkpConvexVerticesShape(v);
         }},
        {"hull with NaN",
         [] {
             static const hkReal bad[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, kNaN, 0};
             // Read four floats to a vertex, the NaN is the z of the last point, so a check that
             // stopped before the last vertex would miss it.
             hkStridedVertices v;
             v.m_vertices = bad;
             v.m_numVertices = 4;
             return new hkpConvexVerticesShape(v);
         }},
        {"soup index out of range",
         [] {
             auto* mesh = new hkpExtendedMeshShape();
             hkpExtendedMeshShape::TrianglesSubpart part;
             part.m_vertexBase = tri;
             part.m_numVertices = 3;
             part.m_indexBase = outOfRange;
             part.m_numTriangleShapes = 1;
             // The refusal is checked here because the caller gets only the mesh. With its one
             // part turned down the mesh has no triangles and must pass the same isEmpty check as
             // the other rows.
             EXPECT_EQ(mesh->addTrianglesSubpart(part), HK_FAILURE);
             return mesh;
         }},
        {"empty list", [] { return new hkpListShape(nullptr, 0); }},
    };
    for (const BadShape& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        hkpShape* shape = c.make();
        hkpWorld* world = NewWorld();
        AddGround(world);
        hkpRigidBody* body = AddBody(world, shape, hkVector4(0, 5, 0));
        // A healthy sphere above the bad body: if the empty shape put a NaN into the step, it
        // could show in this neighbour's position too.
        hkpRigidBody* other = AddSphere(world, hkVector4(0, 8, 0), 0.5f);
        Step(world, 30);
        EXPECT_TRUE(shape->isEmpty());
        EXPECT_FALSE(reports.messages.empty());
        EXPECT_TRUE(body->getPosition().isOk3());
        EXPECT_TRUE(other->getPosition().isOk3());
        hkpWorldRayCastOutput out;
        hkpWorldRayCastInput in;
        // The ray runs straight down the line on which both bodies were placed. It may well hit
        // the sphere or the ground, so the check is that the hit is not the bad body, not that
        // there is no hit.
        in.m_from.set(0, 20, 0);
        in.m_to.set(0, -20, 0);
        world->castRay(in, out);
        EXPECT_NE(out.m_rootCollidable, body->getCollidable()); // rays pass through
        // The reference from new is given up only here, since isEmpty above still reads the shape.
        shape->removeReference();
        world->removeReference();
    }
}

struct BadCall {
    const char* name;
    // Taking the body as an argument lets one row run on both the dynamic and the keyframed body.
    std::function<void(hkpRigidBody*)> call;
};

TEST(PhyskitBadInput, NonFiniteArgumentsAreRefused) {
    // Only x is NaN: one bad component must be enough to refuse the whole vector.
    const hkVector4 nan(kNaN, 0, 0);
    const BadCall cases[] = {
        {"linear impulse", [&](hkpRigidBody* b) { b->applyLinearImpulse(nan); }},
        {"angular impulse", [&](hkpRigidBody* b) { b->applyAngularImpulse(nan); }},
        {"point impulse", [&](hkpRigidBody* b) { b->applyPointImpulse(hkVector4(1, 0, 0), nan); }},
        {"force", [&](hkpRigidBody* b) { b->applyForce(kStep, nan); }},
        {"force time", [&](hkpRigidBody* b) { b->applyForce(kNaN, hkVector4(1, 0, 0)); }},
        {"velocity", [&](hkpRigidBody* b) { b->setLinearVelocity(nan); }},
        {"position", [&](hkpRigidBody* b) { b->setPosition(nan); }},
        {"rotation", [&](hkpRigidBody* b) { b->setRotation(hkQuaternion(kNaN, 0, 0, 1)); }},
        {"keyframe position",
         [&](hkpRigidBody* b) { hkpKeyFrameUtility::applyHardKeyFrame(nan, hkQuaternion(), 60, b); }},
        {"keyframe rotation",
         [&](hkpRigidBody* b) {
             // The NaN sits in the last quaternion component here and in the first in the
             // setRotation row, so both ends are covered.
             hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(), hkQuaternion(0, 0, 0, kNaN), 60, b);
         }},
        {"keyframe time",
         [&](hkpRigidBody* b) {
             hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(), hkQuaternion(), kNaN, b);
         }},
        {"mass", [&](hkpRigidBody* b) { b->setMass(kNaN); }},
        {"gravity factor", [&](hkpRigidBody* b) { b->setGravityFactor(kNaN); }},
    };
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        hkpWorld* world = NewWorld();
        AddGround(world);
        hkpRigidBody* body = AddBox(world, hkVector4(0, 3, 0), hkVector4(0.5f, 0.5f, 0.5f));
        hkpRigidBody* keyed =
            AddBox(world, hkVector4(3, 3, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_KEYFRAMED);
        c.call(body);
        c.call(keyed);
        // One message for each of the two bodies. An exact count also catches a call that reports
        // twice or skips keyframed bodies in silence.
        EXPECT_EQ(reports.messages.size(), 2u);
        Step(world, 60);
        EXPECT_TRUE(body->getPosition().isOk3());
        EXPECT_TRUE(body->getLinearVelocity().isOk3());
        EXPECT_NEAR(body->getPosition()(1), 0.51f, 0.05f); // landed as if nothing was asked
        // No row gives the keyframed body a valid motion, so it must hang at its start height in
        // spite of gravity, hence the far tighter tolerance.
        EXPECT_NEAR(keyed->getPosition()(1), 3, 1e-5f);
        world->removeReference();
    }
}

// Impulses of finite numbers too great for the body (a velocity past the largest float) are refused as
// those that are not numbers: the body is left as it was.
TEST(PhyskitBadInput, ImpulsesTooGreatForTheBodyAreRefused) {
    // The value itself is finite, so a NaN or infinity test on the argument lets it through. The
    // overflow comes when it is turned into a velocity.
    const hkReal huge = std::numeric_limits<hkReal>::max();
    const BadCall cases[] = {
        {"linear impulse", [&](hkpRigidBody* b) { b->applyLinearImpulse(hkVector4(huge, huge, 0)); }},
        {"angular impulse", [&](hkpRigidBody* b) { b->applyAngularImpulse(hkVector4(0, huge, 0)); }},
        {"point impulse far off",
         [&](hkpRigidBody* b) { b->applyPointImpulse(hkVector4(1, 0, 0), hkVector4(0, huge, 0)); }},
        {"force at a point far off",
         [&](hkpRigidBody* b) { b->applyForce(kStep, hkVector4(0, 0, 1), hkVector4(huge, 0, 0)); }},
    };
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        hkpWorld* world = NewWorld();
        AddGround(world);
        // The small mass forces the overflow: 0.25 has an inverse of 4, and 4 times the largest
        // float is infinite. With a mass of 1 the linear row would still fit.
        hkpRigidBody* body =
            AddBox(world, hkVector4(0, 3, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_DYNAMIC, 0.25f);
        c.call(body);
        EXPECT_EQ(reports.messages.size(), 1u);
        // Checked before any step, so the velocity must be finite straight after the call and not
        // through a later correction.
        EXPECT_TRUE(body->getLinearVelocity().isOk3());
        EXPECT_TRUE(body->getAngularVelocity().isOk3());
        Step(world, 60);
        EXPECT_TRUE(body->getPosition().isOk3());
        EXPECT_NEAR(body->getPosition()(1), 0.51f, 0.05f); // landed as if nothing was asked
        world->removeReference();
    }
}

TEST(PhyskitBadInput, BadRaysAndStepsAreRefused) {
    ReportCapture reports;
    hkpWorld* world = NewWorld();
    AddGround(world);
    hkpWorldRayCastInput in;
    in.m_from.set(0, kNaN, 0);
    in.m_to.set(0, -5, 0);
    hkpWorldRayCastOutput out;
    world->castRay(in, out);
    EXPECT_FALSE(out.hasHit());
    // Counted before the step calls below, so that messages from those cannot change the number.
    EXPECT_EQ(reports.messages.size(), 1u);
    world->stepDeltaTime(kNaN);
    world->stepDeltaTime(-1);
    world->stepDeltaTime(0);
    hkpBroadPhase* bp = world->getBroadPhase();
    hkpBroadPhaseHandle h;
    hkArray<hkpBroadPhaseHandlePair> pairs;
    // The minimum (1, 1, 1) lies past the maximum (0, 0, 0) on every axis.
    bp->addObject(&h, hkAabb(hkVector4(1, 1, 1), hkVector4(0, 0, 0)), pairs);
    EXPECT_TRUE(pairs.empty()) << "a box that is not valid waits, without pairs, for a valid one";
    bp->removeObject(&h, pairs);
    // The count is 0 with the ground in the world, so the ground is not among the objects counted
    // here.
    EXPECT_EQ(bp->getNumObjects(), 0);
    world->removeReference();
}

// A damaged level can place a fixed body or a shape at absurd but finite coordinates (1e13 to 1e35 m): rays after a
// batch of new objects still work, and still hit what lies near.
TEST(PhyskitBadInput, ABodyFarBeyondTheWorldsBoxLeavesRaysWorking) {
    // At 1e35 a squared length overflows a float. At 2e13 neighbouring floats lie about 2 million
    // apart, so adding the box's half size of 1 changes nothing and its bounds collapse to a
    // point.
    const hkVector4 far[] = {hkVector4(1e35f, 0, 0), hkVector4(0, -1e35f, -1e36f), hkVector4(2e13f, -2e13f, 2e13f)};
    for (const hkVector4& at : far) {
        hkpWorld* world = NewWorld();
        AddGround(world);
        AddBox(world, at, hkVector4(1, 1, 1), hkpMotion::MOTION_FIXED);
        AddBox(world, hkVector4(0, 0, 0), hkVector4(1e33f, 1e34f, 1e33f), hkpMotion::MOTION_FIXED);
        for (int i = 0; i < 12; ++i) AddSphere(world, hkVector4(hkReal(i) * 3, 2, 0), 0.5f);
        hkpWorldRayCastOutput out;
        hkpWorldRayCastInput in;
        // Sphere i = 2 stands at (6, 2, 0) with radius 0.5, so this ray meets its top at y 2.5. No
        // step is taken first, so the ray must find objects that were only just added.
        in.m_from.set(6, 10, 0);
        in.m_to.set(6, 1, 0);
        world->castRay(in, out);
        EXPECT_TRUE(out.hasHit());
        world->removeReference();
    }
}
} // namespace
