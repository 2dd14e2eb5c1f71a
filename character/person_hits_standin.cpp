// Members that hits call and that belong to the struggle. Stand-ins until their owner lands.
#include "character/person_sim.h"

bool PersonSim::StruggleTakesHit() const {
    return false;
}

void PersonSim::SetStruggleStatus(int) {}

