// The animation tree that poses a character each frame: leaves play one skeletal animation, a
// masker lays an overlay pose over a base pose through per-bone weights, an adder adds the rotations
// of an additive pose, a bone manipulator turns one bone (or hands it to a callback), and a
// transition cross-fades from a snapshot of the previous output. The owner builds the tree, owns
// every node and pose, and drives it with SetDestBones, Update and CalcBones. Note callbacks of the
// leaves run once the outermost Update is done, so they may delete the tree; the notes still queued
// of a deleted leaf are dropped.
#pragma once
#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

struct BoneArray;
struct SkelAnim;
struct SkelBone;
struct CharacterBlendMaskDesc;

class AnimTreeBase : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animtree");

    bool IsKestrelType(int typeId) const override;
    // Advances the node and its children; the note flags fired below it.
    virtual int Update(float dt) { return 0; }
    virtual int IsTemporaryNeeded() = 0;
    // dest null detaches the node and its children.
    virtual void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) = 0;
    // 1 when a pose was produced into the destination.
    virtual int CalcBones(const float* weights, int side) = 0;
};

enum : u32 {
    ANIMTREE_SECOND_FIRST = 1, // compute the second child first
    ANIMTREE_BASE_NOTES = 2,
    ANIMTREE_SECOND_NOTES = 4,
};

class AnimTreeAdder : public AnimTreeBase {
  public:
    AnimTreeAdder(AnimTreeBase* base, AnimTreeBase* additive) : mpBase(base), mpAdditive(additive) {}
    int Update(float dt) override;
    int IsTemporaryNeeded() override { return 1; }
    void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
    int CalcBones(const float* weights, int side) override;

    AnimTreeBase* mpBase;
    AnimTreeBase* mpAdditive;
    BoneArray* mpDest = nullptr;
    BoneArray* mpTemp = nullptr;
    u32 mvFlags = 0;
};

class AnimTreeMasker : public AnimTreeBase {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animtreemasker");

    AnimTreeMasker(AnimTreeBase* base, AnimTreeBase* overlay) : mpBase(base), mpOverlay(overlay) {}
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int Update(float dt) override;
    int IsTemporaryNeeded() override { return 1; }
    void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
    int CalcBones(const float* weights, int side) override;
    void SetMask(const CharacterBlendMaskDesc* mask);
    // Its mask's file goes: the mask is the manager's copy from now on (its weights stay).
    void KeepMask();

    static void DSetMask(int nargs, int result);

    AnimTreeBase* mpBase;
    AnimTreeBase* mpOverlay;
    BoneArray* mpDest = nullptr;
    BoneArray* mpTemp = nullptr;
    u32 mvFlags = 0;
    int mvBaseNotes = 0;
    int mvOverlayNotes = 0;
    const CharacterBlendMaskDesc* mpMask = nullptr;
    const float* mpWeights = nullptr;
};

enum : u32 {
    ANIMTREE_PAUSED = 1,
    ANIMTREE_LOOP = 2,
    ANIMTREE_ENDED = 4, // reached the end at least once
};

class AnimTreeSkelAnim : public AnimTreeBase {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animtreeskelanim");

    AnimTreeSkelAnim(NotetrackCB noteCB, void* user) : mpNoteCB(noteCB), mpNoteUser(user) {}
    ~AnimTreeSkelAnim() override; // its notes still queued are not called
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int Update(float dt) override;
    int IsTemporaryNeeded() override { return 0; }
    void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
    int CalcBones(const float* weights, int side) override;
    void SetAnim(const SkelAnim* anim);
    float GetDuration() const; // seconds

    static void DSetAnim(int nargs, int result);
    static void DSetPause(int nargs, int result);
    static void DSetLoop(int nargs, int result);
    static void DSetSpeed(int nargs, int result);
    static void DSetTime(int nargs, int result);
    static void DGetTime(int nargs, int result);
    static void DGetDuration(int nargs, int result);

    const SkelAnim* mpAnim = nullptr;
    BoneArray* mpDest = nullptr;
    const s16* mpSlotOfBone = nullptr;
    float mfTime = 0.0f; // 0 at the start, 1 at the end
    float mfSpeed = 1.0f;
    u32 mvFlags = 0;
    u16 maCursors[3 * kBoneArrayCursorBones] = {};
    NotetrackCB mpNoteCB;
    void* mpNoteUser;
};

class AnimTreeTransition : public AnimTreeBase {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animtreetransition");

    explicit AnimTreeTransition(AnimTreeBase* child) : mpChild(child) {}
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int Update(float dt) override;
    int IsTemporaryNeeded() override { return mpChild->IsTemporaryNeeded(); }
    void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
    int CalcBones(const float* weights, int side) override;
    void StartTransition(float blendTime);

    static void DStart(int nargs, int result);

    AnimTreeBase* mpChild;
    BoneArray* mpDest = nullptr;
    BoneArray* mpSaved = nullptr;
    float mfBlend = 1.0f; // 1: finished
    float mfRate = 0.0f;  // per second
};

typedef void (*BoneManipulatorCB)(int bone, void* user, const Q_t* parentRotation, const Q_t* history,
                                  SkelBone* b);

class AnimTreeBoneManipulator : public AnimTreeBase {
  public:
    enum : u8 { MODE_RELATIVE = 0, MODE_ABSOLUTE = 1, MODE_CALLBACK = 3 };

    explicit AnimTreeBoneManipulator(AnimTreeBase* child);
    int Update(float dt) override;
    int IsTemporaryNeeded() override { return mpChild->IsTemporaryNeeded(); }
    void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) override;
    int CalcBones(const float* weights, int side) override;
    void SetBoneRotation(unsigned bone, u8 mode, V_t* axis, float angle, float weight);
    void SetBoneManipulatorCB(unsigned bone, BoneManipulatorCB cb, void* user);
    const M_t* GetUnModifiedBoneMtx(int bone) const;

    AnimTreeBase* mpChild;
    BoneArray* mpDest = nullptr;
    int mvBone = 0;
    int mvParent = 0;
    int mvFirstChild = -1;
    u8 mbSingleChild = 1;
    u8 mvMode = MODE_RELATIVE;
    V_t mvAxis = {};
    float mfAngle = 0.0f;
    float mfWeight = 0.0f;
    M_t mvUnModified;
    BoneManipulatorCB mpCB = nullptr;
    void* mpCBUser = nullptr;
    Q_t mvHistory = {0, 0, 0, 0};
};
