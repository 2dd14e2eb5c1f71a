#include "physics/physical_dynamic_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/stream/ics_str.h"
#include "host/os/os.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

namespace {
constexpr float kTraceStep = 0.5f; // a simulated object is reported each time it has moved this far
#define DYN_ROW(field)                                                                                       \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(PhysicalDynamicParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kDynamicRows[9] = {
    DYN_ROW(isactive),       DYN_ROW(dynamic),           DYN_ROW(sleeping),
    DYN_ROW(createmessage),  DYN_ROW(destroymessage),    DYN_ROW(dynamicmessage),
    DYN_ROW(nondynamicmessage), DYN_ROW(collisionshape), DYN_ROW(collisionlayer),
};
#undef DYN_ROW

void PlaceAtContainer(hkpRigidBody* body, const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    Q_t q;
    Q_Mtx(&q, m);
    body->setPositionAndRotation(hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]), HavokPhysics::HavokQ_Q(q));
}

// The container takes the body's pose (a top-level object: its local matrix is its world one).
void FollowBody(const hkpRigidBody* body, ComponentContainer* c) {
    const hkTransform t = body->getTransform();
    Mtx_t m;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m.m[r][k] = t.getRotation()(k, r);
    for (int k = 0; k < 3; ++k)
        m.m[3][k] = t.getTranslation()(k);
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
    m.m[3][3] = 1;
    c->SetCompMtx(&m);
    if (!c->GetParent()) c->SetLocalMtx(&m);
}
} // namespace

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params)
    : PhysicalBaseComponent(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
    ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mvFlags & IN_WORLD) ? 1 : 0);
}

void PhysicalDynamicComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 9, kDynamicRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void PhysicalDynamicComponent::Init() {
    u32 name = mParams.collisionshape;
    if (!name && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_IcsName(r);
    if (name) mpIcs = IcsStr::Create(name, 0, 0);
}

void PhysicalDynamicComponent::SetDynamic(int on) {
    if (on)
        mvFlags |= DYNAMIC;
    else
        mvFlags &= ~u32(DYNAMIC);
    if (mpBody)
        mpBody->setMotionType(on ? hkpMotion::MOTION_BOX_INERTIA : hkpMotion::MOTION_KEYFRAMED,
                              HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
}

void PhysicalDynamicComponent::Update(float dt) {
    Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    if (!mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = mParams.collisionlayer ? HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer)
                                                 : u32(LAYER_DYNAMIC);
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
        mpBody = HavokPhysics::CreateRigidBody(mpIcs->GetShape(), mpContainer->GetCompMtx(), layer,
                                               hkpMotion::MOTION_BOX_INERTIA, props, nullptr, nullptr);
        if (!mpBody) return;
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        HavokPhysics::SetObjectSurfaceComponent(mpBody,
                                                SurfacePropertiesComponent::FromComponentContainer(mpContainer));
        mpContainer->EnableMovable();
        const Mtx_t* m = mpContainer->GetCompMtx();
        mvTraced = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        if (!(mvFlags & DYNAMIC)) mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    }
    if (!mpBody) return;
    if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
        world->removeEntity(mpBody);
        mvFlags &= ~u32(IN_WORLD);
        return;
    }
    if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
        PlaceAtContainer(mpBody, mpContainer);
        world->addEntity(mpBody, mParams.sleeping ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                  : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        mvFlags |= IN_WORLD;
        return;
    }
    if (!(mvFlags & IN_WORLD)) return;
    if (mvFlags & DYNAMIC) {
        FollowBody(mpBody, mpContainer);
        const Mtx_t* m = mpContainer->GetCompMtx();
        const float dx = m->m[3][0] - mvTraced.x, dy = m->m[3][1] - mvTraced.y, dz = m->m[3][2] - mvTraced.z;
        if (dx * dx + dy * dy + dz * dz > kTraceStep * kTraceStep) {
            mvTraced = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
            OSHost_Trace("physics: %08x moves to %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()),
                         double(mvTraced.x), double(mvTraced.y), double(mvTraced.z));
        }
    } else
        PlaceAtContainer(mpBody, mpContainer);
}

void PhysicalDynamicComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.createmessage)
        mvFlags |= WANTED;
    else if (key == mParams.destroymessage)
        mvFlags &= ~u32(WANTED);
    if (key == mParams.dynamicmessage) {
        SetDynamic(1);
        if (mpBody) mpBody->activate();
    } else if (key == mParams.nondynamicmessage)
        SetDynamic(0);
}

void PhysicalDynamicComponent::HandlePersistanceFlags(u32, const Mtx_t* mtx) {
    if (!mpBody || !mtx) return;
    Q_t q;
    Q_Mtx(&q, mtx);
    mpBody->setPositionAndRotation(hkVector4(mtx->m[3][0], mtx->m[3][1], mtx->m[3][2]), HavokPhysics::HavokQ_Q(q));
    mpBody->setLinearVelocity(hkVector4(0, 0, 0));
    mpBody->setAngularVelocity(hkVector4(0, 0, 0));
}

void PhysicalDynamicComponent::PersistenceReset() {
    if (mParams.isactive)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    SetDynamic(mParams.dynamic ? 1 : 0);
}

namespace {
class PhysicalDynamicComponentFactory : public ComponentFactory {
  public:
    PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalDynamicComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalDynamicComponent::kTypeId), int(sizeof(PhysicalDynamicParams)),
                                        kDynamicRows, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalDynamicComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};
PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;
} // namespace

void PhysicalDynamicComponentFactoryForceLink() {}
