// The streamed city in the physics world: the ground and boxes of the cells in the neighbourhood are
// fixed bodies while their objects exist; a ball dropped from 5 m comes to rest on the ground or on a
// box; a shot's phantom at head height touches no ground, across the cells' edges too; bodies of a cell
// that streams out leave the world, and after the city nothing is left.
#include <gtest/gtest.h>

#include <set>

#include "physics/ics_str.h"
#include "physics/havok_physics.h"
#include "tests/core/stream/city_fixture.h"
#include "tests/host/physkit/physkit_fixture.h"

namespace {

// A bounding volume's callback that listens to nothing.
struct CallbackShapeStub : hkpPhantomCallbackShape {
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override {}
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override {}
};

class CityCollision : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        const std::string xml = "<archetype name=\"citysolid\">"
                                "<component name=\"solid\" type=\"physical\">"
                                "<int name=\"isactive\" value=\"1\"/>"
                                "<crc32 name=\"collisionlayer\" value=\"layer_static\"/>"
                                "</component></archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        HavokPhysics::Create(5000, -9.8f);
    }
    void TearDown() override {
        CityTest::TearDown();
        HavokPhysics::Destroy();
    }
    void Build(int cellsX, int cellsZ) {
        CityGenOptions o;
        o.cellsX = cellsX, o.cellsZ = cellsZ;
        o.archetype = Cinder::Crc32("citysolid").Value();
        CityTest::Build(o);
    }
    hkpWorld* World() const { return HavokPhysics::GetWorld(); }
    // A frame of the game: the city, the components and objects, then the world steps.
    void PhysicsFrames(const V_t& pos, int n) {
        for (int i = 0; i < n; ++i) {
            Frame(pos);
            ComponentFactoryMgr::Update(kDt);
            HavokPhysics::Update(kDt);
        }
    }
    // The names of the fixed bodies in the world.
    std::multiset<u32> FixedNames() const {
        std::multiset<u32> names;
        for (hkpRigidBody* b : World()->getRigidBodies())
            if (b->isFixed()) names.insert(u32(HavokPhysics::GetObjectName(b)));
        return names;
    }
    std::set<u32> InstancesOf(const std::vector<std::pair<int, int>>& cells) const {
        std::set<u32> keys;
        for (auto [x, z] : cells)
            for (CityGridInstance* row : Rows(x, z))
                keys.insert(row->key);
        return keys;
    }
    const CityGenInstance* BoxOf(int x, int z) const {
        for (const CityGenInstance& inst : gen->Instances())
            if (!inst.ground && inst.cells == std::vector<int>{gen->CellIndex(x, z)}) return &inst;
        return nullptr;
    }
};

TEST_F(CityCollision, BallsRestOnTheGroundAndOnBoxes) {
    Build(3, 3);
    Start(1, 1);
    PhysicsFrames(Centre(1, 1), 30);
    // Every object of the physical cells (the centre and its side neighbours) has its fixed body, once.
    std::multiset<u32> fixed = FixedNames();
    EXPECT_EQ(std::set<u32>(fixed.begin(), fixed.end()).size(), fixed.size());
    EXPECT_EQ(std::set<u32>(fixed.begin(), fixed.end()),
              InstancesOf({{1, 1}, {0, 1}, {2, 1}, {1, 0}, {1, 2}}));
    EXPECT_EQ(int(fixed.size()), NumObjects());

    // One ball on open ground, one over a box of the cell.
    const V_t c = Centre(1, 1);
    const CityGenInstance* box = BoxOf(1, 1);
    ASSERT_NE(box, nullptr);
    hkpRigidBody* onGround = physkit_test::AddSphere(World(), hkVector4(c.x - 10, 5, c.z + 12), 0.5f,
                                                     hkpMotion::MOTION_DYNAMIC, 1, LAYER_DYNAMIC);
    hkpRigidBody* onBox = physkit_test::AddSphere(World(), hkVector4(box->position[0], 5, box->position[2]),
                                                  0.5f, hkpMotion::MOTION_DYNAMIC, 1, LAYER_DYNAMIC);
    PhysicsFrames(c, 240);
    EXPECT_NEAR(onGround->getPosition()(1), 0.5f, 0.05f);
    EXPECT_NEAR(onGround->getPosition()(0), c.x - 10, 0.05f);
    EXPECT_NEAR(onBox->getPosition()(1), 2.0f + 0.02f + 0.5f, 0.05f) << "the box top is 2 m up";
    EXPECT_LT(onGround->getLinearVelocity().length3(), 0.05f);
    World()->removeEntity(onGround);
    World()->removeEntity(onBox);
}

TEST_F(CityCollision, BodiesLeaveWithTheirCellAndNothingIsLeft) {
    Build(5, 1);
    Start(0, 0);
    PhysicsFrames(Centre(0, 0), 30);
    const std::set<u32> west = InstancesOf({{0, 0}});
    for (u32 k : west)
        EXPECT_EQ(FixedNames().count(k), 1u);
    // East two cells: the first cell is no neighbour any more; its objects and bodies go.
    ASSERT_TRUE(Settle(Centre(1, 0)));
    ASSERT_TRUE(Settle(Centre(2, 0)));
    PhysicsFrames(Centre(2, 0), 30);
    const std::set<u32> kept = InstancesOf({{1, 0}, {2, 0}, {3, 0}});
    for (u32 k : west)
        if (!kept.count(k)) {
            EXPECT_EQ(FixedNames().count(k), 0u) << std::hex << k;
        }
    for (u32 k : InstancesOf({{3, 0}}))
        EXPECT_EQ(FixedNames().count(k), 1u) << "the new neighbour's objects stand";

    ASSERT_TRUE(ShutDown());
    for (int i = 0; i < 100 && StreamMgr::GetNumDelayed() > 0; ++i)
        env->Frame(kDt);
    EXPECT_EQ(World()->getRigidBodies().size(), 0u);
    EXPECT_EQ(StreamMgr::GetNumEntries(1u << STREAM_TYPE_ICS), 0);
}

TEST_F(CityCollision, AShotAtHeadHeightTouchesNoGroundAcrossTheCells) {
    Build(3, 3);
    Start(0, 1);
    PhysicsFrames(Centre(0, 1), 30);
    auto* sphere = new hkpSphereShape(0.25f);
    auto* callback = new CallbackShapeStub();
    auto* bv = new hkpBvShape(sphere, callback);
    hkTransform at;
    at.setTranslation(hkVector4(30, 1.6f, 55));
    auto* shot = new hkpSimpleShapePhantom(bv, at, HavokPhysics::GetCollisionFilter(LAYER_PHANTOM, 0));
    World()->addPhantom(shot);
    std::set<u32> grounds;
    for (const CityGenInstance& inst : gen->Instances())
        if (inst.ground) grounds.insert(inst.key);
    int touches = 0;
    for (const float z : {40.0f, 45.0f, 55.0f, 65.0f, 79.9f, 80.0f})
        for (float x = 30; x <= 70; x += 0.05f) {
            shot->setPosition(hkVector4(x, 1.6f, z));
            hkpAllCdBodyPairCollector pairs;
            shot->getPenetrations(pairs);
            for (const hkpRootCdBodyPair& p : pairs.getHits()) {
                const hkpWorldObject* o = p.m_rootCollidableB->getOwner();
                if (!grounds.count(u32(HavokPhysics::GetObjectName(o)))) continue; // the boxes stand 2 m tall
                if (++touches < 5)
                    ADD_FAILURE() << "at " << x << " " << z << " touching " << std::hex
                                  << u32(HavokPhysics::GetObjectName(o)) << std::dec;
            }
        }
    EXPECT_EQ(touches, 0);
    // Down at the ground it touches the ground of the cell below.
    shot->setPosition(hkVector4(50, 0.1f, 55));
    hkpAllCdBodyPairCollector low;
    shot->getPenetrations(low);
    ASSERT_EQ(low.getNumHits(), 1);
    EXPECT_TRUE(grounds.count(u32(HavokPhysics::GetObjectName(low.getHits()[0].m_rootCollidableB->getOwner()))));
    World()->removePhantom(shot);
    shot->removeReference();
    bv->removeReference();
    callback->removeReference();
    sphere->removeReference();
}

} // namespace
