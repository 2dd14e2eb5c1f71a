/*
 * Builds a jointed set of physics bodies over a skeleton and carries motion both ways between
 * them. The constructor takes sizes, joints and limits from a valid record or else from the
 * built-in tables, makes the bodies in the bind pose, then moves them onto the current pose. Two
 * matrices per piece, body to bone and its inverse, tie the two sides: SetBoneVels drives the
 * bodies towards a pose, and MapToBoneMtx writes the bodies back into one. Update narrows the
 * joint limits from a loose start, removes pieces marked by the phantom spheres and decides
 * whether the ragdoll is at rest. Null body and constraint slots stand for absent pieces, so loops
 * test them before use.
 */
#include "anim/rag_doll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/rag_doll_physics.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "host/os/os.h"
#include "core/components/component_container_mgr.h"
#include "physics/havok_physics.h"
#include "physics/surface_properties_component.h"

namespace {

constexpr f32 kDeg = 3.14159265358979f / 180.0f;
// Age in seconds from which Update stops measuring movement and leaves the ragdoll flagged at
// rest, even if it still moves.
constexpr f32 kRestTime = 2.5f;
constexpr f32 kRestSpeed = 0.00001f;
// Key of the property that exempts a fixed or keyframed body from cutting off pieces.
constexpr u32 kNoCutOffProperty = 0x773de69d;

// Limits the blend starts from.
constexpr f32 kHingeStart = 180.0f * kDeg;
constexpr f32 kTwistStart = 90.0f * kDeg;
constexpr f32 kPlaneStart = 90.0f * kDeg;
constexpr f32 kConeStart = 100.0f * kDeg;

V_t Cross(const V_t& a, const V_t& b) {
    V_t c;
    c.x = a.y * b.z - a.z * b.y, c.y = a.z * b.x - a.x * b.z, c.z = a.x * b.y - a.y * b.x;
    return c;
}

void SetRow(Mtx_t* m, int r, const V_t& v, float w) {
    m->m[r][0] = v.x, m->m[r][1] = v.y, m->m[r][2] = v.z, m->m[r][3] = w;
}

// Rows x, z x ... : a frame whose third row is `third`, first row `first`.
Mtx_t Frame(const V_t& third, const V_t& first, const V_t& origin) {
    // The middle row is third x first, so unit, perpendicular inputs give a right-handed frame:
    // third = z and first = x give y. Nothing is normalised here, so the tables' axes must already
    // be unit length and perpendicular.
    Mtx_t m;
    SetRow(&m, 0, first, 0);
    SetRow(&m, 1, Cross(third, first), 0);
    SetRow(&m, 2, third, 0);
    SetRow(&m, 3, origin, 1);
    return m;
}

hkVector4 Hk(const V_t& v) {
    return hkVector4(v.x, v.y, v.z, 0);
}

// A constraint's axis as the kit takes it: of unit length, however long the record's (none stays none).
hkVector4 HkAxis(const V_t& v) {
    // Squares are summed in double so that short axes keep their precision. (0, 3, 4) has length 5
    // and gives (0, 0.6, 0.8). The negated test below also catches a NaN length, which "length <=
    // 0" would let through.
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (!(length > 0.0)) return hkVector4(0, 0, 0, 0);
    return hkVector4(float(v.x / length), float(v.y / length), float(v.z / length), 0);
}

V_t Point(const Mtx_t& inv, const V_t& p) {
    V_t out;
    Mtx_MulV(&inv, &p, &out);
    return out;
}

// For axes: unlike Point, it must not pick up the matrix's translation, or a joint axis would
// depend on where the body stands.
V_t Dir(const Mtx_t& inv, const V_t& d) {
    V_t out;
    Mtx_MulV3(&inv, &d, &out);
    return out;
}

// The kit's pose of an engine matrix: translation and the normalised rotation, conjugated.
void KitPose(const Mtx_t& m, hkVector4* pos, hkQuaternion* rot) {
    Q_t q;
    Q_Mtx(&q, &m);
    Q_Norm(&q);
    pos->set(m.m[3][0], m.m[3][1], m.m[3][2]);
    rot->set(-q.x, -q.y, -q.z, q.w);
}

// The way back from KitPose: turns a body's position and rotation into an engine matrix with the
// translation in row 3.
Mtx_t BodyMatrix(const hkpRigidBody* body) {
    Q_t q;
    Q_HavokQ(&q, body->getRotation());
    const hkVector4 p = body->getPosition();
    const V_t t = {{p(0), p(1), p(2)}};
    Mtx_t m;
    Mtx_QV(&m, &q, &t);
    return m;
}

// Products read from left to right: Mul(Mul(bodyToBone, bone), world) goes from body space to
// bone, then model, then world space. Swapping the operands changes the result.
Mtx_t Mul(const Mtx_t& a, const Mtx_t& b) {
    Mtx_t ab;
    PSMTX44Concat(&a, &b, &ab);
    return ab;
}

Mtx_t Inverse(const Mtx_t& m) {
    Mtx_t inv;
    Mtx_Inverse(&inv, &m);
    return inv;
}

// Gives -1 for a missing table, a type outside the table or a bone outside the skeleton, so
// callers need a single test before indexing a bone matrix.
int BoneOf(const short* boneTable, int type, int numBones) {
    if (!boneTable || type < 0 || type >= kSkelBoneNumTypes) return -1;
    const int bone = boneTable[type];
    return bone >= 0 && bone < numBones ? bone : -1;
}

// k is not clamped here; Update clamps it to 0..1 before it reaches BlendLimits.
f32 Lerp(f32 a, f32 b, f32 k) {
    return a + k * (b - a);
}

// Each table piece has this same mass, whatever its size.
constexpr f32 kTableMass = 0.5f;
// The solver of the physics layer does not hold light, thin limbs in their joints: the pieces of the
// tables turn as if no axis had less inertia than kMinInertia.
constexpr f32 kMinInertia = 0.02f;

// Sides are x = width, y = radius, z = length for a box; a capsule lies along z. The floor matters
// for small pieces: a box of mass 0.5 with sides 0.4 and 0.2 across an axis has 0.5 / 12 * (0.16 +
// 0.04) = 0.0083 about it, which is raised to 0.02.
V_t TableInertia(const RagDoll::PieceInfo& r) {
    hkpMassProperties mp;
    if (r.box)
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(
            hkVector4(r.width / 2, r.radius / 2, r.length / 2), kTableMass, mp);
    else
        hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(
            hkVector4(0, 0, -r.length / 2), hkVector4(0, 0, r.length / 2), r.radius, kTableMass, mp);
    V_t d;
    d.x = std::max(mp.m_inertiaTensor(0, 0), kMinInertia);
    d.y = std::max(mp.m_inertiaTensor(1, 1), kMinInertia);
    d.z = std::max(mp.m_inertiaTensor(2, 2), kMinInertia);
    return d;
}

// The shape of pieces 2-10 carries a small phantom sphere that watches for fixed geometry.
hkpShape* WithPhantom(RagDoll* ragDoll, int piece, hkpShape* shape, f32 size) {
    // Takes over the caller's reference to the shape and hands back one reference to the result.
    // Pieces 0 and 1 come back unchanged, so they are never marked through a phantom. The sphere
    // is 0.03 smaller than size but at least 0.02: 0.1 gives 0.07, 0.04 gives 0.02.
    if (piece < 2) return shape;
    auto* sphere = new hkpSphereShape(std::max(size - 0.03f, 0.02f));
    auto* callback = new TestPhantomCallbackShape(ragDoll, piece);
    auto* bv = new hkpBvShape(sphere, callback);
    const hkpShape* children[2] = {shape, bv};
    auto* list = new hkpListShape(children, 2);
    // The list and the bounding shape hold their own references to their children, so the ones
    // from creation are dropped here; keeping them would leak the shapes with each ragdoll.
    sphere->removeReference();
    callback->removeReference();
    bv->removeReference();
    shape->removeReference();
    return list;
}

} // namespace

// ---- phantom and action --------------------------------------------------------------------------
void TestPhantomCallbackShape::phantomEnterEvent(const hkpCollidable*, const hkpCollidable* otherColl,
                                                 const hkpCollisionInput&) {
    // The type test must come before the cast below: a collidable that is not an entity has an
    // owner of another class. The piece is only marked here, during collision handling; Update
    // removes its body later.
    if (!otherColl || !mpRagDoll || otherColl->getType() != HK_BROADPHASE_HANDLE_ENTITY) return;
    const auto* body = static_cast<const hkpRigidBody*>(otherColl->getOwner());
    if (body && body->isFixedOrKeyframed() && !body->hasProperty(kNoCutOffProperty))
        mpRagDoll->MarkCutOff(mnPiece);
}

// Runs in the physics step and brakes the body in two bands of speed and two of spin. At or below
// 2 units of speed and 1.5 of spin it does nothing, so slow motion is left to the solver.
void RagDollAction::applyAction(const hkStepInfo& stepInfo) {
    auto* body = static_cast<hkpRigidBody*>(m_entity);
    if (!body) return;
    const f32 dt = stepInfo.m_deltaTime;
    const f32 m = body->getMass();
    hkVector4 v = body->getLinearVelocity();
    const f32 speed = v.length3();
    f32 factor = 0;
    if (speed > 4.0f)
        factor = mbHeavyDamping ? -30.0f : -5.0f;
    else if (speed > 2.0f)
        factor = mbHeavyDamping ? -5.0f : -1.0f;
    if (factor != 0) {
        body->activate();
        hkVector4 force;
        // Scaling by mass makes the braking the same for light and heavy bodies: the velocity
        // change is factor * v * dt. With dt = 1/60, factor -30 takes away half the speed in one
        // step and -5 about a twelfth.
        force.setMul4(factor * m, v);
        body->applyForce(dt, force);
    }
    hkVector4 w = body->getAngularVelocity();
    const f32 spin = w.length3();
    f32 torqueFactor = 0;
    if (spin > 4.0f)
        torqueFactor = -25.0f;
    else if (spin > 1.5f)
        torqueFactor = -5.0f;
    if (torqueFactor != 0) {
        body->activate();
        hkVector4 torque;
        // Unlike the force, the torque is not scaled by mass or inertia, so a body with little
        // inertia loses spin faster. mbHeavyDamping plays no part here.
        torque.setMul4(torqueFactor, w);
        body->applyTorque(dt, torque);
    }
}

// ---- construction --------------------------------------------------------------------------------
RagDoll::RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx,
                 const short* boneTable, int heavyDamping, int finishLayer, hkpContactListener* listener)
    : mpDesc(desc), mpAction(nullptr), mbAtRest(1), mfAge(0), mfLimitTime(0), mbCrouched(0),
      mCollisionGroup(0), mpWorld(HavokPhysics::GetWorld()) {
    std::memset(mapBodies, 0, sizeof mapBodies);
    std::memset(maLastPos, 0, sizeof maLastPos);
    std::memset(mapHinges, 0, sizeof mapHinges);
    std::memset(mapRagdollConstraints, 0, sizeof mapRagdollConstraints);
    std::memset(mabCutOff, 0, sizeof mabCutOff);
    // Gives pieces that end up without a body defined values too: no parent, and identity
    // matrices.
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        maBoneTypes[i] = maPieceBoneTypes[i];
        maParents[i] = -1;
        PSMTX44Identity(&maBodyToBone[i]);
        PSMTX44Identity(&maBoneToBody[i]);
    }
    // A record that fails the check is dropped, and the ragdoll is then built from the tables.
    if (mpDesc && !RagdollDesc_IsValid(mpDesc, "character's ragdoll")) mpDesc = nullptr;
    // Returning here leaves a usable but empty ragdoll: the body slots are null, Update reports
    // rest and GetPos gives zero.
    if (!skeleton || !boneMtx || !boneTable || !world) {
        OSReport("RagDoll - Error, no skeleton or pose: the ragdoll has no bodies\n");
        return;
    }
    const int numBones = skeleton->numBones;

    // Only the left leg is examined. If either of its bones is missing, mbCrouched stays 0 and the
    // standing table is used.
    const int upperLeg = BoneOf(boneTable, maPieceInfo[RAGDOLL_UPPERLEG_L].bone, numBones);
    const int lowerLeg = BoneOf(boneTable, maPieceInfo[RAGDOLL_LOWERLEG_L].bone, numBones);
    if (upperLeg >= 0 && lowerLeg >= 0) {
        const float* a = boneMtx[upperLeg].m[2];
        const float* b = boneMtx[lowerLeg].m[2];
        // Compares the third rows of the two leg matrices. A dot product of 0 or less means they
        // are at least 90 degrees apart: a straight leg gives about 1, one bent by 100 degrees
        // about -0.17 and counts as crouched.
        mbCrouched = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] <= 0.0f;
    }

    // One group number is drawn per ragdoll and shared by its bodies through filterInfo, so the
    // collision filter can tell this ragdoll's pieces from another's.
    mCollisionGroup = u32(RagDoll_NewCollisionGroup());
    const u32 filterInfo =
        RagDoll_CollisionFilter(finishLayer ? kRagDollFinishLayer : kRagDollLayer, mCollisionGroup);

    if (!mpWorld) {
        OSReport("RagDoll - Error, no physics world: the ragdoll has no bodies\n");
        return;
    }
    // Needed only while building: PlaceOnPose folds the inverse bind matrix of each used bone into
    // maBodyToBone.
    std::vector<Mtx_t> invBind(std::size_t(std::max(numBones, 1)));
    BoneArray_MakeInvMtx(skeleton, 0.0f, invBind.data());

    if (mpDesc)
        BuildFromDesc(world, invBind.data(), boneMtx, boneTable, numBones, filterInfo, listener);
    else
        BuildFromTables(world, invBind.data(), boneMtx, boneTable, numBones, filterInfo, listener);

    // The damping acts on piece 0 alone; the others feel it through their joints. mpAction keeps
    // the reference from creation until the destructor or RemoveRigidBody(0) drops it.
    if (mapBodies[0]) {
        mpAction = new RagDollAction(mapBodies[0], heavyDamping);
        mpWorld->addAction(mpAction);
    }
}

hkpRigidBody* RagDoll::AddBody(hkpShape* shape, const Mtx_t& at, f32 mass, f32 friction, f32 restitution,
                               f32 linearDamping, f32 angularDamping, const V_t* inertia,
                               const V_t* centreOfMass, u32 filterInfo, hkpContactListener* listener) {
    // Takes over the reference to the shape. The returned body carries its creation reference,
    // which the caller stores in mapBodies and ReleaseBody drops; the world holds its own. mpWorld
    // must not be null, which the constructor checks before building.
    hkpRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_collisionFilterInfo = filterInfo;
    KitPose(at, &info.m_position, &info.m_rotation);
    info.m_motionType = hkpMotion::MOTION_DYNAMIC;
    info.m_mass = mass;
    info.m_friction = friction;
    info.m_restitution = restitution;
    info.m_linearDamping = linearDamping;
    info.m_angularDamping = angularDamping;
    info.m_gravityFactor = 1.0f;
    // With all three values at zero or below, the tensor keeps the default of the construction
    // info.
    if (inertia && (inertia->x > 0 || inertia->y > 0 || inertia->z > 0))
        info.m_inertiaTensor.setDiagonal(inertia->x, inertia->y, inertia->z);
    if (centreOfMass) info.m_centerOfMass = Hk(*centreOfMass);
    auto* body = new hkpRigidBody(info);
    shape->removeReference(); // the body holds it
    // Leads from a body back to its ragdoll, for instance from a contact. The pointer is raw and
    // holds good only while this object lives.
    body->addProperty(Cinder::Crc32("ragdoll").Value(), hkpPropertyValue(static_cast<const void*>(this)));
    // Every limb has the ragdolls' own surface.
    HavokPhysics::SetObjectSurfaceComponent(
        body, SurfacePropertiesComponent::FromComponentContainer(
                  ComponentContainerMgr::GetSingleInstance(int(kRagDollSurfaceArchetype))));
    if (listener) body->addContactListener(listener);
    mpWorld->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    return body;
}

// The body must exist and the bone index must be valid; both builders check this first. frame is
// the body's place in the bind pose, so frame * invBind is its fixed offset from the bone. Without
// rotation, a bone bound at height 1.0 and a body at 1.2 give an offset of 0.2; with the bone now
// at 0.5 the body goes to 0.7.
void RagDoll::PlaceOnPose(int piece, const Mtx_t* world, const Mtx_t* invBind, const Mtx_t& frame,
                          const Mtx_t* boneMtx, int bone) {
    maBodyToBone[piece] = Mul(frame, invBind[bone]);
    maBoneToBody[piece] = Inverse(maBodyToBone[piece]);
    const Mtx_t at = Mul(Mul(maBodyToBone[piece], boneMtx[bone]), *world);
    hkVector4 pos;
    hkQuaternion rot;
    KitPose(at, &pos, &rot);
    mapBodies[piece]->setPositionAndRotation(pos, rot);
    // Starts the movement test in Update from this place, not from the zeros set by the
    // constructor.
    maLastPos[piece] = V_t{{pos(0), pos(1), pos(2)}};
}

void RagDoll::BuildFromTables(const Mtx_t* world, const Mtx_t* invBind, const Mtx_t* boneMtx,
                              const short* boneTable, int numBones, u32 filterInfo,
                              hkpContactListener* listener) {
    // BlendLimits chooses its table by the same flag, so mbCrouched must not change once the
    // joints are built, or they would blend towards the other table's limits.
    const PieceInfo* table = mbCrouched ? maCrouchedConstraints : maPieceInfo;
    Mtx_t constraintFrame[kRagDollNumPieces];
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        const PieceInfo& r = table[i];
        maBoneTypes[i] = r.bone;
        maParents[i] = r.parent;
        const int bone = BoneOf(boneTable, r.bone, numBones);
        // Leaves constraintFrame[i] unset. That is harmless because a child reads its parent's
        // frame only after finding the parent's body.
        if (bone < 0) continue;

        hkpShape* shape;
        f32 size;
        if (r.box) {
            shape = new hkpBoxShape(hkVector4(r.width / 2, r.radius / 2, r.length / 2));
            size = std::min({r.width, r.radius, r.length});
        } else {
            // The length runs between the centres of the end caps, so the whole capsule is longer
            // by two radii: length 0.4 and radius 0.05 span 0.5.
            shape =
                new hkpCapsuleShape(hkVector4(0, 0, -r.length / 2), hkVector4(0, 0, r.length / 2), r.radius);
            size = r.radius;
        }
        shape = WithPhantom(this, i, shape, size);

        const Mtx_t frame = Frame(r.a0, r.a1, r.frameOrigin);
        constraintFrame[i] = Frame(r.b0, r.b1, r.constraintOrigin);
        const Mtx_t at = Mul(constraintFrame[i], *world);
        const V_t inertia = TableInertia(r);
        mapBodies[i] =
            AddBody(shape, at, kTableMass, 0.2f, 0.0f, 0.0f, 0.0f, &inertia, nullptr, filterInfo, listener);

        const int p = r.parent;
        // A parent must stand earlier in the table, since only then do its body and frame exist. A
        // piece whose parent has no body is built without a joint.
        if (p >= 0 && p < i && mapBodies[p]) {
            // Pivot and axes are given once, in model space, and turned into each body's own
            // space. Without rotation, a pivot at z = 1.0 with the child at 0.8 and the parent at
            // 1.3 becomes 0.2 for the child and -0.3 for the parent.
            const Mtx_t invI = Inverse(constraintFrame[i]), invP = Inverse(constraintFrame[p]);
            const hkVector4 pivotA = Hk(Point(invI, r.pivot)), pivotB = Hk(Point(invP, r.pivot));
            const hkVector4 b0A = Hk(Dir(invI, r.b0)), b0B = Hk(Dir(invP, r.b0));
            const hkVector4 b1A = Hk(Dir(invI, r.b1)), b1B = Hk(Dir(invP, r.b1));
            hkpConstraintData* data;
            if (r.joint == 1) {
                auto* hinge = new hkpLimitedHingeConstraintData;
                hinge->setInBodySpace(pivotA, pivotB, b0A, b0B, b1A, b1B);
                // These wide limits let the bodies take on a pose outside the table's range
                // without being snapped back; BlendLimits then closes them step by step.
                hinge->setMinAngularLimit(-kHingeStart);
                hinge->setMaxAngularLimit(kHingeStart);
                hinge->setMaxFrictionTorque(r.friction);
                data = hinge;
            } else {
                auto* joint = new hkpRagdollConstraintData;
                // The axes change places against the hinge: a hinge takes its axle b0 first and
                // the perpendicular b1 second, while this joint takes the plane axis b1 first and
                // the twist axis b0 second.
                joint->setInBodySpace(pivotA, pivotB, b1A, b1B, b0A, b0B);
                joint->setConeAngularLimit(179.0f * kDeg);
                joint->setTwistMinAngularLimit(-kTwistStart);
                joint->setTwistMaxAngularLimit(kTwistStart);
                joint->setPlaneMinAngularLimit(-kPlaneStart);
                joint->setPlaneMaxAngularLimit(kPlaneStart);
                joint->setMaxFrictionTorque(r.friction);
                data = joint;
            }
            // The child is entity A and the parent entity B. RemoveRigidBody looks for entity A,
            // so keep this order.
            auto* instance = new hkpConstraintInstance(mapBodies[i], mapBodies[p], data);
            data->removeReference();
            mpWorld->addConstraint(instance);
            (r.joint == 1 ? mapHinges : mapRagdollConstraints)[i] = instance;
        }
        // Moving the body after its joint is made is fine, because the joint was set in body space
        // and does not depend on where the bodies stand.
        PlaceOnPose(i, world, invBind, frame, boneMtx, bone);
    }
}

void RagDoll::BuildFromDesc(const Mtx_t* world, const Mtx_t* invBind, const Mtx_t* boneMtx,
                            const short* boneTable, int numBones, u32 filterInfo,
                            hkpContactListener* listener) {
    Mtx_t frames[kRagDollNumPieces];
    int bones[kRagDollNumPieces];
    // All bodies are made before any constraint, as a constraint may name two pieces in either
    // order.
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        const RagdollBodyDesc& b = mpDesc->bodies[i];
        maBoneTypes[i] = maPieceBoneTypes[i];
        maParents[i] = -1;
        bones[i] = BoneOf(boneTable, maPieceBoneTypes[i], numBones);
        if (bones[i] < 0) continue;
        hkpShape* shape;
        f32 size;
        if (b.isBox) {
            shape = new hkpBoxShape(Hk(b.halfExtents));
            size = std::min({b.halfExtents.x, b.halfExtents.y, b.halfExtents.z});
        } else {
            // For a capsule, halfExtents holds the first end point and not a size. The phantom
            // size is then a fixed 0.1, whatever the capsule's radius.
            shape = new hkpCapsuleShape(Hk(b.halfExtents), Hk(b.capsuleB), b.capsuleRadius);
            size = 0.1f;
        }
        shape = WithPhantom(this, i, shape, size);
        const Q_t rotation = RagdollDesc_UnitRotation(b.rotation);
        Mtx_QV(&frames[i], &rotation, &b.position);
        const Mtx_t at = Mul(frames[i], *world);
        mapBodies[i] = AddBody(shape, at, b.mass, b.friction, b.restitution, b.linearDamping,
                               b.angularDamping, &b.inertia, &b.centreOfMass, filterInfo, listener);
    }
    // The lower piece number becomes the parent: link(5, 2) sets maParents[5] = 2. As parents
    // always have lower numbers, the chains cannot loop and the recursion in RemoveRigidBody ends.
    // If a piece is the higher one in several constraints, the last one linked wins.
    const auto link = [this](s32 a, s32 b) {
        if (a != b) maParents[std::max(a, b)] = std::min(a, b);
    };
    for (u32 c = 0; c < mpDesc->numRagdollConstraints; ++c) {
        const RagdollConstraintDesc& d = mpDesc->ragdollConstraints[c];
        hkpRigidBody* a = mapBodies[d.bodyA];
        hkpRigidBody* b = mapBodies[d.bodyB];
        if (!a || !b) continue;
        auto* data = new hkpRagdollConstraintData;
        data->setInBodySpace(Hk(d.pivotA), Hk(d.pivotB), HkAxis(d.planeA), HkAxis(d.planeB), HkAxis(d.twistA),
                             HkAxis(d.twistB));
        // The record's final limits hold only until the first Update, which sets them back near
        // the loose start and blends from there.
        data->setConeAngularLimit(d.coneMin);
        data->setPlaneMinAngularLimit(d.planeMin);
        data->setPlaneMaxAngularLimit(d.planeMax);
        data->setTwistMinAngularLimit(d.twistMin);
        data->setTwistMaxAngularLimit(d.twistMax);
        data->setMaxFrictionTorque(d.friction);
        auto* instance = new hkpConstraintInstance(a, b, data);
        data->removeReference();
        mpWorld->addConstraint(instance);
        // The slot is the constraint's number in the record, not a piece number as in
        // BuildFromTables. A constraint skipped for a missing body leaves its slot null, so the
        // numbers still match in BlendLimits.
        mapRagdollConstraints[c] = instance;
        link(d.bodyA, d.bodyB);
    }
    for (u32 c = 0; c < mpDesc->numHingeConstraints; ++c) {
        const RagdollHingeDesc& d = mpDesc->hingeConstraints[c];
        hkpRigidBody* a = mapBodies[d.bodyA];
        hkpRigidBody* b = mapBodies[d.bodyB];
        if (!a || !b) continue;
        auto* data = new hkpLimitedHingeConstraintData;
        data->setInBodySpace(Hk(d.pivotA), Hk(d.pivotB), HkAxis(d.axleA), HkAxis(d.axleB), HkAxis(d.perpA2),
                             HkAxis(d.perpB));
        data->setMinAngularLimit(d.minAngle);
        data->setMaxAngularLimit(d.maxAngle);
        data->setMaxFrictionTorque(d.friction);
        auto* instance = new hkpConstraintInstance(a, b, data);
        data->removeReference();
        mpWorld->addConstraint(instance);
        mapHinges[c] = instance;
        link(d.bodyA, d.bodyB);
    }
    for (int i = 0; i < kRagDollNumPieces; ++i)
        if (mapBodies[i]) PlaceOnPose(i, world, invBind, frames[i], boneMtx, bones[i]);
}

// ---- teardown ------------------------------------------------------------------------------------
void RagDoll::ReleaseConstraint(hkpConstraintInstance*& slot) {
    // The slot is cleared first so that it never names a released constraint. One that has already
    // left its world only loses the reference held here.
    if (!slot) return;
    hkpConstraintInstance* c = slot;
    slot = nullptr;
    if (hkpWorld* w = c->getWorld()) w->removeConstraint(c);
    c->removeReference();
}

static void ReleaseBody(hkpRigidBody*& slot) {
    if (!slot) return;
    hkpRigidBody* b = slot;
    slot = nullptr;
    if (hkpWorld* w = b->getWorld()) w->removeEntity(b);
    b->removeReference();
}

// BlendLimits and Update go on reading the record after construction, so a record about to go is
// copied and the copy used from then on. A second call does nothing, as mpDesc then already points
// at the copy.
void RagDoll::DescsGoing() {
    if (!mpDesc || mpDesc == mpKeptDesc.get() || !DescMgr::IsGoing(mpDesc)) return;
    mpKeptDesc = std::make_unique<RagdollDesc_t>(*mpDesc);
    mpDesc = mpKeptDesc.get();
}

// The action and the constraints refer to the bodies, so they are taken out of the world and
// released before them.
RagDoll::~RagDoll() {
    if (mpAction) {
        RagDollAction* action = mpAction;
        mpAction = nullptr;
        if (hkpWorld* w = action->getWorld()) w->removeAction(action);
        action->removeReference();
    }
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        ReleaseConstraint(mapHinges[i]);
        ReleaseConstraint(mapRagdollConstraints[i]);
    }
    for (hkpRigidBody*& body : mapBodies)
        ReleaseBody(body);
}

// Removes a piece together with everything that hangs from it, children first. The recursion comes
// before the body test, so children go even if the piece itself has no body. Repeated calls are
// harmless, since emptied slots are skipped.
void RagDoll::RemoveRigidBody(int piece) {
    if (piece < 0 || piece >= kRagDollNumPieces) return;
    for (int j = 0; j < kRagDollNumPieces; ++j)
        if (j != piece && maParents[j] == piece) RemoveRigidBody(j);
    hkpRigidBody* body = mapBodies[piece];
    if (!body) return;
    // The slots are searched by body because in a ragdoll built from a record the slot number is
    // not the piece number.
    for (int c = 0; c < kRagDollNumPieces; ++c) {
        if (mapHinges[c] && mapHinges[c]->getEntityA() == body) ReleaseConstraint(mapHinges[c]);
        if (mapRagdollConstraints[c] && mapRagdollConstraints[c]->getEntityA() == body)
            ReleaseConstraint(mapRagdollConstraints[c]);
    }
    if (piece == 0 && mpAction) {
        // the action names the body: it leaves with it
        RagDollAction* action = mpAction;
        mpAction = nullptr;
        if (hkpWorld* w = action->getWorld()) w->removeAction(action);
        action->removeReference();
    }
    ReleaseBody(mapBodies[piece]);
}

// ---- per frame -----------------------------------------------------------------------------------
void RagDoll::BlendLimits(float k) {
    // k = 0 gives the loose start limits and k = 1 the final ones. A hinge that starts at 180
    // degrees with a final maximum of 60 stands at 120 when k = 0.5.
    if (mpDesc) {
        for (u32 c = 0; c < mpDesc->numRagdollConstraints; ++c) {
            if (!mapRagdollConstraints[c]) continue;
            const RagdollConstraintDesc& d = mpDesc->ragdollConstraints[c];
            auto* data = static_cast<hkpRagdollConstraintData*>(mapRagdollConstraints[c]->getData());
            data->setTwistMinAngularLimit(Lerp(-kTwistStart, d.twistMin, k));
            data->setTwistMaxAngularLimit(Lerp(kTwistStart, d.twistMax, k));
            data->setPlaneMinAngularLimit(Lerp(-kPlaneStart, d.planeMin, k));
            data->setPlaneMaxAngularLimit(Lerp(kPlaneStart, d.planeMax, k));
            data->setConeAngularLimit(Lerp(kConeStart, d.coneMin, k));
        }
        for (u32 c = 0; c < mpDesc->numHingeConstraints; ++c) {
            if (!mapHinges[c]) continue;
            const RagdollHingeDesc& d = mpDesc->hingeConstraints[c];
            auto* data = static_cast<hkpLimitedHingeConstraintData*>(mapHinges[c]->getData());
            data->setMinAngularLimit(Lerp(-kHingeStart, d.minAngle, k));
            data->setMaxAngularLimit(Lerp(kHingeStart, d.maxAngle, k));
        }
        return;
    }
    const PieceInfo* table = mbCrouched ? maCrouchedConstraints : maPieceInfo;
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        // For a ragdoll joint the entries are twist minimum and maximum, plane minimum and
        // maximum, then cone; a hinge uses just the first two, as its minimum and maximum angle.
        const f32* l = table[i].limits;
        if (mapRagdollConstraints[i]) {
            auto* data = static_cast<hkpRagdollConstraintData*>(mapRagdollConstraints[i]->getData());
            data->setTwistMinAngularLimit(Lerp(-kTwistStart, l[0], k));
            data->setTwistMaxAngularLimit(Lerp(kTwistStart, l[1], k));
            data->setPlaneMinAngularLimit(Lerp(-kPlaneStart, l[2], k));
            data->setPlaneMaxAngularLimit(Lerp(kPlaneStart, l[3], k));
            data->setConeAngularLimit(Lerp(kConeStart, l[4], k));
        }
        if (mapHinges[i]) {
            auto* data = static_cast<hkpLimitedHingeConstraintData*>(mapHinges[i]->getData());
            data->setMinAngularLimit(Lerp(-kHingeStart, l[0], k));
            data->setMaxAngularLimit(Lerp(kHingeStart, l[1], k));
        }
    }
}

void RagDoll::Update(float dt) {
    const f32 blendTime = GetLimitBlendTime();
    // The time is tested before dt is added, so the blend runs until it has passed the end and the
    // last call sets exactly k = 1. With a blend time of 0.5 and steps of 0.25, k is 0.5, 1, then
    // 1 again by the clamp, and the blend stops.
    if (mfLimitTime <= blendTime) {
        mfLimitTime += dt;
        BlendLimits(std::clamp(mfLimitTime / blendTime, 0.0f, 1.0f));
    }
    // Only ragdolls built from a record lose marked pieces; those built from the tables keep them.
    if (mpDesc)
        for (int i = 0; i < kRagDollNumPieces; ++i)
            if (mapBodies[i] && mabCutOff[i]) RemoveRigidBody(i);
    mfAge += dt;
    // Rest is assumed and then disproved by any one moving body. A ragdoll without bodies
    // therefore counts as at rest.
    mbAtRest = 1;
    if (mfAge < kRestTime)
        for (int i = 0; i < kRagDollNumPieces; ++i) {
            if (!mapBodies[i]) continue;
            const hkVector4 p = mapBodies[i]->getPosition();
            const f32 dx = p(0) - maLastPos[i].x, dy = p(1) - maLastPos[i].y, dz = p(2) - maLastPos[i].z;
            maLastPos[i] = V_t{{p(0), p(1), p(2)}};
            // A zero or negative dt is tested first: it avoids the division and counts as moving.
            // At dt = 1/60 a body may shift by only about 0.00000017 and still count as resting.
            if (dt <= 0 || std::sqrt(dx * dx + dy * dy + dz * dz) / dt > kRestSpeed) mbAtRest = 0;
        }
}

void RagDoll::SetBoneVels(const Mtx_t* world, const V_t* velocity, const Mtx_t* boneMtx,
                          const short* boneTable, float dt) {
    if (!world || !boneMtx || !boneTable) return;
    // The step is taken as at least 1/60 s so that a very short frame does not give huge
    // velocities: covering 0.1 in 0.001 s would need 100 per second, but with the floor it is 6.
    const f32 invDt = 1.0f / std::max(dt, 1.0f / 60.0f);
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        hkpRigidBody* body = mapBodies[i];
        // The bone count is not passed in, so only the upper limit of a short is applied; boneMtx
        // must cover each bone the table names.
        const int bone = BoneOf(boneTable, maBoneTypes[i], 0x7FFF);
        if (!body || bone < 0) continue;
        const Mtx_t target = Mul(Mul(maBodyToBone[i], boneMtx[bone]), *world);
        hkVector4 pos;
        hkQuaternion rot;
        KitPose(target, &pos, &rot);
        // Sets the velocities that would carry the body to the target within the step, instead of
        // placing it there, so it keeps moving when the simulation takes over.
        hkpKeyFrameUtility::applyHardKeyFrame(pos, rot, invDt, body);
        body->activate();
        if (velocity) {
            const f32 m = body->getMass();
            // An impulse of mass times velocity adds exactly that velocity. It must follow the key
            // frame call, which would overwrite it.
            body->applyLinearImpulse(hkVector4(velocity->x * m, velocity->y * m, velocity->z * m));
        }
    }
}

void RagDoll::MapToBoneMtx(const Mtx_t* world, BoneArray* pose, Mtx_t* boneMtx, const short* boneTable,
                           float) {
    if (!world || !pose || !boneMtx) return;
    const int numBones = pose->numBones;
    const Mtx_t invWorld = Inverse(*world);
    // Goes through the bones in index order, because a child is composed with its parent's matrix,
    // which must already be rewritten in this pass.
    for (int b = 0; b < numBones; ++b) {
        SkelBone* bone = BoneArray_Bone(pose, b);
        // A parent index that is not below the bone's own cannot have been computed yet, so such a
        // bone is handled as a root.
        const bool root = bone->parent == kSkelBoneNoParent || bone->parent >= b;
        for (int i = 0; i < kRagDollNumPieces; ++i) {
            if (!mapBodies[i] || BoneOf(boneTable, maBoneTypes[i], numBones) != b) continue;
            const Mtx_t invParent = root ? invWorld : Inverse(Mul(boneMtx[bone->parent], *world));
            // Bone to body, body to world, then world to parent space gives the bone's local
            // transform. The parent matrix used is the new one, so the bone lands on its body even
            // if the parent has no body.
            const Mtx_t local = Mul(Mul(maBoneToBody[i], BodyMatrix(mapBodies[i])), invParent);
            Q_Mtx(&bone->rot, &local);
            Q_Norm(&bone->rot);
            bone->pos = V_t{{local.m[3][0], local.m[3][1], local.m[3][2]}};
            break;
        }
        // Bones without a body keep the local rotation and position of the pose and simply follow
        // their parent. For the others the matrix is rebuilt from the stored values, so pose and
        // matrix agree.
        Mtx_t local;
        Mtx_QV(&local, &bone->rot, &bone->pos);
        boneMtx[b] = root ? local : Mul(local, boneMtx[bone->parent]);
    }
}

// Gives the position of piece 0, or zero when that body was never built or has been removed.
void RagDoll::GetPos(V_t* out) const {
    if (!out) return;
    if (!mapBodies[0]) {
        *out = V_t{};
        return;
    }
    const hkVector4 p = mapBodies[0]->getPosition();
    *out = V_t{{p(0), p(1), p(2)}};
}

void RagDoll::ApplyAcc(const V_t* acc, float dt) {
    hkpRigidBody* body = mapBodies[0];
    if (!body || !acc) return;
    body->activate();
    // The mass cancels out, so the velocity changes by 11 * acc * dt: an acc of 2 over 1/60 s adds
    // about 0.37. Only piece 0 is pushed; the joints pull the others along.
    const f32 s = 11.0f * body->getMass();
    body->applyForce(dt, hkVector4(acc->x * s, acc->y * s, acc->z * s));
}
