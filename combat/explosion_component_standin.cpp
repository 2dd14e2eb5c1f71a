/*
 * Computes blast damage from a squared distance: full inside the inner radius, falling to 0 at the
 * outer one.
 */
#include <algorithm>

#include "combat/explosion_component.h"

float ExplosionComponent::CalcExplosionDamage(float d2) const {
    if (!mbActive) return 0;
    const float inner2 = mfInnerRadius * mfInnerRadius, outer2 = mfOuterRadius * mfOuterRadius;
    if (outer2 <= inner2) return mfDamage;
    return mfDamage * (1 - std::clamp((d2 - inner2) / (outer2 - inner2), 0.0f, 1.0f));
}
