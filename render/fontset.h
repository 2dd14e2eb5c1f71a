// Font sets. Stand-in with the final entry points until the fonts land.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct FontPage;

struct Fontset {
    u32 nameKey; // Cinder::Crc32 of the name it was made with
    f32 scale;
    Ptr32<FontPage> page;
};
static_assert(sizeof(Fontset) == 12, "a font set is 12 bytes");

void Fontset_Delete(Fontset* fontset);
