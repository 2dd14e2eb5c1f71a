// Members that hits call and that belong to combat, the struggle and the push box. Stand-ins until
// their owners land: a block blocks as the combat rules say and nothing is knocked back.
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "combat/attack_definition.h"

using namespace PersonHitKeys;

float PersonSim::DoBlock(int attackType, AttackResult& result, const V_t*, int, int unblockable,
                         int deflectable) {
    if (deflectable && attackType == kAttackRange) {
        result = AR_DEFLECTED;
        return 0;
    }
    if (!unblockable && !(attackType == kAttackLaser || attackType == kAttackPlayerLaser)) {
        result = AR_BLOCKED;
        return 0;
    }
    result = AR_HIT;
    if (LeaveState()) EnterState(PS_IDLE);
    return 1;
}

int PersonSim::DoKnockback(const V_t*, float, int) {
    return 0;
}

void PersonSim::StabilityHit(float amount) {
    mfStability -= amount;
}

void PersonSim::CleanUpAttack() {}

bool PersonSim::StruggleTakesHit() const {
    return false;
}

void PersonSim::SetStruggleStatus(int) {}

void PersonSim::ForcePushBoxFreeFormExit() {}
