/*
 * Gives a container a solid that follows it, as a rigid body or, with PHANTOM set, as a phantom
 * that objects can overlap. Messages and persistence only change WANTED and POSE_REFRESH; Update
 * then creates the object, adds or removes it, and moves it. A movable container gets a keyframed
 * body and any other a fixed one. The parameter block is borrowed until LoadParams replaces it
 * with an owned copy. The same file holds PhysicalShape_Create, which picks the solid from the
 * sizes and can also compute its mass properties.
 */
#include "physics/physical_shape_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/heap.h"
#include "physics/havok_physics.h"
#include "physics/physical_component.h"
#include "physics/physical_property_component.h"
#include "physics/surface_properties_component.h"

namespace {
// The first three rows set single bits in the shared flags word; the others fill a field each.
const ComponentStructDescEntry kShapeRows[9] = {
    {Cinder::Crc32("isactive"), CFT_FLAG, offsetof(PhysicalShapeParams, flags), PhysicalShapeComponent::ACTIVE,
     nullptr, 0},
    {Cinder::Crc32("isphantom"), CFT_FLAG, offsetof(PhysicalShapeParams, flags), PhysicalShapeComponent::PHANTOM,
     nullptr, 0},
    {Cinder::Crc32("isbox"), CFT_FLAG, offsetof(PhysicalShapeParams, flags), PhysicalShapeComponent::BOX, nullptr,
     0},
    {Cinder::Crc32("createmessage"), CFT_WORD, offsetof(PhysicalShapeParams, createmessage), 0, nullptr, 0},
    {Cinder::Crc32("destroymessage"), CFT_WORD, offsetof(PhysicalShapeParams, destroymessage), 0, nullptr, 0},
    {Cinder::Crc32("width"), CFT_FLOAT, offsetof(PhysicalShapeParams, width), 0, nullptr, 0},
    {Cinder::Crc32("height"), CFT_FLOAT, offsetof(PhysicalShapeParams, height), 0, nullptr, 0},
    {Cinder::Crc32("depth"), CFT_FLOAT, offsetof(PhysicalShapeParams, depth), 0, nullptr, 0},
    {Cinder::Crc32("collisionlayer"), CFT_WORD, offsetof(PhysicalShapeParams, collisionlayer), 0, nullptr, 0},
};
// Stands in for null params and is shared by such components, so it must not be written to.
// LoadParams respects this by filling a fresh copy.
const PhysicalShapeParams kNoParams{};

// The inert callback shape inside a shape phantom.
class PhantomCallbackShape : public hkpPhantomCallbackShape {
  public:
    void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override {}
    void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override {}
};

class PhysicalShapeComponentFactory : public RigidBodyFactory {
  public:
    PhysicalShapeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        RigidBodyFactory::Create();
        ComponentFactoryMgr::Register(int(PhysicalShapeComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(PhysicalShapeComponent::kTypeId), int(sizeof(PhysicalShapeParams)),
                                        kShapeRows, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalShapeComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};
PhysicalShapeComponentFactory gPhysicalShapeCompFact;
} // namespace

RigidBodyFactory* PhysicalShapeComponent::Factory() { return &gPhysicalShapeCompFact; }

// Returns a new shape whose single reference belongs to the caller. Mass properties are computed
// only when asked for; with a null pointer the mass has no effect.
hkpShape* PhysicalShape_Create(bool box, float width, float height, float depth, float mass,
                               hkpMassProperties* massProperties) {
    if (box) {
        // The sizes are half extents: width 1, height 0.5 and depth 2 make a box of 2 by 1 by 4.
        // That is why a box is lifted by its full height to stand on its origin.
        const hkVector4 half(width, height, depth, 0);
        if (massProperties) hkpInertiaTensorComputer::computeBoxVolumeMassProperties(half, mass, *massProperties);
        return new hkpBoxShape(half, hkConvexShapeDefaultRadius);
    }
    if (height != 0) {
        // Any height other than exactly 0 makes a capsule along z with width as its radius. Height
        // 2 and width 0.5 put the ends at z 1 and -1, for a total length of 3.
        const hkVector4 a(0, 0, height / 2), b(0, 0, -height / 2);
        if (massProperties)
            hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(a, b, width, mass, *massProperties);
        return new hkpCapsuleShape(a, b, width);
    }
    if (massProperties) hkpInertiaTensorComputer::computeSphereVolumeMassProperties(width, mass, *massProperties);
    return new hkpSphereShape(width);
}

// The block is not copied, so the caller's memory must stay valid until LoadParams or the
// destructor has run.
PhysicalShapeComponent::PhysicalShapeComponent(int name, ComponentContainer* container, void* params)
    : RigidBodyComponent(name, container),
      mpParams(params ? static_cast<PhysicalShapeParams*>(params) : const_cast<PhysicalShapeParams*>(&kNoParams)) {}

PhysicalShapeComponent::~PhysicalShapeComponent() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (mpPhantom) {
        // Leaves the world before the component's reference is dropped, and only if it was added.
        if (world && (mvFlags & IN_WORLD)) world->removePhantom(mpPhantom);
        mpPhantom->removeReference();
    }
    if (mpBody) {
        if (world && (mvFlags & IN_WORLD)) world->removeEntity(mpBody);
        mpBody->removeReference();
    }
    // Freed only when LoadParams allocated it; a borrowed block belongs to someone else.
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
}

hkpPhantom* PhysicalShapeComponent::GetPhantom() const { return mpPhantom; }

void PhysicalShapeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    auto* block = static_cast<PhysicalShapeParams*>(_Mem_AllocAlign(sizeof(PhysicalShapeParams), ALIGN_8));
    // A failed allocation keeps the old parameters in use.
    if (!block) return;
    // Copies the current values before freeing, because on a second load mpParams is the very
    // block being freed.
    std::memcpy(block, mpParams, sizeof *block);
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
    mpParams = block;
    mvFlags |= OWNS_PARAMS;
    Component_InitStruct(block, first, 9, kShapeRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

hkpShape* PhysicalShapeComponent::CreateShape() const {
    return PhysicalShape_Create(IsBox(), mpParams->width, mpParams->height, mpParams->depth, 1.0f, nullptr);
}

V_t PhysicalShapeComponent::PlacementPoint() const {
    const Mtx_t* m = mpContainer->GetCompMtx();
    V_t p{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    // The lift is along world y: a box of height 0.5 on an origin at y 2 gets its centre at 2.5.
    if (IsBox()) p.y += mpParams->height;
    return p;
}

void PhysicalShapeComponent::GetRigidBodyPosition(V_t& out) const {
    if (!mpBody) return;
    const hkVector4 p = mpBody->getPosition();
    out = V_t{{p(0), p(1), p(2)}};
    // The body sits at the box's centre; this steps back to the container's origin along the y
    // axis in row 1.
    if (IsBox() && mpContainer) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        out.x -= mpParams->height * m->m[1][0];
        out.y -= mpParams->height * m->m[1][1];
        out.z -= mpParams->height * m->m[1][2];
    }
}

// Concerns the pose only: a movable container has to be followed, while any other needs just one
// pass after a refresh. Changes of WANTED go through the relink in SetWanted.
bool PhysicalShapeComponent::IsNeedUpdate() const {
    if (mvFlags & POSE_REFRESH) return true;
    return mpContainer && mpContainer->IsMovable();
}

void PhysicalShapeComponent::Beam(const Mtx_t*) {
    // A container that is not movable has a fixed body, which stays where it was created.
    if (!mpContainer || !mpContainer->IsMovable()) return;
    V_t cp;
    Q_t cq;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &cp, &cq);
    const V_t at = PlacementPoint();
    if (mpBody)
        RigidBodyPose::Place(mpBody, at, cq);
    else if (mpPhantom)
        mpPhantom->setTransform(hkTransform(HavokPhysics::HavokQ_Q(cq), hkVector4(at.x, at.y, at.z)));
}

void PhysicalShapeComponent::Update(float dt) {
    Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    const bool movable = mpContainer->IsMovable();
    V_t cp;
    Q_t cq;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &cp, &cq);
    const u32 layer = HavokPhysics::Crc32ToCollisionLayer(mpParams->collisionlayer);
    if ((mpParams->flags & PHANTOM) && !mpPhantom) {
        hkpShape* shape = CreateShape();
        const V_t at = PlacementPoint();
        auto* callback = new PhantomCallbackShape();
        auto* bv = new hkpBvShape(shape, callback);
        // The bounding shape holds its own reference to the callback, so the local one is dropped.
        // The same goes for shape and bv below, once the phantom exists.
        callback->removeReference();
        mpPhantom = new hkpSimpleShapePhantom(
            bv, hkTransform(HavokPhysics::HavokQ_Q(cq), hkVector4(at.x, at.y, at.z)), layer);
        HavokPhysics::SetObjectName(mpPhantom, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpPhantom, this);
        if (mvFlags & WANTED) {
            world->addPhantom(mpPhantom);
            mvFlags |= IN_WORLD;
        }
        shape->removeReference();
        bv->removeReference();
    } else if (!(mpParams->flags & PHANTOM) && !mpBody) {
        hkpShape* shape = CreateShape();
        // Searched by type, whereas the dynamic components search by name; null means default
        // properties.
        auto* props = static_cast<PhysicalPropertyComponent*>(
            mpContainer->GetComponentByType(int(PhysicalPropertyComponent::kTypeId)));
        Mtx_t m = *mpContainer->GetCompMtx();
        const V_t at = PlacementPoint();
        // Only the copy is lifted to the placement point; the container's matrix stays as it is.
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z, m.m[3][3] = 1;
        mpBody = HavokPhysics::CreateRigidBody(shape, &m, layer,
                                               movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED,
                                               props, nullptr, nullptr);
        shape->removeReference();
        // mpBody is still null, so the next update tries again.
        if (!mpBody) return;
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        HavokPhysics::SetObjectSurfaceComponent(mpBody,
                                                SurfacePropertiesComponent::FromComponentContainer(mpContainer));
        if (mvFlags & WANTED) {
            world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
            mpBody->activate();
            mvFlags |= IN_WORLD;
        }
    }
    // A body added just above already has IN_WORLD set, so neither branch runs for it in the same
    // call.
    if (mpBody) {
        if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
            world->removeEntity(mpBody);
            mvFlags &= ~u32(IN_WORLD);
        } else if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
            // Catches up with moves made while the body was out, before it can touch anything at
            // its old place.
            Beam(nullptr);
            world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
            // The container may have become movable or fixed since the body was made, so its
            // motion type is chosen again.
            mpBody->setMotionType(movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED,
                                  HK_ENTITY_ACTIVATION_DO_ACTIVATE, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
            mvFlags |= IN_WORLD;
        }
    }
    if (mpPhantom) {
        if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
            world->removePhantom(mpPhantom);
            mvFlags &= ~u32(IN_WORLD);
        } else if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
            Beam(nullptr);
            world->addPhantom(mpPhantom);
            mvFlags |= IN_WORLD;
        }
    }
    if (!(mvFlags & IN_WORLD)) return;
    // After a load or reset the object is placed directly instead of being driven there, and
    // following starts with the next update. Clearing the flag also lets IsNeedUpdate return false
    // again for a container that is not movable.
    if (mvFlags & POSE_REFRESH) {
        Beam(nullptr);
        mvFlags &= ~u32(POSE_REFRESH);
        return;
    }
    if (!movable) return;
    const V_t at = PlacementPoint();
    if (mpBody) {
        V_t bp;
        Q_t bq;
        RigidBodyPose::OfBody(mpBody, &bp, &bq);
        if (!RigidBodyPose::Same(bp, bq, at, cq)) {
            mvFlags |= FOLLOWING;
            // Each mismatch restarts a one second wait, during which the body is still keyframed.
            // With dt 0.25 the timer goes 0.75, 0.5, 0.25, 0 and -0.25, so the fifth matching
            // update stops the body, as 0 itself does not count.
            mfRestTimer = 1.0f;
        } else if (mvFlags & FOLLOWING) {
            mfRestTimer -= dt;
            if (mfRestTimer < 0) {
                RigidBodyPose::StopBody(mpBody);
                mvFlags &= ~u32(FOLLOWING);
            }
        }
        if (mvFlags & FOLLOWING) {
            const float dx = bp.x - at.x, dy = bp.y - at.y, dz = bp.z - at.z;
            // Compares squared distance, so the limit is 10 units. Offsets of 6 and 8 give exactly
            // 100 and are still keyframed; 6 and 9 give 117, and the body is set there at once
            // instead of sweeping through what lies between.
            if (dx * dx + dy * dy + dz * dz > 100.0f) {
                mpBody->setPosition(hkVector4(at.x, at.y, at.z));
                mpBody->setRotation(HavokPhysics::HavokQ_Q(cq));
            } else {
                RigidBodyPose::KeyFrame(mpBody, at, cq, dt);
            }
        }
        RigidBody_WriteBackScaled(mpBody, mpContainer);
        // The body's position is the box's centre, so the origin is put back by height along row
        // 1. An upright box of height 0.5 centred at (4, 2.5, 1) gives (4, 2, 1).
        if (IsBox()) {
            Mtx_t m = *mpContainer->GetCompMtx();
            const hkVector4 p = mpBody->getPosition();
            m.m[3][0] = p(0) - mpParams->height * m.m[1][0];
            m.m[3][1] = p(1) - mpParams->height * m.m[1][1];
            m.m[3][2] = p(2) - mpParams->height * m.m[1][2];
            mpContainer->SetCompMtx(&m);
        }
    } else if (mpPhantom) {
        // A phantom has no velocity to drive, so it is set to the new pose on each update.
        mpPhantom->setTransform(hkTransform(HavokPhysics::HavokQ_Q(cq), hkVector4(at.x, at.y, at.z)));
    }
}

// Touches no Havok object: it records the wish and relinks the component as PENDING, and Update
// makes the change.
void PhysicalShapeComponent::SetWanted(bool on) {
    if (on)
        mvFlags |= WANTED;
    else
        mvFlags &= ~u32(WANTED);
    gPhysicalShapeCompFact.Relink(this, RigidBodyFactory::PENDING);
}

void PhysicalShapeComponent::Message(int msg) {
    const u32 key = u32(msg);
    // An unset message is stored as 0, so without this check message 0 would match it.
    if (!key) return;
    if (key == mpParams->createmessage)
        SetWanted(true);
    else if (key == mpParams->destroymessage)
        SetWanted(false);
}

void PhysicalShapeComponent::OnMoveableChanged(bool movable) {
    RigidBody_MovableChanged(&gPhysicalShapeCompFact, this, mpBody, mvFlags & IN_WORLD, movable);
}

void PhysicalShapeComponent::CreatePhysical() { SetWanted(true); }
void PhysicalShapeComponent::DestroyPhysical() { SetWanted(false); }

// Must agree with the save and load below, which move the cursor by the same 4 or 0 bytes. Without
// messages nothing is stored.
int PhysicalShapeComponent::PersistenceSize() { return HasMessages() ? 4 : 0; }

void* PhysicalShapeComponent::PersistenceSave(void* cursor) {
    if (!HasMessages()) return cursor;
    // Stored big-endian as 4 or 0; loading takes any value but 0 as wanted.
    WriteBE32(cursor, (mvFlags & WANTED) ? 4u : 0u);
    return static_cast<u8*>(cursor) + 4;
}

void* PhysicalShapeComponent::PersistenceLoad(void* cursor) {
    if (!HasMessages()) {
        // With no stored word the state goes back to the start setting, and the cursor stays put
        // for the next reader.
        PersistenceReset();
        return cursor;
    }
    SetWanted(ReadBE32(cursor) != 0);
    mvFlags |= POSE_REFRESH;
    return static_cast<u8*>(cursor) + 4;
}

void PhysicalShapeComponent::PersistenceReset() {
    SetWanted(IsActive());
    mvFlags |= POSE_REFRESH;
}

// Does nothing when run; a reference to it keeps this object file and its static factory in the
// link.
void PhysicalShapeComponentFactoryForceLink() {}
