/*
 * Resolves a streamed animation block in place: the header is fixed, then the notetrack and the
 * position, rotation and scale track offsets become pointers into the block. Callbacks waiting on
 * the entry run last, and the animation is handed out only while the entry is ready.
 */
#include "core/stream/skel_anim_str.h"

#include <cstdio>

#include "anim/skel_anim.h"
#include "host/os/os.h"

SkelAnimStr* SkelAnimStr::Create(u32 key, int prestream, int priority) {
    return CreateEntry<SkelAnimStr>(key, STREAM_TYPE_SKELANIM, prestream, priority, nullptr);
}

::SkelAnim* SkelAnimStr::SkelAnim() const {
    return HasFlag(SDE_READY) ? static_cast<::SkelAnim*>(mpData) : nullptr;
}

void SkelAnimStr::Resolve(int reread) {
    if (!reread) SetFlag(SDE_RESOLVED | SDE_READY);
    auto* a = static_cast<::SkelAnim*>(mpData);
    u8* base = static_cast<u8*>(mpData);
    char name[32];
    std::snprintf(name, sizeof name, "animation %08x", mvKey);
    // The arrived (or re-read) bytes are in disc order. A track must lie inside the block.
    if (!SkelAnim_FixHeader(mpData, mvSize, name) && mvSize < 216) {
        ClearFlag(SDE_READY); // no animation header: nothing to hand out
        // Waiting callbacks run here too, although SkelAnim() now gives null, so a callback must
        // check for that.
        OnObjectReadyToUse();
        return;
    }
    auto track = [&](u32 offset) -> AnimTrack* {
        // All bits set means no track and is not reported. In a 1000-byte block, offset 999 is
        // accepted, while 1000 is reported and gives null.
        if (offset == 0xFFFFFFFFu) return nullptr;
        if (offset >= mvSize) {
            OSReport("SkelAnim: %s: a track at byte %u lies past the %u bytes of the block; none\n", name, offset,
                     mvSize);
            return nullptr;
        }
        return reinterpret_cast<AnimTrack*>(base + offset);
    };
    SkelAnim_SetNotetrack(a, track(SkelAnim_NotetrackOffset(a)));
    for (int s = 0; s < SkelAnim_NumAnims(a); ++s) {
        SkelAnim_SetPosAnim(a, s, track(SkelAnim_PosAnimOffset(a, s)));
        SkelAnim_SetRotAnim(a, s, track(SkelAnim_RotAnimOffset(a, s)));
        SkelAnim_SetScaleAnim(a, s, track(SkelAnim_ScaleAnimOffset(a, s)));
    }
    OnObjectReadyToUse();
}
