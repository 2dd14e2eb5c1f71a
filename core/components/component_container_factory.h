// Factories of special container classes, named by key in archetypes; registered during static
// initialisation and found by key.
#pragma once
#include "host/os/types.h"

struct Mtx_t;
struct Archetype;
class RomInstanceStr;
struct CityGridInstance;
class ComponentContainer;

class ComponentContainerFactory {
  public:
    virtual ComponentContainer* Create(const Mtx_t* m, Archetype* archetype, RomInstanceStr* instance,
                                       CityGridInstance* city, int name, ComponentContainer* parent,
                                       int autoDelete, int persistent, int globalSave, unsigned tag) = 0;
    virtual bool IsModificationAllowed() { return true; }
    virtual ~ComponentContainerFactory() = default;
};
