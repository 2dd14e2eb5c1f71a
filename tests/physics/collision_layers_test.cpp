// The world's collision filter: the layer matrix, the group rule for pairs and rays, the group counter
// of a world and the layer names both ways.
#include <gtest/gtest.h>

#include "core/crc32.h"
#include "physics/havok_physics.h"
#include "tests/host/physkit/physkit_fixture.h"
#include "tests/support/report_capture.h"

namespace {

class CollisionLayers : public ::testing::Test {
  protected:
    void SetUp() override { HavokPhysics::Create(5000, -9.8f); }
    void TearDown() override { HavokPhysics::Destroy(); }
    static const HavokPhysics::MyGroupFilter& Filter() { return *HavokPhysics::GetGroupFilter(); }
    static u32 Info(u32 layer, u32 group = 0) { return HavokPhysics::GetCollisionFilter(layer, group); }
};

TEST_F(CollisionLayers, PairsCollideByGroupAndLayerMatrix) {
    struct Case {
        u32 a, b;
        bool collide;
    };
    const Case cases[] = {
        {Info(LAYER_RAGDOLL, 3), Info(LAYER_RAGDOLL, 3), false}, // one ragdoll's parts
        {Info(LAYER_RAGDOLL), Info(LAYER_RAGDOLL), true},        // group 0 is no group
        {Info(LAYER_STATIC), Info(LAYER_STATIC), false},
        {Info(LAYER_STATIC_NLC), Info(LAYER_STATIC_NLC), true},
        {Info(LAYER_DYNAMIC), Info(LAYER_DYNAMIC_CHAIN), false},
        {Info(LAYER_PLAYER, 1), Info(LAYER_PHANTOM, 1), false}, // layers that collide, one group
        {Info(LAYER_PLAYER, 1), Info(LAYER_PHANTOM, 2), true},
        {Info(LAYER_DYNAMIC), Info(LAYER_STATIC), true},
        {Info(LAYER_TRIGGER_PLAYER), Info(LAYER_ZONE), true},
        {Info(LAYER_TRIGGER_PLAYER), Info(LAYER_DYNAMIC), false},
        {Info(64), Info(LAYER_TRIGGER_PLAYER), true}, // layer 64 acts as layer 0
        {Info(60), Info(LAYER_NONE), true},           // unnamed layers meet layer 0 only
        {Info(60), Info(LAYER_STATIC), false},
        {Info(60), Info(60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
        EXPECT_EQ(Filter().IsEnabled(c.a, c.b), c.collide);
        EXPECT_EQ(Filter().IsEnabled(c.b, c.a), c.collide);
    }
}

TEST_F(CollisionLayers, MatrixIsSymmetricWithLayerZeroMeetingEveryLayer) {
    int pairs = 0;
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            const bool ab = (Filter().GetMask(a) >> b) & 1, ba = (Filter().GetMask(b) >> a) & 1;
            ASSERT_EQ(ab, ba) << a << " " << b;
            pairs += ab;
        }
    EXPECT_EQ(Filter().GetMask(0), ~u64(0));
    // rows as listed: layer 1 meets 32 layers, layer 13 two, layer 57 only layer 0
    EXPECT_EQ(__builtin_popcountll(Filter().GetMask(LAYER_STATIC)), 32);
    EXPECT_EQ(Filter().GetMask(LAYER_RAGDOLL_FINISH), (u64(1) << 0) | (u64(1) << LAYER_WALL_RAGDOLL_FINISH));
    EXPECT_EQ(Filter().GetMask(57), u64(1));
    EXPECT_GT(pairs, 64);
}

TEST_F(CollisionLayers, TheWorldFiltersBodiesAndRays) {
    using namespace physkit_test;
    hkpWorld* world = HavokPhysics::GetWorld();
    // A dynamic box over static ground falls onto it; a second box on the chain layer falls through.
    AddBox(world, hkVector4(0, -0.5f, 0), hkVector4(20, 0.5f, 20), hkpMotion::MOTION_FIXED, 0,
           Info(LAYER_STATIC));
    hkpRigidBody* rests = AddBox(world, hkVector4(0, 1, 0), hkVector4(0.5f, 0.5f, 0.5f),
                                 hkpMotion::MOTION_DYNAMIC, 1, Info(LAYER_DYNAMIC));
    hkpRigidBody* falls = AddBox(world, hkVector4(3, 1, 0), hkVector4(0.5f, 0.5f, 0.5f),
                                 hkpMotion::MOTION_DYNAMIC, 1, Info(LAYER_DYNAMIC_CHAIN, 2));
    for (int i = 0; i < 60; ++i)
        HavokPhysics::Update(kStep);
    EXPECT_NEAR(rests->getPosition()(1), 0.5f, 0.05f);
    EXPECT_GT(falls->getPosition()(1), 0.4f) << "chain layer meets static";
    // rays: a ray in the box's group passes it; a ray on a layer that does not meet static misses
    const V_t from = {{3, 10, 0}}, to = {{3, -10, 0}};
    hkpRigidBody* hit = nullptr;
    ASSERT_EQ(HavokPhysics::DoRayCast(&from, &to, Info(LAYER_NONE), nullptr, nullptr, &hit), 1);
    EXPECT_EQ(hit, falls);
    ASSERT_EQ(HavokPhysics::DoRayCast(&from, &to, Info(LAYER_NONE, 2), nullptr, nullptr, &hit), 1);
    EXPECT_NE(hit, falls);
    EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, Info(LAYER_TRIGGER_PLAYER), nullptr, nullptr, &hit), 0);
}

TEST_F(CollisionLayers, GroupsCountFromOneInEachWorld) {
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 1);
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 2);
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 3);
    HavokPhysics::Destroy();
    EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
    HavokPhysics::Create(5000, -9.8f);
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 1);
    EXPECT_EQ(HavokPhysics::GetCollisionFilter(18, 5), 0x50012u);
    EXPECT_EQ(HavokPhysics::GetCollisionFilterLayer(0x50012u), 18u);
}

// Past the 16 bits of the filter info's group field the groups are handed out again from 1 with a
// report: never group 0, whose parts would collide with each other.
TEST_F(CollisionLayers, GroupsPastSixteenBitsStartAgainFromOneNeverNoGroup) {
    HavokPhysics::MyGroupFilter* filter = HavokPhysics::GetGroupFilter();
    filter->mvGroupCounter = 0xFFFD;
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 0xFFFE);
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 0xFFFF);
    ReportCapture capture;
    const int wrapped = HavokPhysics::GetNewCollisionGroup();
    EXPECT_EQ(wrapped, 1);
    EXPECT_NE(gReports.find("collision groups of the world are used up"), std::string::npos) << gReports;
    const u32 a = HavokPhysics::GetCollisionFilter(LAYER_DYNAMIC, u32(wrapped));
    EXPECT_FALSE(filter->IsEnabled(a, a)) << "two parts of one group never collide";
    EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 2);
}

TEST_F(CollisionLayers, LayerNamesBothWays) {
    for (u32 l = 0; l < u32(kNumCollisionLayers); ++l) {
        const u32 key = Cinder::Crc32(gapzCollisionLayers[l]).Value();
        EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(l), key) << l;
        EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(key), l) << gapzCollisionLayers[l];
    }
    EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Cinder::Crc32("LAYER_Player").Value()), u32(LAYER_PLAYER));
    EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Cinder::Crc32("layer_nowhere").Value()), u32(LAYER_NONE));
    // Any filter info's layer field may be asked: only named layers have a name.
    EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(57), 0u);
    EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(63), 0u);
    EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(0xFFFF), 0u);
    EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(64 + LAYER_STATIC), Cinder::Crc32("layer_static").Value());
}

} // namespace
