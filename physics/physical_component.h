// "physical": a solid body for an object, built from its streamed collision shape (the placed
// instance's, or a named one): fixed when the container cannot move, keyframed and placed at the
// container's pose each frame when it can. In the world while wanted: from "isactive" at a reset,
// switched by the create and destroy messages.
//
// Stand-in until the rigid-body components land: no following by keyframes, no write-back and no
// saved state.
#pragma once
#include "physics/physical_base_component.h"

class IcsStr;

struct PhysicalParams {
    u32 isactive;
    u32 createmessage;
    u32 destroymessage;
    u32 collisionshape; // name key of the collision shape; 0: the placed instance's
    u32 collisionlayer; // name key of the layer
};
static_assert(sizeof(PhysicalParams) == 20, "the physical block is 20 bytes");

extern const ComponentStructDescEntry aPhysicalComponentStructDesc[5];

class PhysicalComponent : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physical");
    enum : u32 { IN_WORLD = 0x02, WANTED = 0x04, OWNS_PARAMS = 0x08 };

    PhysicalComponent(int name, ComponentContainer* container, void* params);
    ~PhysicalComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }

    bool IsLoaded() const { return mvFlags & IN_WORLD; }

  private:
    PhysicalParams* mpParams;
    hkpRigidBody* mpBody = nullptr;
    IcsStr* mpIcs = nullptr;
    u32 mvFlags = 0;
};

void PhysicalComponentFactoryForceLink();

// Keeps every physics component factory linked into the program.
void PhysicsFactoriesForceLink();
