// Letting go of the physics objects of a physical component.
#include "core/components/component_container_mgr.h"
#include "core/stream/stream_data_entry.h"
#include "host/physkit/physkit.h"

namespace {
hkpWorld* (*spWorld)() = nullptr;
} // namespace

void ComponentContainerMgr::SetPhysicsWorld(hkpWorld* (*world)()) {
    spWorld = world;
}

// The body leaves the world before its reference is dropped, as removeReference may free it. With
// no world getter, or a null world, only the reference is dropped.
void ComponentContainerMgr::DeletePhysical(hkpRigidBody* body, StreamDataEntry* shapeEntry, int inWorld) {
    if (body) {
        if (inWorld)
            if (hkpWorld* world = spWorld ? spWorld() : nullptr) world->removeEntity(body);
        body->removeReference();
    }
    if (shapeEntry) shapeEntry->Delete(0);
}
