/*
 * Runs a rigid body whose life is spread over updates rather than handled where it is requested.
 * Messages, persistence and direct calls only set or clear a wanted flag and relink the component
 * with its factory; Update compares that flag with whether the body is in the world and does the
 * adding or removing. The body itself is built in Update too, once the collision shape requested
 * by Init is available. After that Update passes the pose both ways: container to body by
 * keyframes, then body to container. The flag word ties these steps together, so its bits must
 * change along with the world state.
 */
#include "physics/physical_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "physics/ics_str.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_dynamic_component.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

// The lookup key is the CRC of the field's own name, so renaming a field in PhysicalParams also
// changes the key its data is found by.
#define PHYSICAL_ROW(field)                                                                                  \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(PhysicalParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aPhysicalComponentStructDesc[5] = {
    PHYSICAL_ROW(isactive),       PHYSICAL_ROW(createmessage),  PHYSICAL_ROW(destroymessage),
    PHYSICAL_ROW(collisionshape), PHYSICAL_ROW(collisionlayer),
};
#undef PHYSICAL_ROW

namespace {
const PhysicalParams kNoParams{};

class PhysicalComponentFactory : public RigidBodyFactory {
  public:
    PhysicalComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        RigidBodyFactory::Create();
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

RigidBodyFactory* PhysicalComponent::Factory() { return &gPhysicalCompFact; }

// The pose gives rows of unit length, so each is multiplied by the length of the container's old
// row to keep its scale. With an old row of (0, 0, 2) the length is 2, and a body row of (1, 0, 0)
// is stored as (2, 0, 0). The old matrix must be read before SetCompMtx replaces it.
void RigidBody_WriteBackScaled(const hkpRigidBody* body, ComponentContainer* container) {
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(body, &p, &q);
    Mtx_t m;
    Mtx_QV(&m, &q, &p);
    const Mtx_t* w = container->GetCompMtx();
    for (int r = 0; r < 3; ++r) {
        const float len = std::sqrt(w->m[r][0] * w->m[r][0] + w->m[r][1] * w->m[r][1] + w->m[r][2] * w->m[r][2]);
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= len;
    }
    container->SetCompMtx(&m);
}

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* container, void* params)
    : RigidBodyComponent(name, container),
      mpParams(params ? static_cast<PhysicalParams*>(params) : const_cast<PhysicalParams*>(&kNoParams)) {}

PhysicalComponent::~PhysicalComponent() {
    // The IN_WORLD bit is passed along, so it has to match the body's real state up to this point.
    ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mvFlags & IN_WORLD) ? 1 : 0);
    // Only a block allocated by LoadParams is freed; the constructor's block belongs to the caller
    // or is the shared default.
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
}

void PhysicalComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block = static_cast<PhysicalParams*>(_Mem_AllocAlign(sizeof(PhysicalParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    // Starts from the current values, and must come before the free below because the old block is
    // the source of the copy.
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

// A fixed body has nothing to follow, so it asks for updates only while a pose refresh is
// outstanding.
bool PhysicalComponent::IsNeedUpdate() const {
    if (mvFlags & POSE_REFRESH) return true;
    return mpContainer && mpContainer->IsMovable();
}

void PhysicalComponent::Update(float dt) {
    Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    const bool movable = mpContainer->IsMovable();
    // Retried on each update until the shape is there; until then the component has no body and
    // the wanted flag simply waits.
    if (!mpBody && mpIcs && mpIcs->GetShape()) {
        const u32 layer = HavokPhysics::Crc32ToCollisionLayer(mpParams->collisionlayer);
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
        mpBody = HavokPhysics::CreateRigidBody(
            mpIcs->GetShape(), mpContainer->GetCompMtx(), layer,
            movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, props, nullptr, nullptr);
        if (!mpBody) return;
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        HavokPhysics::SetObjectSurfaceComponent(mpBody,
                                                SurfacePropertiesComponent::FromComponentContainer(mpContainer));
        // Setting IN_WORLD here also keeps the add branch further down from adding the same body a
        // second time in this update.
        if (mvFlags & WANTED) {
            world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
            mvFlags |= IN_WORLD;
        }
    }
    if (!mpBody) return;
    V_t cp;
    Q_t cq;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &cp, &cq);
    if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
        world->removeEntity(mpBody);
        mvFlags &= ~u32(IN_WORLD);
        return;
    }
    if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
        // The container may have moved while the body was out of the world, so a movable one is
        // placed before it is added.
        if (movable) RigidBodyPose::Place(mpBody, cp, cq);
        world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
        // The motion type was chosen when the body was created, and is set again here in case the
        // container's movability has changed since.
        mpBody->setMotionType(movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED,
                              HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
        mvFlags |= IN_WORLD;
    }
    if (!(mvFlags & IN_WORLD)) return;
    // After a load or reset the container's pose wins: the body is put there at once and the
    // update ends before the write-back.
    if (mvFlags & POSE_REFRESH) {
        if (movable) RigidBodyPose::Place(mpBody, cp, cq);
        mvFlags &= ~u32(POSE_REFRESH);
        return;
    }
    if (!movable) return;
    V_t bp;
    Q_t bq;
    RigidBodyPose::OfBody(mpBody, &bp, &bq);
    if (!RigidBodyPose::Same(bp, bq, cp, cq)) {
        mvFlags |= FOLLOWING;
        // Any difference in pose restarts the one second countdown. With dt at 0.25 and the poses
        // equal from then on, the timer reads 0.75, 0.5, 0.25, 0 and then -0.25, so the body is
        // stopped on the fifth update, as 0 itself is not below zero.
        mfRestTimer = 1.0f;
    } else if (mvFlags & FOLLOWING) {
        mfRestTimer -= dt;
        if (mfRestTimer < 0) {
            // A keyframed body keeps the velocity it was given, so it has to be stopped explicitly
            // once the following ends.
            RigidBodyPose::StopBody(mpBody);
            mvFlags &= ~u32(FOLLOWING);
        }
    }
    if (mvFlags & FOLLOWING) {
        const float dx = bp.x - cp.x, dy = bp.y - cp.y, dz = bp.z - cp.z;
        // Compares squared distance, 100 being 10 units squared. An offset of (6, 8, 0) gives
        // exactly 100 and is still keyframed; (6, 8, 1) gives 101 and jumps.
        if (dx * dx + dy * dy + dz * dz > 100.0f) {
            mpBody->setPosition(hkVector4(cp.x, cp.y, cp.z));
            mpBody->setRotation(HavokPhysics::HavokQ_Q(cq));
        } else {
            RigidBodyPose::KeyFrame(mpBody, cp, cq, dt);
        }
    }
    RigidBody_WriteBackScaled(mpBody, mpContainer);
}

// Changes only the request. Relinking as pending brings the component back to Update, which a
// resting fixed body would otherwise not get.
void PhysicalComponent::SetWanted(bool on) {
    if (on)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    gPhysicalCompFact.Relink(this, RigidBodyFactory::PENDING);
}

void PhysicalComponent::Message(int msg) {
    const u32 key = u32(msg);
    // A message field of 0 means none is set, so a zero message must not match it.
    if (!key) return;
    // If both fields hold the same message, create wins and the message never destroys.
    if (key == mpParams->createmessage)
        SetWanted(true);
    else if (key == mpParams->destroymessage)
        SetWanted(false);
}

void PhysicalComponent::CreatePhysical() { SetWanted(true); }
void PhysicalComponent::DestroyPhysical() { SetWanted(false); }

// Ignores its argument and reads the container's matrix, which must already hold the new pose.
void PhysicalComponent::Beam(const Mtx_t*) {
    if (!mpBody || !mpContainer || !mpContainer->IsMovable()) return;
    V_t p;
    Q_t q;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &p, &q);
    RigidBodyPose::Place(mpBody, p, q);
}

void PhysicalComponent::OnMoveableChanged(bool movable) {
    RigidBody_MovableChanged(&gPhysicalCompFact, this, mpBody, mvFlags & IN_WORLD, movable);
}

// Size, save and load all test HasMessages, so the cursor moves by the same 4 or 0 bytes in each.
// Without messages there is nothing to store, and a load falls back to the reset state from
// isactive.
int PhysicalComponent::PersistenceSize() { return HasMessages() ? 4 : 0; }

void* PhysicalComponent::PersistenceSave(void* cursor) {
    if (!HasMessages()) return cursor;
    WriteBE32(cursor, (mvFlags & WANTED) ? 4u : 0u);
    return static_cast<u8*>(cursor) + 4;
}

void* PhysicalComponent::PersistenceLoad(void* cursor) {
    if (!HasMessages()) {
        PersistenceReset();
        return cursor;
    }
    // Any nonzero word counts as wanted; the save writes 4.
    SetWanted(ReadBE32(cursor) != 0);
    mvFlags |= POSE_REFRESH;
    return static_cast<u8*>(cursor) + 4;
}

void PhysicalComponent::PersistenceReset() {
    SetWanted(mpParams->isactive != 0);
    mvFlags |= POSE_REFRESH;
}

// Empty on purpose: a call to it makes the linker keep this object file, and with it the static
// factory that registers itself in its constructor.
void PhysicalComponentFactoryForceLink() {}

void PhysicalShapeComponentFactoryForceLink();
void PhysicalDynamicShapeComponentFactoryForceLink();
void PhysicsMotionFactoriesForceLink();
void PhysicsJointFactoriesForceLink();
void PhysicsListenerFactoriesForceLink();

void PhysicsFactoriesForceLink() {
    PhysicalComponentFactoryForceLink();
    PhysicalDynamicComponentFactoryForceLink();
    PhysicalShapeComponentFactoryForceLink();
    PhysicalDynamicShapeComponentFactoryForceLink();
    PhysicalPropertyComponentFactoryForceLink();
    SurfacePropertiesComponentFactoryForceLink();
    MaterialPropertiesComponentFactoryForceLink();
    PhysicsMotionFactoriesForceLink();
    PhysicsJointFactoriesForceLink();
    PhysicsListenerFactoriesForceLink();
}
