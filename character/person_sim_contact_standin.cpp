// Stand-ins for the person services the contact listener calls, until the wall-jump, glide and
// web-shot states land: the interfaces are final, the bodies minimal.
#include "character/person_sim.h"

int PersonSim::DoWallJump(V_t*) {
    return 0;
}

void PersonSim::StopGlide() {}

void PersonSim::StopWebShot() {}

void PersonSim::DestroyKestrelClass() {}
