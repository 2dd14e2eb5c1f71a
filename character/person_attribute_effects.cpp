// The visual effects of attack attributes: one effect container of its own at a time, and attached
// effects carried as attached objects, requested in free slots of the six request records.
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "physics/material_properties_component.h"

using namespace PersonHitKeys;

namespace {
// Both the size of the stack array and the limit passed with it, so the query cannot write past
// the end.
constexpr int kMaxPhantomsPerContainer = 10;
constexpr int kAttachLock = 1;
} // namespace

// Walks the container tree depth first, so phantoms in nested child containers get the same
// multiplier. A null container is ignored.
void PersonSim::SetAttackPhantomDmgMult(ComponentContainer* container, float multiplier) {
    if (!container) return;
    Component* phantoms[kMaxPhantomsPerContainer];
    const int n = container->GetAllComponentsByType(int(AttackPhantomComponent::kTypeId), phantoms,
                                                    kMaxPhantomsPerContainer);
    for (int i = 0; i < n; ++i)
        static_cast<AttackPhantomComponent*>(phantoms[i])->SetDmgMultiplier(multiplier);
    for (ComponentContainer* c = container->GetFirstChild(); c; c = c->GetNextSibling())
        SetAttackPhantomDmgMult(c, multiplier);
}

// The material attribute yields the archetype to create, and zero means no effect. With attach
// zero the container is made here and kept in mpAttributeEffect; otherwise a request is filed and
// AttachObjectCB completes it.
void PersonSim::CreateAttributeEffect(int attribute, int attach, float damageMultiplier) {
    const s32 archetype =
        mpMaterialProperties
            ? s32(mpMaterialProperties->GetMaterialAttribute(attribute, kMaterialAttribute, 1.0f))
            : 0;
    if (archetype == 0) return;

    if (!attach) {
        // A running effect is kept as it is, so the new multiplier is not applied to it either.
        if (mpAttributeEffect) return;
        RomInstanceStr* instance = RomInstanceStr::Create(u32(archetype), 0, 0);
        if (!instance) return;
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mRenderMtx, instance, 1, 0, nullptr);
        // Deleted before the null check so that a failed creation does not leak the instance.
        instance->Delete(0);
        if (!c) return;
        // The person keeps its lock until the effect is sent "destroy" (DropAttributeEffect): the
        // container would go with its last lock.
        mpAttributeEffect = c;
        SetAttackPhantomDmgMult(c, damageMultiplier);
        c->SendMsg(kMsgStart, 0);
        return;
    }

    // An archetype already attached, or still pending in the loop below, is not requested twice.
    for (int i = 0; i < mnNumAccessories; ++i)
        if (maAccessories[i].archetype == archetype) return;
    AttachObjectRequest* slot = nullptr;
    for (AttachObjectRequest& r : maAttachRequests) {
        if (r.owner && r.archetype == archetype) return;
        if (!r.owner && !slot) slot = &r;
    }
    // Every pending request must find room among the attached objects when it arrives.
    if (!slot || mnNumAttachRequests + mnNumAccessories >= kMaxAccessories) return;
    *slot = AttachObjectRequest{this, archetype, kPlayerMatrix, 0, damageMultiplier, nullptr};
    // The slot itself is the callback's argument, so it is filled before this call. On failure,
    // clearing the owner frees it again, and the count has not yet been raised.
    if (!ComponentContainerMgr::CreateContainer(archetype, &mRenderMtx, kAttachLock, AttachObjectCB, slot, 0,
                                                nullptr)) {
        slot->owner = nullptr;
        return;
    }
    ++mnNumAttachRequests;
}

void PersonSim::AttachObjectCB(void* request, ComponentContainer* c) {
    auto* req = static_cast<AttachObjectRequest*>(request);
    PersonSim* person = req ? req->owner : nullptr;
    if (!person || !c) return; // cancelled
    // Copied before the slot is freed, because code run by the messages below may file a new
    // request in it.
    const AttachObjectRequest r = *req;
    req->owner = nullptr;
    --person->mnNumAttachRequests;
    // With no room left, the container is released instead of recorded.
    if (person->mnNumAccessories >= kMaxAccessories) {
        c->Release();
        return;
    }
    const int i = person->mnNumAccessories++;
    person->maAccessories[i] = AccessoryRecord{c, r.archetype, r.marker, r.bone};
    person->mabAccessoryTagged[i] = 0;

    // The start message can end the person's life, so the person is not touched again until this
    // check passes.
    LiveFrame self(person);
    c->SendMsg(kMsgStart, 1);
    if (!self.Alive()) return;
    c->EnableRendering(!person->TstFlag(PSF_DONT_RENDER));
    if (r.callback && VM::IsCreated()) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(VM::GetStack(safe), c->GetKestrelTable());
        DScriptMgr::DelayedCall(r.callback, 1, safe);
    }
    if (r.damageMultiplier != 1.0f) SetAttackPhantomDmgMult(c, r.damageMultiplier);
}
