// Container manager. Stand-in with the final entry points that archetypes and containers call,
// until the container manager lands: the table of container factories, making containers from an
// archetype or an instance (without the persistence store and the city), pre-deletion and the list
// of containers.
#pragma once
#include "core/components/component_container_factory.h"

struct Mtx_t;
struct Archetype;
struct CityGridInstance;
class RomInstanceStr;
class ComponentContainer;

class ComponentContainerMgr {
  public:
    static constexpr int kMaxFactories = 64;

    // During static initialisation: at most 64 factories; further ones are ignored with a report.
    static void PreRegisterFactory(int key, ComponentContainerFactory* factory);
    // The factory registered under the key, or null.
    static ComponentContainerFactory* FindFactory(int key);

    // From an archetype key; null when there is no such archetype. The caller owns the first lock.
    static ComponentContainer* CreateContainer(const Mtx_t* m, int archetype, int autoDelete, int name,
                                               int persistOK, ComponentContainer* parent);
    // From a world instance at its own placement (city objects and child instances): the archetype is
    // `archetype` when nonzero, else the record's. Only the lock count is raised.
    static ComponentContainer* CreateContainer(RomInstanceStr* instance, CityGridInstance* city,
                                               int autoDelete, int persistOK, ComponentContainer* parent,
                                               unsigned tag, int archetype);
    // Once per container: children deleted or detached, PreDelete, out of the list.
    static void PreDeleteContainer(ComponentContainer* c);
    // The whole subtree regardless of locks, children first.
    static void DestroyContainer(ComponentContainer* c);
    // Newest first.
    static ComponentContainer* GetFirst();
};
