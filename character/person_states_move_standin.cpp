// Idle, spawn, run, air, jump and land states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterIdle() {}
void PersonSim::StateIdle() {}
void PersonSim::EnterSpawn() {}
void PersonSim::ExitSpawn() {}
void PersonSim::StateSpawn() {}
void PersonSim::EnterRun() {}
void PersonSim::ExitRun() {}
void PersonSim::StateRun() {}
void PersonSim::EnterAir() {}
void PersonSim::ExitAir() {}
void PersonSim::StateAir() {}
void PersonSim::EnterJump() {}
void PersonSim::ExitJump() {}
void PersonSim::StateJump() {}
void PersonSim::EnterLand() {}
void PersonSim::ExitLand() {}
void PersonSim::StateLand() {}
