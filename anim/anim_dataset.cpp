/*
 * Converts the animation elements of a data set in place and links skeletal animations to their
 * tracks. Anim_RegisterDatasetFixups hands in one function per element type, plus FixInstanceTrack
 * for the entries of placed instances. The four data-set functions return 1 even when an element
 * is refused, whereas FixInstanceTrack passes the refusal on.
 */
#include "anim/anim_dataset.h"

#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "core/dataset.h"
#include "core/rom_instance.h"

namespace {

const char* Name(void* dataset) {
    return static_cast<const Dataset*>(dataset)->name;
}

} // namespace

int Dataset_FixAnimTracks(void* element, unsigned long, unsigned long size, void* dataset) {
    if (AnimTrack_Fix(element, u32(size), Name(dataset)))
        AnimTrack_Prepare(static_cast<AnimTrack*>(element), 0, 0);
    return 1;
}

int Dataset_FixAnimBones(void* element, unsigned long, unsigned long size, void* dataset) {
    BoneArray_Fix(element, u32(size), Name(dataset));
    return 1;
}

int Dataset_FixBoneAnims(void* element, unsigned long, unsigned long size, void* dataset) {
    // After a failed header fix, only an element too short to hold a header stops here; a longer
    // one is still resolved.
    if (!SkelAnim_FixHeader(element, u32(size), Name(dataset)) && size < kSkelAnimHeaderSize) return 1;
    const VarArray* tracks = Dataset_Part(static_cast<const Dataset*>(dataset), DATASET_ANIMTRACK);
    SkelAnim_Resolve(
        static_cast<SkelAnim*>(element), Name(dataset),
        [](u32 index, void* user) -> AnimTrack* {
            // The data set may have no track part, the index no element, or the element may be
            // shorter than a track; each case yields null.
            const auto* va = static_cast<const VarArray*>(user);
            unsigned long trackSize = 0;
            void* t = va ? VarArray_Element_Impl(va, int(index), nullptr, &trackSize, nullptr) : nullptr;
            return t && trackSize >= sizeof(AnimTrack) ? static_cast<AnimTrack*>(t) : nullptr;
        },
        const_cast<VarArray*>(tracks));
    SkelAnim_UpdateInterval(static_cast<SkelAnim*>(element));
    return 1;
}

// The animation tracks of placed instances (entry types 21 to 25) are tracks in place: they are
// converted and checked as tracks, and a bad one refuses the instance.
static bool FixInstanceTrack(void* payload, u32 words, const char* what) {
    // An entry of 0 words is accepted unread; otherwise the length is passed on in bytes, 10 words
    // as 40.
    return words == 0 || AnimTrack_Fix(payload, words * 4, what) != 0;
}

int Dataset_FixLimbs(void* element, unsigned long, unsigned long size, void* dataset) {
    Limbs_Fix(element, u32(size), Name(dataset));
    return 1;
}

void Anim_RegisterDatasetFixups() {
    Dataset_RegisterFixup(DATASET_ANIMTRACK, Dataset_FixAnimTracks);
    Dataset_RegisterFixup(DATASET_BONES, Dataset_FixAnimBones);
    Dataset_RegisterFixup(DATASET_SKELANIM, Dataset_FixBoneAnims);
    Dataset_RegisterFixup(DATASET_LIMBS, Dataset_FixLimbs);
    for (unsigned type = ROMINST_ANIM_FIRST; type <= ROMINST_ANIM_LAST; ++type)
        RomInstance_SetEntryFix(type, FixInstanceTrack);
}
