// Collision filter, closest ray casts and ray collectors.
#include <algorithm>

#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
// Checks which pairs and rays a collision filter lets through, and what a ray cast reports to a
// plain output or to a collector. Each test builds its own world and places bodies so that the
// expected hit or height follows from simple sums. Hit fractions run from 0 at the ray's start to
// 1 at its end. An output used for several casts is reset between them.
constexpr hkUint32 kLayerA = 3, kLayerB = 5, kLayerRay = 7;

// The second argument is an end point, not a direction, so a fraction times the distance between
// the points gives the length travelled.
hkpWorldRayCastInput Ray(const hkVector4& from, const hkVector4& to, hkUint32 filter = 0) {
    hkpWorldRayCastInput in;
    in.m_from = from;
    in.m_to = to;
    in.m_filterInfo = filter;
    return in;
}

TEST(PhyskitFilter, RejectedPairMakesNoContactAndRaysUseTheSameRule) {
    hkpWorld* world = NewWorld();
    auto* filter = new LayerFilter();
    filter->disable(kLayerA, kLayerB);
    filter->disable(kLayerRay, kLayerB);
    // The world keeps the filter in use after the test drops its own reference on the next line.
    world->setCollisionFilter(filter);
    filter->removeReference();
    AddGround(world, kLayerB);
    hkpRigidBody* falls =
        AddBox(world, hkVector4(0, 2, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_DYNAMIC, 1, kLayerA);
    // Layer 1 was never disabled against the ground's layer, so this box is the control that must
    // land.
    hkpRigidBody* rests =
        AddBox(world, hkVector4(5, 2, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_DYNAMIC, 1, 1);
    Step(world, 90);
    // The floor reaches down to y = -2, so a box centred below -3 has left it entirely. Free fall
    // over 90 steps (1.5 s) covers about 11 units, far more than needed.
    EXPECT_LT(falls->getPosition()(1), -3); // through the ground
    EXPECT_NEAR(rests->getPosition()(1), 0.51f, 0.05f);

    hkpWorldRayCastOutput out;
    // At x = 20 the ray is clear of both boxes, leaving the ground as the one thing it could hit.
    world->castRay(Ray(hkVector4(20, 5, 0), hkVector4(20, -5, 0), kLayerRay), out);
    EXPECT_FALSE(out.hasHit());
    out.reset();
    world->castRay(Ray(hkVector4(20, 5, 0), hkVector4(20, -5, 0), 1), out);
    EXPECT_TRUE(out.hasHit());
    // Same non-zero group: no contact either.
    hkpRigidBody* a = AddBox(world, hkVector4(10, 0.5f, 0), hkVector4(0.5f, 0.5f, 0.5f),
                             hkpMotion::MOTION_DYNAMIC, 1, 0x20001);
    // Both boxes are on layer 1, which may collide with itself, so only the shared group 2 can
    // reject the pair. The ground has group 0 and still holds them up.
    hkpRigidBody* b = AddBox(world, hkVector4(10, 2, 0), hkVector4(0.5f, 0.5f, 0.5f),
                             hkpMotion::MOTION_DYNAMIC, 1, 0x20001);
    Step(world, 60);
    // Resting on a, b would stay about 1 unit higher. Instead it drops to the floor at the same
    // height.
    EXPECT_LT(std::fabs(a->getPosition()(1) - b->getPosition()(1)), 0.2f); // b sank into a
    world->removeReference();
}

TEST(PhyskitRay, ClosestHitGivesFractionNormalAndRootCollidable) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* ground = AddGround(world);
    hkpRigidBody* box =
        AddBox(world, hkVector4(0, 2, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_FIXED);
    hkpWorldRayCastOutput out;
    world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, -10, 0)), out);
    ASSERT_TRUE(out.hasHit());
    // The box top is at 2 + 0.5 + 0.01 = 2.51, so the ray travels 7.49 of its 20 units, a fraction
    // of 0.3745.
    EXPECT_NEAR(out.m_hitFraction, (10 - 2.51f) / 20, 1e-3f);
    EXPECT_NEAR(out.m_normal(1), 1, 1e-4f);
    EXPECT_EQ(out.m_rootCollidable, box->getCollidable());
    EXPECT_EQ(out.m_rootCollidable->getOwner(), box);
    // Beside the box, the ground; sideways into the box, its face normal.
    out.reset();
    // x = 3 is well outside the box, which ends near 0.51. The reset before this cast keeps the
    // earlier hit from passing for a new one.
    world->castRay(Ray(hkVector4(3, 10, 0), hkVector4(3, -10, 0)), out);
    EXPECT_EQ(out.m_rootCollidable, ground->getCollidable());
    out.reset();
    world->castRay(Ray(hkVector4(-5, 2, 0), hkVector4(5, 2, 0)), out);
    // The ray runs toward +x and meets the face at the box's -x side, whose normal points back at
    // the ray.
    EXPECT_NEAR(out.m_normal(0), -1, 1e-4f);
    EXPECT_GE(out.m_hitFraction, 0);
    EXPECT_LE(out.m_hitFraction, 1);
    // A miss leaves the fraction at 1.
    out.reset();
    // Starts above the box and goes up, so nothing lies ahead of it.
    world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, 20, 0)), out);
    EXPECT_FALSE(out.hasHit());
    EXPECT_EQ(out.m_rootCollidable, nullptr);
    world->removeReference();
}

TEST(PhyskitRay, ShapePhantomsAreHitButAabbPhantomsAreNot) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    auto* sphere = new hkpSphereShape(1);
    auto* shapePhantom = new hkpSimpleShapePhantom(sphere, hkTransform(hkQuaternion(), hkVector4(0, 3, 0)));
    auto* aabbPhantom = new hkpAabbPhantom(hkAabb(hkVector4(-1, 5, -1), hkVector4(1, 7, 1)));
    world->addPhantom(shapePhantom);
    world->addPhantom(aabbPhantom);
    hkpWorldRayCastOutput out;
    // Going down, the ray crosses the box phantom at y = 7 to 5 before the sphere's top at 4 and
    // the ground near 0. Reporting the sphere therefore shows that the nearer box phantom was
    // passed over.
    world->castRay(Ray(hkVector4(0, 10, 0), hkVector4(0, -10, 0)), out);
    EXPECT_EQ(out.m_rootCollidable, shapePhantom->getCollidable());
    EXPECT_EQ(out.m_rootCollidable->getType(), HK_BROADPHASE_HANDLE_PHANTOM);
    // The test still owns the references it created for the phantoms, unlike bodies made by the
    // fixture.
    shapePhantom->removeReference();
    aabbPhantom->removeReference();
    sphere->removeReference();
    world->removeReference();
}

// Keeps every hit; optionally lowers the early-out to each hit.
struct Collector : hkpRayHitCollector {
    bool closestOnly = false;
    std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
    void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& out) override {
        hits.push_back({body.getRootCollidable(), out.m_hitFraction});
        // The cast reads this limit back, so later candidates must be nearer than the hit just
        // stored.
        if (closestOnly) m_earlyOutHitFraction = out.m_hitFraction;
    }
};

TEST(PhyskitRay, CollectorGetsEveryCandidateNearerThanItsEarlyOut) {
    hkpWorld* world = NewWorld();
    std::vector<hkpRigidBody*> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(AddBox(world, hkVector4(hkReal(i) * 3, 0, 0), hkVector4(0.5f, 0.5f, 0.5f),
                               hkpMotion::MOTION_FIXED));
    // The ray is 14 long and the box centres are at x = 0, 3, 6 and 9, so all four lie along it.
    const hkpWorldRayCastInput in = Ray(hkVector4(-2, 0, 0), hkVector4(12, 0, 0));
    Collector all;
    world->castRay(in, all);
    ASSERT_EQ(all.hits.size(), 4u);
    for (const auto& h : all.hits)
        EXPECT_TRUE(h.second > 0 && h.second < 1);

    Collector early;
    // The limit is at x = 4.5, midway between the second and third boxes. Their near faces give
    // fractions of about 0.32 and 0.54, on either side of the limit of 0.46.
    early.m_earlyOutHitFraction = (4.5f + 2) / 14; // only the first two boxes are nearer
    world->castRay(in, early);
    EXPECT_EQ(early.hits.size(), 2u);
    for (const auto& h : early.hits)
        EXPECT_LT(h.second, (4.5f + 2) / 14);

    // Lowering the early-out to each hit: never a hit farther than one already reported.
    Collector closest;
    closest.closestOnly = true;
    world->castRay(in, closest);
    ASSERT_FALSE(closest.hits.empty());
    // Candidates may arrive in any order, so the number of hits is left open; only the steady
    // decrease is required.
    for (std::size_t i = 1; i < closest.hits.size(); ++i)
        EXPECT_LT(closest.hits[i].second, closest.hits[i - 1].second);
    // Whatever the order, the last hit kept must be the nearest box.
    EXPECT_EQ(closest.hits.back().first, boxes[0]->getCollidable());
    world->removeReference();
}
} // namespace
