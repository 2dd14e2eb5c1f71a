// Stand-in bodies of the level objects the player uses: the rumble component.
#include "character/person_sim.h"
#include "core/math_types.h"
#include "objects/rumble_component.h"
#include "core/components/component_container.h"

#include <cmath>

float RumbleComponent::CalculateRumbleStrength(const V_t* pos) const {
    const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    if (!m || !pos) return mfStrength;
    const float dx = pos->x - m->m[3][0], dy = pos->y - m->m[3][1], dz = pos->z - m->m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Full strength up to mfInner, then a straight fall to 0 at mfOuter. With strength 0.8 and
    // radii 2 and 10, distance 4 gives 0.8 * 6 / 8 = 0.6. Without a position or container the
    // strength is not reduced.
    if (d <= mfInner) return mfStrength;
    if (d >= mfOuter || mfOuter <= mfInner) return 0.0f;
    return mfStrength * (mfOuter - d) / (mfOuter - mfInner);
}
