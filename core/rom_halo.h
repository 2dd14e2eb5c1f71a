// A halo placed with an object: offset and direction in the space of its matrix, its intensity (0:
// not drawn) and the name key of its halo description.
#pragma once
#include "core/math_types.h"

struct RomHalo {
    V_t offset;
    f32 intensity;
    V_t direction;
    u32 descId;
};

// Moves the intensity from `from` toward `to` by dt x (to - from) / time, stopping at `to`; an
// intensity already at or past `to` in the direction of the fade becomes `to`.
void RomHalo_FadeOn(RomHalo* halo, float from, float to, float time, float dt);
