// A component of another container kept by pointer: it is let go (null) when that container goes, so
// a component made later at the same address is never taken for it, nor a freed one read.
#pragma once
#include "core/components/kept_reference.h"

class Component;

class KeptComponent : private KeptReference {
  public:
    // Kept until its container goes (one without a container is kept as given).
    void Set(Component* c);
    Component* Get() const { return static_cast<Component*>(Held()); }
    // The container of the kept component (null once it went).
    ComponentContainer* GetContainer() const { return Owner(); }
};
