// The rigid-body components ("physical", "physicaldynamic", "physicalshape", "physicaldynamicshape"):
// their lists, following, write-back, dynamic switching, saved state, shapes and phantoms; the bodies'
// sleep and wake as the kit reports them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/endian.h"
#include "core/matrix.h"
#include "character/push_box_component.h"
#include "objects/level_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_component.h"
#include "physics/physical_dynamic_component.h"
#include "physics/physical_dynamic_shape_component.h"
#include "physics/physical_shape_component.h"
#include "tests/core/components/component_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"

namespace rigid_body_components_test {

namespace {

u32 Key(const char* s) {
    return Cinder::Crc32(s).Value();
}

// "cratedrop": on "offit" lets go of gDropped (its last lock), as a plate whose script removes what
// leaves it.
ComponentContainer* gDropped = nullptr;
class CrateDropComp : public Component {
  public:
    CrateDropComp(int name, ComponentContainer* c, const void*) : Component(name, c) {}
    int GetType() override { return int(Cinder::Crc32("cratedrop").Value()); }
    void Message(int msg) override {
        if (u32(msg) != Cinder::Crc32("offit").Value() || !gDropped) return;
        ComponentContainer* c = gDropped;
        gDropped = nullptr;
        c->Release();
    }
};
LevelFactory<CrateDropComp> gCrateDropFact(Cinder::Crc32("cratedrop"), sizeof(u32), nullptr, 0);

class RigidBodies : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        HavokDataWriter h;
        h.Box({-1, -1, -1}, {1, 1, 1});
        DatasetWriter ds;
        ds.Part(DATASET_COLLISION).Add(Key("crateshape"), h.Take());
        ASSERT_NE(Streams()->LoadDataset("shapes", ds.Build()), nullptr);
        HavokPhysics::Create(5000, -9.8f);
        world = HavokPhysics::GetWorld();
    }
    void TearDown() override {
        ComponentContainerMgr::Destroy();
        ComponentContainerMgr::Create();
        HavokPhysics::Destroy();
        ComponentTest::TearDown();
    }
    // One frame of the component factories (each container's matrix recomputed as the manager does).
    void Frame(ComponentContainer* c, float dt, bool step = false) {
        c->ClearMtxSetFlag();
        ComponentFactoryMgr::Update(dt);
        if (step) HavokPhysics::Update(dt);
    }
    static void MoveTo(ComponentContainer* c, float x, float y, float z) {
        Mtx_t m = *c->GetLocalMtx();
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        c->SetLocalMtx(&m);
    }
    template <class T> static T* Get(ComponentContainer* c) {
        return static_cast<T*>(c->GetComponentByType(int(T::kTypeId)));
    }
    // A crate of half length 1 that can be pushed ("onit" / "offit" to what supports it), standing on a
    // plate 2 wide at the origin; both made and the crate's body found.
    void MakePushCrate(int autoDelete = 0) {
        PushBoxFreeFormComponentFactoryForceLink();
        for (const char* n : {"log", "onit", "offit"})
            test_components::Name(n);
        Archetypes("<archetype name=\"pushcrate\"><component name=\"c\" type=\"physicaldynamic\">"
                   "<int name=\"isactive\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"crateshape\"/>"
                   "<crc32 name=\"collisionlayer\" value=\"layer_dynamic\"/></component>"
                   "<component name=\"p\" type=\"pushboxfreeform\"><int name=\"isactive\" value=\"1\"/>"
                   "<float name=\"halflength\" value=\"1\"/><crc32 name=\"startsupportmsg\" value=\"onit\"/>"
                   "<crc32 name=\"endsupportmsg\" value=\"offit\"/></component></archetype>"
                   "<archetype name=\"plate\"><component name=\"c\" type=\"physicalshape\">"
                   "<int name=\"isactive\" value=\"1\"/><int name=\"isbox\" value=\"1\"/>"
                   "<float name=\"width\" value=\"2\"/><float name=\"height\" value=\"0.5\"/>"
                   "<float name=\"depth\" value=\"2\"/></component>"
                   "<component name=\"log\" type=\"testcomp\"/><component name=\"drop\" type=\"cratedrop\"/>"
                   "</archetype>");
        plate = Make("plate", int(Key("plate1")), 0, nullptr, At(0, -0.25f, 0));
        crate = Make("pushcrate", int(Key("crate1")), autoDelete, nullptr, At(0, 1, 0));
        ASSERT_NE(plate, nullptr);
        ASSERT_NE(crate, nullptr);
        box = Get<PushBoxFreeFormComponent>(crate);
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < 10 && box->mnUpdateState == PushBoxFreeFormComponent::STATE_INITIALISING; ++i)
            Frame(crate, 1.0f / 60);
        ASSERT_EQ(box->mnUpdateState, PushBoxFreeFormComponent::STATE_IDLE);
        locks = plate->GetLockCount();
    }
    static size_t Heard(const char* msg) {
        size_t n = 0;
        for (const std::string& line : test_components::gLog)
            n += line == std::string("msg log ") + msg;
        return n;
    }
    ComponentContainer* plate = nullptr;
    ComponentContainer* crate = nullptr;
    PushBoxFreeFormComponent* box = nullptr;
    int locks = 0;
    hkpWorld* world = nullptr;
};

const char* kPhysical = "<archetype name=\"block\"><component name=\"c\" type=\"physical\">"
                        "<int name=\"isactive\" value=\"1\"/>"
                        "<crc32 name=\"createmessage\" value=\"appear\"/><crc32 name=\"destroymessage\" value=\"vanish\"/>"
                        "<crc32 name=\"collisionshape\" value=\"crateshape\"/></component></archetype>";

TEST_F(RigidBodies, AFixedBodyRestsAfterItsFirstUpdateInTheWorldUntilAMessage) {
    Archetypes(kPhysical);
    ComponentContainer* c = Make("block", 0, 0, nullptr, At(3, 1, 0));
    auto* p = Get<PhysicalComponent>(c);
    ASSERT_NE(p, nullptr);
    Frame(c, 1.0f / 60);
    ASSERT_NE(p->GetRigidBody(), nullptr);
    EXPECT_TRUE(p->GetRigidBody()->isFixed());
    EXPECT_EQ(p->GetRigidBody()->getWorld(), world);
    EXPECT_EQ(RigidBodyFactory::ListOf(p), RigidBodyFactory::RESTING);
    // Not updated while resting: a container flagged movable (without telling its components) and moved
    // is not noticed.
    c->SetFlags(ComponentContainer::MOVABLE);
    MoveTo(c, 9, 1, 0);
    for (int i = 0; i < 3; ++i)
        Frame(c, 1.0f / 60);
    EXPECT_EQ(p->GetRigidBody()->getPosition()(0), 3.0f);
    EXPECT_EQ(RigidBodyFactory::ListOf(p), RigidBodyFactory::RESTING);
    // A message sends it back to pending; in again, it is keyframed and follows (active).
    c->SendMsg(int(Key("vanish")), 0);
    EXPECT_EQ(RigidBodyFactory::ListOf(p), RigidBodyFactory::PENDING);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(p->GetRigidBody()->getWorld(), nullptr);
    c->SendMsg(int(Key("appear")), 0);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(p->GetRigidBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
    EXPECT_EQ(p->GetRigidBody()->getPosition()(0), 9.0f) << "placed at the container on re-entry";
    EXPECT_EQ(RigidBodyFactory::ListOf(p), RigidBodyFactory::ACTIVE);
    // Saved: 4 bytes, 4 while wanted; a load takes it out again and refreshes the pose.
    u8 rec[4];
    ASSERT_EQ(p->PersistenceSize(), 4);
    p->PersistenceSave(rec);
    EXPECT_EQ(ReadBE32(rec), 4u);
    WriteBE32(rec, 0);
    p->PersistenceLoad(rec);
    EXPECT_TRUE(p->Flags() & PhysicalComponent::POSE_REFRESH);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(p->GetRigidBody()->getWorld(), nullptr);
}

TEST_F(RigidBodies, AMovableContainerDragsItsBodyByKeyframes) {
    Archetypes(kPhysical);
    ComponentContainer* c = Make("block", 0, 0, nullptr, At(0, 1, 0));
    c->EnableMovable();
    auto* p = Get<PhysicalComponent>(c);
    Frame(c, 1.0f / 60);
    hkpRigidBody* b = p->GetRigidBody();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(RigidBodyFactory::ListOf(p), RigidBodyFactory::ACTIVE);
    struct Case {
        float dt, move, velocity; // expected x velocity; 0: placed at once
    };
    const Case cases[] = {{1.0f / 120, 1, 60}, {0.05f, 1, 20}, {1.0f / 60, 5, 300}, {1.0f / 60, 11, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.move);
        RigidBodyPose::Place(b, V_t{{0, 1, 0}}, Q_t{0, 0, 0, 1});
        RigidBodyPose::StopBody(b);
        MoveTo(c, k.move, 1, 0);
        Frame(c, k.dt);
        if (k.velocity > 0) {
            EXPECT_NEAR(b->getLinearVelocity()(0), k.velocity, k.velocity * 1e-4f);
            EXPECT_NEAR(b->getPosition()(0), 0, 1e-5f) << "moved by the step, not placed";
        } else {
            EXPECT_NEAR(b->getPosition()(0), k.move, 1e-5f);
        }
    }
    // Standing still: a move of 0.009 counts as none; after a second of frames its velocities are cleared.
    MoveTo(c, 20, 1, 0);
    RigidBodyPose::Place(b, V_t{{20.009f, 1, 0}}, Q_t{0, 0, 0, 1});
    b->setLinearVelocity(hkVector4(1, 0, 0));
    for (int i = 0; i < 59; ++i)
        Frame(c, 1.0f / 60);
    EXPECT_TRUE(p->Flags() & PhysicalComponent::FOLLOWING) << "still following within the second";
    for (int i = 0; i < 3; ++i)
        Frame(c, 1.0f / 60);
    EXPECT_FALSE(p->Flags() & PhysicalComponent::FOLLOWING);
    EXPECT_EQ(b->getLinearVelocity()(0), 0.0f);
    // The write-back keeps the container's scale.
    Mtx_t m;
    PSMTX44Identity(&m);
    for (int r = 0; r < 3; ++r)
        m.m[r][r] = 2;
    m.m[3][0] = 21, m.m[3][1] = 1;
    c->SetLocalMtx(&m);
    Frame(c, 1.0f / 60);
    const Mtx_t* w = c->GetCompMtx();
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(w->m[r][0] * w->m[r][0] + w->m[r][1] * w->m[r][1] + w->m[r][2] * w->m[r][2]), 2, 1e-4f);
}

const char* kDynamic = "<archetype name=\"crate\"><component name=\"c\" type=\"physicaldynamic\">"
                       "<int name=\"isactive\" value=\"1\"/>"
                       "<crc32 name=\"dynamicmessage\" value=\"go\"/><crc32 name=\"nondynamicmessage\" value=\"hold\"/>"
                       "<crc32 name=\"collisionshape\" value=\"crateshape\"/>"
                       "<crc32 name=\"collisionlayer\" value=\"layer_dynamic\"/></component></archetype>"
                       "<archetype name=\"floor\"><component name=\"c\" type=\"physicalshape\">"
                       "<int name=\"isactive\" value=\"1\"/><int name=\"isbox\" value=\"1\"/>"
                       "<float name=\"width\" value=\"20\"/><float name=\"height\" value=\"0.5\"/>"
                       "<float name=\"depth\" value=\"20\"/></component></archetype>";

// Counts the steps it runs, held by a dynamic component.
class StepCounter : public hkpUnaryAction {
  public:
    explicit StepCounter(hkpEntity* e) : hkpUnaryAction(e) {}
    void applyAction(const hkStepInfo&) override { ++steps; }
    int steps = 0;
};

TEST_F(RigidBodies, ADynamicBodySwitchesFallsRestsAndWakes) {
    Archetypes(kDynamic);
    ComponentContainer* floor = Make("floor", 0, 0, nullptr, At(0, -0.5f, 0));
    ComponentContainer* c = Make("crate", int(Key("crate1")), 0, nullptr, At(0, 3, 0));
    auto* d = Get<PhysicalDynamicComponent>(c);
    Frame(c, 1.0f / 60);
    hkpRigidBody* b = d->GetRigidBody();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED) << "not simulated at start";
    EXPECT_TRUE(c->IsMovable());
    // The dynamic message: simulated in the world; the container follows the body down.
    c->SendMsg(int(Key("go")), 0);
    EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_DYNAMIC);
    EXPECT_EQ(b->getWorld(), world);
    for (int i = 0; i < 30; ++i)
        Frame(c, 1.0f / 60, true);
    Frame(c, 1.0f / 60); // the write-back shows the body where the last step left it
    EXPECT_LT(c->GetCompMtx()->m[3][1], 2.5f);
    EXPECT_NEAR(c->GetCompMtx()->m[3][1], b->getPosition()(1), 1e-5f);
    // Resting once it lies still: out of the walk, its container left where the body lies.
    for (int i = 0; i < 1200 && RigidBodyFactory::ListOf(d) != RigidBodyFactory::RESTING; ++i)
        Frame(c, 1.0f / 60, true);
    ASSERT_EQ(RigidBodyFactory::ListOf(d), RigidBodyFactory::RESTING)
        << b->getPosition()(1) << " " << b->getLinearVelocity()(1) << " " << b->isActive() << " " << d->Flags();
    const float restY = c->GetCompMtx()->m[3][1];
    EXPECT_NEAR(restY, 1.5f, 0.15f) << "on the floor (its top at 0.5)";
    // Struck: awake after the step, back in the walk, and the container follows again.
    b->applyLinearImpulse(hkVector4(0, 8, 0));
    Frame(c, 1.0f / 60, true);
    EXPECT_EQ(RigidBodyFactory::ListOf(d), RigidBodyFactory::PENDING);
    Frame(c, 1.0f / 60, true);
    EXPECT_EQ(RigidBodyFactory::ListOf(d), RigidBodyFactory::ACTIVE);
    EXPECT_GT(c->GetCompMtx()->m[3][1], restY + 0.05f);
    // Saved while simulated: its pose with byte 30 set; loaded into a twin, which stands there.
    u8 rec[32] = {};
    ASSERT_EQ(d->PersistenceSize(), 32);
    d->PersistenceSave(rec);
    EXPECT_EQ(rec[28], 1);
    EXPECT_EQ(rec[29], 1);
    EXPECT_EQ(rec[30], 1);
    EXPECT_NEAR(ReadBEF32(rec + 20), b->getPosition()(1), 1e-5f);
    auto* action = new StepCounter(b);
    d->AddAction(action);
    EXPECT_EQ(action->getWorld(), world);
    // The non-dynamic message: out of the world with its action; the next update puts both back at the
    // container's pose.
    MoveTo(c, 4, 5, 0);
    c->SendMsg(int(Key("hold")), 0);
    EXPECT_EQ(b->getWorld(), nullptr);
    EXPECT_EQ(action->getWorld(), nullptr);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(b->getWorld(), world);
    EXPECT_EQ(action->getWorld(), world);
    EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
    EXPECT_NEAR(b->getPosition()(0), 4, 1e-5f);
    // The record loaded: the body at the saved pose, still.
    d->PersistenceLoad(rec);
    EXPECT_NEAR(b->getPosition()(1), ReadBEF32(rec + 20), 1e-5f);
    EXPECT_EQ(b->getLinearVelocity()(1), 0.0f);
    (void)floor;
}

// A simulated body asleep in the world still holds its container where it lies each frame, whatever
// else of the object brings the container's matrix up to date from its placing (here a sibling
// component, as a mesh would).
TEST_F(RigidBodies, ASleepingBodyKeepsItsContainerWhereItLies) {
    Archetypes(std::string(kDynamic) +
               "<archetype name=\"lookcrate\"><component name=\"c\" type=\"physicaldynamic\">"
               "<int name=\"isactive\" value=\"1\"/><int name=\"isdynamic\" value=\"1\"/>"
               "<crc32 name=\"collisionshape\" value=\"crateshape\"/></component>"
               "<component name=\"t\" type=\"testcomp\"/></archetype>"
               "<archetype name=\"lookbox\"><component name=\"c\" type=\"physicaldynamicshape\">"
               "<int name=\"isactive\" value=\"1\"/><int name=\"isdynamic\" value=\"1\"/>"
               "<int name=\"isbox\" value=\"1\"/><float name=\"width\" value=\"0.5\"/>"
               "<float name=\"height\" value=\"0.5\"/><float name=\"depth\" value=\"0.5\"/></component>"
               "<component name=\"t\" type=\"testcomp\"/></archetype>");
    ComponentContainer* floor = Make("floor", 0, 0, nullptr, At(0, -0.5f, 0));
    float x = 0;
    for (const char* arch : {"lookcrate", "lookbox"}) {
        SCOPED_TRACE(arch);
        ComponentContainer* c = Make(arch, 0, 0, nullptr, At(x += 5, 3, 0));
        auto* d = static_cast<DynamicBodyComponent*>(c->GetComponentByName(int(Key("c"))));
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 1200 && RigidBodyFactory::ListOf(d) != RigidBodyFactory::RESTING; ++i) {
            floor->ClearMtxSetFlag();
            Frame(c, 1.0f / 60, true);
        }
        ASSERT_EQ(RigidBodyFactory::ListOf(d), RigidBodyFactory::RESTING);
        const float lies = c->GetCompMtx()->m[3][1];
        EXPECT_LT(lies, 1.6f) << "fallen onto the floor";
        for (int i = 0; i < 3; ++i) {
            floor->ClearMtxSetFlag();
            Frame(c, 1.0f / 60, true);
        }
        EXPECT_EQ(RigidBodyFactory::ListOf(d), RigidBodyFactory::RESTING);
        EXPECT_NEAR(c->GetCompMtx()->m[3][1], lies, 1e-4f) << "still where the body lies";
    }
}

// A body saved without a pose (not simulated, or not yet in the world) writes its whole record: saved
// over a block that held anything, it gives the bytes it gives over zeros, so two equal runs save the same.
TEST_F(RigidBodies, ARecordSavedWithoutAPoseIsTheSameOverAnyOldBytes) {
    Archetypes(kDynamic);
    ComponentContainer* c = Make("crate", int(Key("crate1")), 0, nullptr, At(0, 3, 0));
    auto* d = Get<PhysicalDynamicComponent>(c);
    for (int frames : {0, 1}) {
        SCOPED_TRACE(frames ? "in the world" : "before its first update");
        if (frames) Frame(c, 1.0f / 60);
        u8 clean[32] = {}, dirty[32];
        std::memset(dirty, 0xA5, sizeof dirty);
        d->PersistenceSave(clean);
        d->PersistenceSave(dirty);
        EXPECT_EQ(clean[30], 0) << "no pose";
        EXPECT_EQ(std::memcmp(clean, dirty, sizeof clean), 0);
    }
}

TEST_F(RigidBodies, ASavedPoseLoadedBeforeTheShapeIsKeptInTheContainer) {
    Archetypes("<archetype name=\"late\"><component name=\"c\" type=\"physicaldynamic\">"
               "<int name=\"isactive\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"noshape\"/>"
               "</component></archetype>");
    ComponentContainer* c = Make("late", 0, 0, nullptr, At(0, 0, 0));
    auto* d = Get<PhysicalDynamicComponent>(c);
    u8 rec[32] = {};
    const float pose[7] = {0, 0, 0, 1, 7, 8, 9};
    for (int i = 0; i < 7; ++i)
        WriteBEF32(rec + 4 * i, pose[i]);
    rec[28] = rec[29] = rec[30] = 1;
    d->PersistenceLoad(rec);
    for (int i = 0; i < 3; ++i)
        Frame(c, 1.0f / 60);
    EXPECT_EQ(d->GetRigidBody(), nullptr);
    EXPECT_EQ(c->GetCompMtx()->m[3][0], 7.0f);
    EXPECT_EQ(c->GetCompMtx()->m[3][2], 9.0f);
    // A pose that is not finite is not taken.
    WriteBEF32(rec + 16, std::nanf(""));
    const Mtx_t still = At(1, 2, 3);
    c->SetLocalMtx(&still);
    d->PersistenceLoad(rec);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(c->GetCompMtx()->m[3][0], 7.0f) << "the pose that is not one is not taken";
}

// A reset before the body exists puts the object back where it is placed, not where a saved pose loaded
// before it had kept it.
TEST_F(RigidBodies, AResetBeforeTheShapeLetsGoOfALoadedPose) {
    Archetypes("<archetype name=\"late\"><component name=\"c\" type=\"physicaldynamic\">"
               "<int name=\"isactive\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"noshape\"/>"
               "</component></archetype>"
               "<archetype name=\"latebox\"><component name=\"c\" type=\"physicaldynamicshape\">"
               "<int name=\"isactive\" value=\"1\"/><int name=\"isbox\" value=\"1\"/><float name=\"width\" "
               "value=\"0.5\"/>"
               "<float name=\"height\" value=\"0.5\"/><float name=\"depth\" "
               "value=\"0.5\"/></component></archetype>");
    u8 rec[32] = {};
    const float pose[7] = {0, 0, 0, 1, 7, 8, 9};
    for (int i = 0; i < 7; ++i)
        WriteBEF32(rec + 4 * i, pose[i]);
    rec[28] = rec[29] = rec[30] = 1;
    for (const char* archetype : {"late", "latebox"}) {
        SCOPED_TRACE(archetype);
        ComponentContainer* c = Make(archetype, 0, 0, nullptr, At(1, 2, 3));
        Component* d = c->GetComponent(0);
        d->PersistenceLoad(rec);
        d->PersistenceReset();
        Frame(c, 1.0f / 60);
        EXPECT_EQ(c->GetCompMtx()->m[3][0], 1.0f);
        EXPECT_EQ(c->GetCompMtx()->m[3][2], 3.0f);
        if (const hkpRigidBody* b = static_cast<PhysicalBaseComponent*>(d)->GetRigidBody()) {
            EXPECT_EQ(b->getPosition()(0), 1.0f) << "the body made where the object is placed";
            EXPECT_EQ(b->getPosition()(2), 3.0f);
        }
        ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(RigidBodies, ShapesFromParametersAndPhantoms) {
    Archetypes("<archetype name=\"box\"><component name=\"c\" type=\"physicalshape\">"
               "<int name=\"isactive\" value=\"1\"/><int name=\"isbox\" value=\"1\"/><float name=\"width\" value=\"1\"/>"
               "<float name=\"height\" value=\"2\"/><float name=\"depth\" value=\"3\"/></component></archetype>"
               "<archetype name=\"capsule\"><component name=\"c\" type=\"physicalshape\">"
               "<int name=\"isactive\" value=\"1\"/><float name=\"width\" value=\"0.5\"/><float name=\"height\" value=\"2\"/>"
               "</component></archetype>"
               "<archetype name=\"ghost\"><component name=\"c\" type=\"physicalshape\">"
               "<int name=\"isactive\" value=\"1\"/><int name=\"isphantom\" value=\"1\"/><float name=\"width\" value=\"0.5\"/>"
               "</component></archetype>");
    ComponentContainer* box = Make("box", int(Key("box1")), 0, nullptr, At(1, 0, 2));
    ComponentContainer* cap = Make("capsule", 0, 0, nullptr, At(5, 0, 0));
    ComponentContainer* ghost = Make("ghost", int(Key("ghost1")), 0, nullptr, At(8, 0, 0));
    Frame(box, 1.0f / 60);
    auto* b = Get<PhysicalShapeComponent>(box);
    ASSERT_NE(b->GetRigidBody(), nullptr);
    const hkpShape* s = b->GetRigidBody()->getShape();
    ASSERT_EQ(s->getType(), HK_SHAPE_BOX);
    const hkVector4 half = static_cast<const hkpBoxShape*>(s)->getHalfExtents();
    EXPECT_EQ(half(0), 1.0f);
    EXPECT_EQ(half(1), 2.0f);
    EXPECT_EQ(half(2), 3.0f);
    EXPECT_EQ(b->GetRigidBody()->getPosition()(1), 2.0f) << "centre 2 above the origin";
    V_t at{};
    b->GetRigidBodyPosition(at);
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(RigidBodyFactory::ListOf(b), RigidBodyFactory::RESTING);
    auto* c = Get<PhysicalShapeComponent>(cap);
    ASSERT_NE(c->GetRigidBody(), nullptr);
    ASSERT_EQ(c->GetRigidBody()->getShape()->getType(), HK_SHAPE_CAPSULE);
    const auto* capsule = static_cast<const hkpCapsuleShape*>(c->GetRigidBody()->getShape());
    EXPECT_EQ(capsule->getVertex(0)(2), 1.0f);
    EXPECT_EQ(capsule->getVertex(1)(2), -1.0f);
    EXPECT_EQ(capsule->getRadius(), 0.5f);
    auto* g = Get<PhysicalShapeComponent>(ghost);
    EXPECT_EQ(g->GetRigidBody(), nullptr);
    ASSERT_NE(g->GetPhantom(), nullptr);
    EXPECT_EQ(g->IsPhantom(), 1);
    EXPECT_EQ(g->GetPhantom()->getWorld(), world);
    EXPECT_EQ(u32(HavokPhysics::GetObjectName(g->GetPhantom())), Key("ghost1"));
    EXPECT_EQ(HavokPhysics::GetObjectComponent(g->GetPhantom()), g);
    EXPECT_EQ(HavokPhysics::GetObjectProperty(g->GetPhantom(), Key("owner")), 0u);
}

// An object made fixed and then moved by a script (which makes it movable) takes its collision along:
// a "physical" body, a "physicalshape" box and a phantom alike leave their resting list and follow.
TEST_F(RigidBodies, AFixedObjectAScriptMakesMovableTakesItsBodyOrPhantomAlong) {
    Archetypes(
        std::string(kPhysical) +
        "<archetype name=\"gate\"><component name=\"c\" type=\"physicalshape\">"
        "<int name=\"isactive\" value=\"1\"/><int name=\"isbox\" value=\"1\"/><float name=\"width\" "
        "value=\"1\"/>"
        "<float name=\"height\" value=\"1\"/><float name=\"depth\" value=\"1\"/></component></archetype>"
        "<archetype name=\"sensor\"><component name=\"c\" type=\"physicalshape\">"
        "<int name=\"isactive\" value=\"1\"/><int name=\"isphantom\" value=\"1\"/>"
        "<float name=\"width\" value=\"0.5\"/></component></archetype>");
    struct Case {
        const char* archetype;
        float lift; // the body's height above the object's origin
    } cases[] = {{"block", 0}, {"gate", 1}, {"sensor", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.archetype);
        ComponentContainer* c = Make(k.archetype, 0, 0, nullptr, At(2, 0, 0));
        auto* r = static_cast<RigidBodyComponent*>(c->GetComponent(0));
        Frame(c, 1.0f / 60);
        ASSERT_EQ(RigidBodyFactory::ListOf(r), RigidBodyFactory::RESTING);
        c->EnableMovable();
        MoveTo(c, 6, 0, 0);
        for (int i = 0; i < 3; ++i)
            Frame(c, 1.0f / 60, true);
        const hkpRigidBody* body = r->GetRigidBody();
        const hkpPhantom* phantom = r->GetPhantom();
        ASSERT_TRUE(body || phantom);
        const hkVector4 at = body ? body->getPosition() : hkVector4(phantom->getAabb().m_min(0) + 0.5f, 0, 0);
        EXPECT_NEAR(at(0), 6.0f, 0.05f) << "the collision follows the object";
        if (body) {
            EXPECT_NEAR(at(1), k.lift, 0.05f);
        }
        ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(RigidBodies, ADynamicBoxOfMassTenAndItsReturnToKeyframed) {
    Archetypes("<archetype name=\"dbox\"><component name=\"physicalproperty\" type=\"physicalproperty\">"
               "<float name=\"mass\" value=\"10\"/><float name=\"gravityFactor\" value=\"1\"/></component>"
               "<component name=\"c\" type=\"physicaldynamicshape\"><int name=\"isactive\" value=\"1\"/>"
               "<int name=\"isdynamic\" value=\"1\"/><int name=\"isbox\" value=\"1\"/><float name=\"width\" value=\"0.5\"/>"
               "<float name=\"height\" value=\"0.5\"/><float name=\"depth\" value=\"0.5\"/></component></archetype>"
               "<archetype name=\"ball\"><component name=\"c\" type=\"physicaldynamicshape\"><int name=\"isactive\" value=\"1\"/>"
               "<float name=\"width\" value=\"0.3\"/></component></archetype>");
    ComponentContainer* c = Make("dbox", 0, 0, nullptr, At(0, 4, 0));
    ComponentContainer* ball = Make("ball", 0, 0, nullptr, At(6, 4, 0));
    auto* d = Get<PhysicalDynamicShapeComponent>(c);
    Frame(c, 1.0f / 60);
    hkpRigidBody* b = d->GetRigidBody();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_BOX_INERTIA);
    EXPECT_EQ(b->getMass(), 10.0f);
    EXPECT_EQ(b->getPosition()(1), 4.5f) << "its centre 0.5 above the container's origin";
    auto* s = Get<PhysicalDynamicShapeComponent>(ball);
    ASSERT_NE(s->GetRigidBody(), nullptr);
    EXPECT_EQ(s->GetRigidBody()->getShape()->getType(), HK_SHAPE_SPHERE);
    EXPECT_EQ(s->GetRigidBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED) << "not simulated at start";
    for (int i = 0; i < 20; ++i)
        Frame(c, 1.0f / 60, true);
    Frame(c, 1.0f / 60);
    const float fallen = c->GetCompMtx()->m[3][1];
    EXPECT_LT(fallen, 3.9f);
    V_t at{};
    d->GetRigidBodyPosition(at);
    EXPECT_NEAR(at.y, fallen, 1e-4f) << "the container's origin stays at the box's bottom";
    // Back to keyframed: a top-level container keeps the place the simulation gave it.
    d->SetDynamic(0);
    EXPECT_EQ(c->GetLocalMtx()->m[3][1], fallen);
    Frame(c, 1.0f / 60);
    EXPECT_EQ(c->GetCompMtx()->m[3][1], fallen);
    EXPECT_NEAR(b->getPosition()(1), fallen + 0.5f, 1e-4f) << "re-added at the container's place";
}

// The simulated bodies take the component named "physicalproperty" for their mass; one of another type
// under that name is none (mass 1), with a report.
TEST_F(RigidBodies, AComponentNamedPhysicalPropertyOfAnotherTypeGivesNoMass) {
    Archetypes("<archetype name=\"oddcrate\"><component name=\"physicalproperty\" type=\"testcomp\"/>"
               "<component name=\"c\" type=\"physicaldynamic\"><int name=\"isactive\" value=\"1\"/>"
               "<int name=\"isdynamic\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"crateshape\"/>"
               "</component></archetype>"
               "<archetype name=\"oddbox\"><component name=\"physicalproperty\" type=\"testcomp\"/>"
               "<component name=\"c\" type=\"physicaldynamicshape\"><int name=\"isactive\" value=\"1\"/>"
               "<int name=\"isdynamic\" value=\"1\"/><int name=\"isbox\" value=\"1\"/>"
               "<float name=\"width\" value=\"0.5\"/><float name=\"height\" value=\"0.5\"/>"
               "<float name=\"depth\" value=\"0.5\"/></component></archetype>");
    ReportCapture reports;
    ComponentContainer* crate = Make("oddcrate", 0, 0, nullptr, At(0, 3, 0));
    ComponentContainer* box = Make("oddbox", 0, 0, nullptr, At(4, 3, 0));
    Frame(crate, 1.0f / 60);
    for (hkpRigidBody* b : {Get<PhysicalDynamicComponent>(crate)->GetRigidBody(),
                            Get<PhysicalDynamicShapeComponent>(box)->GetRigidBody()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getMass(), 1.0f);
    }
    EXPECT_NE(gReports.find("of another type"), std::string::npos) << gReports;
}

// A simulated box saved at rest and loaded into the same object made again, before its first update
// (as every saved object is loaded when it is made): the body is made where it was saved, and the
// container's origin is where it was (the box's bottom, or its centre when pivoted there). Loaded again
// with its body made, the body stays there too.
TEST_F(RigidBodies, ASimulatedBoxLoadedBeforeItsBodyExistsComesBackWhereItWasSaved) {
    for (const bool pivot : {false, true}) {
        SCOPED_TRACE(pivot ? "pivot at the centre" : "origin at the bottom");
        const std::string name = pivot ? "cbox" : "bbox";
        Archetypes("<archetype name=\"" + name +
                   "\"><component name=\"c\" type=\"physicaldynamicshape\">"
                   "<int name=\"isactive\" value=\"1\"/><int name=\"isdynamic\" value=\"1\"/>"
                   "<int name=\"isbox\" value=\"1\"/><int name=\"ispivotatcenter\" value=\"" +
                   std::to_string(int(pivot)) +
                   "\"/><float name=\"width\" value=\"0.5\"/><float name=\"height\" value=\"0.5\"/>"
                   "<float name=\"depth\" value=\"0.5\"/></component></archetype>");
        ComponentContainer* a = Make(name.c_str(), 0, 0, nullptr, At(0, 4, 0));
        auto* da = Get<PhysicalDynamicShapeComponent>(a);
        Frame(a, 1.0f / 60);
        ASSERT_NE(da->GetRigidBody(), nullptr);
        const float centre = da->GetRigidBody()->getPosition()(1), origin = a->GetCompMtx()->m[3][1];
        EXPECT_NEAR(centre, 4.5f, 1e-4f);
        EXPECT_NEAR(origin, pivot ? 4.5f : 4.0f, 1e-4f);
        u8 rec[32];
        da->PersistenceSave(rec);
        ASSERT_EQ(rec[30], 1) << "a simulated body saves its pose";

        ComponentContainer* b = Make(name.c_str(), 0, 0, nullptr, At(0, 4, 0));
        auto* db = Get<PhysicalDynamicShapeComponent>(b);
        ASSERT_EQ(db->GetRigidBody(), nullptr);
        db->PersistenceLoad(rec);
        Frame(b, 1.0f / 60);
        ASSERT_NE(db->GetRigidBody(), nullptr);
        EXPECT_NEAR(db->GetRigidBody()->getPosition()(1), centre, 1e-4f) << "the body where it was saved";
        EXPECT_NEAR(b->GetCompMtx()->m[3][1], origin, 1e-4f) << "the container where it was saved";
        db->PersistenceLoad(rec);
        Frame(b, 1.0f / 60);
        EXPECT_NEAR(db->GetRigidBody()->getPosition()(1), centre, 1e-4f) << "loaded with its body";
        EXPECT_NEAR(b->GetCompMtx()->m[3][1], origin, 1e-4f);
    }
}

// The kit: a body's activation listeners hear it fall asleep and wake, after the step; a listener may
// take itself off.
TEST_F(RigidBodies, TheKitTellsSleepAndWakeAfterTheStep) {
    struct Ear : hkpEntityActivationListener {
        int slept = 0, woke = 0;
        bool leave = false;
        void entityDeactivatedCallback(hkpEntity*) override { ++slept; }
        void entityActivatedCallback(hkpEntity* e) override {
            ++woke;
            if (leave) e->removeEntityActivationListener(this);
        }
    } ear;
    hkpRigidBodyCinfo info;
    info.m_shape = new hkpSphereShape(0.5f);
    info.m_motionType = hkpMotion::MOTION_DYNAMIC;
    info.m_mass = 1;
    info.m_position.set(0, 0, 0);
    info.m_gravityFactor = 0;
    auto* body = new hkpRigidBody(info);
    info.m_shape->removeReference();
    world->addEntity(body, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    body->addEntityActivationListener(&ear);
    body->addEntityActivationListener(&ear);
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(ear.woke + ear.slept, 0) << "nothing changed";
    body->activate();
    EXPECT_EQ(ear.woke, 0) << "told after the step, not at once";
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(ear.woke, 1);
    body->requestDeactivation();
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(ear.slept, 1);
    ear.leave = true;
    body->activate();
    HavokPhysics::Update(1.0f / 60);
    EXPECT_EQ(ear.woke, 2);
    EXPECT_TRUE(body->getEntityActivationListeners().empty());
    world->removeEntity(body);
    body->removeReference();
}


// ---- a push box on its supports ----------------------------------------------------------------------

TEST_F(RigidBodies, APushedBoxHoldsItsSupportAndHasNoVerticalSpeedWhileGrabbed) {
    ASSERT_NO_FATAL_FAILURE(MakePushCrate());
    hkpRigidBody* body = box->GetBody();
    box->GrabBox();
    // grabbed, falling and not pushed this frame: the update takes the fall away
    body->setLinearVelocity(hkVector4(0, -3, 0));
    Frame(crate, 1.0f / 60);
    EXPECT_EQ(body->getLinearVelocity()(1), 0.0f);
    // pushed: the plate under it hears so once and is held while it supports the box; every pushing
    // update keeps the box from falling
    for (int frames = 0; frames < 10; ++frames) {
        box->mvPushVelocity = V_t{{4, 0, 0}};
        body->setLinearVelocity(hkVector4(0, -3, 0));
        Frame(crate, 1.0f / 60);
        EXPECT_EQ(body->getLinearVelocity()(1), 0.0f) << "pushed";
        EXPECT_EQ(body->getLinearVelocity()(0), 4.0f);
        EXPECT_EQ(box->NumSupporting(), 1);
        EXPECT_EQ(box->Supporting(0), plate);
        EXPECT_EQ(plate->GetLockCount(), locks + 1) << "held once while it supports the box";
        HavokPhysics::Update(1.0f / 60);
    }
    EXPECT_EQ(Heard("onit"), 1u);
    EXPECT_EQ(Heard("offit"), 0u);
    // a box that can be pushed is marked as never occluding
    box->ReleaseBox();
    EXPECT_FALSE(crate->GetFlags() & ComponentContainer::MAY_OCCLUDE);
    // a reset lets go of it
    box->UnlockAllHitObject();
    EXPECT_EQ(box->NumSupporting(), 0);
    EXPECT_EQ(plate->GetLockCount(), locks) << "released once";
}

// Pushed off its plate, the box lets go of it: the plate hears the start and the end once each and is
// released once, whether the box leaves it while pushed or in the last step before the push stops.
TEST_F(RigidBodies, APushBoxPushedOffItsPlateEndsItsSupportOnce) {
    ASSERT_NO_FATAL_FAILURE(MakePushCrate());
    hkpRigidBody* body = box->GetBody();
    box->GrabBox();
    int frames = 0;
    for (; frames < 120 && Heard("offit") == 0; ++frames) {
        box->mvPushVelocity = V_t{{4, 0, 0}};
        Frame(crate, 1.0f / 60, true);
    }
    EXPECT_GT(body->getPosition()(0), 2.0f) << "clear of the plate's edge";
    for (int i = 0; i < 5; ++i)
        Frame(crate, 1.0f / 60, true); // the push has stopped
    EXPECT_EQ(Heard("onit"), 1u);
    EXPECT_EQ(Heard("offit"), 1u);
    EXPECT_EQ(box->NumSupporting(), 0);
    EXPECT_EQ(plate->GetLockCount(), locks) << "released once";

    // Back on the plate and pushed a little; the last step carries it off, then the push stops.
    box->ReleaseBox();
    body->setPosition(hkVector4(0, 1, 0));
    box->GrabBox();
    box->mvPushVelocity = V_t{{1, 0, 0}};
    Frame(crate, 1.0f / 60);
    EXPECT_EQ(Heard("onit"), 2u);
    EXPECT_EQ(plate->GetLockCount(), locks + 1);
    body->setPosition(hkVector4(5, 1, 0));
    Frame(crate, 1.0f / 60);
    Frame(crate, 1.0f / 60);
    EXPECT_EQ(Heard("offit"), 2u) << "found where the push ended";
    EXPECT_EQ(plate->GetLockCount(), locks);
}

// The plate's end message lets go of the box being pushed off it: the push's update survives, the box
// goes, and the plate is released once.
TEST_F(RigidBodies, ABoxLetGoByThePlateItLeavesIsGoneSafely) {
    ASSERT_NO_FATAL_FAILURE(MakePushCrate(1));
    box->GrabBox();
    box->mvPushVelocity = V_t{{1, 0, 0}};
    Frame(crate, 1.0f / 60);
    ASSERT_EQ(plate->GetLockCount(), locks + 1);
    gDropped = crate;
    box->GetBody()->setPosition(hkVector4(5, 1, 0));
    box->mvPushVelocity = V_t{{1, 0, 0}};
    Frame(crate, 1.0f / 60);
    EXPECT_EQ(gDropped, nullptr) << "let go";
    EXPECT_EQ(Heard("offit"), 1u);
    EXPECT_EQ(plate->GetLockCount(), locks);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Key("crate1"))), nullptr) << "the box is gone";
    for (int i = 0; i < 3; ++i)
        ComponentFactoryMgr::Update(1.0f / 60);
}

} // namespace

} // namespace rigid_body_components_test
