// Physics kit: rigid bodies over Bullet rigid bodies.
//
// Bullet's body frame is the centre of mass; the kit's position is the body origin. A body with a
// centre-of-mass offset places its shape in a compound shifted by -com, and the pose accessors add
// or remove the rotated offset.
#include "host/physkit/hk_body.h"

#include <algorithm>

#include "host/physkit/bt_bridge.h"
#include "host/physkit/hk_world.h"

namespace {
bool Finite(const hkVector4& v) {
    return v.isOk3();
}

// True means the vector is bad and has been reported, so callers can return or substitute at once.
// The fourth component is not looked at.
bool Refused(const char* what, const hkVector4& v) {
    if (Finite(v)) return false;
    hkReportError("physics kit: %s (%g, %g, %g) not finite; refused", what, double(v(0)), double(v(1)),
                  double(v(2)));
    return true;
}

// An impulse that leaves the body a velocity whose size is no number (one of finite numbers too great
// for the body among them: the step measures it) is undone and refused.
template <class Apply> void ApplyImpulse(btRigidBody* b, const char* what, Apply apply) {
    // Both velocities are saved because an impulse at a point changes the spin as well as the
    // linear motion.
    const btVector3 v = b->getLinearVelocity(), w = b->getAngularVelocity();
    apply();
    // The squared length is tested, not the components: in single precision a speed of 1e20 is
    // finite, but its square overflows and the impulse is undone.
    if (std::isfinite(b->getLinearVelocity().length2()) && std::isfinite(b->getAngularVelocity().length2()))
        return;
    b->setLinearVelocity(v);
    b->setAngularVelocity(w);
    hkReportError("physics kit: %s leaves the body no velocity that is a number; refused", what);
}

// Thin-box and character motions count as dynamic too: they get mass, gravity and impulses like
// the rest.
bool IsDynamic(hkpMotion::MotionType t) {
    return t != hkpMotion::MOTION_KEYFRAMED && t != hkpMotion::MOTION_FIXED;
}
} // namespace

// A zero diagonal fails the body constructor's positive test, which is what makes it derive the
// inertia from the shape.
hkpRigidBodyCinfo::hkpRigidBodyCinfo() {
    m_inertiaTensor.setZero();
}

// The three values belong together, since the tensor was worked out for this mass. The body later
// reads only the tensor's diagonal.
void hkpRigidBodyCinfo::setMassProperties(const hkpMassProperties& mp) {
    m_mass = mp.m_mass;
    m_centerOfMass = mp.m_centerOfMass;
    m_inertiaTensor = mp.m_inertiaTensor;
}

hkpEntity::~hkpEntity() = default;

// Null is turned away because a null slot in this list stands for a removed listener. The pointer
// is stored without taking a reference.
void hkpEntity::addContactListener(hkpContactListener* listener) {
    if (!listener) return;
    if (std::find(m_contactListeners.begin(), m_contactListeners.end(), listener) != m_contactListeners.end())
        return;
    m_contactListeners.push_back(listener);
    // Bullet raises its contact-added callback only for objects with this flag. configureBullet
    // keeps the flag when the motion type changes, and removing a listener does not clear it.
    m_bt->setCollisionFlags(m_bt->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

void hkpEntity::addEntityActivationListener(hkpEntityActivationListener* listener) {
    if (!listener) return;
    if (std::find(m_activationListeners.begin(), m_activationListeners.end(), listener) !=
        m_activationListeners.end())
        return;
    // One flag serves the whole list, so only the first listener sets it. Setting it again for a
    // later one would hide a change the earlier listeners have yet to hear of.
    if (m_activationListeners.empty()) m_heardActive = isActive();
    m_activationListeners.push_back(listener);
}

// Erases at once, unlike the contact list, so indices and iterators into the list do not survive
// this call.
void hkpEntity::removeEntityActivationListener(hkpEntityActivationListener* listener) {
    auto it = std::find(m_activationListeners.begin(), m_activationListeners.end(), listener);
    if (it != m_activationListeners.end()) m_activationListeners.erase(it);
}

void hkpEntity::removeContactListener(hkpContactListener* listener) {
    auto it = std::find(m_contactListeners.begin(), m_contactListeners.end(), listener);
    // The slot is emptied, not erased, so a loop over the list stays valid when a listener removes
    // itself from inside its callback. Readers must skip nulls.
    if (it != m_contactListeners.end()) *it = nullptr;
}

// Unusable fields are replaced, so construction still yields a working body. The order counts:
// shape and inertia come before the Bullet body, configureBullet needs that body, and velocities
// follow because configuring a fixed body clears them.
hkpRigidBody::hkpRigidBody(const hkpRigidBodyCinfo& info)
    : hkpEntity(info.m_shape), m_shape(info.m_shape), m_motionType(info.m_motionType), m_mass(info.m_mass),
      m_centerOfMass(info.m_centerOfMass), m_inertiaLock(1, 1, 1), m_gravityFactor(info.m_gravityFactor),
      m_maxLinearVelocity(info.m_maxLinearVelocity),
      m_deactivation(info.m_enableDeactivation &&
                     info.m_solverDeactivation != hkpRigidBodyCinfo::SOLVER_DEACTIVATION_OFF),
      m_quality(info.m_qualityType) {
    m_collidable.m_filterInfo = info.m_collisionFilterInfo;
    // Held until the destructor, so the caller may drop its own reference after construction.
    if (m_shape) m_shape->addReference();
    if (m_motionType <= hkpMotion::MOTION_INVALID || m_motionType >= hkpMotion::MOTION_MAX_ID) {
        hkReportError("physics kit: motion type %d unknown; the body is fixed", int(m_motionType));
        m_motionType = hkpMotion::MOTION_FIXED;
    }
    // Fixed and keyframed bodies get the 1 without a report. m_mass must stay positive for them
    // too, as setMass divides by it and a later switch to dynamic uses it.
    if (!std::isfinite(m_mass) || m_mass <= 0) {
        if (IsDynamic(m_motionType))
            hkReportError("physics kit: body mass %g not positive; taken as 1", double(m_mass));
        m_mass = 1;
    }
    if (!Finite(m_centerOfMass)) m_centerOfMass.setZero4();
    btCollisionShape* shape = m_shape ? m_shape->getBulletShape() : nullptr;
    if (!shape) {
        hkReportError("physics kit: rigid body without a shape; it collides with nothing");
        // One empty shape is shared by all such bodies and outlives them; the destructor frees
        // only m_comShape.
        static btEmptyShape none;
        shape = &none;
    }
    const btVector3 com = toBt(m_centerOfMass);
    if (!com.fuzzyZero()) {
        m_comShape = new btCompoundShape(false, 1);
        // With a centre of mass at (0, 1, 0) the child sits at (0, -1, 0), so the shape stays put
        // relative to the body origin while Bullet's origin is the mass centre.
        m_comShape->addChildShape(btTransform(btQuaternion::getIdentity(), -com), shape);
        shape = m_comShape;
    }
    // Inertia: the given tensor's diagonal, else the shape's for the mass.
    btVector3 inertia(info.m_inertiaTensor(0, 0), info.m_inertiaTensor(1, 1), info.m_inertiaTensor(2, 2));
    // Written as a negated "all positive" so that NaN, which fails each comparison, also leads to
    // the fallback.
    if (!(inertia.x() > 0 && inertia.y() > 0 && inertia.z() > 0) || !finite3(inertia)) {
        inertia.setValue(1, 1, 1);
        if (m_shape && !m_shape->isEmpty()) m_shape->getBulletShape()->calculateLocalInertia(m_mass, inertia);
        // Some shapes, a plane for one, yield zero inertia, which Bullet takes as unable to
        // rotate. A body of mass 3 then gets (3, 3, 3).
        if (!(inertia.x() > 0 && inertia.y() > 0 && inertia.z() > 0))
            inertia.setValue(m_mass, m_mass, m_mass);
    }
    // Kept apart from Bullet's copy, which is zeroed while the body is fixed or keyframed;
    // configureBullet restores from here.
    m_inertiaDiag = toHk(inertia);

    // There is no motion state, so Bullet takes the starting pose from m_startWorldTransform,
    // filled in below.
    btRigidBody::btRigidBodyConstructionInfo ci(m_mass, nullptr, shape, inertia);
    // Material and damping as the setters take them: a value that is not finite is refused and the
    // kit's default kept, so it never reaches the solver.
    const hkpRigidBodyCinfo defaults;
    const auto checked = [](const char* what, hkReal v, hkReal fallback) {
        if (std::isfinite(v)) return v;
        hkReportError("physics kit: body %s not finite; %g taken", what, double(fallback));
        return fallback;
    };
    // Finite negatives are raised to 0 without a report: a friction of -0.2 becomes 0.
    ci.m_friction = std::max(0.0f, checked("friction", info.m_friction, defaults.m_friction));
    ci.m_restitution = std::max(0.0f, checked("restitution", info.m_restitution, defaults.m_restitution));
    ci.m_linearDamping =
        std::clamp(checked("linear damping", info.m_linearDamping, defaults.m_linearDamping), 0.0f, 1.0f);
    ci.m_angularDamping =
        std::clamp(checked("angular damping", info.m_angularDamping, defaults.m_angularDamping), 0.0f, 1.0f);
    // Not clamped, so a negative factor makes the body fall upwards.
    m_gravityFactor = checked("gravity factor", m_gravityFactor, defaults.m_gravityFactor);
    hkQuaternion rot = info.m_rotation;
    if (!rot.isOk()) {
        hkReportError("physics kit: body rotation not a unit quaternion; identity taken");
        rot.setIdentity();
    }
    hkVector4 pos = info.m_position;
    if (Refused("body position", pos)) pos.setZero4();
    const btQuaternion q = toBt(rot);
    // Turns the body origin into the mass centre. Position (0, 5, 0), centre of mass (1, 0, 0) and
    // a quarter turn about +y give (0, 5, -1).
    ci.m_startWorldTransform = btTransform(q, toBt(pos) + quatRotate(q, com));
    auto* body = new btRigidBody(ci);
    m_bt = body;
    // The pointer passes through void*, so it must be read back as hkpWorldObject*, the type it is
    // cast to here.
    body->setUserPointer(static_cast<hkpWorldObject*>(this));
    // Without this flag Bullet's world would overwrite the body's gravity with its own and lose
    // m_gravityFactor.
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    configureBullet();
    // A keyframed body starts at rest whatever info holds; its velocity comes from the setters or
    // a keyframe.
    if (IsDynamic(m_motionType)) {
        if (Finite(info.m_linearVelocity)) body->setLinearVelocity(toBt(info.m_linearVelocity));
        if (Finite(info.m_angularVelocity)) body->setAngularVelocity(toBt(info.m_angularVelocity));
    }
    setQualityType(m_quality);
}

// Users go before what they use: the Bullet body points at the compound, and the compound at the
// kit shape. The body must already be out of the world, because Bullet does not unlink a deleted
// body.
hkpRigidBody::~hkpRigidBody() {
    delete m_bt;
    m_bt = nullptr;
    delete m_comShape;
    if (m_shape) m_shape->removeReference();
}

btRigidBody* hkpRigidBody::getBulletBody() const {
    return static_cast<btRigidBody*>(m_bt);
}

// Reapplies all that depends on motion type, mass or inertia. It also resets the activation state,
// so setMass on a sleeping dynamic body makes it active again.
void hkpRigidBody::configureBullet() {
    btRigidBody* b = getBulletBody();
    int flags = b->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (IsDynamic(m_motionType)) {
        btVector3 inertia = toBt(m_inertiaDiag);
        // The largest axis is used for all three: (2, 5, 3) becomes (5, 5, 5).
        if (m_motionType == hkpMotion::MOTION_SPHERE_INERTIA) {
            const btScalar i = inertia[inertia.maxAxis()];
            inertia.setValue(i, i, i);
        }
        b->setCollisionFlags(flags);
        b->setMassProps(m_mass, inertia);
        // Locking works through this factor, so the inertia passed above can stay non-zero on a
        // locked axis.
        b->setAngularFactor(toBt(m_inertiaLock));
        // Forced, because plain setActivationState does not leave DISABLE_DEACTIVATION, the state
        // a keyframed body arrives in.
        b->forceActivationState(m_deactivation ? ACTIVE_TAG : DISABLE_DEACTIVATION);
        b->setDeactivationTime(0);
    } else {
        flags |= m_motionType == hkpMotion::MOTION_FIXED ? btCollisionObject::CF_STATIC_OBJECT
                                                         : btCollisionObject::CF_KINEMATIC_OBJECT;
        b->setCollisionFlags(flags);
        b->setMassProps(0, btVector3(0, 0, 0));
        // A fixed body drops its velocity, while a keyframed one keeps it, since that velocity is
        // what moves it.
        if (m_motionType == hkpMotion::MOTION_FIXED) {
            b->setLinearVelocity(btVector3(0, 0, 0));
            b->setAngularVelocity(btVector3(0, 0, 0));
            b->forceActivationState(ACTIVE_TAG);
        } else {
            b->forceActivationState(DISABLE_DEACTIVATION);
        }
    }
    // The world-space inverse inertia is cached from the local one and the rotation, so it is
    // stale after setMassProps.
    b->updateInertiaTensor();
    b->setInterpolationWorldTransform(b->getWorldTransform());
    // Comes after the mass is set, because Bullet stores gravity as a force computed from the
    // current mass.
    applyWorldGravity();
}

// Outside a world 9.8 downwards is assumed; a factor of 0.5 then gives 4.9.
void hkpRigidBody::applyWorldGravity() {
    const hkVector4 g = getWorld() ? getWorld()->getGravity() : hkVector4(0, -9.8f, 0);
    btRigidBody* b = getBulletBody();
    if (IsDynamic(m_motionType))
        b->setGravity(toBt(g) * m_gravityFactor);
    else
        b->setGravity(btVector3(0, 0, 0));
}

void hkpRigidBody::setMotionType(hkpMotion::MotionType type, hkpEntityActivation activation,
                                 hkpUpdateCollisionFilterOnEntityMode) {
    if (type <= hkpMotion::MOTION_INVALID || type >= hkpMotion::MOTION_MAX_ID) {
        hkReportError("physics kit: motion type %d unknown; refused", int(type));
        return;
    }
    hkpWorld* world = getWorld();
    // Bullet's world files a body by its static flag when it is added, so the body is taken out
    // before its flags change and put back afterwards.
    if (world) world->detachBody(this);
    m_motionType = type;
    configureBullet();
    if (world) world->attachBody(this, activation);
}

// A keyframed or fixed body answers 0 although getMass still returns the stored mass.
hkReal hkpRigidBody::getMassInv() const {
    return IsDynamic(m_motionType) ? 1 / m_mass : 0;
}

void hkpRigidBody::setMass(hkReal mass) {
    if (!std::isfinite(mass) || mass <= 0) {
        hkReportError("physics kit: body mass %g not positive; refused", double(mass));
        return;
    }
    // Inertia scales with the mass.
    m_inertiaDiag.setMul4(mass / m_mass, m_inertiaDiag);
    // Stored after the scaling above, which needs the old mass: going from 2 to 6 triples the
    // inertia, (1, 1, 2) becoming (3, 3, 6).
    m_mass = mass;
    // For other motion types the new values wait until setMotionType makes the body dynamic.
    if (IsDynamic(m_motionType)) configureBullet();
}

// Only the diagonal counts. Entries (0.5, 0, 0.25) give inertia 2 and 4 on the first and third
// axes and lock the second, which keeps its earlier inertia for a later unlock.
void hkpRigidBody::setInertiaInvLocal(const hkMatrix3& inv) {
    for (int i = 0; i < 3; ++i) {
        const hkReal d = inv(i, i);
        m_inertiaLock(i) = d > 0 ? 1.0f : 0.0f;
        if (d > 0 && std::isfinite(d)) m_inertiaDiag(i) = 1 / d;
    }
    if (IsDynamic(m_motionType)) configureBullet();
}

hkVector4 hkpRigidBody::comWorldOffset() const {
    return toHk(quatRotate(m_bt->getWorldTransform().getRotation(), toBt(m_centerOfMass)));
}

// Undoes the shift made in the constructor and setPositionAndRotation: mass centre minus the
// rotated offset.
hkVector4 hkpRigidBody::getPosition() const {
    return toHk(m_bt->getWorldTransform().getOrigin() - toBt(comWorldOffset()));
}

hkQuaternion hkpRigidBody::getRotation() const {
    return toHk(m_bt->getWorldTransform().getRotation());
}

hkTransform hkpRigidBody::getTransform() const {
    return hkTransform(getRotation(), getPosition());
}

hkVector4 hkpRigidBody::getCenterOfMassInWorld() const {
    return toHk(m_bt->getWorldTransform().getOrigin());
}

// Moves the body at once and leaves its velocities as they are. Unlike the velocity setters it
// does not call activate().
void hkpRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
    if (Refused("body position", position)) return;
    if (!rotation.isOk()) {
        hkReportError("physics kit: body rotation not a unit quaternion; refused");
        return;
    }
    const btQuaternion q = toBt(rotation);
    const btTransform t(q, toBt(position) + quatRotate(q, toBt(m_centerOfMass)));
    // A pending keyframe would otherwise pull the body back to its old target in the next matching
    // step.
    m_hasKeyTarget = false;
    m_bt->setWorldTransform(t);
    m_bt->setInterpolationWorldTransform(t);
    if (getWorld()) getWorld()->updateBodyAabb(this);
}

void hkpRigidBody::setPosition(const hkVector4& position) {
    setPositionAndRotation(position, getRotation());
}
// Turns the body about its origin, so an offset mass centre swings to a new place.
void hkpRigidBody::setRotation(const hkQuaternion& rotation) {
    setPositionAndRotation(getPosition(), rotation);
}

hkVector4 hkpRigidBody::getLinearVelocity() const {
    return toHk(getBulletBody()->getLinearVelocity());
}
hkVector4 hkpRigidBody::getAngularVelocity() const {
    return toHk(getBulletBody()->getAngularVelocity());
}

void hkpRigidBody::setLinearVelocity(const hkVector4& v) {
    // The value is tested first, so a bad one is reported even for a fixed body.
    if (Refused("linear velocity", v) || m_motionType == hkpMotion::MOTION_FIXED) return;
    getBulletBody()->setLinearVelocity(toBt(v));
    // The new velocity replaces a pending hard keyframe, whose stored pose would otherwise win
    // over it.
    m_hasKeyTarget = false;
    activate();
}

void hkpRigidBody::setAngularVelocity(const hkVector4& w) {
    if (Refused("angular velocity", w) || m_motionType == hkpMotion::MOTION_FIXED) return;
    getBulletBody()->setAngularVelocity(toBt(w));
    m_hasKeyTarget = false;
    activate();
}

// The point is in world space, while Bullet wants it relative to the mass centre. Spin (0, 2, 0)
// at offset (1, 0, 0) adds (0, 0, -2).
void hkpRigidBody::getPointVelocity(const hkVector4& point, hkVector4& velOut) const {
    velOut =
        toHk(getBulletBody()->getVelocityInLocalPoint(toBt(point) - m_bt->getWorldTransform().getOrigin()));
}

void hkpRigidBody::applyLinearImpulse(const hkVector4& impulse) {
    if (Refused("linear impulse", impulse) || !IsDynamic(m_motionType)) return;
    // Bullet does not wake a body for an impulse, and a sleeping one would not move by its new
    // velocity.
    activate();
    btRigidBody* b = getBulletBody();
    ApplyImpulse(b, "linear impulse", [&] { b->applyCentralImpulse(toBt(impulse)); });
}

void hkpRigidBody::applyAngularImpulse(const hkVector4& impulse) {
    if (Refused("angular impulse", impulse) || !IsDynamic(m_motionType)) return;
    activate();
    btRigidBody* b = getBulletBody();
    ApplyImpulse(b, "angular impulse", [&] { b->applyTorqueImpulse(toBt(impulse)); });
}

void hkpRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    if (Refused("point impulse", impulse) || Refused("impulse point", point) || !IsDynamic(m_motionType))
        return;
    activate();
    btRigidBody* b = getBulletBody();
    // The lever arm starts at the mass centre, not the body origin, so an impulse through the mass
    // centre adds no spin.
    const btVector3 at = toBt(point) - m_bt->getWorldTransform().getOrigin();
    ApplyImpulse(b, "point impulse", [&] { b->applyImpulse(toBt(impulse), at); });
}

// Becomes a single impulse: 30 N over 0.5 s is 15, which changes a 5 kg body's speed by 3 m/s. A
// zero step adds nothing but still wakes a dynamic body.
void hkpRigidBody::applyForce(hkReal dt, const hkVector4& force) {
    if (!std::isfinite(dt) || dt < 0) return hkReportError("physics kit: force time step not valid; refused");
    hkVector4 impulse;
    impulse.setMul4(dt, force);
    applyLinearImpulse(impulse);
}

void hkpRigidBody::applyForce(hkReal dt, const hkVector4& force, const hkVector4& point) {
    if (!std::isfinite(dt) || dt < 0) return hkReportError("physics kit: force time step not valid; refused");
    hkVector4 impulse;
    impulse.setMul4(dt, force);
    applyPointImpulse(impulse, point);
}

void hkpRigidBody::applyTorque(hkReal dt, const hkVector4& torque) {
    if (!std::isfinite(dt) || dt < 0)
        return hkReportError("physics kit: torque time step not valid; refused");
    hkVector4 impulse;
    impulse.setMul4(dt, torque);
    applyAngularImpulse(impulse);
}

void hkpEntity::activate() {
    // The argument makes Bullet wake the object even when it is flagged static or kinematic.
    if (m_bt->getActivationState() != DISABLE_DEACTIVATION) m_bt->activate(true);
}

void hkpEntity::requestDeactivation() {
    // The cast relies on each hkpEntity being an hkpRigidBody; another subclass would break this
    // and isActive.
    if (!static_cast<hkpRigidBody*>(this)->isFixedOrKeyframed() &&
        m_bt->getActivationState() != DISABLE_DEACTIVATION)
        m_bt->setActivationState(ISLAND_SLEEPING);
}

// Fixed and keyframed bodies answer false even though Bullet holds them in an active state.
bool hkpEntity::isActive() const {
    return !static_cast<const hkpRigidBody*>(this)->isFixedOrKeyframed() && m_bt->isActive();
}

hkReal hkpRigidBody::getFriction() const {
    return m_bt->getFriction();
}
void hkpRigidBody::setFriction(hkReal f) {
    // An invalid value leaves the old friction in place without a report, whereas the constructor
    // turns a negative into 0.
    if (std::isfinite(f) && f >= 0) m_bt->setFriction(f);
}
hkReal hkpRigidBody::getRestitution() const {
    return m_bt->getRestitution();
}
void hkpRigidBody::setRestitution(hkReal r) {
    if (std::isfinite(r) && r >= 0) m_bt->setRestitution(r);
}

void hkpRigidBody::setGravityFactor(hkReal factor) {
    if (!std::isfinite(factor)) return hkReportError("physics kit: gravity factor not finite; refused");
    m_gravityFactor = factor;
    // Bullet holds the already scaled gravity, so a new factor has no effect until it is applied
    // again.
    applyWorldGravity();
}

void hkpRigidBody::setLinearDamping(hkReal d) {
    btRigidBody* b = getBulletBody();
    // Bullet sets both dampings in one call, so the other one is handed back unchanged.
    if (std::isfinite(d)) b->setDamping(std::clamp(d, 0.0f, 1.0f), b->getAngularDamping());
}

void hkpRigidBody::setAngularDamping(hkReal d) {
    btRigidBody* b = getBulletBody();
    if (std::isfinite(d)) b->setDamping(b->getLinearDamping(), std::clamp(d, 0.0f, 1.0f));
}

void hkpRigidBody::setQualityType(hkpCollidableQualityType q) {
    m_quality = q;
    // Fast bodies sweep a sphere inside their shape between steps.
    if (q == HK_COLLIDABLE_QUALITY_BULLET && m_shape && !m_shape->isEmpty()) {
        btVector3 c;
        btScalar r;
        m_shape->getBulletShape()->getBoundingSphere(c, r);
        // A bounding radius of 0.4 gives a 0.2 sphere, swept once the body moves more than 0.2 in
        // a step.
        m_bt->setCcdMotionThreshold(r * 0.5f);
        m_bt->setCcdSweptSphereRadius(r * 0.5f);
    } else {
        // A zero threshold switches the sweep off by itself, so the swept radius need not be
        // reset.
        m_bt->setCcdMotionThreshold(0);
    }
}

// The target is the mass centre's pose in Bullet's frame, not the body origin's.
void hkpRigidBody::setKeyframeTarget(const hkTransform& comTarget, hkReal invDt) {
    m_keyTarget = comTarget;
    m_keyInvDt = invDt;
    m_hasKeyTarget = true;
}

// Exact integration, without Bullet's limit on the angle turned per step; a hard keyframe given for
// this step lands on its target exactly.
void hkpRigidBody::integrateKeyframed(hkReal dt) {
    btRigidBody* b = getBulletBody();
    // The target counts only for the step length it was made for: with an inverse of 60, a step of
    // 1/60 gives 1 and matches, while 1/120 gives 0.5 and moves by velocity.
    const bool onTarget = m_hasKeyTarget && std::fabs(dt * m_keyInvDt - 1) < 1e-4f;
    // Cleared whether or not it matched, so a target serves one step at most. The velocities stay,
    // and without a new keyframe the body moves on past the target.
    m_hasKeyTarget = false;
    if (onTarget) {
        b->setWorldTransform(toBt(m_keyTarget));
        return;
    }
    const btTransform& t = b->getWorldTransform();
    const btVector3 w = b->getAngularVelocity();
    const btScalar angle = w.length() * dt;
    btQuaternion q = t.getRotation();
    // The test keeps a body without spin from normalising a zero vector. The turn multiplies from
    // the left because the angular velocity is in world axes.
    if (angle > SIMD_EPSILON) q = btQuaternion(w.normalized(), angle) * q;
    // Rounding would otherwise build up over many steps and leave the rotation no longer of unit
    // length.
    q.normalize();
    b->setWorldTransform(btTransform(q, t.getOrigin() + b->getLinearVelocity() * dt));
}

void hkpKeyFrameUtility::applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                           hkReal invDeltaTime, hkpRigidBody* body) {
    if (!body) return;
    if (Refused("keyframe position", nextPosition)) return;
    if (!nextOrientation.isOk() || !std::isfinite(invDeltaTime) || invDeltaTime <= 0) {
        hkReportError("physics kit: keyframe rotation or time step not valid; refused");
        return;
    }
    if (body->isFixed()) return;
    btRigidBody* b = body->getBulletBody();
    const btQuaternion q = toBt(nextOrientation);
    const btTransform target(q, toBt(nextPosition) + quatRotate(q, toBt(body->getCenterOfMassLocal())));
    btVector3 lin, ang;
    // Bullet wants the step length, hence the reciprocal. Covering 0.5 m with an inverse of 60
    // gives 30 m/s.
    btTransformUtil::calculateVelocity(b->getWorldTransform(), target, 1 / invDeltaTime, lin, ang);
    b->setLinearVelocity(lin);
    b->setAngularVelocity(ang);
    // A dynamic body gets only the velocities, which gravity and contacts can still alter; the
    // exact landing is kept for keyframed ones.
    if (body->getMotionType() == hkpMotion::MOTION_KEYFRAMED)
        body->setKeyframeTarget(toHk(target), invDeltaTime);
    body->activate();
}
