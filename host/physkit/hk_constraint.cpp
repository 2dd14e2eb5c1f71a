// Physics kit: constraints over Bullet constraints, and the stiff spring Bullet lacks.
#include "host/physkit/hk_constraint.h"

#include <algorithm>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "host/physkit/world_bullet.h"

namespace {
// Takes a world point into the space of t by undoing its translation and then its rotation; the
// setInWorldSpace methods use it for pivots.
btVector3 Local(const hkTransform& t, const hkVector4& world) {
    return toBt(t).invXform(toBt(world));
}
// Same change of space for a direction: only the rotation is undone, so the body's position must
// not enter. The transpose stands in for the inverse, which holds for a pure rotation basis.
btVector3 LocalDir(const hkTransform& t, const hkVector4& world) {
    return toBt(t).getBasis().transpose() * toBt(world);
}

// Frame with its z along axis and x along perp (made perpendicular).
btTransform Frame(const btVector3& pivot, const btVector3& axis, const btVector3& perp) {
    // The axis must not be zero, since normalizing divides by its length. Subtracting perp's part
    // along z leaves the perpendicular rest: axis (0,0,2) with perp (1,0,1) gives z = (0,0,1) and
    // x = (1,0,0).
    const btVector3 z = axis.normalized();
    btVector3 x = perp - z * perp.dot(z);
    if (x.length2() < SIMD_EPSILON) btPlaneSpace1(z, x, x);
    x.normalize();
    const btVector3 y = z.cross(x);
    // btMatrix3x3 takes its values row by row, so listing them this way puts x, y and z in the
    // columns, and the basis maps local axes onto them.
    btMatrix3x3 m(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(m, pivot);
}

// Picks some unit vector at right angles to a non-zero axis. Which one it is does not matter to
// the callers, as they use the same result on both sides of the joint or only as a fallback.
btVector3 AnyPerp(const btVector3& axis) {
    btVector3 p, q;
    btPlaneSpace1(axis.normalized(), p, q);
    return p;
}

// Distance between two pivots held at a rest length; strength scales its stiffness.
class StiffSpring : public btTypedConstraint {
  public:
    // pa and pb are offsets from each body's center of mass, not from its origin; createBullet
    // makes that conversion before calling this.
    StiffSpring(btRigidBody& a, btRigidBody& b, const btVector3& pa, const btVector3& pb, btScalar length)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), m_pa(pa), m_pb(pb), m_length(length) {}
    BT_DECLARE_ALIGNED_ALLOCATOR();

    void getInfo1(btConstraintInfo1* info) override {
        // At strength 0 the spring asks for no solver row, so it has no effect, and getInfo2 never
        // reaches its division by the strength.
        info->m_numConstraintRows = m_strength > 0 ? 1 : 0;
        info->nub = 5;
    }
    void getInfo2(btConstraintInfo2* info) override {
        const btVector3 pa = m_rbA.getCenterOfMassTransform() * m_pa;
        const btVector3 pb = m_rbB.getCenterOfMassTransform() * m_pb;
        const btVector3 d = pa - pb;
        const btScalar len = d.length();
        // The row works along the line from B's pivot to A's. When the pivots coincide there is no
        // such line, so straight up is taken to avoid dividing by zero.
        const btVector3 n = len > SIMD_EPSILON ? d / len : btVector3(0, 1, 0);
        const btVector3 ra = pa - m_rbA.getCenterOfMassPosition(), rb = pb - m_rbB.getCenterOfMassPosition();
        const btVector3 ca = ra.cross(n), cb = rb.cross(n);
        // With these axes the row measures how fast the pivots separate along n. B's terms are
        // negated because its motion counts against A's, and the cross products add the part due
        // to rotation.
        for (int i = 0; i < 3; ++i) {
            info->m_J1linearAxis[i] = n[i];
            info->m_J1angularAxis[i] = ca[i];
            info->m_J2linearAxis[i] = -n[i];
            info->m_J2angularAxis[i] = -cb[i];
        }
        // Target separation speed that corrects the length error over time. With rest length 2,
        // distance 2.5, fps 60, erp 0.2 and full strength it is 60 * 0.2 * -0.5 = -6, so the
        // pivots close in; a spring that is too short gets a positive value.
        info->m_constraintError[0] = info->fps * info->erp * (m_length - len) * m_strength;
        // Unbounded both ways, so the spring pulls when stretched and pushes when compressed. A
        // zero bound on one side would turn it into a rope or a prop.
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = SIMD_INFINITY;
        if (m_strength < 1) {
            // Constraint-force mixing that leaves the fraction `strength` of the full response.
            const btScalar k = m_rbA.getInvMass() + m_rbB.getInvMass() +
                               ca.dot(m_rbA.getInvInertiaTensorWorld() * ca) +
                               cb.dot(m_rbB.getInvInertiaTensorWorld() * cb);
            // k sums how easily both bodies move along n, rotation included. The added softness
            // grows fast as strength falls: k at one half, 3k at one quarter. Full strength skips
            // this and leaves the solver's own value.
            info->cfm[0] = k * (1 - m_strength) / m_strength;
        }
    }
    // Bullet's base class requires these two, but the spring has no per-axis parameters; length
    // and strength are written straight to the fields by preStep.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    btVector3 m_pa, m_pb;
    btScalar m_length;
    btScalar m_strength = 1;
};
} // namespace

// ---- data ---------------------------------------------------------------------------------------------
void hkpBallAndSocketConstraintData::setInWorldSpace(const hkTransform& tA, const hkTransform& tB,
                                                     const hkVector4& pivot) {
    // One world point is stored in both body spaces, so the joint has no error in the pose given
    // here.
    m_pivotA = toHk(Local(tA, pivot));
    m_pivotB = toHk(Local(tB, pivot));
}

void hkpBallAndSocketConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB) {
    m_pivotA = pivotA;
    m_pivotB = pivotB;
}

// Bullet places a body's frame at its center of mass while the kit's pivots start at the body
// origin, hence the subtraction: pivot (0,1,0) with center (0,0.4,0) becomes (0,0.6,0). The other
// createBullet methods do the same. The instance that asked for the constraint deletes it in
// detach.
btTypedConstraint* hkpBallAndSocketConstraintData::createBullet(btRigidBody& a, btRigidBody& b,
                                                                const hkVector4& comA,
                                                                const hkVector4& comB) {
    return new btPoint2PointConstraint(a, b, toBt(m_pivotA) - toBt(comA), toBt(m_pivotB) - toBt(comB));
}

void hkpHingeConstraintData::setInWorldSpace(const hkTransform& tA, const hkTransform& tB,
                                             const hkVector4& pivot, const hkVector4& axis) {
    m_pivotA = toHk(Local(tA, pivot));
    m_pivotB = toHk(Local(tB, pivot));
    m_axisA = toHk(LocalDir(tA, axis));
    m_axisB = toHk(LocalDir(tB, axis));
}

void hkpHingeConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                            const hkVector4& axisA, const hkVector4& axisB) {
    m_pivotA = pivotA, m_pivotB = pivotB, m_axisA = axisA, m_axisB = axisB;
}

btTypedConstraint* hkpHingeConstraintData::createBullet(btRigidBody& a, btRigidBody& b, const hkVector4& comA,
                                                        const hkVector4& comB) {
    // The axes need no shift, as moving the frame to the center of mass does not turn it. No limit
    // is set, so the hinge turns freely.
    return new btHingeConstraint(a, b, toBt(m_pivotA) - toBt(comA), toBt(m_pivotB) - toBt(comB),
                                 toBt(m_axisA), toBt(m_axisB));
}

void hkpLimitedHingeConstraintData::setInWorldSpace(const hkTransform& tA, const hkTransform& tB,
                                                    const hkVector4& pivot, const hkVector4& axis) {
    // The same perpendicular is stored for both bodies, which makes the given pose angle 0. Limits
    // of -0.5 and 1 then allow that much turn either way from this pose.
    const hkVector4 perp = toHk(AnyPerp(toBt(axis)));
    setInBodySpace(toHk(Local(tA, pivot)), toHk(Local(tB, pivot)), toHk(LocalDir(tA, axis)),
                   toHk(LocalDir(tB, axis)), toHk(LocalDir(tA, perp)), toHk(LocalDir(tB, perp)));
}

void hkpLimitedHingeConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                   const hkVector4& axisA, const hkVector4& axisB,
                                                   const hkVector4& perpA, const hkVector4& perpB) {
    m_pivotA = pivotA, m_pivotB = pivotB, m_axisA = axisA, m_axisB = axisB, m_perpA = perpA, m_perpB = perpB;
}

btTypedConstraint* hkpLimitedHingeConstraintData::createBullet(btRigidBody& a, btRigidBody& b,
                                                               const hkVector4& comA, const hkVector4& comB) {
    // Bullet's hinge turns about the z axis of its frames, which is why Frame puts the axis there;
    // x carries the perpendicular from which the angle is measured.
    auto* h = new btHingeConstraint(a, b, Frame(toBt(m_pivotA) - toBt(comA), toBt(m_axisA), toBt(m_perpA)),
                                    Frame(toBt(m_pivotB) - toBt(comB), toBt(m_axisB), toBt(m_perpB)));
    // Applies limits and friction at once, so the hinge is never handed over without them. The
    // 1/60 only scales the friction impulse until the first real preStep replaces it.
    preStep(h, 1.0f / 60);
    return h;
}

void hkpLimitedHingeConstraintData::preStep(btTypedConstraint* c, hkReal dt) {
    // c must come from this class's createBullet, as the cast is unchecked. Swapping and negating
    // the limits mirrors the range: a kit range of -0.5 to 1 becomes -1 to 0.5 in Bullet.
    auto* h = static_cast<btHingeConstraint*>(c);
    // Bullet measures the angle of A against B: the kit's limits mirrored.
    h->setLimit(-m_maxAngle, -m_minAngle, 0.9f, 0.3f, 1.0f);
    // Friction is a motor that aims at speed 0 with a bounded push. Bullet's hinge takes that
    // bound as an impulse per step, so the torque is multiplied by dt: 6 at 1/60 gives 0.1.
    if (m_maxFrictionTorque > 0)
        h->enableAngularMotor(true, 0, m_maxFrictionTorque * dt);
    else
        h->enableMotor(false);
}

void hkpRagdollConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                              const hkVector4& planeA, const hkVector4& planeB,
                                              const hkVector4& twistA, const hkVector4& twistB) {
    m_pivotA = pivotA, m_pivotB = pivotB, m_planeA = planeA, m_planeB = planeB, m_twistA = twistA,
    m_twistB = twistB;
}

void hkpRagdollConstraintData::setInWorldSpace(const hkTransform& tA, const hkTransform& tB,
                                               const hkVector4& pivot, const hkVector4& twistAxis,
                                               const hkVector4& planeAxis) {
    // Both bodies get the same two directions, so twist and swing are all 0 in this pose. Note the
    // argument order: here twist comes before plane, while setInBodySpace takes plane first.
    setInBodySpace(toHk(Local(tA, pivot)), toHk(Local(tB, pivot)), toHk(LocalDir(tA, planeAxis)),
                   toHk(LocalDir(tB, planeAxis)), toHk(LocalDir(tA, twistAxis)),
                   toHk(LocalDir(tB, twistAxis)));
}

namespace {
// Frame with x along twist, y along plane (made perpendicular), z = x cross y.
btTransform RagdollFrame(const btVector3& pivot, const btVector3& twist, const btVector3& plane) {
    // Twist must be non-zero and is kept exactly; only plane is bent to fit. Twist (0,0,1) with
    // plane (0,1,1) gives y = (0,1,0) and z = (-1,0,0).
    const btVector3 x = twist.normalized();
    btVector3 y = plane - x * plane.dot(x);
    // A plane axis parallel to the twist leaves nothing to normalize, so any perpendicular serves
    // instead.
    if (y.length2() < SIMD_EPSILON) y = AnyPerp(x);
    y.normalize();
    const btVector3 z = x.cross(y);
    return btTransform(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), pivot);
}
} // namespace

btTypedConstraint* hkpRagdollConstraintData::createBullet(btRigidBody& a, btRigidBody& b,
                                                          const hkVector4& comA, const hkVector4& comB) {
    auto* c = new btGeneric6DofSpring2Constraint(
        a, b, RagdollFrame(toBt(m_pivotA) - toBt(comA), toBt(m_twistA), toBt(m_planeA)),
        RagdollFrame(toBt(m_pivotB) - toBt(comB), toBt(m_twistB), toBt(m_planeB)), RO_XYZ);
    // Equal lower and upper limits lock an axis in Bullet; locking all three linear ones holds the
    // pivots together and leaves only rotation.
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    preStep(c, 1.0f / 60);
    return c;
}

void hkpRagdollConstraintData::preStep(btTypedConstraint* bt, hkReal) {
    auto* c = static_cast<btGeneric6DofSpring2Constraint*>(bt);
    // x: twist; y: swing within the cone; z: swing towards the plane axis, between the plane limits.
    const hkReal cone = std::min(std::fabs(m_cone), 1.5f);
    // The 1.5 bound stays just under a right angle (about 1.571), where the middle angle of an XYZ
    // rotation becomes singular. A plane minimum of -2 is applied as -1.5, a cone of -0.4 as 0.4;
    // twist limits pass unchanged.
    c->setAngularLowerLimit(btVector3(m_twistMin, -cone, std::max(m_planeMin, -1.5f)));
    c->setAngularUpperLimit(btVector3(m_twistMax, cone, std::min(m_planeMax, 1.5f)));
    // Indices 3 to 5 are the angular axes. As in the hinge, friction is a motor aiming at speed 0,
    // but this constraint takes a torque rather than an impulse, so the step length is not needed.
    for (int i = 3; i < 6; ++i) {
        c->enableMotor(i, m_maxFrictionTorque > 0);
        c->setTargetVelocity(i, 0);
        c->setMaxMotorForce(i, m_maxFrictionTorque);
    }
}

void hkpStiffSpringConstraintData::setInWorldSpace(const hkTransform& tA, const hkTransform& tB,
                                                   const hkVector4& pa, const hkVector4& pb) {
    m_pivotA = toHk(Local(tA, pa));
    m_pivotB = toHk(Local(tB, pb));
    // Measured in world space, so the spring starts at rest: points (0,3,0) and (0,1,0) give 2.
    m_restLength = (toBt(pa) - toBt(pb)).length();
}

void hkpStiffSpringConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                  hkReal restLength) {
    m_pivotA = pivotA, m_pivotB = pivotB;
    // A NaN, infinite or negative length becomes 0, which draws the two pivots together.
    m_restLength = std::isfinite(restLength) && restLength >= 0 ? restLength : 0;
}

btTypedConstraint* hkpStiffSpringConstraintData::createBullet(btRigidBody& a, btRigidBody& b,
                                                              const hkVector4& comA, const hkVector4& comB) {
    auto* s = new StiffSpring(a, b, toBt(m_pivotA) - toBt(comA), toBt(m_pivotB) - toBt(comB), m_restLength);
    s->m_strength = m_strength;
    return s;
}

// Copies both values each step, which is how setSpringLength and a malleable wrapper's strength
// reach a spring already in the world.
void hkpStiffSpringConstraintData::preStep(btTypedConstraint* c, hkReal) {
    auto* s = static_cast<StiffSpring*>(c);
    s->m_length = m_restLength;
    s->m_strength = m_strength;
}

// Null data is accepted here; createBullet then returns null and the instance's attach fails.
hkpMalleableConstraintData::hkpMalleableConstraintData(hkpConstraintData* data) : m_data(data) {
    if (m_data) m_data->addReference();
}

hkpMalleableConstraintData::~hkpMalleableConstraintData() {
    if (m_data) m_data->removeReference();
}

void hkpMalleableConstraintData::setStrength(hkReal s) {
    // NaN has to be refused before the clamp, which would let it through. Finite values are
    // clamped: 2.5 becomes 1 and -1 becomes 0.
    if (!std::isfinite(s)) return hkReportError("physics kit: constraint strength not finite; refused");
    m_strength = std::clamp(s, 0.0f, 1.0f);
    touch();
}

btTypedConstraint* hkpMalleableConstraintData::createBullet(btRigidBody& a, btRigidBody& b,
                                                            const hkVector4& comA, const hkVector4& comB) {
    if (!m_data) return nullptr;
    btTypedConstraint* c = m_data->createBullet(a, b, comA, comB);
    // Sets the strength before the instance sees the constraint, because attach reads isEnabled()
    // and must find it off at strength 0.
    if (c) preStep(c, 1.0f / 60);
    return c;
}

void hkpMalleableConstraintData::preStep(btTypedConstraint* c, hkReal dt) {
    // The stiff spring weakens by degrees; other constraints act at any strength above 0.
    if (m_data->getType() == CONSTRAINT_TYPE_STIFFSPRING)
        static_cast<hkpStiffSpringConstraintData*>(m_data)->m_strength = m_strength;
    else
        c->setEnabled(m_strength > 0);
    // Comes after the strength is stored, since the spring's own preStep copies it into Bullet.
    // The strength is written to the wrapped data itself, so another instance using that spring
    // data directly sees it too.
    m_data->preStep(c, dt);
}

void hkpBallSocketChainData::addConstraintInfoInBodySpace(const hkVector4& pivotInA,
                                                          const hkVector4& pivotInB) {
    // Call order matters: the first pair joins entities 0 and 1, the next one entities 1 and 2.
    m_infos.push_back({pivotInA, pivotInB});
}

// ---- instances ------------------------------------------------------------------------------------------
hkpConstraintInstance::hkpConstraintInstance(hkpEntity* a, hkpEntity* b, hkpConstraintData* data,
                                             ConstraintPriority)
    : m_entityA(a), m_entityB(b), m_data(data) {
    // Data and entities may each be null here; attach decides what is acceptable. The destructor
    // releases exactly the references taken now.
    if (m_data) m_data->addReference();
    if (m_entityA) m_entityA->addReference();
    if (m_entityB) m_entityB->addReference();
}

// The world holds a reference while the constraint is in it.
hkpConstraintInstance::~hkpConstraintInstance() {
    if (m_entityA) m_entityA->removeReference();
    if (m_entityB) m_entityB->removeReference();
    if (m_data) m_data->removeReference();
}

// Outside the world only the flag is kept, and attach applies it. Inside, Bullet is switched at
// once, though the next preStep may switch it off again for a malleable constraint at strength 0.
void hkpConstraintInstance::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (m_bt) m_bt->setEnabled(enabled);
}

bool hkpConstraintInstance::attach(hkpWorld* world) {
    auto* a = static_cast<hkpRigidBody*>(m_entityA);
    auto* b = static_cast<hkpRigidBody*>(m_entityB);
    // Entity A is required and must already be in this world; B may be null, but if given it must
    // be there too. A refusal leaves m_world null, so a later detach does nothing.
    if (!a || !m_data || a->getWorld() != world || (b && b->getWorld() != world)) {
        hkReportError("physics kit: constraint whose bodies are not in the world; refused");
        return false;
    }
    // Bullet's shared fixed body stands in for a null B. With a zero center of mass, B's pivot and
    // axes are then taken as world coordinates.
    m_bt =
        m_data->createBullet(*a->getBulletBody(), b ? *b->getBulletBody() : btTypedConstraint::getFixedBody(),
                             a->getCenterOfMassLocal(), b ? b->getCenterOfMassLocal() : hkVector4());
    if (!m_bt) return false;
    // Combines both switches, so a constraint that its data turned off for zero strength is not
    // turned back on here.
    m_bt->setEnabled(m_enabled && m_bt->isEnabled());
    // Recorded so that only changes made after this point count as new in preStep.
    m_seenVersion = m_data->getVersion();
    // The false keeps collisions between the two joined bodies.
    world->getBulletWorld()->addConstraint(m_bt, false);
    m_world = world;
    a->activate();
    if (b) b->activate();
    return true;
}

void hkpConstraintInstance::detach() {
    if (!m_world) return;
    // The world must drop its pointer before the constraint is deleted. A second call finds
    // m_world null and returns early.
    m_world->getBulletWorld()->removeConstraint(m_bt);
    delete m_bt;
    m_bt = nullptr;
    m_world = nullptr;
}

void hkpConstraintInstance::preStep(hkReal dt) {
    if (!m_bt) return;
    // Sleeping bodies would not react to a new limit or strength, so a changed version wakes them
    // once.
    if (m_data->getVersion() != m_seenVersion) {
        m_seenVersion = m_data->getVersion();
        if (m_entityA) static_cast<hkpRigidBody*>(m_entityA)->activate();
        if (m_entityB) static_cast<hkpRigidBody*>(m_entityB)->activate();
    }
    m_data->preStep(m_bt, dt);
    // Has to follow the data's preStep, which may enable the constraint according to its strength
    // and would otherwise undo setEnabled(false).
    if (!m_enabled) m_bt->setEnabled(false);
}

hkpConstraintChainInstance::~hkpConstraintChainInstance() {
    // Releases only the chain's own references; the base destructor releases the data, and its two
    // entity pointers are null for a chain.
    for (hkpEntity* e : m_chainedEntities)
        e->removeReference();
}

void hkpConstraintChainInstance::addEntity(hkpEntity* entity) {
    if (!entity) return;
    // Links are built once in attach, so a body added later would have none.
    if (m_world) return hkReportError("physics kit: entity added to a chain in the world; refused");
    entity->addReference();
    m_chainedEntities.push_back(entity);
}

bool hkpConstraintChainInstance::involves(const hkpEntity* e) const {
    return std::find(m_chainedEntities.begin(), m_chainedEntities.end(), e) != m_chainedEntities.end();
}

bool hkpConstraintChainInstance::attach(hkpWorld* world) {
    auto* data = static_cast<hkpBallSocketChainData*>(m_data);
    // n entities need at least n - 1 links: four bodies need three pivot pairs. Surplus pairs are
    // ignored.
    if (!data || m_chainedEntities.size() < 2 || data->m_infos.size() + 1 < m_chainedEntities.size()) {
        hkReportError("physics kit: chain without enough entities or links; refused");
        return false;
    }
    // All bodies are checked before the first link is made, so a refusal leaves no partly built
    // chain in the world.
    for (hkpEntity* e : m_chainedEntities)
        if (e->getWorld() != world) {
            hkReportError("physics kit: chain whose bodies are not in the world; refused");
            return false;
        }
    for (std::size_t i = 0; i + 1 < m_chainedEntities.size(); ++i) {
        auto* a = static_cast<hkpRigidBody*>(m_chainedEntities[i]);
        auto* b = static_cast<hkpRigidBody*>(m_chainedEntities[i + 1]);
        auto* link =
            new btPoint2PointConstraint(*a->getBulletBody(), *b->getBulletBody(),
                                        toBt(data->m_infos[i].m_pivotInA) - toBt(a->getCenterOfMassLocal()),
                                        toBt(data->m_infos[i].m_pivotInB) - toBt(b->getCenterOfMassLocal()));
        // ERP is the share of joint error the solver tries to remove per step, so a tau of 0.6
        // aims at about 60 percent. These values are read only here; later changes need a new
        // attach.
        link->setParam(BT_CONSTRAINT_ERP, data->m_tau);
        link->m_setting.m_tau = data->m_tau;
        link->m_setting.m_damping = data->m_damping;
        world->getBulletWorld()->addConstraint(link, false);
        m_links.push_back(link);
    }
    m_world = world;
    return true;
}

void hkpConstraintChainInstance::detach() {
    if (!m_world) return;
    for (btTypedConstraint* link : m_links) {
        m_world->getBulletWorld()->removeConstraint(link);
        delete link;
    }
    // Emptied so that a new attach starts afresh and no deleted link is removed twice.
    m_links.clear();
    m_world = nullptr;
}
