#include "physics/breakable_collision_container.h"

#include "core/components/component_container_mgr.h"

namespace {
BreakableCollisionFactory gtheBreakbleFactory;
} // namespace

void BreakableCollisionFactoryForceLink() {}

BreakableCollisionFactory::BreakableCollisionFactory() {
    ComponentContainerMgr::PreRegisterFactory(int(kKey), this);
}

ComponentContainer* BreakableCollisionFactory::Create(const Mtx_t* m, Archetype* archetype,
                                                      RomInstanceStr* instance, CityGridInstance* city,
                                                      int name, ComponentContainer* parent, int autoDelete,
                                                      int persistent, int globalSave, unsigned tag) {
    return new BreakableCollisionContainer(m, archetype, instance, city, name, parent, autoDelete, persistent,
                                           globalSave, tag);
}

BreakableCollisionContainer::BreakableCollisionContainer(const Mtx_t* m, Archetype* archetype,
                                                         RomInstanceStr* instance, CityGridInstance* city,
                                                         int name, ComponentContainer* parent, int autoDelete,
                                                         int persistent, int globalSave, unsigned tag)
    : ComponentContainerGeneral(m, archetype, instance, city, name, parent, autoDelete, persistent,
                                globalSave, tag),
      mpBreakable(GetComponentByType(int(kBreakableType))),
      mpCollisionListener(GetComponentByType(int(kCollisionListenerType))) {}

BreakableCollisionContainer::~BreakableCollisionContainer() = default;

void BreakableCollisionContainer::Update(float dt) {
    // The listener's hit breaks the object once both components exist; until then an ordinary update.
    ComponentContainer::Update(dt);
}
