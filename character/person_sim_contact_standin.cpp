// Stand-ins for the person services the contact listener calls, until the wall-jump, glide, web-shot,
// damage and attack states land: the interfaces are final, the bodies minimal.
#include "character/loco_motion.h"
#include "character/person_sim.h"

namespace {
constexpr s32 kStateAttack = 19;
constexpr s32 kSubStateAttack = 2;
constexpr s32 kPhaseStrike = 5, kPhaseAfterAirDash = 7;
} // namespace

int PersonSim::DoWallJump(V_t*) {
    return 0;
}

void PersonSim::Damage(float amount, int, float, float) {
    if (TstFlag(PSF_HIT_INVULNERABLE | PSF_DAMAGE_IMMUNE | PSF_INVULNERABLE)) return;
    mfHealth -= amount * mfDamageMultiplier;
}

void PersonSim::StopGlide() {}

void PersonSim::StopWebShot() {}

void PersonSim::StopAirDash() {
    mnAttackSubState = kPhaseAfterAirDash;
    mfAttackMoveSpeed = 0;
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
}

int PersonSim::IsAttacking() const {
    return (mnSubState == kSubStateAttack || mnState == kStateAttack) && mnAttackSubState == kPhaseStrike;
}

void PersonSim::DestroyKestrelClass() {}
