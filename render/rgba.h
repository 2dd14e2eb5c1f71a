// A colour of four 8-bit channels.
#pragma once
#include "host/os/types.h"

struct RGBA_t {
    u8 r, g, b, a;
};
static_assert(sizeof(RGBA_t) == 4);
