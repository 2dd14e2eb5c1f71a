// The container manager: owns every component container of the running world. It makes containers
// from an archetype key, from a placed world instance, or asynchronously once a world instance has
// streamed in; keeps them in one list (newest first); updates and renders them each frame; deletes
// those nothing keeps alive; saves and restores their persistent state; hands out one shared
// container per archetype; and keeps the table of container factories. Scripts reach it through the
// global table "componentmgr".
//
// The game creates it with the mission's managers and destroys it when the mission ends. Its tables
// are static, so containers made before Create (tools, tests) join the same list.
#pragma once
#include "core/components/component_container_factory.h"
#include "core/crc32.h"
#include "core/math_types.h"

struct Archetype;
struct CityGridInstance;
class RomInstanceStr;
class StreamDataEntry;
class hkpRigidBody;
class hkpWorld;
class Component;
class ComponentContainer;

class ComponentContainerMgr {
  public:
    static constexpr int kMaxFactories = 64;
    static constexpr int kMaxSingleInstances = 32;
    static constexpr int kMaxPending = 32;
    static constexpr u32 kMsgStart = Cinder::Crc32("start");

    typedef void (*CreatedFn)(void* user, ComponentContainer* c);

    // An asynchronous creation waiting for its world instance, then for its mesh.
    struct PendingCreation {
        Mtx_t matrix;
        RomInstanceStr* instance; // held until the container is made
        CreatedFn callback;
        ComponentContainer* parent;
        ComponentContainer* container; // once made
        s8 autoDelete;
        s8 persistent;
        u8 state; // 0 waiting for the instance, 1 made and waiting for its mesh
        void* user;
    };

    struct SingleInstance {
        ComponentContainer* container;
        int archetype;
    };

    // The script class "componentmgr" and the global table of that name; an empty list.
    static void Create();
    // Releases the single instances, deletes every container, drops the pending creations and
    // releases the script class tables of "componentcontainer" and "componentmgr".
    static void Destroy();
    static bool IsCreated() { return mvCreated; }

    // During static initialisation: at most 64 factories; further ones are ignored with a report.
    static void PreRegisterFactory(int key, ComponentContainerFactory* factory);
    // The factory registered under the key, or null.
    static ComponentContainerFactory* FindFactory(int key);

    // From an archetype key; null when there is no such archetype. The caller owns the first lock
    // and gives it back with Release.
    static ComponentContainer* CreateContainer(const Mtx_t* m, int archetype, int autoDelete, int name,
                                               int persistOK, ComponentContainer* parent);
    // From a world instance placed at m; its key is the container's name.
    static ComponentContainer* CreateContainer(const Mtx_t* m, RomInstanceStr* instance, int autoDelete,
                                               int persistOK, ComponentContainer* parent);
    // From a world instance at its own placement (city objects and child instances): the archetype is
    // `archetype` when nonzero, else the record's. Only the lock count is raised: the city gives this
    // lock back with UnlockByCityMgrNoDelete.
    static ComponentContainer* CreateContainer(RomInstanceStr* instance, CityGridInstance* city,
                                               int autoDelete, int persistOK, ComponentContainer* parent,
                                               unsigned tag, int archetype);
    // Queues a creation from the world instance `instanceKey` once it (and its mesh) has streamed in;
    // the callback then takes over the creation lock (without one, the container hears "start" and
    // is released). False, with a report, when the key is found nowhere or 32 creations are pending;
    // the callback then never runs.
    static bool CreateContainer(int instanceKey, const Mtx_t* m, int autoDelete, CreatedFn callback,
                                void* user, int persistOK, ComponentContainer* parent);
    // Drops every pending creation of that user and callback.
    static void CancelStreamingContainer(void* user, CreatedFn callback);
    static int NumPendingCreations() { return mvNumPending; }
    // Only the creations waiting for their streamed instances (the world paused under a game lock).
    static void UpdateInternalForCreateContainer() { CompletePending(); }

    // The shared container of an archetype, made on first request (at most 32 archetypes; null
    // beyond, with a report).
    static ComponentContainer* GetSingleInstance(int archetype);

    static ComponentContainer* FindContainer(int name);
    static int GetAllContainersByFile(int file, ComponentContainer** out, int max);
    static int GetAllComponentsByType(int type, Component** out, int max);

    // Per frame, after the component update: completes pending creations, updates every container
    // and deletes those nothing keeps alive.
    static void Update(float dt);
    // Renders the rendering root containers that the city does not draw.
    static void Render();
    // Deletes every container nothing holds (in passes, until none goes) and drops the pending
    // creations.
    static void Flush();
    // The whole subtree regardless of locks, children first.
    static void DestroyContainer(ComponentContainer* c);
    // Once per container: saves its state, deletes or detaches its children, PreDelete, out of the
    // list. The caller then deletes it.
    static void PreDeleteContainer(ComponentContainer* c);
    static void ForcePersistenceLoad();
    static void ForcePersistenceSave();
    // One persistent container's state into its store now (a state the game is to keep at once).
    static void SavePersistence(ComponentContainer* c) {
        if (c) PersistenceSave(c);
    }

    // For the physical components' destructors: takes the body out of the physics world (inWorld)
    // and drops it, and releases the collision-shape entry.
    static void DeletePhysical(hkpRigidBody* body, StreamDataEntry* shapeEntry, int inWorld);
    // The physics world DeletePhysical takes bodies out of (the physics wrapper's), registered at
    // start-up.
    static void SetPhysicsWorld(hkpWorld* (*world)());

    // Where persistent containers keep their state: the game state's stores, registered at start-up.
    // `global`: a container kept with the game (GLOBAL_SAVE), else with its mission. load gives the
    // state saved under the container's name and its size, or null; save gives `size` bytes to fill,
    // or null. Without a store every container starts from its reset state.
    struct StateStore {
        void* (*load)(unsigned name, int global, unsigned* size);
        void* (*save)(unsigned name, int global, unsigned size);
    };
    static void SetStateStore(const StateStore& store);
    static void CheckCityContainersAreDead();

    // Told of every container about to go (from PreDeleteContainer), so that what keeps a pointer into
    // it from another layer (a person riding it) lets go. At most 8; adding one twice keeps one. A
    // pointer kept by one object is a KeptContainer or KeptComponent, which share one hook.
    using GoingFn = void (*)(ComponentContainer* c);
    static void AddGoingHook(GoingFn fn);
    static void RemoveGoingHook(GoingFn fn);

    // Newest first.
    static ComponentContainer* GetFirst() { return mpFirst; }
    // A container built by hand joins the list, as a created one does.
    static void AddContainerForTest(ComponentContainer* c) { Tail(c); }

    // Whether a component of the type "mesh" still waits for its mesh to stream in; set by the
    // renderer that owns that type. Asynchronous creations hold their container back until it
    // answers false.
    static bool (*mpMeshStreaming)(Component* mesh);

  private:
    static ComponentContainer* Make(const Mtx_t* m, Archetype* a, RomInstanceStr* instance,
                                    CityGridInstance* city, int name, ComponentContainer* parent,
                                    int autoDelete, int persistent, unsigned tag);
    static void Tail(ComponentContainer* c);
    static void PersistenceLoad(ComponentContainer* c);
    static void PersistenceSave(ComponentContainer* c);
    static void Delete(ComponentContainer* c);
    static void CompletePending();
    static void DropPending(int i);
    static void ForgetContainer(ComponentContainer* c);

    // A walk over the list; pre-deletion moves its cursors past the container it takes out.
    struct Walk;

    static bool mvCreated;
    static ComponentContainer* mpFirst;
    static Walk* mpWalks; // the innermost walk under way
    static SingleInstance maSingle[kMaxSingleInstances];
    static int mvNumSingle;
    static Mtx_t mvIdentity;
    static PendingCreation maPending[kMaxPending];
    static int mvNumPending;
    static GoingFn maGoingHooks[8];
};
