// Interact, user animation, alert, throw and cutscene states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterInteract() {}
void PersonSim::ExitInteract() {}
void PersonSim::StateInteract() {}
void PersonSim::EnterUserAnim() {}
void PersonSim::ExitUserAnim() {}
void PersonSim::StateUserAnim() {}
void PersonSim::EnterAlert() {}
void PersonSim::ExitAlert() {}
void PersonSim::StateAlert() {}
void PersonSim::EnterThrow() {}
void PersonSim::ExitThrow() {}
void PersonSim::StateThrow() {}
void PersonSim::EnterCutscene() {}
void PersonSim::ExitCutscene() {}
void PersonSim::StateCutscene() {}
