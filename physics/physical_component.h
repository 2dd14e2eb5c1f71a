// "physical": a solid body for an object, built from its streamed collision shape (the placed
// instance's, or a named one): fixed when the container cannot move, keyframed when it can. A movable
// container drags its body after it by keyframes (placing it at once across jumps of more than 10
// units) and takes back the body's pose as its world matrix; a container that stands still for a
// second stops its body. In the world while wanted: "isactive" at a reset, the create and destroy
// messages and the saved game. Its factory keeps bodies out of the world in the pending lists, those
// of movable containers in the active lists and the fixed ones in the resting lists, which are not
// updated.
#pragma once
#include "physics/rigid_body_common.h"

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

class PhysicalComponent : public RigidBodyComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physical");
    enum : u32 { POSE_REFRESH = 0x01, IN_WORLD = 0x02, WANTED = 0x04, OWNS_PARAMS = 0x08, FOLLOWING = 0x10 };

    PhysicalComponent(int name, ComponentContainer* container, void* params);
    ~PhysicalComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    void Beam(const Mtx_t* m) override;
    // A container that becomes movable (or stops being so) takes its body along: keyframed and back
    // in the walk (or fixed). Without this a fixed body resting in its list would stay behind a
    // container a script starts moving (a door sliding aside would leave its collision in place).
    void OnMoveableChanged(bool movable) override;
    int PersistenceSize() override;
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }

    void CreatePhysical();
    void DestroyPhysical();
    bool IsLoaded() const override { return mvFlags & IN_WORLD; }
    bool IsNeedUpdate() const override;
    u32 Flags() const { return mvFlags; }
    float RestTimer() const { return mfRestTimer; }

    static RigidBodyFactory* Factory();

  private:
    void SetWanted(bool on);
    bool HasMessages() const { return mpParams->createmessage || mpParams->destroymessage; }

    PhysicalParams* mpParams;
    hkpRigidBody* mpBody = nullptr;
    IcsStr* mpIcs = nullptr;
    u32 mvFlags = 0;
    float mfRestTimer = 0;
};

// The write-back of a keyframed body: the container's world matrix takes the body's pose, each
// rotation row keeping the length (scale) of the container's row.
void RigidBody_WriteBackScaled(const hkpRigidBody* body, ComponentContainer* container);

void PhysicalComponentFactoryForceLink();

// Keeps every physics component factory linked into the program.
void PhysicsFactoriesForceLink();
