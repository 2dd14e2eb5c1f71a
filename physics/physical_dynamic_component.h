// "physicaldynamic": a rigid body from the object's streamed collision shape that is either keyframed
// (it follows the container) or dynamic (the world simulates it and the container follows the body).
//
// Stand-in until the rigid-body components land: no held action and no saved pose (a reset starts the
// object where it was placed).
#pragma once
#include "core/math_types.h"
#include "physics/physical_base_component.h"

class IcsStr;

struct PhysicalDynamicParams {
    u32 isactive;       // in the world at start
    u32 dynamic;        // simulated at start
    u32 sleeping;       // added without waking
    u32 createmessage;
    u32 destroymessage;
    u32 dynamicmessage;
    u32 nondynamicmessage;
    u32 collisionshape; // 0: the placed instance's
    u32 collisionlayer;
};
static_assert(sizeof(PhysicalDynamicParams) == 36, "the dynamic physical block is 36 bytes");

class PhysicalDynamicComponent : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicaldynamic");
    enum : u32 { DYNAMIC = 0x01, IN_WORLD = 0x02, WANTED = 0x04 };

    PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalDynamicComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return false; }
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    void SetDynamic(int on) override;

    u32 Flags() const { return mvFlags; }
    // The body to the matrix's pose, at rest (after a load or reset of the object's place).
    void HandlePersistanceFlags(u32 flags, const Mtx_t* mtx);

  private:
    PhysicalDynamicParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    IcsStr* mpIcs = nullptr;
    u32 mvFlags = 0;
    V_t mvTraced{}; // where the body was last reported
};

// The body type of the other dynamic physical component ("physicaldynamicshape"), which has no
// stand-in: objects of it are looked for by type and not found.
constexpr u32 kPhysicalDynamicShapeTypeId = Cinder::Crc32("physicaldynamicshape");

void PhysicalDynamicComponentFactoryForceLink();
