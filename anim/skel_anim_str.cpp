/*
 * Takes streamed animation blocks from raw disc bytes to usable memory: Resolve converts the
 * arrived block, and SkelAnim() hands it out only while the ready flag stands.
 */
#include "anim/skel_anim_str.h"

#include <cstdio>

#include "anim/skel_anim.h"
#include "core/stream/stream_mgr.h"

SkelAnimStr* SkelAnimStr::Create(u32 key, int prestream, int priority) {
    return CreateEntry<SkelAnimStr>(key, STREAM_TYPE_SKELANIM, prestream, priority, nullptr);
}

::SkelAnim* SkelAnimStr::SkelAnim() const {
    return HasFlag(SDE_READY) ? static_cast<::SkelAnim*>(mpData) : nullptr;
}

void SkelAnimStr::Resolve(int reread) {
    if (!reread) SetFlag(SDE_RESOLVED | SDE_READY);
    char name[192];
    std::snprintf(name, sizeof name, "animation %08x of %s", mvKey, StreamMgr::FileName(mpFile));
    // The arrived (or re-read) bytes are in disc order.
    if (!SkelAnim_FixStreamed(mpData, mvSize, name)) ClearFlag(SDE_READY); // nothing to hand out
    // Reached after a refused block too; SkelAnim() then returns null.
    OnObjectReadyToUse();
}
