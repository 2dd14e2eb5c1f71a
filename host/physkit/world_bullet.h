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
    hkArray<hkpWorldObject*> m_inside;    // by serial
    const hkpShape* m_bounding = nullptr; // a list child's bounding shape; null: the object's whole shape
};

// Two bodies touching after a step (for collision added and removed events); references held.
struct hkpTouch {
    hkUint64 m_key; // serials, lower first
    hkpRigidBody* m_a;
    hkpRigidBody* m_b;
};

// The persistent manifolds of each object after the last step (dispatcher indices, in dispatcher
// order), built on first use; an entry is trusted only while the dispatcher still holds that manifold
// at that index, so a body removed since (its manifolds released) makes the index be built again.
struct hkpManifoldIndex {
    struct Entry {
        const btCollisionObject* object;
        int index;
        const btPersistentManifold* manifold;
    };
    hkUint64 step = ~hkUint64(0);
    hkArray<Entry> entries; // by object, then index
};

struct hkpWorldBullet {
    HK_DECLARE_CLASS_ALLOCATOR
    hkpWorldBullet() : config(Pools()), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {}

    // Bullet's default pools (4096 manifolds and 4096 algorithms, some 5 MB written through at once)
    // made each world's creation a hitch; past these smaller pools the dispatcher takes blocks from
    // the kit's allocator.
    static btDefaultCollisionConstructionInfo Pools() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    hkpPairFilter pairFilter;
    hkArray<hkpPendingContact> pending;
    hkArray<hkpTouch> touching; // by key
    hkArray<hkpBvWatch> bvWatches;
    hkUint64 steps = 0; // Bullet steps taken
    hkpManifoldIndex manifolds;
    int added = 0; // objects added to the broad phase since its trees were last rebuilt
};

// The rebuild compares the volumes of merged boxes (the product of their edges): a box that is not
// finite or reaches past 1e12 m (only damaged data puts one there) makes them infinite or NaN, the
// rebuild then finds no pair to merge and crashes; a tree holding one is left to Bullet's own
// step-by-step balancing.
inline bool BroadPhaseTreeInReach(const btDbvt& tree) {
    struct Check : btDbvt::ICollide {
        bool inReach = true;
        void Process(const btDbvtNode* leaf) override {
            const btVector3 mn = leaf->volume.Mins(), mx = leaf->volume.Maxs();
            for (int i = 0; i < 3; ++i)
                if (!(mn[i] >= -1e12f && mx[i] <= 1e12f && mn[i] <= mx[i])) inReach = false;
        }
    } check;
    if (tree.m_root) btDbvt::enumLeaves(tree.m_root, check);
    return check.inReach;
}

// The broad phase's trees are built one insertion at a time (a world's bodies as it loads, a crowd's
// phantoms) and only a few of their nodes are rebalanced at each step, so a tree stays lopsided for
// many frames and every ray walks it; before a query they are rebuilt whole once the objects added
// since make a quarter of them.
inline void BalanceBroadPhase(hkpWorldBullet& b) {
    const int leaves = b.broadphase.m_sets[0].m_leaves + b.broadphase.m_sets[1].m_leaves;
    if (b.added < 8 || b.added * 4 < leaves) return;
    b.added = 0;
    if (!BroadPhaseTreeInReach(b.broadphase.m_sets[0]) || !BroadPhaseTreeInReach(b.broadphase.m_sets[1])) return;
    b.broadphase.optimize();
}

inline hkpWorldObject* KitObject(const btCollisionObject* o) {
    return o ? static_cast<hkpWorldObject*>(o->getUserPointer()) : nullptr;
}

// The bounding-volume shape with a phantom-callback child, if the object's shape is one.
hkpPhantomCallbackShape* BvCallbackOf(const hkpWorldObject* o);

// The one convex shape under an object's shape (through single-child compounds) and its transform
// relative to the object; null when the shape is not one convex piece.
inline const btConvexShape* SingleConvex(const btCollisionShape* shape, btTransform& local) {
    local.setIdentity();
    for (int depth = 0; shape && depth < 4; ++depth) {
        if (shape->isConvex()) return static_cast<const btConvexShape*>(shape);
        if (!shape->isCompound()) return nullptr;
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (compound->getNumChildShapes() != 1) return nullptr;
        local = local * compound->getChildTransform(0);
        shape = compound->getChildShape(0);
    }
    return nullptr;
}
