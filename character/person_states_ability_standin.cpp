// Glide, push box, wall jump, web shot and struggle states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterGlide() {}
void PersonSim::ExitGlide() {}
void PersonSim::StateGlide() {}
void PersonSim::EnterPushBoxFreeForm() {}
void PersonSim::ExitPushBoxFreeForm() {}
void PersonSim::StatePushBoxFreeForm() {}
void PersonSim::EnterWallJump() {}
void PersonSim::ExitWallJump() {}
void PersonSim::StateWallJump() {}
void PersonSim::EnterWebShot() {}
void PersonSim::ExitWebShot() {}
void PersonSim::StateWebShot() {}
void PersonSim::EnterStruggle() {}
void PersonSim::ExitStruggle() {}
void PersonSim::StateStruggle() {}
void PersonSim::InitPushBoxFreeForm() {}
