/*
 * Counts AddDecal calls, ignoring their arguments, and reports the running total.
 */
#include "render/decal_mgr.h"

namespace {
int sAdded = 0;
}

void DecalMgr::AddDecal(const V_t*, const V_t*, const V_t*, float, unsigned, int, int, int, int) {
    ++sAdded;
}

int DecalMgr::NumAdded() {
    return sAdded;
}
