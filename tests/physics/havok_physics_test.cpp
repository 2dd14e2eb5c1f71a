// The physics wrapper: shapes from collision blocks, rigid bodies and their settings, user properties,
// stepping and garbage collection, ray casts and the ray-hit collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/havok_data.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/report_capture.h"
#include "tools/lib/havok_data_writer.h"

namespace {

using physkit_test::kStep;

// A collision block in host order, kept in engine memory as a streamed block is.
struct Block {
    // Points to the one buffer this struct owns, on a 32 byte boundary. It is what gets passed to
    // CreateShapeFromStream.
    u8* p = nullptr;
    // Copies the bytes first and then lets HavokData_Fix work on the copy in place, so p is ready
    // for CreateShapeFromStream once the constructor returns. A failure is recorded with EXPECT
    // because gtest's ASSERT macros return from the function, which a constructor does not allow.
    explicit Block(std::vector<u8> bytes) {
        p = static_cast<u8*>(_Mem_AllocAlign(u32(bytes.size()), ALIGN_32));
        std::memcpy(p, bytes.data(), bytes.size());
        EXPECT_TRUE(HavokData_Fix(p, u32(bytes.size()), "test"));
    }
    // Frees the buffer when the scope ends. The implicit copy would duplicate the pointer and free
    // it twice, so a Block stays a local and is not passed by value.
    ~Block() { Mem_Free(p); }
};

// Writes a unit cube centred at x on the X axis. Hull(w, 0) spans -0.5 to 0.5 and Hull(w, 2) spans
// 1.5 to 2.5, so the two parts of a list do not touch.
void Hull(HavokDataWriter& w, float x) {
    w.Box({x - 0.5f, -0.5f, -0.5f}, {x + 0.5f, 0.5f, 0.5f});
}

// Writes a 10 by 10 square in the plane y = 0 as two triangles that share the diagonal from vertex
// 0 to vertex 2. Both are wound so that their normal is +y: for 0, 2, 1 the edges (10, 0, 10) and
// (10, 0, 0) have the cross product (0, 100, 0).
void Soup(HavokDataWriter& w) {
    w.Soup({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {{0, 2, 1}, {0, 3, 2}},
           std::vector<u8>(20, 0x5A));
}

// Gives each test a new world with gravity -9.8 along y. TearDown destroys it after the test body
// has returned, when the locals of the test are already gone, so a listener or a Block on the
// stack must be out of the world's use before the body ends. The garbage collection time is not
// reset with the world.
class HavokPhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override { HavokPhysics::Create(5000, -9.8f); }
    void TearDown() override { HavokPhysics::Destroy(); }
};

// Runs each layout of parts through CreateShapeFromStream and checks the kind of shape, the
// children of its list and the mass data. The same vector and matrix go into every block, so the
// mass data is checked for each kind of shape.
TEST_F(HavokPhysicsTest, ShapesFromCollisionBlocks) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*fill)(HavokDataWriter&);
        hkpShapeType type;
        int children; // of the list (under the tree), 0 without one
    };
    const Case cases[] = {
        {"one hull", [](HavokDataWriter& w) { Hull(w, 0); }, HK_SHAPE_CONVEX_VERTICES, 0},
        {"one soup", [](HavokDataWriter& w) { Soup(w); }, HK_SHAPE_MOPP, 0},
        {"two hulls, list code",
         [](HavokDataWriter& w) {
             Hull(w, 0);
             Hull(w, 2);
             // Written after both hulls, this puts a tree over the list: the result is a MOPP
             // shape whose collection is the list of two.
             w.ListMopp(std::vector<u8>(40, 0xA5), {1, 2, 3, 0.5f});
         },
         HK_SHAPE_MOPP, 2},
        // Only a last type word of 1 says that the list's tree code follows; any other hull word
        // ends a bare list.
        {"two hulls, the last typed 3",
         [](HavokDataWriter& w) {
             Hull(w, 0);
             // The same box as Hull(w, 2), written out only to pass the type word 3. With no tree
             // code after it the result is the list itself.
             w.Box({1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f}, 3);
         },
         HK_SHAPE_LIST, 2},
        {"hull then soup",
         [](HavokDataWriter& w) {
             // Mixed kinds also end in a list, with the hull and the soup as one child each.
             Hull(w, 0);
             Soup(w);
         },
         HK_SHAPE_LIST, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HavokDataWriter w;
        w.vector = {0.5f, 1.5f, -2};
        // Listed row by row. The two entries beside the diagonal differ, 0.1 and 0.2, so a
        // transposed read would show in the checks of (0, 1) and (1, 0).
        w.matrix = {2, 0.1f, 0, 0.2f, 3, 0, 0, 0, 4};
        c.fill(w);
        Block block(w.Take());
        // Filled with 9 so that the later check of com(3) against 0 proves that the call wrote the
        // fourth component too.
        hkVector4 com(9, 9, 9, 9);
        hkMatrix3 inertia;
        inertia.setZero();
        // The unused fourth component of a column gets a 9 after setZero, for the same reason: it
        // must come back as 0.
        inertia.m_col1(3) = 9;
        hkpShape* shape = HavokPhysics::CreateShapeFromStream(block.p, &com, &inertia);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getType(), c.type);
        EXPECT_FALSE(shape->isEmpty());
        const hkpShape* list = shape;
        // Only a tree over a list is looked into. A single soup is a MOPP shape as well, but its
        // case has 0 children and skips the list checks.
        if (c.children && c.type == HK_SHAPE_MOPP)
            list = static_cast<hkpMoppBvTreeShape*>(shape)->getShapeCollection();
        if (c.children) {
            ASSERT_EQ(list->getType(), HK_SHAPE_LIST);
            EXPECT_EQ(static_cast<const hkpListShape*>(list)->getNumChildShapes(), c.children);
        }
        EXPECT_EQ(com(1), 1.5f);
        EXPECT_EQ(com(3), 0.0f);
        EXPECT_EQ(inertia(0, 1), 0.1f); // row by row
        EXPECT_EQ(inertia(1, 0), 0.2f);
        EXPECT_EQ(inertia(2, 2), 4.0f);
        EXPECT_EQ(inertia.m_col1(3), 0.0f);
        // The caller holds the only reference, so the removeReference below ends the shape while
        // its block is still allocated.
        EXPECT_EQ(shape->getReferenceCount(), 1);
        shape->removeReference();
    }
    // A block without a single part gives no shape. The two outputs may be null, as the mass data
    // is optional.
    HavokDataWriter none;
    Block empty(none.Take());
    EXPECT_EQ(HavokPhysics::CreateShapeFromStream(empty.p, nullptr, nullptr), nullptr);
}

// Drops one ray onto the square and one past its edge, which shows that hits come from the
// triangles.
TEST_F(HavokPhysicsTest, ASoupCollidesWhereItsTrianglesLie) {
    HavokDataWriter w;
    Soup(w);
    Block block(w.Take());
    hkpShape* ground = HavokPhysics::CreateShapeFromStream(block.p, nullptr, nullptr);
    const V_t at = {{0, 0, 0}};
    // No rotation and no properties are given. Static geometry is made as a fixed body on
    // LAYER_STATIC, and the rays below use LAYER_NONE, which meets every layer.
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(ground, &at, nullptr, LAYER_STATIC,
                                                       hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    HavokPhysics::GetWorld()->addEntity(body);
    // The square ends at x = 5: the ray at x = 1 crosses it and the one at x = 7 passes outside.
    const V_t from = {{1, 5, 2}}, to = {{1, -5, 2}}, outside = {{7, 5, 2}}, outsideTo = {{7, -5, 2}};
    float f = 0;
    V_t n{};
    EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, LAYER_NONE, &f, &n, nullptr), 1);
    // From y 5 to y -5 the plane y = 0 lies halfway, hence the fraction 0.5. The normal checked
    // next points up because of the winding in Soup.
    EXPECT_NEAR(f, 0.5f, 0.01f);
    EXPECT_NEAR(n.y, 1.0f, 1e-3f);
    EXPECT_EQ(HavokPhysics::DoRayCast(&outside, &outsideTo, LAYER_NONE, &f, &n, nullptr), 0);
    // The body leaves the world here and not in Destroy, because the block is freed when the test
    // body returns, before TearDown runs.
    HavokPhysics::GetWorld()->removeEntity(body);
    body->removeReference();
    ground->removeReference();
}

// Covers the two ways to place a body, by quaternion and by matrix, and then what it takes from a
// property component or from the defaults without one.
TEST_F(HavokPhysicsTest, BodiesTakeTheConjugateRotationAndTheirProperties) {
    auto* sphere = new hkpSphereShape(0.5f);
    const V_t at = {{1, 2, 3}};
    // The sine and cosine of 45 degrees, so (0, 0, s, s) is a quarter turn about z.
    const float s = 0.70710678f;
    struct Case {
        Q_t in;
        hkQuaternion out;
    };
    // The conjugate negates x, y and z and keeps w, so the z of s comes back as -s. In the second
    // row (0, 0, 2, 2) has the length 2.828, and 2 / 2.828 gives s again.
    const Case rotations[] = {
        {{0, 0, s, s}, {0, 0, -s, s}},
        {{0, 0, 2, 2}, {0, 0, -s, s}}, // normalised first
        {{0, 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : rotations) {
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, &c.in, 0, hkpMotion::MOTION_KEYFRAMED,
                                                        nullptr, nullptr, nullptr);
        const hkQuaternion r = b->getRotation();
        // Compares component by component, so the sign counts as well, although a quaternion and
        // its negative are the same rotation.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(r(i), c.out(i), 1e-5f) << i;
        EXPECT_EQ(b->getPosition()(2), 3.0f);
        b->removeReference();
    }
    // Through a matrix: the engine's own rotation of it comes back.
    Mtx_t m;
    // Already of unit length: 0.36 + 0.64 = 1.
    const Q_t q = {0, 0.6f, 0, 0.8f};
    Mtx_QV(&m, &q, &at);
    hkpRigidBody* fromMtx =
        HavokPhysics::CreateRigidBody(sphere, &m, 0, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    Q_t back;
    Q_HavokQ(&back, fromMtx->getRotation());
    // The way through a matrix may return q or -q, which are the same rotation, so the size of y
    // is checked alone.
    EXPECT_NEAR(std::abs(back.y), 0.6f, 1e-5f);
    // The product y * w does not change when the whole quaternion is negated, but it would be
    // -0.48 for the inverse rotation. This tells the conjugate apart from a mere change of sign.
    EXPECT_NEAR(back.y * back.w, 0.6f * 0.8f, 1e-5f);
    EXPECT_EQ(fromMtx->getPosition()(1), 2.0f);
    fromMtx->removeReference();

    // Without properties: 1 kg, friction 0.5, restitution 0.4.
    hkpRigidBody* plain = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                        nullptr, nullptr, nullptr);
    EXPECT_EQ(plain->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(plain->getFriction(), 0.5f);
    EXPECT_FLOAT_EQ(plain->getRestitution(), 0.4f);
    EXPECT_EQ(plain->getGravityFactor(), 1.0f);
    EXPECT_EQ(plain->getQualityType(), HK_COLLIDABLE_QUALITY_INVALID);
    plain->removeReference();

    // The first row names a quality that is taken over. "quality_default" and 0 both leave the
    // type at INVALID.
    struct PropCase {
        float gravity;
        u32 quality;
        float wantGravity;
        hkpCollidableQualityType wantQuality;
    };
    const PropCase props[] = {
        {1.0f, Cinder::Crc32("quality_bullet").Value(), 1.0f, HK_COLLIDABLE_QUALITY_BULLET},
        {0.5f, Cinder::Crc32("quality_default").Value(), 0.5f, HK_COLLIDABLE_QUALITY_INVALID},
        {0.0f, 0, 0.0f, HK_COLLIDABLE_QUALITY_INVALID},
    };
    for (const PropCase& c : props) {
        // In order: mass, friction, restitution, the two dampings, gravity factor, quality and the
        // deactivation flag. The first three differ from the defaults of 1, 0.5 and 0.4, so a body
        // that ignored its component would fail.
        PhysicalPropertyParams p = {3.0f, 0.9f, 0.1f, 0.2f, 0.3f, c.gravity, c.quality, 0};
        PhysicalPropertyComponent comp(0, nullptr, &p);
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                        &comp, nullptr, nullptr);
        EXPECT_EQ(b->getMass(), 3.0f);
        EXPECT_FLOAT_EQ(b->getFriction(), 0.9f);
        EXPECT_FLOAT_EQ(b->getRestitution(), 0.1f);
        EXPECT_EQ(b->getGravityFactor(), c.wantGravity);
        EXPECT_EQ(b->getQualityType(), c.wantQuality);
        b->removeReference();
    }
    // Weightless bodies at rest: only "neverdeactivate" 1 keeps one awake.
    for (u32 never : {0u, 1u, 2u}) {
        // With a gravity factor of 0 the body floats where it was put and can come to rest without
        // a ground.
        PhysicalPropertyParams p = {1.0f, 0.5f, 0.4f, 0, 0.05f, 0.0f, 0, never};
        PhysicalPropertyComponent comp(0, nullptr, &p);
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                        &comp, nullptr, nullptr);
        HavokPhysics::GetWorld()->addEntity(b);
        for (int i = 0; i < 300; ++i)
            HavokPhysics::Update(kStep);
        // The flag is compared with 1 and not tested for being nonzero: a value of 2 lets the body
        // fall asleep as 0 does.
        EXPECT_EQ(b->isActive(), never == 1) << never;
        // Each body is placed at the same point, so one left in the world would overlap the next
        // and disturb its rest.
        HavokPhysics::GetWorld()->removeEntity(b);
        b->removeReference();
    }
    // The bodies shared this shape; the reference from new is given back last.
    sphere->removeReference();
}

// Properties are stored as 64 bit values under a key. A name is read back as an int from the low
// word, and a pointer comes back whole.
TEST_F(HavokPhysicsTest, PropertiesAreReplacedAndReadAsLowWords) {
    auto* sphere = new hkpSphereShape(0.5f);
    const V_t at = {{0, 0, 0}};
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_FIXED, nullptr,
                                                    nullptr, nullptr);
    // A body without a name reads as 0, so 0 cannot be told apart from no name.
    EXPECT_EQ(HavokPhysics::GetObjectName(b), 0);
    HavokPhysics::SetObjectName(b, 0x1234);
    HavokPhysics::SetObjectName(b, -7);
    EXPECT_EQ(HavokPhysics::GetObjectName(b), -7);
    // The second SetObjectName replaced the first value instead of adding another entry under the
    // same key.
    EXPECT_EQ(b->getProperties().size(), 1u);
    // -7 widened to 64 bits is all ones except for the bits of 6, which is ~6.
    EXPECT_EQ(b->getProperty(Cinder::Crc32("property_name").Value()).m_data, ~u64(6)) << "sign-extended";
    int owner = 0;
    HavokPhysics::SetObjectProperty(b, Cinder::Crc32("owner").Value(), &owner);
    EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(b, Cinder::Crc32("owner").Value()), &owner);
    EXPECT_EQ(HavokPhysics::GetObjectComponent(b), nullptr);
    b->removeReference();
    sphere->removeReference();
}

// The time since the last collection adds up every dt, also a negative one, while the world is
// stepped only for dt above 0. All values are exact in binary, so the comparisons at the limit are
// reliable.
TEST_F(HavokPhysicsTest, UpdateStepsOnlyForwardAndCollectsGarbageAboutOnceASecond) {
    using namespace physkit_test;
    hkpRigidBody* ball = AddSphere(HavokPhysics::GetWorld(), hkVector4(0, 10, 0), 0.5f);
    // Adding the negated time brings the counter to exactly 0 whatever earlier tests left in it,
    // and does not move the ball.
    HavokPhysics::Update(-HavokPhysics::GetGcTime()); // the time is kept from world to world
    EXPECT_EQ(HavokPhysics::GetGcTime(), 0.0f);
    HavokPhysics::Update(0.0f);
    HavokPhysics::Update(-0.5f);
    EXPECT_EQ(ball->getPosition()(1), 10.0f) << "no step for dt <= 0";
    const int before = HavokPhysics::GetGarbageCollections();
    // -0.5 so far: 1.5 s more reach exactly 1.0, which does not collect.
    HavokPhysics::Update(0.5f);
    HavokPhysics::Update(1.0f);
    EXPECT_LT(ball->getPosition()(1), 10.0f);
    EXPECT_FLOAT_EQ(HavokPhysics::GetGcTime(), 1.0f);
    EXPECT_EQ(HavokPhysics::GetGarbageCollections(), before);
    HavokPhysics::Update(0.25f);
    // 1.0 + 0.25 is above the limit of 1 and collects once. The counter restarts at 0 and does not
    // carry the 0.25 over.
    EXPECT_EQ(HavokPhysics::GetGarbageCollections(), before + 1);
    EXPECT_EQ(HavokPhysics::GetGcTime(), 0.0f) << "the excess is dropped";
}

// A contact heard inside the world's step takes the touching ball, the other ball and the listener
// itself out of the world; the step ends and the world goes on with what is left.
TEST_F(HavokPhysicsTest, CallbacksInsideUpdateMayRemoveTheirBodyTheNextAndThemselves) {
    using namespace physkit_test;
    hkpWorld* world = HavokPhysics::GetWorld();
    hkpRigidBody* ground =
        AddBox(world, hkVector4(0, -0.5f, 0), hkVector4(10, 0.5f, 10), hkpMotion::MOTION_FIXED);
    // Lives on the stack of the test, so it must be off the world's listener list before the test
    // returns. It takes itself off in its first callback.
    struct Remover : hkpContactListener {
        hkpRigidBody* other = nullptr;
        int heard = 0;
        void contactPointCallback(const hkpContactPointEvent& e) override {
            ++heard;
            // Read before anything is removed, since a body that has left reports no world.
            hkpWorld* w = e.getBody(0)->getWorld();
            for (int i = 0; i < 2; ++i)
                if (!e.getBody(i)->isFixed()) {
                    // removeEntity gives up the world's reference, so the test takes its own
                    // first. It is returned by the removeReference calls at the end of the test.
                    e.getBody(i)->addReference();
                    w->removeEntity(e.getBody(i));
                }
            // The check of getWorld keeps a second callback from taking another reference to a
            // ball that is already out.
            if (other && other->getWorld()) {
                other->addReference();
                w->removeEntity(other);
            }
            w->removeContactListener(this);
        }
    } remover;
    // The bottom of this ball is 0.1 above the ground, so it touches first. The other starts at y
    // 5 and is still in the air when it is removed.
    hkpRigidBody* low = AddSphere(world, hkVector4(0, 0.6f, 0), 0.5f);
    hkpRigidBody* high = AddSphere(world, hkVector4(3, 5, 0), 0.5f);
    remover.other = high;
    world->addContactListener(&remover);
    for (int i = 0; i < 30; ++i)
        HavokPhysics::Update(kStep);
    // One contact was heard although 30 steps ran: the listener was gone after its first call.
    EXPECT_EQ(remover.heard, 1);
    ASSERT_EQ(world->getRigidBodies().size(), 1u);
    EXPECT_EQ(world->getRigidBodies()[0], ground);
    EXPECT_EQ(low->getWorld(), nullptr);
    EXPECT_EQ(high->getWorld(), nullptr);
    low->removeReference();
    high->removeReference();
}

// A phantom is no body, so a ray whose closest hit is a phantom counts as a miss, even with a body
// behind it.
TEST_F(HavokPhysicsTest, RaysCountOnlyBodies) {
    using namespace physkit_test;
    hkpWorld* world = HavokPhysics::GetWorld();
    hkpRigidBody* ground =
        AddBox(world, hkVector4(0, -0.5f, 0), hkVector4(10, 0.5f, 10), hkpMotion::MOTION_FIXED);
    auto* box = new hkpBoxShape(hkVector4(1, 1, 1), 0);
    auto* phantom = new hkpSimpleShapePhantom(box, hkTransform(hkQuaternion(), hkVector4(20, 2, 0)));
    world->addPhantom(phantom);
    // Values that no hit would produce, to show that a miss writes nothing.
    float f = -1;
    V_t n = {{-1, -1, -1}};
    hkpRigidBody* hit = nullptr;
    // The ground ends at x = 10, so at x = 20 only the phantom is in the way.
    const V_t overPhantom = {{20, 10, 0}}, underPhantom = {{20, -10, 0}};
    EXPECT_EQ(HavokPhysics::DoRayCast(&overPhantom, &underPhantom, 0, &f, &n, &hit), 0);
    EXPECT_EQ(f, -1.0f) << "outputs untouched";
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(hit, nullptr);
    // The phantom in front of the ground: the closest hit decides.
    phantom->setTransform(hkTransform(hkQuaternion(), hkVector4(0, 2, 0)));
    const V_t from = {{0, 10, 0}}, to = {{0, -10, 0}};
    // The top of the phantom is at y 3, fraction 0.35, before the ground at 0.5. The result is 0
    // and not the ground.
    EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, &f, &n, &hit), 0);
    world->removePhantom(phantom);
    ASSERT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, &f, &n, &hit), 1);
    EXPECT_EQ(hit, ground);
    EXPECT_NEAR(f, 0.5f, 1e-3f);
    EXPECT_NEAR(n.y, 1.0f, 1e-4f);
    EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, nullptr, nullptr, nullptr), 1);
    phantom->removeReference();
    box->removeReference();
}

// Two slots for four shelves: the collector has to keep the two nearest whatever order the world
// reports them in.
TEST_F(HavokPhysicsTest, AFullCollectorKeepsTheNearestHits) {
    using namespace physkit_test;
    hkpWorld* world = HavokPhysics::GetWorld();
    hkpRigidBody* shelves[4];
    for (int i = 0; i < 4; ++i) // y 8, 6, 4, 2 under a ray from 10 to -10: fractions about 0.1-0.4
        shelves[i] = AddBox(world, hkVector4(0, 8.0f - 2 * hkReal(i), 0), hkVector4(1, 0.1f, 1),
                            hkpMotion::MOTION_FIXED);
    // The caller supplies the slots and their number; mvCount then says how many are filled.
    HavokPhysics::RayHitCollector::Hit hits[2];
    HavokPhysics::RayHitCollector collector(hits, 2);
    const V_t from = {{0, 10, 0}}, to = {{0, -10, 0}};
    HavokPhysics::CastRay(&from, &to, 0, &collector);
    ASSERT_EQ(collector.mvCount, 2);
    float far = 0;
    // The order of the slots is not relied on, so the farther fraction is searched for.
    for (const auto& h : hits) {
        EXPECT_TRUE(h.body == shelves[0] || h.body == shelves[1]);
        far = std::max(far, h.fraction);
    }
    // The second shelf's top is at y 6.1: (10 - 6.1) / 20 = 0.195.
    EXPECT_NEAR(far, 0.195f, 0.01f);
    // Once the slots are full, the farthest kept hit is the limit for the rest of the cast, as
    // anything beyond it could not enter.
    EXPECT_FLOAT_EQ(collector.m_earlyOutHitFraction, far);

    // Fed directly: a farther hit never replaces a nearer one; a nearer one takes the farthest's place.
    HavokPhysics::RayHitCollector::Hit one[1];
    HavokPhysics::RayHitCollector single(one, 1);
    hkpShapeRayCastCollectorOutput out;
    const hkpCollidable* coll = shelves[2]->getCollidable();
    out.m_hitFraction = 0.5f;
    // 0.5 fills the only slot and becomes the limit, 0.8 is turned away, and 0.3 takes the slot
    // and lowers the limit to 0.3.
    single.addRayHit(*coll, out);
    out.m_hitFraction = 0.8f;
    single.addRayHit(*coll, out);
    EXPECT_EQ(one[0].fraction, 0.5f);
    EXPECT_EQ(single.m_earlyOutHitFraction, 0.5f);
    out.m_hitFraction = 0.3f;
    single.addRayHit(*coll, out);
    EXPECT_EQ(one[0].fraction, 0.3f);
    EXPECT_EQ(single.m_earlyOutHitFraction, 0.3f);
    EXPECT_EQ(single.mvCount, 1);
}

// Sets the heap up itself and uses no fixture, so that the free space can be measured before a
// world exists and after it is gone.
TEST(HavokPhysicsMemory, KitMemoryComesFromTheHavokHeapSetUpOnce) {
    HavokPhysics::Init(0x280000, 0x30000);
    Heap* heap = HavokPhysics::GetHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->name, "Havok Heap");
    EXPECT_EQ(heap->size, HostHeapSize(0x280000));
    EXPECT_TRUE(HavokPhysics::IsInitialised());
    HavokPhysics::Init(0x1000, 0x10); // changes nothing
    EXPECT_EQ(HavokPhysics::GetHeap(), heap);
    // Taken before Create. The same number after Destroy shows that the world, the ball and the
    // kit's own blocks all went back to the heap.
    const u32 empty = Heap_Avail(heap, 0);
    HavokPhysics::Create(5000, -9.8f);
    physkit_test::AddSphere(HavokPhysics::GetWorld(), hkVector4(0, 1, 0), 0.5f);
    HavokPhysics::Update(kStep);
    EXPECT_LT(Heap_Avail(heap, 0), empty);
    HavokPhysics::Destroy();
    EXPECT_EQ(Heap_Avail(heap, 0), empty);
}

// A full Havok Heap is reported once and the kit's blocks come from the host heap: the world is made
// and steps, nothing null reaches Bullet, and everything goes back where it came from. In a new run of
// the program: the kit's small blocks spend the cells' chunks, which a process never gets back.
TEST(HavokPhysicsMemory, AFullHeapIsReportedAndTheKitGoesOn) {
    InFreshProcess([] {
        HavokPhysics::Init(0x280000, 0x30000);
        Heap* heap = HavokPhysics::GetHeap();
        ASSERT_NE(heap, nullptr);
        std::vector<void*> fill;
        {
            // Its own scope, so that the reports caused by filling the heap are kept apart from
            // those checked below.
            ReportCapture quiet; // the heap reports the block that no longer fits
            // Asks for nearly all that is free, again and again. The max keeps the u32 subtraction
            // from wrapping when little is left: with 20 bytes free the request is 64 - 32 = 32,
            // which fails and ends the loop.
            while (void* p = Heap_AllocAlign(heap, std::max(Heap_Avail(heap, 1), 64u) - 32, ALIGN_16))
                fill.push_back(p);
            // Uses up the scraps that were too small for the first loop.
            while (void* p = Heap_AllocAlign(heap, 16, ALIGN_16))
                fill.push_back(p);
        }
        const int before = HavokPhysics::hkTesmarAllocator::GetOverflowBlocks();
        {
            ReportCapture capture;
            HavokPhysics::Create(5000, -9.8f);
            hkpWorld* world = HavokPhysics::GetWorld();
            physkit_test::AddGround(world);
            hkpRigidBody* ball = physkit_test::AddSphere(world, hkVector4(0, 2, 0), 0.5f);
            for (int i = 0; i < 120; ++i)
                HavokPhysics::Update(kStep);
            EXPECT_NEAR(ball->getPosition()(1), 0.5f, 0.05f); // fell and rests on the ground
            HavokPhysics::Destroy();
            EXPECT_GT(HavokPhysics::hkTesmarAllocator::GetOverflowBlocks(), before);
            // The report comes only once in a process, so it can be expected here only if no block
            // had overflowed before.
            if (before == 0) {
                EXPECT_NE(gReports.find("Havok Heap full"), std::string::npos) << gReports;
            }
        }
        // The filling stays until the world is destroyed, so the whole life of the world is spent
        // on a full heap.
        for (void* p : fill)
            Heap_Free(p);
        EXPECT_TRUE(Heap_IsConsistent(heap));
    });
}

} // namespace

// A property block with a value that is not finite gives a body the kit's default for it, with a
// report: the body falls as any other, and rays still find the ground everywhere.
TEST_F(HavokPhysicsTest, PropertiesThatAreNotFiniteNeverPoisonTheWorld) {
    using namespace physkit_test;
    hkpWorld* world = HavokPhysics::GetWorld();
    AddGround(world);
    auto* sphere = new hkpSphereShape(0.5f);
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        // A pointer to member lets each row spoil exactly one field of otherwise ordinary values.
        float PhysicalPropertyParams::*field;
        float value;
    };
    const Case cases[] = {
        {"gravity factor", &PhysicalPropertyParams::gravityFactor, nan},
        {"gravity factor", &PhysicalPropertyParams::gravityFactor, inf},
        {"linear damping", &PhysicalPropertyParams::lineardamping, nan},
        {"angular damping", &PhysicalPropertyParams::angulardamping, -inf},
        {"friction", &PhysicalPropertyParams::friction, nan},
        {"restitution", &PhysicalPropertyParams::restitution, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalPropertyParams p = {1.0f, 0.5f, 0.0f, 0.0f, 0.05f, 1.0f, 0, 0};
        p.*c.field = c.value;
        PhysicalPropertyComponent comp(0, nullptr, &p);
        const V_t at = {{0, 3, 0}};
        // Named in full because this one keeps a list of messages, unlike the ReportCapture above
        // whose text is read from gReports.
        physkit_test::ReportCapture capture;
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                        &comp, nullptr, nullptr);
        // Reported while the body is made, once and with the name of the field.
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_NE(capture.messages[0].find(c.what), std::string::npos) << capture.messages[0];
        world->addEntity(b);
        for (int i = 0; i < 90; ++i)
            HavokPhysics::Update(kStep);
        EXPECT_TRUE(b->getPosition().isOk3());
        EXPECT_NEAR(b->getPosition()(1), 0.5f, 0.1f) << "rests on the ground";
        EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_DYNAMIC);
        // The rays run at z = 1, clear of the ball of radius 0.5 at z = 0, so both must find the
        // ground at y 0, halfway down.
        for (float x : {0.0f, 20.0f}) {
            const V_t from = {{x, 10, 1}}, to = {{x, -10, 1}};
            float fraction = 0;
            EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, &fraction, nullptr, nullptr), 1) << x;
            EXPECT_NEAR(fraction, 0.5f, 0.01f) << x;
        }
        // Only the ground may be left for the next case.
        world->removeEntity(b);
        b->removeReference();
    }
    sphere->removeReference();
}
