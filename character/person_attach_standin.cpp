// Attached objects, the hint marker, the tech-block icon and the damage listener's callbacks of a
// person. Stand-ins until the attachment code lands: arrivals are stored, removals stop and release
// their containers, the damage listener does nothing.
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/crc32.h"

void PersonSim::RemoveAttachedObject(int markerKey, int archetype) {
    for (int i = 0; i < mnNumAccessories && i < kMaxAttached;) {
        const AccessoryRecord r = maAccessories[i];
        if ((markerKey && r.marker != markerKey) || (archetype && r.archetype != archetype)) {
            ++i;
            continue;
        }
        const int last = mnNumAccessories - 1;
        maAccessories[i] = maAccessories[last];
        mabAccessoryTagged[i] = mabAccessoryTagged[last];
        maAccessories[last] = AccessoryRecord{};
        mabAccessoryTagged[last] = 0;
        mnNumAccessories = s16(last);
        if (r.container) {
            r.container->SendMsg(int(Cinder::Crc32("stop").Value()), 1);
            r.container->Release();
        }
    }
}

void PersonSim::AttachObjectCB(void* request, ComponentContainer* c) {
    auto* r = static_cast<AttachObjectRequest*>(request);
    PersonSim* p = r ? r->owner : nullptr;
    if (!p || !c) return;
    r->owner = nullptr;
    if (p->mnNumAttachRequests > 0) --p->mnNumAttachRequests;
    if (p->mnNumAccessories >= kMaxAttached) {
        c->Release();
        return;
    }
    const int i = p->mnNumAccessories++;
    p->maAccessories[i] = AccessoryRecord{c, r->archetype, r->marker, r->bone};
    p->mabAccessoryTagged[i] = 0;
    c->SendMsg(int(Cinder::Crc32("start").Value()), 1);
}

void PersonSim::HintCreationCB(void* person, ComponentContainer* c) {
    auto* p = static_cast<PersonSim*>(person);
    p->ClrFlag(PSF_HINT_STREAMING);
    p->mpHintContainer = c;
}

void PersonSim::CreateTechBlockIconCB(void* person, ComponentContainer* c) {
    static_cast<PersonSim*>(person)->mpTechBlockIcon = c;
}

void PersonSim::DamageCBEnter(TriggerComponent*, void*) {}
void PersonSim::DamageCBExit(TriggerComponent*, void*) {}
