// What ties a person to other objects: riding a matrix (DoAttach, DoDetach), objects created from an
// archetype and carried on a marker or a bone, the hint marker and the tech-block icon arriving.
#include <cmath>
#include <optional>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "host/os/os.h"
#include "host/physkit/hk_body.h"
#include "physics/havok_physics.h"
#include "physics/trigger_component.h"
#include "character/player_input.h"

using namespace PersonHitKeys;

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr int kMsgStop = int(Cinder::Crc32("stop").Value());

float WrapPi(float a) {
    // One turn at most is taken off or added, so the input must lie within 3 pi of zero: 4.0
    // becomes about -2.283.
    if (a > kPi) return a - 2 * kPi;
    if (a < -kPi) return a + 2 * kPi;
    return a;
}
} // namespace

// Riding ---------------------------------------------------------------------------------------------

void PersonSim::DoAttach(ComponentContainer* target, int rotate, int move, int physicsOff, const V_t* offset,
                         int keepPos) {
    if (!target) return;
    // One lock belongs to mpRideContainer, so attaching again to the same target takes no second
    // one.
    if (target != mpRideContainer) target->Lock(); // before the old ride's lock goes: it may be the parent
    DoAttach(target->GetCompMtx(), rotate, move, physicsOff, offset, keepPos);
    // Set after the call, which compares its matrix with the old ride's and releases that ride;
    // set earlier, the old ride would keep its lock.
    mpRideContainer = target;
}

void PersonSim::DoAttach(const Mtx_t* target, int rotate, int move, int physicsOff, const V_t* offset,
                         int keepPos) {
    if (!target) return;
    // A ride is kept when its own matrix comes again; another matrix ends it. The member is
    // cleared before Release, so code that Release runs does not find the old ride.
    if (ComponentContainer* old = mpRideContainer; old && target != old->GetCompMtx()) {
        mpRideContainer = nullptr;
        old->Release();
    }
    mpAttachMtx = target;
    const auto& m = target->m;
    // The offset is in the target's axes: rows 0 to 2 turn it and row 3 adds the origin. Unrotated
    // at (10, 0, 0), an offset of (0, 1, 2) gives (10, 1, 2).
    if (offset)
        for (int i = 0; i < 3; ++i)
            (&mvPrevAttachedPos.x)[i] = m[3][i] + offset->x * m[0][i] + offset->y * m[1][i] + offset->z * m[2][i];
    if (mpZoneBody) {
        mpZoneBody->activate();
        mpZoneBody->setLinearVelocity(hkVector4(0, 0, 0));
    }
    if (physicsOff) {
        // ProcessPhysicalStateChange goes by the person's flags, so the flag has to change before
        // the call; DoDetach keeps the same order.
        ClrFlag(PSF_PHYSICAL);
        if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
    }
    // The yaw in the person's own convention: the angle whose forward axis is the matrix's row 2.
    mfAttachAngle = mfIdlePrevAngle = WrapPi(std::atan2(m[2][2], m[2][0]));
    // Overrides a position worked out from offset above: keepPos takes the matrix's bare origin.
    // With neither, the earlier value stays.
    if (keepPos) mvPrevAttachedPos = V_t{{m[3][0], m[3][1], m[3][2]}};
    SetFlag(PSF_ATTACHED);
    if (rotate)
        SetFlag(PSF_ATTACH_ROTATE);
    else
        ClrFlag(PSF_ATTACH_ROTATE);
    if (move)
        SetFlag(PSF_ATTACH_MOVE);
    else
        ClrFlag(PSF_ATTACH_MOVE);
}

void PersonSim::ForgetRide(ComponentContainer* going) {
    // No Release here, unlike in DoDetach: the pointer to the departing container is just dropped.
    if (going && going == mpRideContainer) mpRideContainer = nullptr;
}

void PersonSim::DoDetach() {
    if (ComponentContainer* ridden = mpRideContainer) {
        mpRideContainer = nullptr;
        ridden->Release(); // may delete it: nothing of it is read afterwards
    }
    if (!TstFlag(PSF_ATTACHED)) return;
    ClrFlag(PSF_ATTACHED);
    // Physics is switched on whether or not DoAttach had switched it off.
    SetFlag(PSF_PHYSICAL);
    if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
    mfAttachAngle = 0;
    mpAttachMtx = nullptr;
    ClrFlag(PSF_ATTACH_MOVE | PSF_ATTACH_ROTATE | PSF_PERPENDICULAR_ATTACH);
}

// Attached objects -----------------------------------------------------------------------------------

bool PersonSim::AddAttachRequest(int archetype, int marker, int bone, float damageMultiplier,
                                 VM::VMObject* callback, int lock) {
    AttachObjectRequest* slot = nullptr;
    for (AttachObjectRequest& r : maAttachRequests)
        if (!r.owner) {
            slot = &r;
            break;
        }
    // Every pending request must find room among the carried objects when it arrives.
    if (!slot || mnNumAttachRequests + mnNumAccessories >= kMaxAccessories) {
        OSReport("PersonSim::AddAttachRequest - %d objects carried and %d coming: %08x is refused\n",
                 mnNumAccessories, mnNumAttachRequests, unsigned(archetype));
        return false;
    }
    *slot = AttachObjectRequest{this, archetype, marker, bone, damageMultiplier, callback};
    // The slot is the callback's data, so it is filled in before this call; on failure, clearing
    // the owner frees it again.
    if (!ComponentContainerMgr::CreateContainer(archetype, &mRenderMtx, lock, AttachObjectCB, slot, 0, nullptr)) {
        slot->owner = nullptr;
        return false;
    }
    if (callback) VM::LockObject(callback); // held until the object arrives or the request is cancelled
    ++mnNumAttachRequests;
    return true;
}

void PersonSim::AttachObjectToBone(const char* boneName, int archetype, int lock) {
    int bone = 0;
    const BoneArray* bones = mpCharacter && boneName ? mpCharacter->GetBones(0) : nullptr;
    if (bones) {
        const int type = SkelBone_StringToType(boneName);
        // There is no break, so the last bone of that type wins; with no match bone 0 is used and
        // the object is still requested.
        for (int i = 0; i < BoneArray_NumBones(bones); ++i)
            if (BoneArray_Bone(bones, i)->type == type) bone = i;
    }
    AddAttachRequest(archetype, 0, bone, 1.0f, nullptr, lock);
}

void PersonSim::AttachObjectCB(void* request, ComponentContainer* c) {
    auto* req = static_cast<AttachObjectRequest*>(request);
    PersonSim* person = req ? req->owner : nullptr;
    if (!person || !c) return; // cancelled
    // Copied because the slot is freed at once, and a script started below may request another
    // object and fill it again.
    const AttachObjectRequest r = *req;
    req->owner = nullptr;
    req->callback = nullptr;
    --person->mnNumAttachRequests;
    if (person->mnNumAccessories >= kMaxAccessories) {
        if (r.callback) VM::UnlockObject(r.callback);
        c->Release();
        return;
    }
    const int i = person->mnNumAccessories++;
    // Listed before the start message, so scripts it runs can already find or remove the object.
    person->maAccessories[i] = AccessoryRecord{c, r.archetype, r.marker, r.bone};
    person->mabAccessoryTagged[i] = 0;

    // The message may end the person or remove the object: self tells whether the person may still
    // be read, and hold keeps c for the lines below.
    LiveFrame self(person);
    ComponentContainer::Hold hold(c);
    c->SendMsg(kMsgStart, 1);
    if (self.Alive()) c->EnableRendering(!person->TstFlag(PSF_DONT_RENDER));
    // The object's table is the callback's one argument. The unlock balances the lock from
    // AddAttachRequest, whether or not the script machine exists.
    if (r.callback) {
        if (VM::IsCreated()) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetTable(VM::GetStack(safe), c->GetKestrelTable());
            DScriptMgr::DelayedCall(r.callback, 1, safe);
        }
        VM::UnlockObject(r.callback);
    }
    if (r.damageMultiplier != 1.0f) SetAttackPhantomDmgMult(c, r.damageMultiplier);
}

void PersonSim::RemoveAttachedObject(int markerKey, int archetype) {
    int marker = 0;
    if (markerKey == kPlayerMatrix)
        marker = markerKey;
    else if (markerKey)
        marker = SkelMarker_GetSkelMarker(u32(markerKey));
    for (int i = 0; i < mnNumAccessories && i < kMaxAccessories;) {
        const AccessoryRecord r = maAccessories[i];
        // With an archetype, marker and archetype must both match and one object goes. Without
        // one, the objects on the marker go, or the whole list when marker is 0.
        const bool match = archetype ? r.marker == marker && r.archetype == archetype : !marker || r.marker == marker;
        if (!match) {
            ++i;
            continue;
        }
        const int last = mnNumAccessories - 1;
        // The last record fills the gap and i stays put, so the moved one is tested next: with
        // markers 3, 5, 3 and marker 3 wanted, the third moves to slot 0 and goes too, leaving 5.
        maAccessories[i] = maAccessories[last];
        mabAccessoryTagged[i] = mabAccessoryTagged[last];
        maAccessories[last] = AccessoryRecord{};
        mabAccessoryTagged[last] = 0;
        mnNumAccessories = s16(last);
        if (r.container) {
            // "stop" may run scripts that remove objects or end the person: the record is already gone.
            const u32 life = mnLife;
            r.container->SendMsg(kMsgStop, 1);
            r.container->Release();
            if (!IsSameLife(life)) return;
        }
        if (archetype) return;
    }
}

// The hint marker and the tech-block icon ------------------------------------------------------------

void PersonSim::HintCreationCB(void* person, ComponentContainer* c) {
    auto* p = static_cast<PersonSim*>(person);
    if (!p || !c) return;
    // The hint has arrived, so CancelHint must no longer try to cancel its creation.
    p->ClrFlag(PSF_HINT_STREAMING);
    if (ComponentContainer* old = p->mpHintContainer) { // cannot happen while the streaming flag guards
        p->mpHintContainer = nullptr;
        old->Release();
    }
    p->mpHintContainer = c;
    c->SendMsg(kMsgStart, 1);
}

void PersonSim::CreateTechBlockIconCB(void* person, ComponentContainer* c) {
    auto* p = static_cast<PersonSim*>(person);
    if (!p || !c) return;
    if (ComponentContainer* old = p->mpTechBlockIcon) {
        p->mpTechBlockIcon = nullptr;
        old->Release();
    }
    p->mpTechBlockIcon = c;
}

void PersonSim::CancelHint() {
    if (ComponentContainer* hint = mpHintContainer) {
        // Cleared first, so a script run by the stop message that cancels again finds no hint to
        // release twice.
        mpHintContainer = nullptr;
        const u32 life = mnLife;
        hint->SendMsg(kMsgStop, 1);
        hint->Release();
        if (!IsSameLife(life)) return;
    }
    // A hint still on its way is cancelled by person and callback; HintCreationCB will then not
    // run to clear the flag, so it is cleared here.
    if (TstFlag(PSF_HINT_STREAMING)) {
        ComponentContainerMgr::CancelStreamingContainer(this, HintCreationCB);
        ClrFlag(PSF_HINT_STREAMING);
    }
}
