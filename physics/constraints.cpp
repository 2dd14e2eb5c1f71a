/*
 * Builds joints between two bodies, or one body and the fixed world, and adds them to the current
 * Havok world. The Add functions check their arguments before allocating, so a refused call leaves
 * nothing to release. They describe the joint in a data object that Put wraps and adds; AddChain
 * does those steps itself, as a chain takes a list of bodies.
 */
#include "physics/constraints.h"

#include <cmath>

#include "physics/havok_physics.h"

namespace PhysicsConstraints {
namespace {
bool Finite(const V_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
hkVector4 Hk(const V_t& v) { return hkVector4(v.x, v.y, v.z); }
// A hinge's axis as the kit takes it: of unit length; false for one of no direction.
bool UnitAxis(const V_t& v, hkVector4* out) {
    // Summed in double so that a long axis does not overflow: 1e30 squares to 1e60, past a float's
    // range. The negated test also turns away NaN.
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    out->set(float(v.x / length), float(v.y / length), float(v.z / length));
    return true;
}

// Only b may be null. A body that exists but is not yet in the world fails too, so the caller can
// try again later.
bool Ready(hkpRigidBody* a, hkpRigidBody* b) {
    hkpWorld* world = HavokPhysics::GetWorld();
    return world && a && a->getWorld() == world && (!b || b->getWorld() == world);
}

hkTransform FixedWorld() { return hkTransform(); }

// Takes over the caller's reference to data; the instance holds its own. If the world refuses the
// constraint, dropping the instance's one reference frees both.
hkpConstraintInstance* Put(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintData* data) {
    auto* c = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
    data->removeReference();
    if (!HavokPhysics::GetWorld()->addConstraint(c)) {
        c->removeReference();
        return nullptr;
    }
    return c;
}
} // namespace

hkpConstraintInstance* AddBallSocket(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivot) {
    if (!Ready(a, b) || !Finite(pivot)) return nullptr;
    auto* data = new hkpBallAndSocketConstraintData();
    data->setInWorldSpace(a->getTransform(), b ? b->getTransform() : FixedWorld(), Hk(pivot));
    return Put(a, b, data);
}

hkpConstraintInstance* AddHinge(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivot, const V_t& axis, bool limited,
                                float minAngle, float maxAngle) {
    hkVector4 unit;
    if (!Ready(a, b) || !Finite(pivot) || !Finite(axis) || !UnitAxis(axis, &unit)) return nullptr;
    const hkTransform tb = b ? b->getTransform() : FixedWorld();
    if (!limited) {
        auto* data = new hkpHingeConstraintData();
        data->setInWorldSpace(a->getTransform(), tb, Hk(pivot), unit);
        return Put(a, b, data);
    }
    if (!std::isfinite(minAngle) || !std::isfinite(maxAngle)) return nullptr;
    auto* data = new hkpLimitedHingeConstraintData();
    data->setInWorldSpace(a->getTransform(), tb, Hk(pivot), unit);
    data->setMinAngularLimit(minAngle);
    data->setMaxAngularLimit(maxAngle);
    return Put(a, b, data);
}

hkpConstraintInstance* AddSpring(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivotA, const V_t& pivotB,
                                 float strength) {
    if (!Ready(a, b) || !Finite(pivotA) || !Finite(pivotB) || !std::isfinite(strength)) return nullptr;
    auto* spring = new hkpStiffSpringConstraintData();
    spring->setInWorldSpace(a->getTransform(), b ? b->getTransform() : FixedWorld(), Hk(pivotA), Hk(pivotB));
    // The wrapper scales the stiff spring by the strength. It holds its own reference to the
    // spring, so the local one is dropped and Put has only the wrapper to release.
    auto* malleable = new hkpMalleableConstraintData(spring);
    spring->removeReference();
    malleable->setStrength(strength);
    return Put(a, b, malleable);
}

hkpConstraintChainInstance* AddChain(hkpRigidBody* const* bodies, int count, const V_t* pivotsInPrevious,
                                     const V_t* pivotsInNext, float tau) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || !bodies || count < 2 || !std::isfinite(tau)) return nullptr;
    for (int i = 0; i < count; ++i)
        if (!bodies[i] || bodies[i]->getWorld() != world) return nullptr;
    for (int i = 0; i + 1 < count; ++i)
        if (!Finite(pivotsInPrevious[i]) || !Finite(pivotsInNext[i])) return nullptr;
    auto* data = new hkpBallSocketChainData();
    data->m_tau = tau;
    for (int i = 0; i + 1 < count; ++i)
        data->addConstraintInfoInBodySpace(Hk(pivotsInPrevious[i]), Hk(pivotsInNext[i]));
    auto* chain = new hkpConstraintChainInstance(data);
    data->removeReference();
    // Link i joins entities i and i + 1, so the bodies go in link order: three bodies use pivot
    // pairs 0 and 1.
    for (int i = 0; i < count; ++i)
        chain->addEntity(bodies[i]);
    if (!world->addConstraint(chain)) {
        chain->removeReference();
        return nullptr;
    }
    return chain;
}

void Remove(hkpConstraintInstance*& constraint) {
    if (!constraint) return;
    // The constraint may already have left the world with one of its bodies, so it is asked where
    // it is.
    if (hkpWorld* w = constraint->getWorld()) w->removeConstraint(constraint);
    constraint->removeReference();
    constraint = nullptr;
}

void Remove(hkpConstraintChainInstance*& constraint) {
    // A reference to the base pointer cannot bind to a chain pointer, hence the copy; the caller's
    // pointer is then cleared separately.
    hkpConstraintInstance* c = constraint;
    Remove(c);
    constraint = nullptr;
}

} // namespace PhysicsConstraints
