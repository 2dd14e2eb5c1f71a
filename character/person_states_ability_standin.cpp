// Glide, push box, wall jump, web shot and struggle states. Stand-ins until they land: a person in the
// glide, wall jump or web shot state falls as in the air state and lands; the others do nothing.
#include "character/person_sim.h"

void PersonSim::EnterGlide() {
    EnterAir();
}
void PersonSim::ExitGlide() {
    SetFlag(PSF_GLIDE_USED);
}
void PersonSim::StateGlide() {
    StateAir();
}
void PersonSim::EnterPushBoxFreeForm() {}
void PersonSim::ExitPushBoxFreeForm() {}
void PersonSim::StatePushBoxFreeForm() {}
void PersonSim::EnterWallJump() {
    EnterAir();
}
void PersonSim::ExitWallJump() {}
void PersonSim::StateWallJump() {
    StateAir();
}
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
void PersonSim::InitPushBoxFreeForm() {}
void PersonSim::ClearWallJumpVectorInfo() {}
