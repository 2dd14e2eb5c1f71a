// The physics kit's shapes and the program's physics wrapper. Stand-in with the final entry points
// the root job and the streamed collision shapes call, until physics lands: Init records its sizes;
// a shape is a reference-counted record of the hulls and soups of its collision block.
#pragma once
#include "host/os/types.h"

struct hkVector4 {
    f32 x, y, z, w;
};

struct hkMatrix3 {
    hkVector4 col[3]; // columns, w 0
};

class hkReferencedObject {
  public:
    virtual ~hkReferencedObject() = default;
    void addReference() { ++mvRefCount; }
    // Drops one reference; the last one deletes the object.
    void removeReference();
    int getReferenceCount() const { return mvRefCount; }

  private:
    int mvRefCount = 1;
};

class hkpShape : public hkReferencedObject {
  public:
    // Stand-in record.
    u32 mvHulls = 0;
    u32 mvSoups = 0;
    static int smLive; // shapes alive
    hkpShape() { ++smLive; }
    ~hkpShape() override { --smLive; }
};

// Objects of the physics world. The world holds a reference to each entity added to it.
class hkpEntity : public hkReferencedObject {};
class hkpRigidBody : public hkpEntity {};

class hkpWorld : public hkReferencedObject {
  public:
    void addEntity(hkpEntity* entity);
    void removeEntity(hkpEntity* entity);
    int getNumEntities() const { return mvNumEntities; }

  private:
    int mvNumEntities = 0;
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
