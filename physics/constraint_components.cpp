/*
 * Joins a container's rigid body to that of its parent container, as a chain link, a hinge or a
 * spring. Bodies may appear later than the components, so each Update tries again until both
 * bodies exist and a constraint comes back; from then on the stored pointer stops further tries.
 * Init has to run first: it sets the build bit that hinge and spring wait for, and creates the
 * collision data from which the chain link makes its own body. The destructors hand the
 * constraints to PhysicsConstraints::Remove.
 */
#include "physics/constraint_components.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/rom_instance.h"
#include "physics/ics_str.h"
#include "host/os/os.h"
#include "physics/constraints.h"
#include "physics/havok_physics.h"
#include "physics/physical_component.h"
#include "physics/physical_dynamic_component.h"

namespace {
// The field name is also the data key, so renaming a field cuts it off from its data.
#define ROW(S, f, t) {Cinder::Crc32(#f), t, offsetof(S, f), 0, nullptr, 0}
const ComponentStructDescEntry kChainRows[5] = {
    ROW(PhysicalChainParams, mass, CFT_FLOAT),          ROW(PhysicalChainParams, tau, CFT_FLOAT),
    ROW(PhysicalChainParams, lineardamping, CFT_FLOAT), ROW(PhysicalChainParams, angulardamping, CFT_FLOAT),
    ROW(PhysicalChainParams, endpoint, CFT_VECTOR),
};
const ComponentStructDescEntry kHingeRows[4] = {
    ROW(PhysicalHingeParams, isaxishinge, CFT_WORD),
    ROW(PhysicalHingeParams, ispointhinge, CFT_WORD),
    ROW(PhysicalHingeParams, angle, CFT_FLOAT),
    ROW(PhysicalHingeParams, hingeaxis, CFT_TRANSFORM),
};
const ComponentStructDescEntry kSpringRows[4] = {
    ROW(SpringParams, isrigid, CFT_WORD),
    ROW(SpringParams, isspring, CFT_WORD),
    ROW(SpringParams, springconstant, CFT_FLOAT),
    ROW(SpringParams, springaxis, CFT_VECTOR),
};
#undef ROW

// One factory serves the three joint types. Comp needs a kTypeId and a constructor taking name,
// container and params, and Params must be the block that constructor copies, because its size is
// what gets registered. The row table is kept by pointer and has to outlive the factory.
template <class Comp, class Params> class JointFactory : public ComponentFactory {
  public:
    JointFactory(const ComponentStructDescEntry* rows, int count) : mpRows(rows), mvCount(count) {
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(Comp::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(Comp::kTypeId), int(sizeof(Params)), mpRows, mvCount);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new Comp(name, container, params);
    }

  private:
    const ComponentStructDescEntry* mpRows;
    int mvCount;
};
// These counts appear again in the LoadParams methods and must change together with the tables.
JointFactory<PhysicalChainComponent, PhysicalChainParams> gPhysicalChainCompFact(kChainRows, 5);
JointFactory<PhysicalHingeComponent, PhysicalHingeParams> gPhysicalHingeCompFact(kHingeRows, 4);
JointFactory<SpringComponent, SpringParams> gSpringCompFact(kSpringRows, 4);

V_t Position(const ComponentContainer* c) {
    const Mtx_t* m = c->GetCompMtx();
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}

// The parent's body: its "physical" component's, else that of the second type.
hkpRigidBody* ParentBody(ComponentContainer* c, u32 second) {
    ComponentContainer* parent = c->GetParent();
    if (!parent) return nullptr;
    // A "physical" component whose body does not exist yet also falls through to the second type.
    if (hkpRigidBody* b = Physics_BodyOf(parent, PhysicalComponent::kTypeId)) return b;
    return Physics_BodyOf(parent, second);
}
} // namespace

hkpRigidBody* Physics_BodyOf(ComponentContainer* c, u32 type) {
    // No container, no such component and no body yet all give null, so callers can treat each as
    // not ready. The cast is unchecked: type must belong to a class derived from
    // PhysicalBaseComponent.
    auto* p = c ? static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(type))) : nullptr;
    return p ? p->GetRigidBody() : nullptr;
}

// ---- chain ------------------------------------------------------------------------------------------

PhysicalChainComponent::PhysicalChainComponent(int name, ComponentContainer* container, const void* params)
    : PhysicalBaseComponent(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalChainComponent::~PhysicalChainComponent() {
    // The constraint goes before the body it holds.
    PhysicsConstraints::Remove(mpChain);
    // The link goes with its object: a body left behind would be an invisible obstacle.
    if (mpBody) {
        // The world drops the body first, then this component gives up its own reference; a body
        // in no world only needs the second step.
        if (hkpWorld* w = mpBody->getWorld()) w->removeEntity(mpBody);
        mpBody->removeReference();
    }
    if (mpIcs) mpIcs->Delete(0);
}

void PhysicalChainComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 5, kChainRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void PhysicalChainComponent::Init() {
    if (!mpContainer) return;
    // Without an instance or a name mpIcs stays null, CreateRigidBody keeps returning early and
    // the link never forms.
    if (const ::RomInstance* r = mpContainer->GetRomInstance())
        if (u32 name = RomInstance_IcsName(r)) mpIcs = IcsStr::Create(name, 0, 0);
}

void PhysicalChainComponent::CreateRigidBody() {
    hkpWorld* world = HavokPhysics::GetWorld();
    // Returns quietly if the body exists or something it needs is absent, which lets Update call
    // it each frame.
    if (mpBody || !world || !mpIcs || !mpIcs->GetShape() || !mpContainer) return;
    // The matrix in collision_layers.cpp does not pair this layer with layers 5, 7, 8 and 9, so by
    // that matrix links pass through those dynamic bodies.
    mpBody = HavokPhysics::CreateRigidBody(mpIcs->GetShape(), mpContainer->GetCompMtx(),
                                           HavokPhysics::GetCollisionFilter(LAYER_DYNAMIC_CHAIN, 0),
                                           hkpMotion::MOTION_DYNAMIC, nullptr, nullptr, nullptr);
    if (!mpBody) return;
    HavokPhysics::SetObjectName(mpBody, mpContainer->GetName());
    // A link without a usable mass (a missing row) keeps the default 1; the kit refuses any other.
    if (mParams.mass > 0 && std::isfinite(mParams.mass)) mpBody->setMass(mParams.mass);
    mpBody->setLinearDamping(mParams.lineardamping);
    mpBody->setAngularDamping(mParams.angulardamping);
    world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    mpContainer->EnableMovable();
}

void PhysicalChainComponent::Update(float dt) {
    Component::Update(dt);
    if (!mpContainer) return;
    if (!mpChain && mpContainer->GetParent()) {
        // The second type is the chain's own, so the parent may itself be a link, and links can
        // hang from links.
        hkpRigidBody* parent = ParentBody(mpContainer, kTypeId);
        // Made even while the parent has no body, so that a link below can already find this one.
        CreateRigidBody();
        if (mpBody && parent) {
            ComponentContainer* child = mpContainer->GetFirstChild();
            Component* childPhys = nullptr;
            if (child) {
                // Only the first child is looked at, as the load at the end of the chain. A child
                // that is itself a link is not taken here; it joins itself to this body in its own
                // Update.
                childPhys = child->GetComponentByType(int(PhysicalComponent::kTypeId));
                if (!childPhys) childPhys = child->GetComponentByType(int(PhysicalDynamicComponent::kTypeId));
            }
            hkpRigidBody* childBody = childPhys ? static_cast<PhysicalBaseComponent*>(childPhys)->GetRigidBody() : nullptr;
            const V_t origin{};
            // There are three cases. A child with a body makes a chain of three; a child without
            // such a component makes one of two; a child whose component has no body yet matches
            // neither branch, and the next frame tries again.
            if (childPhys && childBody) {
                hkpRigidBody* bodies[3] = {parent, mpBody, childBody};
                // One entry for each joint, so one fewer than the bodies: the first pairs the
                // origin with endpoint, the second pairs two origins.
                const V_t prev[2] = {origin, origin}, next[2] = {mParams.endpoint, origin};
                mpChain = PhysicsConstraints::AddChain(bodies, 3, prev, next, mParams.tau);
            } else if (!childPhys) {
                hkpRigidBody* bodies[2] = {parent, mpBody};
                mpChain = PhysicsConstraints::AddChain(bodies, 2, &origin, &mParams.endpoint, mParams.tau);
            }
            if (mpChain) OSHost_Trace("physics: %08x linked\n", unsigned(mpContainer->GetName()));
        }
    }
    // From here the body leads: its pose overwrites the container's matrix each frame, joined or
    // not.
    if (mpBody) {
        V_t p;
        Q_t q;
        {
            const hkVector4 bp = mpBody->getPosition();
            p = V_t{{bp(0), bp(1), bp(2)}};
            Q_HavokQ(&q, mpBody->getRotation());
        }
        Mtx_t m;
        Mtx_QV(&m, &q, &p);
        mpContainer->SetCompMtx(&m);
    }
}

// ---- hinge ------------------------------------------------------------------------------------------

PhysicalHingeComponent::PhysicalHingeComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

PhysicalHingeComponent::~PhysicalHingeComponent() { PhysicsConstraints::Remove(mpConstraint); }

void PhysicalHingeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 4, kHingeRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void PhysicalHingeComponent::Init() {
    mvBuild |= 1;
    if (mpContainer) {
        const V_t at = Position(mpContainer);
        // The first three values are an offset added without the container's rotation: (0, 2, 0)
        // at (10, 0, 5) gives (10, 2, 5).
        mvPivot = V_t{{mParams.hingeaxis[0] + at.x, mParams.hingeaxis[1] + at.y, mParams.hingeaxis[2] + at.z}};
    }
}

// Values 3 to 6 hold the rotation. The result is the third matrix row, the turned z axis, so no
// rotation gives (0, 0, 1); the offset lands in the fourth row and has no effect here.
V_t PhysicalHingeComponent::Axis() const {
    const Q_t q{mParams.hingeaxis[3], mParams.hingeaxis[4], mParams.hingeaxis[5], mParams.hingeaxis[6]};
    const V_t t{{mParams.hingeaxis[0], mParams.hingeaxis[1], mParams.hingeaxis[2]}};
    Mtx_t m;
    Mtx_QV(&m, &q, &t);
    return V_t{{m.m[2][0], m.m[2][1], m.m[2][2]}};
}

bool PhysicalHingeComponent::Limits(float angle, const V_t& axis, float* minAngle, float* maxAngle) {
    // Written as a negation so that NaN is refused too; the outputs are then left untouched.
    if (!(angle >= 0 && angle <= 360)) return false;
    const float c = std::atan2(axis.z, axis.x);
    const float h = angle * 3.14159265f / 180.0f * 0.5f;
    *minAngle = c - h;
    *maxAngle = c + h;
    return true;
}

void PhysicalHingeComponent::Update(float dt) {
    Component::Update(dt);
    if (mpConstraint || !(mvBuild & 1) || !mpContainer || !mpContainer->GetParent()) return;
    hkpRigidBody* a = Physics_BodyOf(mpContainer, PhysicalDynamicComponent::kTypeId);
    hkpRigidBody* b = ParentBody(mpContainer, PhysicalDynamicComponent::kTypeId);
    if (!a || !b) return; // waits until both bodies are there
    const V_t at = Position(mpContainer);
    const V_t pivot{{mParams.hingeaxis[0] + at.x, mParams.hingeaxis[1] + at.y, mParams.hingeaxis[2] + at.z}};
    // A ball socket holds just the point and leaves rotation free, so neither axis nor angle
    // matters in the other branch.
    if (mParams.isaxishinge) {
        const V_t axis = Axis();
        float lo = 0, hi = 0;
        const bool limited = Limits(mParams.angle, axis, &lo, &hi);
        mpConstraint = PhysicsConstraints::AddHinge(a, b, pivot, axis, limited, lo, hi);
    } else {
        mpConstraint = PhysicsConstraints::AddBallSocket(a, b, pivot);
    }
    if (mpConstraint)
        OSHost_Trace("physics: %08x hinged at %.2f %.2f %.2f\n", unsigned(mpContainer->GetName()), double(pivot.x),
                     double(pivot.y), double(pivot.z));
}

// ---- spring -----------------------------------------------------------------------------------------

SpringComponent::SpringComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

SpringComponent::~SpringComponent() { PhysicsConstraints::Remove(mpConstraint); }

void SpringComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 4, kSpringRows, mvName, mpContainer ? mpContainer->GetName() : 0,
                         fromArchetype);
}

void SpringComponent::Init() {
    mvBuild |= 1;
    if (mpContainer) {
        const V_t at = Position(mpContainer);
        // The far end is fixed here from the position at Init, while Update takes the near end
        // from the position in the frame that makes the joint.
        mvFarEnd = V_t{{mParams.springaxis.x + at.x, mParams.springaxis.y + at.y, mParams.springaxis.z + at.z}};
    }
}

float SpringComponent::Strength() const {
    // Rigid wins over spring: a springconstant of 20 comes through as 20 only with isrigid 0 and
    // isspring set, and otherwise the result is 0.
    return (mParams.isrigid == 0 && mParams.isspring != 0) ? mParams.springconstant : 0.0f;
}

void SpringComponent::Update(float dt) {
    Component::Update(dt);
    if (mpConstraint || !(mvBuild & 1) || !mpContainer || !mpContainer->GetParent()) return;
    hkpRigidBody* a = Physics_BodyOf(mpContainer, PhysicalDynamicComponent::kTypeId);
    hkpRigidBody* b = ParentBody(mpContainer, PhysicalDynamicComponent::kTypeId);
    // Nothing is stored on this path, so the next frame starts afresh.
    if (!a || !b) return;
    mpConstraint = PhysicsConstraints::AddSpring(a, b, Position(mpContainer), mvFarEnd, Strength());
}

void PhysicsJointFactoriesForceLink() {}
