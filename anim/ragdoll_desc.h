// The "ragdoll" descriptor: a character's ragdoll in full, eleven bodies in piece order and up to
// eleven ragdoll and eleven limited-hinge constraints between them. Values are metres, kilograms,
// seconds and radians in the character's bind-pose model space. The XML reader moves each body's
// frame onto its centre of mass and the constraint pivots with it; a binary record holds that
// converted form (big-endian, every field a 32-bit word).
#pragma once
#include <cstddef>

#include "core/math_types.h"
#include "host/os/types.h"

struct XML;

constexpr int kRagdollNumBodies = 11;
constexpr int kRagdollMaxConstraints = 11;

struct RagdollBodyDesc {
    f32 mass;
    f32 linearDamping;
    f32 angularDamping;
    f32 friction;
    f32 restitution;
    V_t position; // of the body's frame (after reading: of its centre of mass)
    Q_t rotation; // x y z w
    V_t inertia;  // diagonal of the inertia tensor
    V_t centreOfMass;
    s32 isBox;
    V_t halfExtents; // box; for a capsule its first end
    V_t capsuleB;
    f32 capsuleRadius;
};

struct RagdollConstraintDesc {
    s32 bodyA, bodyB; // piece numbers
    V_t pivotA, pivotB;
    V_t planeA, planeB;
    V_t twistA, twistB;
    f32 coneMin, planeMin, planeMax, twistMin, twistMax;
    f32 friction;
};

struct RagdollHingeDesc {
    s32 bodyA, bodyB;
    V_t pivotA, pivotB;
    V_t axleA, axleB;
    V_t perpA1; // stored, not used for the hinge
    V_t perpA2, perpB;
    f32 minAngle, maxAngle;
    f32 friction;
};

struct RagdollDesc_t {
    RagdollBodyDesc bodies[kRagdollNumBodies];
    u32 numRagdollConstraints;
    RagdollConstraintDesc ragdollConstraints[kRagdollMaxConstraints];
    u32 numHingeConstraints;
    RagdollHingeDesc hingeConstraints[kRagdollMaxConstraints];
};
static_assert(sizeof(RagdollBodyDesc) == 104 && sizeof(RagdollConstraintDesc) == 104 &&
              sizeof(RagdollHingeDesc) == 104);
static_assert(offsetof(RagdollDesc_t, numRagdollConstraints) == 0x478 &&
              offsetof(RagdollDesc_t, numHingeConstraints) == 0x8F4 && sizeof(RagdollDesc_t) == 3440);

// Piece names in piece order: "pelvis", "body", "head", "upperarm_l", ... "lowerleg_r".
extern const char* const RagdollDesc_apzBodies[kRagdollNumBodies];
// Piece number of a name; -1 for a name that is none.
int RagdollDesc_PieceOfName(const char* name);

void RagdollDesc_Register();
// Reads one "ragdoll" element; returns the name key of its "name".
int RagdollDesc_XML(XML* xml, void* record);
// Disc order to host order.
void RagdollDesc_FlipEndian(void* record);
// True when the record can be built: constraint counts and body numbers in range, numbers finite, the
// bodies' sizes and inertia within what the physics squares and inverts, every twist axis and axle
// with a direction.
// A bad record is reported naming `name`.
bool RagdollDesc_IsValid(const RagdollDesc_t* desc, const char* name);
// A body's rotation as a frame is built from it: of unit length; one of no length (or none that is
// a number) is no rotation.
Q_t RagdollDesc_UnitRotation(const Q_t& rotation);
