// Members that hits call and that belong to the struggle and the push box. Stand-ins until their
// owners land.
#include "character/person_sim.h"

bool PersonSim::StruggleTakesHit() const {
    return false;
}

void PersonSim::SetStruggleStatus(int) {}

void PersonSim::ForcePushBoxFreeFormExit() {}
