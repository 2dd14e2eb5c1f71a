// The collision listener and ray-cast components, the joints (chain, hinge, spring) and the joint
// interface, and the impulse, bounce and attract components.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/endian.h"
#include "core/matrix.h"
#include "physics/constraint_components.h"
#include "physics/constraints.h"
#include "physics/havok_physics.h"
#include "physics/listener_components.h"
#include "physics/motion_components.h"
#include "physics/physical_component.h"
#include "physics/physical_dynamic_component.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"

namespace {

// Archetypes, containers, messages and shapes are all looked up by this checksum of their names.
u32 Key(const char* s) {
    return Cinder::Crc32(s).Value();
}
constexpr float kPi = 3.14159265f;

// Builds on the component fixture: a dataset with one collision shape, "cube", and a world. A test
// registers archetypes, makes containers with Add and advances them with Frames; bodies and joints
// appear in the components' updates, so a frame must pass before they can be asked for.
class Joints : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        HavokDataWriter h;
        h.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        DatasetWriter ds;
        // The key is the checksum that the archetypes name in their collisionshape value.
        ds.Part(DATASET_COLLISION).Add(Key("cube"), h.Take());
        ASSERT_NE(Streams()->LoadDataset("shapes", ds.Build()), nullptr);
        HavokPhysics::Create(5000, -9.8f);
        world = HavokPhysics::GetWorld();
    }
    // The containers go first, while the world still exists, because their components hold bodies
    // and constraints in it. The manager is created again at once so that the base class still
    // finds one in its own TearDown.
    void TearDown() override {
        ComponentContainerMgr::Destroy();
        ComponentContainerMgr::Create();
        HavokPhysics::Destroy();
        ComponentTest::TearDown();
    }
    // One frame clears the matrix flags, updates the components and then steps the world, so that
    // a joint built in an update already holds in the same frame's step. With step false the
    // components run but no body moves.
    void Frames(int n, float dt = 1.0f / 60, bool step = true) {
        for (int i = 0; i < n; ++i) {
            for (ComponentContainer* c : made)
                c->ClearMtxSetFlag();
            ComponentFactoryMgr::Update(dt);
            if (step) HavokPhysics::Update(dt);
        }
    }
    // With a parent the matrix is relative to it. Containers made by other means are not in the
    // list and their matrix flags would not be cleared by Frames.
    ComponentContainer* Add(const char* archetype, const char* name, Mtx_t m, ComponentContainer* parent = nullptr) {
        ComponentContainer* c = Make(archetype, int(Key(name)), 0, parent, m);
        if (c) made.push_back(c);
        return c;
    }
    // The cast is unchecked and relies on the type id. A container without such a component gives
    // null.
    template <class T> static T* Get(ComponentContainer* c) {
        return static_cast<T*>(c->GetComponentByType(int(T::kTypeId)));
    }
    // Counts whole lines of the shared log, so the archetype needs the "log" component of kLog.
    size_t Messages(const char* msg) const {
        size_t n = 0;
        for (const std::string& line : test_components::gLog)
            n += line == std::string("msg log ") + msg;
        return n;
    }
    hkpWorld* world = nullptr;
    // Filled by Add and not owned: the manager deletes the containers in TearDown.
    std::vector<ComponentContainer*> made;
};

const char* kLog = "<component name=\"log\" type=\"testcomp\"/>";

// ---- collision listener ------------------------------------------------------------------------------

TEST_F(Joints, ACollisionListenerReportsQualifyingContactsAtItsNextUpdate) {
    test_components::Name("log");
    test_components::Name("struck");
    // A contact qualifies when the other body is on layer_dynamic or is named "hammer", and the
    // speed is at least 2.
    Archetypes(std::string("<archetype name=\"target\"><component name=\"b\" type=\"physical\">"
                           "<int name=\"isactive\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"cube\"/></component>"
                           "<component name=\"l\" type=\"collisionlistener\"><list name=\"objectlist\">"
                           "<item value=\"layer_dynamic\"/><item value=\"hammer\"/></list>"
                           "<float name=\"minspeed\" value=\"2\"/><crc32 name=\"message\" value=\"struck\"/>"
                           "<int name=\"once\" value=\"1\"/></component>") +
               kLog + "</archetype>");
    ComponentContainer* t = Add("target", "target1", At(0, 0, 0));
    // The first update makes the body. The world is not stepped, so the contacts are only those
    // the test feeds in.
    Frames(1, 1.0f / 60, false);
    auto* l = Get<CollisionListenerComponent>(t);
    hkpRigidBody* watched = Get<PhysicalComponent>(t)->GetRigidBody();
    ASSERT_EQ(l->Watched(), watched);
    // Others: one on a listed layer, one named "hammer", one on neither.
    auto other = [&](u32 layer, const char* name) {
        hkpRigidBodyCinfo info;
        info.m_shape = new hkpSphereShape(0.2f);
        info.m_collisionFilterInfo = layer;
        auto* b = new hkpRigidBody(info);
        info.m_shape->removeReference();
        HavokPhysics::SetObjectName(b, int(Key(name)));
        return b;
    };
    hkpRigidBody* dyn = other(LAYER_DYNAMIC, "rock");
    hkpRigidBody* hammer = other(LAYER_STATIC, "hammer");
    hkpRigidBody* stray = other(LAYER_STATIC, "leaf");
    hkContactPoint point;
    point.m_separatingNormal.set(0, 1, 0, 0);
    // Calls the listener directly with a made-up event, which allows exact speeds and a free
    // choice of which body comes first.
    auto contact = [&](hkpRigidBody* a, hkpRigidBody* b, float v) {
        hkpContactPointAddedEvent e{};
        e.m_bodyA = a->getCollidable();
        e.m_bodyB = b->getCollidable();
        e.m_contactPoint = &point;
        e.m_projectedVelocity = v;
        l->ContactAdded(e);
    };
    struct Case {
        hkpRigidBody* other;
        bool watchedFirst;
        float speed;
        bool counts;
    };
    // The rows that do not count come first, because a pending hit stays pending until the next
    // update. The sign of the speed does not matter for the limit: -2 and 3 both pass.
    const Case cases[] = {
        {stray, true, -5, false}, // neither listed
        {dyn, true, -1.9f, false}, // too slow
        {dyn, true, -2, true},     // exactly the smallest speed
        {hammer, false, 3, true},  // by name; the watched body second: the vector turns round
    };
    for (const Case& k : cases) {
        contact(k.watchedFirst ? watched : k.other, k.watchedFirst ? k.other : watched, k.speed);
        EXPECT_EQ(l->IsHitPending(), k.counts) << k.speed;
    }
    // Two qualifying contacts in one step: one message, with the later one's vector.
    EXPECT_NEAR(l->HitVector().y, 0, 1e-6f);
    Frames(1, 1.0f / 60, false);
    EXPECT_EQ(Messages("struck"), 1u);
    // The hammer was last, at speed 3 along the normal (0, 1, 0). The watched body was second, so
    // the direction is reversed and y is -3.
    EXPECT_NEAR(l->HitVector().y, -3, 1e-6f);
    // "once": a later hit sends nothing; a reset of the saved state allows a new message.
    contact(watched, dyn, -4);
    Frames(1, 1.0f / 60, false);
    EXPECT_EQ(Messages("struck"), 1u);
    u8 rec[4];
    // The saved state is four bytes, big-endian, and 1 stands for a message already sent.
    l->PersistenceSave(rec);
    EXPECT_EQ(ReadBE32(rec), 1u);
    // Forgets that the message was sent, so the same contact as before now brings the count to 2.
    l->PersistenceReset();
    contact(watched, dyn, -4);
    Frames(1, 1.0f / 60, false);
    EXPECT_EQ(Messages("struck"), 2u);
    for (hkpRigidBody* b : {dyn, hammer, stray})
        b->removeReference();
}

// ---- ray cast ----------------------------------------------------------------------------------------

TEST(RayCastSnap, DownKeepsTheHeadingAndAlongZAlwaysGivesAFrame) {
    Mtx_t m;
    Mtx_EulerY(&m, 0.5f);
    // Row 3 of the matrix is the position, here (1, 5, 2).
    m.m[3][0] = 1, m.m[3][1] = 5, m.m[3][2] = 2;
    Mtx_t out;
    // Down over a flat floor: the heading stays, the object stands d lower.
    RayCastComponent::Snap(&m, false, 4.99f, V_t{{0, 1, 0}}, &out);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out.m[r][c], m.m[r][c], 1e-5f) << r << c;
    EXPECT_NEAR(out.m[3][1], 0.01f, 1e-5f);
    // Down over a slope: the y axis is the slope's normal.
    const float s = std::sqrt(0.5f);
    // A normal at 45 degrees between x and y. Row 1 of the result is the object's y axis and must
    // equal it.
    RayCastComponent::Snap(&m, false, 1, V_t{{s, s, 0}}, &out);
    EXPECT_NEAR(out.m[1][0], s, 1e-5f);
    EXPECT_NEAR(out.m[1][1], s, 1e-5f);
    // Along z with the z axis parallel to the normal (and with the other fallbacks): orthonormal.
    Mtx_t up;
    PSMTX44Identity(&up);
    // The object's z axis is (0, 0, 1): parallel to the first normal, at right angles to the
    // second and opposite to the third. In the second case its y axis is the parallel one.
    for (V_t n : {V_t{{0, 0, 1}}, V_t{{0, 1, 0}}, V_t{{0, 0, -1}}}) {
        RayCastComponent::Snap(&up, true, 1, n, &out);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // The product of two rows is 1 for a row with itself and 0 for two different rows
                // exactly when the axes are orthonormal.
                const float dot = out.m[a][0] * out.m[b][0] + out.m[a][1] * out.m[b][1] + out.m[a][2] * out.m[b][2];
                EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5f) << a << b;
            }
        EXPECT_NEAR(out.m[2][0] * n.x + out.m[2][1] * n.y + out.m[2][2] * n.z, 1, 1e-5f) << "z out of the surface";
    }
}

// ---- joints ------------------------------------------------------------------------------------------

TEST(HingeLimits, AboutTheAxisOrUnlimited) {
    float lo = 0, hi = 0;
    // The angle is the whole range: 90 degrees about x become 45 to each side.
    ASSERT_TRUE(PhysicalHingeComponent::Limits(90, V_t{{1, 0, 0}}, &lo, &hi));
    EXPECT_NEAR(lo, -kPi / 4, 1e-6f);
    EXPECT_NEAR(hi, kPi / 4, 1e-6f);
    ASSERT_TRUE(PhysicalHingeComponent::Limits(90, V_t{{0, 0, 1}}, &lo, &hi));
    // For the z axis the range is not centred on 0 but on a quarter turn.
    EXPECT_NEAR((lo + hi) / 2, kPi / 2, 1e-6f);
    // False means no limits: a negative angle and one beyond a full turn both leave the hinge
    // free.
    EXPECT_FALSE(PhysicalHingeComponent::Limits(-1, V_t{{1, 0, 0}}, &lo, &hi));
    EXPECT_FALSE(PhysicalHingeComponent::Limits(400, V_t{{1, 0, 0}}, &lo, &hi));
}

// A template for three archetypes: a fixed post, a body with a hinge and a spring, and one with
// both joints but no body. The marks %AXIS% and %RIGID% must be replaced before it is registered.
const std::string kJointParts =
    "<archetype name=\"post\"><component name=\"b\" type=\"physical\"><int name=\"isactive\" value=\"1\"/>"
    "<crc32 name=\"collisionshape\" value=\"cube\"/></component></archetype>"
    "<archetype name=\"swing\"><component name=\"b\" type=\"physicaldynamic\"><int name=\"isactive\" value=\"1\"/>"
    "<int name=\"isdynamic\" value=\"1\"/><crc32 name=\"collisionshape\" value=\"cube\"/></component>"
    "<component name=\"h\" type=\"physicalhinge\"><int name=\"isaxishinge\" value=\"%AXIS%\"/>"
    "<float name=\"angle\" value=\"-1\"/><markmtx name=\"hingeaxis\" pos=\"0 0.5 0\" quat=\"0 0 0 1\"/></component>"
    "<component name=\"s\" type=\"spring\"><int name=\"isrigid\" value=\"%RIGID%\"/><int name=\"isspring\" value=\"1\"/>"
    "<float name=\"springconstant\" value=\"0.5\"/><vector name=\"springaxis\" value=\"0 2 0\"/></component></archetype>"
    "<archetype name=\"loose\"><component name=\"h\" type=\"physicalhinge\"><int name=\"isaxishinge\" value=\"1\"/>"
    "</component><component name=\"s\" type=\"spring\"/></archetype>";

// Works on a copy. Each mark occurs once, and the lengths 6 and 7 are those of the marks
// themselves, so they must change together with the text.
std::string Parts(int axis, int rigid) {
    std::string s = kJointParts;
    s.replace(s.find("%AXIS%"), 6, std::to_string(axis));
    s.replace(s.find("%RIGID%"), 7, std::to_string(rigid));
    return s;
}

// The parent's body is one end of both joints and the container's own dynamic body is the other.
TEST_F(Joints, AHingeOrBallJointAndASpringHoldABodyUnderItsParent) {
    Archetypes(Parts(1, 0));
    ComponentContainer* post = Add("post", "post", At(0, 3, 0));
    ComponentContainer* swing = Add("swing", "swing", At(0, -2, 0), post); // 2 below the post
    Frames(1);
    auto* h = Get<PhysicalHingeComponent>(swing);
    auto* s = Get<SpringComponent>(swing);
    ASSERT_NE(h->GetConstraint(), nullptr);
    EXPECT_EQ(h->GetConstraint()->getData()->getType(), hkpConstraintData::CONSTRAINT_TYPE_HINGE) << "angle -1: free";
    ASSERT_NE(s->GetConstraint(), nullptr);
    EXPECT_EQ(s->Strength(), 0.5f);
    // A spring that is not rigid is wrapped in malleable data, which carries the strength; the
    // stiff spring is inside it.
    const auto* m = static_cast<const hkpMalleableConstraintData*>(s->GetConstraint()->getData());
    EXPECT_EQ(m->getStrength(), 0.5f);
    const auto* spring = static_cast<const hkpStiffSpringConstraintData*>(m->getWrappedConstraintData());
    // The length is that of the springaxis vector (0, 2, 0).
    EXPECT_NEAR(spring->getSpringLength(), 2, 1e-5f);
    // The body hangs from the post instead of falling away.
    Frames(60);
    // The body starts at y 1. Falling freely for a second it would drop by about 4.9, far below 0.
    EXPECT_GT(swing->GetCompMtx()->m[3][1], 0.0f);
    // A container without the bodies waits (no parent, no "physicaldynamic"): nothing is built.
    ComponentContainer* loose = Add("loose", "loose", At(5, 0, 0), post);
    Frames(2);
    EXPECT_EQ(Get<PhysicalHingeComponent>(loose)->GetConstraint(), nullptr);
    EXPECT_EQ(Get<SpringComponent>(loose)->GetConstraint(), nullptr);
}

// With isaxishinge 0 the joint is a ball and socket and the angle is not looked at. With isrigid 1
// the strength is 0 although the archetype still gives a springconstant of 0.5.
TEST_F(Joints, ABallJointWhateverTheAngleAndARigidSpringWithoutStrength) {
    Archetypes(Parts(0, 1));
    ComponentContainer* post = Add("post", "post", At(0, 3, 0));
    ComponentContainer* swing = Add("swing", "swing", At(0, -2, 0), post);
    Frames(1);
    ASSERT_NE(Get<PhysicalHingeComponent>(swing)->GetConstraint(), nullptr);
    EXPECT_EQ(Get<PhysicalHingeComponent>(swing)->GetConstraint()->getData()->getType(),
              hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET);
    EXPECT_EQ(Get<SpringComponent>(swing)->Strength(), 0.0f);
}

TEST_F(Joints, AChainOfThreeLinksHangsFromAFixedParent) {
    Archetypes("<archetype name=\"anchor\"><component name=\"b\" type=\"physical\"><int name=\"isactive\" value=\"1\"/>"
               "<crc32 name=\"collisionshape\" value=\"cube\"/></component></archetype>"
               "<archetype name=\"link\"><component name=\"l\" type=\"physicalchain\"><float name=\"mass\" value=\"2\"/>"
               "<float name=\"tau\" value=\"0.6\"/><vector name=\"endpoint\" value=\"0 1.2 0\"/></component></archetype>");
    ComponentContainer* anchor = Add("anchor", "anchor", At(0, 6, 0));
    // Links take their shape from their placed instance; these have none and never join.
    ComponentContainer* l0 = Add("link", "l0", At(0, -1.2f, 0), anchor);
    Frames(3);
    EXPECT_EQ(Get<PhysicalChainComponent>(l0)->GetRigidBody(), nullptr);
    EXPECT_EQ(Get<PhysicalChainComponent>(l0)->GetConstraint(), nullptr);
    // Through the joint interface: three bodies tied in a line hang from the fixed anchor.
    hkpRigidBody* top = Get<PhysicalComponent>(anchor)->GetRigidBody();
    ASSERT_NE(top, nullptr);
    hkpRigidBody* links[3];
    for (int i = 0; i < 3; ++i) {
        hkpRigidBodyCinfo info;
        info.m_shape = new hkpBoxShape(hkVector4(0.1f, 0.5f, 0.1f));
        info.m_motionType = hkpMotion::MOTION_DYNAMIC;
        info.m_mass = 2;
        // The centres are at 4.8, 3.6 and 2.4. Each box is 1 high, which leaves a gap of 0.2
        // between neighbours.
        info.m_position.set(0, 6 - 1.2f * float(i + 1), 0);
        info.m_collisionFilterInfo = LAYER_DYNAMIC_CHAIN;
        // The test keeps this reference beside the one the world takes, so the links can still be
        // used after removeEntity.
        links[i] = new hkpRigidBody(info);
        info.m_shape->removeReference();
        world->addEntity(links[i]);
    }
    hkpRigidBody* bodies[4] = {top, links[0], links[1], links[2]};
    // Each joint ties the centre of the upper body to a point 1.2 above the centre of the lower
    // one. For the first link 4.8 + 1.2 = 6, the anchor's centre, so the chain starts with its
    // joints already closed. Four bodies need three pairs.
    const V_t prev[3] = {{{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}};
    const V_t next[3] = {{{0, 1.2f, 0}}, {{0, 1.2f, 0}}, {{0, 1.2f, 0}}};
    hkpConstraintChainInstance* chain = PhysicsConstraints::AddChain(bodies, 4, prev, next, 0.6f);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getWorld(), world);
    Frames(240);
    for (int i = 0; i < 3; ++i) {
        // After 240 frames a loose link would be far below; 0.3 allows only for some give in the
        // joints.
        EXPECT_GT(links[i]->getPosition()(1), 6 - 1.2f * float(i + 1) - 0.3f) << i << " hangs, not fallen";
        EXPECT_NEAR(links[i]->getPosition()(0), 0, 0.1f) << i << " below the anchor";
    }
    // Taken out by the caller; the interface refuses bodies out of the world and non-finite pivots.
    PhysicsConstraints::Remove(chain);
    EXPECT_EQ(chain, nullptr);
    // Out of the world but still alive through the test's own reference, to show that joining it
    // is refused.
    world->removeEntity(links[2]);
    EXPECT_EQ(PhysicsConstraints::AddBallSocket(links[2], top, V_t{{0, 0, 0}}), nullptr);
    EXPECT_EQ(PhysicsConstraints::AddHinge(links[1], top, V_t{{0, std::nanf(""), 0}}, V_t{{1, 0, 0}}), nullptr);
    EXPECT_EQ(PhysicsConstraints::AddHinge(links[1], top, V_t{{0, 6, 0}}, V_t{{0, 0, 0}}), nullptr)
        << "an axis of no direction";
    hkpConstraintInstance* joint = PhysicsConstraints::AddHinge(links[0], nullptr, V_t{{0, 6, 0}}, V_t{{0, 0, 1}}, true,
                                                                -1, 1);
    ASSERT_NE(joint, nullptr) << "hinged to the fixed world";
    // Removing a body also takes its joints out of the world. The joint itself lives on, and
    // Remove must still be called to give it up.
    world->removeEntity(links[0]);
    EXPECT_EQ(joint->getWorld(), nullptr) << "leaves with its body";
    PhysicsConstraints::Remove(joint);
    for (hkpRigidBody* b : links)
        b->removeReference();
}

// ---- impulse, bounce, attract ------------------------------------------------------------------------

TEST_F(Joints, AnImpulseAlongItsFrameScaledByMassAndItsScriptForce) {
    // "kick" has a mass of 2 and a frame without rotation, so its impulse points along z. "nobody"
    // has the impulse component alone.
    Archetypes("<archetype name=\"kick\"><component name=\"physicalproperty\" type=\"physicalproperty\">"
               "<float name=\"mass\" value=\"2\"/></component>"
               "<component name=\"b\" type=\"physicaldynamic\"><int name=\"isactive\" value=\"1\"/>"
               "<crc32 name=\"collisionshape\" value=\"cube\"/></component>"
               "<component name=\"i\" type=\"impulse\"><crc32 name=\"triggermessage\" value=\"kick\"/>"
               "<float name=\"force\" value=\"10\"/><float name=\"angularx\" value=\"90\"/>"
               "<markmtx name=\"direction\" pos=\"0 0 0\" quat=\"0 0 0 1\"/></component></archetype>"
               "<archetype name=\"nobody\"><component name=\"i\" type=\"impulse\">"
               "<crc32 name=\"triggermessage\" value=\"kick\"/><float name=\"force\" value=\"10\"/></component></archetype>");
    ComponentContainer* c = Add("kick", "kick", At(0, 5, 0));
    auto* imp = Get<ImpulseComponent>(c);
    hkVector4 lin, ang;
    // The linear impulse is force times mass, 10 * 2 = 20. The angular part is only turned from 90
    // degrees into radians.
    imp->Impulses(2, &lin, &ang);
    EXPECT_NEAR(lin(2), 20, 1e-5f);
    EXPECT_NEAR(lin(0), 0, 1e-6f);
    EXPECT_NEAR(ang(2), kPi / 2, 1e-5f) << "about the frame's z axis, not scaled";
    // The first message finds no body yet (made at the first update) and does nothing; then it pushes.
    c->SendMsg(int(Key("kick")), 0);
    // One update makes the body. Without a step, gravity has added nothing to its velocity when
    // the push is measured.
    Frames(1, 1.0f / 60, false);
    hkpRigidBody* b = Get<PhysicalDynamicComponent>(c)->GetRigidBody();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getMotionType(), hkpMotion::MOTION_BOX_INERTIA) << "the first fire made it dynamic";
    c->SendMsg(int(Key("kick")), 0);
    EXPECT_NEAR(b->getLinearVelocity()(2), 10, 1e-3f) << "impulse 20 on mass 2";
    // Scripts change the force.
    imp->SetForce(3);
    EXPECT_EQ(imp->Params().force, 3.0f);
    // A container with none of the bodies: nothing happens.
    ComponentContainer* none = Add("nobody", "nobody", At(0, 0, 0));
    // Must pass without a body to push; TakeBody then confirms that there is none.
    none->SendMsg(int(Key("kick")), 0);
    EXPECT_EQ(Get<ImpulseComponent>(none)->TakeBody(), nullptr);
}

TEST_F(Joints, ABounceLandsOnItsTargetOnceAndAnArcTooLowIsRaised) {
    test_components::Name("log");
    test_components::Name("landed");
    // The target is relative to the start: "hop" starts at y 1 and ends at (10, 1, 0). "up" is
    // active from the beginning and names no arc height.
    Archetypes(std::string("<archetype name=\"hop\"><component name=\"f\" type=\"bounce\">"
                           "<crc32 name=\"startmessage\" value=\"go\"/><crc32 name=\"bouncedonemessage\" value=\"landed\"/>"
                           "<vector name=\"targetpos\" value=\"10 0 0\"/><float name=\"archeight\" value=\"5\"/></component>") +
               kLog + "</archetype><archetype name=\"up\"><component name=\"f\" type=\"bounce\">" +
               "<int name=\"isactive\" value=\"1\"/><vector name=\"targetpos\" value=\"0 3 0\"/></component></archetype>");
    ComponentContainer* c = Add("hop", "hop", At(0, 1, 0));
    auto* b = Get<BounceComponent>(c);
    c->SendMsg(int(Key("go")), 0);
    // Rising 5 against 9.8 takes the speed sqrt(2 * 9.8 * 5) = sqrt(98), about 9.9. Start and
    // target are level, so the flight is twice the rise, about 2.02 s.
    const float u = std::sqrt(98.0f), T = 2 * u / 9.8f;
    EXPECT_NEAR(b->UpSpeed(), u, 1e-4f);
    EXPECT_NEAR(b->FlightTime(), T, 1e-4f);
    c->SendMsg(int(Key("go")), 0); // no restart mid-flight
    // 122 frames cover the flight; ten more show that the object stays on its target and that the
    // message is not sent again.
    const int steps = int(std::ceil(T * 60)) + 10;
    float top = 0;
    for (int i = 0; i < steps; ++i) {
        // The bounce moves the container itself, so the world need not be stepped.
        Frames(1, 1.0f / 60, false);
        top = std::max(top, c->GetCompMtx()->m[3][1]);
    }
    EXPECT_NEAR(top, 6, 0.01f) << "5 above the start";
    EXPECT_NEAR(c->GetCompMtx()->m[3][0], 10, 1e-4f);
    EXPECT_NEAR(c->GetCompMtx()->m[3][1], 1, 1e-4f);
    EXPECT_EQ(Messages("landed"), 1u);
    // No arc, a target 3 above: the arc is raised to reach it (no NaN).
    ComponentContainer* up = Add("up", "up", At(0, 0, 0));
    auto* ub = Get<BounceComponent>(up);
    // A target above the top of the arc would need the root of a negative number for the way down.
    EXPECT_TRUE(std::isfinite(ub->FlightTime()));
    EXPECT_GT(ub->FlightTime(), 0.0f);
    // Two seconds, well over the 0.78 s that a rise of 3 to its very top takes.
    Frames(120, 1.0f / 60, false);
    EXPECT_NEAR(up->GetCompMtx()->m[3][1], 3, 1e-3f);
}

} // namespace
