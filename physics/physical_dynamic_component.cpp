#include "physics/physical_dynamic_component.h"

#include <cstddef>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/components/component_struct.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/stream/ics_str.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

namespace {

#define DYNAMIC_ROW(field)                                                                                   \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(PhysicalDynamicParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kDynamicRows[3] = {DYNAMIC_ROW(isactive), DYNAMIC_ROW(collisionshape),
                                                  DYNAMIC_ROW(collisionlayer)};
#undef DYNAMIC_ROW

void PlaceBody(hkpRigidBody* body, const Mtx_t* m) {
    Q_t q;
    Q_Mtx(&q, m);
    body->setPositionAndRotation(hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]), HavokPhysics::HavokQ_Q(q));
    body->setLinearVelocity(hkVector4(0, 0, 0));
    body->setAngularVelocity(hkVector4(0, 0, 0));
}

} // namespace

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* container, void* params)
    : PhysicalBaseComponent(name, container) {
    if (params) mParams = *static_cast<const PhysicalDynamicParams*>(params);
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
    ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, mbInWorld ? 1 : 0);
}

void PhysicalDynamicComponent::Init() {
    u32 name = mParams.collisionshape;
    if (!name && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_IcsName(r);
    if (name) mpIcs = IcsStr::Create(name, 0, 0);
    if (mpContainer) mpContainer->EnableMovable();
}

void PhysicalDynamicComponent::Update(float dt) {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (mpContainer && world && !mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = mParams.collisionlayer ? HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer)
                                                 : u32(LAYER_DYNAMIC);
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
        mpBody = HavokPhysics::CreateRigidBody(mpIcs->GetShape(), mpContainer->GetCompMtx(),
                                               HavokPhysics::GetCollisionFilter(layer, 0),
                                               hkpMotion::MOTION_DYNAMIC, props, nullptr, nullptr);
        // Held where it stands until its owner makes it dynamic.
        if (mpBody && !mbDynamic) mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        if (mpBody) {
            HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
            HavokPhysics::SetObjectComponent(mpBody, this);
            HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
            HavokPhysics::SetObjectSurfaceComponent(
                mpBody, SurfacePropertiesComponent::FromComponentContainer(mpContainer));
            world->addEntity(mpBody);
            mbInWorld = true;
        }
    }
    // The object follows its body.
    if (mpBody && mbInWorld && mpContainer) {
        const hkTransform& t = mpBody->getTransform();
        Mtx_t m = *mpContainer->GetLocalMtx();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] = t.getRotation()(c, r);
        for (int c = 0; c < 3; ++c)
            m.m[3][c] = t.getTranslation()(c);
        mpContainer->SetLocalMtx(&m);
        mpContainer->ClearMtxSetFlag();
    }
    Component::Update(dt);
}

void PhysicalDynamicComponent::SetDynamic(int dynamic) {
    mbDynamic = dynamic != 0;
    if (!mpBody) return;
    mpBody->setLinearVelocity(hkVector4(0, 0, 0));
    mpBody->setAngularVelocity(hkVector4(0, 0, 0));
    mpBody->setMotionType(mbDynamic ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED);
}

void PhysicalDynamicComponent::HandlePersistanceFlags(u32, const Mtx_t* mtx) {
    if (mpBody && mtx) PlaceBody(mpBody, mtx);
}

void PhysicalDynamicComponent::PersistenceReset() {
    if (mpBody && mpContainer) PlaceBody(mpBody, mpContainer->GetLocalMtx());
}

namespace {

class PhysicalDynamicComponentFactory : public ComponentFactory {
  public:
    PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalDynamicComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalDynamicComponent::kTypeId),
                                        int(sizeof(PhysicalDynamicParams)), kDynamicRows, 3);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalDynamicComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};

PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;

} // namespace

void PhysicalDynamicComponentFactoryForceLink() {}
