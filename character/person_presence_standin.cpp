// Hooks of neighbours the person's movement and weapons call. Stand-ins until they land: the shield of
// combat is not raised and glide steering turns nothing.
#include "character/person_sim.h"

void PersonSim::CreateShield(int, int) {}

void PersonSim::SetGlideDirection(const V_t*) {}
