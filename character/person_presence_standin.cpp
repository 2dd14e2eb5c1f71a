// Hooks of neighbours the person's movement calls. Stand-in until it lands: glide steering turns
// nothing.
#include "character/person_sim.h"

void PersonSim::SetGlideDirection(const V_t*) {}
