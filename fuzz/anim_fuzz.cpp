// Animation tracks, bone sets and streamed skeletal animations over arbitrary bytes; the first byte
// chooses which (0 a track, 1 a bone set, 2 a streamed animation). What passes its check is used as
// the engine uses it: a track is evaluated across and beyond its keys, a bone set posed into
// matrices, an animation played onto a pose of 64 bones. Each input is a heap buffer of exactly its
// size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "fuzz/engine_input.h"

namespace {

volatile float gSink;

void WalkTrack(const AnimTrack* t) {
    if (!t->numKeys || t->type == KEY_NOTE) return;
    const float first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, t->numKeys - 1);
    float out[8] = {};
    u16 cursor = 0;
    for (int i = -2; i <= 12; ++i) {
        float time = first + (last - first) * float(i) / 10.0f;
        AnimTrack_Interp(t, &cursor, &time, out);
        if (AnimKeyType_InterpolatorD(t->type)) AnimTrack_InterpD(t, &cursor, time, out);
        if (AnimKeyType_InterpolatorD2(t->type)) AnimTrack_InterpD2(t, &cursor, time, out);
    }
    const V_t p = {{1, 2, 3}};
    float time, dist;
    AnimTrack_FindClosest(t, &p, &cursor, 2, &time, &dist);
    gSink = out[0] + time;
}

void WalkBones(BoneArray* b) {
    std::vector<Mtx_t> bones(b->numBones + 1), markers(b->numMarkers + 1);
    BoneArray_MakeMtx(b, 0.1f, bones.data(), markers.data(), 1);
    gSink = bones[0].m[3][0] + markers[0].m[3][0];
}

void WalkAnim(const SkelAnim* a) {
    std::vector<u32> pose(BoneArray_Size(64, 0) / 4, 0);
    auto* p = reinterpret_cast<BoneArray*>(pose.data());
    p->boneCapacity = p->numBones = 64;
    s16 slots[64];
    for (int i = 0; i < 64; ++i) {
        BoneArray_Bone(p, i)->parent = kSkelBoneNoParent;
        slots[i] = s16(i < SkelAnim_NumAnims(a) ? i : -1);
    }
    u16 cursors[3 * 64] = {};
    for (int i = 0; i <= 4; ++i)
        BoneArray_Animate(p, a, slots, SkelAnim_StartTime(a) + SkelAnim_Duration(a) * float(i) / 4.0f,
                          cursors);
    if (const AnimTrack* n = SkelAnim_Notetrack(a))
        for (unsigned i = 0; i < n->numKeys; ++i)
            gSink = AnimTrack_KeyTime(n, i);
    gSink = BoneArray_Bone(p, 0)->rot.w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    EngineInput in(data + 1, size - 1);
    u8* copy = in.Bytes();
    const u32 n = in.Size();
    if (!copy) return 0;
    switch (data[0] % 3) {
    case 0:
        if (AnimTrack_Fix(copy, n, "fuzz")) WalkTrack(reinterpret_cast<AnimTrack*>(copy));
        break;
    case 1:
        if (BoneArray_Fix(copy, n, "fuzz")) WalkBones(reinterpret_cast<BoneArray*>(copy));
        break;
    default:
        if (SkelAnim_FixStreamed(copy, n, "fuzz")) WalkAnim(reinterpret_cast<SkelAnim*>(copy));
        break;
    }
    return 0;
}
