// Joints between rigid bodies, for components and other objects that hang things together (chains,
// gates, springs, ropes). Each Add puts a new constraint into the mission's world and returns it with
// one reference that the caller owns (the world holds its own while the constraint is in it); a body
// b that is null is the fixed world. Both bodies must be in the world; null when they are not, when
// there is no world, or when a pivot, axis or angle is not finite or an axis has no direction (one of
// any other length is taken as its direction). A constraint leaves the world by
// itself when one of its bodies does; Remove takes it out at once and drops the caller's reference.
#pragma once
#include "core/math_types.h"

class hkpRigidBody;
class hkpConstraintInstance;
class hkpConstraintChainInstance;

namespace PhysicsConstraints {

// A ball-and-socket joint about a world point.
hkpConstraintInstance* AddBallSocket(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivot);
// A hinge about a world axis through a world point; limited to [minAngle, maxAngle] (radians) when
// limited is set.
hkpConstraintInstance* AddHinge(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivot, const V_t& axis,
                                bool limited = false, float minAngle = 0, float maxAngle = 0);
// Keeps the two world points (one on each body) at their present distance, with a strength from 0
// (no effect) to 1 (rigid).
hkpConstraintInstance* AddSpring(hkpRigidBody* a, hkpRigidBody* b, const V_t& pivotA, const V_t& pivotB,
                                 float strength);
// Ball-socket links solved together: link i joins bodies[i] at pivotsInPrevious[i] (its body space)
// to bodies[i + 1] at pivotsInNext[i]; count bodies, count - 1 links; tau the links' stiffness (0.6
// the kit's default); every body given.
hkpConstraintChainInstance* AddChain(hkpRigidBody* const* bodies, int count, const V_t* pivotsInPrevious,
                                     const V_t* pivotsInNext, float tau);
// Out of the world (when still in it) and the caller's reference dropped; the pointer is cleared.
void Remove(hkpConstraintInstance*& constraint);
void Remove(hkpConstraintChainInstance*& constraint);

} // namespace PhysicsConstraints
