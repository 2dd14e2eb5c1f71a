// "physicaldynamicshape": the simulated counterpart of "physicalshape": a box, capsule or sphere body
// with the mass properties of that solid, switched between keyframed (following its container) and
// dynamic (its container following the body) as "physicaldynamic" is, with the same action, flags,
// saved record and lists. A box stands raised by its height; "ispivotatcenter" moves a simulated box's
// container origin to the box's centre.
#pragma once
#include "core/math_types.h"
#include "physics/physical_dynamic_component.h"

class hkpAction;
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

class PhysicalDynamicShapeComponent : public RigidBodyComponent, public hkpEntityActivationListener {
  public:
    static constexpr u32 kTypeId = kPhysicalDynamicShapeTypeId;
    enum : u32 { ACTIVE = 0x01, DYNAMIC_AT_START = 0x02, ASLEEP = 0x04, BOX = 0x08, PIVOT_AT_CENTRE = 0x10 };

    PhysicalDynamicShapeComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalDynamicShapeComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    void Message(int msg) override;
    void Beam(const Mtx_t* m) override;
    int PersistenceSize() override { return DynamicBody::kRecordSize; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    void SetDynamic(int on) override;

    void CreatePhysical();
    void DestroyPhysical();
    void ActivateDynamic();
    // Holds the action with a reference of its own; it enters the world with the body.
    void AddAction(hkpAction* action);
    void RemoveAction();
    hkpShape* CreateShape(hkpMassProperties* massProperties);
    bool IsBox() const { return mParams.flags & BOX; }
    bool IsPivotAtCenter() const { return mParams.flags & PIVOT_AT_CENTRE; }
    void GetRigidBodyPosition(V_t& out) const;

    bool IsLoaded() const override { return mvFlags & DynamicBody::IN_WORLD; }
    bool IsNeedUpdate() const override { return !IsAtRest(); }
    bool IsAtRest() const override;
    u32 Flags() const { return mvFlags; }
    const PhysicalDynamicShapeParams& Params() const { return mParams; }

    void entityDeactivatedCallback(hkpEntity*) override {}
    void entityActivatedCallback(hkpEntity* entity) override;

    static RigidBodyFactory* Factory();

  private:
    void TakeOut();
    void Relink();
    V_t PlacementPoint() const;

    PhysicalDynamicShapeParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    hkpAction* mpAction = nullptr;
    u32 mvFlags = 0;
    V_t mvTraced{}; // where the simulated object was last reported
};

void PhysicalDynamicShapeComponentFactoryForceLink();
