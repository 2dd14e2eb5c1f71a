/*
 * Forwards rays to one registered function; without one, they miss and leave the outputs
 * untouched.
 */
#include "render/world_ray.h"

namespace {
WorldRayCastFn sRayCast = nullptr;
}

void Render_SetWorldRayCast(WorldRayCastFn fn) {
    sRayCast = fn;
}

int Render_WorldRayCast(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal) {
    return sRayCast ? sRayCast(from, to, filter, fraction, normal) : 0;
}
