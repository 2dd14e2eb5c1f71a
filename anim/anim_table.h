// Animation tables: a character asks for a move in a mood and its table answers with the
// animation to play, an optional upper-body mask animation and blend mask, a velocity, a blend rate
// and two flags. Blend masks give per-bone weights by bone name. AnimTableMgr shares built tables,
// per-skeleton mask weights and bone translation tables for the mission.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct BoneArray;
struct XML;
struct SkelAnim;
class Character;

constexpr int kAnimTableMaxRows = 70;
constexpr int kAnimTableNumMoves = 75;
constexpr int kAnimTableNumMoods = 7;
constexpr int kBlendMaskMaxEntries = 160;

struct CharacterBlendMaskDesc {
    char name[64];
    u32 numEntries;
    u16 boneTypes[kBlendMaskMaxEntries];
    f32 weights[kBlendMaskMaxEntries];
};
static_assert(sizeof(CharacterBlendMaskDesc) == 1028);

struct AnimTableRow {
    u8 move, mood, pad2[2];
    u32 anim, maskAnim;
    Ptr32<CharacterBlendMaskDesc> mask; // a name key until the fix-up
    f32 velocity;
    f32 blendRate; // per second
    u8 randomRekick, maskAiming, pad26[2];
};
struct AnimTableDesc {
    u32 numRows;
    AnimTableRow rows[kAnimTableMaxRows];
};
static_assert(sizeof(AnimTableRow) == 28 && sizeof(AnimTableDesc) == 1964);

struct CharacterCollisionCapsule {
    s32 boneType, zone;
    f32 length, radius, offset;
};
struct CharacterCollisionDesc {
    u32 numCapsules;
    CharacterCollisionCapsule capsules[16];
};
static_assert(sizeof(CharacterCollisionDesc) == 324);

class AnimTable {
  public:
    struct AnimData {
        u32 mAnim;
        u32 mMaskAnim;
        const CharacterBlendMaskDesc* mpMask;
        f32 mfBlendRate;
        s8 mnMoveType;
        u8 mnTransition;
        u8 mbLoop;
        u8 mbSyncSpeed;
        u8 mbFreeze;
        u8 mbRestart;
        u8 mbHoldMask;
        u8 mbDiscard;
        f32 mfVelocity;
        f32 mfDuration;
        void (*mpEndCB)(Character* c, void* user, const SkelAnim* anim);
        void* mpEndCBData;
        s32 mMoveMood;
    };
    struct Node {
        s32 key; // move | mood << 24
        u32 anim, maskAnim;
        const CharacterBlendMaskDesc* mask;
        f32 velocity, blendRate;
        u16 randomRekick, maskAiming;
        Node* next;
    };
    static constexpr int kBuckets = 251;
    static constexpr int kMaxChoices = 10;

    static const char* const mazMoves[kAnimTableNumMoves];
    static const char* const mazMoods[kAnimTableNumMoods];

    explicit AnimTable(const AnimTableDesc* desc);
    ~AnimTable();
    AnimTable(const AnimTable&) = delete;
    AnimTable& operator=(const AnimTable&) = delete;

    const Node* SearchHash(int move, int mood) const;
    // The blend masks of the rows whose file goes are pointed at the manager's copies.
    void KeepMasks();
    void GetAnimData(AnimData* out, int move, int mood, int previousCategory) const;
    static int ParseMoveFromCrc32(u32 key);

  private:
    Node* mpBuckets;
};

// Category and flag byte of each move; transition kinds by the category before and after.
struct AnimTableMove {
    s8 category;
    u8 loop;
    u8 freeze;
};
extern const AnimTableMove AnimTable_avMoves[kAnimTableNumMoves];
extern const s32 AnimTable_avTransitions[16][16];

class AnimTableMgr {
  public:
    static constexpr int kMaxTables = 20;

    static void Create();
    static void Destroy();
    static AnimTable* GetAnimTable(int key);
    static void ReleaseAnimTable(int key);
    static const float* GetMask(const CharacterBlendMaskDesc* mask, const BoneArray* skeleton);
    // For a holder of a blend mask told of a flush (DescMgr::Holder): a mask that goes is pointed at the
    // manager's copy of it, kept while the manager lives (one copy for every holder of the record); without
    // a manager it is forgotten.
    static void KeepMask(const CharacterBlendMaskDesc*& mask);
    static const s16* GetTranslationTable(const BoneArray* a, const BoneArray* b);
    static const s16* GetTranslationTable(const BoneArray* pose, const SkelAnim* anim);
    static const s16* GetTypesToBoneTranslationTable(const BoneArray* pose);
    // The reference bone set named by the "animtablemgr" descriptor, once a translation was asked for.
    static const BoneArray* ReferenceBones();
};

int AnimTableDesc_ParseXML(XML* xml, void* record);
void AnimTableDesc_Fixup(void* record);
int CharacterBlendMaskDesc_XML(XML* xml, void* record);
