/*
 * Defines HitByAttack with an empty body, so SubHP changes nothing either.
 */
#include "combat/health_component.h"

void HealthComponent::HitByAttack(float) {}
