// The character's side of the ragdoll: made from set 0's pose and given the velocities that carry it
// into the pose a thirtieth of a second later, then driving set 0's bones until the mesh data goes.
#include "anim/anim_tree.h"
#include "character/character.h"
#include "character/character_desc.h"
#include "character/rag_doll.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"

namespace {
constexpr float kStartStep = 1.0f / 30;
}

void Character::ActivateRagDoll(const Mtx_t* world, const V_t* velocity, int heavyDamping, int finishLayer,
                                void* listener) {
    if (mpRagDoll || mbMeshDataDeleted || !mpRoot || !mapPose[0] || !mapBoneMtx[0] || !mapSkeleton[0]) return;
    LiveGuard guard(this);
    PointTree(0);
    if (!CalcPose()) return;
    MakeMtx(0, false);
    // Only a "ragdoll" record is built as one: a key naming another type is an authoring slip.
    static const int kRagdollType = int(Cinder::Crc32("ragdoll").Value());
    auto* desc = static_cast<RagdollDesc_t*>(DescMgr::FindID(int(mpDesc->ragdoll), kRagdollType));
    if (mpDesc->ragdoll && !desc && DescMgr::FindEntry(int(mpDesc->ragdoll)))
        OSReport("Character::ActivateRagDoll - Error, \"%s\" names a ragdoll %08x that is another kind of "
                 "descriptor; none used\n",
                 mpDesc->name, mpDesc->ragdoll);
    // the skeleton is only read
    mpRagDoll =
        new RagDoll(desc, world, const_cast<BoneArray*>(mapSkeleton[0]), mapBoneMtx[0], mapBoneTable[0],
                    heavyDamping, finishLayer, static_cast<hkpContactListener*>(listener));
    mpRoot->Update(kStartStep); // note callbacks may delete the character
    if (!guard.Alive()) return;
    if (!CalcPose()) return;
    MakeMtx(0, false);
    mpRagDoll->SetBoneVels(world, velocity, mapBoneMtx[0], mapBoneTable[0], kStartStep);
    mnLod = mnRequestedLod = 0;
}

void Character::UpdateRagDoll(const Mtx_t* world, float dt) {
    if (!mpRagDoll) return;
    mpRagDoll->Update(dt);
    mpRagDoll->MapToBoneMtx(world, mapPose[0], mapBoneMtx[0], mapBoneTable[0], mpDesc->skeletonOffset);
    mnEvaluatedLod = 0;
}

void Character::DeleteRagDoll() {
    delete mpRagDoll;
    mpRagDoll = nullptr;
}
