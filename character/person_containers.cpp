// The containers a person carries, moved after its matrices are final, and the bone manipulator that
// turns one bone (usually the head) toward points of interest around the person.
#include <algorithm>
#include <cmath>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "objects/point_of_interest_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "physics/trigger_component.h"

namespace {

constexpr u32 kMsgStop = Cinder::Crc32("stop");
constexpr u32 kObjectLockType = Cinder::Crc32("objectlock");
constexpr u32 kPhysicalShapeType = Cinder::Crc32("physicalshape");
constexpr u32 kPhysicalType = Cinder::Crc32("physical");
constexpr u32 kPersonProperty = Cinder::Crc32("person");
constexpr u32 kPlayerMatrix = Cinder::Crc32("player_matrix");
constexpr u32 kAxisX = Cinder::Crc32("x"), kAxisY = Cinder::Crc32("y");
// Used both ways in UpdateManipulatedBones: added to the angle limits for the point already looked
// at and taken off for others, so a point near the limit does not flicker in and out.
constexpr float kLimitMargin = 0.0523599f; // 3 degrees
// Cosine of about 2.6 degrees, the angle at which a bone counts as back on its animated direction.
constexpr float kTurnedBack = 0.999f;

// Markers the effect containers and the foot weapons ride on.
constexpr int kMarkerBody = 0x23, kMarkerEyeCenter = 0x83, kMarkerEyeLeft = 0x81, kMarkerEyeRight = 0x82,
              kMarkerFootLeft = 0x41, kMarkerFootRight = 0x42, kMarkerHandLeft = 0x61,
              kMarkerHandRight = 0x62;

// Matrices here keep their axes in rows 0 to 2 and their position in row 3, so Row(m, 3) reads a
// translation.
V_t Row(const Mtx_t& m, int r) {
    V_t v;
    v.x = m.m[r][0], v.y = m.m[r][1], v.z = m.m[r][2];
    return v;
}

void SetRow(Mtx_t& m, int r, const V_t& v) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z;
}

V_t Sub(const V_t& a, const V_t& b) {
    V_t v;
    v.x = a.x - b.x, v.y = a.y - b.y, v.z = a.z - b.z;
    return v;
}

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

V_t Cross(const V_t& a, const V_t& b) {
    V_t v;
    v.x = a.y * b.z - a.z * b.y, v.y = a.z * b.x - a.x * b.z, v.z = a.x * b.y - a.y * b.x;
    return v;
}

V_t Normalised(V_t v) {
    V_Norm(&v);
    return v;
}

// The row index of a forward-axis key: "x" 0, "y" 1, anything else ("z") 2.
int AxisRow(u32 axis) {
    return axis == kAxisX ? 0 : axis == kAxisY ? 1 : 2;
}

// Moves a container to m and marks it moved.
void Place(ComponentContainer* c, const Mtx_t& m) {
    c->SetLocalMtx(&m);
    c->ClearMtxSetFlag();
    if (!(c->GetFlags() & ComponentContainer::MOVABLE)) c->EnableMovable();
}

// marker x m, the marker's translation first scaled by s.
bool OnMarker(const Mtx_t* marker, const Mtx_t* m, float s, Mtx_t* out) {
    // On false, out is left unwritten, so callers must place a container only when this returns
    // true.
    if (!marker) return false;
    Mtx_t local = *marker;
    // Only the offset shrinks or grows, not the axes: a marker at (0, 2, 0) with s = 0.5 lands at
    // (0, 1, 0), and the object on it keeps its own size.
    if (s != 1.0f) local.m[3][0] *= s, local.m[3][1] *= s, local.m[3][2] *= s;
    PSMTX44Concat(&local, m, out);
    return true;
}

// Uses the skeleton and matrices of the current level of detail. A negative or too large index, or
// missing data, gives nullptr, so a parent index of -1 can be passed in directly.
const Mtx_t* BoneMtx(const Character* c, int bone) {
    if (!c || bone < 0) return nullptr;
    const BoneArray* skel = c->GetBones(c->mnLod);
    const Mtx_t* bones = c->GetBoneMtx(c->mnLod);
    return skel && bones && bone < BoneArray_NumBones(skel) ? &bones[bone] : nullptr;
}

PointOfInterestComponent* PoiOf(TriggerComponent* t) {
    ComponentContainer* c = t ? t->GetContainer() : nullptr;
    return c ? static_cast<PointOfInterestComponent*>(
                   c->GetComponentByType(int(PointOfInterestComponent::kTypeId)))
             : nullptr;
}

} // namespace

void PersonSim::UpdateContainers(const Mtx_t* m) {
    UpdateAndScaleContainers(m, 1.0f);
}

void PersonSim::UpdateAndScaleContainers(const Mtx_t* m, float s) {
    // Remembered because stopping an attached object below can run scripts that end this life of
    // the person.
    const u32 life = mnLife;
    const V_t at = Row(*m, 3);
    if (mpHintContainer) {
        // The hint and physical containers keep their own rotation and take only the position from
        // m.
        Mtx_t h = *mpHintContainer->GetLocalMtx();
        SetRow(h, 3, at);
        h.m[3][1] += mfHintHeight * s;
        Place(mpHintContainer, h);
    }
    if (mpPhysicalContainer) {
        Mtx_t p = *mpPhysicalContainer->GetLocalMtx();
        SetRow(p, 3, at);
        Place(mpPhysicalContainer, p);
    }
    if (mpPersonContainer) {
        Mtx_t p = *m;
        // Lifts the container from the feet to the middle of the proxy. Standing, with proxylength
        // 1, proxyradius 0.4 and s = 1, that is 0.5 + 0.4 = 0.9; a horizontal proxy is only one
        // radius up.
        p.m[3][1] += mpDesc->horizontalProxy ? mpDesc->proxyradius * s
                                             : 0.5f * mpDesc->proxylength * s + mpDesc->proxyradius;
        Place(mpPersonContainer, p);
    }

    // Kept in members and also used below as the markers of weapons 0 and 1.
    mpMarker61Mtx = GetMarkerMtx(kMarkerHandLeft);
    mpMarker62Mtx = GetMarkerMtx(kMarkerHandRight);

    Mtx_t out;
    const struct {
        ComponentContainer* c;
        int marker;
    } effects[4] = {{mpBodyContainer, kMarkerBody},
                    {mpEyeCenterContainer, kMarkerEyeCenter},
                    {mpEyeLeftContainer, kMarkerEyeLeft},
                    {mpEyeRightContainer, kMarkerEyeRight}};
    // A container whose marker the model lacks stays where it was.
    for (const auto& e : effects)
        if (e.c && OnMarker(GetMarkerMtx(e.marker), m, s, &out)) Place(e.c, out);

    const Mtx_t* weaponMarkers[4] = {mpMarker61Mtx, mpMarker62Mtx, GetMarkerMtx(kMarkerFootLeft),
                                     GetMarkerMtx(kMarkerFootRight)};
    for (int i = 0; i < 4; ++i)
        if (mapWeapons[i] && OnMarker(weaponMarkers[i], m, s, &out)) Place(mapWeapons[i], out);
    if (mapWeapons[4]) {
        // In an attack the fifth weapon follows the attack direction instead of the person's
        // matrix. The basis is built around the world's up, so it stays upright when the direction
        // slopes: (0, 1, 1) still gives z = (0, 0, 1).
        if (mnSubState == PSS_ATTACK || mnState == PS_ATTACK) {
            V_t up{};
            up.y = 1;
            const V_t x = Normalised(Cross(up, mvAttackDir));
            const V_t z = Normalised(Cross(x, up));
            PSMTX44Identity(&out);
            SetRow(out, 0, x);
            SetRow(out, 1, up);
            SetRow(out, 2, z);
            SetRow(out, 3, mvPos);
            Place(mapWeapons[4], out);
        } else {
            Place(mapWeapons[4], mMtx);
        }
    }

    if (mpTechBlockIcon && (mnAttackFlags & kAttackTechBlock)) {
        out = *m;
        // Two radii plus the length is the full height of the standing proxy, so the icon sits at
        // its top.
        out.m[3][1] += 2.0f * mpDesc->proxyradius + mpDesc->proxylength;
        Place(mpTechBlockIcon, out);
    }

    // Attached objects; stopping one may run scripts that change the list, so it is read afresh.
    for (int i = 0; i < mnNumAccessories && i < kMaxAttached;) {
        AccessoryRecord& r = maAccessories[i];
        ComponentContainer* c = r.container;
        if (!c) {
            ++i;
            continue;
        }
        Component* lock = c->GetComponentByType(int(kObjectLockType));
        if (lock && lock->IsDead()) {
            // Removal fills the gap with the last record: with three records and i = 0, record 2
            // moves to slot 0 and the count drops to 2. The list is put in order before the stop
            // message, since scripts run by it may change the list, and c is held in a local
            // because r no longer refers to its record.
            const int last = mnNumAccessories - 1;
            maAccessories[i] = maAccessories[last];
            mabAccessoryTagged[i] = mabAccessoryTagged[last];
            maAccessories[last] = AccessoryRecord{};
            mabAccessoryTagged[last] = 0;
            mnNumAccessories = s16(last);
            c->SendMsg(int(kMsgStop), 1);
            // The list's reference is dropped only after the message, so the container is still
            // valid while it is handled.
            c->Release();
            // If the person's life changed during the message, the remaining work belongs to a
            // life that is over.
            if (!IsSameLife(life)) return;
            continue; // the record moved into i is examined next
        }
        // The player_matrix key comes first, then a marker, then a bone. A record with neither
        // marker nor bone is not moved here but is still tagged below.
        if (u32(r.marker) == kPlayerMatrix) {
            Place(c, mRenderMtx); // the render matrix itself, not a marker of the model
        } else if (r.marker != 0) {
            if (OnMarker(GetMarkerMtx(r.marker), m, s, &out)) Place(c, out);
        } else if (r.bone != 0) {
            if (OnMarker(BoneMtx(mpCharacter, r.bone), m, s, &out)) {
                Place(c, out);
                c->SetCompMtx(&out);
            }
        }
        // Tags the object's bodies with this person, the same property the collision listener
        // looks up. A physical component without a rigid body yet leaves the record untagged, so
        // the next update tries again; an object with no physical component is marked done at once
        // to save the search.
        if (!mabAccessoryTagged[i]) {
            bool found = false, ready = true;
            for (u32 type : {kPhysicalShapeType, kPhysicalType}) {
                auto* body = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(type)));
                if (!body) continue;
                found = true;
                if (hkpRigidBody* rb = body->GetRigidBody())
                    HavokPhysics::SetObjectProperty(rb, kPersonProperty, this);
                else
                    ready = false;
            }
            if (!found || ready) mabAccessoryTagged[i] = 1;
        }
        ++i;
    }

    if (mfAttributeEffectValue > 0) {
        // The effect is placed once more in the frame its time runs out, then dropped. A value of
        // zero or less means no effect is running.
        mfAttributeEffectValue -= mfFrameTime;
        if (mpAttributeEffect) Place(mpAttributeEffect, mRenderMtx);
        if (mfAttributeEffectValue <= 0) DropAttributeEffect();
    }
}

// --- the bone manipulator ---

void PersonSim::PrepareBoneManipulators() {
    // The current interest points into maInterests, so the list and the pointer are reset
    // together.
    mnNumInterests = 0;
    mpCurrentInterest = nullptr;
    for (int i = 0; i < kPersonMaxBoneManips; ++i) {
        ManipulatedBone& mb = maManipulatedBones[i];
        mb = ManipulatedBone{};
        PSMTX44Identity(&mb.mRestMtx);
        if (i >= mpDesc->numBoneManip || !mpCharacter) continue;
        // Bone indices come from the level 0 skeleton, which is why UpdateManipulatedBones works
        // only at that level.
        const BoneArray* skel = mpCharacter->GetBones(0);
        if (!skel) continue;
        const int type = SkelBone_StringToType(mpDesc->boneManip[i].bonename);
        for (int b = 0; b < BoneArray_NumBones(skel); ++b) {
            const SkelBone* bone = BoneArray_Bone(skel, b);
            // The first bone of the wanted type is taken; the break below ends the search.
            if (int(bone->type) != type) continue;
            mb.mnBone = s8(b);
            mb.mnParentBone = bone->parent == kSkelBoneNoParent ? s8(-1) : s8(bone->parent);
            Mtx_t rest, parentRest, parentInv;
            Mtx_QV(&rest, &bone->rot, &bone->pos);
            // A bone without a parent keeps identity here, so its mRestMtx is simply its own rest
            // matrix.
            PSMTX44Identity(&parentRest);
            if (mb.mnParentBone >= 0) {
                const SkelBone* parent = BoneArray_Bone(skel, mb.mnParentBone);
                Mtx_QV(&parentRest, &parent->rot, &parent->pos);
            }
            Mtx_Inverse(&parentInv, &parentRest);
            PSMTX44Concat(&parentInv, &rest, &mb.mRestMtx);
            break;
        }
    }
}

// Decides what to look at; ManipulateBone does the turning later, when the character calls it for
// a bone. The order matters: callbacks are switched on, the list is brought up to date, timers
// run, and only then does each manipulator choose among the points left.
void PersonSim::UpdateManipulatedBones(float dt) {
    if (!mpCharacter) return;
    const int count = std::min<int>(mpDesc->numBoneManip, kPersonMaxBoneManips);
    if (mpCharacter->mnLod != 0 || TstFlag(PSF_CULLED)) {
        // The flag makes the callbacks come off once, on the change to a lower detail level or to
        // culled. The return that follows also freezes the interest timers until the person is
        // back.
        if (TstFlag(PSF_BONES_MANIPULATED)) {
            ClrFlag(PSF_BONES_MANIPULATED);
            for (int i = 0; i < count; ++i)
                if (maManipulatedBones[i].mnBone >= 0)
                    mpCharacter->SetBoneManipulatorCB(unsigned(maManipulatedBones[i].mnBone), nullptr,
                                                      nullptr);
        }
        return;
    }
    // Callbacks go on for all manipulated bones at once; the loop at the end takes them off again
    // for bones with nothing to look at.
    if (!TstFlag(PSF_BONES_MANIPULATED)) {
        for (int i = 0; i < count; ++i)
            if (maManipulatedBones[i].mnBone >= 0)
                mpCharacter->SetBoneManipulatorCB(unsigned(maManipulatedBones[i].mnBone), ManipulateBone,
                                                  this);
        SetFlag(PSF_BONES_MANIPULATED);
    }

    // The points of interest in range: new ones join at the end, those gone leave.
    int current = mpCurrentInterest ? int(mpCurrentInterest - maInterests) : -1;
    // The current interest is held as an index from here on, because closing gaps in the array
    // moves entries and would leave a pointer on the wrong one.
    for (int t = 0; t < mnNumPoiTriggers && t < 8; ++t) {
        PointOfInterestComponent* poi = PoiOf(mapPoiTriggers[t]);
        if (!poi) continue;
        bool known = false;
        for (int k = 0; k < mnNumInterests && !known; ++k)
            known = maInterests[k].mpPoi == poi;
        if (!known && mnNumInterests < kMaxInterests) maInterests[mnNumInterests++] = Interest{poi, 1, 0};
    }
    int kept = 0;
    // Closes gaps while keeping the order. With A, B, C and current = 2, losing B moves C to slot
    // 1 and current becomes 1; losing C itself makes current -1.
    for (int k = 0; k < mnNumInterests; ++k) {
        bool reported = false;
        for (int t = 0; t < mnNumPoiTriggers && t < 8 && !reported; ++t)
            reported = PoiOf(mapPoiTriggers[t]) == maInterests[k].mpPoi;
        if (!reported) {
            if (k == current) current = -1;
            continue;
        }
        if (k == current) current = kept;
        maInterests[kept++] = maInterests[k];
    }
    mnNumInterests = kept;
    mpCurrentInterest = current >= 0 ? &maInterests[current] : nullptr;
    for (int k = 0; k < mnNumInterests; ++k) {
        Interest& e = maInterests[k];
        // A negative rest time means the point is not offered again while its entry stays in the
        // list.
        if (e.mbAvailable || e.mpPoi->GetRestTime() < 0) continue;
        e.mfTime -= dt;
        if (e.mfTime <= 0) e.mbAvailable = 1;
    }
    if (mpCurrentInterest) {
        // mfTime has two uses: look time left while the point is current, and rest time left once
        // it is used up. The rest loop has already run, so a point that expires now starts its
        // rest in full on the next update.
        mpCurrentInterest->mfTime -= dt;
        if (mpCurrentInterest->mfTime <= 0) {
            mpCurrentInterest->mbAvailable = 0;
            mpCurrentInterest->mfTime = mpCurrentInterest->mpPoi->GetRestTime();
            mpCurrentInterest = nullptr;
        }
    }

    for (int i = 0; i < count; ++i) {
        ManipulatedBone& mb = maManipulatedBones[i];
        const PersonBoneManipDesc& d = mpDesc->boneManip[i];
        const Mtx_t* bone = BoneMtx(mpCharacter, mb.mnBone);
        if (!bone) continue;
        const int axis = AxisRow(d.forwardAxis);
        // In world space, b is the bone's position, fwd the way it points now and r the way it
        // would point without the manipulator.
        V_t b, fwd, r;
        const V_t local = Row(*bone, 3), boneFwd = Row(*bone, axis);
        Mtx_MulV(&mRenderMtx, &local, &b);
        Mtx_MulV3(&mRenderMtx, &boneFwd, &fwd);
        V_Norm(&fwd);
        Mtx_t parent, W;
        PSMTX44Identity(&parent);
        if (const Mtx_t* p = BoneMtx(mpCharacter, mb.mnParentBone)) parent = *p;
        // The unmodified matrix is taken through the parent's current matrix, so r still follows
        // the movement of the bones above.
        PSMTX44Concat(&parent, &mRenderMtx, &W);
        if (const M_t* un = mpCharacter->GetUnModifiedBoneMtx(mb.mnBone)) {
            V_t restFwd;
            restFwd.x = un->m[axis][0], restFwd.y = un->m[axis][1], restFwd.z = un->m[axis][2];
            Mtx_MulV3(&W, &restFwd, &r);
            V_Norm(&r);
        } else {
            // With nothing to compare against, the dot product of fwd and r is 1, and the
            // turn-back test below passes at once.
            r = fwd;
        }

        // Candidates: available points of the manipulator's interest list within their radius.
        Interest* candidates[kMaxInterests];
        int n = 0;
        for (int k = 0; k < mnNumInterests; ++k) {
            Interest& e = maInterests[k];
            if (!e.mbAvailable) continue;
            bool listed = false;
            for (int l = 0; l < mpDesc->numInterests && l < kPersonMaxInterests && !listed; ++l)
                listed = mpDesc->interests[l].name == d.interestListName &&
                         mpDesc->interests[l].interestType == e.mpPoi->GetInterestType();
            if (!listed) continue;
            const V_t dp = Sub(Row(*e.mpPoi->GetContainerMtx(), 3), b);
            // The distance is measured from the bone, not from the person's origin.
            if (std::sqrt(Dot(dp, dp)) > e.mpPoi->GetRadius()) continue;
            candidates[n++] = &e;
        }
        auto distance2 = [&](const Interest* e) {
            const V_t dp = Sub(Row(*e->mpPoi->GetContainerMtx(), 3), b);
            return Dot(dp, dp);
        };
        // Higher priority goes first whatever the distance, then the nearer point: priority 2 at 9
        // units beats priority 1 at 1 unit. Squared distances are enough for ordering, and full
        // ties keep the list order.
        std::stable_sort(candidates, candidates + n, [&](const Interest* a, const Interest* c) {
            if (a->mpPoi->GetPriority() != c->mpPoi->GetPriority())
                return a->mpPoi->GetPriority() > c->mpPoi->GetPriority();
            return distance2(a) < distance2(c);
        });

        Mtx_t restInParent, R;
        PSMTX44Concat(&mb.mRestMtx, &parent, &restInParent);
        PSMTX44Concat(&restInParent, &mRenderMtx, &R);
        // The limits are measured against these rest axes, not against the bone's present
        // direction; otherwise a bone already turned would carry its own limits along.
        const V_t X = Row(R, 0), Y = Row(R, 1), Z = Row(R, 2);
        Interest* chosen = nullptr;
        // With PSF_HEAD_TURNING clear nothing is chosen, so a turned bone goes back to its
        // animation.
        for (int k = 0; k < n && TstFlag(PSF_HEAD_TURNING) && !chosen; ++k) {
            Interest* e = candidates[k];
            // With a limit of 60 degrees, the current point is kept up to 63 while a new one must
            // lie within 57.
            const float margin = e == mpCurrentInterest ? kLimitMargin : -kLimitMargin;
            const float maxH = d.maxHorizAngle + margin, maxV = d.maxVertAngle + margin;
            const V_t dp = Sub(Row(*e->mpPoi->GetContainerMtx(), 3), b);
            const float dx = Dot(dp, X), dy = Dot(dp, Y), dz = Dot(dp, Z);
            // Both angles are taken from the forward axis and are 0 straight ahead. For axis 2, an
            // offset of (1, 0, 1) gives h = 45 degrees and v = 0; a point directly behind gives
            // 180 and fails any smaller limit.
            float h, v;
            if (axis == 0)
                h = std::atan2(dy, dx), v = std::atan2(dz, dx);
            else if (axis == 1)
                h = std::atan2(dz, dy), v = std::atan2(dx, dy);
            else
                h = std::atan2(dx, dz), v = std::atan2(dy, dz);
            if (std::fabs(h) <= maxH && std::fabs(v) <= maxV) chosen = e;
        }
        if (chosen) {
            // The look time starts only when the choice changes; restarting it each frame would
            // keep the point from ever expiring.
            if (chosen != mpCurrentInterest) chosen->mfTime = chosen->mpPoi->GetLookTime();
            mpCurrentInterest = chosen;
            if (!mb.mbActive) {
                mb.mbActive = 1;
                // Needed because a bone that finished turning back had its callback removed below.
                mpCharacter->SetBoneManipulatorCB(unsigned(mb.mnBone), ManipulateBone, this);
            }
            continue;
        }
        mpCurrentInterest = nullptr;
        // The callback stays on until the bone is nearly back, since removing it earlier would
        // make the bone snap to its animated pose.
        if (mb.mbActive && Dot(fwd, r) <= kTurnedBack) continue; // still turning back
        mb.mbActive = 0;
        mpCharacter->SetBoneManipulatorCB(unsigned(mb.mnBone), nullptr, nullptr);
    }
}

// Called by the character for one bone. Builds a target orientation in world space, moves the
// previous orientation part of the way to it, and writes the result to out->rot relative to the
// parent. A bone that matches no manipulator is left unchanged.
void PersonSim::ManipulateBone(int bone, void* user, const Q_t* parentQ, const Q_t* prevQ, SkelBone* out) {
    auto* p = static_cast<PersonSim*>(user);
    if (!p || !p->mpDesc || !out) return;
    for (int i = 0; i < std::min<int>(p->mpDesc->numBoneManip, kPersonMaxBoneManips); ++i) {
        const ManipulatedBone& mb = p->maManipulatedBones[i];
        if (mb.mnBone != bone) continue;
        const PersonBoneManipDesc& d = p->mpDesc->boneManip[i];
        const int axis = AxisRow(d.forwardAxis);
        Mtx_t parentRot, P, T, prev, C;
        Mtx_Q(&parentRot, parentQ);
        PSMTX44Concat(&parentRot, &p->mRenderMtx, &P);
        const Mtx_t* current = BoneMtx(p->mpCharacter, bone);
        // A point whose container went since the choice (a script of this frame) is not looked at.
        bool reported = false;
        // Only pointer values are compared here; the stored point itself is not read until a
        // trigger still reports it.
        for (int t = 0; p->mpCurrentInterest && t < p->mnNumPoiTriggers && t < 8 && !reported; ++t)
            reported = PoiOf(p->mapPoiTriggers[t]) == p->mpCurrentInterest->mpPoi;
        if (reported && current) {
            const PointOfInterestComponent* poi = p->mpCurrentInterest->mpPoi;
            // g is the world position of the target, with the point's own offset applied, and h
            // that of the bone.
            V_t g, h;
            Mtx_MulV(poi->GetContainerMtx(), poi->GetTargetOffset(), &g);
            const V_t local = Row(*current, 3);
            Mtx_MulV(&p->mRenderMtx, &local, &h);
            V_t up{};
            up.y = 1;
            const V_t dir = Normalised(Sub(g, h));
            const V_t side = Normalised(Cross(up, dir));
            const V_t up2 = Normalised(Cross(dir, side));
            PSMTX44Identity(&T);
            // Puts the look direction in the row of the bone's forward axis. The three orders are
            // rotations of one another, so each stays right-handed. A target along +z gives side
            // (1, 0, 0) and up2 (0, 1, 0), which for axis 2 is the identity.
            const V_t rows[3][3] = {{dir, side, up2}, {up2, dir, side}, {side, up2, dir}};
            for (int k = 0; k < 3; ++k)
                SetRow(T, k, rows[axis][k]);
        } else {
            // With no target, the animated pose in world space becomes the goal. This is the turn
            // back that UpdateManipulatedBones waits for before it removes the callback.
            Mtx_t own;
            Mtx_Q(&own, &out->rot);
            PSMTX44Concat(&own, &P, &T);
        }
        Mtx_Q(&prev, prevQ);
        // prevQ goes to world space through the render matrix alone, whereas out->rot also needs
        // the parent's rotation.
        PSMTX44Concat(&prev, &p->mRenderMtx, &C);
        // The share of the remaining turn made this frame: 0.02 s at a turnspeed of 5 gives 0.1.
        // The turn therefore slows as it nears the target.
        const float t = p->mfFrameTime * d.turnspeed;
        Mtx_t N, invP, local;
        PSMTX44Identity(&N);
        for (int k = 0; k < 3; ++k) {
            const V_t a = Normalised(Row(C, k)), z = Normalised(Row(T, k));
            V_t s;
            V_Slerp(&s, &a, &z, t);
            SetRow(N, k, Normalised(s));
        }
        // Undoes the parent and render rotation held in P, because the bone's own rotation is
        // stored relative to its parent.
        Mtx_FastInverse(&invP, &P);
        PSMTX44Concat(&N, &invP, &local);
        Q_Mtx(&out->rot, &local);
        return;
    }
}
