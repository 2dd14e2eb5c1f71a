// What the ragdoll asks of the physics world: collision groups and the filter information of its
// bodies. Until the world hands out groups and filters by them, the groups are counted here and
// RagDollGroupFilter keeps the bodies of one group apart.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

constexpr u32 kRagDollLayer = 12;       // "layer_ragdoll"
constexpr u32 kRagDollFinishLayer = 13; // "layer_ragdoll_finish"

// 1, 2, 3, ...
int RagDoll_NewCollisionGroup();
inline u32 RagDoll_CollisionFilter(u32 layer, u32 group) {
    return group << 16 | layer;
}

// Objects of one non-zero group never collide; everything else does.
class RagDollGroupFilter : public hkpCollisionFilter {
  public:
    bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override;
    bool isCollisionEnabled(const hkpWorldRayCastInput& input, const hkpCollidable& c) const override;
};
