/*
 * Counts out collision groups and compares the group halves of two filter words, so bodies sharing
 * one ragdoll's group pass through each other.
 */
#include "character/rag_doll_physics.h"

namespace {
int gNextGroup = 1;

bool Apart(u32 a, u32 b) {
    const u32 ga = a >> 16, gb = b >> 16;
    return ga != 0 && ga == gb;
}
} // namespace

int RagDoll_NewCollisionGroup() {
    const int group = gNextGroup;
    // Wraps to 1, since a group must fit 16 bits and 0 means ungrouped.
    gNextGroup = gNextGroup >= 0xFFFF ? 1 : gNextGroup + 1;
    return group;
}

bool RagDollGroupFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
    return !Apart(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
}

bool RagDollGroupFilter::isCollisionEnabled(const hkpWorldRayCastInput& input, const hkpCollidable& c) const {
    return !Apart(input.m_filterInfo, c.getCollisionFilterInfo());
}
