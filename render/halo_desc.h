// The "halodesc" descriptor: a shared description of halos (textures, view and light shaping,
// distance fading, colour and size), read from XML or as binary records.
#pragma once
#include "host/os/types.h"

struct XML;

struct HaloDesc {
    u32 nameKey;
    u32 texture;           // name key
    u32 reflectionTexture; // name key; 0: no reflection pass
    u32 trailTexture;      // name key; 0: no trail pass
    f32 viewAngle;
    f32 lightAngle;
    f32 fadeMax;
    f32 fadeMin;
    f32 fadeSize;
    f32 zOffset;
    f32 color[3]; // 0..1
    f32 radius;
};
static_assert(sizeof(HaloDesc) == 56, "a halo description is 56 bytes");

// Reads the element's "name" and every "settings" element inside it; answers the name key. Tags
// that are absent read as 0. A number that is not finite is reported and taken as 0, one past
// +-1e30 is reported and held there (binary records likewise at the type's fix-up).
int HaloDesc_ParseXML(XML* xml, void* record);
// Turns a binary record from disc order into host order (all 14 words).
void HaloDesc_FlipEndian(void* record);
int HaloDesc_Register();
