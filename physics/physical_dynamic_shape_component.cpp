/*
 * Builds a box, capsule or sphere body from the sizes in its parameter block and keeps it in step
 * with its container. The first Update with a container and a world makes the body; each later one
 * settles world membership from WANTED and then either keyframes the body to the container or,
 * when DYNAMIC is set, writes the body's pose back. A body's position is the centre of its solid,
 * while a box's container origin normally lies lower by the box's height. PlacementPoint converts
 * from container to body and ContainerOfBody from body to container, so a change to one usually
 * needs the matching change in the other.
 */
#include "physics/physical_dynamic_shape_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "physics/physical_shape_component.h"
#include "physics/surface_properties_component.h"

using namespace DynamicBody;

namespace {
using P = PhysicalDynamicShapeParams;
using C = PhysicalDynamicShapeComponent;
// Eight rows fill a word or float of their own; the last five share the flags word and each sets
// its own bit. The count 13 is repeated in Create and LoadParams and must change with the table.
const ComponentStructDescEntry kRows[13] = {
    {Cinder::Crc32("createmessage"), CFT_WORD, offsetof(P, createmessage), 0, nullptr, 0},
    {Cinder::Crc32("destroymessage"), CFT_WORD, offsetof(P, destroymessage), 0, nullptr, 0},
    {Cinder::Crc32("dynamicmessage"), CFT_WORD, offsetof(P, dynamicmessage), 0, nullptr, 0},
    {Cinder::Crc32("nondynamicmessage"), CFT_WORD, offsetof(P, nondynamicmessage), 0, nullptr, 0},
    {Cinder::Crc32("collisionlayer"), CFT_WORD, offsetof(P, collisionlayer), 0, nullptr, 0},
    {Cinder::Crc32("width"), CFT_FLOAT, offsetof(P, width), 0, nullptr, 0},
    {Cinder::Crc32("height"), CFT_FLOAT, offsetof(P, height), 0, nullptr, 0},
    {Cinder::Crc32("depth"), CFT_FLOAT, offsetof(P, depth), 0, nullptr, 0},
    {Cinder::Crc32("isactive"), CFT_FLAG, offsetof(P, flags), C::ACTIVE, nullptr, 0},
    {Cinder::Crc32("isdynamic"), CFT_FLAG, offsetof(P, flags), C::DYNAMIC_AT_START, nullptr, 0},
    {Cinder::Crc32("isdeactivated"), CFT_FLAG, offsetof(P, flags), C::ASLEEP, nullptr, 0},
    {Cinder::Crc32("isbox"), CFT_FLAG, offsetof(P, flags), C::BOX, nullptr, 0},
    {Cinder::Crc32("ispivotatcenter"), CFT_FLAG, offsetof(P, flags), C::PIVOT_AT_CENTRE, nullptr, 0},
};

class PhysicalDynamicShapeComponentFactory : public RigidBodyFactory {
  public:
    PhysicalDynamicShapeComponentFactory() {
        mbHoldsResting = true;
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        RigidBodyFactory::Create();
        ComponentFactoryMgr::Register(int(C::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(C::kTypeId), int(sizeof(P)), kRows, 13);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new PhysicalDynamicShapeComponent(name, container, params);
    }
    int GetPriority() override { return 10; }
};
PhysicalDynamicShapeComponentFactory gPhysicalDynamicShapeCompFact;
} // namespace

RigidBodyFactory* PhysicalDynamicShapeComponent::Factory() { return &gPhysicalDynamicShapeCompFact; }

PhysicalDynamicShapeComponent::PhysicalDynamicShapeComponent(int name, ComponentContainer* container,
                                                             const void* params)
    : DynamicBodyComponent(name, container) {
    // The copy takes the whole block, so params must point at a full PhysicalDynamicShapeParams or
    // be null, which leaves zeroes.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalDynamicShapeComponent::~PhysicalDynamicShapeComponent() {
    DetachBody();
    // No streamed shape is held here, hence the null; the shape belongs to the body through its
    // reference count.
    ComponentContainerMgr::DeletePhysical(mpBody, nullptr, (mvFlags & IN_WORLD) ? 1 : 0);
}

void PhysicalDynamicShapeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 13, kRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

hkpShape* PhysicalDynamicShapeComponent::CreateShape(hkpMassProperties* massProperties) {
    return CreateShape(massProperties, PhysicalPropertyComponent::Named(mpContainer));
}

hkpShape* PhysicalDynamicShapeComponent::CreateShape(hkpMassProperties* massProperties,
                                                     const PhysicalPropertyComponent* props) const {
    // Without a property component the solid weighs 1.0, and its inertia is computed from that
    // same mass.
    const float mass = props ? props->GetMass() : 1.0f;
    return PhysicalShape_Create(IsBox(), mParams.width, mParams.height, mParams.depth, mass, massProperties);
}

// Gives where the body's centre belongs for the container's current matrix, which must exist. A
// box is lifted along world y: origin y 2 and height 0.5 give 2.5. Capsules and spheres sit on the
// origin itself.
V_t PhysicalDynamicShapeComponent::PlacementPoint() const {
    const Mtx_t* m = mpContainer->GetCompMtx();
    V_t p{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    if (IsBox()) p.y += mParams.height;
    return p;
}

// Leaves out untouched when there is no body, so callers should give it a value first.
void PhysicalDynamicShapeComponent::GetRigidBodyPosition(V_t& out) const {
    if (!mpBody) return;
    const hkVector4 p = mpBody->getPosition();
    out = V_t{{p(0), p(1), p(2)}};
    // Steps from the box's centre back to its origin along row 1 of the container's matrix, its y
    // axis. For an upright box of height 0.5, a centre at y 2.5 gives 2.
    if (IsBox() && !IsPivotAtCenter() && mpContainer) {
        const Mtx_t* m = mpContainer->GetCompMtx();
        out.x -= mParams.height * m->m[1][0];
        out.y -= mParams.height * m->m[1][1];
        out.z -= mParams.height * m->m[1][2];
    }
}

// Expects the body's pose in m and edits only the translation row. The offset turns with the box:
// with row 1 at (1, 0, 0) and height 0.5, x drops by 0.5 and y stays. Other solids, and boxes
// pivoted at the centre, need no change.
void PhysicalDynamicShapeComponent::ContainerOfBody(Mtx_t* m) const {
    if (!IsBox() || IsPivotAtCenter()) return;
    m->m[3][0] -= mParams.height * m->m[1][0];
    m->m[3][1] -= mParams.height * m->m[1][1];
    m->m[3][2] -= mParams.height * m->m[1][2];
    m->m[3][3] = 1;
}

void PhysicalDynamicShapeComponent::Beam(const Mtx_t*) {
    if (!mpBody || !mpContainer) return;
    V_t p;
    Q_t q;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &p, &q);
    // Only the rotation of the container's pose is used; the position comes from PlacementPoint so
    // that a box gets its lift. The matrix argument is ignored.
    RigidBodyPose::Place(mpBody, PlacementPoint(), q);
}

void PhysicalDynamicShapeComponent::Update(float dt) {
    // While a loaded pose waits for its body the base update is skipped; the flag is cleared once
    // the body exists.
    if (!(mvFlags & KEEP_CONTAINER_MTX)) Component::Update(dt);
    hkpWorld* world = HavokPhysics::GetWorld();
    if (!mpContainer || !world) return;
    if (!mpBody) {
        PhysicalPropertyComponent* props = PhysicalPropertyComponent::Named(mpContainer);
        hkpMassProperties mp;
        hkpShape* shape = CreateShape(&mp, props);
        const V_t inertia{{mp.m_inertiaTensor(0, 0), mp.m_inertiaTensor(1, 1), mp.m_inertiaTensor(2, 2)}};
        const V_t com{{mp.m_centerOfMass(0), mp.m_centerOfMass(1), mp.m_centerOfMass(2)}};
        // A pose loaded before the body existed is the body's own (the box's centre): the body is made
        // there and the container put where that body puts it. Otherwise a box is made raised by its
        // height above the container's origin.
        const bool loaded = (mvFlags & KEEP_CONTAINER_MTX) != 0;
        // Works on a copy, so lifting the box does not move the container.
        Mtx_t m = *mpContainer->GetCompMtx();
        if (IsBox() && !loaded) m.m[3][1] += mParams.height, m.m[3][3] = 1;
        mpBody = HavokPhysics::CreateRigidBody(
            shape, &m, HavokPhysics::Crc32ToCollisionLayer(mParams.collisionlayer),
            IsBox() ? hkpMotion::MOTION_BOX_INERTIA : hkpMotion::MOTION_SPHERE_INERTIA, props, &inertia, &com);
        // Drops the reference from creation; the body holds its own. Doing it before the null
        // check also frees the shape when no body was made.
        shape->removeReference();
        if (!mpBody) return;
        HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
        HavokPhysics::SetObjectComponent(mpBody, this);
        HavokPhysics::SetObjectProperty(mpBody, Cinder::Crc32("owner").Value(), mpContainer);
        mvFlags &= ~u32(KEEP_CONTAINER_MTX);
        // The loaded matrix held the body's pose, so the container still has to be moved to its
        // own origin. An upright box of height 0.5 loaded at y 2.5 puts its container at y 2.
        if (loaded) {
            ContainerOfBody(&m);
            mpContainer->SetCompMtx(&m);
        }
        HavokPhysics::SetObjectSurfaceComponent(mpBody,
                                                SurfacePropertiesComponent::FromComponentContainer(mpContainer));
        mpBody->addEntityActivationListener(this);
        // Read after the correction above, so that tracing starts from the container's final
        // position.
        mvTraced = V_t{{mpContainer->GetCompMtx()->m[3][0], mpContainer->GetCompMtx()->m[3][1],
                        mpContainer->GetCompMtx()->m[3][2]}};
        if (mvFlags & WANTED) {
            // Marks the body as in the world now, so the membership check below finds nothing left
            // to do in this call.
            mvFlags |= IN_WORLD;
            mvFlags &= ~u32(REPOSE_ON_ADD);
            world->addEntity(mpBody, (mParams.flags & ASLEEP) ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                               : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
            if (mpAction && !(mvFlags & ACTION_IN_WORLD)) {
                world->addAction(mpAction);
                mvFlags |= ACTION_IN_WORLD;
            }
        }
        mpContainer->EnableMovable();
        // The body was created with a simulated motion type; unless DYNAMIC is set it is switched
        // to keyframed, so that it is driven by its container and not by forces.
        if (!(mvFlags & DYNAMIC))
            mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                                  HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    }
    if ((mvFlags & IN_WORLD) && !(mvFlags & WANTED)) {
        TakeOut();
    } else if (!(mvFlags & IN_WORLD) && (mvFlags & WANTED)) {
        // A body that was out of the world may be at an old pose; it is moved before it is added,
        // so that it does not enter there.
        if (mvFlags & REPOSE_ON_ADD) {
            Beam(nullptr);
            mvFlags &= ~u32(REPOSE_ON_ADD);
        }
        // A dynamic body enters awake here even with ASLEEP set.
        world->addEntity(mpBody, ((mParams.flags & ASLEEP) && !(mvFlags & DYNAMIC))
                                     ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                     : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        if (mpAction && !(mvFlags & ACTION_IN_WORLD)) {
            world->addAction(mpAction);
            mvFlags |= ACTION_IN_WORLD;
        }
        mvFlags |= IN_WORLD;
    }
    if (!(mvFlags & IN_WORLD)) return;
    V_t cp;
    Q_t cq;
    RigidBodyPose::OfMtx(mpContainer->GetCompMtx(), &cp, &cq);
    if (!(mvFlags & DYNAMIC)) {
        const V_t at = PlacementPoint();
        V_t bp;
        Q_t bq;
        RigidBodyPose::OfBody(mpBody, &bp, &bq);
        // The comparison is with the lifted point, not the container's origin; otherwise a resting
        // box would seem to be off by its height on each update. Equal poses after a move stop the
        // body once, since a keyframed body keeps its velocity.
        if (!RigidBodyPose::Same(bp, bq, at, cq)) {
            RigidBodyPose::KeyFrame(mpBody, at, cq, dt);
            mvFlags |= FOLLOWING;
        } else if (mvFlags & FOLLOWING) {
            RigidBodyPose::StopBody(mpBody);
            mvFlags &= ~u32(FOLLOWING);
        }
        // Leaves before WriteBack: a keyframed body takes its pose from the container and must not
        // feed it back.
        return;
    }
    WriteBack();
    RigidBody_TraceMove(mpContainer, &mvTraced);
}

void PhysicalDynamicShapeComponent::WriteBack() {
    V_t p;
    Q_t q;
    RigidBodyPose::OfBody(mpBody, &p, &q);
    Mtx_t m;
    Mtx_QV(&m, &q, &p);
    // Must come before SetCompMtx, as m still holds the pose of the body's centre here.
    ContainerOfBody(&m);
    mpContainer->SetCompMtx(&m);
}

// Only stores the action; Update puts it into the world when the body enters. The added reference
// is the component's own, so the caller keeps and releases its own. A second action is ignored.
void PhysicalDynamicShapeComponent::AddAction(hkpAction* action) {
    if (mpAction || !action) return;
    mpAction = action;
    action->addReference();
}

void PhysicalDynamicShapeComponent::OnLeaveSimulation() {
    // With no parent, the local matrix and the component matrix describe the same space, so one
    // can be copied to the other. A child's local matrix is relative to its parent, so it is left
    // alone.
    if (mpContainer && !mpContainer->GetParent()) {
        mpContainer->SetLocalMtx(mpContainer->GetCompMtx());
        mpContainer->SetFlags(ComponentContainer::MOVABLE);
    }
}

void PhysicalDynamicShapeComponentFactoryForceLink() {}
