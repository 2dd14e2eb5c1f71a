// Stand-ins for the person services the contact listener calls, until the wall-jump, glide, web-shot,
// damage and attack states land: the interfaces are final, the bodies minimal.
#include "character/loco_motion.h"
#include "character/person_sim.h"

namespace {
constexpr s32 kPhaseAfterAirDash = 7;
} // namespace

int PersonSim::DoWallJump(V_t*) {
    return 0;
}

void PersonSim::StopGlide() {}

void PersonSim::StopWebShot() {}

void PersonSim::StopAirDash() {
    mnAttackSubState = kPhaseAfterAirDash;
    mfAttackMoveSpeed = 0;
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
}

void PersonSim::DestroyKestrelClass() {}
