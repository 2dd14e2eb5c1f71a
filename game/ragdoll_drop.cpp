/*
 * Runs a short physics scene from Build to a fixed end time. Build clones the figure's pose, fills
 * the bone table and start matrices, and creates the world, the ground and the ragdoll in that
 * order. Each Update steps the world and writes the bodies' places into mMtx, which Render then
 * draws. A failed Build sets mFailed, which stops Update and Render and makes IsDone true. Destroy
 * copes with a Build that stopped half way.
 */
#include "game/ragdoll_drop.h"

#include <algorithm>

#include "anim/bone_array.h"
#include "anim/rag_doll.h"
#include "anim/rag_doll_physics.h"
#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "game/figure_boxes.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "ui/gl_text_mgr.h"

namespace {
constexpr u32 kFigureKey = Cinder::Crc32("figure").Value();
constexpr u32 kRagdollType = Cinder::Crc32("ragdoll").Value();
constexpr u32 kRagdollKey = Cinder::Crc32("figure_ragdoll").Value();
constexpr float kDropHeight = 1.0f;
} // namespace

RagdollDrop::RagdollDrop() : UnittestRoot("Ragdoll drop") {}
RagdollDrop::~RagdollDrop() {
    Destroy();
}

void RagdollDrop_Register() {
    // The function-local static is constructed on the first call only, so later calls make no
    // second object.
    static RagdollDrop drop;
}

UnittestRoot* RagdollDrop::Create() {
    mTime = 0;
    mReportedRest = false;
    // The object is returned even when Build fails; the failure shows through IsDone, not through
    // a null result.
    mFailed = !Build();
    return this;
}

bool RagdollDrop::Build() {
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(kFigureKey));
    if (!skel || BoneArray_NumBones(skel) == 0) {
        OSReport("Ragdoll drop: global/global.wii has no figure, the drop gives up\n");
        return false;
    }
    // The clone belongs to this object and is deleted in Destroy, while the skeleton from the
    // database is only borrowed.
    mpPose = BoneArray_Clone(skel);
    if (!mpPose) {
        OSReport("Ragdoll drop: no memory for the figure's pose, the drop gives up\n");
        return false;
    }
    const int n = BoneArray_NumBones(skel);
    // Maps a bone type to its index in the skeleton, with -1 for a type the figure lacks. If two
    // bones share a type, the later one wins.
    mBoneTable.assign(kSkelBoneNumTypes, -1);
    for (int b = 0; b < n; ++b) {
        const int type = BoneArray_Bone(skel, b)->type;
        if (type < kSkelBoneNumTypes) mBoneTable[size_t(type)] = short(b);
    }
    mMtx.resize(size_t(n));
    // These matrices give the ragdoll its starting pose; Update overwrites them from the bodies.
    BoneArray_MakeMtx(skel, 0.0f, mMtx.data(), nullptr, 0);

    // the drop's own world, as a mission makes one
    if (HavokPhysics::GetWorld()) {
        // mpWorld is still null on this path, so Destroy leaves the other owner's world alone.
        OSReport("Ragdoll drop: a physics world is already running\n");
        return false;
    }
    HavokPhysics::Create(200, -9.8f);
    mpWorld = HavokPhysics::GetWorld();
    // The box takes half extents: with its centre at y = -0.5 and a half height of 0.5, its top
    // lies at y = 0.
    auto* groundShape = new hkpBoxShape(hkVector4(20, 0.5f, 20));
    hkpRigidBodyCinfo g;
    g.m_shape = groundShape;
    g.m_position.set(0, -0.5f, 0);
    g.m_motionType = hkpMotion::MOTION_FIXED;
    g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
    mpGround = new hkpRigidBody(g);
    // The body holds its own reference to the shape, so the one from new is given up here.
    groundShape->removeReference();
    mpWorld->addEntity(mpGround);

    auto* desc = static_cast<RagdollDesc_t*>(DescMgr::FindID(int(kRagdollKey), int(kRagdollType)));
    PSMTX44Identity(&mWorld);
    mWorld.m[3][1] = kDropHeight;
    mWorld.m[3][2] = -0.8f; // left of the middle: it falls toward the right
    mpRagDoll =
        std::make_unique<RagDoll>(desc, &mWorld, mpPose, mMtx.data(), mBoneTable.data(), 0, 0, nullptr);
    const V_t push = {{0, 0.5f, 1.5f}}; // forward, along +z
    mpRagDoll->SetBoneVels(&mWorld, &push, mMtx.data(), mBoneTable.data(), 1.0f / 60);
    mpSkin = std::make_unique<FigureSkin>();
    // The skin is optional: without it Render still draws the boxes.
    if (!mpSkin->Load(skel, "skinfigure")) mpSkin.reset();
    OSReport("Ragdoll drop: the figure falls as a ragdoll from its %s\n", desc ? "descriptor" : "tables");
    return true;
}

void RagdollDrop::Update(float dt) {
    if (mFailed || !mpRagDoll || mTime >= kLength) return;
    // A long frame is cut for both the clock and the physics: 0.25 s counts as 0.1 s, so the scene
    // then lasts longer in real time.
    dt = std::clamp(dt, 0.0f, 0.1f);
    mTime += dt;
    mpWorld->stepDeltaTime(dt);
    mpRagDoll->Update(dt);
    Mtx_t identity;
    PSMTX44Identity(&identity);
    mpRagDoll->MapToBoneMtx(&identity, mpPose, mMtx.data(), mBoneTable.data(), dt);
    // mReportedRest latches, so the report comes once and the caption stays "at rest" even if the
    // figure moves again.
    if (mpRagDoll->IsAtRest() && !mReportedRest) {
        mReportedRest = true;
        V_t at;
        mpRagDoll->GetPos(&at);
        OSReport("Ragdoll drop: at rest after %.1f s, the pelvis %.2f m above the ground\n", double(mTime),
                 double(at.y));
    }
    if (mTime >= kLength) OSReport("Ragdoll drop: done\n");
}

void RagdollDrop::Render() {
    if (mFailed || !mpPose) return;
    if (mpSkin) mpSkin->Draw(mMtx.data(), BoneArray_NumBones(mpPose));
    FigureBoxes_Draw(mpPose, mMtx.data());
    glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1.0f, 8, "ragdoll: %s",
                     mReportedRest ? "at rest" : "falling");
}

int RagdollDrop::IsDone() {
    return mFailed || mTime >= kLength;
}

void RagdollDrop::Destroy() {
    mpSkin.reset();
    // The ragdoll goes while the world it was built in still exists.
    mpRagDoll.reset();
    if (mpWorld) {
        mpGround->removeReference();
        HavokPhysics::Destroy();
    }
    mpWorld = nullptr;
    mpGround = nullptr;
    if (mpPose) BoneArray_Delete(mpPose);
    mpPose = nullptr;
}
