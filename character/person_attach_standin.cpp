// Attached objects, the hint marker and the tech-block icon of a person. Stand-ins until the
// attachment code lands: removals stop and release their containers (arrivals of attach requests are
// with hits).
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

void PersonSim::HintCreationCB(void* person, ComponentContainer* c) {
    auto* p = static_cast<PersonSim*>(person);
    p->ClrFlag(PSF_HINT_STREAMING);
    p->mpHintContainer = c;
}

void PersonSim::CreateTechBlockIconCB(void* person, ComponentContainer* c) {
    static_cast<PersonSim*>(person)->mpTechBlockIcon = c;
}
