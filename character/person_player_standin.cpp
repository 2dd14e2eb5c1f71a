// Person commands the player issues. Stand-ins until the person's abilities land:
// each makes the plainest change of state the command names.
#include <cmath>

#include "character/person_sim.h"

namespace {
void Change(PersonSim* p, int state) {
    if (p->mnState == state) return;
    if (p->LeaveState()) p->EnterState(state);
}
} // namespace

int PersonSim::DoWebShot() {
    if (mnWebShotBits) return 0;
    mnWebShotBits = 1;
    Change(this, PS_WEBSHOT);
    return 1;
}

void PersonSim::DoStruggle(StruggleComponent*) {
    Change(this, PS_STRUGGLE);
}

int PersonSim::IsStruggling() {
    return mnState == PS_STRUGGLE;
}


