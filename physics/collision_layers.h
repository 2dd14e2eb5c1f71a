// Collision layers and the group filter of the physics world. A collidable's filter info holds its
// collision group in bits 16-31 and its layer in bits 0-15: two objects of one non-zero group never
// collide, otherwise their layers decide through the 64 x 64 collide-with matrix (the filter reads
// the low six bits of the layer). The 57 named layers and their matrix are fixed; data and scripts
// name a layer by the name key of its name.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

enum CollisionLayer : u32 {
    LAYER_NONE = 0,
    LAYER_STATIC = 1,
    LAYER_STATIC_NCC = 2,
    LAYER_STATIC_NLC = 3,
    LAYER_STATIC_NVLC = 4,
    LAYER_DYNAMIC = 5,
    LAYER_DYNAMIC_CHAIN = 6,
    LAYER_DYNAMIC_NCC = 7,
    LAYER_DYNAMIC_NVLC = 8,
    LAYER_DYNAMIC_PUSHBOX = 9,
    LAYER_PRESSURE_PLATE = 10,
    LAYER_DEBRIS = 11,
    LAYER_RAGDOLL = 12,
    LAYER_RAGDOLL_FINISH = 13,
    LAYER_GRAPPLE = 14,
    LAYER_GRAPPLETARGET = 15,
    LAYER_PUSHBOX_RAY = 16,
    LAYER_PROJECTILE = 17,
    LAYER_PLAYER = 18,
    LAYER_AI = 19,
    LAYER_CAR = 20,
    LAYER_CAR_NCC = 21,
    LAYER_PHANTOM = 22,
    LAYER_PHANTOM_AI = 23,
    LAYER_TRIGGER_PLAYER = 24,
    LAYER_TRIGGER_AI = 25,
    LAYER_TRIGGER_PHANTOM = 26,
    LAYER_TRIGGER_PHANTOM_AI = 27,
    LAYER_TRIGGER_PUSHBOX = 28,
    LAYER_ZONE = 29,
    LAYER_EVENTBOX_PLAYER = 30,
    LAYER_EVENTBOX_AI = 31,
    LAYER_WALL_CAR = 32,
    LAYER_WALL_CAMERA = 33,
    LAYER_WALL_PLAYER = 34,
    LAYER_WALL_AI = 35,
    LAYER_WALL_PLAYERCAR = 36,
    LAYER_WALL_PERSON = 37,
    LAYER_WALL_PERSONCAR = 38,
    LAYER_WALL_PERSONCAMERA = 39,
    LAYER_WALL_VISION = 40,
    LAYER_WALL_RAGDOLL_FINISH = 41,
    LAYER_WALL_BULLET = 42,
    LAYER_BULLET = 43,
    LAYER_CAMERA = 44,
    LAYER_VISION = 45,
    LAYER_LOCKON = 46,
    LAYER_WHEEL = 47,
    LAYER_EXPLOSION = 48,
    LAYER_RING = 49,
    LAYER_PEG = 50,
    LAYER_PERSON_COLLISION = 51,
    LAYER_PHANTOM_AIONLY = 52,
    LAYER_PHANTOM_PLAYER_ONLY = 53,
    LAYER_PICKUP_ITEM = 54,
    LAYER_AI_NOPLAYER = 55,
    LAYER_WALL_PLAYER_PHANTOM = 56,
};

constexpr int kNumCollisionLayers = 57;

// The layer names, by layer number.
extern const char* const gapzCollisionLayers[kNumCollisionLayers];

// The world's collision filter: the collide-with masks and the counter of collision groups.
class HavokGroupFilter : public hkpCollisionFilter {
  public:
    // Every mask all ones, the group counter at 0.
    HavokGroupFilter();

    // Two collidables (the pair rule) and a ray against a collidable (the ray's filter info taking
    // the first place); sub-shapes are never filtered.
    bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override;
    bool isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const override;
    using hkpCollisionFilter::isCollisionEnabled;
    // The rule over two filter infos.
    bool IsEnabled(u32 filterA, u32 filterB) const;

    void enableCollisionsBetween(int a, int b);
    void disableCollisionsBetween(int a, int b);
    // Every layer of one set gains (loses) every layer of the other; the matrix stays symmetric.
    void enableCollisionsUsingBitfield(u64 layersA, u64 layersB);
    void disableCollisionsUsingBitfield(u64 layersA, u64 layersB);

    u64 GetMask(int layer) const { return mavMasks[layer & 63]; }
    // Sets the fixed matrix of the named layers.
    void SetLayerMatrix();

    int mvGroupCounter = 0; // the last group handed out

  private:
    u64 mavMasks[64];
};
