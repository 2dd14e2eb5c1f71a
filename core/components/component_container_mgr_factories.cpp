// The table of container factories, filled during static initialisation.
#include "core/components/component_container_mgr.h"

#include "host/os/os.h"

namespace {

struct FactoryRow {
    int key;
    ComponentContainerFactory* factory;
};

// Plain zero-initialised storage: no constructor that could run after a factory registered.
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
