// Knockback, attack, block and tech block states. Stand-ins until they land: the states do nothing.
#include "character/person_sim.h"

void PersonSim::EnterKnockback() {}
void PersonSim::ExitKnockback() {}
void PersonSim::StateKnockback() {}
void PersonSim::EnterAttack() {}
void PersonSim::ExitAttack() {}
void PersonSim::StateAttack() {}
void PersonSim::EnterBlock() {}
void PersonSim::ExitBlock() {}
void PersonSim::StateBlock() {}
void PersonSim::EnterTechBlock() {}
void PersonSim::ExitTechBlock() {}
void PersonSim::StateTechBlock() {}
void PersonSim::ExitBlockSubState() {}
void PersonSim::StabilityRegen() {}
void PersonSim::InitAttackState() {}
