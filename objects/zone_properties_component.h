// The base of every zone property: a component of a zone's container that says what the zone does
// to a person standing in it. Its Init registers it with the container's zone.
#pragma once
#include "core/components/component.h"

class PersonSim;

class ZonePropertiesComponent : public Component {
  public:
    ZonePropertiesComponent(int name, ComponentContainer* container) : Component(name, container) {}
    void Init() override;
    // Applies the property to the person.
    virtual void UpdatePersonSim(PersonSim* person) = 0;
    // Gives the person back the default of this property kind.
    virtual void SetPersonSimDefaults(PersonSim* person) = 0;
};
