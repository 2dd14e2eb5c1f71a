/*
 * Samples, mixes and converts poses, each of which is one block: a header, room for the bones,
 * then room for the markers. BoneArray_Fix has to run first on data from disc, because the other
 * functions index by its counts and parents without checking them. A pose is then cloned from a
 * skeleton, filled by BoneArray_Animate, combined with others by blend, mask or add, and turned
 * into matrices in one pass that needs parents to come before their children. The mixing functions
 * write transforms and leave the hierarchy to the clone.
 */
#include "anim/bone_array.h"

#include <cstring>

#include "anim/anim_track.h"
#include "anim/skel_anim.h"
#include "core/endian.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "host/os/os.h"

BoneArray* BoneArray_Clone(const BoneArray* pose) {
    // Sized by the capacities, not the counts: room for 10 bones and 2 markers takes 12 + 440 + 64
    // = 516 bytes. Slots past the counts are not copied and hold whatever the allocator left.
    const u32 size = BoneArray_Size(pose->boneCapacity, pose->markerCapacity);
    auto* p = static_cast<BoneArray*>(_Mem_AllocAlign(size, ALIGN_16));
    if (!p) return nullptr;
    *p = *pose;
    // The header must already be in place, since BoneArray_Marker finds p's markers through
    // p->boneCapacity.
    std::memcpy(BoneArray_Bone(p, 0), BoneArray_Bone(pose, 0), sizeof(SkelBone) * pose->numBones);
    std::memcpy(BoneArray_Marker(p, 0), BoneArray_Marker(pose, 0), sizeof(SkelMarker) * pose->numMarkers);
    return p;
}

void BoneArray_Delete(BoneArray* pose) {
    Mem_Free(pose);
}

void BoneArray_Animate(BoneArray* pose, const SkelAnim* anim, const s16* slotOfBone, float time,
                       u16* cursors) {
    for (int i = 0; i < pose->numBones; ++i) {
        const int s = slotOfBone[i];
        // No slot means the animation does not drive this bone, which keeps the transform the pose
        // already holds.
        if (s < 0) continue;
        SkelBone* b = BoneArray_Bone(pose, i);
        u16 scratch[3] = {};
        // Bone 63 uses entries 189 to 191, the last of the array; bone 64 and up must not index it
        // and get the zeroed scratch.
        u16* c = i < kBoneArrayCursorBones ? &cursors[3 * i] : scratch;
        if (const AnimTrack* t = SkelAnim_RotAnim(anim, s))
            AnimTrack_Interp(t, &c[0], &time, &b->rot.x);
        if (const AnimTrack* t = SkelAnim_PosAnim(anim, s))
            AnimTrack_Interp(t, &c[1], &time, &b->pos.x);
        // A missing rotation or position track leaves the old value, but a missing scale track
        // resets the scale to 1.
        if (const AnimTrack* t = SkelAnim_ScaleAnim(anim, s))
            AnimTrack_Interp(t, &c[2], &time, &b->scale.x);
        else
            b->scale = {{1.0f, 1.0f, 1.0f}};
    }
}

void BoneArray_AnimateFast(BoneArray* pose, const SkelAnim* anim, const s16* slotOfBone, float time,
                           u16* cursors) {
    BoneArray_Animate(pose, anim, slotOfBone, time, cursors);
}

namespace {

// w runs from 0 for a to 1 for b. A quaternion and its negative are the same rotation, so b is
// first flipped to a's side to make the slerp take the short way; that is why b is not const.
void BlendBone(SkelBone* d, const SkelBone* a, SkelBone* b, float w) {
    Q_MakeClosest(&b->rot, &a->rot);
    Q_Slerp(&d->rot, &a->rot, &b->rot, w);
    V_t pos, scale;
    V_Lerp(&pos, &a->pos, &b->pos, w);
    V_Lerp(&scale, &a->scale, &b->scale, w);
    d->pos = pos;
    d->scale = scale;
}

// Leaves d's parent and type alone, so d must already belong to the right skeleton.
void CopyTransform(SkelBone* d, const SkelBone* s) {
    d->rot = s->rot;
    d->pos = s->pos;
    d->scale = s->scale;
}

} // namespace

void BoneArray_Blend(BoneArray* dst, const BoneArray* a, BoneArray* b, float w) {
    // Counts by a; dst and b need at least as many bones.
    for (int i = 0; i < a->numBones; ++i)
        BlendBone(BoneArray_Bone(dst, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
}

void BoneArray_Mask(BoneArray* dst, const BoneArray* a, BoneArray* b, const float* weights) {
    for (int i = 0; i < a->numBones; ++i) {
        // One weight per bone. Exactly 0 or 1 is a plain copy of a or b, which spares the slerp;
        // 0.25 mixes in a quarter of b.
        const float w = weights[i];
        if (w == 0.0f)
            CopyTransform(BoneArray_Bone(dst, i), BoneArray_Bone(a, i));
        else if (w == 1.0f)
            CopyTransform(BoneArray_Bone(dst, i), BoneArray_Bone(b, i));
        else
            BlendBone(BoneArray_Bone(dst, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
    }
}

void BoneArray_Add(BoneArray* dst, const BoneArray* a, const BoneArray* b) {
    // Rotations alone are combined. Positions and scales in dst stay as they were, so they are a's
    // when dst is a.
    for (int i = 0; i < a->numBones; ++i)
        Q_MulQ(&BoneArray_Bone(dst, i)->rot, &BoneArray_Bone(a, i)->rot, &BoneArray_Bone(b, i)->rot);
}

void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src) {
    // memmove, because dst and src may be the same pose. Whole bones go over, parent and type
    // included, while dst's own count is not changed.
    std::memmove(BoneArray_Bone(dst, 0), BoneArray_Bone(src, 0), sizeof(SkelBone) * src->numBones);
}

namespace {

void BoneMatrices(const BoneArray* pose, float heightOffset, float rootRaise, Mtx_t* out) {
    for (int i = 0; i < pose->numBones; ++i) {
        const SkelBone* b = BoneArray_Bone(pose, i);
        V_t pos = b->pos;
        // Raising the roots is enough: their children follow through the parent matrix.
        if (b->parent == kSkelBoneNoParent) pos.y += rootRaise;
        Mtx_t local;
        Mtx_QV(&local, &b->rot, &pos);
        // Scales rows 0 to 2, the axes, and leaves row 3, the translation, so a bone's scale does
        // not move the bone itself but does reach its children.
        const float s[3] = {b->scale.x, b->scale.y, b->scale.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                local.m[r][c] *= s[r];
        if (b->parent == kSkelBoneNoParent)
            out[i] = local;
        else
            PSMTX44Concat(&local, &out[b->parent], &out[i]);
        // Slides bone 1 along its own third axis: with that axis at (0, 1, 0) and an offset of 2
        // it moves by (0, 2, 0). Done before later bones are computed, so the children of bone 1
        // move with it.
        if (i == 1)
            for (int c = 0; c < 3; ++c)
                out[1].m[3][c] += out[1].m[2][c] * heightOffset;
    }
}

void MarkerMatrix(const Q_t* rot, const V_t* pos, const Mtx_t* parent, int mirror, Mtx_t* out) {
    Mtx_t local;
    Mtx_QV(&local, rot, pos);
    PSMTX44Concat(&local, parent, out);
    // Negating column 0 flips x in the axes and the translation alike, after the parent is
    // applied. The bone matrices themselves are not mirrored.
    if (mirror)
        for (int r = 0; r < 4; ++r)
            out->m[r][0] = -out->m[r][0];
}

} // namespace

void BoneArray_MakeMtx(const BoneArray* pose, float heightOffset, Mtx_t* bones, Mtx_t* markers, int mirror) {
    BoneMatrices(pose, heightOffset, 0.0f, bones);
    if (!markers) return;
    for (int j = 0; j < pose->numMarkers; ++j) {
        const SkelMarker* m = BoneArray_Marker(pose, j);
        MarkerMatrix(&m->rot, &m->pos, &bones[m->parent], mirror, &markers[j]);
    }
}

void BoneArray_MakeInvMtx(const BoneArray* pose, float, Mtx_t* out) {
    // The float parameter is not used: the inverses are of the pose without a height offset.
    BoneArray_MakeMtx(pose, 0.0f, out, nullptr, 0);
    for (int i = 0; i < pose->numBones; ++i) {
        // Copied first because the inverse is written over its own source.
        const Mtx_t m = out[i];
        Mtx_Inverse(&out[i], &m);
    }
}

void BoneArray_MakeMtx_MarkerOffset(const BoneArray* pose, float heightOffset, Mtx_t* bones, Mtx_t* markers,
                                    int mirror, const MarkerOffsetter* offsets, unsigned offsetCount,
                                    float rootRaise, const MarkerRotater* rotations) {
    BoneMatrices(pose, heightOffset, rootRaise, bones);
    if (!markers) return;
    for (int j = 0; j < pose->numMarkers; ++j) {
        const SkelMarker* m = BoneArray_Marker(pose, j);
        Q_t rot = {0.0f, 0.0f, 0.0f, 1.0f};
        // Reads four entries whatever the caller uses, so spare ones need a marker number that
        // matches nothing, such as u32(-1). The first match wins; without one the rotation stays
        // identity.
        for (int r = 0; r < 4; ++r)
            if (rotations[r].marker == u32(j)) {
                rot = rotations[r].rot;
                break;
            }
        V_t pos = m->pos;
        // The first matching offset is added before the parent matrix is applied, so it is
        // measured in the parent bone's space.
        for (unsigned o = 0; o < offsetCount; ++o)
            if (offsets[o].marker == u32(j)) {
                pos.x += offsets[o].b;
                pos.y += offsets[o].a;
                pos.z += offsets[o].c;
                break;
            }
        Q_MulQ(&rot, &rot, &m->rot);
        MarkerMatrix(&rot, &pos, &bones[m->parent], mirror, &markers[j]);
    }
}

bool BoneArray_Fix(void* block, u32 size, const char* name) {
    if (size < sizeof(BoneArray)) {
        OSReport("Bones: %s: %u bytes hold no bone set header; refused\n", name, size);
        return false;
    }
    auto* p = static_cast<BoneArray*>(block);
    // The swaps are done in place, so a block may go through here once: on a little-endian host a
    // second run would turn the bytes back. The marker counts are single bytes and need none.
    FixBE16(&p->boneCapacity);
    FixBE16(&p->numBones);
    FixBE16(&p->unused6);
    FixBE32(&p->boneTypesHash);
    const auto refuse = [&](const char* why, unsigned what) {
        OSReport("Bones: %s: %u bones (room for %u), %u markers (room for %u): %s %u; refused\n", name,
                 p->numBones, p->boneCapacity, p->numMarkers, p->markerCapacity, why, what);
        // Cleared after the report has printed them, so that later loops over the refused set find
        // nothing.
        p->numBones = 0;
        p->numMarkers = 0;
        return false;
    };
    // Cannot wrap: the largest capacities, 65535 bones and 255 markers, need 2891712 bytes.
    const u32 need = BoneArray_Size(p->boneCapacity, p->markerCapacity);
    if (need > size) return refuse("the record holds fewer bytes than needed:", size);
    if (p->numBones > p->boneCapacity || p->numMarkers > p->markerCapacity)
        return refuse("counts past the room", 0);
    // Goes over the capacity rather than the count, so spare slots are in host order too; the size
    // check above covers them.
    for (int i = 0; i < p->boneCapacity; ++i) {
        SkelBone* b = BoneArray_Bone(p, i);
        // Ten words are the rotation, position and scale (4 + 3 + 3). The parent byte follows
        // unswapped, then the 16-bit type.
        FixBE32Array(b, 10);
        FixBE16(&b->type);
    }
    for (int j = 0; j < p->markerCapacity; ++j)
        FixBE32Array(BoneArray_Marker(p, j), 7);
    for (int i = 0; i < p->numBones; ++i) {
        const SkelBone* b = BoneArray_Bone(p, i);
        // A parent must have a lower index than its child, which is what lets BoneMatrices work in
        // one pass.
        if (b->parent != kSkelBoneNoParent && b->parent >= i) return refuse("parent out of range at bone", i);
    }
    for (int j = 0; j < p->numMarkers; ++j)
        if (BoneArray_Marker(p, j)->parent >= p->numBones) return refuse("parent out of range at marker", j);
    return true;
}

bool Limbs_Fix(void* block, u32 size, const char* name) {
    if (size < sizeof(Limbs)) {
        OSReport("Limbs: %s: %u bytes hold no limb table header; refused\n", name, size);
        return false;
    }
    auto* l = static_cast<Limbs*>(block);
    FixBE16(&l->unused0);
    FixBE16(&l->numLimbs);
    FixBE32Array(l->meshKeys, 3);
    // The size is checked before the limbs are touched: 100 limbs need 16 + 8000 = 8016 bytes.
    if (sizeof(Limbs) + u64(sizeof(Limb)) * l->numLimbs > size) {
        OSReport("Limbs: %s: %u limbs need %llu bytes, the record holds %u; refused\n", name, l->numLimbs,
                 (unsigned long long)(sizeof(Limbs) + u64(sizeof(Limb)) * l->numLimbs), size);
        l->numLimbs = 0;
        return false;
    }
    for (int i = 0; i < l->numLimbs; ++i) {
        Limb* limb = Limbs_Limb(l, i);
        // Eighteen words are the 16 matrix floats, meshStr and meshKey; the 16-bit bone comes
        // right after them.
        FixBE32Array(limb, 18);
        FixBE16(&limb->bone);
    }
    return true;
}
