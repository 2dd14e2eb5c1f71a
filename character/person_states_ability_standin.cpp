// Web shot and struggle states. Stand-ins until they land: a person in the web shot state falls as in
// the air state and lands; the struggle does nothing.
#include "character/person_sim.h"

void PersonSim::EnterWebShot() {
    EnterAir();
}
void PersonSim::ExitWebShot() {}
void PersonSim::StateWebShot() {
    StateAir();
}
void PersonSim::EnterStruggle() {}
void PersonSim::ExitStruggle() {}
void PersonSim::StateStruggle() {}
