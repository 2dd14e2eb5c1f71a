// The skinned, animated model of one person or animated prop: built from its "character"
// descriptor, it holds up to five skeleton sets (levels of detail 0-3 and a shadow-map set), one
// animation tree, and turns its owner's animation requests into what that tree plays. Requests wait
// in a ring of ten; the update takes the next one and asks the animation cache for its main and
// mask animations, which start playing once both have arrived; a request none of whose animations
// the cache can give ends at once, its end callback told of no animation. Callbacks run from here
// (request end callbacks, note callbacks, mask-override callbacks) may delete the character.
#pragma once
#include <memory>

#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/bone_array.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"
#include "render/rgba.h"

struct CharacterDesc;
struct CharacterCollisionDesc;
struct KeyNote;
struct Limbs;
struct Mesh3d_Wii;
struct Skin4;
struct Skin4Rom_Wii;
class Mesh3dStr;
class TexRomStr;
class SkinMesh;
class RagDoll;
class AnimTreeBase;
class AnimTreeSkelAnim;
class AnimTreeMasker;
class AnimTreeBoneManipulator;
class AnimTreeAdder;
class AnimTreeTransition;

struct MoveData_t {
    s32 move, mood;
};

class Character : private DescMgr::Holder {
  public:
    typedef void (*NoteCB)(KeyNote* note, void* user);
    typedef void (*EndCB)(Character* c, void* user, const SkelAnim* anim);
    typedef void (*DataCB)(void* user, const AnimTable::AnimData* data, MoveData_t* move);

    static constexpr int kNumSets = 5; // levels of detail 0-3, shadow map
    static constexpr int kShadowSet = 4;
    static constexpr int kRingSize = 10;
    static constexpr int kNumTemps = 3; // the tree's transition, adder and masker each hold one

    Character(const CharacterDesc* desc, int animTableId, NoteCB noteCB, void* noteCBData, int skin);
    ~Character();
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    // Data.
    void Loaded();
    bool IsLoaded() const;
    void SetUp();
    void AllocVertexBuffer();
    void DeleteAnimationData();
    void DeleteMeshData();
    Character* CreateDamageCharacter() const;
    void SetLod(int lod);
    Mesh3d_Wii* GetMesh(int set) const;
    const BoneArray* GetBones(int set) const { return unsigned(set) < kNumSets ? mapSkeleton[set] : nullptr; }
    int GetShadowIndex() const { return mapLimbs[kShadowSet] ? kShadowSet : mnLod; }
    const Mtx_t* GetBoneByType(int type) const;
    const Mtx_t* GetBoneMtx(int set) const { return unsigned(set) < kNumSets ? mapBoneMtx[set] : nullptr; }
    const Mtx_t* GetMarkerMtx(int set) const {
        return unsigned(set) < kNumSets ? mapMarkerMtx[set] : nullptr;
    }
    RagDoll* GetRagDoll() const { return mpRagDoll; }
    float GetAlpha() const { return mfAlpha; }
    void SetAlpha(float a) { mfAlpha = a; }

    // Animation.
    int PlayAnim(int move, int mood, float duration, EndCB endCB, void* endCBData, DataCB dataCB,
                 void* dataCBData);
    int PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration, EndCB endCB,
                 void* endCBData, float blendRate, int loop, DataCB dataCB, void* dataCBData, int discard,
                 int transition, int syncSpeed, float velocity);
    int SyncAnim(int anim, float duration, const AnimTable::AnimData* data, EndCB endCB, void* endCBData);
    int GetAnimFromTable(int move, int mood) const;
    void ChangeAnimTable(int id);
    void CancelLoadingAnim();
    void PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blendRate, EndCB cb,
                              void* cbData, int loop, int blend, int hold);
    void PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, EndCB cb, void* cbData);
    void StopMaskOverrideAnim();
    // A mask override asked for with this callback and data is still coming (a refused or ignored one
    // calls nothing back).
    bool AwaitsOverride(EndCB cb, const void* cbData) const {
        return mPendingOverrideAnim && mpOverrideCB == cb && mpOverrideCBData == cbData;
    }
    void CancelLoadingMaskOverrideAnim();
    void PlayAddAnim(int anim);
    void ReleaseAllAnimsAndLockPose();
    void ReleaseMaskAnim();
    void ResetAllBones();
    void SetAnimSpeed(float speed);
    float GetAnimTime() const;
    void SetAnimTime(float t);
    float GetAnimDuration() const;
    int GetNotesMainAnim() const;
    int GetNotesMaskAnim() const;
    void UpdateNoteTrackCBUserdata(void* data);
    void SetBoneRotation(unsigned bone, int mode, V_t* axis, float angle, float weight);
    // The callback turns the bone while the pose is evaluated; it may delete the character.
    void SetBoneManipulatorCB(unsigned bone, BoneManipulatorCB cb, void* user);
    const M_t* GetUnModifiedBoneMtx(int bone) const;
    void PrintHistory() const {}

    // Skins, tint, glow, palette swap, markers.
    // Chooses skin `skin` (from 1) for its texture group; 1 when the set in use shows it at once.
    int ChangeTextureIndex(int skin);
    // Every chosen skin texture has arrived.
    bool IsSavedTexResolved() const;
    // Shows the chosen skin textures on the mesh of set s; the texture each replaces goes once shown.
    void ForceSavedTexResolved(int set);
    void SetModulateColorByMaterial(unsigned material, float r, float g, float b);
    // The colour of the tinted material of the set-0 mesh data.
    void GetModulateColorForMaterialReset(RGBA_t& out) const;
    // Writes the colour into the tinted material at once (the material argument is not used).
    void FlushModulateColorByMaterial(unsigned material, float r, float g, float b);
    void SetGlowIntensity(unsigned material, float intensity);
    int BlendTexture(unsigned texA, unsigned texB, unsigned section);
    // Gives texture A the blended palette section of texture B (on) or its own palette back (off).
    void UpdateTexturePalette(int on);
    int SetMarkerOffset(unsigned markerType, float x, float y, float z);
    void SetMarkerRotation(unsigned markerType, unsigned slot);
    void UpdateMarkerRotation(const Q_t* rotations);
    void SetCharacterYOffset(float y) { mfYOffset = y; }

    // Frame.
    void Update(const Mtx_t* world, float dt, float moveSpeed, int culled);
    void Render(const Mtx_t* world, int set);
    // Draws the limb meshes of the set chosen by its selection set at their bones.
    void RenderLimbs(const Mtx_t* world, int set);
    // 1 when every limb mesh of the set is ready (remembered once so).
    int AreLimbsLoaded(int set);
    void RenderDebug(const Mtx_t*) const {}
    // 1, 2 or 4 when key is the first, second or third selection set of the set's limbs, else 0.
    int GetSelectionSetFlag(int key, int set) const;
    void SetLimbsSelectionSet(int key, int set);
    void GetCapsulePosition(V_t* out, int zone) const;
    int IntersectSegmentCapsules(const Mtx_t* world, const V_t* a, const V_t* b, float* t, int* zone,
                                 V_t* normal) const;
    void ActivateRagDoll(const Mtx_t* world, const V_t* velocity, int heavyDamping, int finishLayer,
                         void* listener);
    // The bodies of an active ragdoll step and are mapped onto the bones of the set in use.
    void UpdateRagDoll(const Mtx_t* world, float dt);
    void DeleteRagDoll();

    // Arrival callbacks handed to the animation cache with this character as user.
    static void MainArrivedCB(void* user, SkelAnim* anim);
    static void MaskArrivedCB(void* user, SkelAnim* anim);
    static void OverrideArrivedCB(void* user, SkelAnim* anim);
    static void AddArrivedCB(void* user, SkelAnim* anim);

    // Its records a mission unloads: it goes on with copies of them.
    void DescsGoing() override;

    // State, read by owners and tests.
    const CharacterDesc* mpDesc;
    AnimTable* mpAnimTable = nullptr;
    int mAnimTableId;
    float mfScale = 1.0f, mfTargetScale = 1.0f, mfScaleRate = 0.0f;
    float mfAnimSpeed = 1.0f;
    int mnQueueHead = -1, mnQueueTail = -1, mnPlaying = -1;
    AnimTable::AnimData maRequests[kRingSize] = {};
    int mPendingAnim = 0, mPendingMaskAnim = 0, mPendingOverrideAnim = 0, mPendingAddAnim = 0;
    int mCurAnim = 0, mCurMaskAnim = 0, mCurOverrideAnim = 0, mCurAddAnim = 0;
    const SkelAnim* mpArrivedAnim = nullptr;
    const SkelAnim* mpArrivedMaskAnim = nullptr;
    const SkelAnim* mpCurAnimData = nullptr;
    const SkelAnim* mpCurMaskAnimData = nullptr;
    const CharacterBlendMaskDesc* mpOverrideMask = nullptr;
    EndCB mpOverrideCB = nullptr;
    void* mpOverrideCBData = nullptr;
    float mfOverrideBlendRate = 0.0f;
    u32 mAlphaType = 0;
    s8 mbOverrideActive = 0, mbOverrideLoop = 0, mbOverrideBlend = 1, mbOverrideHold = 0;
    const SkelAnim* mpReqMaskAnim = nullptr;
    const CharacterBlendMaskDesc* mpReqMask = nullptr;
    Mesh3dStr* mapMesh[4] = {};
    const Skin4Rom_Wii* mapSkinRom[4] = {};
    Skin4* mapSkin[4] = {};
    const Limbs* mapLimbs[kNumSets] = {};
    Mesh3dStr** mapLimbMesh[kNumSets] = {}; // a mesh entry per limb of the set
    const BoneArray* mapSkeleton[kNumSets] = {};
    const s16* mapBoneTable[kNumSets] = {};
    const CharacterCollisionDesc* mpCollision = nullptr;
    std::unique_ptr<CharacterDesc> mpKeptDesc; // copies of records whose file went
    std::unique_ptr<CharacterCollisionDesc> mpKeptCollision;
    NoteCB mpNoteCB;
    void* mpNoteCBData;
    AnimTreeSkelAnim* mpMainAnim = nullptr;
    AnimTreeSkelAnim* mpMaskAnim = nullptr;
    AnimTreeSkelAnim* mpAddAnim = nullptr;
    AnimTreeMasker* mpMasker = nullptr;
    AnimTreeBoneManipulator* mpBoneManipulator = nullptr;
    AnimTreeAdder* mpAdder = nullptr;
    AnimTreeTransition* mpTransition = nullptr;
    AnimTreeBase* mpRoot = nullptr;
    Mtx_t* mapInvBindMtx[kNumSets] = {};
    Mtx_t* mapBoneMtx[kNumSets] = {};
    Mtx_t* mapMarkerMtx[kNumSets] = {};
    BoneArray* mapPose[kNumSets] = {};
    BoneArray* mapTempPose[kNumSets][kNumTemps] = {};
    float mfFreezeTime = 0.0f, mfMaskAimPos = 0.0f, mfAlpha = 1.0f;
    s8 mbFreezePose = 0, mbAddAnimActive = 0, mnLod = 0, mnRequestedLod = 0, mnEvaluatedLod = -1;
    s8 mbPoseLocked = 0, mbMirror = 0, mnSkin;
    u8 maLimbsSelection[kNumSets] = {};
    u32 mFlags = 0;
    int mnVertexBuffer = 0;
    V_t* mapPositions[2] = {};
    V_t* mapNormals[2] = {};
    int mnVertices = 0;
    SkinMesh* mpSkinMesh = nullptr;
    RagDoll* mpRagDoll = nullptr;
    u16 mbAnimDataDeleted = 0, mbMeshDataDeleted = 0;
    u8 mModulateColor[4] = {255, 255, 255, 255};
    s16 mnModulateMaterial = -1, mnGlowMaterial = -2;
    float mfGlowIntensity = 1.0f;
    TexRomStr* mapSkinTex[6] = {};    // skin texture of each texture group
    TexRomStr* mapOldSkinTex[6] = {}; // the texture it replaces, released once the new one shows
    TexRomStr* mpBillboardTex = nullptr;
    int mnPaletteFirst = 0, mnPaletteBytes = 0;
    u32 mPaletteTexA = 0, mPaletteTexB = 0;
    u8* mpPaletteA = nullptr; // the section's first entry in texture A's and texture B's palettes
    u8* mpPaletteB = nullptr;
    void* mpSavedPalette = nullptr;
    // Texture A's palettes with the section taken from texture B, shown while the swap is on.
    u8 maBlendedPalette[1024] = {};
    MarkerOffsetter maMarkerOffsets[4] = {};
    int mnMarkerOffsets = 0;
    float mfYOffset = 0.0f;
    MarkerRotater maMarkerRotations[4];
    int mnMarkerRotationChanges = 0;

  private:
    // Held by each frame that runs callbacks; the destructor clears every one, so that the frame
    // returns without touching the deleted character.
    struct LiveGuard {
        // The character holds the guard only while this frame runs: the destructor unlinks it.
        explicit LiveGuard(Character* c) : prev(c->mpGuards), owner(c) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
            c->mpGuards = this;
#pragma GCC diagnostic pop
        }
        ~LiveGuard() {
            if (owner) owner->mpGuards = prev;
            FreeRemains(remains);
        }
        LiveGuard(const LiveGuard&) = delete;
        LiveGuard& operator=(const LiveGuard&) = delete;
        bool Alive() const {
            return owner != nullptr;
        }
        LiveGuard* prev;
        Character* owner;
        bool evaluating = false;           // inside the tree's pose evaluation
        struct Remains* remains = nullptr; // tree and poses of a character deleted meanwhile
    };
    static void FreeRemains(struct Remains* r);
    // Evaluates the pose; false when a bone callback deleted the character (the tree and poses it
    // was working on stay until it returns).
    bool CalcPose();

    void BuildSet(int s, u32 skeletonKey, u32 limbsKey);
    void PointTree(int s);
    void MakeMtx(int s, bool markerOffsets);
    void TakeRequest(int n);
    void TryArrive();
    const Mtx_t* CapsuleBone(int boneType) const;
    void Release(int& key, void (*cb)(void*, SkelAnim*), int removeNow = 0);
    // Entries set s skins into and draws from: its mesh's elements, or its skin's vertices if more.
    int VerticesOfSet(int s) const;
    // Both buffer pairs hold at least `vertices` entries (grown zeroed; draws are immediate, so the
    // old ones go at once).
    void GrowVertexBuffers(int vertices);
    // Tint, glow and palette swap put on the mesh of the set around its skinned draw.
    void ApplyLook(Mesh3d_Wii* mesh);
    void UndoLook(Mesh3d_Wii* mesh);

    u8 maSavedTint[4] = {};
    RGBA_t maSavedGlow[16] = {}; // reset glow colours, while the look is on
    s16 maSavedGlowMaterial[16] = {};
    int mnSavedGlow = 0;

    LiveGuard* mpGuards = nullptr;
};
