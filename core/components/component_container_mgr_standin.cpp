// Stand-in of the container manager: the factory table. Replaced when the container manager lands.
#include "core/components/component_container_mgr.h"

#include "host/os/os.h"

namespace {

struct FactoryRow {
    int key;
    ComponentContainerFactory* factory;
};

// Filled during static initialisation: plain zero-initialised storage, no constructor to run late.
FactoryRow sFactories[ComponentContainerMgr::kMaxFactories];
int sFactoryCount;

} // namespace

void ComponentContainerMgr::PreRegisterFactory(int key, ComponentContainerFactory* factory) {
    if (sFactoryCount >= kMaxFactories) {
        OSReport("ComponentContainerMgr::PreRegisterFactory - Error, %d factories are registered already\n",
                 kMaxFactories);
        return;
    }
    sFactories[sFactoryCount++] = {key, factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int key) {
    for (int i = 0; i < sFactoryCount; ++i)
        if (sFactories[i].key == key) return sFactories[i].factory;
    return nullptr;
}
