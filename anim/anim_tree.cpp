/*
 * Runs an animation tree in three passes. SetDestBones hands each node the pose it writes and the
 * temporaries it may use, Update advances time and collects crossed notes, and CalcBones fills the
 * poses from the leaves upward. A destination must be set before CalcBones, which otherwise
 * produces nothing, and nodes with two children settle in SetDestBones the order in which
 * CalcBones visits them. Notes go into a queue shared by all trees, emptied when the outermost
 * Update returns.
 */
#include "anim/anim_tree.h"

#include <cmath>
#include <vector>

#include "anim/anim_table.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"

bool AnimTreeBase::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId;
}

namespace {

// Notes fired during a tree's update are called back once the outermost update is done: a callback
// may then delete the tree, or any node of it, safely. The notes still queued of a leaf that is
// deleted are dropped: their user may be gone with it.
struct QueuedNote {
    // Held by value, since the callback runs only after Notetrack_Interp has returned.
    KeyNote note;
    // Null once the leaf has been deleted; the flush then skips the entry.
    NotetrackCB cb;
    void* user;
    const AnimTreeSkelAnim* leaf;
};
// Most updates cross few notes: those wait in a fixed array, any more on the heap until the flush.
constexpr int kNotesOnHand = 128;
// This queue state is shared by every tree and has no lock, so updates must not run on two threads
// at once.
QueuedNote gaQueuedNotes[kNotesOnHand];
std::vector<QueuedNote> gMoreNotes;
int gnQueuedNotes;
// Number of Update calls now on the stack; the flush waits until it falls back to 0.
int gnWalkDepth;
bool gbFlushingNotes;

// Note 127 is the last in the fixed array and note 128 is gMoreNotes[0]. This holds only while the
// vector is emptied whenever the count returns to 0.
QueuedNote& QueuedAt(int i) {
    return i < kNotesOnHand ? gaQueuedNotes[i] : gMoreNotes[size_t(i - kNotesOnHand)];
}

// The user pointer is a QueuedNote on the stack of the leaf's Update, so its fields are copied
// here and the pointer is not kept.
void QueueNote(KeyNote* note, void* user) {
    const auto* leaf = static_cast<const QueuedNote*>(user); // the leaf's callback and user
    const QueuedNote q = {*note, leaf->cb, leaf->user, leaf->leaf};
    if (gnQueuedNotes < kNotesOnHand)
        gaQueuedNotes[gnQueuedNotes] = q;
    else
        gMoreNotes.push_back(q);
    ++gnQueuedNotes;
}

// Entries are disarmed rather than erased, so the indices stay valid when a callback deletes a
// leaf in the middle of a flush.
void DropNotes(const AnimTreeSkelAnim* leaf) {
    for (int i = 0; i < gnQueuedNotes; ++i)
        if (QueuedAt(i).leaf == leaf) QueuedAt(i).cb = nullptr;
}

void FlushNotes() {
    if (gbFlushingNotes) return; // the running flush takes what a callback's own update queued
    gbFlushingNotes = true;
    // The count is read again on each pass, so notes queued by a callback's own Update are fired
    // in this same loop.
    for (int i = 0; i < gnQueuedNotes; ++i) {
        // Copied out first: the callback may queue more notes and make the vector move its
        // storage.
        QueuedNote q = QueuedAt(i);
        if (q.cb) q.cb(&q.note, q.user);
    }
    gnQueuedNotes = 0;
    if (gMoreNotes.capacity()) std::vector<QueuedNote>().swap(gMoreNotes); // nothing held between updates
    gbFlushingNotes = false;
}

// Placed first in each Update, so its destructor runs last, after the return value has been
// computed. A callback that deletes the node then leaves no member to be read afterwards.
struct WalkGuard {
    WalkGuard() { ++gnWalkDepth; }
    ~WalkGuard() {
        if (--gnWalkDepth == 0) FlushNotes();
    }
};

// Lets the base write straight into dest and the second child into *temp, and picks the order that
// allows one of those two poses to double as scratch space. For example, with no spare and a pool
// of 3, pool[0] becomes *temp and both children are offered the remaining 2.
void SetTwoChildDest(AnimTreeBase* base, AnimTreeBase* second, u32* flags, BoneArray** temp, BoneArray* dest,
                     BoneArray** pool, int count, BoneArray* spare) {
    if (!dest) {
        *temp = nullptr;
        base->SetDestBones(nullptr, nullptr, 0, nullptr);
        second->SetDestBones(nullptr, nullptr, 0, nullptr);
        return;
    }
    // A spare lent by the parent is used before the pool, which leaves the pool whole for the
    // children.
    if (spare) {
        *temp = spare;
    } else if (count > 0) {
        *temp = pool[0];
        ++pool;
        --count;
    } else {
        *temp = nullptr; // no temporary: only the base pose is produced
    }
    *flags &= ~u32(ANIMTREE_SECOND_FIRST);
    // The base may use *temp as scratch only because it is computed first; the second child's
    // result overwrites it afterwards.
    if (base->IsTemporaryNeeded()) {
        base->SetDestBones(dest, pool, count, *temp);
        second->SetDestBones(*temp, pool, count, nullptr);
    } else if (second->IsTemporaryNeeded()) {
        *flags |= ANIMTREE_SECOND_FIRST;
        base->SetDestBones(dest, pool, count, nullptr);
        second->SetDestBones(*temp, pool, count, dest);
    } else {
        base->SetDestBones(dest, pool, count, nullptr);
        second->SetDestBones(*temp, pool, count, nullptr);
    }
}

// Both children in the order of the flag; results in *a (base) and *b (second).
void CalcChildren(AnimTreeBase* base, AnimTreeBase* second, u32 flags, const float* weights, int baseSide,
                  int secondSide, bool hasTemp, int* a, int* b) {
    *b = 0;
    // Without a temporary the second child has nowhere to write, so it is skipped and *b stays 0.
    if ((flags & ANIMTREE_SECOND_FIRST) && hasTemp) {
        *b = second->CalcBones(weights, secondSide);
        *a = base->CalcBones(weights, baseSide);
    } else {
        *a = base->CalcBones(weights, baseSide);
        if (hasTemp) *b = second->CalcBones(weights, secondSide);
    }
}

// Takes half the turning angle, in radians, and expects a unit axis: a turn of 1.0 is passed as
// 0.5.
Q_t HalfAngleQ(const V_t& axis, float half) {
    const float s = std::sin(half);
    return {s * axis.x, s * axis.y, s * axis.z, std::cos(half)};
}

void Turn(Q_t* q, const Q_t& by) {
    Q_MulQ(q, q, &by);
}

} // namespace

// Adder

int AnimTreeAdder::Update(float dt) {
    WalkGuard guard;
    // The flags only choose which child's notes are reported upward; both children advance either
    // way.
    const u32 flags = mvFlags;
    AnimTreeBase* additive = mpAdditive;
    const int base = mpBase->Update(dt);
    const int add = additive->Update(dt);
    return ((flags & ANIMTREE_BASE_NOTES) ? base : 0) | ((flags & ANIMTREE_SECOND_NOTES) ? add : 0);
}

void AnimTreeAdder::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) {
    mpDest = dest;
    SetTwoChildDest(mpBase, mpAdditive, &mvFlags, &mpTemp, dest, pool, poolCount, spare);
}

int AnimTreeAdder::CalcBones(const float* weights, int side) {
    if (!mpDest) return 0;
    int a, b;
    CalcChildren(mpBase, mpAdditive, mvFlags, weights, side, side, mpTemp != nullptr, &a, &b);
    // The base result is already in dest, so a copy is needed only when the additive child alone
    // produced a pose.
    if (a && b)
        BoneArray_Add(mpDest, mpDest, mpTemp);
    else if (b)
        BoneArray_CopyBones(mpDest, mpTemp);
    return a || b;
}

// Masker

bool AnimTreeMasker::IsKestrelType(int typeId) const {
    // Accepts the base id too, so a check for a plain tree node also passes for a masker.
    return u32(typeId) == kTypeId || AnimTreeBase::IsKestrelType(typeId);
}

int AnimTreeMasker::Update(float dt) {
    WalkGuard guard;
    AnimTreeBase* overlay = mpOverlay;
    const int base = mpBase->Update(dt);
    const int over = overlay->Update(dt);
    // Both results are kept unfiltered, whatever the flags let through to the parent.
    mvBaseNotes = base;
    mvOverlayNotes = over;
    return ((mvFlags & ANIMTREE_BASE_NOTES) ? base : 0) | ((mvFlags & ANIMTREE_SECOND_NOTES) ? over : 0);
}

void AnimTreeMasker::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) {
    mpDest = dest;
    SetTwoChildDest(mpBase, mpOverlay, &mvFlags, &mpTemp, dest, pool, poolCount, spare);
    // The weights are fetched for the bones of dest, so a new destination needs a new lookup.
    mpWeights = dest && mpMask ? AnimTableMgr::GetMask(mpMask, dest) : nullptr;
}

int AnimTreeMasker::CalcBones(const float* weights, int side) {
    if (!mpDest) return 0;
    // With no mask, weights or temporary the masker is transparent: the base gets the caller's
    // weights and side unchanged.
    if (!mpMask || !mpWeights || !mpTemp) return mpBase->CalcBones(weights, side);
    int a, b;
    // The children get this masker's own weights in place of the caller's, with side 0 for the
    // base and 1 for the overlay.
    CalcChildren(mpBase, mpOverlay, mvFlags, mpWeights, 0, 1, true, &a, &b);
    if (a && b)
        BoneArray_Mask(mpDest, mpDest, mpTemp, mpWeights);
    else if (b)
        BoneArray_CopyBones(mpDest, mpTemp);
    return a || b;
}

void AnimTreeMasker::KeepMask() {
    AnimTableMgr::KeepMask(mpMask);
}

void AnimTreeMasker::SetMask(const CharacterBlendMaskDesc* mask) {
    mpMask = mask;
    // With no destination yet the lookup is left to SetDestBones.
    mpWeights = mask && mpDest ? AnimTableMgr::GetMask(mask, mpDest) : nullptr;
}

// Skeletal animation leaf

bool AnimTreeSkelAnim::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || AnimTreeBase::IsKestrelType(typeId);
}

// Restarts at time 0 with the loop and pause flags kept. The bone translation table is looked up
// again only if the bone types or the number of animated bones differ, or none is held.
void AnimTreeSkelAnim::SetAnim(const SkelAnim* anim) {
    if (anim && mpDest &&
        (!mpAnim || SkelAnim_BoneTypesHash(anim) != SkelAnim_BoneTypesHash(mpAnim) ||
         SkelAnim_NumAnims(anim) != SkelAnim_NumAnims(mpAnim) || !mpSlotOfBone))
        mpSlotOfBone = AnimTableMgr::GetTranslationTable(mpDest, anim);
    mpAnim = anim;
    mfTime = 0.0f;
    // The cursors are positions in the previous animation's keys and mean nothing in the new one.
    for (u16& c : maCursors)
        c = 0;
    mvFlags &= ~u32(ANIMTREE_ENDED);
}

AnimTreeSkelAnim::~AnimTreeSkelAnim() {
    DropNotes(this);
}

float AnimTreeSkelAnim::GetDuration() const {
    // Track time runs at 4800 units per second: 2400 units give 0.5 seconds.
    return mpAnim ? SkelAnim_Duration(mpAnim) / 4800.0f : 0.0f;
}

// A leaf poses directly into dest, so it ignores the pool and the spare.
void AnimTreeSkelAnim::SetDestBones(BoneArray* dest, BoneArray**, int, BoneArray*) {
    if (!dest) {
        mpDest = nullptr;
        mpSlotOfBone = nullptr;
        return;
    }
    if (mpAnim && (!mpDest || BoneArray_BoneTypesHash(dest) != BoneArray_BoneTypesHash(mpDest) ||
                   BoneArray_NumBones(dest) != BoneArray_NumBones(mpDest) || !mpSlotOfBone))
        mpSlotOfBone = AnimTableMgr::GetTranslationTable(dest, mpAnim);
    mpDest = dest;
    for (u16& c : maCursors)
        c = 0;
}

int AnimTreeSkelAnim::Update(float dt) {
    WalkGuard guard;
    if ((mvFlags & ANIMTREE_PAUSED) || !mpAnim) return 0;
    const float duration = SkelAnim_Duration(mpAnim);
    // Written as a negated test so that a NaN duration ends here too, ahead of the division below.
    if (!(duration > 0.0f)) { // an animation without length ends at once
        mvFlags |= ANIMTREE_ENDED | ((mvFlags & ANIMTREE_LOOP) ? 0u : u32(ANIMTREE_PAUSED));
        mfTime = (mvFlags & ANIMTREE_LOOP) ? 0.0f : 1.0f;
        return 0;
    }
    const float old = mfTime;
    // mfTime is a fraction of the whole length. With 2400 units, speed 1 and dt 0.1 the step is
    // 480 / 2400 = 0.2.
    mfTime += 4800.0f * dt * mfSpeed / duration;
    if (mfTime >= 1.0f) {
        mvFlags |= ANIMTREE_ENDED;
        // A looping leaf at 0.9 that steps 0.2 reaches 1.1 and lands at 0.1, with its cursors back
        // at the first keys.
        if (mvFlags & ANIMTREE_LOOP) {
            // A step of more than one whole pass (a short animation, a long frame) still lands inside it.
            mfTime -= std::floor(mfTime);
            for (u16& c : maCursors)
                c = 0;
        } else {
            // Pausing makes later updates return early, so the final pose holds and its notes do
            // not fire again.
            mvFlags |= ANIMTREE_PAUSED;
            mfTime = 1.0f;
        }
    }
    const AnimTrack* notes = SkelAnim_Notetrack(mpAnim);
    if (!notes) return 0;
    const float start = SkelAnim_StartTime(mpAnim);
    int flags = 0;
    QueuedNote mine = {{}, mpNoteCB, mpNoteUser, this};
    // After a wrap from 0.9 to 0.1 the window's end lies before its start; the period lets the
    // note code handle that.
    Notetrack_Interp(notes, start + mfTime * duration, start + old * duration, duration, &flags,
                     mpNoteCB ? QueueNote : nullptr, &mine, 0);
    return flags;
}

int AnimTreeSkelAnim::CalcBones(const float*, int) {
    if (!mpAnim || !mpDest || !mpSlotOfBone) return 0;
    BoneArray_AnimateFast(mpDest, mpAnim, mpSlotOfBone,
                          SkelAnim_StartTime(mpAnim) + mfTime * SkelAnim_Duration(mpAnim), maCursors);
    return 1;
}

// Transition

bool AnimTreeTransition::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || AnimTreeBase::IsKestrelType(typeId);
}

// Needs a destination and a snapshot pose, else it does nothing. A blendTime of 0.25 gives a rate
// of 4, so after 0.1 seconds the blend is 0.4.
void AnimTreeTransition::StartTransition(float blendTime) {
    if (!mpDest || !mpSaved) return;
    if (!(blendTime > 0.0f)) { // no time to blend in: the live pose at once (never one run past it)
        mfBlend = 1.0f;
        mfRate = 0.0f;
        return;
    }
    // The last output is copied as it stands, even partway through an earlier blend, so a
    // restarted transition continues from the pose on show.
    BoneArray_CopyBones(mpSaved, mpDest);
    mfBlend = 0.0f;
    mfRate = 1.0f / blendTime;
}

int AnimTreeTransition::Update(float dt) {
    WalkGuard guard;
    // No clamp is needed: CalcBones blends only below 1 and otherwise leaves the child's pose
    // alone.
    mfBlend += mfRate * dt;
    return mpChild->Update(dt);
}

// Keeps the first pool pose as its snapshot and passes on the rest. The snapshot must last between
// frames, and with an empty pool CalcBones produces nothing.
void AnimTreeTransition::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* spare) {
    mpDest = dest;
    if (!dest) {
        mpSaved = nullptr;
        mpChild->SetDestBones(nullptr, nullptr, 0, nullptr);
        return;
    }
    BoneArray* saved = poolCount > 0 ? pool[0] : nullptr;
    // In the middle of a blend the old snapshot is still read here, so its pose must outlive this
    // call.
    if (mfBlend < 1.0f && mpSaved && saved && saved != mpSaved) {
        // The snapshot carried into the new pose, bone by bone type.
        if (const s16* table = AnimTableMgr::GetTranslationTable(saved, mpSaved)) {
            if (table[0] >= 0 && BoneArray_NumBones(saved) > 0)
                BoneArray_Bone(saved, 0)->pos = BoneArray_Bone(mpSaved, table[0])->pos;
            // table[i] is the old snapshot's bone for new bone i; a negative entry has no
            // counterpart and leaves that rotation untouched.
            for (int i = 0; i < BoneArray_NumBones(saved); ++i)
                if (table[i] >= 0) BoneArray_Bone(saved, i)->rot = BoneArray_Bone(mpSaved, table[i])->rot;
        }
    }
    mpSaved = saved;
    mpChild->SetDestBones(dest, poolCount > 0 ? pool + 1 : pool, poolCount > 0 ? poolCount - 1 : 0, spare);
}

int AnimTreeTransition::CalcBones(const float* weights, int side) {
    if (!mpDest || !mpSaved || !mpChild->CalcBones(weights, side)) return 0;
    if (mfBlend < 1.0f) BoneArray_Blend(mpDest, mpSaved, mpDest, mfBlend);
    return 1;
}

// Bone manipulator

AnimTreeBoneManipulator::AnimTreeBoneManipulator(AnimTreeBase* child) : mpChild(child) {
    M_Identity(&mvUnModified);
}

int AnimTreeBoneManipulator::Update(float dt) {
    WalkGuard guard;
    return mpChild->Update(dt);
}

void AnimTreeBoneManipulator::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount,
                                           BoneArray* spare) {
    mpDest = dest;
    mpChild->SetDestBones(dest, pool, poolCount, spare);
}

// Needs a destination, since the parent and children are looked up in it. Bone 0 is accepted, but
// CalcBones turns nothing for it.
void AnimTreeBoneManipulator::SetBoneRotation(unsigned bone, u8 mode, V_t* axis, float angle, float weight) {
    if (!mpDest || bone >= unsigned(BoneArray_NumBones(mpDest))) return;
    mvBone = int(bone);
    mvParent = BoneArray_Bone(mpDest, int(bone))->parent;
    int children = 0;
    for (int i = 0; i < BoneArray_NumBones(mpDest); ++i) {
        if (BoneArray_Bone(mpDest, i)->parent != bone) continue;
        if (children++ == 0) {
            if (mvFirstChild < 0) mvFirstChild = i;
        } else {
            mbSingleChild = 0;
        }
    }
    mvMode = mode >= 2 ? u8(MODE_RELATIVE) : mode;
    // A null or zero axis keeps the previous one; otherwise the caller's own vector is normalized
    // in place.
    if (axis && V_Dot(axis, axis) > 0.0f) {
        V_Norm(axis);
        mvAxis = *axis;
    }
    mfAngle = angle;
    mfWeight = weight < 0.0f ? 0.0f : weight > 1.0f ? 1.0f : weight;
}

void AnimTreeBoneManipulator::SetBoneManipulatorCB(unsigned bone, BoneManipulatorCB cb, void* user) {
    if (!cb) {
        mpCB = nullptr;
        mpCBUser = nullptr;
        // Bone 0 makes CalcBones pass the child's pose through. A rotation set through
        // SetBoneRotation is left in force.
        if (mvMode == MODE_CALLBACK) mvBone = 0;
        return;
    }
    if (!mpDest || bone >= unsigned(BoneArray_NumBones(mpDest))) return;
    mvBone = int(bone);
    mvParent = BoneArray_Bone(mpDest, int(bone))->parent;
    mpCB = cb;
    mpCBUser = user;
    mvMode = MODE_CALLBACK;
    // Zero weight keeps the parent and child bones from being turned along with this one.
    mfWeight = 0.0f;
}

// Gives the bone's rotation as it was before the last CalcBones turned it, and null for a bone not
// being manipulated.
const M_t* AnimTreeBoneManipulator::GetUnModifiedBoneMtx(int bone) const {
    return bone == mvBone ? &mvUnModified : nullptr;
}

int AnimTreeBoneManipulator::CalcBones(const float* weights, int side) {
    if (!mpDest || !mpChild->CalcBones(weights, side)) return 0;
    if (mvBone <= 0 || mvBone >= BoneArray_NumBones(mpDest)) return 1;
    SkelBone* b = BoneArray_Bone(mpDest, mvBone);
    SkelBone* p = mvParent < BoneArray_NumBones(mpDest) ? BoneArray_Bone(mpDest, mvParent) : nullptr;
    // Starts as identity and gathers the rotations of the ancestors, which are then used to rotate
    // the turning axis.
    Q_t acc = {0, 0, 0, 1};
    if (p) {
        for (int a = p->parent; a != kSkelBoneNoParent && a < BoneArray_NumBones(mpDest);
             a = BoneArray_Bone(mpDest, a)->parent)
            Q_MulQ(&acc, &acc, &BoneArray_Bone(mpDest, a)->rot);
        if (mfWeight > 0.0f) {
            V_t axis;
            Q_RotateV(&acc, &mvAxis, &axis);
            // The parent's rotation is taken into acc before the parent itself is turned.
            Q_MulQ(&acc, &acc, &p->rot);
            // The parent takes a weighted share of the turn: angle 1.0 at weight 0.5 turns it by
            // 0.5, passed as a half angle of 0.25.
            Turn(&p->rot, HalfAngleQ(axis, 0.5f * mfAngle * mfWeight));
        } else {
            Q_MulQ(&acc, &acc, &p->rot);
        }
    }
    M_Q(&mvUnModified, &b->rot);
    const bool single = mfWeight > 0.0f && mbSingleChild;
    if (single) Q_MulQ(&acc, &acc, &b->rot);
    V_t turned;
    Q_RotateV(&acc, &mvAxis, &turned);
    switch (mvMode) {
    case MODE_RELATIVE:
        Turn(&b->rot, HalfAngleQ(turned, 0.5f * mfAngle));
        break;
    case MODE_ABSOLUTE:
        // Replaces the child's rotation outright, about the axis as given rather than the rotated
        // one.
        b->rot = HalfAngleQ(mvAxis, 0.5f * mfAngle);
        break;
    case MODE_CALLBACK:
        // All zeros marks a history not yet filled; it is seeded from the current pose so the
        // first callback has a usable value.
        if (mvHistory.x == 0 && mvHistory.y == 0 && mvHistory.z == 0 && mvHistory.w == 0)
            Q_MulQ(&mvHistory, &b->rot, &acc);
        if (mpCB) mpCB(mvBone, mpCBUser, &acc, &mvHistory, b);
        // Stores the rotation as the callback left it, to be handed back on the next CalcBones.
        Q_MulQ(&mvHistory, &b->rot, &acc);
        break;
    default:
        break;
    }
    if (single && mvFirstChild > 0 && mvFirstChild < BoneArray_NumBones(mpDest))
        Turn(&BoneArray_Bone(mpDest, mvFirstChild)->rot, HalfAngleQ(turned, 0.5f * mfAngle * mfWeight));
    return 1;
}
