// The program's single entry to the physics kit: kit memory (the "Havok Heap", set up once per run),
// the one physics world of a mission with its collision filter (physics/collision_layers.h), shapes
// built from collision blocks, rigid bodies, user properties on world objects and ray casts.
// A class of static members; everything runs on the main thread.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"
#include "host/physkit/physkit.h"
#include "physics/collision_layers.h"

struct Heap;
class PhysicalBaseComponent;
class PhysicalPropertyComponent;
class SurfacePropertiesComponent;

class HavokPhysics {
  public:
    using MyGroupFilter = HavokGroupFilter;

    // Kit memory: blocks of the "Havok Heap".
    class hkTesmarAllocator : public hkMemoryAllocator {
      public:
        void* blockAlloc(int size) override;
        void blockFree(void* p, int size) override;
        void getMemoryStatistics(MemoryStatistics& u) override {}
        int getAllocatedSize(const void* p, int size) override { return size; }
        // Blocks served by the host heap because the Havok Heap was full, over the run.
        static int GetOverflowBlocks() { return mnOverflowBlocks; }

      private:
        static inline bool mbHeapFullReported = false;
        static inline int mnOverflowBlocks = 0;
    };

    // Collects up to its capacity of rigid-body hits of one ray, nearest kept: once full, a nearer hit
    // takes the place of the farthest and the early-out fraction follows the farthest kept.
    class RayHitCollector : public hkpRayHitCollector {
      public:
        struct Hit {
            hkpRigidBody* body;
            f32 fraction;
            V_t normal;
        };
        RayHitCollector(Hit* hits = nullptr, int capacity = 0) : mpHits(hits), mvCapacity(capacity) {}
        void addRayHit(const hkpCdBody& cdBody, const hkpShapeRayCastCollectorOutput& hitInfo) override;
        void Reset() {
            mvCount = 0;
            reset();
        }

        int mvCount = 0;
        Hit* mpHits;
        int mvCapacity;
    };

    // ---- world -------------------------------------------------------------------------------------
    // Sets up kit memory once per run (a second call changes nothing); the heap is made on first call.
    static void Init(int heapSize, int solverBufferSize);
    static bool IsInitialised();
    // The mission's world: a box of +-size/2, gravity (0, gravityY, 0), bodies leaving the box become
    // fixed; the group filter with the layer matrix and a fresh group counter.
    static void Create(float broadPhaseWorldSize, float gravityY);
    // Steps the world by dt when dt > 0; kit memory is garbage collected about once a second.
    static void Update(float dt);
    // Releases the world (with what it still holds), the filter and the collector.
    static void Destroy();
    // Kit memory lives until the program ends.
    static void Quit() {}
    static hkpWorld* GetWorld() { return mpWorld; }
    static MyGroupFilter* GetGroupFilter() { return mpGroupFilter; }
    static RayHitCollector* GetRayHitCollector() { return mpRayHitCollector; }
    static Heap* GetHeap() { return mpHavokHeap; }
    static void RegisterHavokAgents(hkpCollisionDispatcher* dispatcher);
    // Kit messages are dropped.
    static void havokErrorReportFunction(const char* message, void* context) {}
    // Seconds since the last garbage collection, and the collections so far.
    static float GetGcTime() { return smGcTime; }
    static int GetGarbageCollections() { return smGarbageCollections; }

    // ---- collision layers and groups ---------------------------------------------------------------
    static u32 GetCollisionFilter(u32 layer, u32 group) { return group << 16 | layer; }
    static u32 GetCollisionFilterLayer(u32 filterInfo) { return filterInfo & 0xFFFF; }
    // 1, 2, 3, ... in one world.
    static int GetNewCollisionGroup();
    // The layer of a name key; 0 ("layer_none") for a key that names none.
    static u32 Crc32ToCollisionLayer(u32 nameKey);
    // The name key of a layer (the filter's low six bits); 0 for a layer without a name.
    static u32 CollisionLayerToCrc32(u32 layer);
    static void InitGroupFilter();

    // ---- shapes and bodies -------------------------------------------------------------------------
    // One shape from a collision block in host order (the caller owns the one reference; the block's
    // soups are used in place and must outlive it); the block's centre of mass and inertia tensor into
    // the given places (each may be null). Null for a block without shapes.
    static hkpShape* CreateShapeFromStream(void* data, hkVector4* centreOfMass, hkMatrix3* inertia);
    // A body not yet in the world. rotation: an engine quaternion (normalised, conjugated for the kit);
    // properties: mass and material (else 1.0 kg, friction 0.5, restitution 0.4, damping 0 and 0.05).
    static hkpRigidBody* CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation,
                                         u32 filterInfo, hkpMotion::MotionType motionType,
                                         PhysicalPropertyComponent* properties, const V_t* inertiaDiagonal,
                                         const V_t* centreOfMass);
    static hkpRigidBody* CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, u32 filterInfo,
                                         hkpMotion::MotionType motionType,
                                         PhysicalPropertyComponent* properties, const V_t* inertiaDiagonal,
                                         const V_t* centreOfMass);
    // The kit rotation of an engine quaternion: normalised and conjugated (Q_HavokQ goes back).
    static hkQuaternion HavokQ_Q(const Q_t& q);

    // ---- user properties ---------------------------------------------------------------------------
    // Each key at most once: a set replaces. Gets read the low 32 bits, 0 when absent.
    static void SetObjectProperty(hkpWorldObject* object, u32 key, void* value);
    static void SetObjectPropertyInt(hkpWorldObject* object, u32 key, int value);
    static void SetObjectName(hkpWorldObject* object, int nameKey);
    static void SetObjectComponent(hkpWorldObject* object, const PhysicalBaseComponent* component);
    static void SetObjectSurfaceComponent(hkpWorldObject* object, const SurfacePropertiesComponent* surface);
    static u32 GetObjectProperty(const hkpWorldObject* object, u32 key);
    static void* GetObjectPropertyPtr(const hkpWorldObject* object, u32 key);
    static int GetObjectName(const hkpWorldObject* object);
    static PhysicalBaseComponent* GetObjectComponent(const hkpWorldObject* object);
    // The stored surface, else the default surface (of the archetype kDefaultSurfaceArchetype), or null.
    static SurfacePropertiesComponent* GetObjectSurfaceComponent(const hkpWorldObject* object);
    static constexpr u32 kDefaultSurfaceArchetype = 0xA2677D32u;

    // ---- rays --------------------------------------------------------------------------------------
    // 1 when the closest hit is a rigid body: fraction (0 at from, 1 at to), world normal and body into
    // the places given (each may be null). A ray whose closest hit is a phantom, or that hits nothing,
    // returns 0 and writes nothing.
    static int DoRayCast(const V_t* from, const V_t* to, u32 filterInfo, float* hitFraction, V_t* hitNormal,
                         hkpRigidBody** hitBody);
    // Every rigid-body hit of the ray into the collector (after its Reset).
    static void CastRay(const V_t* from, const V_t* to, u32 filterInfo, RayHitCollector* collector);

    // ---- pointer springs ---------------------------------------------------------------------------
    class SpringAction; // physics/spring_action.h
    // A spring that pulls the body's point (body space) toward the point `distance` along the camera
    // ray through the pointer of `cursorChannel`, already in the world, which holds the only reference
    // (removing it from the world frees it). Null without a world or a body in it.
    static SpringAction* AddSpringAction(hkpRigidBody* body, const hkVector4& localPoint, float restLength,
                                         float stiffness, float damping, float distance, int cursorChannel);

  private:
    static Heap* mpHavokHeap;
    static hkFreeListMemorySystem* memorySystem;
    static hkMemoryRouter* memoryRouter;
    static hkpWorld* mpWorld;
    static MyGroupFilter* mpGroupFilter;
    static RayHitCollector* mpRayHitCollector;
    static float smGcTime;
    static int smGarbageCollections;
};
