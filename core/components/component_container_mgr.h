// Container manager. Stand-in with the final entry points that archetypes and containers call,
// until the container manager lands: the table of container factories is real.
#pragma once
#include "core/components/component_container_factory.h"

class ComponentContainerMgr {
  public:
    static constexpr int kMaxFactories = 64;

    // During static initialisation: at most 64 factories; further ones are ignored with a report.
    static void PreRegisterFactory(int key, ComponentContainerFactory* factory);
    // The factory registered under the key, or null.
    static ComponentContainerFactory* FindFactory(int key);
};
