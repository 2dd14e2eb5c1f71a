// Small scenes for the physics kit tests: a world at 60 steps a second and bodies made in one line.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/physkit/physkit.h"

namespace physkit_test {

// Builds a small physics world, fills it with bodies in single calls and advances it in equal
// steps of a sixtieth of a second. The box and sphere helpers make a shape, pass it through
// AddBody and release it, so the pointer they return is borrowed from the world. A test that
// removes a body and still reads it must add a reference first. The world from NewWorld belongs to
// the test, which releases it last.
constexpr hkReal kStep = 1.0f / 60;

// Collects what the kit reports while it lives.
struct ReportCapture {
    std::vector<std::string> messages;
    // The kit is handed this object's address, so a capture must stay in place, uncopied, until it
    // is destroyed.
    ReportCapture() { hkSetErrorReport(&Add, this); }
    ~ReportCapture() { hkSetErrorReport(nullptr, nullptr); }
    static void Add(const char* m, void* self) { static_cast<ReportCapture*>(self)->messages.push_back(m); }
};

inline hkpWorld* NewWorld(hkReal gravityY = -9.8f) {
    hkpWorldCinfo info;
    info.setBroadPhaseWorldSize(5000);
    info.m_gravity.set(0, gravityY, 0);
    info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
    return new hkpWorld(info, 70100);
}

// A body in the world; the world holds the only reference.
inline hkpRigidBody* AddBody(hkpWorld* world, const hkpShape* shape, const hkVector4& pos,
                             hkpMotion::MotionType motion = hkpMotion::MOTION_DYNAMIC, hkReal mass = 1,
                             hkUint32 filterInfo = 0) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position = pos;
    ci.m_motionType = motion;
    ci.m_mass = mass;
    ci.m_collisionFilterInfo = filterInfo;
    auto* body = new hkpRigidBody(ci);
    // Set before addEntity, so the body enters the world with its filter value already in place.
    body->getCollidable()->setCollisionFilterInfo(filterInfo);
    world->addEntity(body);
    // Must follow addEntity: dropping the creating reference earlier would destroy the body.
    body->removeReference();
    return body;
}

inline hkpRigidBody* AddBox(hkpWorld* world, const hkVector4& pos, const hkVector4& half,
                            hkpMotion::MotionType motion = hkpMotion::MOTION_DYNAMIC, hkReal mass = 1,
                            hkUint32 filterInfo = 0) {
    // The 0.01 radius adds to the half size: a box of half 0.5 at y = 2 has its top at 2.51.
    auto* shape = new hkpBoxShape(half, 0.01f);
    hkpRigidBody* body = AddBody(world, shape, pos, motion, mass, filterInfo);
    shape->removeReference();
    return body;
}

inline hkpRigidBody* AddSphere(hkpWorld* world, const hkVector4& pos, hkReal radius,
                               hkpMotion::MotionType motion = hkpMotion::MOTION_DYNAMIC, hkReal mass = 1,
                               hkUint32 filterInfo = 0) {
    auto* shape = new hkpSphereShape(radius);
    hkpRigidBody* body = AddBody(world, shape, pos, motion, mass, filterInfo);
    shape->removeReference();
    return body;
}

// A fixed floor whose top is at y = 0.
inline hkpRigidBody* AddGround(hkpWorld* world, hkUint32 filterInfo = 0) {
    return AddBox(world, hkVector4(0, -1, 0), hkVector4(50, 1, 50), hkpMotion::MOTION_FIXED, 1, filterInfo);
}

inline void Step(hkpWorld* world, int steps) {
    for (int i = 0; i < steps; ++i)
        world->stepDeltaTime(kStep);
}

// The engine's group filter: same non-zero group never collides, else layer bit tests.
struct LayerFilter : hkpCollisionFilter {
    // One row per layer, one bit per other layer; a set bit lets the pair collide.
    hkUint64 mask[64] = {};
    LayerFilter() {
        for (auto& m : mask)
            m = ~hkUint64(0);
    }
    // Clears both directions so test gives the same answer in either order. Layers must be 0 to
    // 63.
    void disable(int a, int b) {
        mask[a] &= ~(hkUint64(1) << b);
        mask[b] &= ~(hkUint64(1) << a);
    }
    // The high 16 bits are the group and the low 6 the layer: 0x20001 is group 2, layer 1. Group 0
    // skips the first check, so such bodies depend on layers alone.
    bool test(hkUint32 a, hkUint32 b) const {
        if ((a >> 16) != 0 && (a >> 16) == (b >> 16)) return false;
        return (mask[a & 63] >> (b & 63)) & 1;
    }
    bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return test(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
    }
    bool isCollisionEnabled(const hkpWorldRayCastInput& in, const hkpCollidable& c) const override {
        return test(in.m_filterInfo, c.getCollisionFilterInfo());
    }
};

} // namespace physkit_test
