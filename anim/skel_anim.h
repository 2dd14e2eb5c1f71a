// Skeletal animations: per bone slot a position, rotation and scale track, a note track and the
// bone type of each slot. The same record lies in data sets (track references are element indices
// of the set's tracks) and in the streamed animation file (byte offsets from the record).
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct AnimTrack;

constexpr u32 kSkelAnimMaxSlots = 64;
constexpr u32 kSkelAnimHeaderSize = 216;

struct SkelAnimSlot {
    Ptr32<AnimTrack> pos, rot, scale;
};

struct SkelAnim {
    u8 unused0[64];
    f32 startTime; // ticks of 1/4800 s
    f32 endTime;
    u32 numSlots; // at most 64
    u32 unused76;
    Ptr32<AnimTrack> notetrack;
    u32 boneTypesHash;
    u16 boneTypes[kSkelAnimMaxSlots];
    SkelAnimSlot slots[1]; // numSlots
};
static_assert(sizeof(SkelAnim) == kSkelAnimHeaderSize + 12, "track references start at byte 216");

int SkelAnim_NumAnims(const SkelAnim* a);
inline float SkelAnim_StartTime(const SkelAnim* a) {
    return a->startTime;
}
inline float SkelAnim_Duration(const SkelAnim* a) {
    return a->endTime - a->startTime;
}
inline u32 SkelAnim_BoneTypesHash(const SkelAnim* a) {
    return a->boneTypesHash;
}
inline int SkelAnim_BoneType(const SkelAnim* a, int slot) {
    return a->boneTypes[slot];
}
// The stored words: byte offsets or element indices of the tracks, -1 for none.
u32 SkelAnim_NotetrackOffset(const SkelAnim* a);
u32 SkelAnim_PosAnimOffset(const SkelAnim* a, int set);
u32 SkelAnim_RotAnimOffset(const SkelAnim* a, int set);
u32 SkelAnim_ScaleAnimOffset(const SkelAnim* a, int set);
void SkelAnim_SetNotetrack(SkelAnim* a, const AnimTrack* t);
void SkelAnim_SetPosAnim(SkelAnim* a, int set, const AnimTrack* t);
void SkelAnim_SetRotAnim(SkelAnim* a, int set, const AnimTrack* t);
void SkelAnim_SetScaleAnim(SkelAnim* a, int set, const AnimTrack* t);
AnimTrack* SkelAnim_Notetrack(const SkelAnim* a);
AnimTrack* SkelAnim_PosAnim(const SkelAnim* a, int set);
AnimTrack* SkelAnim_RotAnim(const SkelAnim* a, int set);
AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* a, int set);

// Start and end from the first and last key times of the tracks (the note track aside).
void SkelAnim_UpdateInterval(SkelAnim* a);

enum SkelAnimRole { SKELANIM_NOTES = 0, SKELANIM_VEC = 3, SKELANIM_ROT = 4 };
// Whether a track's key type suits its place (reported naming `name` when not). Null fits.
bool SkelAnim_TrackFits(const AnimTrack* t, SkelAnimRole role, const char* name);
// Replaces each stored reference by lookup(reference), -1 by none; tracks unfit for their place
// become none.
void SkelAnim_Resolve(SkelAnim* a, const char* name, AnimTrack* (*lookup)(u32 ref, void* user), void* user);

// Checks a block of `size` bytes in disc order (at most 64 slots, their references within the
// header) and turns its header to host order; false, reported naming `name`, for a bad block (left
// with no slots and no note track).
bool SkelAnim_FixHeader(void* block, u32 size, const char* name);
// A streamed animation block as read: the header and every track it references converted and
// checked, offsets turned into addresses (a bad or outlying track becomes none, reported). False
// when the block holds no animation header, when its start and end are not a finite interval, or
// when two distinct track offsets overlap (a track would be converted twice): refused, reported
// naming `name`, left with no slots.
bool SkelAnim_FixStreamed(void* block, u32 size, const char* name);
