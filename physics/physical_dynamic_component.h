// "physicaldynamic": an object that moves as a body of its streamed collision shape (the placed
// instance's, or a named one): the body starts at the container's pose, held there until its owner
// makes it dynamic, and the container follows the body each frame.
//
// Stand-in until the rigid-body components land: no keyframed mode, no breaking and no saved state of
// its own; persistence places the body where the owner put the object.
#pragma once
#include "core/math_types.h"
#include "physics/physical_base_component.h"

class IcsStr;

struct PhysicalDynamicParams {
    u32 isactive;
    u32 collisionshape; // name key of the collision shape; 0: the placed instance's
    u32 collisionlayer; // name key of the layer; 0: "layer_dynamic"
};

class PhysicalDynamicComponent : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicaldynamic");

    PhysicalDynamicComponent(int name, ComponentContainer* container, void* params);
    ~PhysicalDynamicComponent() override;

    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    // Dynamic (1) or held where it is (0).
    void SetDynamic(int dynamic) override;
    // The body to the matrix's pose, at rest (after a load or reset of the object's place).
    void HandlePersistanceFlags(u32 flags, const Mtx_t* mtx);

  private:
    PhysicalDynamicParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    IcsStr* mpIcs = nullptr;
    bool mbInWorld = false;
    bool mbDynamic = false;
};

// The body type of the other dynamic physical component ("physicaldynamicshape"), which has no
// stand-in: objects of it are looked for by type and not found.
constexpr u32 kPhysicalDynamicShapeTypeId = Cinder::Crc32("physicaldynamicshape");

void PhysicalDynamicComponentFactoryForceLink();
