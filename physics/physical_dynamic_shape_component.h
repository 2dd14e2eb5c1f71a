// "physicaldynamicshape": the simulated counterpart of "physicalshape": a box, capsule or sphere body
// with the mass properties of that solid, switched between keyframed (following its container) and
// dynamic (its container following the body) as "physicaldynamic" is, with the same action, flags,
// saved record and lists. A box stands raised by its height; "ispivotatcenter" moves a simulated box's
// container origin to the box's centre.
#pragma once
#include "core/math_types.h"
#include "physics/physical_dynamic_component.h"

class hkpAction;
class PhysicalPropertyComponent;
class hkpShape;
struct hkpMassProperties;

struct PhysicalDynamicShapeParams {
    u32 createmessage;
    u32 destroymessage;
    u32 dynamicmessage;
    u32 nondynamicmessage;
    u32 collisionlayer;
    f32 width;
    f32 height;
    f32 depth;
    u32 flags; // ACTIVE, DYNAMIC_AT_START, ASLEEP, BOX, PIVOT_AT_CENTRE
};
static_assert(sizeof(PhysicalDynamicShapeParams) == 36, "the dynamic shape block is 36 bytes");

class PhysicalDynamicShapeComponent : public DynamicBodyComponent {
  public:
    static constexpr u32 kTypeId = kPhysicalDynamicShapeTypeId;
    enum : u32 { ACTIVE = 0x01, DYNAMIC_AT_START = 0x02, ASLEEP = 0x04, BOX = 0x08, PIVOT_AT_CENTRE = 0x10 };

    PhysicalDynamicShapeComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalDynamicShapeComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    void Beam(const Mtx_t* m) override;

    // Holds the action with a reference of its own; it enters the world with the body.
    void AddAction(hkpAction* action);
    hkpShape* CreateShape(hkpMassProperties* massProperties);
    // The same, for the mass of these properties (null: 1.0).
    hkpShape* CreateShape(hkpMassProperties* massProperties, const PhysicalPropertyComponent* props) const;
    bool IsBox() const { return mParams.flags & BOX; }
    bool IsPivotAtCenter() const { return mParams.flags & PIVOT_AT_CENTRE; }
    void GetRigidBodyPosition(V_t& out) const;
    const PhysicalDynamicShapeParams& Params() const { return mParams; }

    static RigidBodyFactory* Factory();

  protected:
    RigidBodyFactory* OwnFactory() const override { return Factory(); }
    Messages GetMessages() const override {
        return {mParams.createmessage, mParams.destroymessage, mParams.dynamicmessage, mParams.nondynamicmessage};
    }
    bool WantedAtStart() const override { return (mParams.flags & ACTIVE) != 0; }
    bool DynamicAtStart() const override { return (mParams.flags & DYNAMIC_AT_START) != 0; }
    // A top-level object stays where the simulation left it.
    void OnLeaveSimulation() override;
    void WriteBack() override;

  private:
    V_t PlacementPoint() const;
    // A body's pose matrix made the container's: a box not pivoted at its centre has its origin at its
    // bottom, height below the centre along the box's own y axis.
    void ContainerOfBody(Mtx_t* m) const;

    PhysicalDynamicShapeParams mParams{};
};

void PhysicalDynamicShapeComponentFactoryForceLink();
