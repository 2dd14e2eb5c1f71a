// Person commands the player issues. Stand-ins until the person's states, combat and abilities land:
// each makes the plainest change of state the command names.
#include <cmath>

#include "character/person_sim.h"
#include "combat/attack_definition.h"

namespace {
void Change(PersonSim* p, int state) {
    if (p->mnState == state) return;
    if (p->LeaveState()) p->EnterState(state);
}
} // namespace

int PersonSim::DoWebShot() {
    if (mnWebShotBits) return 0;
    mnWebShotBits = 1;
    Change(this, PS_WEBSHOT);
    return 1;
}

const AttackDefinition* PersonSim::DoAttack(const AttackListNode* list, void**, int&,
                                            void (*)(void*, const AttackDefinition*), void*) {
    if (!list || !list->first || !list->first->definition) return nullptr;
    if (mnState != PS_IDLE && mnState != PS_RUN) return nullptr;
    mpAttack = list->first->definition;
    Change(this, PS_ATTACK);
    return mpAttack;
}

int PersonSim::IsAttacking() {
    return mnSubState == PSS_ATTACK || mnState == PS_ATTACK;
}

void PersonSim::DoStruggle(StruggleComponent*) {
    Change(this, PS_STRUGGLE);
}

int PersonSim::IsStruggling() {
    return mnState == PS_STRUGGLE;
}

int PersonSim::IsWallJumping() {
    return mnState == PS_WALLJUMP;
}

void PersonSim::SetDoWallJump(int) {}
