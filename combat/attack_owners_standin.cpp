// Owners of the attack-making components. Stand-ins until the attack components land: the owner is
// only remembered.
#include "combat/attack_owners.h"

void ParticleAttackComponent::SetOwner(void* owner, int kind) {
    mpOwner = owner;
    mnOwnerKind = kind;
}
