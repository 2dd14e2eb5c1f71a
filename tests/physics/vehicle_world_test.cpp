// The "vehicle" component on a floor in the physics world: its build, the transmission it gives the
// kit, the driving player's buttons and stick, "stop" and cruising, resets and their cooldown, the
// flipped test, the ground pull (walls are no ground), the tilt limit (a car driven into a tall box, a car
// leaning at rest; a roll is free), the smoothed engine speed and the skid sound;
// wheels of no radius and a chassis too heavy to weigh.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/physkit/hk_vehicle.h"
#include "host/soundkit/fmod_event.h"
#include "host/physkit/physkit.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/vehicle_component.h"
#include "core/input/input.h"
#include "sound/sound_emitter.h"
#include "tests/core/components/component_fixture.h"
#include "tests/support/report_capture.h"
#include "tests/support/sound_env.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/sample_vehicles.h"
#include "render/mesh3d_str.h"

namespace vehicle_world_test {

u32 K(const std::string& s) {
    return Cinder::Crc32(s.c_str()).Value();
}

// The city's car: 750 kg, wheels of 0.4 at (+-0.95, -0.3, +-1.2), standing on the floor at y 0.75.
std::string CarArchetype(const std::string& name, const std::string& extra) {
    return "<archetype name=\"" + name + "\"><component name=\"car\" type=\"vehicle\">"
           "<vector name=\"centerofmass\" value=\"0 -0.35 0\"/>"
           "<crc32 name=\"startmessage\" value=\"car_on\"/><crc32 name=\"stopmessage\" value=\"car_off\"/>"
           "<crc32 name=\"player\" value=\"player1\"/>"
           "<float name=\"vehiclemass\" value=\"750\"/><float name=\"topspeed\" value=\"20\"/>"
           "<float name=\"maxsteeringangle\" value=\"30\"/><float name=\"chassisfriction\" value=\"0.5\"/>"
           "<float name=\"wheelradius\" value=\"0.4\"/><float name=\"wheelwidth\" value=\"0.25\"/>"
           "<float name=\"wheelmass\" value=\"10\"/><float name=\"wheelfriction\" value=\"1.5\"/>"
           "<float name=\"frontaxlez\" value=\"1.2\"/><float name=\"fronthalftrack\" value=\"0.95\"/>"
           "<float name=\"rearaxlez\" value=\"-1.2\"/><float name=\"rearhalftrack\" value=\"0.95\"/>"
           "<float name=\"hardpointheight\" value=\"-0.3\"/><float name=\"suspensionlength\" value=\"0.35\"/>"
           "<float name=\"suspensionstrength\" value=\"50\"/><float name=\"verticaloffset\" value=\"0.35\"/>"
           "<color name=\"tyremarkcolour\" value=\"25 25 25 230\"/>" +
           extra + "</component></archetype>";
}

class VehicleWorld : public ComponentTest {
  protected:
    static constexpr float kDt = 1.0f / 60;

    void SetUp() override {
        ComponentTest::SetUp();
        HavokDataWriter h;
        h.Box({-0.9f, -0.5f, -1.8f}, {0.9f, 0.5f, 1.8f});
        DatasetWriter ds;
        ds.Part(DATASET_COLLISION).Add(K("carshape"), h.Take());
        ASSERT_NE(Streams()->LoadDataset("carshapes", ds.Build()), nullptr);
        HavokPhysics::Create(5000, -9.8f);
        auto* floor = new hkpBoxShape(hkVector4(100, 1, 100), 0);
        const V_t at{{0, -1, 0}};
        mpFloor = HavokPhysics::CreateRigidBody(floor, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr,
                                                nullptr, nullptr);
        floor->removeReference();
        HavokPhysics::GetWorld()->addEntity(mpFloor);
        mInput = Input{};
    }
    void TearDown() override {
        ComponentContainerMgr::Destroy();
        ComponentContainerMgr::Create();
        instances.clear();
        HavokPhysics::GetWorld()->removeEntity(mpFloor);
        mpFloor->removeReference();
        HavokPhysics::Destroy();
        ComponentTest::TearDown();
    }

    // A car of the archetype's block plus `extra` rows, placed at `at`, driven by mInput.
    VehicleComponent* Car(const std::string& extra, std::array<float, 3> at = {0, 0.75f, 0}) {
        const std::string tag = std::to_string(++mvCars);
        Archetypes(CarArchetype("car" + tag, extra));
        RomInstanceWriter w;
        w.key = K("car_" + tag);
        w.archetype = K("car" + tag);
        w.position = at;
        w.Collision(K("carshape"), K("carshape"));
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
        EXPECT_NE(Streams()->LoadDataset("inst" + tag, ds.Build()), nullptr);
        instances.push_back(w.key);
        RomInstanceStr* e = RomInstanceStr::Create(w.key, 0, 0);
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(e, nullptr, 0, 1, nullptr, 0, 0);
        e->Delete(0);
        auto* v = c ? static_cast<VehicleComponent*>(c->GetComponentByType(int(VehicleComponent::kTypeId))) : nullptr;
        if (v) v->SetInput(&mInput);
        return v;
    }
    // A car on and built in its first frame, not stepped since.
    VehicleComponent* BuiltCar(const std::string& extra = "") {
        VehicleComponent* v = Car("<int name=\"isactive\" value=\"1\"/>" + extra);
        if (!v) return nullptr;
        v->Update(kDt);
        EXPECT_NE(v->Vehicle(), nullptr);
        return v->Vehicle() ? v : nullptr;
    }
    static void Frames(int n, bool step = true) {
        for (int i = 0; i < n; ++i) {
            ComponentFactoryMgr::Update(kDt);
            if (step) HavokPhysics::Update(kDt);
        }
    }
    void Hold(u32 buttons, float stickX = 0) {
        mInput.held = buttons;
        mInput.axes[0].current = stickX;
    }
    static hkVector4 Forward(const hkpRigidBody* chassis) {
        hkRotation r;
        r.set(chassis->getRotation());
        return r.getColumn(2);
    }

    Input mInput{};
    hkpRigidBody* mpFloor = nullptr;
    std::vector<u32> instances;
    int mvCars = 0;
};

} // namespace vehicle_world_test

using vehicle_world_test::K;
using vehicle_world_test::VehicleWorld;

TEST_F(VehicleWorld, BuiltOnTheFirstFrameAfterTheTurnOnMessageWithItsFilterAndGears) {
    struct Case {
        const char* rows;
        u32 chassisFilter;
        std::vector<float> ratios;
        float topRatio;
    } cases[] = {
        {"<int name=\"gears\" value=\"1\"/>", LAYER_PLAYER, {2.0f}, 2.0f},
        {"<int name=\"gears\" value=\"4\"/><int name=\"collisionfilter\" value=\"20\"/>", LAYER_CAR,
         {2.0f, 1.5f, 1.0f, 0.75f}, 0.75f},
        // counts outside 1 to 4 are held to them
        {"<int name=\"gears\" value=\"0\"/>", LAYER_PLAYER, {2.0f}, 2.0f},
        {"<int name=\"gears\" value=\"9\"/>", LAYER_PLAYER, {2.0f, 1.5f, 1.0f, 0.75f}, 0.75f},
    };
    for (const Case& k : cases) {
        VehicleComponent* v = Car(k.rows);
        ASSERT_NE(v, nullptr);
        ASSERT_FALSE(v->IsOn());
        Frames(3);
        EXPECT_EQ(v->Vehicle(), nullptr) << "nothing is built while off";
        v->GetContainer()->SendMsg(int(K("car_on")), 0);
        Frames(1, false);
        ASSERT_NE(v->Vehicle(), nullptr) << "built on the first frame after the turn-on message";
        hkpRigidBody* chassis = v->GetRigidBody();
        ASSERT_NE(chassis, nullptr);
        EXPECT_EQ(chassis->getWorld(), HavokPhysics::GetWorld());
        EXPECT_EQ(chassis->getCollidable()->getCollisionFilterInfo(), k.chassisFilter);
        // the chassis names its object and owner only: it is no physical component's body, so hits
        // and rays that look for one pass over it
        EXPECT_EQ(HavokPhysics::GetObjectPropertyPtr(chassis, Cinder::Crc32("owner").Value()),
                  v->GetContainer());
        EXPECT_EQ(HavokPhysics::GetObjectName(chassis), v->GetContainer()->GetName());
        EXPECT_EQ(HavokPhysics::GetObjectComponent(chassis), nullptr);
        EXPECT_EQ(v->Vehicle()->m_wheelCollide->m_wheelCollisionFilterInfo, u32(LAYER_WHEEL))
            << "the wheel rays whatever the chassis's filter";
        const hkpVehicleDefaultTransmission* t = v->Vehicle()->m_transmission;
        EXPECT_EQ(std::vector<float>(t->m_gearsRatio.begin(), t->m_gearsRatio.end()), k.ratios);
        EXPECT_FLOAT_EQ(t->m_primaryTransmissionRatio,
                        hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(20, 0.4f, 5000, k.topRatio));
        // the kit drives it: it rests on its wheels on the floor
        Frames(60);
        EXPECT_GT(chassis->getPosition()(1), 0.4f);
        EXPECT_LT(chassis->getPosition()(1), 1.2f);
        EXPECT_NEAR(chassis->getPosition()(2), 0.0f, 0.2f);
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

TEST_F(VehicleWorld, ButtonsMoveTheThrottleAndTheHandbrakeAndStopTakesThemAway) {
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    const hkpVehicleDriverInputAnalogStatus* status = v->Vehicle()->m_deviceStatus;
    // "btn_two" accelerates (negative), "btn_one" brakes, and wins when both are held
    Hold(INPUT_BTN_TWO);
    for (int i = 0; i < 3; ++i)
        v->Update(kDt);
    EXPECT_NEAR(v->Throttle(), -0.3f, 1e-5f);
    EXPECT_NEAR(status->m_positionY, -0.3f, 1e-5f);
    Hold(INPUT_BTN_ONE | INPUT_BTN_TWO);
    for (int i = 0; i < 4; ++i)
        v->Update(kDt);
    EXPECT_NEAR(v->Throttle(), 0.1f, 1e-5f);
    // let go: a fifth of it goes each frame
    Hold(0);
    v->Update(kDt);
    EXPECT_NEAR(v->Throttle(), 0.08f, 1e-5f);
    v->Update(kDt);
    EXPECT_NEAR(v->Throttle(), 0.064f, 1e-5f);
    Hold(INPUT_BTN_B);
    v->Update(kDt);
    EXPECT_TRUE(status->m_handbrakeButtonPressed);
    Hold(0);
    v->Update(kDt);
    EXPECT_FALSE(status->m_handbrakeButtonPressed);
    // the stick steers, on the ground, toward its x
    Hold(0, 1.0f);
    v->Update(kDt);
    EXPECT_NEAR(v->Steering(), 10 * kDt, 1e-5f);
    EXPECT_FLOAT_EQ(status->m_positionX, v->Steering());

    // "stop" without the flag: the handbrake stays on, the buttons do nothing, the stick still steers
    v->Stop(false);
    Hold(INPUT_BTN_TWO, -1.0f);
    const float throttle = v->Throttle(), steering = v->Steering();
    v->Update(kDt);
    EXPECT_TRUE(status->m_handbrakeButtonPressed);
    EXPECT_NEAR(v->Throttle(), 0.8f * throttle, 1e-5f) << "only the decay";
    EXPECT_LT(v->Steering(), steering);

    // "stop" with the flag: stands still at once; "btn_b" no longer holds the handbrake
    Hold(0);
    VehicleComponent* w = BuiltCar();
    ASSERT_NE(w, nullptr);
    w->GetRigidBody()->setLinearVelocity(hkVector4(0, 0, 8));
    w->Stop(true);
    EXPECT_EQ(w->GetVelocity(), 0.0f);
    Hold(INPUT_BTN_B | INPUT_BTN_TWO);
    w->Update(kDt);
    EXPECT_FALSE(w->Vehicle()->m_deviceStatus->m_handbrakeButtonPressed);
    EXPECT_EQ(w->Throttle(), 0.0f);
}

// With no pedal the car slows down whichever way it rolls: in its forward gear, rolling forward or
// rolling backwards (as after bouncing off a crate), every second is slower than the last, alike.
TEST_F(VehicleWorld, WithNoPedalTheCarSlowsDownWhicheverWayItRolls) {
    float after[2] = {};
    for (const int way : {0, 1}) {
        const float start = way == 0 ? 4.0f : -4.0f;
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        hkpRigidBody* chassis = v->GetRigidBody();
        chassis->setLinearVelocity(hkVector4(0, 0, start));
        Hold(0);
        float last = std::fabs(start);
        for (int second = 1; second <= 20; ++second) {
            Frames(60);
            const float speed = v->GetVelocity();
            EXPECT_LT(speed, last) << start << " after " << second << " s";
            EXPECT_EQ(chassis->getLinearVelocity()(2) < 0, start < 0) << start << ": still rolling the same way";
            last = speed;
        }
        after[way] = last;
        EXPECT_LT(last, 0.6f * std::fabs(start)) << start;
        EXPECT_FALSE(v->Vehicle()->m_isReversing) << "the forward gear throughout";
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
    EXPECT_NEAR(after[0], after[1], 0.05f) << "backwards as forwards";
}

TEST_F(VehicleWorld, CruisingAsksFullThrottleAtAStandstillAndNoneAtTheCruiseSpeed) {
    struct Case {
        float speed, throttle;
    } cases[] = {{0.0f, -1.0f}, {5.0f, -0.75f}, {10.0f, 0.0f}, {12.0f, 0.44f}};
    for (const Case& k : cases) {
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        v->SetMinVelocity(10);
        v->GetRigidBody()->setLinearVelocity(hkVector4(0, 0, k.speed));
        v->Update(kDt);
        EXPECT_NEAR(v->Throttle(), k.throttle, 1e-4f) << k.speed;
        v->SetMinVelocity(0);
        v->Update(kDt);
        EXPECT_NEAR(v->Throttle(), 0.8f * k.throttle, 1e-4f) << "cruising ended";
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

// A cruise speed too small to square in floats still asks full throttle at a standstill, and the car
// answers the accelerator once cruising has ended.
TEST_F(VehicleWorld, ATinyCruiseSpeedAtAStandstillLeavesTheThrottleANumber) {
    for (float cruise : {1e-30f, std::numeric_limits<float>::denorm_min()}) {
        SCOPED_TRACE(cruise);
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        v->GetRigidBody()->setLinearVelocity(hkVector4(0, 0, 0));
        v->SetMinVelocity(cruise);
        v->Update(kDt);
        EXPECT_EQ(v->Throttle(), -1.0f);
        v->SetMinVelocity(0);
        Frames(30);
        EXPECT_TRUE(std::isfinite(v->Throttle()));
        Hold(INPUT_BTN_TWO);
        Frames(60);
        Hold(0);
        EXPECT_GT(v->GetVelocity(), 1.0f) << "the car answers the accelerator";
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

TEST_F(VehicleWorld, AResetTurnsAndMovesTheCarAndASecondWaitsForTheCooldown) {
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    hkpRigidBody* chassis = v->GetRigidBody();
    chassis->setLinearVelocity(hkVector4(3, 0, 4));
    const V_t to{{5, 1, -2}};
    v->RequestReset(&to, 1.5707964f, true, 0.5f, true);
    v->Update(kDt);
    EXPECT_FALSE(v->ResetPending());
    EXPECT_NEAR(chassis->getPosition()(0), 5.0f, 1e-4f);
    EXPECT_NEAR(chassis->getPosition()(1), 1.5f, 1e-4f) << "lifted by the height offset";
    EXPECT_NEAR(chassis->getPosition()(2), -2.0f, 1e-4f);
    EXPECT_NEAR(Forward(chassis)(2), 1.0f, 1e-4f) << "an angle of 90 faces +z";
    EXPECT_NEAR(chassis->getLinearVelocity().length3(), 0.0f, 0.2f) << "velocity zeroed";

    // within the second: waits; the speed is kept and turned to the new heading (0: +x)
    // (each frame starts at 6 along +z: the ground pull's share is taken away)
    v->RequestReset(nullptr, 0, false, 0, false);
    for (int i = 0; i < 30; ++i) {
        chassis->setLinearVelocity(hkVector4(0, 0, 6));
        v->Update(kDt);
    }
    EXPECT_TRUE(v->ResetPending());
    EXPECT_NEAR(Forward(chassis)(2), 1.0f, 1e-4f);
    for (int i = 0; i < 32 && v->ResetPending(); ++i) {
        chassis->setLinearVelocity(hkVector4(0, 0, 6));
        v->Update(kDt);
    }
    EXPECT_FALSE(v->ResetPending());
    EXPECT_NEAR(Forward(chassis)(0), 1.0f, 1e-4f);
    const hkVector4 vel = chassis->getLinearVelocity();
    EXPECT_NEAR(vel.length3(), 6.0f, 0.2f);
    EXPECT_GT(vel(0), 5.8f) << "the travel turns with the heading";
    EXPECT_NEAR(chassis->getPosition()(0), 5.0f, 0.01f) << "not moved";
}

// A script's reset takes the table's angle in degrees: the car then faces that heading (0: +x, 90: +z).
TEST_F(VehicleWorld, AScriptResetFacesTheCarAlongTheTablesAngleInDegrees) {
    Load(R"(
.function carreset 2
    getf r2, r0, reset
    move r3, r0
    move r4, r1
    bool r5, true
    num r6, 0
    bool r7, true
    call r2, 3, 5, -1
    ret
.end
)");
    const struct {
        float degrees, x, z;
    } cases[] = {{90, 0, 1}, {0, 1, 0}, {180, -1, 0}, {45, 0.70710678f, 0.70710678f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.degrees);
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        const V_t to{{2, 1, 3}};
        VM::VarType self{}, at{};
        VM::SetTable(&self, v->GetKestrelTable());
        VM::SetTable(&at, DScriptMgr::PosAngle2Table(&to, k.degrees));
        Call("carreset", {self, at});
        ASSERT_TRUE(v->ResetPending());
        v->Update(kDt);
        ASSERT_FALSE(v->ResetPending());
        const hkpRigidBody* chassis = v->GetRigidBody();
        EXPECT_NEAR(chassis->getPosition()(0), 2.0f, 1e-4f);
        EXPECT_NEAR(Forward(chassis)(0), k.x, 1e-4f);
        EXPECT_NEAR(Forward(chassis)(1), 0.0f, 1e-4f);
        EXPECT_NEAR(Forward(chassis)(2), k.z, 1e-4f);
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

TEST_F(VehicleWorld, FlippedOnlyWhenUpsideDownAndNearlyStill) {
    struct Case {
        bool upsideDown;
        float speed;
        bool flipped;
    } cases[] = {{true, 0.0f, true}, {true, 0.99f, true}, {true, 1.0f, false}, {true, 3.0f, false}, {false, 0.0f, false}};
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    hkpRigidBody* chassis = v->GetRigidBody();
    for (const Case& k : cases) {
        chassis->setRotation(k.upsideDown ? hkQuaternion(0, 0, 1, 0) : hkQuaternion(0, 0, 0, 1));
        chassis->setLinearVelocity(hkVector4(k.speed, 0, 0));
        EXPECT_EQ(v->IsFlipped(), k.flipped) << k.upsideDown << " " << k.speed;
    }
}

TEST_F(VehicleWorld, TheGroundPullActsOnlyOverGroundWithinReach) {
    struct Case {
        float height;
        bool pulled;
    } cases[] = {{0.75f, true}, {4.0f, true}, {8.0f, false}};
    for (const Case& k : cases) {
        VehicleComponent* v = Car("<int name=\"isactive\" value=\"1\"/>", {0, k.height, 0});
        ASSERT_NE(v, nullptr);
        v->Update(kDt); // built
        ASSERT_NE(v->Vehicle(), nullptr);
        v->Update(kDt); // the container follows the chassis
        hkpRigidBody* chassis = v->GetRigidBody();
        chassis->setLinearVelocity(hkVector4(0, 0, 0));
        v->Update(kDt);
        const float vy = chassis->getLinearVelocity()(1);
        if (k.pulled)
            EXPECT_NEAR(vy, -9.8f * kDt, 1e-3f) << k.height << ": one g toward the ground";
        else
            EXPECT_EQ(vy, 0.0f) << k.height;
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

// Reared up against a wall, the car's down axis meets the wall: a wall is no road, so the pull is straight
// down (toward the floor), not into the wall.
TEST_F(VehicleWorld, AWallUnderTheCarIsNoGroundThePullIsStraightDown) {
    auto* shape = new hkpBoxShape(hkVector4(5, 5, 0.5f), 0);
    const V_t wallAt{{0, 5, 2}}; // its face at z 1.5
    hkpRigidBody* wall = HavokPhysics::CreateRigidBody(shape, &wallAt, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED,
                                                       nullptr, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(wall);
    VehicleComponent* v = Car("<int name=\"isactive\" value=\"1\"/>", {0, 2.5f, 0});
    ASSERT_NE(v, nullptr);
    v->Update(kDt); // built
    ASSERT_NE(v->Vehicle(), nullptr);
    hkpRigidBody* chassis = v->GetRigidBody();
    // nose up, 80 degrees: the up axis leans back, the down axis points at the wall
    const float a = -80 * 0.017453292f;
    chassis->setRotation(hkQuaternion(std::sin(a / 2), 0, 0, std::cos(a / 2)));
    v->Update(kDt); // the container follows the chassis
    chassis->setLinearVelocity(hkVector4(0, 0, 0));
    v->Update(kDt);
    const hkVector4 vel = chassis->getLinearVelocity();
    EXPECT_NEAR(vel(1), -9.8f * kDt, 1e-3f) << "one g toward the floor";
    EXPECT_NEAR(vel(2), 0.0f, 1e-3f) << "none toward the wall";
    EXPECT_NEAR(v->Vehicle()->m_aerodynamics->m_extraGravity(1), VehicleComponent::kExtraGravity, 1e-5f);
    EXPECT_NEAR(v->Vehicle()->m_aerodynamics->m_extraGravity(2), 0.0f, 1e-5f);
    ComponentContainerMgr::DestroyContainer(v->GetContainer());
    HavokPhysics::GetWorld()->removeEntity(wall);
    wall->removeReference();
}

// Left at rest leaning past its tilt limit, the car comes back onto its wheels; on its side or on its
// roof it stays there, flipped, for a script to act on.
TEST_F(VehicleWorld, AtRestALeaningCarComesBackOntoItsWheelsAndAFlippedOneStaysFlipped) {
    struct Case {
        const char* what;
        hkQuaternion rotation;
        float height;
        bool upright;
    } cases[] = {
        {"leaning 60 degrees", hkQuaternion(0, 0, 0.5f, 0.8660254f), 1.1f, true},
        {"nose up 50 degrees", hkQuaternion(-0.4226183f, 0, 0, 0.9063078f), 1.8f, true},
        {"on its side", hkQuaternion(0, 0, 0.7071068f, 0.7071068f), 1.0f, false},
        {"on its roof", hkQuaternion(0, 0, 1, 0), 0.6f, false},
    };
    for (const Case& k : cases) {
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        hkpRigidBody* chassis = v->GetRigidBody();
        chassis->setRotation(k.rotation);
        chassis->setPosition(hkVector4(0, k.height, 0));
        Frames(180);
        hkRotation r;
        r.set(chassis->getRotation());
        EXPECT_LT(chassis->getPosition()(1), 1.2f) << k.what << ": on the floor";
        if (k.upright) {
            EXPECT_GT(r.getColumn(1)(1), 0.95f) << k.what;
            EXPECT_FALSE(v->IsFlipped()) << k.what;
        } else {
            EXPECT_LT(r.getColumn(1)(1), 0.01f) << k.what;
            EXPECT_TRUE(v->IsFlipped()) << k.what;
        }
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

// Driven fast with its right wheels onto a steep kicker and let go there, the car rolls over onto its
// roof (the tilt limit is no brake on a roll); from the steeper one it comes down on its side and,
// once it rests there, is flipped for as long as it lies so.
TEST_F(VehicleWorld, ASideKickerRollsTheCarOverAndItRestsFlipped) {
    struct Case {
        float degrees;
        bool restsFlipped;
    } cases[] = {{30, false}, {45, true}};
    std::vector<hkpRigidBody*> fixed;
    const auto add = [&fixed](hkVector4 half, V_t at, hkQuaternion turn) {
        auto* shape = new hkpBoxShape(half, 0);
        hkpRigidBody* b = HavokPhysics::CreateRigidBody(shape, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED,
                                                        nullptr, nullptr, nullptr);
        shape->removeReference();
        b->setRotation(turn);
        HavokPhysics::GetWorld()->addEntity(b);
        fixed.push_back(b);
    };
    add(hkVector4(100, 1, 100), V_t{{0, -1, 200}}, hkQuaternion(0, 0, 0, 1)); // more floor ahead
    for (const Case& k : cases) {
        // 3 m long and 1.2 m wide, its foot at z 40 under the right wheels (x 0.6 to 1.8)
        const float a = k.degrees * 0.017453292f, t = 0.25f, len = 3;
        add(hkVector4(0.6f, t, 0.5f * len),
            V_t{{1.2f, 0.5f * len * std::sin(a) - t * std::cos(a), 40 + 0.5f * len * std::cos(a) + t * std::sin(a)}},
            hkQuaternion(-std::sin(a / 2), 0, 0, std::cos(a / 2)));
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        hkpRigidBody* chassis = v->GetRigidBody();
        Hold(INPUT_BTN_TWO);
        float leastUp = 1;
        int flipped = 0;
        for (int f = 0; f < 1800; ++f) {
            Frames(1);
            if (chassis->getPosition()(2) > 42) Hold(0); // let go on the kicker
            hkRotation r;
            r.set(chassis->getRotation());
            leastUp = std::min(leastUp, r.getColumn(1)(1));
            flipped = v->IsFlipped() ? flipped + 1 : 0;
        }
        EXPECT_LT(leastUp, -0.1f) << k.degrees << ": rolled past its side";
        if (k.restsFlipped) {
            EXPECT_LT(v->GetVelocity(), 1.0f) << k.degrees << ": at rest";
            EXPECT_GT(flipped, 120) << k.degrees << ": flipped for as long as it rests there";
        }
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
        HavokPhysics::GetWorld()->removeEntity(fixed.back());
        fixed.back()->removeReference();
        fixed.pop_back();
    }
    for (hkpRigidBody* b : fixed) {
        HavokPhysics::GetWorld()->removeEntity(b);
        b->removeReference();
    }
}

TEST_F(VehicleWorld, TheSmoothedEngineSpeedFollowsAt1500AndRestsWithin100) {
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    hkpVehicleInstance* kit = v->Vehicle();
    struct Step {
        float rpm, dt, smoothed;
    } steps[] = {
        {3000, 0.1f, 150}, {3000, 0.1f, 300}, {400, 0.1f, 300}, {200, 0.2f, 300}, {199.9f, 0.2f, 0}, {0, 0.1f, 0},
    };
    for (const Step& s : steps) {
        kit->m_rpm = s.rpm;
        v->Update(s.dt);
        EXPECT_NEAR(v->SmoothedRpm(), s.smoothed, 1e-2f) << s.rpm;
    }
}

TEST_F(VehicleWorld, TheSkidSoundComesWithSkiddingAndGoesWhenNoWheelSkids) {
    using Cinder::Sound::SoundEmitter;
    SoundTestEnv sounds({"car_engine", "car_skid"});
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    hkpVehicleInstance* kit = v->Vehicle();
    v->StartEngineSound(int(K("car_engine")), int(K("car_skid")));
    EXPECT_NE(v->EngineEvent(), nullptr);
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"car_engine"});
    auto skid = [&](float rear) {
        for (int i = 0; i < 4; ++i)
            kit->m_wheelsInfo[size_t(i)].m_skidEnergyDensity = i == 3 ? rear : 0.0f;
        v->Update(kDt);
    };
    skid(0.0f);
    EXPECT_EQ(v->SkidEvent(), nullptr) << "no wheel skids";
    skid(30.0f);
    EXPECT_NE(v->SkidEvent(), nullptr);
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"car_skid"});
    skid(0.0f);
    EXPECT_EQ(v->SkidEvent(), nullptr) << "stopped when every wheel's density is 0";
    EXPECT_EQ(v->SkidSound(), int(K("car_skid"))) << "the id is kept";
    skid(10.0f);
    EXPECT_NE(v->SkidEvent(), nullptr) << "skidding again starts it again";
    EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"car_skid"});
    // turned off by a saved word of 0: the sounds fade
    u8 off[4] = {0, 0, 0, 0};
    v->PersistenceLoad(off);
    EXPECT_FALSE(v->IsOn());
    EXPECT_EQ(v->EngineEvent(), nullptr);
    EXPECT_EQ(v->SkidEvent(), nullptr);
}

// The engine and skid sounds follow the car: each frame they are placed where the container stands
// once it has taken the chassis's pose, not where it stood before.
TEST_F(VehicleWorld, TheSoundsStandWhereTheCarIsAfterTheFrame) {
    SoundTestEnv sounds({"car_engine", "car_skid"});
    VehicleComponent* v = BuiltCar();
    ASSERT_NE(v, nullptr);
    hkpVehicleInstance* kit = v->Vehicle();
    v->StartEngineSound(int(K("car_engine")), int(K("car_skid")));
    ASSERT_NE(v->EngineEvent(), nullptr);
    for (int i = 0; i < 4; ++i)
        kit->m_wheelsInfo[size_t(i)].m_skidEnergyDensity = 0.0f;
    v->Update(kDt);
    for (int i = 0; i < 4; ++i)
        kit->m_wheelsInfo[size_t(i)].m_skidEnergyDensity = 20.0f;
    v->Update(kDt);
    ASSERT_NE(v->SkidEvent(), nullptr);
    // the chassis carried 6 units along x since the last frame
    hkVector4 moved;
    moved.setAdd4(kit->getChassis()->getPosition(), hkVector4(6, 0, 0));
    kit->getChassis()->setPosition(moved);
    v->Update(kDt);
    const Mtx_t* w = v->GetContainer()->GetCompMtx();
    for (FMOD::Event* e : {v->EngineEvent(), v->SkidEvent()}) {
        ASSERT_NE(e, nullptr);
        FMOD_VECTOR at{};
        e->get3DAttributes(&at, nullptr, nullptr);
        EXPECT_NEAR(at.x, w->m[3][0], 1e-3f);
        EXPECT_NEAR(at.y, w->m[3][1], 1e-3f);
        EXPECT_NEAR(at.z, w->m[3][2], 1e-3f);
    }
    EXPECT_GT(w->m[3][0], 5.0f) << "the container moved with the chassis";
}

// Driven hard, steered, braked and reset, a car keeps its chassis and its object where numbers are: with
// wheels of no radius (the row left out) as with any. One too heavy to weigh is not built.
TEST_F(VehicleWorld, ACarWithWheelsOfNoRadiusDrivesAndOneTooHeavyToWeighIsNotBuilt) {
    struct Case {
        const char* row;
        bool built;
    } cases[] = {
        {"<float name=\"wheelradius\" value=\"0\"/>", true},
        {"<float name=\"wheelradius\" value=\"1.17549e-38\"/>", true},
        {"<float name=\"vehiclemass\" value=\"3.40282e+38\"/>", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        ReportCapture reports;
        VehicleComponent* v = Car(std::string("<int name=\"isactive\" value=\"1\"/>") + k.row);
        ASSERT_NE(v, nullptr);
        for (int f = 0; f < 40; ++f) {
            if (f == 10) Hold(INPUT_BTN_TWO, 1.0f);
            if (f == 25) Hold(INPUT_BTN_ONE, -1.0f);
            if (f == 30) v->RequestReset(nullptr, 0.5f, false, 0, false);
            Frames(1);
        }
        Hold(0);
        EXPECT_EQ(v->Vehicle() != nullptr, k.built);
        EXPECT_EQ(v->IsOn(), k.built);
        if (!k.built) {
            EXPECT_NE(gReports.find("bad mass"), std::string::npos) << gReports;
        }
        if (const hkpRigidBody* chassis = v->GetRigidBody()) {
            const hkVector4 p = chassis->getPosition();
            EXPECT_TRUE(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)));
        }
        for (const auto& row : v->GetContainer()->GetCompMtx()->m)
            for (float f : row)
                EXPECT_TRUE(std::isfinite(f));
        ComponentContainerMgr::DestroyContainer(v->GetContainer());
    }
}

TEST_F(VehicleWorld, TheFourWheelReferencesAreTakenAtInitAndGivenBackWithTheCar) {
    DatasetWriter ds;
    SampleVehicles_AddToDataset(ds);
    ASSERT_NE(Streams()->LoadDataset("wheels", ds.Build()), nullptr);
    Mesh3dStr* mine = Mesh3dStr::Create(K("car_wheel"), 0, 0);
    ASSERT_NE(mine, nullptr);
    const int before = mine->GetRefCount();
    VehicleComponent* v = BuiltCar("<crc32 name=\"wheelmesh\" value=\"car_wheel\"/>");
    ASSERT_NE(v, nullptr) << "built once the wheels' mesh is ready";
    EXPECT_EQ(mine->GetRefCount(), before + 4);
    ComponentContainerMgr::DestroyContainer(v->GetContainer());
    EXPECT_EQ(mine->GetRefCount(), before);
    mine->Delete(0);
}

// Driven into a solid 2-m box at the drive's speed (some 20), head on or glancing off one side, with the
// accelerator held on: the car stops against it and may rear, but never past 45 degrees, let alone onto its
// tail or its side; let go, it comes back down onto its wheels; then a second of reverse backs it away.
TEST_F(VehicleWorld, ACarDrivenIntoATallBoxStopsThereAndReverseBacksItAway) {
    struct Case {
        float degrees, offset; // the car's heading off +z, the box's side offset from the car's line
    } cases[] = {{0, 0}, {-15, 1}, {-7.5f, 1.5f}, {10, -0.5f}, {15, -1.5f}, {15, 1}, {22.5f, -1}, {30, -2}};
    constexpr float kBoxAt = 25;
    const auto uprightness = [](const hkpRigidBody* c) {
        hkRotation r;
        r.set(c->getRotation());
        return r.getColumn(1)(1);
    };
    for (const Case& k : cases) {
        const float a = k.degrees * 0.017453292f;
        auto* shape = new hkpBoxShape(hkVector4(1, 1, 1), 0);
        const V_t at{{k.offset + kBoxAt * std::tan(a), 1, kBoxAt}};
        hkpRigidBody* box = HavokPhysics::CreateRigidBody(shape, &at, nullptr, LAYER_STATIC, hkpMotion::MOTION_FIXED,
                                                          nullptr, nullptr, nullptr);
        shape->removeReference();
        HavokPhysics::GetWorld()->addEntity(box);
        VehicleComponent* v = BuiltCar();
        ASSERT_NE(v, nullptr);
        hkpRigidBody* chassis = v->GetRigidBody();
        chassis->setRotation(hkQuaternion(0, std::sin(a / 2), 0, std::cos(a / 2)));
        const std::string what = std::to_string(k.degrees) + " degrees, " + std::to_string(k.offset) + " aside";

        Hold(INPUT_BTN_TWO);
        float fastest = 0, leastUpright = 1;
        for (int f = 0; f < 200; ++f) {
            Frames(1);
            fastest = std::max(fastest, v->GetVelocity());
            leastUpright = std::min(leastUpright, uprightness(chassis));
        }
        EXPECT_GT(fastest, 19.0f) << what;
        EXPECT_LT(chassis->getPosition()(2), kBoxAt) << what << ": stopped short of the box's middle";
        EXPECT_GT(leastUpright, 0.7071f) << what << ": reared past 45 degrees";

        Hold(0);
        Frames(60);
        EXPECT_GT(uprightness(chassis), 0.866f) << what << ": let go, it is back on its wheels within a second";

        const hkVector4 stood = chassis->getPosition();
        Hold(INPUT_BTN_ONE);
        Frames(60);
        hkVector4 moved;
        moved.setSub4(chassis->getPosition(), stood);
        EXPECT_GT(moved.length3(), 2.0f) << what << ": a second of reverse backs it away";
        EXPECT_GT(uprightness(chassis), 0.95f) << what;
        Hold(0);

        ComponentContainerMgr::DestroyContainer(v->GetContainer());
        HavokPhysics::GetWorld()->removeEntity(box);
        box->removeReference();
    }
}
