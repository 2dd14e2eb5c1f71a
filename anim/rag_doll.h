// Ragdoll: a character's body as eleven rigid bodies of the physics world, one per body piece,
// joined by ragdoll and limited-hinge constraints, built from a "ragdoll" descriptor or from the
// built-in tables, placed on the current pose and from then on driving the skeleton. The limits
// start loose and tighten over a short time; a damping action slows the first body; the rest test
// tells the owner when the bodies have settled. Main thread only.
#pragma once
#include <memory>

#include "anim/bone_array.h"
#include "anim/ragdoll_desc.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"
#include "host/physkit/physkit.h"

class RagDoll;

constexpr int kRagDollNumPieces = 11;
// The archetype whose single instance gives every ragdoll body its surface.
constexpr u32 kRagDollSurfaceArchetype = 0x359BF1A2u;

// Pieces, in order.
enum RagDollPiece {
    RAGDOLL_PELVIS,
    RAGDOLL_BODY,
    RAGDOLL_HEAD,
    RAGDOLL_UPPERARM_L,
    RAGDOLL_UPPERARM_R,
    RAGDOLL_LOWERARM_L,
    RAGDOLL_LOWERARM_R,
    RAGDOLL_UPPERLEG_L,
    RAGDOLL_UPPERLEG_R,
    RAGDOLL_LOWERLEG_L,
    RAGDOLL_LOWERLEG_R,
};

// Inside a piece's shape: marks the piece for removal when it passes into fixed or key-framed
// geometry (acted on by descriptor ragdolls at their next update).
class TestPhantomCallbackShape : public hkpPhantomCallbackShape {
  public:
    TestPhantomCallbackShape(RagDoll* ragDoll, int piece) : mpRagDoll(ragDoll), mnPiece(piece) {}
    void phantomEnterEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl,
                           const hkpCollisionInput& env) override;
    void phantomLeaveEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl) override {}

    RagDoll* mpRagDoll;
    int mnPiece;
};

// Damps the first body's linear and angular velocity.
class RagDollAction : public hkpUnaryAction {
  public:
    RagDollAction(hkpRigidBody* body, int heavyDamping)
        : hkpUnaryAction(body), mbHeavyDamping(heavyDamping) {}
    void applyAction(const hkStepInfo& stepInfo) override;
    hkpAction* clone(const hkArray<hkpEntity*>&, const hkArray<hkpPhantom*>&) const override {
        return nullptr;
    }

    int mbHeavyDamping;
};

class RagDoll : private DescMgr::Holder {
  public:
    // One row of the built-in tables, in the bind-pose model space (metres, radians).
    struct PieceInfo {
        V_t a0, a1, frameOrigin; // body frame: rows a1, a0 x a1, a0 and the origin
        V_t b0, b1,
            constraintOrigin; // constraint frame likewise; b0 twist / hinge axis, b1 plane / perpendicular
        V_t pivot;
        s32 box;       // 1 box, 0 capsule
        f32 length;    // capsule length (box: size along z)
        f32 radius;    // capsule radius (box: size along y)
        f32 width;     // box size along x
        s32 bone;      // bone type
        s32 parent;    // parent piece, -1 none
        s32 joint;     // 0 ragdoll, 1 limited hinge
        f32 limits[5]; // ragdoll: twist min, max, plane min, max, cone; hinge: min, max
        f32 friction;
    };
    static const PieceInfo maPieceInfo[kRagDollNumPieces];
    static const PieceInfo maCrouchedConstraints[kRagDollNumPieces];
    // Bone types of the pieces.
    static const s32 maPieceBoneTypes[kRagDollNumPieces];

    // skeleton: the bind pose; boneMtx: its current bone matrices (model space); boneTable: bone type to
    // bone index (-1 missing). A descriptor that does not pass RagdollDesc_IsValid is reported and the
    // tables are used instead. The bodies join HavokPhysics::GetWorld().
    RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx,
            const short* boneTable, int heavyDamping, int finishLayer, hkpContactListener* listener);
    ~RagDoll();
    RagDoll(const RagDoll&) = delete;
    RagDoll& operator=(const RagDoll&) = delete;

    // Moves every body toward the current pose over one frame and adds the velocity.
    void SetBoneVels(const Mtx_t* world, const V_t* velocity, const Mtx_t* boneMtx, const short* boneTable,
                     float dt);
    // Limit blend, cut-off pieces (descriptor ragdolls), rest test.
    void Update(float dt);
    // Bodies onto bones: writes the pose's local transforms of the bones with bodies and rebuilds every
    // bone matrix.
    void MapToBoneMtx(const Mtx_t* world, BoneArray* pose, Mtx_t* boneMtx, const short* boneTable, float);

    bool IsAtRest() const { return mbAtRest != 0; }
    void GetPos(V_t* out) const;
    void ApplyAcc(const V_t* acc, float dt);
    // Removes the piece, its child pieces first, and the constraints it is the first body of.
    void RemoveRigidBody(int piece);

    hkpRigidBody* GetBody(int piece) const { return mapBodies[piece]; }
    hkpConstraintInstance* GetHinge(int slot) const { return mapHinges[slot]; }
    hkpConstraintInstance* GetRagdollConstraint(int slot) const { return mapRagdollConstraints[slot]; }
    int GetParent(int piece) const { return maParents[piece]; }
    bool IsCrouched() const { return mbCrouched != 0; }
    u32 GetCollisionGroup() const { return mCollisionGroup; }
    RagDollAction* GetAction() const { return mpAction; }
    void MarkCutOff(int piece) { mabCutOff[piece] = 1; }
    // Seconds over which the limits tighten.
    float GetLimitBlendTime() const { return mbCrouched ? 0.4f : 0.2f; }

    RagdollDesc_t* mpDesc;
    std::unique_ptr<RagdollDesc_t> mpKeptDesc; // a copy of the record when its file went
    RagDollAction* mpAction;
    hkpRigidBody* mapBodies[kRagDollNumPieces];
    V_t maLastPos[kRagDollNumPieces];
    s8 mbAtRest;
    f32 mfAge;
    Mtx_t maBoneToBody[kRagDollNumPieces];
    Mtx_t maBodyToBone[kRagDollNumPieces];
    hkpConstraintInstance* mapHinges[kRagDollNumPieces];
    hkpConstraintInstance* mapRagdollConstraints[kRagDollNumPieces];
    s8 mabCutOff[kRagDollNumPieces];
    s32 maBoneTypes[kRagDollNumPieces];
    s32 maParents[kRagDollNumPieces];
    f32 mfLimitTime;
    s32 mbCrouched;
    u32 mCollisionGroup;

  private:
    void BuildFromTables(const Mtx_t* world, const Mtx_t* invBind, const Mtx_t* boneMtx,
                         const short* boneTable, int numBones, u32 filterInfo, hkpContactListener* listener);
    void BuildFromDesc(const Mtx_t* world, const Mtx_t* invBind, const Mtx_t* boneMtx, const short* boneTable,
                       int numBones, u32 filterInfo, hkpContactListener* listener);
    hkpRigidBody* AddBody(hkpShape* shape, const Mtx_t& at, f32 mass, f32 friction, f32 restitution,
                          f32 linearDamping, f32 angularDamping, const V_t* inertia, const V_t* centreOfMass,
                          u32 filterInfo, hkpContactListener* listener);
    // Body frame relative to its bone, and the body moved onto the current pose.
    void PlaceOnPose(int piece, const Mtx_t* world, const Mtx_t* invBind, const Mtx_t& frame,
                     const Mtx_t* boneMtx, int bone);
    void BlendLimits(float k);
    // A record whose file a mission unloads is read on from a copy.
    void DescsGoing() override;
    void ReleaseConstraint(hkpConstraintInstance*& slot);
    hkpWorld* mpWorld; // the world the bodies joined
};
