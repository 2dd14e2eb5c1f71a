// What the ragdoll asks of the physics world: a collision group of its own and its bodies' filter
// information, on the ragdoll layers.
#pragma once
#include "host/os/types.h"
#include "physics/havok_physics.h"

constexpr u32 kRagDollLayer = LAYER_RAGDOLL;
constexpr u32 kRagDollFinishLayer = LAYER_RAGDOLL_FINISH;

inline int RagDoll_NewCollisionGroup() {
    return HavokPhysics::GetNewCollisionGroup();
}
inline u32 RagDoll_CollisionFilter(u32 layer, u32 group) {
    return HavokPhysics::GetCollisionFilter(layer, group);
}
