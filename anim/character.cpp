/*
 * Runs an animated character, from animation requests to the posed matrices and the meshes they
 * move. The constructor builds a skeleton, poses and matrices for each detail set in use, plus one
 * node tree that PointTree aims at a set's pose. PlayAnim and SyncAnim write requests into a ring,
 * TakeRequest asks the cache for a request's animations, and TryArrive puts them into the tree
 * when both are in. Mask overrides and additive animations bypass the ring and go to their leaves
 * on arrival. Callbacks may delete the character, so code that runs one either stops there or asks
 * a LiveGuard first.
 */
#include "anim/character.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "anim/anim_tree.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "anim/character_desc.h"
#include "core/crc32.h"
#include "core/eng_math.h"
#include "core/files/database.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom_str.h"
#include "host/os/os.h"
#include "render/mesh3d.h"
#include "render/skin4.h"
#include "render/skin_mesh.h"

namespace {

// Animation durations are in ticks: 9600 ticks last 2 seconds at normal speed.
constexpr float kTicksPerSecond = 4800.0f;

// Identity matrices, so that the array can be read before the first pose is computed. A count of 0
// still gives an array of one, which is left unset.
Mtx_t* NewMtx(int count) {
    auto* m = new Mtx_t[size_t(count > 0 ? count : 1)];
    for (int i = 0; i < count; ++i)
        PSMTX44Identity(&m[i]);
    return m;
}

// Also right for an empty ring, where the index is -1: the result is slot 0.
int Next(int i) {
    return (i + 1) % Character::kRingSize;
}

// Clears the pause as well, so a newly set animation runs even if the one before it was paused.
void SetLoop(AnimTreeSkelAnim* leaf, bool loop) {
    leaf->mvFlags &= ~u32(ANIMTREE_PAUSED | ANIMTREE_LOOP);
    if (loop) leaf->mvFlags |= ANIMTREE_LOOP;
}

} // namespace

Character::Character(const CharacterDesc* desc, int animTableId, NoteCB noteCB, void* noteCBData, int skin)
    // A skin past what the byte holds stays past the skins (the first is taken), negative stays negative.
    : mpDesc(desc), mAnimTableId(animTableId), mpNoteCB(noteCB), mpNoteCBData(noteCBData),
      mnSkin(s8(skin < -1 ? -1 : skin > 0x7F ? 0x7F : skin)) {
    mpAnimTable = AnimTableMgr::GetAnimTable(animTableId);
    // Marker u32(-1) matches no marker, so BoneArray_MakeMtx_MarkerOffset, which reads all the
    // entries, adds no rotation for them.
    for (MarkerRotater& r : maMarkerRotations) {
        r.marker = u32(-1);
        r.rot = {0, 0, 0, 1};
    }
    static const int kCollisionType = int(Cinder::Crc32("charactercollision").Value());
    mpCollision = desc->collision ? static_cast<const CharacterCollisionDesc*>(
                                        DescMgr::FindID(int(desc->collision), kCollisionType))
                                  : nullptr;
    mAlphaType = desc->alphaType;
    for (int s = 0; s < kNumSets; ++s) {
        // Sets 1 and 2 are the lower detail levels and exist just for characters that use them.
        // Set 3 gets no skeleton or limbs here, though Loaded may still give it a mesh.
        if ((s == 1 || s == 2) && !desc->useLod) continue;
        if (s == 3) continue;
        if (s == kShadowSet)
            BuildSet(s, desc->shadowMapSkeletonKey, desc->shadowMapLimbsKey);
        else
            BuildSet(s, desc->skeletonKeys[s], desc->limbsKeys[s]);
    }
    mpSkinMesh = new SkinMesh;
    // The main leaf alone gets the note callback; the mask and additive leaves run without one.
    mpMainAnim = new AnimTreeSkelAnim(noteCB, noteCBData);
    mpMaskAnim = new AnimTreeSkelAnim(nullptr, nullptr);
    mpAddAnim = new AnimTreeSkelAnim(nullptr, nullptr);
    // Built from the leaves up, as each node takes its inputs in its constructor. The main and
    // mask animations meet in the masker, then come the bone manipulator, the additive animation
    // and finally the transition, which therefore blends the finished result.
    mpMasker = new AnimTreeMasker(mpMainAnim, mpMaskAnim);
    mpMasker->mvBaseNotes = mpMasker->mvOverlayNotes = 0;
    mpMasker->mvFlags |= ANIMTREE_BASE_NOTES | ANIMTREE_SECOND_NOTES;
    mpBoneManipulator = new AnimTreeBoneManipulator(mpMasker);
    mpAdder = new AnimTreeAdder(mpBoneManipulator, mpAddAnim);
    mpTransition = new AnimTreeTransition(mpAdder);
    mpRoot = mpTransition;
    PointTree(0);
}

void Character::BuildSet(int s, u32 skeletonKey, u32 limbsKey) {
    // With a key of 0 or an unknown skeleton the set's pointers stay null, and the other methods
    // test for that.
    const auto* skel = skeletonKey ? static_cast<const BoneArray*>(DB_GetBones(skeletonKey)) : nullptr;
    if (skel) {
        const int bones = BoneArray_NumBones(skel), markers = BoneArray_NumMarkers(skel);
        mapSkeleton[s] = skel;
        mapBoneTable[s] = AnimTableMgr::GetTypesToBoneTranslationTable(skel);
        mapBoneMtx[s] = NewMtx(bones);
        mapInvBindMtx[s] = NewMtx(bones);
        BoneArray_MakeInvMtx(skel, mpDesc->skeletonOffset, mapInvBindMtx[s]);
        // Room for the larger of the two counts: a skeleton may carry more markers than bones.
        if (markers > 0) mapMarkerMtx[s] = NewMtx(bones > markers ? bones : markers);
        // Cloned from the skeleton so that the poses carry its parents and types, which sampling
        // and blending do not write. The temps are the tree's working poses.
        mapPose[s] = BoneArray_Clone(skel);
        for (BoneArray*& t : mapTempPose[s])
            t = BoneArray_Clone(skel);
    }
    // The limb table is looked up by the skeleton's key; limbsKey merely picks one of the table's
    // three mesh keys.
    if (limbsKey && skeletonKey) {
        if (const auto* limbs = static_cast<const Limbs*>(DB_GetLimbs(skeletonKey))) {
            mapLimbs[s] = limbs;
            const int n = Limbs_NumLimbs(limbs);
            mapLimbMesh[s] = new Mesh3dStr*[size_t(n > 0 ? n : 1)]();
            for (int i = 0; i < n; ++i)
                mapLimbMesh[s][i] = Mesh3dStr::Create(Limbs_Limb(limbs, i)->meshKey, 0, 0);
            for (int i = 0; i < 3; ++i)
                if (limbs->meshKeys[i] == limbsKey) {
                    // The same bit form as Limb::selection: a match at index 2 gives 4. Without a
                    // match no bit is set here.
                    maLimbsSelection[s] = u8(1 << i);
                    break;
                }
        }
    }
}

void Character::PointTree(int s) {
    // For a set without a pose nothing changes, and the tree stays on the set it had.
    if (mpRoot && mapPose[s]) mpRoot->SetDestBones(mapPose[s], mapTempPose[s], kNumTemps, nullptr);
}

// What an evaluation in progress still needs when its character is deleted: the seven tree nodes,
// and for each set the pose and its temps.
struct Remains {
    AnimTreeBase* nodes[7] = {};
    BoneArray* poses[Character::kNumSets * (1 + Character::kNumTemps)] = {};
};

void Character::FreeRemains(Remains* r) {
    if (!r) return;
    for (AnimTreeBase* n : r->nodes)
        delete n;
    for (BoneArray* p : r->poses)
        if (p) BoneArray_Delete(p);
    delete r;
}

// Evaluates the tree into the pose it is aimed at. The guard is marked as evaluating so that the
// destructor, if a bone callback triggers it, leaves the nodes and poses to the guard. After a
// false result the character is gone and the caller must not touch a member.
bool Character::CalcPose() {
    LiveGuard guard(this);
    guard.evaluating = true;
    mpRoot->CalcBones(nullptr, 0);
    return guard.Alive();
}

// Called while descriptors are about to go away, so that pointers held here stay usable. All ring
// slots are covered, not just waiting ones, since the playing request is read again later.
void Character::DescsGoing() {
    CharacterDesc_KeepIfGoing(mpDesc, mpKeptDesc);
    AnimTableMgr::KeepMask(mpOverrideMask);
    AnimTableMgr::KeepMask(mpReqMask);
    for (AnimTable::AnimData& r : maRequests)
        AnimTableMgr::KeepMask(r.mpMask);
    if (mpMasker) mpMasker->KeepMask();
    // The test against mpKeptCollision keeps an own copy from being copied again, which would free
    // the source after the copy for no gain.
    if (mpCollision && mpCollision != mpKeptCollision.get() && DescMgr::IsGoing(mpCollision)) {
        mpKeptCollision = std::make_unique<CharacterCollisionDesc>(*mpCollision);
        mpCollision = mpKeptCollision.get();
    }
}

Character::~Character() {
    // Deleted from a bone callback: the evaluation that runs it keeps the tree and the poses.
    for (LiveGuard* g = mpGuards; g; g = g->prev) {
        // One evaluating guard takes everything. After that the members are null, so a second
        // guard would have nothing to take, hence the break.
        if (!g->evaluating || g->remains) continue;
        auto* r = new Remains;
        AnimTreeBase* nodes[7] = {mpTransition, mpAdder,    mpBoneManipulator, mpMasker,
                                  mpAddAnim,    mpMaskAnim, mpMainAnim};
        std::memcpy(r->nodes, nodes, sizeof nodes);
        mpRoot = mpTransition = nullptr;
        mpAdder = nullptr;
        mpBoneManipulator = nullptr;
        mpMasker = nullptr;
        mpMainAnim = mpMaskAnim = mpAddAnim = nullptr;
        // Ends at kNumSets * (1 + kNumTemps), exactly the size of Remains::poses.
        int n = 0;
        for (int s = 0; s < kNumSets; ++s) {
            r->poses[n++] = mapPose[s];
            mapPose[s] = nullptr;
            for (BoneArray*& t : mapTempPose[s]) {
                r->poses[n++] = t;
                t = nullptr;
            }
        }
        g->remains = r;
        break;
    }
    // Cuts the guards still on the stack loose from the character, so that none of them refers to
    // it after this.
    for (LiveGuard* g = mpGuards; g; g = g->prev)
        g->owner = nullptr;
    mpGuards = nullptr;
    if (mpAnimTable) AnimTableMgr::ReleaseAnimTable(mAnimTableId);
    mpAnimTable = nullptr;
    // Members handed to a guard are null by now, so the deletes inside skip them while the cache
    // references are still given back.
    DeleteAnimationData();
    DeleteMeshData();
}

// A key of 0 means that no reference is held. The key is taken by reference and zeroed, so
// releasing twice gives back one reference.
void Character::Release(int& key, void (*cb)(void*, SkelAnim*), int removeNow) {
    if (key) SkelAnimCache::ReleaseAnim(key, cb, this, removeNow);
    key = 0;
}

void Character::DeleteAnimationData() {
    // Runs once, whether called early or from the destructor.
    if (mbAnimDataDeleted) return;
    mbAnimDataDeleted = 1;
    // The nodes go before the cache references, since the leaves point at animation data that
    // those references hold.
    delete mpTransition;
    delete mpAdder;
    delete mpBoneManipulator;
    delete mpMasker;
    delete mpAddAnim;
    delete mpMaskAnim;
    delete mpMainAnim;
    mpRoot = mpTransition = nullptr;
    mpAdder = nullptr;
    mpBoneManipulator = nullptr;
    mpMasker = nullptr;
    mpMainAnim = mpMaskAnim = mpAddAnim = nullptr;
    Release(mPendingAnim, MainArrivedCB);
    Release(mCurAnim, MainArrivedCB);
    Release(mPendingMaskAnim, MaskArrivedCB);
    Release(mCurMaskAnim, MaskArrivedCB);
    Release(mPendingOverrideAnim, OverrideArrivedCB);
    Release(mCurOverrideAnim, OverrideArrivedCB);
    Release(mPendingAddAnim, AddArrivedCB);
    Release(mCurAddAnim, AddArrivedCB);
    mpArrivedAnim = mpArrivedMaskAnim = mpCurAnimData = mpCurMaskAnimData = nullptr;
}

void Character::DeleteMeshData() {
    if (mbMeshDataDeleted) return;
    mbMeshDataDeleted = 1;
    DeleteRagDoll();
    // Freed at once, not two frames later: the host draws the skinned arrays while Render runs, so
    // nothing reads them after this.
    for (int i = 0; i < 2; ++i) {
        delete[] mapPositions[i];
        delete[] mapNormals[i];
        mapPositions[i] = mapNormals[i] = nullptr;
    }
    // A skin changed (flag 0), or skin or billboard textures held: the draws put them on the meshes.
    bool forced = (mFlags & 1) || mpBillboardTex;
    // Slots of both texture arrays count, because an old skin texture may still be the one shown
    // on a mesh.
    for (int g = 0; g < 6; ++g)
        forced = forced || mapSkinTex[g] || mapOldSkinTex[g];
    for (int s = 0; s < 4; ++s) {
        if (mapSkin[s]) Skin4_Delete(mapSkin[s]);
        mapSkin[s] = nullptr;
        if (mapMesh[s]) {
            // The shared mesh gets its own textures back before the skin and billboard textures
            // it may show go.
            if (forced) mapMesh[s]->ForceResolveTextures(nullptr, nullptr, 0);
            mapMesh[s]->Delete(0);
        }
        mapMesh[s] = nullptr;
    }
    for (int g = 0; g < 6; ++g) {
        if (mapSkinTex[g]) mapSkinTex[g]->Delete(0);
        if (mapOldSkinTex[g]) mapOldSkinTex[g]->Delete(0);
        mapSkinTex[g] = mapOldSkinTex[g] = nullptr;
    }
    if (mpBillboardTex) mpBillboardTex->Delete(0);
    mpBillboardTex = nullptr;
    for (int s = 0; s < kNumSets; ++s) {
        // The count comes from the limb table, so both pointers are needed to walk the meshes; the
        // array of pointers is freed either way.
        for (int i = 0; mapLimbMesh[s] && mapLimbs[s] && i < Limbs_NumLimbs(mapLimbs[s]); ++i)
            if (mapLimbMesh[s][i]) mapLimbMesh[s][i]->Delete(0);
        delete[] mapLimbMesh[s];
        mapLimbMesh[s] = nullptr;
        delete[] mapInvBindMtx[s];
        delete[] mapBoneMtx[s];
        delete[] mapMarkerMtx[s];
        mapInvBindMtx[s] = mapBoneMtx[s] = mapMarkerMtx[s] = nullptr;
        if (mapPose[s]) BoneArray_Delete(mapPose[s]);
        mapPose[s] = nullptr;
        for (BoneArray*& t : mapTempPose[s]) {
            if (t) BoneArray_Delete(t);
            t = nullptr;
        }
    }
    delete mpSkinMesh;
    mpSkinMesh = nullptr;
}

// --- data ---

void Character::Loaded() {
    // Set 0 marks the work as done: once it has a mesh, further calls return here. Deleted mesh
    // data is not brought back.
    if (mapMesh[0] || mbMeshDataDeleted) return;
    for (int s = 0; s < 4; ++s) {
        if (s > 0 && !mpDesc->useLod) break;
        const u32 key = mpDesc->meshKeys[s];
        if (!key) continue;
        // Only sets 0 to 2 are skinned.
        if (s < 3 && !mapSkinRom[s]) mapSkinRom[s] = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(key));
        if (!mapMesh[s]) mapMesh[s] = Mesh3dStr::Create(key, 0, 0);
        // A skin needs its mesh, its data and the inverse bind matrices that BuildSet made, so a
        // set without a skeleton gets none.
        if (!mapSkin[s] && mapMesh[s] && mapSkinRom[s] && mapInvBindMtx[s])
            mapSkin[s] = Skin4_New(mapSkinRom[s], mapInvBindMtx[s]);
    }
    if (!mapPositions[0]) AllocVertexBuffer();
    const int skins = mpDesc->numSkins < kCharacterMaxSkins ? mpDesc->numSkins : kCharacterMaxSkins;
    if (skins > 0) {
        // A negative skin means a random one; a number past the end falls back to the first, so
        // skin 9 of 4 becomes 0.
        if (mnSkin < 0) mnSkin = s8(eng::rand() % skins);
        if (mnSkin >= skins) mnSkin = 0;
        // Several skins can share a group. The texture goes into its group's slot, and a slot that
        // is already filled is kept.
        const int g = mpDesc->skinGroup[mnSkin];
        if (g >= 0 && g < 6 && !mapSkinTex[g])
            mapSkinTex[g] = TexRomStr::Create(mpDesc->skinTex[mnSkin], 0, 0);
        if (mpDesc->useLod && !mpBillboardTex && mpDesc->skinBillboard[mnSkin])
            mpBillboardTex = TexRomStr::Create(mpDesc->skinBillboard[mnSkin], 0, 0);
    }
}

bool Character::IsLoaded() const {
    // GetMesh also waits for the billboard texture, if there is one, so a finished mesh alone is
    // not enough.
    return GetMesh(0) != nullptr;
}

// Returns null until the mesh reports ready, so callers need no test of their own for one that is
// still loading.
Mesh3d_Wii* Character::GetMesh(int set) const {
    if (set < 0 || set >= 4 || !mapMesh[set] || !(mapMesh[set]->Flags() & SDE_READY)) return nullptr;
    if (mpBillboardTex && !(mpBillboardTex->Flags() & SDE_READY)) return nullptr;
    return mapMesh[set]->Mesh();
}

void Character::SetUp() {
    if (mpSkinMesh) mpSkinMesh->SetMesh(GetMesh(0));
}

int Character::VerticesOfSet(int s) const {
    int n = 0;
    if (Mesh3d_Wii* mesh = GetMesh(s)) n = Mesh3d_NumElements(mesh);
    // The skin's count wins when it is larger: 300 mesh elements and 320 skin vertices give 320.
    // It counts even while the mesh is not ready.
    if (s < 4 && mapSkin[s] && mapSkin[s]->rom && int(mapSkin[s]->rom->vertexCount) > n)
        n = int(mapSkin[s]->rom->vertexCount);
    return n;
}

// Room for the largest set known: each set's skin is skinned into the same buffers.
void Character::AllocVertexBuffer() {
    // Waits for set 0 to be ready; until then it does nothing, and it can be called again.
    if (!GetMesh(0) || mapPositions[0]) return;
    int n = 0;
    for (int s = 0; s < 4; ++s)
        if (VerticesOfSet(s) > n) n = VerticesOfSet(s);
    GrowVertexBuffers(n);
    SetUp();
}

// Grows but does not shrink. The old contents are lost and the new arrays start at zero. The first
// call allocates even for 0 vertices, because there is no array yet.
void Character::GrowVertexBuffers(int vertices) {
    if (mapPositions[0] && vertices <= mnVertices) return;
    for (int i = 0; i < 2; ++i) {
        delete[] mapPositions[i];
        delete[] mapNormals[i];
        mapPositions[i] = new V_t[size_t(vertices > 0 ? vertices : 1)]();
        mapNormals[i] = new V_t[size_t(vertices > 0 ? vertices : 1)]();
    }
    mnVertices = vertices;
    // The skin mesh has to know the new capacity whenever the arrays change size.
    if (mpSkinMesh) mpSkinMesh->SetArrayCapacity(unsigned(vertices));
}

// Picks one of the damage descriptors at random and returns a new character that the caller owns,
// or null when there is none.
Character* Character::CreateDamageCharacter() const {
    if (mpDesc->numDamage <= 0) return nullptr;
    const int n = mpDesc->numDamage > kCharacterMaxDamage ? kCharacterMaxDamage : mpDesc->numDamage;
    const CharacterDesc* d = mpDesc->damage[eng::rand() % n];
    if (!d) return nullptr;
    // The skin carries over when both have equally many; otherwise -1 lets Loaded pick one.
    const int skin = d->numSkins == mpDesc->numSkins ? mnSkin : -1;
    auto* c = new Character(d, mAnimTableId, mpNoteCB, mpNoteCBData, skin);
    c->Loaded();
    return c;
}

void Character::SetLod(int lod) {
    // Records the wish; mnLod, which the matrices and the tree follow, is not changed here. A
    // ragdoll blocks the change.
    if (!mpDesc->useLod || mpRagDoll || lod < 0 || lod >= kNumSets) return;
    mnRequestedLod = s8(lod);
}

const Mtx_t* Character::GetBoneByType(int type) const {
    // Uses the current detail level's table, and a negative entry means that this skeleton lacks
    // the type. The pointer leads into the live matrix array, so it changes with the pose and dies
    // with the mesh data.
    const s16* table = mapBoneTable[mnLod];
    if (!table || type < 0 || type >= kSkelBoneNumTypes || table[type] < 0 || !mapBoneMtx[mnLod])
        return nullptr;
    return &mapBoneMtx[mnLod][table[type]];
}

// --- requests ---

int Character::PlayAnim(int move, int mood, float duration, EndCB endCB, void* endCBData, DataCB dataCB,
                        void* dataCBData) {
    if (mbPoseLocked || !mpAnimTable) return 0;
    const int n = Next(mnQueueTail);
    if (n == mnQueueHead) return 0; // full
    AnimTable::AnimData r{};
    // The move type of the last queued request goes along, or 0 for an empty ring, so the table
    // can choose by what comes before.
    mpAnimTable->GetAnimData(&r, move, mood, mnQueueTail >= 0 ? maRequests[mnQueueTail].mnMoveType : 0);
    int at = n;
    if (mnQueueTail >= 0) {
        const AnimTable::AnimData& tail = maRequests[mnQueueTail];
        // The new request goes right behind the head. In a ring of 8 with head 2 and tail 4 it
        // takes slot 3, and slot 4 drops out because the tail becomes 3.
        if (r.mnTransition == 3) {
            at = Next(mnQueueHead); // drops every waiting request
        } else if (tail.mMoveMood == r.mMoveMood && r.mnTransition != 1) {
            // The same move and mood again is refused, unless it is the request at the head, its
            // animation has ended and the table asks for a restart. Transition 1 skips this test.
            const bool ended = mpMainAnim && (mpMainAnim->mvFlags & ANIMTREE_ENDED);
            if (!(mnQueueTail == mnQueueHead && ended && r.mbRestart)) return 0;
        } else if (tail.mbLoop && tail.mAnim == r.mAnim && tail.mMaskAnim == r.mMaskAnim) {
            return 0;
        }
    }
    r.mfDuration = duration;
    r.mpEndCB = endCB;
    r.mpEndCBData = endCBData;
    maRequests[at] = r;
    mnQueueTail = at;
    if (dataCB) {
        MoveData_t md{move, mood};
        dataCB(dataCBData, &maRequests[at], &md);
    }
    return 1;
}

int Character::PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration,
                        EndCB endCB, void* endCBData, float blendRate, int loop, DataCB dataCB,
                        void* dataCBData, int discard, int transition, int syncSpeed, float velocity) {
    if (mbPoseLocked) return 0;
    // A loop that is already last in the ring needs no second request; a one-shot animation is
    // accepted again.
    if (loop && mnQueueTail >= 0 && maRequests[mnQueueTail].mAnim == u32(anim)) return 0;
    // Refuses on a full ring even though the request would overwrite a waiting slot.
    if (Next(mnQueueTail) == mnQueueHead) return 0;
    const int at = Next(mnQueueHead); // replaces every waiting request
    AnimTable::AnimData& r = maRequests[at];
    // Clears what the slot's previous use left, as not every field is set below.
    r = AnimTable::AnimData{};
    r.mAnim = u32(anim);
    r.mMaskAnim = u32(maskAnim);
    r.mpMask = mask;
    r.mfBlendRate = blendRate;
    r.mnTransition = u8(transition);
    r.mbLoop = u8(loop != 0);
    r.mbSyncSpeed = u8(syncSpeed != 0);
    r.mbDiscard = u8(discard != 0);
    r.mfVelocity = velocity;
    r.mfDuration = duration;
    r.mpEndCB = endCB;
    r.mpEndCBData = endCBData;
    // No move and mood stand behind this request; the data callback is likewise told move -1.
    r.mMoveMood = -1;
    mnQueueTail = at;
    if (dataCB) {
        MoveData_t md{-1, 0};
        dataCB(dataCBData, &r, &md);
    }
    return 1;
}

int Character::SyncAnim(int anim, float duration, const AnimTable::AnimData* data, EndCB endCB,
                        void* endCBData) {
    if (mbPoseLocked || !data) return 0;
    int at = Next(mnQueueTail);
    if (at == mnQueueHead) return 0;
    // Comes after the full test, so a full ring refuses even a request that would replace the
    // waiting ones.
    if (data->mnTransition == 3 && mnQueueTail >= 0) at = Next(mnQueueHead);
    AnimTable::AnimData& r = maRequests[at];
    // Copies the other request whole, callbacks included, so the animation, duration and callbacks
    // must be set after it.
    r = *data;
    r.mAnim = u32(anim);
    r.mfDuration = duration;
    r.mpEndCB = endCB;
    r.mpEndCBData = endCBData;
    mnQueueTail = at;
    return 1;
}

// Asks the table without queueing anything; the preceding move type counts as 0.
int Character::GetAnimFromTable(int move, int mood) const {
    if (!mpAnimTable) return 0;
    AnimTable::AnimData r{};
    mpAnimTable->GetAnimData(&r, move, mood, 0);
    return int(r.mAnim);
}

void Character::ChangeAnimTable(int id) {
    // The old table is released by its id, so this must come before the id is replaced. Requests
    // in the ring keep the animations they were given.
    if (mpAnimTable) AnimTableMgr::ReleaseAnimTable(mAnimTableId);
    mAnimTableId = id;
    mpAnimTable = AnimTableMgr::GetAnimTable(id);
}

void Character::CancelLoadingAnim() {
    Release(mPendingAnim, MainArrivedCB);
    Release(mPendingMaskAnim, MaskArrivedCB);
    mpArrivedAnim = mpArrivedMaskAnim = nullptr;
    // The requests stay in the ring but lose their end callbacks, the waiting ones too.
    for (AnimTable::AnimData& r : maRequests) {
        r.mpEndCB = nullptr;
        r.mpEndCBData = nullptr;
    }
}

void Character::TakeRequest(int n) {
    Release(mPendingAnim, MainArrivedCB);
    Release(mPendingMaskAnim, MaskArrivedCB);
    mnQueueHead = n;
    // Both keys are set before either is asked for. If the main animation arrives inside GetAnim,
    // TryArrive then sees the mask still pending and waits for it.
    mPendingAnim = int(maRequests[n].mAnim);
    mPendingMaskAnim = int(maRequests[n].mMaskAnim);
    mpArrivedAnim = mpArrivedMaskAnim = nullptr;
    // An animation may arrive within GetAnim and run the end callback, which can delete the
    // character or take another request.
    LiveGuard guard(this);
    // Kept in locals because an arrival moves the pending keys on; comparing with them shows
    // whether the members still belong to this request.
    const int main = mPendingAnim, mask = mPendingMaskAnim;
    bool mainComes = false, maskComes = false;
    if (main) {
        mainComes = SkelAnimCache::GetAnim(main, MainArrivedCB, this);
        if (!mainComes && mPendingAnim == main) mPendingAnim = 0; // refused: no reference held
    }
    if (!guard.Alive() || mnQueueHead != n) return;
    // The mask may have been cancelled or replaced while the main animation was asked for.
    if (mask && mPendingMaskAnim == mask) {
        maskComes = SkelAnimCache::GetAnim(mask, MaskArrivedCB, this);
        if (!guard.Alive()) return;
        if (!maskComes && mPendingMaskAnim == mask) mPendingMaskAnim = 0;
    }
    if (mainComes || maskComes || mnQueueHead != n) return;
    // Nothing of it will arrive: the request ends at once without an animation (what plays keeps on),
    // so that an owner waiting for its start is not left waiting for good.
    AnimTable::AnimData& r = maRequests[n];
    // Taken out of the request before the call, so that it runs once.
    const EndCB cb = r.mpEndCB;
    void* data = r.mpEndCBData;
    r.mpEndCB = nullptr;
    r.mpEndCBData = nullptr;
    if (cb) cb(this, data, nullptr); // may delete the character: nothing after this
}

void Character::MainArrivedCB(void* user, SkelAnim* anim) {
    // user is the character itself, as passed to GetAnim.
    auto* c = static_cast<Character*>(user);
    c->mpArrivedAnim = anim;
    c->TryArrive();
}

void Character::MaskArrivedCB(void* user, SkelAnim* anim) {
    auto* c = static_cast<Character*>(user);
    c->mpArrivedMaskAnim = anim;
    c->TryArrive();
}

// Goes ahead when each pending animation has arrived; a request with a single animation does not
// wait for the other. The arrived animations then replace the current ones in the tree.
void Character::TryArrive() {
    if (!mPendingAnim && !mPendingMaskAnim) return;
    if (mPendingAnim && !mpArrivedAnim) return;
    if (mPendingMaskAnim && !mpArrivedMaskAnim) return;
    if (mnQueueHead < 0 || !mpMainAnim) return;
    AnimTable::AnimData& r = maRequests[mnQueueHead];
    const bool discard = mnPlaying >= 0 && maRequests[mnPlaying].mbDiscard;
    // The leaf must let go of the old animation first, because with discard the cache is told to
    // remove it now.
    if (discard && mCurAnim) mpMainAnim->SetAnim(nullptr);
    Release(mCurAnim, MainArrivedCB, discard);
    Release(mCurMaskAnim, MaskArrivedCB);
    // The reference moves from the pending key to the current one, so nothing is acquired or
    // released here; zeroing the pending keys below keeps it from being released twice.
    mCurAnim = mPendingAnim;
    mCurMaskAnim = mPendingMaskAnim;
    mpCurAnimData = mpArrivedAnim;
    mpCurMaskAnimData = mpArrivedMaskAnim;
    mPendingAnim = mPendingMaskAnim = 0;
    mpArrivedAnim = mpArrivedMaskAnim = nullptr;

    const SkelAnim* main = mpCurAnimData;
    float speed = mfAnimSpeed;
    // A requested duration sets the speed: 9600 ticks to be played in 4 seconds give 9600 / 4800 /
    // 4 = 0.5. A duration of 0 means the character's own speed.
    if (r.mfDuration != 0.0f && main) speed = SkelAnim_Duration(main) / kTicksPerSecond / r.mfDuration;
    const bool differs = mpMainAnim->mpAnim != main || mpMaskAnim->mpAnim != mpCurMaskAnimData;
    // Blending needs a previous animation and a pose evaluated at the current detail level, and is
    // pointless when nothing changes. The rate is per second: 5 gives a transition of 0.2 seconds.
    if (mpMainAnim->mpAnim && mnEvaluatedLod == mnLod && r.mfBlendRate > 0.0f && differs)
        mpTransition->StartTransition(1.0f / r.mfBlendRate);
    const float oldTime = mpMainAnim->mfTime;
    mpMainAnim->SetAnim(main);
    SetLoop(mpMainAnim, r.mbLoop);
    mpMainAnim->mfSpeed = speed;
    // Remembered even while an override holds the mask leaf, so that StopMaskOverrideAnim can put
    // the request's mask back.
    mpReqMaskAnim = mpCurMaskAnimData;
    mpReqMask = r.mpMask;
    if (!mbOverrideActive) {
        mpMaskAnim->SetAnim(mpCurMaskAnimData);
        SetLoop(mpMaskAnim, true);
        mpMasker->SetMask(r.mpMask);
    }
    // Transition 2 carries on from the time the previous animation had reached, so the time saved
    // before SetAnim is put back.
    if (r.mnTransition == 2) mpMainAnim->mfTime = oldTime;
    mnPlaying = mnQueueHead;
    if (r.mpEndCB) r.mpEndCB(this, r.mpEndCBData, main); // may delete the character: nothing after this
}

// --- mask override, additive ---

void Character::PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blendRate, EndCB cb,
                                     void* cbData, int loop, int blend, int hold) {
    if (mbPoseLocked) return;
    // Drops an override that is still loading; one that plays keeps going until the new one
    // arrives.
    Release(mPendingOverrideAnim, OverrideArrivedCB);
    mpOverrideMask = mask;
    mpOverrideCB = cb;
    mpOverrideCBData = cbData;
    mfOverrideBlendRate = blendRate;
    mbOverrideLoop = s8(loop != 0);
    mbOverrideBlend = s8(blend != 0);
    mbOverrideHold = s8(hold != 0);
    // Set before GetAnim, since an arrival inside that call moves the key to mCurOverrideAnim. An
    // anim of 0 asks for nothing.
    mPendingOverrideAnim = anim;
    // Refused: no reference is held, so none may be released later. A refusal calls nothing back.
    if (anim && !SkelAnimCache::GetAnim(anim, OverrideArrivedCB, this) && mPendingOverrideAnim == anim)
        mPendingOverrideAnim = 0;
}

void Character::PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, EndCB cb,
                                     void* cbData) {
    if (!mpAnimTable) return;
    AnimTable::AnimData r{};
    mpAnimTable->GetAnimData(&r, move, mood, 0);
    // A move without an animation in the table leaves the present override as it is.
    if (!r.mAnim) return;
    PlayMaskOverrideAnim(int(r.mAnim), mask, r.mfBlendRate, cb, cbData, r.mbLoop, 1, 0);
}

void Character::OverrideArrivedCB(void* user, SkelAnim* anim) {
    auto* c = static_cast<Character*>(user);
    if (!c->mpMaskAnim) return;
    // From here on TryArrive leaves the mask leaf and the mask alone.
    c->mbOverrideActive = 1;
    c->mpMaskAnim->SetAnim(anim);
    SetLoop(c->mpMaskAnim, c->mbOverrideLoop);
    if (c->mbOverrideBlend && c->mnEvaluatedLod == c->mnLod && c->mfOverrideBlendRate > 0.0f)
        c->mpTransition->StartTransition(1.0f / c->mfOverrideBlendRate);
    c->mpMasker->SetMask(c->mpOverrideMask);
    // Copied out so that the fields can be cleared before the call; an override started by the
    // callback is then not wiped.
    const EndCB cb = c->mpOverrideCB;
    void* data = c->mpOverrideCBData;
    // Released after the leaf has taken the new animation, so the leaf is off the old one when its
    // reference goes.
    c->Release(c->mCurOverrideAnim, OverrideArrivedCB);
    c->mCurOverrideAnim = c->mPendingOverrideAnim;
    c->mPendingOverrideAnim = 0;
    c->mpOverrideMask = nullptr;
    c->mpOverrideCB = nullptr;
    c->mpOverrideCBData = nullptr;
    if (cb) cb(c, data, anim); // last: may delete the character
}

void Character::StopMaskOverrideAnim() {
    if (mbPoseLocked) return;
    Release(mPendingOverrideAnim, OverrideArrivedCB);
    Release(mCurOverrideAnim, OverrideArrivedCB);
    mpOverrideCB = nullptr;
    mpOverrideCBData = nullptr;
    // Gives the mask leaf and the mask back to the current request, with a blend of 0.2 seconds if
    // the last evaluated pose is of this detail level.
    if (mbOverrideActive && mpMaskAnim) {
        mpMaskAnim->SetAnim(mpReqMaskAnim);
        SetLoop(mpMaskAnim, false);
        mpMasker->SetMask(mpReqMask);
        mbOverrideActive = 0;
        if (mnEvaluatedLod == mnLod) mpTransition->StartTransition(0.2f);
    }
    mbOverrideActive = 0;
}

void Character::CancelLoadingMaskOverrideAnim() {
    // Touches the override being loaded; the one that plays goes on.
    Release(mPendingOverrideAnim, OverrideArrivedCB);
    mpOverrideCB = nullptr;
    mpOverrideCBData = nullptr;
}

void Character::PlayAddAnim(int anim) {
    if (mbPoseLocked) return;
    // As for the override, a new request replaces the one being loaded, and the additive animation
    // in use stays until its successor arrives.
    Release(mPendingAddAnim, AddArrivedCB);
    mPendingAddAnim = anim;
    if (anim && !SkelAnimCache::GetAnim(anim, AddArrivedCB, this)) mPendingAddAnim = 0;
}

void Character::AddArrivedCB(void* user, SkelAnim* anim) {
    auto* c = static_cast<Character*>(user);
    if (!c->mpAddAnim) return;
    c->mbAddAnimActive = 1;
    c->mpAddAnim->SetAnim(anim);
    SetLoop(c->mpAddAnim, false);
    // The leaf has the new animation by now, so the old one's reference can go and the pending key
    // take its place.
    c->Release(c->mCurAddAnim, AddArrivedCB);
    c->mCurAddAnim = c->mPendingAddAnim;
    c->mPendingAddAnim = 0;
}

// --- pose lock, reset ---

void Character::MakeMtx(int s, bool markerOffsets) {
    // The plain variant leaves out the marker offsets, the marker rotations and mfYOffset.
    if (!mapPose[s] || !mapBoneMtx[s]) return;
    if (markerOffsets)
        BoneArray_MakeMtx_MarkerOffset(mapPose[s], mpDesc->skeletonOffset, mapBoneMtx[s], mapMarkerMtx[s],
                                       mbMirror, maMarkerOffsets, unsigned(mnMarkerOffsets), mfYOffset,
                                       maMarkerRotations);
    else
        BoneArray_MakeMtx(mapPose[s], mpDesc->skeletonOffset, mapBoneMtx[s], mapMarkerMtx[s], mbMirror);
}

// Freezes the character in its present pose: the sets that have something to draw are evaluated
// and get their matrices while the animations are still there, and then the animations are let go.
void Character::ReleaseAllAnimsAndLockPose() {
    if (!mpRoot) return;
    for (int s = 0; s < kNumSets; ++s) {
        if (!mapPose[s] || (!(s < 4 && mapSkin[s]) && !mapLimbs[s])) continue;
        PointTree(s);
        // False means that a callback deleted the character.
        if (!CalcPose()) return;
        MakeMtx(s, false);
    }
    // From here on requests for main, override and additive animations are refused.
    mbPoseLocked = 1;
    mpMainAnim->SetAnim(nullptr);
    Release(mPendingAnim, MainArrivedCB);
    Release(mCurAnim, MainArrivedCB);
    mpArrivedAnim = mpCurAnimData = nullptr;
    ReleaseMaskAnim();
}

void Character::ReleaseMaskAnim() {
    // The leaf is emptied before the references that keep its animation go.
    if (mpMaskAnim) mpMaskAnim->SetAnim(nullptr);
    Release(mPendingMaskAnim, MaskArrivedCB);
    Release(mCurMaskAnim, MaskArrivedCB);
    Release(mPendingOverrideAnim, OverrideArrivedCB);
    Release(mCurOverrideAnim, OverrideArrivedCB);
    // the request's mask animation went with its reference: a stopped override must not put it back
    mpArrivedMaskAnim = mpCurMaskAnimData = mpReqMaskAnim = nullptr;
    mbOverrideActive = 0;
}

// Replaces the poses with fresh clones of the skeletons and evaluates them again, so bones that no
// animation drives return to their skeleton transform.
void Character::ResetAllBones() {
    if (!mpRoot) return;
    for (int s = 0; s < kNumSets; ++s) {
        if (!mapSkeleton[s] || !mapPose[s]) continue;
        BoneArray* pose = BoneArray_Clone(mapSkeleton[s]);
        BoneArray* temps[kNumTemps] = {};
        bool ok = pose != nullptr;
        // Stops cloning at the first failure. The remaining temps stay null, and the set keeps its
        // old poses.
        for (BoneArray*& t : temps)
            ok = ok && (t = BoneArray_Clone(mapSkeleton[s])) != nullptr;
        if (!ok) {
            if (pose) BoneArray_Delete(pose);
            for (BoneArray* t : temps)
                if (t) BoneArray_Delete(t);
            continue;
        }
        // The clones are not in mapPose yet, so the destructor does not know them; if the
        // evaluation ends the character they have to be freed here.
        mpRoot->SetDestBones(pose, temps, kNumTemps, nullptr);
        if (!CalcPose()) { // the new copies went with the tree
            BoneArray_Delete(pose);
            for (BoneArray* t : temps)
                BoneArray_Delete(t);
            return;
        }
        BoneArray* old = mapPose[s];
        BoneArray* oldTemps[kNumTemps];
        std::memcpy(oldTemps, mapTempPose[s], sizeof oldTemps);
        mapPose[s] = pose;
        std::memcpy(mapTempPose[s], temps, sizeof temps);
        MakeMtx(s, false);
        PointTree(mnLod); // off the old copies before they go
        BoneArray_Delete(old);
        for (BoneArray* t : oldTemps)
            BoneArray_Delete(t);
    }
    PointTree(mnLod);
    mpTransition->StartTransition(0.0f);
    ReleaseMaskAnim();
}

void Character::SetAnimSpeed(float speed) {
    // Kept for later requests without a duration as well; one with a duration computes its own
    // speed in TryArrive.
    mfAnimSpeed = speed;
    if (mpMainAnim) mpMainAnim->mfSpeed = speed;
}

float Character::GetAnimTime() const {
    // Gives 0 without an animation, and also after the tree has been deleted.
    return mpMainAnim && mpMainAnim->mpAnim ? mpMainAnim->mfTime : 0.0f;
}

void Character::SetAnimTime(float t) {
    if (mpMainAnim && mpMainAnim->mpAnim) mpMainAnim->mfTime = t;
}

float Character::GetAnimDuration() const {
    return mpMainAnim && mpMainAnim->mpAnim ? mpMainAnim->GetDuration() : 0.0f;
}

int Character::GetNotesMainAnim() const {
    // A ragdoll reports no main notes, whatever the masker still holds.
    return mpRagDoll || !mpMasker ? 0 : mpMasker->mvBaseNotes;
}

int Character::GetNotesMaskAnim() const {
    return mpMasker ? mpMasker->mvOverlayNotes : 0;
}

void Character::UpdateNoteTrackCBUserdata(void* data) {
    // The leaf took its own copy in the constructor, so both need the new value; the one here is
    // passed on to damage characters.
    mpNoteCBData = data;
    if (mpMainAnim) mpMainAnim->mpNoteUser = data;
}

void Character::SetBoneRotation(unsigned bone, int mode, V_t* axis, float angle, float weight) {
    // Ignored once the animation data has been deleted, as the manipulator goes with it.
    if (mpBoneManipulator) mpBoneManipulator->SetBoneRotation(bone, u8(mode), axis, angle, weight);
}

void Character::SetBoneManipulatorCB(unsigned bone, BoneManipulatorCB cb, void* user) {
    if (mpBoneManipulator) mpBoneManipulator->SetBoneManipulatorCB(bone, cb, user);
}

const M_t* Character::GetUnModifiedBoneMtx(int bone) const {
    return mpBoneManipulator ? mpBoneManipulator->GetUnModifiedBoneMtx(bone) : nullptr;
}
