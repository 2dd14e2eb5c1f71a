#include "physics/physical_dynamic_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "core/stream/ics_str.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

using namespace DynamicBody;

namespace {
#define DYN_ROW(field)                                                                                       \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(PhysicalDynamicParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kDynamicRows[9] = {
    DYN_ROW(isactive),          DYN_ROW(isdynamic),      DYN_ROW(isdeactivated),
    DYN_ROW(createmessage),     DYN_ROW(destroymessage), DYN_ROW(dynamicmessage),
    DYN_ROW(nondynamicmessage), DYN_ROW(collisionshape), DYN_ROW(collisionlayer),
};
#undef DYN_ROW

class PhysicalDynamicComponentFactory : public RigidBodyFactory {
  public:
    PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        RigidBodyFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalDynamicComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalDynamicComponent::kTypeId),
                                        int(sizeof(PhysicalDynamicParams)), kDynamicRows, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalDynamicComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};
PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;

void ContainerPose(const ComponentContainer* c, V_t* p, Q_t* q) { RigidBodyPose::OfMtx(c->GetCompMtx(), p, q); }
} // namespace

RigidBodyFactory* PhysicalDynamicComponent::Factory() { return &gPhysicalDynamicCompFact; }

// ---- the saved record -------------------------------------------------------------------------------

void DynamicBody_Save(void* cursor, const hkpRigidBody* body, u32 flags, bool withPose) {
    auto* out = static_cast<u8*>(cursor);
    out[28] = (flags & WANTED) ? 1 : 0;
    out[29] = (flags & DYNAMIC) ? 1 : 0;
    out[30] = withPose ? 1 : 0;
    if (!withPose || !body) return;
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(body, &p, &q);
    const float f[7] = {q.x, q.y, q.z, q.w, p.x, p.y, p.z};
    for (int i = 0; i < 7; ++i)
        WriteBEF32(out + 4 * i, f[i]);
}

void DynamicBody_Read(const void* cursor, bool* wanted, int* dynamic, bool* posed, Mtx_t* pose) {
    const auto* in = static_cast<const u8*>(cursor);
    float f[7];
    for (int i = 0; i < 7; ++i)
        f[i] = ReadBEF32(in + 4 * i);
    *wanted = in[28] != 0;
    *dynamic = int(s8(in[29]));
    bool finite = true;
    for (float v : f)
        finite = finite && v == v && v - v == 0;
    *posed = in[30] != 0 && finite;
    if (in[30] && !finite) OSReport("physicaldynamic: the saved pose is not a pose; the object starts where it stands\n");
    Q_t q{f[0], f[1], f[2], f[3]};
    const V_t p{{f[4], f[5], f[6]}};
    if (*posed) {
        Q_Norm(&q);
        Mtx_QV(pose, &q, &p);
    }
}

// ---- the component ----------------------------------------------------------------------------------

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params)
    : RigidBodyComponent(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
    if (mpContainer) mpContainer->EnableOcclusion(1);
    if (mpBody) mpBody->removeEntityActivationListener(this);
    if (hkpWorld* world = HavokPhysics::GetWorld(); world && (mvFlags & ACTION_IN_WORLD) && mpAction)
        world->removeAction(mpAction);
    if (mpAction) mpAction->removeReference();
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

bool PhysicalDynamicComponent::IsAtRest() const {
    return mpBody && (mvFlags & IN_WORLD) && (mvFlags & DYNAMIC) && (mvFlags & WANTED) &&
           !(mvFlags & KEEP_CONTAINER_MTX) && !mpBody->isActive();
}

void PhysicalDynamicComponent::Relink() { gPhysicalDynamicCompFact.Relink(this, RigidBodyFactory::PENDING); }

void PhysicalDynamicComponent::entityActivatedCallback(hkpEntity*) {
    gPhysicalDynamicCompFact.Wake(this);
}

void PhysicalDynamicComponent::TakeOut() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!world || !mpBody || !(mvFlags & IN_WORLD)) return;
    if ((mvFlags & ACTION_IN_WORLD) && mpAction) world->removeAction(mpAction);
    mvFlags &= ~u32(ACTION_IN_WORLD);
    world->removeEntity(mpBody);
    mvFlags &= ~u32(IN_WORLD);
}

void PhysicalDynamicComponent::Update(float dt) {
    if (!(mvFlags & KEEP_CONTAINER_MTX)) Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    if (!mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer);
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByName(int(Cinder::Crc32("physicalproperty").Value())));
        const float mass = props ? props->GetMass() : 1.0f;
        const V_t* in = mpIcs->GetInertia();
        const V_t inertia{{in->x * mass, in->y * mass, in->z * mass}};
        mpBody = HavokPhysics::CreateRigidBody(mpIcs->GetShape(), mpContainer->GetCompMtx(), layer,
                                               hkpMotion::MOTION_BOX_INERTIA, props, &inertia,
                                               mpIcs->GetCenterOfMass());
        if (!mpBody) return;
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        mvFlags &= ~u32(KEEP_CONTAINER_MTX);
        HavokPhysics::SetObjectSurfaceComponent(mpBody,
                                                SurfacePropertiesComponent::FromComponentContainer(mpContainer));
        mpBody->addEntityActivationListener(this);
        mvTraced = V_t{{mpContainer->GetCompMtx()->m[3][0], mpContainer->GetCompMtx()->m[3][1],
                        mpContainer->GetCompMtx()->m[3][2]}};
        if (mvFlags & WANTED) {
            if (mpAction && !(mvFlags & ACTION_IN_WORLD)) {
                world->addAction(mpAction);
                mvFlags |= ACTION_IN_WORLD;
            }
            mvFlags |= IN_WORLD;
            mvFlags &= ~u32(REPOSE_ON_ADD);
            world->addEntity(mpBody, mParams.isdeactivated ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                           : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        }
        mpContainer->EnableMovable();
        if (!(mvFlags & DYNAMIC))
            mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                                  HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    }
    if (!mpBody) return;
    if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
        TakeOut();
    } else if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
        if (mvFlags & REPOSE_ON_ADD) {
            Beam(nullptr);
            mvFlags &= ~u32(REPOSE_ON_ADD);
        }
        if (mpAction && !(mvFlags & ACTION_IN_WORLD)) {
            world->addAction(mpAction);
            mvFlags |= ACTION_IN_WORLD;
        }
        world->addEntity(mpBody, (mParams.isdeactivated && !(mvFlags & DYNAMIC)) ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                                 : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        mvFlags |= IN_WORLD;
    }
    if (!(mvFlags & IN_WORLD)) return;
    if (!(mvFlags & DYNAMIC)) {
        V_t cp, bp;
        Q_t cq, bq;
        ContainerPose(mpContainer, &cp, &cq);
        RigidBodyPose::OfBody(mpBody, &bp, &bq);
        if (!RigidBodyPose::Same(bp, bq, cp, cq)) {
            RigidBodyPose::KeyFrame(mpBody, cp, cq, dt);
            mvFlags |= FOLLOWING;
        } else if (mvFlags & FOLLOWING) {
            RigidBodyPose::StopBody(mpBody);
            mvFlags &= ~u32(FOLLOWING);
        }
        return;
    }
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(mpBody, &p, &q);
    Mtx_t m;
    Mtx_QV(&m, &q, &p);
    mpContainer->SetCompMtx(&m);
    RigidBody_TraceMove(mpContainer, &mvTraced);
}

void PhysicalDynamicComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.createmessage)
        CreatePhysical();
    else if (key == mParams.destroymessage)
        DestroyPhysical();
    if (key == mParams.dynamicmessage)
        ActivateDynamic();
    else if (key == mParams.nondynamicmessage)
        SetDynamic(0);
}

void PhysicalDynamicComponent::CreatePhysical() {
    mvFlags |= WANTED;
    Relink();
}

void PhysicalDynamicComponent::DestroyPhysical() {
    mvFlags &= ~u32(WANTED);
    Relink();
}

void PhysicalDynamicComponent::ActivateDynamic() {
    SetDynamic(1);
    if (mpBody) mpBody->activate();
    Relink();
}

void PhysicalDynamicComponent::SetDynamic(int on) {
    Relink();
    if ((on != 0) == ((mvFlags & DYNAMIC) != 0)) return;
    if (on)
        mvFlags |= DYNAMIC;
    else
        mvFlags &= ~u32(DYNAMIC);
    if (mpContainer) mpContainer->EnableOcclusion(on ? 0 : 1);
    if (!mpBody) return;
    mpBody->setMotionType(on ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED,
                          HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    if ((mvFlags & IN_WORLD) && !on) TakeOut();
    if (!(mvFlags & IN_WORLD)) mvFlags |= REPOSE_ON_ADD; // one in the world keeps its pose
}

void PhysicalDynamicComponent::AddAction(hkpAction* action) {
    if (mpAction || !action) return;
    mpAction = action;
    if (hkpWorld* world = HavokPhysics::GetWorld()) {
        world->addAction(action);
        mvFlags |= ACTION_IN_WORLD;
    }
}

void PhysicalDynamicComponent::RemoveAction() {
    if (!(mvFlags & ACTION_IN_WORLD)) return;
    if (hkpWorld* world = HavokPhysics::GetWorld(); world && mpAction) world->removeAction(mpAction);
    mvFlags &= ~u32(ACTION_IN_WORLD);
    if (mpAction) mpAction->removeReference();
    mpAction = nullptr;
}

void PhysicalDynamicComponent::Beam(const Mtx_t*) {
    if (!mpBody || !mpContainer) return;
    V_t p;
    Q_t q;
    ContainerPose(mpContainer, &p, &q);
    RigidBodyPose::Place(mpBody, p, q);
}

void PhysicalDynamicComponent::HandlePersistanceFlags(int hasPose, const Mtx_t* pose) {
    Relink();
    if (mpBody) RigidBodyPose::StopBody(mpBody);
    TakeOut();
    if (mpBody && hasPose && pose) {
        V_t p;
        Q_t q;
        RigidBodyPose::OfMtx(pose, &p, &q);
        RigidBodyPose::Place(mpBody, p, q);
        return;
    }
    mvFlags |= REPOSE_ON_ADD;
    if (hasPose && pose && mpContainer) {
        mvFlags |= KEEP_CONTAINER_MTX;
        mpContainer->SetCompMtx(pose);
    }
}

void* PhysicalDynamicComponent::PersistenceSave(void* cursor) {
    DynamicBody_Save(cursor, mpBody, mvFlags, mpBody && (mvFlags & DYNAMIC) && !(mvFlags & REPOSE_ON_ADD));
    return static_cast<u8*>(cursor) + kRecordSize;
}

void* PhysicalDynamicComponent::PersistenceLoad(void* cursor) {
    bool wanted, posed;
    int dynamic;
    Mtx_t pose;
    DynamicBody_Read(cursor, &wanted, &dynamic, &posed, &pose);
    if (wanted)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    SetDynamic(dynamic);
    HandlePersistanceFlags(posed && (mvFlags & DYNAMIC), posed ? &pose : nullptr);
    return static_cast<u8*>(cursor) + kRecordSize;
}

void PhysicalDynamicComponent::PersistenceReset() {
    if (mParams.isactive)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    SetDynamic(mParams.isdynamic ? 1 : 0);
    if (mpBody) RigidBodyPose::StopBody(mpBody);
    TakeOut();
    mvFlags |= REPOSE_ON_ADD;
    Relink();
}

void PhysicalDynamicComponentFactoryForceLink() {}
