// The kit's vehicles against Bullet's raycast vehicle alone on the same scene: a ground and 10 cars
// of 750 kg on four wheels, 600 steps at 60 Hz: turning on the accelerator, then braking. Both drive
// one programme: each step the kit's wheels' steering, drive force and brake (what it gave its
// raycast vehicle) are kept and given to Bullet's cars alone in the same step. Each iteration builds
// the scene both ways; the counters give the time of each, kit / raw, the way the first car drove
// each way and how far apart its two end positions lie (the kit's own aerodynamics are off, so both
// feel the same forces).
#include <benchmark/benchmark.h>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "host/physkit/hk_vehicle.h"
#include "host/physkit/physkit.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kCars = 10, kSteps = 600, kBrakeFrom = 420;
constexpr float kDt = 1.0f / 60;
const float kWheelX[4] = {-0.95f, 0.95f, -0.95f, 0.95f}, kWheelZ[4] = {1.2f, 1.2f, -1.2f, -1.2f};

btVector3 CarPlace(int i) {
    return btVector3(float(i % 5) * 12 - 24, 1, float(i / 5) * 30 - 15);
}

// A wheel's steering, drive force and brake for one step.
struct WheelGiven {
    float steering, force, brake;
};
// Every step's, car by car, wheel by wheel.
using Programme = std::vector<WheelGiven>;

// ---- through the kit --------------------------------------------------------------------------------
struct KitScene {
    hkpWorld* world;
    std::vector<hkpVehicleInstance*> cars;

    KitScene() {
        hkpWorldCinfo info;
        info.setBroadPhaseWorldSize(5000);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
        world = new hkpWorld(info, 70100);
        auto* groundShape = new hkpBoxShape(hkVector4(200, 1, 200), 0);
        hkpRigidBodyCinfo gi;
        gi.m_shape = groundShape;
        gi.m_position.set(0, -1, 0);
        gi.m_motionType = hkpMotion::MOTION_FIXED;
        auto* ground = new hkpRigidBody(gi);
        world->addEntity(ground);
        ground->removeReference();
        groundShape->removeReference();
        auto* box = new hkpBoxShape(hkVector4(0.9f, 0.5f, 1.8f), 0.01f);
        for (int c = 0; c < kCars; ++c) {
            hkpRigidBodyCinfo ci;
            ci.m_shape = box;
            ci.m_position = toHkPos(CarPlace(c));
            ci.m_mass = 750;
            ci.m_gravityFactor = 0;
            ci.m_motionType = hkpMotion::MOTION_BOX_INERTIA;
            ci.m_centerOfMass.set(0, -0.35f, 0);
            auto* chassis = new hkpRigidBody(ci);
            world->addEntity(chassis);
            auto* v = new hkpVehicleInstance(chassis);
            chassis->removeReference();
            v->m_steering = new hkpVehicleDefaultSteering();
            v->m_steering->m_doesWheelSteer.assign({true, true, false, false});
            v->m_transmission = new hkpVehicleDefaultTransmission();
            v->m_transmission->m_gearsRatio.assign({2.0f, 1.5f, 1.0f, 0.75f});
            v->m_transmission->m_primaryTransmissionRatio =
                hkpVehicleDefaultTransmission::calculatePrimaryTransmissionRatio(20, 0.4f, 6000, 0.75f);
            v->m_suspension = new hkpVehicleDefaultSuspension();
            for (int w = 0; w < 4; ++w)
                v->m_suspension->m_wheelParams[size_t(w)].m_hardpointChassisSpace.set(kWheelX[w], -0.3f, kWheelZ[w]);
            v->m_aerodynamics = new hkpVehicleDefaultAerodynamics();
            v->m_aerodynamics->m_airDensity = 0;
            v->m_aerodynamics->m_extraGravity.set(0, -9.8f, 0);
            v->m_data = new hkpVehicleData();
            v->m_tyreMarks = new hkpTyremarksInfo(*v->m_data, 32);
            v->m_tyreMarks->m_minTyremarkEnergy = 20, v->m_tyreMarks->m_maxTyremarkEnergy = 120;
            v->m_deviceStatus = new hkpVehicleDriverInputAnalogStatus();
            v->m_deviceStatus->m_positionX = 0.3f;
            v->m_deviceStatus->m_positionY = -0.6f;
            v->init();
            world->addAction(v);
            cars.push_back(v);
        }
        box->removeReference();
    }
    ~KitScene() {
        for (hkpVehicleInstance* v : cars)
            v->removeReference();
        world->removeReference();
    }
    static hkVector4 toHkPos(const btVector3& p) { return hkVector4(p.x(), p.y(), p.z()); }
    btVector3 step(int s, Programme& programme) {
        for (hkpVehicleInstance* v : cars)
            v->m_deviceStatus->m_positionY = s < kBrakeFrom ? -0.6f : 0.5f;
        world->stepDeltaTime(kDt);
        for (hkpVehicleInstance* v : cars) {
            v->m_tyreMarks->updateTyremarksInfo(kDt, v);
            for (const hkpVehicleInstance::WheelInfo& w : v->m_wheelsInfo)
                programme.push_back({w.m_raySteering, w.m_rayEngineForce, w.m_rayBrake});
        }
        const hkVector4 p = cars[0]->getChassis()->getCenterOfMassInWorld(); // as Bullet's
        return btVector3(p(0), p(1), p(2));
    }
};

// ---- Bullet alone -----------------------------------------------------------------------------------
struct RawScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape groundShape{btVector3(200, 1, 200)};
    btBoxShape boxShape{btVector3(0.9f, 0.5f, 1.8f)};
    btCompoundShape chassisShape;
    btDefaultVehicleRaycaster raycaster{&world};
    btRaycastVehicle::btVehicleTuning tuning;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;

    RawScene() {
        world.setGravity(btVector3(0, -9.8f, 0));
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &groundShape);
        gi.m_startWorldTransform.setOrigin(btVector3(0, -1, 0));
        bodies.emplace_back(new btRigidBody(gi));
        world.addRigidBody(bodies.back().get());
        // the mass centre 0.35 below the box's middle
        chassisShape.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.35f, 0)), &boxShape);
        tuning.m_suspensionStiffness = 50;
        tuning.m_suspensionCompression = tuning.m_suspensionDamping = 3;
        tuning.m_maxSuspensionTravelCm = 35;
        tuning.m_frictionSlip = 1.5f;
        tuning.m_maxSuspensionForce = 1e9f;
        for (int c = 0; c < kCars; ++c) {
            // the kit's inertia: the mass times its unit inertias (1 each)
            btRigidBody::btRigidBodyConstructionInfo ci(750, nullptr, &chassisShape, btVector3(750, 750, 750));
            ci.m_startWorldTransform.setOrigin(CarPlace(c) + btVector3(0, -0.35f, 0));
            bodies.emplace_back(new btRigidBody(ci));
            btRigidBody* body = bodies.back().get();
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body);
            body->setGravity(btVector3(0, -9.8f, 0));
            cars.emplace_back(new btRaycastVehicle(tuning, body, &raycaster));
            btRaycastVehicle* v = cars.back().get();
            v->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w)
                v->addWheel(btVector3(kWheelX[w], 0.05f, kWheelZ[w]), btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.35f,
                            0.4f, tuning, w < 2)
                    .m_rollInfluence = 1 - 0.625f; // as the kit's torque roll factor gives it
            world.addAction(v);
        }
    }
    ~RawScene() {
        for (auto& v : cars)
            world.removeAction(v.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    btVector3 step(int s, Programme& programme) {
        const WheelGiven* given = programme.data() + size_t(s) * kCars * 4;
        for (auto& v : cars)
            for (int w = 0; w < 4; ++w, ++given) {
                v->setSteeringValue(given->steering, w);
                v->applyEngineForce(given->force, w);
                v->setBrake(given->brake, w);
            }
        world.stepSimulation(kDt, 0, kDt);
        return cars[0]->getRigidBody()->getCenterOfMassPosition();
    }
};

// The time of building the scene and its steps; the first car's way along the ground is added to
// travel and its end position given back in `end`.
template <class Scene> double Run(Programme& programme, float& travel, btVector3& end) {
    const auto t0 = Clock::now();
    Scene scene;
    btVector3 at = scene.step(0, programme);
    for (int s = 1; s < kSteps; ++s) {
        const btVector3 next = scene.step(s, programme);
        travel += btVector3(next.x() - at.x(), 0, next.z() - at.z()).length();
        at = next;
    }
    end = at;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_VehicleKitVsBulletRaycastVehicle(benchmark::State& state) {
    double kit = 0, raw = 0;
    float kitTravel = 0, rawTravel = 0, gap = 0;
    Programme programme;
    programme.reserve(size_t(kSteps) * kCars * 4);
    for (auto _ : state) {
        programme.clear();
        btVector3 kitEnd, rawEnd;
        kit += Run<KitScene>(programme, kitTravel, kitEnd);
        raw += Run<RawScene>(programme, rawTravel, rawEnd);
        gap += (kitEnd - rawEnd).length();
    }
    const double n = double(state.iterations());
    state.counters["kit_ms"] = kit / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = raw > 0 ? kit / raw : 0;
    state.counters["kit_travel"] = kitTravel / n;
    state.counters["raw_travel"] = rawTravel / n;
    state.counters["end_gap"] = gap / n;
}
} // namespace

BENCHMARK(BM_VehicleKitVsBulletRaycastVehicle)->Unit(benchmark::kMillisecond);
