// The ray test against the world's collision that halos, projected decals and shadows make. The
// physics registers it at start-up; until then no ray hits.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

using WorldRayCastFn = int (*)(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal);

void Render_SetWorldRayCast(WorldRayCastFn fn);
// 1 on a hit, with the fraction of the way to it and the surface normal (either may be null).
int Render_WorldRayCast(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal);
