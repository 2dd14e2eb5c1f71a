// Physics kit: the character body.
#include "host/physkit/hk_character.h"

#include "host/physkit/world_bullet.h"

namespace {
struct SupportQuery : btCollisionWorld::ContactResultCallback {
    const hkpRigidBody* self;
    const hkpWorld* world;
    btVector3 up;
    btScalar cosMaxSlope;
    int points = 0, supporting = 0;
    btVector3 normalSum{0, 0, 0};
    btVector3 velocity{0, 0, 0};
    btScalar closest = SIMD_INFINITY;
    bool dynamicGround = false;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const hkpWorldObject* o = KitObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return o && o != self && o->getCollidable()->getType() == HK_BROADPHASE_HANDLE_ENTITY &&
               !BvCallbackOf(o) && world->filterPair(*self->getCollidable(), *o->getCollidable());
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const bool selfFirst = KitObject(w0->getCollisionObject()) == self;
        const btCollisionObject* other = selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const btVector3 n = selfFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB; // from the ground to us
        add(other, n, selfFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA(), cp.getDistance());
        return 0;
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
// Ground a little below: the shape swept down by the support distance.
struct SweepDown : btCollisionWorld::ConvexResultCallback {
    SupportQuery* q;
    btScalar distance;
    bool needsCollision(btBroadphaseProxy* proxy) const override { return q->needsCollision(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        const btVector3 n = normalInWorld
                                ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        q->add(r.m_hitCollisionObject, n, r.m_hitPointLocal, r.m_hitFraction * distance);
        return 1;
    }
};
} // namespace

void hkpCharacterRigidBody::sweepDown(void* query) const {
    auto* q = static_cast<SupportQuery*>(query);
    btTransform local;
    const btConvexShape* shape = SingleConvex(m_body->getBulletObject()->getCollisionShape(), local);
    if (!shape) return;
    SweepDown cb;
    cb.q = q;
    cb.distance = m_supportDistance;
    const btTransform from = m_body->getBulletObject()->getWorldTransform() * local;
    btTransform to = from;
    to.setOrigin(from.getOrigin() - toBt(m_up) * m_supportDistance);
    m_body->getWorld()->getBulletWorld()->convexSweepTest(static_cast<const btConvexShape*>(shape), from, to,
                                                          cb);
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
    q.m_closestDistanceThreshold = m_supportDistance;
    world->getBulletWorld()->contactTest(m_body->getBulletObject(), q);
    if (q.points == 0) sweepDown(&q);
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
