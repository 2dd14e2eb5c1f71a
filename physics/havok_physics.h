// The program's physics wrapper over the physics kit. Stand-in with the final entry points the root
// job and the streamed collision shapes call, until physics lands: Init records its sizes; a shape
// is a reference-counted record of the hulls and soups of its collision block.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

// Stand-in shape until the physics wrapper builds real ones from collision blocks: it collides with
// nothing and counts what its block holds.
class HavokStandInShape : public hkpShape {
  public:
    u32 mvHulls = 0;
    u32 mvSoups = 0;
    static int smLive; // shapes alive
    HavokStandInShape() : hkpShape(HK_SHAPE_LIST) {
        ++smLive;
        setBullet(nullptr);
    }
    ~HavokStandInShape() override { --smLive; }
};

class HavokPhysics {
  public:
    // Sets up the kit's memory (heap and solver buffer) and starts it.
    static void Init(int heapSize, int solverBufferSize);
    static bool IsInitialised();
    // The running mission's physics world, or null. Stand-in control: SetWorld.
    static hkpWorld* GetWorld();
    static void SetWorld(hkpWorld* world);
    // One shape from a collision block in host order (its owner holds the one reference); the
    // block's header vector (w 0) and 3x3 matrix into the given places (each may be null).
    static hkpShape* CreateShapeFromStream(void* data, hkVector4* vector, hkMatrix3* matrix);
};
