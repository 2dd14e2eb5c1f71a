// Ledge states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterLedge() {}
void PersonSim::ExitLedge() {}
void PersonSim::StateLedge() {}
