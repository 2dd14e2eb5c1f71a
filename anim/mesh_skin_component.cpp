/*
 * Draws a mesh bent by an animated skeleton, placed by the container that owns the component. Init
 * looks up skeleton, mesh, skin and animation; Update then advances the tree, turns its pose into
 * bone matrices and skins into one of two vertex banks. Render culls and queues a callback that
 * draws the bank filled last. The mesh may become ready late, so the banks are made in Init or in
 * a later Update. The visible and playing flags, set by messages and by PersistenceReset, decide
 * whether Update and Render do this work.
 */
#include "anim/mesh_skin_component.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "anim/anim_tree.h"
#include "anim/bone_array.h"
#include "anim/skel_anim_cache.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom_str.h"
#include "host/os/os.h"
#include "render/gl/gl_matrix.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "render/skin4.h"
#include "render/skin_mesh.h"

// The field name serves twice, as the text to hash and as the member for the offset, so renaming a
// member also changes the key its value is found by.
#define SKIN_ROW(field)                                                                                      \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(MeshSkinComponentParams, field), 0, nullptr, 0 }
// The length 10 is also written out in LoadParams and in the factory's Create; a new row has to
// change all three.
const ComponentStructDescEntry aMeshSkinComponentStructDesc[10] = {
    SKIN_ROW(meshisactive),  SKIN_ROW(createmessage), SKIN_ROW(destroymessage), SKIN_ROW(skeletonname),
    SKIN_ROW(animationname), SKIN_ROW(animisactive),  SKIN_ROW(looping),        SKIN_ROW(playanim),
    SKIN_ROW(stopanim),      SKIN_ROW(resetanim),
};
#undef SKIN_ROW

namespace {
// Stands in for a missing parameter block, all zero. It is shared and constant, so LoadParams
// copies it before writing.
const MeshSkinComponentParams kNoParams{};
} // namespace

// The block passed in stays the caller's; only one allocated by LoadParams is freed by the
// destructor.
MeshSkinComponent::MeshSkinComponent(int name, ComponentContainer* container, void* params)
    : Component(name, container), mpParams(params ? static_cast<MeshSkinComponentParams*>(params)
                                                  : const_cast<MeshSkinComponentParams*>(&kNoParams)) {}

MeshSkinComponent::~MeshSkinComponent() {
    // Given back first, with the same callback and component as in the request, so that the cache
    // does not call into a deleted component.
    if (mvAnimKey) SkelAnimCache::ReleaseAnim(mvAnimKey, AnimCB, this, 0);
    delete mpTree;
    for (int b = 0; b < 2; ++b) {
        MemDelay_Free(mpPositions[b]);
        MemDelay_Free(mpNormals[b]);
    }
    if (mpSkin) Skin4_Delete(mpSkin);
    // The mesh may be shared: it shows its own textures again before the one drawn on it goes.
    if (mpMesh) {
        mpMesh->ForceResolveTextures(nullptr, nullptr, 0);
        mpMesh->Delete(0);
    }
    if (mpTex) mpTex->Delete(0);
    if (mpSkinMesh) {
        // Built by placement new in heap memory, so it needs an explicit destructor call and
        // Mem_Free rather than delete.
        mpSkinMesh->~SkinMesh();
        Mem_Free(mpSkinMesh);
    }
    if (mpBoneMtx) Mem_Free(mpBoneMtx);
    if (mpInvBind) Mem_Free(mpInvBind);
    if (mpPose) BoneArray_Delete(mpPose);
    for (BoneArray* c : mpClones)
        if (c) BoneArray_Delete(c);
    if (mbOwnsParams) Mem_Free(mpParams);
}

void MeshSkinComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block =
        static_cast<MeshSkinComponentParams*>(_Mem_AllocAlign(sizeof(MeshSkinComponentParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    // The copy starts from the current values and is made before the old block is freed, since
    // that block is the source.
    std::memcpy(block, mpParams, sizeof *block);
    if (mbOwnsParams) Mem_Free(mpParams);
    mpParams = block;
    mbOwnsParams = true;
    Component_InitStruct(block, first, 10, aMeshSkinComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// Being ready is not enough by itself: the mesh and its data are tested too, because callers use
// both without further checks.
bool MeshSkinComponent::MeshReady() const {
    return mpMesh && mpMesh->isReady() && mpMesh->Mesh() && mpMesh->Mesh()->meshData;
}

void MeshSkinComponent::Init() {
    // Without its skeleton the component has no bones, pose or skin: it skins nothing, and draws
    // only the unskinned mesh of the immediate pass.
    mpSkeleton = static_cast<const BoneArray*>(DB_GetBones(mpParams->skeletonname));
    const int bones = mpSkeleton ? BoneArray_NumBones(mpSkeleton) : 0;
    if (bones > 0) {
        mpBoneMtx = static_cast<Mtx_t*>(_Mem_AllocAlign(u32(bones) * sizeof(Mtx_t), ALIGN_16));
        mpInvBind = static_cast<Mtx_t*>(_Mem_AllocAlign(u32(bones) * sizeof(Mtx_t), ALIGN_16));
        mpPose = BoneArray_Clone(mpSkeleton);
        mpClones[0] = BoneArray_Clone(mpSkeleton);
        mpClones[1] = BoneArray_Clone(mpSkeleton);
        if (!mpBoneMtx || !mpInvBind || !mpPose || !mpClones[0] || !mpClones[1]) {
            OSReport("MeshSkinComponent: no memory for the skeleton's %d bones; not skinned\n", bones);
            // A null skeleton is what the later steps test to leave out skinning. Whatever was
            // allocated stays for the destructor to free.
            mpSkeleton = nullptr;
        } else {
            for (int i = 0; i < bones; ++i)
                PSMTX44Identity(&mpBoneMtx[i]);
            BoneArray_MakeInvMtx(mpSkeleton, 0.0f, mpInvBind);
        }
    } else {
        OSReport("MeshSkinComponent: no skeleton %08x in the data sets; the mesh is not skinned\n",
                 mpParams->skeletonname);
        mpSkeleton = nullptr;
    }

    u32 name = 0;
    // The mesh is named by the container's rom instance, not by the parameters. Without either the
    // name stays 0 and no mesh is created.
    if (mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_MeshName(r);
    mpTex = TexRomStr::Create(name, 0, 0);
    if (name) mpMesh = Mesh3dStr::Create(name, 0, 0);
    mpSkinRom = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(name));
    // Comes after the skeleton block because the skin is built on the inverse bind matrices made
    // there.
    if (mpMesh && mpSkinRom && !mpSkin && mpSkeleton) mpSkin = Skin4_New(mpSkinRom, mpInvBind);
    if (void* p = _Mem_AllocAlign(sizeof(SkinMesh), ALIGN_64)) mpSkinMesh = new (p) SkinMesh;
    if (MeshReady()) AllocVertexBuffer();

    // The tree is made before the animation is asked for: AnimCB can hand an animation on only
    // when a tree exists.
    mpTree = new AnimTreeSkelAnim(nullptr, nullptr);
    if (mpTree && mpSkeleton) mpTree->SetDestBones(mpPose, mpClones, 2, nullptr);
    const int key = int(mpParams->animationname);
    // The key is kept only when the request succeeds, so the destructor releases nothing it never
    // got.
    if (SkelAnimCache::GetAnim(key, AnimCB, this)) mvAnimKey = key;

    // Evaluates one pose right away, because a component that starts stopped gets none from
    // Update.
    if (mpSkeleton && mpTree) {
        mpTree->CalcBones(nullptr, 0);
        BoneArray_MakeMtx(mpPose, 0.0f, mpBoneMtx, nullptr, 0);
        mvBank ^= 1;
        if (MeshReady() && mpSkin) Skin();
    }
}

void MeshSkinComponent::AnimCB(void* component, SkelAnim* anim) {
    auto* c = static_cast<MeshSkinComponent*>(component);
    c->mpAnim = anim;
    if (!c->mpTree) return;
    c->mpTree->mfSpeed = 1.0f;
    c->mpTree->SetAnim(anim);
    if (c->mpParams->looping)
        c->mpTree->mvFlags |= ANIMTREE_LOOP;
    else
        c->mpTree->mvFlags &= ~u32(ANIMTREE_LOOP);
}

void MeshSkinComponent::AllocVertexBuffer() {
    // A first bank that exists means the work is done, which lets Init and Update both call this
    // freely.
    if (mpPositions[0] || !MeshReady() || !mpSkinMesh) return;
    // Three floats per element: 100 elements take 1200 bytes. An empty mesh still gets 12, so its
    // pointers are not null.
    const u32 bytes = u32(Mesh3d_NumElements(mpMesh->Mesh())) * 12u;
    float** arrays[4] = {&mpPositions[0], &mpPositions[1], &mpNormals[0], &mpNormals[1]};
    for (float** a : arrays) {
        *a = static_cast<float*>(_Mem_AllocAlign(bytes ? bytes : 12u, ALIGN_32));
        if (*a) std::memset(*a, 0, bytes);
    }
    if (!mpPositions[0] || !mpPositions[1] || !mpNormals[0] || !mpNormals[1]) {
        OSReport("MeshSkinComponent: no memory for the skinned vertices\n");
        // All four or none: freeing the rest leaves the first pointer null, and Update tries
        // again. The skin mesh has not been given these buffers yet.
        for (float** a : arrays) {
            if (*a) Mem_Free(*a);
            *a = nullptr;
        }
        return;
    }
    mpSkinMesh->SetRenderingGroupWithTexture(0, 1, mpMesh->Mesh());
    mpSkinMesh->SetBoneMatrix(0, nullptr, nullptr, nullptr, mpPositions[0], mpNormals[0], 0);
}

// Fills the current bank; callers flip mvBank beforehand and make sure that the skeleton and skin
// exist.
void MeshSkinComponent::Skin() {
    if (!mpSkinMesh || !mpPositions[mvBank]) return;
    mpSkinMesh->SetBoneMatrix(unsigned(BoneArray_NumBones(mpSkeleton)), mpBoneMtx, mpSkin,
                              static_cast<Mtx_t*>(Spad_Base()), mpPositions[mvBank], mpNormals[mvBank], 0);
}

void MeshSkinComponent::Update(float dt) {
    Component::Update(dt);
    // Placed before the playing test so that a stopped or hidden component still gets its buffers
    // once the mesh is ready.
    if (!mpPositions[0] && MeshReady()) AllocVertexBuffer();
    // Hiding stops time as well: the animation goes on from the same point when shown again.
    if (!mvPlaying || !mvVisible) return;
    if (mpTree) mpTree->Update(dt);
    if (mpSkin && mpSkeleton && mpTree) {
        mpTree->CalcBones(nullptr, 0);
        BoneArray_MakeMtx(mpPose, 0.0f, mpBoneMtx, nullptr, 0);
    }
    if (MeshReady() && mpSkin && mpSkeleton) {
        mvBank ^= 1;
        Skin();
    }
}

void MeshSkinComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return; // unset message fields are 0
    // Visibility and playback are tested apart, so one key used for both createmessage and
    // playanim shows the mesh and starts it together.
    if (key == mpParams->createmessage)
        mvVisible = 1;
    else if (key == mpParams->destroymessage)
        mvVisible = 0;
    if (key == mpParams->playanim) {
        if (mpTree) mpTree->mvFlags &= ~u32(ANIMTREE_PAUSED);
        mvPlaying = 1;
    } else if (key == mpParams->stopanim) {
        if (mpTree) mpTree->mvFlags |= ANIMTREE_PAUSED;
        mvPlaying = 0;
    } else if (key == mpParams->resetanim) {
        // Only the time goes back to 0; a stopped animation stays stopped.
        if (mpTree) mpTree->mfTime = 0.0f;
    }
}

int MeshSkinComponent::Render(int pass) {
    // Pass 0 draws the unskinned mesh at once, whatever the visible flag says. Other passes queue
    // the skinned one.
    if (!pass) {
        if (mpMesh && mpContainer) mpMesh->RenderNow(mpContainer->GetCompMtx());
        return 1;
    }
    if (!mpMesh || !mvVisible || !mpContainer) return 0;
    const Mtx_t* world = mpContainer->GetCompMtx();
    const int r = mpMesh->Cull(world);
    if (r == 1 || r == 2) {
        // Set on every draw because the mesh may be shared and another user may have put its own
        // texture on it.
        mpMesh->ForceResolveTextures(mpTex, nullptr, 0);
        if (mpPositions[mvBank])
            RenderObj_AddCB(
                3, 1, [](void* c) { RenderInt(static_cast<MeshSkinComponent*>(c)); }, this,
                reinterpret_cast<const V_t*>(world->m[3]), 0.0f);
    }
    return r;
}

void MeshSkinComponent::RenderNow() {
    // Runs later from the render queue, so it tests for itself what it needs.
    if (!mpContainer || !mpSkinMesh || !MeshReady()) return;
    glPushMultMatrixf(&mpContainer->GetCompMtx()->m[0][0]);
    mpSkinMesh->Render(mpMesh->Mesh(), 1.0f, 0);
    glPopMatrix();
}

void MeshSkinComponent::RenderInt(MeshSkinComponent* c) {
    c->RenderNow();
}

// Returns both flags to the parameters' start values, any nonzero value counting as 1. The
// animation time is not touched.
void MeshSkinComponent::PersistenceReset() {
    mvVisible = mpParams->meshisactive ? 1 : 0;
    mvPlaying = mpParams->animisactive ? 1 : 0;
}

namespace {

class MeshSkinComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialisation through the global below and only announces the factory;
    // registration under the type id waits for Create.
    MeshSkinComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(MeshSkinComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(MeshSkinComponent::kTypeId), int(sizeof(MeshSkinComponentParams)),
                                        aMeshSkinComponentStructDesc, 10);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new MeshSkinComponent(name, container, params);
    }
};

MeshSkinComponentFactory gMeshSkinCompFact;

} // namespace

// Empty on purpose: a call from another file makes the linker keep this one, and with it the
// global factory that registers itself.
void MeshSkinComponentFactoryForceLink() {}
