/*
 * Keeps one rigid body, built from a streamed collision shape, in step with its container. Init
 * requests the shape. Update waits until it is there, builds the body once, and then puts it into
 * or takes it out of the world to match the WANTED flag. After that the pose moves in one
 * direction per call: from container to body by keyframing, or from body to container through
 * WriteBack when DYNAMIC is set. The state shared between calls is mvFlags, where IN_WORLD and
 * ACTION_IN_WORLD must mirror what the Havok world really holds.
 */
#include "physics/physical_dynamic_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "physics/ics_str.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

using namespace DynamicBody;

namespace {
// The lookup key is the CRC of the field's own spelling, so renaming a struct field also changes
// the name its data is found by.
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
    PhysicalDynamicComponentFactory() {
        mbHoldsResting = true;
        ComponentFactoryMgr::PreRegister(this);
    }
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
// Constructed during static initialisation, when it only pre-registers itself; the type id and
// block layout are registered later, in Create.
PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;

void ContainerPose(const ComponentContainer* c, V_t* p, Q_t* q) { RigidBodyPose::OfMtx(c->GetCompMtx(), p, q); }
} // namespace

RigidBodyFactory* PhysicalDynamicComponent::Factory() { return &gPhysicalDynamicCompFact; }

// ---- the component ----------------------------------------------------------------------------------

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params)
    : DynamicBodyComponent(name, container) {
    // Null params leave the zeroes of the member initialiser; otherwise the block is copied and
    // the caller's memory is not kept.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
    DetachBody();
    // Either pointer may still be null here, when no shape was named or the body was not built
    // yet.
    ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mvFlags & IN_WORLD) ? 1 : 0);
}

void PhysicalDynamicComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 9, kDynamicRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void PhysicalDynamicComponent::Init() {
    u32 name = mParams.collisionshape;
    // A zero collisionshape falls back to the placed instance's shape. If that gives 0 too, mpIcs
    // stays null and Update builds no body.
    if (!name && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_IcsName(r);
    if (name) mpIcs = IcsStr::Create(name, 0, 0);
}

void PhysicalDynamicComponent::Update(float dt) {
    if (!(mvFlags & KEEP_CONTAINER_MTX)) Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    // Tried again on each update until the shape has arrived and a body could be made.
    if (!mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer);
        PhysicalPropertyComponent* props = PhysicalPropertyComponent::Named(mpContainer);
        const float mass = props ? props->GetMass() : 1.0f;
        const V_t* in = mpIcs->GetInertia();
        // The stored inertia is multiplied by the mass, so it is per unit of mass: (0.1, 0.2, 0.1)
        // with mass 20 becomes (2, 4, 2).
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
            // Setting IN_WORLD here stops the block further down from adding the body a second
            // time in this same call. The body was just made from the container's matrix, so a
            // pending repose is dropped.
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
        // The container may have moved while the body was out, so the body is placed on it before
        // it enters the world.
        if (mvFlags & REPOSE_ON_ADD) {
            Beam(nullptr);
            mvFlags &= ~u32(REPOSE_ON_ADD);
        }
        if (mpAction && !(mvFlags & ACTION_IN_WORLD)) {
            world->addAction(mpAction);
            mvFlags |= ACTION_IN_WORLD;
        }
        // On this path isdeactivated counts only for a body that is not dynamic; a dynamic one
        // enters awake.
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
        // A keyframed body keeps the velocity it was given, so it must be stopped once it has
        // arrived. FOLLOWING makes that happen once: a moved container sets it, the first update
        // with equal poses stops the body and clears it, and later ones do nothing.
        if (!RigidBodyPose::Same(bp, bq, cp, cq)) {
            RigidBodyPose::KeyFrame(mpBody, cp, cq, dt);
            mvFlags |= FOLLOWING;
        } else if (mvFlags & FOLLOWING) {
            RigidBodyPose::StopBody(mpBody);
            mvFlags &= ~u32(FOLLOWING);
        }
        return;
    }
    WriteBack();
    RigidBody_TraceMove(mpContainer, &mvTraced);
}

// Needs both body and container, which Update has checked. The matrix is rebuilt from rotation and
// position alone.
void PhysicalDynamicComponent::WriteBack() {
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(mpBody, &p, &q);
    Mtx_t m;
    Mtx_QV(&m, &q, &p);
    mpContainer->SetCompMtx(&m);
}

// There is room for one action: a second one, or null, is ignored. Without a world the action is
// only held, and Update adds it when the body goes in.
void PhysicalDynamicComponent::AddAction(hkpAction* action) {
    if (mpAction || !action) return;
    mpAction = action;
    if (hkpWorld* world = HavokPhysics::GetWorld()) {
        world->addAction(action);
        mvFlags |= ACTION_IN_WORLD;
    }
}

// The argument is ignored; the target is the container's current matrix, so set that before
// calling.
void PhysicalDynamicComponent::Beam(const Mtx_t*) {
    if (!mpBody || !mpContainer) return;
    V_t p;
    Q_t q;
    ContainerPose(mpContainer, &p, &q);
    RigidBodyPose::Place(mpBody, p, q);
}

// A call to this empty function makes the linker keep this object file, and with it the global
// factory that registers the type.
void PhysicalDynamicComponentFactoryForceLink() {}
