// Health changes the player manager asks for. Stand-ins until hits land.
#include "character/person_sim.h"

void PersonSim::Kill(int type) {
    mnLastDamageType = type;
    mfHealth = 0;
    mnDeathType = type;
}

void PersonSim::AddHealth(float amount) {
    mfHealth = mfHealth + amount < mfMaxHealth ? mfHealth + amount : mfMaxHealth;
}
