/*
 * Passes a hit from the container's collision listener on to its breakable component, frame by
 * frame, ahead of the ordinary container update. A factory object at namespace scope hands itself
 * over under its key when the program starts, and its Create builds the container. The two
 * component pointers are looked up in the constructor and may be null, so Update tests both before
 * use.
 */
#include "physics/breakable_collision_container.h"

#include "core/components/component_container_mgr.h"
#include "physics/breakable_component.h"
#include "physics/flock_component.h"
#include "physics/listener_components.h"
#include "physics/vehicle_component.h"

namespace {
BreakableCollisionFactory gtheBreakbleFactory;
} // namespace

void PhysicsListenerFactoriesForceLink();

// Also keeps the other component types of the breakable, vehicle and flock corner linked, with the
// collision listener that breaks objects.
void BreakableCollisionFactoryForceLink() {
    // A call into each of those source files gives the linker a reason to keep it; a library
    // member holding only self-registering objects could otherwise be dropped.
    BreakableComponentFactoryForceLink();
    VehicleComponentFactoryForceLink();
    FlockComponentFactoryForceLink();
    PhysicsListenerFactoriesForceLink();
}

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

// The lookups run after the base constructor, so they find only components that exist by then; one
// added later stays unnoticed.
BreakableCollisionContainer::BreakableCollisionContainer(const Mtx_t* m, Archetype* archetype,
                                                         RomInstanceStr* instance, CityGridInstance* city,
                                                         int name, ComponentContainer* parent, int autoDelete,
                                                         int persistent, int globalSave, unsigned tag)
    : ComponentContainerGeneral(m, archetype, instance, city, name, parent, autoDelete, persistent,
                                globalSave, tag),
      mpBreakable(static_cast<BreakableComponent*>(GetComponentByType(int(kBreakableType)))),
      mpCollisionListener(static_cast<CollisionListenerComponent*>(GetComponentByType(int(kCollisionListenerType)))) {}

BreakableCollisionContainer::~BreakableCollisionContainer() = default;

void BreakableCollisionContainer::Update(float dt) {
    // While the hit flag stays set this asks every frame; only the first break counts.
    if (mpBreakable && mpCollisionListener && mpCollisionListener->WasHit()) {
        // Break copies the vector, so a pointer to this local is enough.
        const V_t hit = mpCollisionListener->HitVector();
        mpBreakable->Break(&hit);
    }
    // Comes after the break, so whatever this update reaches already sees the object broken.
    ComponentContainer::Update(dt);
}
