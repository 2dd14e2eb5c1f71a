// Hooks of neighbours the person's movement and weapons call. Stand-ins until they land: the shield of
// combat is not raised, glide steering turns nothing, and the return to idle is the plain state change.
#include "character/person_sim.h"

void PersonSim::CreateShield(int, int) {}

void PersonSim::SetGlideDirection(const V_t*) {}

void PersonSim::ForceToIdle(void (*cb)(void*), void* data) {
    if (mnState != PS_IDLE) {
        if (mnState >= 0) ExitState();
        EnterState(PS_IDLE);
    }
    if (cb) cb(data);
}
