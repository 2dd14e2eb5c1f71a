// Components that join their container's body to its parent's: "physicalchain" makes each container
// of a parent-child line a dynamic link of its collision shape, tied to its parent (and its first
// child) by ball-socket links; "physicalhinge" puts a hinge (free or limited) or a ball joint between
// the container's "physicaldynamic" body and the parent's; "spring" a spring of some strength. Each
// builds its constraint once, in an update at which the bodies it needs exist.
#pragma once
#include "core/math_types.h"
#include "physics/physical_base_component.h"

class IcsStr;
class hkpConstraintInstance;
class hkpConstraintChainInstance;

struct PhysicalChainParams {
    f32 mass;
    f32 tau;
    f32 lineardamping;
    f32 angulardamping;
    V_t endpoint; // where the link meets its parent, in the link's body space
};
static_assert(sizeof(PhysicalChainParams) == 28, "the chain block is 28 bytes");

struct PhysicalHingeParams {
    u32 isaxishinge;
    u32 ispointhinge;
    f32 angle;        // total swing, degrees; outside 0-360 unlimited
    f32 hingeaxis[7]; // pivot offset x, y, z; rotation x, y, z, w (its z axis is the hinge axis)
};
static_assert(sizeof(PhysicalHingeParams) == 40, "the hinge block is 40 bytes");

struct SpringParams {
    u32 isrigid;
    u32 isspring;
    f32 springconstant;
    V_t springaxis; // the far end (on the parent's body), from the container's position
};
static_assert(sizeof(SpringParams) == 24, "the spring block is 24 bytes");

class PhysicalChainComponent : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicalchain");
    PhysicalChainComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalChainComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    void CreateRigidBody();
    hkpConstraintChainInstance* GetConstraint() const { return mpChain; }
    const PhysicalChainParams& Params() const { return mParams; }

  private:
    PhysicalChainParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    IcsStr* mpIcs = nullptr;
    hkpConstraintChainInstance* mpChain = nullptr;
};

class PhysicalHingeComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicalhinge");
    PhysicalHingeComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalHingeComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void CreatePhysicalHinge() { mvBuild |= 1; }
    void DestroyPhysicalHinge() { mvBuild = 0; }
    hkpConstraintInstance* GetConstraint() const { return mpConstraint; }
    // The limits of a limited hinge about the axis: centre atan2(axis.z, axis.x), half the swing either
    // side. False for an unlimited hinge (angle outside 0-360).
    static bool Limits(float angleDegrees, const V_t& axis, float* minAngle, float* maxAngle);
    // The hinge axis: the z axis of the "hingeaxis" frame.
    V_t Axis() const;

  private:
    s32 mvBuild = 0;
    V_t mvPivot{};
    PhysicalHingeParams mParams{};
    hkpConstraintInstance* mpConstraint = nullptr;
};

class SpringComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("spring");
    SpringComponent(int name, ComponentContainer* container, const void* params);
    ~SpringComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void CreateSpring() { mvBuild |= 1; }
    void DestroySpring() { mvBuild = 0; }
    hkpConstraintInstance* GetConstraint() const { return mpConstraint; }
    // "springconstant" when springy ("isrigid" 0 and "isspring" set), else 0.
    float Strength() const;

  private:
    SpringParams mParams{};
    V_t mvFarEnd{};
    s32 mvBuild = 0;
    hkpConstraintInstance* mpConstraint = nullptr;
};

// The body of a container's component of the given type (a physical base), or null.
hkpRigidBody* Physics_BodyOf(ComponentContainer* c, u32 type);
