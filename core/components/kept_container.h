// A container kept by pointer by something that does not own it: let go (null) when the container goes
// (deleted by its owner, the world's teardown or a data file's unload), so a container made later at
// the same address is never taken for it, nor a freed one read.
#pragma once
#include "core/components/kept_reference.h"

class KeptContainer : private KeptReference {
  public:
    KeptContainer() = default;
    KeptContainer(ComponentContainer* c) { Set(c); }

    void Set(ComponentContainer* c) { Keep(c, c); }
    ComponentContainer* Get() const { return Owner(); }

    KeptContainer& operator=(ComponentContainer* c) {
        Set(c);
        return *this;
    }
    operator ComponentContainer*() const { return Get(); }
    ComponentContainer* operator->() const { return Get(); }
};
