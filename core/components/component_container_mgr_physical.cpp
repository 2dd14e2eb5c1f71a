// Letting go of the physics objects of a physical component.
#include "core/components/component_container_mgr.h"
#include "core/stream/ics_str.h"
#include "physics/havok_physics.h"

void ComponentContainerMgr::DeletePhysical(hkpRigidBody* body, IcsStr* shapeEntry, int inWorld) {
    if (body) {
        if (inWorld)
            if (hkpWorld* world = HavokPhysics::GetWorld()) world->removeEntity(body);
        body->removeReference();
    }
    if (shapeEntry) shapeEntry->Delete(0);
}
