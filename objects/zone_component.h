// A zone: a box-shaped volume whose container's other components say what it does to a person
// standing in it. Its phantom carries the property kZoneProperty (the component) so that the shared
// listener can tell the persons' zone lists which zones they entered and left.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class PersonSim;

class ZoneComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("zone");
    static constexpr u32 kZoneProperty = 0x4F8268AAu;

    ZoneComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    // The zone's size: lists order their zones by it, the smallest applied first.
    float GetSize() const;
    // Applies the zone's properties whose kinds are not yet in the table, and records them.
    void UpdatePersonSim(PersonSim* person, int* appliedTypes, int* appliedCount, int maxTypes);
    // Gives back the defaults of the zone's property kinds that are not in the table.
    void SetPersonSimDefaults(PersonSim* person, int* appliedTypes, int appliedCount);
};
