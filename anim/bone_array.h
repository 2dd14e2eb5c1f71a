// Poses and skeletons: a fixed-capacity array of bones followed by markers, and the operations that
// pose, mix and turn them into matrices; the limb table; bone type names and marker ids.
#pragma once
#include "core/math_types.h"
#include "core/ptr32.h"
#include "host/os/types.h"

struct SkelAnim;

constexpr u8 kSkelBoneNoParent = 0xFF;
constexpr int kSkelBoneNumTypes = 239;

struct SkelBone {
    Q_t rot; // local to the parent
    V_t pos;
    V_t scale;
    u8 parent; // 0xFF for a root; parents come before their children
    u8 unused41;
    u16 type;
};

struct SkelMarker {
    Q_t rot; // relative to the parent bone
    V_t pos;
    u8 parent;
    u8 id;
    u8 unused30[2];
};

struct BoneArray {
    u16 boneCapacity;
    u16 numBones;
    u8 markerCapacity;
    u8 numMarkers;
    u16 unused6;
    u32 boneTypesHash;
    // bones, then markers
};
static_assert(sizeof(SkelBone) == 44 && sizeof(SkelMarker) == 32 && sizeof(BoneArray) == 12);

struct MarkerOffsetter {
    u32 marker;
    f32 a, b, c; // b along x, a along y, c along z
};
struct MarkerRotater {
    u32 marker;
    Q_t rot;
};

inline u32 BoneArray_Size(u32 boneCapacity, u32 markerCapacity) {
    return 12 + 44 * boneCapacity + 32 * markerCapacity;
}
inline int BoneArray_NumBones(const BoneArray* p) {
    return p->numBones;
}
inline int BoneArray_NumMarkers(const BoneArray* p) {
    return p->numMarkers;
}
inline u32 BoneArray_BoneTypesHash(const BoneArray* p) {
    return p->boneTypesHash;
}
inline SkelBone* BoneArray_Bone(const BoneArray* p, int i) {
    return reinterpret_cast<SkelBone*>(const_cast<BoneArray*>(p) + 1) + i;
}
inline SkelMarker* BoneArray_Marker(const BoneArray* p, int i) {
    return reinterpret_cast<SkelMarker*>(BoneArray_Bone(p, p->boneCapacity)) + i;
}

// Key cursors a leaf keeps: three per bone for the first 64 bones of a pose. Bones past them search
// their keys from the first each time.
constexpr int kBoneArrayCursorBones = 64;

BoneArray* BoneArray_Clone(const BoneArray* pose);
void BoneArray_Delete(BoneArray* pose);
// cursors: 3 * kBoneArrayCursorBones entries.
void BoneArray_Animate(BoneArray* pose, const SkelAnim* anim, const s16* slotOfBone, float time,
                       u16* cursors);
void BoneArray_AnimateFast(BoneArray* pose, const SkelAnim* anim, const s16* slotOfBone, float time,
                           u16* cursors);
// dst may be a or b; b's rotations are turned into a's hemisphere in place.
void BoneArray_Blend(BoneArray* dst, const BoneArray* a, BoneArray* b, float w);
void BoneArray_Mask(BoneArray* dst, const BoneArray* a, BoneArray* b, const float* weights);
void BoneArray_Add(BoneArray* dst, const BoneArray* a, const BoneArray* b);
void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src);
void BoneArray_MakeMtx(const BoneArray* pose, float heightOffset, Mtx_t* bones, Mtx_t* markers, int mirror);
void BoneArray_MakeInvMtx(const BoneArray* pose, float, Mtx_t* out);
void BoneArray_MakeMtx_MarkerOffset(const BoneArray* pose, float heightOffset, Mtx_t* bones, Mtx_t* markers,
                                    int mirror, const MarkerOffsetter* offsets, unsigned offsetCount,
                                    float rootRaise, const MarkerRotater* rotations);

// Converts a bone set read from disc (size bytes) to host order and checks it: counts within the
// capacities and the record, parents before their children, marker parents among the bones. False
// for a bad set (reported naming `name`; left with no bones and markers when its header was read).
bool BoneArray_Fix(void* block, u32 size, const char* name);

// The limb table: rigid meshes hung on bones.
struct Limb {
    Mtx_t mtx; // relative to the bone
    Ptr32<void> meshStr;
    u32 meshKey;
    u16 bone;
    u8 selection; // bit i: drawn with mesh key i
    u8 unused75[5];
};
struct Limbs {
    u16 unused0;
    u16 numLimbs;
    u32 meshKeys[3];
    // limbs follow
};
static_assert(sizeof(Limb) == 80 && sizeof(Limbs) == 16);
inline int Limbs_NumLimbs(const Limbs* l) {
    return l->numLimbs;
}
inline Limb* Limbs_Limb(const Limbs* l, int i) {
    return reinterpret_cast<Limb*>(const_cast<Limbs*>(l) + 1) + i;
}
// As BoneArray_Fix for a limb table.
bool Limbs_Fix(void* block, u32 size, const char* name);

extern const char* const apzSkelBoneNames[kSkelBoneNumTypes];
void SkelBone_TypeToString2(int type, char* buffer);
int SkelBone_StringToType(const char* name);
int SkelMarker_GetSkelMarker(u32 key);
