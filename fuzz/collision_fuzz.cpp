// Collision blocks over arbitrary bytes: a block that passes its check becomes a physics shape, which
// is placed as a fixed body in a small world; a ball falls onto it for a few steps and rays are cast
// down through it, so that every point and triangle of the shape is read. Each input is a heap buffer
// of exactly its size, so any read past it is caught.
#include <cstddef>
#include <cstdint>

#include "core/havok_data.h"
#include "physics/havok_physics.h"
#include "fuzz/engine_input.h"

namespace {

void Exercise(hkpShape* shape) {
    static hkpWorld* world = [] {
        hkSetErrorReport([](const char*, void*) {}, nullptr);
        hkpWorldCinfo info;
        info.setBroadPhaseWorldSize(5000);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
        return new hkpWorld(info, 70100);
    }();
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_motionType = hkpMotion::MOTION_FIXED;
    auto* fixed = new hkpRigidBody(ci);
    world->addEntity(fixed);
    auto* sphere = new hkpSphereShape(0.5f);
    ci.m_shape = sphere;
    ci.m_motionType = hkpMotion::MOTION_DYNAMIC;
    ci.m_position.set(0, 2, 0);
    auto* ball = new hkpRigidBody(ci);
    world->addEntity(ball);
    for (int i = 0; i < 3; ++i)
        world->stepDeltaTime(1.0f / 60);
    for (int i = 0; i < 5; ++i) {
        hkpWorldRayCastInput in;
        in.m_from.set(hkReal(i - 2), 50, hkReal(2 - i));
        in.m_to.set(hkReal(i - 2), -50, hkReal(2 - i));
        hkpWorldRayCastOutput out;
        world->castRay(in, out);
    }
    world->removeEntity(ball);
    world->removeEntity(fixed);
    ball->removeReference();
    fixed->removeReference();
    sphere->removeReference();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineInput in(data, size);
    if (!in.Bytes()) return 0;
    if (!HavokData_Fix(in.Bytes(), in.Size(), "fuzz")) return 0;
    hkVector4 com;
    hkMatrix3 inertia;
    if (hkpShape* shape = HavokPhysics::CreateShapeFromStream(in.Bytes(), &com, &inertia)) {
        Exercise(shape);
        shape->removeReference();
    }
    return 0;
}
