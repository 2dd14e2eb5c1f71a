#include "combat/attack_desc.h"

void AttackDefinitionDesc_Register() {}
