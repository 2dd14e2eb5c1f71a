// The "gammaramp" descriptor: colour-correction parameters that missions look up by their name.
#pragma once
#include "host/os/types.h"

struct GammaRampDesc {
    f32 contrast, brightness, gamma, red, green, blue;
};
static_assert(sizeof(GammaRampDesc) == 24, "a gammaramp descriptor is 24 bytes");

// Registers the type (record size 24, 7 rows, no fix-up).
void GammaRampDesc_Register();
