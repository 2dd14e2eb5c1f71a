// Physics kit: the character body.
#include "host/physkit/hk_character.h"

#include <algorithm>
#include <cmath>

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
// The closest point of triangle abc to p.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c) {
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The body's lowest sphere (all of a sphere, the lower cap of a capsule standing along up). Moved down,
// a body of that shape meets a surface it approaches (normal within 90 degrees of up) with that sphere
// first, so its closest points to such surfaces are the sphere's.
struct LowSphere {
    btVector3 center;
    btScalar radius;
};
bool LowSphereOf(const btCollisionObject* self, const btVector3& up, LowSphere* out) {
    btTransform local;
    const btConvexShape* shape = SingleConvex(self->getCollisionShape(), local);
    if (!shape) return false;
    const btTransform at = self->getWorldTransform() * local;
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        *out = {at.getOrigin(), static_cast<const btSphereShape*>(shape)->getRadius()};
        return true;
    }
    if (shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) return false;
    const auto* capsule = static_cast<const btCapsuleShape*>(shape);
    btVector3 axis(0, 0, 0);
    axis[capsule->getUpAxis()] = capsule->getHalfHeight();
    const btVector3 half = at.getBasis() * axis;
    const btScalar along = half.dot(up);
    if (std::fabs(along) < btScalar(0.999) * half.length()) return false; // not standing along up
    *out = {at.getOrigin() - (along > 0 ? half : -half), capsule->getRadius()};
    return true;
}

// Triangles of a soup (its radius around them) near the low sphere, reported as closest points are.
struct SoupBelow : btTriangleCallback {
    ClosestBelow* closest;
    const btCollisionObject* other;
    btTransform toWorld;
    btVector3 center; // in the soup's space
    btScalar radius, margin;
    void processTriangle(btVector3* t, int, int) override {
        const btVector3 p = ClosestOnTriangle(center, t[0], t[1], t[2]);
        btVector3 d = center - p;
        const btScalar len = d.length();
        const btScalar distance = len - radius - margin;
        if (distance > closest->distance) return;
        if (len > SIMD_EPSILON && distance >= 0) {
            d /= len;
        } else {
            // Touching or sunk in: the face's own normal, on the sphere's side (the way from an edge
            // to a centre that has sunk in tells nothing of the surface).
            btVector3 face = (t[1] - t[0]).cross(t[2] - t[0]);
            if (face.length2() <= SIMD_EPSILON) return;
            face.normalize();
            d = face.dot(center - t[0]) < 0 ? -face : face;
        }
        const btVector3 n = toWorld.getBasis() * d; // from the ground to us
        const btScalar cosUp = n.dot(closest->q->up);
        if (cosUp <= ClosestBelow::kApproaches) return;
        const btScalar gap = std::max(btScalar(0), distance) / cosUp;
        if (gap > closest->distance) return;
        closest->q->add(other, n, toWorld * (p + d * margin), gap);
    }
};

// An object whose shape is triangle soups only (alone or in a compound): its triangles near the low
// sphere, without a pair test per triangle. False, having reported nothing, for any other shape.
bool SoupsBelow(const btCollisionShape* shape, const btTransform& at, const btCollisionObject* other,
                const LowSphere& low, ClosestBelow& closest, int depth = 0) {
    if (shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (depth > 3) return false;
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            if (!compound->getChildShape(i)->isConcave()) return false;
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            SoupsBelow(compound->getChildShape(i), at * compound->getChildTransform(i), other, low, closest,
                       depth + 1);
        return true;
    }
    if (!shape->isConcave()) return false;
    SoupBelow soup;
    soup.closest = &closest;
    soup.other = other;
    soup.toWorld = at;
    soup.center = at.invXform(low.center);
    soup.radius = low.radius;
    soup.margin = shape->getMargin();
    const btScalar reach = low.radius + soup.margin + closest.distance;
    const btVector3 r(reach, reach, reach);
    static_cast<const btConcaveShape*>(shape)->processAllTriangles(&soup, soup.center - r, soup.center + r);
    return true;
}

// Each object the box overlaps, asked for its closest points (the pair test leaves the broadphase and
// the world's manifolds as they are); triangle soups under a round-bottomed body take the quick way.
struct BelowBox : btBroadphaseAabbCallback {
    btCollisionWorld* world;
    btCollisionObject* self;
    ClosestBelow* closest;
    const LowSphere* low; // null: every object takes the pair test
    bool process(const btBroadphaseProxy* proxy) override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!closest->q->accepts(o)) return true;
        if (low && SoupsBelow(o->getCollisionShape(), o->getWorldTransform(), o, *low, *closest)) return true;
        world->contactPairTest(self, o, *closest);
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
    LowSphere low;
    BelowBox box;
    box.world = &world;
    box.self = self;
    box.closest = &closest;
    box.low = LowSphereOf(self, q->up, &low) ? &low : nullptr;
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
