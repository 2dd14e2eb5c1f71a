#include "physics/physical_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/heap.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/stream/ics_str.h"
#include "physics/havok_physics.h"
#include "physics/physical_dynamic_component.h"
#include "physics/physical_property_component.h"
#include "physics/material_properties_component.h"
#include "physics/surface_properties_component.h"

#define PHYSICAL_ROW(field)                                                                                  \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(PhysicalParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aPhysicalComponentStructDesc[5] = {
    PHYSICAL_ROW(isactive),       PHYSICAL_ROW(createmessage),  PHYSICAL_ROW(destroymessage),
    PHYSICAL_ROW(collisionshape), PHYSICAL_ROW(collisionlayer),
};
#undef PHYSICAL_ROW

namespace {
const PhysicalParams kNoParams{};

void PlaceAtContainer(hkpRigidBody* body, const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    Q_t q;
    Q_Mtx(&q, m);
    body->setPositionAndRotation(hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]), HavokPhysics::HavokQ_Q(q));
}
} // namespace

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* container, void* params)
    : PhysicalBaseComponent(name, container),
      mpParams(params ? static_cast<PhysicalParams*>(params) : const_cast<PhysicalParams*>(&kNoParams)) {}

PhysicalComponent::~PhysicalComponent() {
    ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mvFlags & IN_WORLD) ? 1 : 0);
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
}

void PhysicalComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block = static_cast<PhysicalParams*>(_Mem_AllocAlign(sizeof(PhysicalParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    std::memcpy(block, mpParams, sizeof *block);
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
    mpParams = block;
    mvFlags |= OWNS_PARAMS;
    Component_InitStruct(block, first, 5, aPhysicalComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void PhysicalComponent::Init() {
    u32 name = mpParams->collisionshape;
    if (!name && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_IcsName(r);
    if (name) mpIcs = IcsStr::Create(name, 0, 0);
}

void PhysicalComponent::Update(float dt) {
    Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    const bool movable = mpContainer->IsMovable();
    if (!mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = HavokPhysics::Crc32ToCollisionLayer(mpParams->collisionlayer);
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
        mpBody = HavokPhysics::CreateRigidBody(
            mpIcs->GetShape(), mpContainer->GetCompMtx(), layer,
            movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, props, nullptr, nullptr);
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        HavokPhysics::SetObjectSurfaceComponent(
            mpBody, SurfacePropertiesComponent::FromComponentContainer(mpContainer));
    }
    if (!mpBody) return;
    if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
        world->removeEntity(mpBody);
        mvFlags &= ~u32(IN_WORLD);
        return;
    }
    if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
        if (movable) PlaceAtContainer(mpBody, mpContainer);
        world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
        mvFlags |= IN_WORLD;
        return;
    }
    if ((mvFlags & IN_WORLD) && movable) PlaceAtContainer(mpBody, mpContainer);
}

void PhysicalComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mpParams->createmessage)
        mvFlags |= WANTED;
    else if (key == mpParams->destroymessage)
        mvFlags &= ~u32(WANTED);
}

void PhysicalComponent::PersistenceReset() {
    if (mpParams->isactive)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
}

namespace {

class PhysicalComponentFactory : public ComponentFactory {
  public:
    PhysicalComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalComponent::kTypeId), int(sizeof(PhysicalParams)),
                                        aPhysicalComponentStructDesc, 5);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};

PhysicalComponentFactory gPhysicalCompFact;

} // namespace

void PhysicalComponentFactoryForceLink() {}

void PhysicalDynamicComponentFactoryForceLink();

void PhysicsFactoriesForceLink() {
    PhysicalComponentFactoryForceLink();
    PhysicalDynamicComponentFactoryForceLink();
    PhysicalPropertyComponentFactoryForceLink();
    SurfacePropertiesComponentFactoryForceLink();
    MaterialPropertiesComponentFactoryForceLink();
}
