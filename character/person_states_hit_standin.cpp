// Being hit, on the ground, stunned and dead states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterHit() {}
void PersonSim::ExitHit() {}
void PersonSim::StateHit() {}
void PersonSim::EnterProne() {}
void PersonSim::ExitProne() {}
void PersonSim::StateProne() {}
void PersonSim::EnterStunned() {}
void PersonSim::ExitStunned() {}
void PersonSim::StateStunned() {}
void PersonSim::EnterDead() {}
void PersonSim::ExitDead() {}
void PersonSim::StateDead() {}
