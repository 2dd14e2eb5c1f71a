// Interaction point. Stand-in until the level objects land.
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "objects/interact_component.h"

// A wrong key changes nothing. With the right key the person is replaced each time, but the
// message goes out only while mbActivated was still 0, so its old value is read before the flag is
// set. Person and flag are in place before the send, so whatever the message sets off finds them
// current.
int InteractComponent::Activate(int key, PersonSim* person) {
    if (key != mnActivationKey) return 0;
    mpPerson = person;
    const bool first = !mbActivated;
    mbActivated = 1;
    if (first && mnActivateMsg && mpContainer) mpContainer->SendMsg(mnActivateMsg, 0);
    return 1;
}

void InteractComponent::GetAnimPos(V_t* pos, V_t* dir) {
    if (!mpContainer) {
        *pos = mvAnimPos;
        *dir = mvAnimDir;
        return;
    }
    const Mtx_t* m = mpContainer->GetCompMtx();
    // Rows 0 to 2 of the matrix are the container's axes and row 3 its position. Only the point
    // takes row 3; a direction must not be moved.
    for (int i = 0; i < 3; ++i) {
        (&pos->x)[i] = mvAnimPos.x * m->m[0][i] + mvAnimPos.y * m->m[1][i] + mvAnimPos.z * m->m[2][i] + m->m[3][i];
        (&dir->x)[i] = mvAnimDir.x * m->m[0][i] + mvAnimDir.y * m->m[1][i] + mvAnimDir.z * m->m[2][i];
    }
}

namespace {
void Send(ComponentContainer* c, int msg) {
    if (c && msg) c->SendMsg(msg, 0);
}
} // namespace

void InteractComponent::SendNoteMessage() {
    Send(mpContainer, mnNoteMsg);
}
void InteractComponent::SendInAnimationDoneMessage() {
    Send(mpContainer, mnInDoneMsg);
}
void InteractComponent::SendLoopAnimationDoneMessage() {
    Send(mpContainer, mnLoopDoneMsg);
}
void InteractComponent::SendOutAnimationDoneMessage() {
    Send(mpContainer, mnOutDoneMsg);
}
