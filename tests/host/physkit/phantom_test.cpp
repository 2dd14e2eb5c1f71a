// Phantoms: overlap listeners, bounding-volume enter and leave, linear casts, point queries and exact
// penetrations over large ground meshes.
#include <algorithm>

#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
struct OverlapLog : hkpPhantomOverlapListener {
    std::vector<std::pair<char, const hkpCollidable*>> events;
    hkpWorld* removeOnAdd = nullptr; // removes the added body's owner from this world
    void collidableAddedCallback(const hkpCollidableAddedEvent& e) override {
        events.push_back({'+', e.m_collidable});
        if (removeOnAdd) removeOnAdd->removeEntity(static_cast<hkpEntity*>(e.m_collidable->getOwner()));
    }
    void collidableRemovedCallback(const hkpCollidableRemovedEvent& e) override {
        events.push_back({'-', e.m_collidable});
    }
};

TEST(PhyskitPhantom, AabbPhantomReportsEachBodyEnteringAndLeavingOnce) {
    hkpWorld* world = NewWorld(0);
    hkpRigidBody* inside = AddSphere(world, hkVector4(0, 0, 0), 0.5f);
    auto* phantom = new hkpAabbPhantom(hkAabb(hkVector4(-2, -2, -2), hkVector4(2, 2, 2)));
    OverlapLog log;
    phantom->addPhantomOverlapListener(&log);
    world->addPhantom(phantom); // a body already inside is added at once
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], std::make_pair('+', static_cast<const hkpCollidable*>(inside->getCollidable())));

    hkpRigidBody* mover = AddSphere(world, hkVector4(-6, 0, 1.5f), 0.5f); // passes beside the other
    mover->setLinearVelocity(hkVector4(6, 0, 0));
    Step(world, 180); // crosses the box from side to side
    const auto count = [&](char c, const hkpRigidBody* b) {
        return std::count(log.events.begin(), log.events.end(),
                          std::make_pair(c, static_cast<const hkpCollidable*>(b->getCollidable())));
    };
    EXPECT_EQ(count('+', mover), 1);
    EXPECT_EQ(count('-', mover), 1);
    EXPECT_EQ(phantom->getOverlappingCollidables().size(), 1u);
    // Moving the box away and removing the phantom report at once.
    phantom->setAabb(hkAabb(hkVector4(100, 0, 0), hkVector4(101, 1, 1)));
    EXPECT_EQ(count('-', inside), 1);
    world->removePhantom(phantom);
    EXPECT_EQ(log.events.size(), 4u);
    phantom->removeReference();
    world->removeReference();
}

TEST(PhyskitPhantom, ListenerMayRemoveTheBodyItHearsOf) {
    hkpWorld* world = NewWorld(0);
    auto* phantom = new hkpAabbPhantom(hkAabb(hkVector4(-2, -2, -2), hkVector4(2, 2, 2)));
    OverlapLog log;
    log.removeOnAdd = world;
    phantom->addPhantomOverlapListener(&log);
    world->addPhantom(phantom);
    hkpRigidBody* a = AddSphere(world, hkVector4(-3, 0, 0), 0.5f);
    a->addReference();
    a->setLinearVelocity(hkVector4(10, 0, 0));
    AddSphere(world, hkVector4(3, 0, 0), 0.5f)->setLinearVelocity(hkVector4(-10, 0, 0));
    Step(world, 10);
    EXPECT_EQ(a->getWorld(), nullptr);
    EXPECT_TRUE(phantom->getOverlappingCollidables().empty());
    ASSERT_EQ(log.events.size(), 4u); // each body: added, then removed with its removal
    a->removeReference();
    phantom->removeReference();
    world->removeReference();
}

struct CallbackShape : hkpPhantomCallbackShape {
    int enters = 0, leaves = 0;
    const hkpCollidable* last = nullptr;
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable* other,
                           const hkpCollisionInput&) override {
        ++enters;
        last = other;
    }
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable* other) override {
        ++leaves;
        last = other;
    }
};

TEST(PhyskitPhantom, BoundingVolumeSphereReportsEnterAndLeaveOnce) {
    hkpWorld* world = NewWorld(0);
    auto* cb = new CallbackShape();
    auto* sphere = new hkpSphereShape(1);
    auto* bv = new hkpBvShape(sphere, cb);
    auto* phantom = new hkpSimpleShapePhantom(bv, hkTransform());
    world->addPhantom(phantom);
    hkpRigidBody* box =
        AddBox(world, hkVector4(5, 0, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_FIXED);
    Step(world, 3);
    EXPECT_EQ(cb->enters, 0);
    // Near but outside the sphere: the boxes overlap, the shapes do not.
    box->setPosition(hkVector4(1.3f, 1.3f, 0));
    Step(world, 3);
    EXPECT_EQ(cb->enters, 0);
    box->setPosition(hkVector4(1.2f, 0, 0));
    Step(world, 5);
    EXPECT_EQ(cb->enters, 1);
    EXPECT_EQ(cb->last, box->getCollidable());
    box->setPosition(hkVector4(4, 0, 0));
    Step(world, 5);
    EXPECT_EQ(cb->enters, 1);
    EXPECT_EQ(cb->leaves, 1);
    // A rigid body carrying the shape makes no contacts and reports too.
    hkpRigidBody* sensor = AddBody(world, bv, hkVector4(4, 0, 0), hkpMotion::MOTION_FIXED);
    Step(world, 1);
    EXPECT_EQ(cb->enters, 2);
    world->removeEntity(sensor);
    EXPECT_EQ(cb->leaves, 2);
    phantom->removeReference();
    bv->removeReference();
    sphere->removeReference();
    cb->removeReference();
    world->removeReference();
}

struct RemovingCallbackShape : CallbackShape {
    hkpWorld* world = nullptr;
    void phantomEnterEvent(const hkpCollidable* self, const hkpCollidable* other,
                           const hkpCollisionInput& in) override {
        CallbackShape::phantomEnterEvent(self, other, in);
        if (world) world->removeEntity(static_cast<hkpEntity*>(self->getOwner()));
    }
};

TEST(PhyskitPhantom, BoundingVolumeChildOfAListReportsItsOwnOverlaps) {
    hkpWorld* world = NewWorld(0);
    // A limb: a box of half size 0.5 holding a detector sphere of radius 0.3 at its centre, and a
    // second detector reaching out to x = 2.
    auto* box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    auto* near = new CallbackShape();
    auto* far = new CallbackShape();
    auto* nearSphere = new hkpSphereShape(0.3f);
    auto* farSphere = new hkpSphereShape(2);
    auto* nearBv = new hkpBvShape(nearSphere, near);
    auto* farBv = new hkpBvShape(farSphere, far);
    const hkpShape* children[3] = {box, nearBv, farBv};
    auto* list = new hkpListShape(children, 3);
    hkpRigidBody* limb = AddBody(world, list, hkVector4(0, 0, 0), hkpMotion::MOTION_KEYFRAMED);
    limb->addReference();
    hkpRigidBody* wall =
        AddBox(world, hkVector4(1.6f, 0, 0), hkVector4(0.5f, 0.5f, 0.5f), hkpMotion::MOTION_FIXED);
    const struct {
        float x;
        int nearEnters, nearLeaves, farEnters, farLeaves;
    } steps[] = {
        {1.6f, 0, 0, 1, 0},  // within the far sphere only
        {0.95f, 0, 0, 1, 0}, // touches the box, not the near sphere
        {0.75f, 1, 0, 1, 0}, // reaches the near sphere
        {3.0f, 1, 1, 1, 1},  // gone from both
        {0.75f, 2, 1, 2, 1},
    };
    for (const auto& st : steps) {
        wall->setPosition(hkVector4(st.x, 0, 0));
        Step(world, 2);
        EXPECT_EQ(near->enters, st.nearEnters) << st.x;
        EXPECT_EQ(near->leaves, st.nearLeaves) << st.x;
        EXPECT_EQ(far->enters, st.farEnters) << st.x;
        EXPECT_EQ(far->leaves, st.farLeaves) << st.x;
        if (st.nearEnters) {
            EXPECT_EQ(near->last, wall->getCollidable());
        }
    }
    // Leaving the world ends both children's overlaps.
    world->removeEntity(limb);
    EXPECT_EQ(near->leaves, 2);
    EXPECT_EQ(far->leaves, 2);
    // A child whose callback removes the body it belongs to.
    auto* remover = new RemovingCallbackShape();
    remover->world = world;
    auto* removerBv = new hkpBvShape(nearSphere, remover);
    const hkpShape* children2[3] = {box, farBv, removerBv};
    auto* list2 = new hkpListShape(children2, 3);
    hkpRigidBody* limb2 = AddBody(world, list2, hkVector4(0, 0, 0), hkpMotion::MOTION_KEYFRAMED);
    limb2->addReference();
    Step(world, 3);
    EXPECT_EQ(remover->enters, 1);
    EXPECT_EQ(limb2->getWorld(), nullptr);
    EXPECT_EQ(far->leaves, far->enters);
    limb2->removeReference();
    limb->removeReference();
    for (hkpShape* s : std::initializer_list<hkpShape*>{list, list2, removerBv, remover, nearBv, farBv,
                                                        nearSphere, farSphere, near, far, box})
        s->removeReference();
    world->removeReference();
}

TEST(PhyskitPhantom, LinearCastReportsEveryHitWithItsFraction) {
    hkpWorld* world = NewWorld(0);
    for (int i = 0; i < 3; ++i)
        AddBox(world, hkVector4(hkReal(i) * 4 + 4, 0, 0), hkVector4(0.5f, 2, 2), hkpMotion::MOTION_FIXED);
    auto* sphere = new hkpSphereShape(0.5f);
    auto* phantom = new hkpSimpleShapePhantom(sphere, hkTransform());
    world->addPhantom(phantom);
    hkpLinearCastInput in;
    in.m_to.set(20, 0, 0);
    hkpAllCdPointCollector hits;
    phantom->setPositionAndLinearCast(hkVector4(0, 0, 0), in, hits, nullptr);
    ASSERT_EQ(hits.getNumHits(), 3);
    hits.sortHits();
    // Sphere of 0.5 against faces at x = 3.5, 7.5, 11.5: centre travels 3, 7, 11 of 20.
    const hkReal expected[] = {3.0f / 20, 7.0f / 20, 11.0f / 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(hits.getHits()[std::size_t(i)].getDistance(), expected[i], 0.01f);
        EXPECT_EQ(hits.getHits()[std::size_t(i)].m_rootCollidableA, phantom->getCollidable());
        EXPECT_NEAR(hits.getHits()[std::size_t(i)].m_separatingNormal(0), -1, 1e-3f);
    }
    // Points at rest: the sphere placed into the first box.
    phantom->setPosition(hkVector4(3.8f, 0, 0));
    hkpAllCdPointCollector closest;
    phantom->getClosestPoints(closest);
    ASSERT_TRUE(closest.hasHit());
    EXPECT_LT(closest.getHits()[0].getDistance(), 0);
    hkpAllCdBodyPairCollector pairs;
    phantom->getPenetrations(pairs);
    EXPECT_EQ(pairs.getNumHits(), 1);
    phantom->removeReference();
    sphere->removeReference();
    world->removeReference();
}

// A square of ground of the given side at y 0 round its body's place, as a 2 x 2 grid of quads facing up
// (the city's cells have such a ground).
struct GroundCell {
    std::vector<hkReal> v;
    std::vector<hkUint16> t;
    hkpShape* shape = nullptr;
    explicit GroundCell(hkReal side) {
        for (int z = 0; z <= 2; ++z)
            for (int x = 0; x <= 2; ++x)
                v.insert(v.end(), {(hkReal(x) - 1) * side / 2, 0, (hkReal(z) - 1) * side / 2});
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 2; ++x) {
                const hkUint16 a = hkUint16(z * 3 + x), b = hkUint16(a + 1), c = hkUint16(a + 3),
                               d = hkUint16(a + 4);
                t.insert(t.end(), {a, c, d, a, d, b});
            }
        auto* mesh = new hkpExtendedMeshShape();
        hkpExtendedMeshShape::TrianglesSubpart part;
        part.m_vertexBase = v.data();
        part.m_numVertices = int(v.size() / 3);
        part.m_indexBase = t.data();
        part.m_numTriangleShapes = int(t.size() / 3);
        mesh->addTrianglesSubpart(part);
        auto* code = new hkpMoppCode(hkpMoppCode::CodeInfo(), nullptr, 0);
        shape = new hkpMoppBvTreeShape(mesh, code);
        mesh->removeReference();
        code->removeReference();
    }
    ~GroundCell() { shape->removeReference(); }
};

TEST(PhyskitPhantom, SphereAboveLargeGroundMeshesTouchesThemOnlyWhenItReachesThem) {
    hkpWorld* world = NewWorld(0);
    GroundCell cell(40); // one shape shared by the cells, as the city's grounds share theirs
    hkpRigidBody* grounds[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            grounds[i][k] = AddBody(world, cell.shape, hkVector4(hkReal(20 + 40 * i), 0, hkReal(20 + 40 * k)),
                                    hkpMotion::MOTION_FIXED);
    auto* sphere = new hkpSphereShape(0.25f);
    auto* callback = new CallbackShape();
    auto* bv = new hkpBvShape(sphere, callback);
    hkTransform at;
    at.setTranslation(hkVector4(38, 1.6f, 55));
    auto* phantom = new hkpSimpleShapePhantom(bv, at);
    world->addPhantom(phantom);
    // Flying at head height (and lower, still clear of the ground) over the cells and across their edges:
    // never touching.
    int touches = 0;
    for (const hkReal y : {2.0f, 1.6f, 1.0f, 0.4f})
        for (hkReal x = 36; x <= 84; x += 0.05f)
            for (const hkReal z : {40.0f, 40.2f, 55.0f, 79.9f, 80.0f}) {
                phantom->setPosition(hkVector4(x, y, z));
                hkpAllCdBodyPairCollector pairs;
                phantom->getPenetrations(pairs);
                if (pairs.getNumHits() != 0 && touches++ < 5)
                    ADD_FAILURE() << "touching at " << x << " " << y << " " << z;
            }
    EXPECT_EQ(touches, 0);
    // Beside a cell's edge, inside its box but clear of its triangles: touching only the cell below.
    phantom->setPosition(hkVector4(39.72f, 0.1f, 55));
    hkpAllCdBodyPairCollector beside;
    phantom->getPenetrations(beside);
    ASSERT_EQ(beside.getNumHits(), 1);
    EXPECT_EQ(beside.getHits()[0].m_rootCollidableB, grounds[0][1]->getCollidable());
    // Low enough to reach the ground: touching the cell below, and both cells at their shared edge.
    phantom->setPosition(hkVector4(50, 0.2f, 55));
    hkpAllCdBodyPairCollector one;
    phantom->getPenetrations(one);
    ASSERT_EQ(one.getNumHits(), 1);
    EXPECT_EQ(one.getHits()[0].m_rootCollidableB, grounds[1][1]->getCollidable());
    phantom->setPosition(hkVector4(40, 0.1f, 55));
    hkpAllCdBodyPairCollector two;
    phantom->getPenetrations(two);
    EXPECT_EQ(two.getNumHits(), 2);
    phantom->removeReference();
    bv->removeReference();
    callback->removeReference();
    sphere->removeReference();
    world->removeReference();
}
} // namespace
