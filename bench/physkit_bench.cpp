// The physics kit against raw Bullet on the same scene: a ground, 500 boxes falling and settling and
// 30 capsule characters walking in circles, each casting 4 rays a step; and ray casts on their own.
// Each iteration builds the scene both ways and steps it 300 times at 60 Hz; the counters give the
// time of each and kit / raw.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "host/physkit/physkit.h"

namespace {
using Clock = std::chrono::steady_clock;

// One Run of a scene casts 30 * 4 * 300 = 36,000 rays, so the time of a scene is physics stepping
// and ray casting together.
constexpr int kBoxes = 500, kCharacters = 30, kRays = 4, kSteps = 300;
constexpr float kDt = 1.0f / 60;

// The index is split into a column (i % 10, along x), a row (i / 10 % 10, along z) and a layer (i
// / 100, upwards), so 500 boxes make five layers of 10 by 10. Box 237 is column 7, row 3, layer 2
// and lands at (3.1, 4.6, -2.1). The boxes are 1 unit wide and the pitch is 1.3, which leaves a
// gap of 0.3, so none overlap at the start.
btVector3 BoxPlace(int i) {
    return btVector3(float(i % 10) * 1.3f - 6, 2 + float(i / 100) * 1.3f, float(i / 10 % 10) * 1.3f - 6);
}
// The characters stand 12 degrees apart on a circle of radius 20, outside the pile. Half a capsule
// is 0.6 + 0.4 = 1.0 high and the ground's top is at y = 0, so a height of 1.1 starts them just
// clear of it.
btVector3 CharacterPlace(int i) {
    const float a = float(i) * 6.2831853f / kCharacters;
    return btVector3(20 * std::cos(a), 1.1f, 20 * std::sin(a));
}
// Walking round the ring.
btVector3 Walk(const btVector3& p, float vy) {
    // (-z, x) is at right angles to the radius (x, z), which turns the walk into a circle round
    // the origin. The speed is 0.15 of the radius, 3 units a second at radius 20. The vertical
    // speed is passed through unchanged so that gravity and ground contact still decide it.
    return btVector3(-p.z() * 0.15f, vy, p.x() * 0.15f);
}
// Ground probe, ahead, left and right.
const btVector3 kRayDirs[kRays] = {btVector3(0, -3, 0), btVector3(5, 0, 0), btVector3(0, 0, 5),
                                   btVector3(0, 0, -5)};

// ---- through the kit --------------------------------------------------------------------------------
struct KitScene {
    hkpWorld* world;
    // The scene holds a reference of its own to these until its destructor, unlike the boxes and
    // the ground, which are left to the world once added.
    std::vector<hkpCharacterRigidBody*> characters;
    std::vector<hkpRigidBody*> boxes;

    KitScene() {
        hkpWorldCinfo info;
        info.setBroadPhaseWorldSize(5000);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
        world = new hkpWorld(info, 70100);
        world->setCollisionFilter(new hkpNullCollisionFilter());
        // This gives up the creation reference, which leaves the filter to the world.
        world->getCollisionFilter()->removeReference();
        auto* groundShape = new hkpBoxShape(hkVector4(100, 1, 100), 0);
        // The half extent of 0.45 plus the convex radius of 0.05 comes to 0.5, the outer size of
        // the raw scene's box. Changing one side without the other would make the two piles
        // differ.
        auto* boxShape = new hkpBoxShape(hkVector4(0.45f, 0.45f, 0.45f), 0.05f);
        // The end points are 1.2 apart with a radius of 0.4, the same capsule as
        // btCapsuleShape(0.4, 1.2) in the raw scene.
        auto* capsule = new hkpCapsuleShape(hkVector4(0, -0.6f, 0), hkVector4(0, 0.6f, 0), 0.4f);
        hkpRigidBodyCinfo ci;
        ci.m_shape = groundShape;
        ci.m_position.set(0, -1, 0);
        ci.m_motionType = hkpMotion::MOTION_FIXED;
        auto* ground = new hkpRigidBody(ci);
        world->addEntity(ground);
        ground->removeReference();
        // The same construction info goes on from the ground to the boxes, so whatever must differ
        // has to be set again here: the shape, the motion type and, in the loop, the position.
        ci.m_shape = boxShape;
        ci.m_motionType = hkpMotion::MOTION_BOX_INERTIA;
        for (int i = 0; i < kBoxes; ++i) {
            const btVector3 p = BoxPlace(i);
            ci.m_position.set(p.x(), p.y(), p.z());
            auto* b = new hkpRigidBody(ci);
            world->addEntity(b);
            b->removeReference();
            boxes.push_back(b);
        }
        for (int i = 0; i < kCharacters; ++i) {
            hkpCharacterRigidBodyCinfo cc;
            cc.m_shape = capsule;
            const btVector3 p = CharacterPlace(i);
            cc.m_position.set(p.x(), p.y(), p.z());
            auto* c = new hkpCharacterRigidBody(cc);
            world->addEntity(c->getRigidBody());
            // There is no removeReference here: the creation reference stays with the scene and is
            // dropped in the destructor.
            characters.push_back(c);
        }
        // The shapes are let go after the last body has been built from them, because the
        // construction infos were given plain pointers.
        groundShape->removeReference();
        boxShape->removeReference();
        capsule->removeReference();
    }
    ~KitScene() {
        for (hkpCharacterRigidBody* c : characters) {
            // The body leaves the world before its character is released, and the world itself
            // goes last.
            world->removeEntity(c->getRigidBody());
            c->removeReference();
        }
        world->removeReference();
    }
    // Walking and ray casts use the positions left by the previous step, and the world moves on
    // afterwards. RawScene::step keeps the same order, so the two hit counts can be compared.
    int step() {
        int hits = 0;
        for (hkpCharacterRigidBody* c : characters) {
            const hkVector4 p = c->getPosition();
            const btVector3 v = Walk(btVector3(p(0), p(1), p(2)), c->getLinearVelocity()(1));
            c->setLinearVelocity(hkVector4(v.x(), v.y(), v.z()), kDt);
            for (const btVector3& d : kRayDirs) {
                hkpWorldRayCastInput in;
                in.m_from = p;
                in.m_to.set(p(0) + d.x(), p(1) + d.y(), p(2) + d.z());
                hkpWorldRayCastOutput out;
                world->castRay(in, out);
                hits += out.hasHit();
            }
        }
        world->stepDeltaTime(kDt);
        return hits;
    }
};

// ---- raw Bullet ---------------------------------------------------------------------------------------
struct RawScene {
    // The order of the members matters: the world is built from the addresses of the four above
    // it, and members are destroyed in reverse, so the world goes before the parts it points to.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape groundShape{btVector3(100, 1, 100)};
    // Bullet counts the margin as part of a box's half extents, so 0.5 is already the outer size.
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    btCapsuleShape capsule{0.4f, 1.2f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btRigidBody*> characters;

    RawScene() {
        world.setGravity(btVector3(0, -9.8f, 0));
        groundShape.setMargin(0);
        boxShape.setMargin(0.05f);
        // A mass of 0 makes a static body in Bullet.
        add(0, &groundShape, btVector3(0, -1, 0));
        btVector3 inertia;
        // The boxes share one shape and one mass, so their inertia is worked out once: for a unit
        // cube of mass 1 it is 1/6 about each axis.
        boxShape.calculateLocalInertia(1, inertia);
        for (int i = 0; i < kBoxes; ++i)
            add(1, &boxShape, BoxPlace(i), inertia);
        for (int i = 0; i < kCharacters; ++i) {
            btRigidBody* c = add(100, &capsule, CharacterPlace(i), btVector3(1, 1, 1));
            // A factor of 0 stops the capsule from turning and so from falling over; the inertia
            // of (1, 1, 1) given above then has no effect.
            c->setAngularFactor(0);
            c->setFriction(0);
            // Setting a velocity does not wake a sleeping body in Bullet, so a walker that fell
            // asleep would stop for good.
            c->setActivationState(DISABLE_DEACTIVATION);
            characters.push_back(c);
        }
    }
    ~RawScene() {
        // This runs before the members are destroyed, so the world lets go of the bodies while
        // they still exist.
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // The vector owns the body and the world keeps a plain pointer to it. Growth of the vector
    // moves the owning pointers, not the bodies, so the returned pointer stays valid. With no
    // motion state, the start transform gives the body its place.
    btRigidBody* add(float mass, btCollisionShape* shape, const btVector3& p,
                     const btVector3& inertia = btVector3(0, 0, 0)) {
        btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
        ci.m_startWorldTransform.setOrigin(p);
        ci.m_friction = 0.5f;
        ci.m_restitution = 0.4f;
        ci.m_angularDamping = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(ci));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    int step() {
        int hits = 0;
        for (btRigidBody* c : characters) {
            const btVector3 p = c->getWorldTransform().getOrigin();
            c->setLinearVelocity(Walk(p, c->getLinearVelocity().y()));
            for (const btVector3& d : kRayDirs) {
                btCollisionWorld::ClosestRayResultCallback cb(p, p + d);
                world.rayTest(p, p + d, cb);
                hits += cb.hasHit();
            }
        }
        // With 0 substeps Bullet takes one step of exactly the time given, with no accumulator or
        // interpolation, to match one stepDeltaTime of the kit.
        world.stepSimulation(kDt, 0, kDt);
        return hits;
    }
};

template <class Scene> double Run(int& hits) {
    // The clock starts before the scene is built and is read before the scene is destroyed, so
    // building counts and tearing down does not.
    const auto t0 = Clock::now();
    Scene scene;
    for (int s = 0; s < kSteps; ++s)
        hits += scene.step();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_PhyskitVsBullet_Scene(benchmark::State& state) {
    double kit = 0, raw = 0;
    int kitHits = 0, rawHits = 0;
    for (auto _ : state) {
        kit += Run<KitScene>(kitHits);
        raw += Run<RawScene>(rawHits);
    }
    const double n = double(state.iterations());
    state.counters["kit_ms"] = kit / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = raw > 0 ? kit / raw : 0;
    // Hits per iteration show whether both sides did comparable work; a wide gap would make the
    // ratio meaningless.
    state.counters["kit_hits"] = kitHits / n;
    state.counters["raw_hits"] = rawHits / n;
}

// ---- rays alone, on the settled pile ------------------------------------------------------------------
constexpr int kRayBatch = 10000;

btVector3 RayFrom(int i) {
    // 37 and 91 share no factor with 200, so both coordinates go through all 200 steps of 0.1 from
    // -10 to 9.9. Ray 3 starts at x = 11.1 - 10 = 1.1 and z = 7.3 - 10 = -2.7. The pattern repeats
    // after 200 rays, so a batch passes over it 50 times.
    return btVector3(float(i * 37 % 200) * 0.1f - 10, 20, float(i * 91 % 200) * 0.1f - 10);
}

void BM_PhyskitVsBullet_Rays(benchmark::State& state) {
    KitScene kit;
    RawScene raw;
    for (int s = 0; s < kSteps; ++s) {
        // The worlds are stepped directly rather than through step(), so the characters are not
        // driven and no rays are cast while the pile settles.
        kit.world->stepDeltaTime(kDt);
        raw.world.stepSimulation(kDt, 0, kDt);
    }
    double kitTime = 0, rawTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRayBatch; ++i) {
            const btVector3 f = RayFrom(i);
            hkpWorldRayCastInput in;
            in.m_from.set(f.x(), f.y(), f.z());
            in.m_to.set(f.x(), -5, f.z());
            hkpWorldRayCastOutput out;
            kit.world->castRay(in, out);
            benchmark::DoNotOptimize(out.m_hitFraction);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kRayBatch; ++i) {
            const btVector3 f = RayFrom(i), t(f.x(), -5, f.z());
            btCollisionWorld::ClosestRayResultCallback cb(f, t);
            raw.world.rayTest(f, t, cb);
            benchmark::DoNotOptimize(cb.m_closestHitFraction);
        }
        auto t2 = Clock::now();
        kitTime += std::chrono::duration<double>(t1 - t0).count();
        rawTime += std::chrono::duration<double>(t2 - t1).count();
    }
    const double rays = double(state.iterations()) * kRayBatch;
    state.counters["kit_rays_per_s"] = rays / kitTime;
    state.counters["raw_rays_per_s"] = rays / rawTime;
    // This is a ratio of times, not of the two rates above: over 1 means the kit is the slower
    // one.
    state.counters["ratio"] = kitTime / rawTime;
}
} // namespace

BENCHMARK(BM_PhyskitVsBullet_Scene)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PhyskitVsBullet_Rays)->Unit(benchmark::kMillisecond);
