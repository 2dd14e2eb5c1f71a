// Members that hits call and that belong to the hit sub-state, combat, the struggle and the push box.
// Stand-ins until their owners land: the hit sub-state is entered without an animation, a block
// blocks as the combat rules say and nothing is knocked back.
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "combat/attack_definition.h"

using namespace PersonHitKeys;

int PersonSim::DoHitSubState(int, int, int) {
    if (mnSubState == PSS_ATTACK || mnSubState == PSS_BLOCK || mnState == PS_DEAD) return 0;
    mnSubState = PSS_HIT;
    mbSubStateWaitAnim = 1;
    return 1;
}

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
    if (mnState >= 0) ExitState();
    EnterState(PS_IDLE);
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
