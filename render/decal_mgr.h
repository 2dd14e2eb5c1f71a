// Decals laid on the world (footprints, scorch marks). Stand-in until the decals land: the decals
// asked for are counted.
#pragma once
#include "core/math_types.h"

class DecalMgr {
  public:
    static void AddDecal(const V_t* pos, const V_t* normal, const V_t* forward, float size, unsigned decal,
                         int a, int b, int c, int d);
    static int NumAdded();
};
