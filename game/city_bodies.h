// A few loose props for the city walk: balls and crates dropped from a few metres over a spot of the
// city (the first, a crate, over the spot), falling onto its ground and boxes in the physics world, each
// drawn as a plain coloured cube (balls red, crates blue) at its body's pose. Each is an object of the
// archetype "citywalkcrate" or "citywalkball" whose simulated body rests once it lies still and wakes
// when struck.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

class hkpRigidBody;
class ComponentContainer;

class CityBodies {
  public:
    static constexpr int kCount = 6;
    static constexpr float kRadius = 0.6f; // of a ball, half the side of a crate

    // Drops them round (x, z), from 4 to 8 m up, into the running physics world; false without one.
    bool Drop(float x, float z);
    // Takes them out of the world (before the world goes).
    void Clear();
    // Queues their drawing in the opaque bin.
    void Render();

    int Count() const { return mvCount; }
    // The prop's body, null before its first update.
    hkpRigidBody* Body(int i) const;
    ComponentContainer* Object(int i) const { return i >= 0 && i < mvCount ? mapObjects[i] : nullptr; }
    static bool IsBall(int i) { return i % 2 == 1; }

    // Ragdolls lying on the city's ground keep their limbs: every fixed body of the ground's collision
    // shape (the instances whose shape is groundIcs) is given the property that the limb cut-off
    // spares. The city's bodies come and go with its cells, so this runs each frame; the bodies newly
    // marked.
    static int KeepLimbsOnGround(u32 groundIcs);
    static constexpr u32 kNoCutOffProperty = 0x773de69d;

  private:
    static void Draw(void* self);
    ComponentContainer* mapObjects[kCount] = {};
    int mvCount = 0;
};
