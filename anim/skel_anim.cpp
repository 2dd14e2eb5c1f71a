// Stand-in of the skeletal animation accessors.
#include "anim/skel_anim.h"

#include <cstring>

#include "core/endian.h"
#include "host/os/os.h"

int SkelAnim_NumAnims(const SkelAnim* a) {
    return int(a->numSlots);
}
u32 SkelAnim_NotetrackOffset(const SkelAnim* a) {
    return a->notetrack.raw();
}
u32 SkelAnim_PosAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].pos.raw();
}
u32 SkelAnim_RotAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].rot.raw();
}
u32 SkelAnim_ScaleAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].scale.raw();
}
void SkelAnim_SetNotetrack(SkelAnim* a, const AnimTrack* t) {
    a->notetrack = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetPosAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].pos = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetRotAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].rot = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetScaleAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].scale = const_cast<AnimTrack*>(t);
}
AnimTrack* SkelAnim_Notetrack(const SkelAnim* a) {
    return a->notetrack.get();
}
AnimTrack* SkelAnim_PosAnim(const SkelAnim* a, int set) {
    return a->slots[set].pos.get();
}
AnimTrack* SkelAnim_RotAnim(const SkelAnim* a, int set) {
    return a->slots[set].rot.get();
}
AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* a, int set) {
    return a->slots[set].scale.get();
}

bool SkelAnim_FixHeader(void* block, u32 size, const char* name) {
    u8* b = static_cast<u8*>(block);
    auto* a = static_cast<SkelAnim*>(block);
    if (size < 216) {
        OSReport("SkelAnim: %s: %u bytes hold no animation header (216 bytes); refused\n", name, size);
        return false;
    }
    FixBE32Array(b + 64, 6);
    for (u32 i = 0; i < kSkelAnimMaxSlots; ++i)
        FixBE16(b + 88 + 2 * i);
    if (a->numSlots > kSkelAnimMaxSlots || 216ull + 12ull * a->numSlots > size) {
        OSReport("SkelAnim: %s: %u bone slots (at most %u) need %llu bytes, the block holds %u; refused\n", name,
                 a->numSlots, kSkelAnimMaxSlots, 216ull + 12ull * a->numSlots, size);
        a->numSlots = 0;
        a->notetrack.setRaw(0xFFFFFFFFu);
        return false;
    }
    FixBE32Array(b + 216, 3 * a->numSlots);
    return true;
}
