// The gate through which the city turns the placed instances of its cells into containers.
#pragma once

struct CityGridInstance;
class RomInstanceStr;
class ComponentContainer;

class FactoryMgr {
  public:
    // The check asked for the mission key of each placed instance before its object is made (the
    // mission manager's IsObjectActive); null for none.
    static void RegisterActiveCB(int (*active)(unsigned missionKey));
    static bool HasActiveCB();
    // The container of a city object: from the archetype its record names, else a default archetype
    // chosen by its kind; null for an inactive instance, a kind without an object or an unknown
    // archetype. The caller (the city) owns the first lock.
    static ComponentContainer* CreateObj(RomInstanceStr* instance, CityGridInstance* city, unsigned tag);
};
