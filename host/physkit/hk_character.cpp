// Physics kit: the character body.
#include "host/physkit/hk_character.h"

#include <algorithm>

#include "host/physkit/world_bullet.h"

namespace {
struct SupportQuery {
    const hkpRigidBody* self;
    const hkpWorld* world;
    btVector3 up;
    btScalar cosMaxSlope;
    int points = 0, supporting = 0;
    btVector3 normalSum{0, 0, 0};
    btVector3 velocity{0, 0, 0};
    btScalar closest = SIMD_INFINITY;
    bool dynamicGround = false;

    bool accepts(const btCollisionObject* object) const {
        const hkpWorldObject* o = KitObject(object);
        return o && o != self && o->getCollidable()->getType() == HK_BROADPHASE_HANDLE_ENTITY &&
               !BvCallbackOf(o) && world->filterPair(*self->getCollidable(), *o->getCollidable());
    }
    void add(const btCollisionObject* other, const btVector3& n, const btVector3& p, btScalar distance) {
        ++points;
        if (n.dot(up) < cosMaxSlope) return;
        ++supporting;
        normalSum += n;
        closest = std::min(closest, distance);
        if (const btRigidBody* rb = btRigidBody::upcast(other)) {
            velocity = rb->getVelocityInLocalPoint(p - rb->getCenterOfMassPosition());
            dynamicGround = !rb->isStaticOrKinematicObject();
        }
    }
};
// Ground a little below: the closest points, within the support distance, of what the body's box lowered
// by that distance overlaps. A point counts as the body moved straight down would meet it: its gap along
// up is its distance over the cosine of its normal to up (touching points have none); surfaces that
// moving down does not approach are left out.
struct ClosestBelow : btCollisionWorld::ContactResultCallback {
    SupportQuery* q;
    const btCollisionObject* self;
    btScalar distance;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const bool selfFirst = w0->getCollisionObject() == self;
        const btVector3 n = selfFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB; // from the ground to us
        const btScalar cosUp = n.dot(q->up);
        if (cosUp <= kApproaches) return 0;
        const btScalar gap = std::max(btScalar(0), cp.getDistance()) / cosUp;
        if (gap > distance) return 0;
        q->add(selfFirst ? w1->getCollisionObject() : w0->getCollisionObject(), n,
               selfFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA(), gap);
        return 0;
    }
    static constexpr btScalar kApproaches = 1e-3f;
};
// Each object the box overlaps, asked for its closest points (the pair test leaves the broadphase and
// the world's manifolds as they are).
struct BelowBox : btBroadphaseAabbCallback {
    btCollisionWorld* world;
    btCollisionObject* self;
    ClosestBelow* closest;
    bool process(const btBroadphaseProxy* proxy) override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (closest->q->accepts(o)) world->contactPairTest(self, o, *closest);
        return true;
    }
};
using ManifoldEntry = hkpManifoldIndex::Entry;
using ManifoldRange = std::pair<const ManifoldEntry*, const ManifoldEntry*>;

ManifoldRange FindManifolds(const hkpManifoldIndex& index, const btCollisionObject* object) {
    const ManifoldEntry* begin = index.entries.data();
    const ManifoldEntry* end = begin + index.entries.size();
    const ManifoldEntry* lo = std::lower_bound(
        begin, end, object, [](const ManifoldEntry& e, const btCollisionObject* o) { return e.object < o; });
    const ManifoldEntry* hi = lo;
    while (hi != end && hi->object == object)
        ++hi;
    return {lo, hi};
}

bool StillHeld(btDispatcher& dispatcher, ManifoldRange r) {
    for (const ManifoldEntry* e = r.first; e != r.second; ++e)
        if (e->index >= dispatcher.getNumManifolds() ||
            dispatcher.getInternalManifoldPointer()[e->index] != e->manifold)
            return false;
    return true;
}

// The manifolds the last step left for an object. The world's index is built again after each step
// and when a manifold it names has gone (a body removed since, by a callback or by the caller).
ManifoldRange ManifoldsOf(hkpWorldBullet& w, const btCollisionObject* object) {
    hkpManifoldIndex& index = w.manifolds;
    btDispatcher& dispatcher = *w.world.getDispatcher();
    if (index.step == w.steps) {
        const ManifoldRange r = FindManifolds(index, object);
        if (StillHeld(dispatcher, r)) return r;
    }
    index.entries.clear();
    btPersistentManifold* const* all = dispatcher.getInternalManifoldPointer();
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold* m = all[i];
        index.entries.push_back({m->getBody0(), i, m});
        index.entries.push_back({m->getBody1(), i, m});
    }
    std::sort(index.entries.begin(), index.entries.end(), [](const ManifoldEntry& a, const ManifoldEntry& b) {
        return a.object != b.object ? a.object < b.object : a.index < b.index;
    });
    index.step = w.steps;
    return FindManifolds(index, object);
}

// The points the world step found between the body and what it touches.
void AddManifoldPoints(hkpWorldBullet& w, const btCollisionObject* self, SupportQuery& q, btScalar distance) {
    const ManifoldRange r = ManifoldsOf(w, self);
    for (const ManifoldEntry* e = r.first; e != r.second; ++e) {
        const btPersistentManifold* m = e->manifold;
        const bool selfFirst = m->getBody0() == self;
        const btCollisionObject* other = selfFirst ? m->getBody1() : m->getBody0();
        if (!q.accepts(other)) continue;
        for (int i = 0; i < m->getNumContacts(); ++i) {
            const btManifoldPoint& cp = m->getContactPoint(i);
            if (cp.getDistance() > distance) continue;
            const btVector3 n = selfFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB; // from the ground to us
            q.add(other, n, selfFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA(), cp.getDistance());
        }
    }
}
} // namespace

void hkpCharacterRigidBody::probeBelow(void* query) const {
    auto* q = static_cast<SupportQuery*>(query);
    btCollisionObject* self = m_body->getBulletObject();
    btCollisionWorld& world = *m_body->getWorld()->getBulletWorld();
    btVector3 lo, hi;
    self->getCollisionShape()->getAabb(self->getWorldTransform(), lo, hi);
    const btVector3 down = toBt(m_up) * -m_supportDistance;
    lo.setMin(lo + down);
    hi.setMax(hi + down);
    ClosestBelow closest;
    closest.q = q;
    closest.self = self;
    closest.distance = m_supportDistance;
    closest.m_closestDistanceThreshold = m_supportDistance;
    BelowBox box;
    box.world = &world;
    box.self = self;
    box.closest = &closest;
    world.getBroadphase()->aabbTest(lo, hi, box);
}

hkpCharacterRigidBody::hkpCharacterRigidBody(const hkpCharacterRigidBodyCinfo& info)
    : m_up(info.m_up), m_cosMaxSlope(std::cos(info.m_maxSlope)), m_supportDistance(info.m_supportDistance),
      m_hardSupportDistance(info.m_hardSupportDistance), m_maxLinearVelocity(info.m_maxLinearVelocity) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = info.m_shape;
    ci.m_collisionFilterInfo = info.m_collisionFilterInfo;
    ci.m_position = info.m_position;
    ci.m_rotation = info.m_rotation;
    ci.m_mass = info.m_mass;
    ci.m_friction = info.m_friction;
    ci.m_restitution = 0;
    ci.m_maxLinearVelocity = info.m_maxLinearVelocity;
    ci.m_motionType = hkpMotion::MOTION_DYNAMIC;
    ci.m_enableDeactivation = false;
    ci.m_qualityType = HK_COLLIDABLE_QUALITY_CHARACTER;
    ci.m_angularDamping = 0;
    m_body = new hkpRigidBody(ci);
    m_body->getCollidable()->setCollisionFilterInfo(info.m_collisionFilterInfo);
    // It never turns: zero inverse inertia.
    hkMatrix3 none;
    none.setZero();
    m_body->setInertiaInvLocal(none);
    if (!m_up.isOk3() || m_up.length3() < 1e-6f) m_up.set(0, 1, 0);
    m_up.setMul4(1 / m_up.length3(), m_up);
}

hkpCharacterRigidBody::~hkpCharacterRigidBody() {
    m_body->removeReference();
}

void hkpCharacterRigidBody::checkSupport(const hkStepInfo&, hkpSurfaceInfo& ground) const {
    ground = hkpSurfaceInfo();
    m_stickDistance = 0;
    hkpWorld* world = m_body->getWorld();
    if (!world) return;
    SupportQuery q;
    q.self = m_body;
    q.world = world;
    q.up = toBt(m_up);
    q.cosMaxSlope = m_cosMaxSlope;
    // What the step found touching; the ground a little below only when none of it bears the body.
    AddManifoldPoints(*world->bullet(), m_body->getBulletObject(), q, m_supportDistance);
    if (q.supporting == 0) probeBelow(&q);
    if (q.points == 0) return;
    if (q.supporting == 0) {
        ground.m_supportedState = hkpSurfaceInfo::SLIDING;
        return;
    }
    ground.m_supportedState = hkpSurfaceInfo::SUPPORTED;
    ground.m_surfaceNormal = toHk(q.normalSum.normalized());
    ground.m_surfaceVelocity = toHk(q.velocity);
    ground.m_surfaceDistanceExcess = q.closest - m_hardSupportDistance;
    ground.m_surfaceIsDynamic = q.dynamicGround;
    if (m_hardSupportDistance >= 0) m_stickDistance = std::max(0.0f, q.closest);
}

void hkpCharacterRigidBody::setLinearVelocity(const hkVector4& newVel, hkReal timestep) {
    if (!newVel.isOk3()) return hkReportError("physics kit: character velocity not finite; refused");
    hkVector4 v = newVel;
    const hkReal stick = m_stickDistance;
    m_stickDistance = 0;
    if (stick > 0 && timestep > 0 && v.dot3(m_up) <= 0) {
        hkVector4 down;
        down.setMul4(-stick / timestep, m_up);
        v.setAdd4(v, down);
    }
    const hkReal len = v.length3();
    if (len > m_maxLinearVelocity) v.setMul4(m_maxLinearVelocity / len, v);
    m_body->setLinearVelocity(v);
}
