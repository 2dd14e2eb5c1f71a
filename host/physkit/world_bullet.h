// Physics kit internals: the Bullet objects behind one world and the state the world keeps per step.
#pragma once
#include "host/physkit/bt_bridge.h"
#include "host/physkit/hk_world.h"

// Pairs that make contacts: kit bodies only (phantoms and bounding-volume shapes report overlaps
// instead), not two fixed or keyframed bodies, and only what the world's filter lets through.
struct hkpPairFilter : btOverlapFilterCallback {
    hkpWorld* m_world = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

struct hkpPendingContact {
    hkpRigidBody* m_a;
    hkpRigidBody* m_b;
    hkContactPoint m_point;
    hkReal m_projectedVelocity;
};

// An object whose bounding-volume shape reports enter and leave, with the objects inside it.
struct hkpBvWatch {
    hkpWorldObject* m_object;
    hkpPhantomCallbackShape* m_callback;
    hkArray<hkpWorldObject*> m_inside; // by serial
};

struct hkpWorldBullet {
    HK_DECLARE_CLASS_ALLOCATOR
    hkpWorldBullet() : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {}

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    hkpPairFilter pairFilter;
    hkArray<hkpPendingContact> pending;
    hkArray<hkpBvWatch> bvWatches;
};

inline hkpWorldObject* KitObject(const btCollisionObject* o) {
    return o ? static_cast<hkpWorldObject*>(o->getUserPointer()) : nullptr;
}

// The bounding-volume shape with a phantom-callback child, if the object's shape is one.
hkpPhantomCallbackShape* BvCallbackOf(const hkpWorldObject* o);
