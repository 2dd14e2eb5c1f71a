// Skeletal animations: per bone slot a position, rotation and scale track, and a note track. Stand-in
// with the final accessors the streamed animations call, until the animation subsystem lands.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct AnimTrack;

constexpr u32 kSkelAnimMaxSlots = 64;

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
static_assert(sizeof(SkelAnim) == 216 + 12, "track references start at byte 216");

int SkelAnim_NumAnims(const SkelAnim* a);
// The stored words: byte offsets of the tracks from the block's start, -1 for none.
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

// Checks a block of `size` bytes in disc order (at most 64 slots, their references within the
// header) and turns its header to host order; false, reported naming `name`, for a bad block (left
// with no slots and no note track).
bool SkelAnim_FixHeader(void* block, u32 size, const char* name);
