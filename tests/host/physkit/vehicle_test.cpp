// The vehicle kit: a car on a floor rests on its four wheels, drives forward on the accelerator,
// steers, brakes, reverses at a standstill, and its wheels leave marks where they skid.
#include <cmath>
#include <vector>

#include "host/physkit/hk_vehicle.h"
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
// A 750 kg box car, its forward axis +z, wheels at (+-0.95, -0.3, +-1.2), pulled down by 15 m/s^2 of
// extra gravity (its chassis feels no world gravity, as the game's vehicles).
struct Car {
    hkpWorld* world;
    hkpRigidBody* chassis;
    hkpVehicleInstance* vehicle;

    explicit Car(hkpWorld* w, hkVector4 at = hkVector4(0, 0.8f, 0), hkUint32 wheelFilter = 0) : world(w) {
        auto* shape = new hkpBoxShape(hkVector4(0.9f, 0.5f, 1.8f), 0.01f);
        hkpRigidBodyCinfo ci;
        ci.m_shape = shape;
        ci.m_position = at;
        ci.m_mass = 750;
        ci.m_gravityFactor = 0;
        ci.m_motionType = hkpMotion::MOTION_BOX_INERTIA;
        ci.m_centerOfMass.set(0, -0.35f, 0);
        chassis = new hkpRigidBody(ci);
        shape->removeReference();
        world->addEntity(chassis);
        vehicle = new hkpVehicleInstance(chassis);
        chassis->removeReference();
        vehicle->m_data = new hkpVehicleData();
        vehicle->m_steering = new hkpVehicleDefaultSteering();
        vehicle->m_steering->m_maxSteeringAngle = 0.5f;
        vehicle->m_steering->m_doesWheelSteer.assign({true, true, false, false});
        vehicle->m_engine = new hkpVehicleDefaultEngine();
        vehicle->m_engine->m_maxTorque = 1000, vehicle->m_engine->m_minRPM = 200;
        vehicle->m_engine->m_optRPM = 3000, vehicle->m_engine->m_maxRPM = 5000;
        vehicle->m_transmission = new hkpVehicleDefaultTransmission();
        vehicle->m_transmission->m_gearsRatio.assign({2.0f, 1.5f, 1.0f, 0.75f});
        vehicle->m_transmission->m_wheelsTorqueRatio.assign({0.2f, 0.2f, 0.3f, 0.3f});
        vehicle->m_transmission->m_upshiftRPM = 3000, vehicle->m_transmission->m_downshiftRPM = 1500;
        vehicle->m_transmission->m_primaryTransmissionRatio =
            hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(20, 0.4f, 5000, 0.75f);
        vehicle->m_brake = new hkpVehicleDefaultBrake();
        for (int i = 0; i < 4; ++i)
            vehicle->m_brake->m_wheelBrakingProperties[size_t(i)].m_isConnectedToHandbrake = i >= 2;
        vehicle->m_suspension = new hkpVehicleDefaultSuspension();
        const float x[4] = {-0.95f, 0.95f, -0.95f, 0.95f}, z[4] = {1.2f, 1.2f, -1.2f, -1.2f};
        for (int i = 0; i < 4; ++i) {
            vehicle->m_suspension->m_wheelParams[size_t(i)].m_hardpointChassisSpace.set(x[i], -0.3f, z[i]);
            vehicle->m_data->m_wheelParams[size_t(i)].m_axle = i < 2 ? 0 : 1;
        }
        vehicle->m_aerodynamics = new hkpVehicleDefaultAerodynamics();
        vehicle->m_aerodynamics->m_extraGravity.set(0, -15, 0);
        vehicle->m_wheelCollide = new hkpVehicleRayCastWheelCollide();
        vehicle->m_wheelCollide->m_wheelCollisionFilterInfo = wheelFilter;
        vehicle->m_tyreMarks = new hkpTyremarksInfo(*vehicle->m_data, 32);
        vehicle->m_tyreMarks->m_minTyremarkEnergy = 20, vehicle->m_tyreMarks->m_maxTyremarkEnergy = 120;
        vehicle->m_deviceStatus = new hkpVehicleDriverInputAnalogStatus();
        EXPECT_TRUE(vehicle->init());
        world->addAction(vehicle);
    }
    ~Car() { vehicle->removeReference(); }
    // Each step also asks for the wheels' places, as a frame's drawing does.
    void Drive(float x, float y, bool handbrake, int steps) {
        vehicle->m_deviceStatus->m_positionX = x;
        vehicle->m_deviceStatus->m_positionY = y;
        vehicle->m_deviceStatus->m_handbrakeButtonPressed = handbrake;
        for (int i = 0; i < steps; ++i) {
            world->stepDeltaTime(kStep);
            vehicle->m_tyreMarks->updateTyremarksInfo(kStep, vehicle);
            for (int w = 0; w < 4; ++w) {
                hkVector4 p;
                hkQuaternion q;
                vehicle->calcCurrentPositionAndRotation(chassis, vehicle->m_suspension, w, p, q);
            }
        }
    }
    hkVector4 Pos() const { return chassis->getPosition(); }
    float Forward() const { return chassis->getLinearVelocity()(2); }
};
} // namespace

TEST(PhysKitVehicle, RestsOnItsWheelsAndDrivesForwardOnTheAccelerator) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* ground = AddGround(world);
    {
        Car car(world);
        car.Drive(0, 0, false, 120);
        // the wheels hold the box above the floor, level
        EXPECT_GT(car.Pos()(1), 0.55f);
        EXPECT_LT(car.Pos()(1), 1.1f);
        hkpVehicleRayCastWheelCollide::CollisionDetectionWheelOutput out[4];
        car.vehicle->m_wheelCollide->collideWheels(kStep, car.vehicle, out);
        for (const auto& o : out)
            EXPECT_EQ(o.m_contactBody, ground); // never the chassis itself
        car.Drive(0, -1, false, 90);
        EXPECT_GT(car.Pos()(2), 3.0f);
        EXPECT_NEAR(car.Pos()(0), 0, 0.5f);
        EXPECT_GT(car.vehicle->calcRPM(), 200.0f);
        EXPECT_GT(car.vehicle->m_currentGear, 0); // shifted up on the way
        // a full brake stops it, then the pedal held at a standstill reverses it
        car.Drive(0, 1, false, 180);
        EXPECT_LT(car.Forward(), -0.5f);
        EXPECT_TRUE(car.vehicle->m_isReversing);
    }
    world->removeReference();
}

TEST(PhysKitVehicle, TheStickTurnsItRightAndTheWheelsShowTheAngle) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    {
        Car car(world);
        car.Drive(0, 0, false, 60);
        car.Drive(1, -0.6f, false, 150);
        // forward +z with the right along -x: a right turn bends the path toward -x
        EXPECT_LT(car.Pos()(0), -1.0f);
        EXPECT_LT(car.vehicle->m_mainSteeringAngle * 1, 0.51f);
        hkVector4 p;
        hkQuaternion q;
        car.vehicle->calcCurrentPositionAndRotation(car.chassis, car.vehicle->m_suspension, 0, p, q);
        EXPECT_TRUE(p.isOk3());
        EXPECT_TRUE(q.isOk());
    }
    world->removeReference();
}

TEST(PhysKitVehicle, WheelRaysSeeOnlyWhatTheirFilterLets) {
    hkpWorld* world = NewWorld();
    auto* filter = new LayerFilter();
    filter->disable(3, 4);
    world->setCollisionFilter(filter);
    filter->removeReference();
    AddGround(world, 3);
    {
        Car car(world, hkVector4(0, 0.8f, 0), 4);
        hkpVehicleRayCastWheelCollide::CollisionDetectionWheelOutput out[4];
        car.vehicle->m_wheelCollide->collideWheels(kStep, car.vehicle, out);
        for (const auto& o : out)
            EXPECT_EQ(o.m_contactBody, nullptr);
    }
    world->removeReference();
}

TEST(PhysKitVehicle, LockedWheelsLeaveMarksBrokenWhereTheyGrip) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    {
        Car car(world);
        car.Drive(0, 0, false, 60);
        car.Drive(0, -1, false, 150);
        car.Drive(0, 0, true, 40); // the handbrake blocks the rear wheels at speed
        const hkpTyremarksWheel* rear = car.vehicle->m_tyreMarks->m_tyremarksWheel[2];
        int marked = 0, gaps = 0;
        for (int i = 0; i < rear->getNumPoints(); ++i)
            rear->getTyremarkPoint(i).getTyremarkStrength() > 0 ? ++marked : ++gaps;
        EXPECT_GT(marked, 1);
        EXPECT_GT(gaps, 0);
        for (int i = 0; i < rear->getNumPoints(); ++i) {
            const float s = rear->getTyremarkPoint(i).getTyremarkStrength();
            EXPECT_GE(s, 0.0f);
            EXPECT_LE(s, 255.0f);
        }
    }
    world->removeReference();
}

TEST(PhysKitVehicle, TyreMarkRingKeepsTheNewestPointsOldestFirst) {
    hkpTyremarksWheel wheel(4);
    for (int i = 0; i < 6; ++i) {
        hkpTyremarkPoint p;
        p.m_pointLeft.set(float(i), 0, 0, 100);
        p.m_pointRight.set(float(i), 0, 1, 100);
        wheel.addTyremarkPoint(p, 0.5f);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wheel.getTyremarkPoint(i).getPointLeft()(0), float(i + 2));
    // closer than the spacing to the point left before it: the newest point follows the wheel
    for (float x : {5.2f, 5.4f}) {
        hkpTyremarkPoint p;
        p.m_pointLeft.set(x, 0, 0, 100);
        wheel.addTyremarkPoint(p, 0.5f);
    }
    EXPECT_FLOAT_EQ(wheel.getTyremarkPoint(3).getPointLeft()(0), 5.4f);
    EXPECT_FLOAT_EQ(wheel.getTyremarkPoint(2).getPointLeft()(0), 5.0f);
    EXPECT_FLOAT_EQ(wheel.getTyremarkPoint(0).getPointLeft()(0), 3.0f);
}

// A wheel that skids slowly (far less than the spacing each step) leaves a strip of points a
// spacing apart from where the skid began; a run of gap points is one point between two strips.
TEST(PhysKitVehicle, ASlowSkidLeavesAStripAndAGapSeparatesTheNext) {
    hkpTyremarksWheel wheel(32);
    float x = 0;
    auto step = [&](float strength, int steps) {
        for (int i = 0; i < steps; ++i, x += 0.05f) {
            hkpTyremarkPoint p;
            p.m_pointLeft.set(x, 0, 0, strength);
            p.m_pointRight.set(x, 0, 0.2f, strength);
            wheel.addTyremarkPoint(p, 0.4f);
        }
    };
    step(0, 10);
    step(200, 41); // 2 m of skid
    step(0, 10);
    step(150, 20); // 1 m
    std::vector<std::vector<float>> strips(1);
    int gaps = 0;
    for (int i = 0; i < wheel.getNumPoints(); ++i) {
        const hkpTyremarkPoint& p = wheel.getTyremarkPoint(i);
        if (p.getTyremarkStrength() > 0)
            strips.back().push_back(p.getPointLeft()(0));
        else if (!strips.back().empty()) {
            strips.emplace_back();
            ++gaps;
        }
    }
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(gaps, 1);
    for (size_t s = 0; s < 2; ++s) {
        const std::vector<float>& m = strips[s];
        ASSERT_GE(m.size(), s == 0 ? 5u : 3u) << "a strip draws from two points on";
        EXPECT_NEAR(m.front(), s == 0 ? 0.5f : 3.05f, 1e-3f) << "begins where the skid began";
        for (size_t i = 1; i + 1 < m.size(); ++i)
            EXPECT_NEAR(m[i] - m[i - 1], 0.4f, 0.05f + 1e-3f);
        EXPECT_NEAR(m.back(), s == 0 ? 2.5f : 4.0f, 1e-3f) << "the newest point is at the wheel";
    }
}

TEST(PhysKitVehicle, PrimaryRatioAndStickResponse) {
    // top speed 20 with wheels of 0.4 in a top gear of 0.75 reaches 5000 rpm
    const float r = hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(20, 0.4f, 5000, 0.75f);
    EXPECT_NEAR(20 / 0.4f * 60 / (2 * 3.14159265f) * 0.75f * r, 5000, 1);
    for (float bad : {0.0f, -1.0f, NAN})
        EXPECT_EQ(hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(bad, 0.4f, 5000, 0.75f), 0);
    hkpVehicleDefaultAnalogDriverInput in;
    in.m_deadZone = 0.1f, in.m_initialSlope = 0.3f, in.m_slopeChangePointX = 0.7f;
    EXPECT_EQ(in.filter(0.05f), 0);
    EXPECT_FLOAT_EQ(in.filter(1), 1);
    EXPECT_FLOAT_EQ(in.filter(-1), -1);
    EXPECT_LT(in.filter(0.5f), 0.5f);
    EXPECT_EQ(in.filter(NAN), 0);
}
