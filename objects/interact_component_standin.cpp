// Interaction points. Stand-in until the level objects land: activation by key, the animation place
// from the container's matrix, and no messages.
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "objects/interact_component.h"

int InteractComponent::Activate(int key, PersonSim* person) {
    if (u32(key) != mnActivationKey) return 0;
    mpPerson = person;
    mbHeld = 1;
    return 1;
}

void InteractComponent::GetAnimPos(V_t* pos, V_t* dir) {
    *pos = mvAnimPos;
    *dir = mvAnimDir;
    if (!mpContainer) return;
    const Mtx_t* m = mpContainer->GetCompMtx();
    Mtx_MulV(m, &mvAnimPos, pos);
    Mtx_MulV3(m, &mvAnimDir, dir);
}

void InteractComponent::SendNoteMessage() {}
void InteractComponent::SendInAnimationDoneMessage() {}
void InteractComponent::SendLoopAnimationDoneMessage() {}
void InteractComponent::SendOutAnimationDoneMessage() {}
