// Presence queries and health changes the player manager asks for. Stand-ins until the person's presence lands.
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"

float PersonSim::GetBallRadius() const {
    return mpDesc ? mpDesc->proxyradius : 0.4f;
}

int PersonSim::IsInAir() {
    if (TstFlag(PSF_FORCED_GROUND | PSF_ATTACHED)) return 0;
    return mpLocoMotion ? mpLocoMotion->IsInAir(0.2f, 0.25f) : 0;
}

int PersonSim::IsInZone(int) {
    return 0;
}

void PersonSim::Kill(int type) {
    mnLastDamageType = type;
    mfHealth = 0;
    mnDeathType = type;
}

void PersonSim::AddHealth(float amount) {
    mfHealth = mfHealth + amount < mfMaxHealth ? mfHealth + amount : mfMaxHealth;
}
