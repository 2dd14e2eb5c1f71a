// A character riding a car of the physics world: with marker rotation on it steers with the car's
// front wheels ("turnright", "turnleft" or "idle") and its rotating markers take the car's wheels.
#include <cmath>

#include "core/input/input.h"
#include "host/physkit/physkit.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/vehicle_component.h"
#include "tests/objects/character_fixture.h"
#include "tools/lib/havok_data_writer.h"

namespace character_vehicle_test {
namespace {
using namespace character_fixture;

// Puts the stick figure on a physics car and checks that steering input reaches the figure. SetUp
// loads a placed instance "rider1" with its collision box, makes the physics world with a floor,
// then defines the archetype that joins a vehicle component to a character component. Drive
// alternates component frames with physics steps, so what the stick does to the wheels can show up
// in the character. TearDown undoes this in reverse: containers first, then the floor, the world,
// and last the base fixture's managers.
class CharacterVehicleTest : public CharacterObjectTest {
  protected:
    void SetUp() override {
        CharacterObjectTest::SetUp();
        HavokDataWriter h;
        // Opposite corners of the car's body: 1.8 wide, 1 high and 3.6 long, centred on the
        // object's origin.
        h.Box({-0.9f, -0.5f, -1.8f}, {0.9f, 0.5f, 1.8f});
        RomInstanceWriter r;
        r.key = K("rider1");
        r.archetype = K("rider");
        // With the floor's top at y 0, the box's underside starts at 0.75 - 0.5 = 0.25, clear of
        // the floor.
        r.position = {0, 0.75f, 0};
        r.Collision(K("ridershape"), K("ridershape"));
        DatasetWriter ds;
        ds.Part(DATASET_COLLISION).Add(K("ridershape"), h.Take());
        ds.Part(DATASET_INSTANCE).Add(r.key, r.Take());
        ASSERT_NE(Streams()->LoadDataset("rider", ds.Build()), nullptr);
        HavokPhysics::Create(5000, -9.8f);
        // The box shape takes half extents: 1 up and down around y -1 puts the floor's top face
        // exactly at y 0.
        auto* floor = new hkpBoxShape(hkVector4(100, 1, 100), 0);
        const V_t at{{0, -1, 0}};
        mpFloor = HavokPhysics::CreateRigidBody(floor, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr,
                                                nullptr, nullptr);
        // Gives up the creator's reference to the shape; from here the shape lives as long as the
        // body that uses it.
        floor->removeReference();
        HavokPhysics::GetWorld()->addEntity(mpFloor);
        // The city's car with the stick figure on it.
        Archetypes(R"(<archetype name="rider"><component name="car" type="vehicle"><int name="isactive" value="1"/>
            <vector name="centerofmass" value="0 -0.35 0"/><float name="vehiclemass" value="750"/>
            <float name="topspeed" value="20"/><float name="maxsteeringangle" value="30"/>
            <float name="wheelradius" value="0.4"/><float name="wheelwidth" value="0.25"/>
            <float name="wheelmass" value="10"/><float name="wheelfriction" value="1.5"/>
            <float name="frontaxlez" value="1.2"/><float name="fronthalftrack" value="0.95"/>
            <float name="rearaxlez" value="-1.2"/><float name="rearhalftrack" value="0.95"/>
            <float name="hardpointheight" value="-0.3"/><float name="suspensionlength" value="0.35"/>
            <float name="suspensionstrength" value="50"/><float name="verticaloffset" value="0.35"/></component>
            <component name="body" type="character"><int name="isactive" value="1"/>
            <crc32 name="characterdesc" value="stick"/></component></archetype>)");
    }
    void TearDown() override {
        // The containers go before the physics world does, because the car was built in that
        // world. The base TearDown runs the same loop again and then finds the list empty.
        ComponentContainerMgr::Flush();
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        HavokPhysics::GetWorld()->removeEntity(mpFloor);
        // Drops the reference kept in mpFloor since SetUp, after the world has let go of the body.
        mpFloor->removeReference();
        HavokPhysics::Destroy();
        CharacterObjectTest::TearDown();
    }
    static void Drive(int frames) {
        for (int i = 0; i < frames; ++i) {
            // Components run before the physics step, so a frame's input is taken up first and
            // simulated after.
            Run(1);
            HavokPhysics::Update(kDt);
        }
    }

    hkpRigidBody* mpFloor = nullptr;
};

TEST_F(CharacterVehicleTest, OnACarTheCharacterSteersWithTheFrontWheelsAndItsMarkersTakeTheWheels) {
    RomInstanceStr* e = RomInstanceStr::Create(int(K("rider1")), 0, 0);
    ASSERT_NE(e, nullptr);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(e, nullptr, 0, 1, nullptr, 0, 0);
    // The instance is needed just for building the container; deleting it before the assert frees
    // it on failure too.
    e->Delete(0);
    ASSERT_NE(c, nullptr);
    auto* v = static_cast<VehicleComponent*>(c->GetComponentByType(int(VehicleComponent::kTypeId)));
    auto* cc = Get<CharacterComponent>(c);
    // Get casts without checking, so a component type absent from the container shows up here as
    // null.
    ASSERT_TRUE(v && cc);
    Input in{};
    v->SetInput(&in);
    Drive(3);
    ASSERT_NE(v->Vehicle(), nullptr) << "the car is built";
    ASSERT_TRUE(cc->GetFlags() & CharacterComponent::F_SETUP);
    cc->SetMarkerRotationEnable(1);
    cc->GetCharacter()->SetMarkerRotation(0x21, 0); // the hand marker turns with the first wheel

    // One car runs through the cases in this order, so the centre case starts with the wheels
    // turned right and proves that they come back.
    const struct {
        float stick;
        int move; // 1 "idle", 3 "turnleft", 4 "turnright"
    } cases[] = {{1.0f, 4}, {0.0f, 1}, {-1.0f, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stick);
        // The vehicle was given the address of this input, so changing the axis is enough to
        // steer.
        in.axes[0].current = k.stick;
        // 60 frames of 1/60 make one second for the wheels to settle.
        Drive(60); // the wheels have turned all the way, or back
        const float angle = v->GetFrontWheelTurningAngle();
        if (k.move == 4) {
            EXPECT_GT(angle, 0.1f);
        } else if (k.move == 3) {
            EXPECT_LT(angle, -0.1f);
        } else {
            // The same 0.1 that the turned cases must exceed bounds the straight case, so the
            // three ranges meet without overlapping.
            EXPECT_LE(std::fabs(angle), 0.1f);
        }
        EXPECT_EQ(cc->GetIdleMove(), k.move);
        // Wheel 0 is the one given to SetMarkerRotation. All four quaternion parts are compared,
        // so the marker must hold the wheel's own rotation.
        const Q_t& wheel = v->GetWheelRotation()[0];
        const Q_t& marker = cc->GetCharacter()->maMarkerRotations[0].rot;
        EXPECT_FLOAT_EQ(marker.x, wheel.x);
        EXPECT_FLOAT_EQ(marker.y, wheel.y);
        EXPECT_FLOAT_EQ(marker.z, wheel.z);
        EXPECT_FLOAT_EQ(marker.w, wheel.w);
    }
}

} // namespace
} // namespace character_vehicle_test
