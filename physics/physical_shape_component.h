// "physicalshape": a fixed or keyframed body, or a phantom, whose box, capsule or sphere comes from
// its parameters. The body behaves as a "physical" body (following a movable container, in and out
// of the world by messages and the saved game, kept in the same three lists); the phantom takes part
// in collision detection without a body and is placed at its container each frame. A box stands
// raised by its height (half extent) along world y: the container's origin is its bottom centre.
#pragma once
#include "physics/rigid_body_common.h"

class hkpShape;
class hkpSimpleShapePhantom;

struct PhysicalShapeParams {
    u32 flags; // ACTIVE, PHANTOM, BOX
    u32 createmessage;
    u32 destroymessage;
    f32 width;  // box half extent x; else the radius
    f32 height; // box half extent y; else the capsule's length (0: a sphere)
    f32 depth;  // box half extent z
    u32 collisionlayer;
};
static_assert(sizeof(PhysicalShapeParams) == 28, "the shape block is 28 bytes");

// A box of half extents (width, height, depth), else a capsule of length height along z with radius
// width, else a sphere of radius width; one reference, the caller's. Mass properties of that solid
// into massProperties when given.
hkpShape* PhysicalShape_Create(bool box, float width, float height, float depth, float mass,
                               struct hkpMassProperties* massProperties);

class PhysicalShapeComponent : public RigidBodyComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicalshape");
    enum : u32 { ACTIVE = 0x01, PHANTOM = 0x02, BOX = 0x04 };
    enum : u32 { POSE_REFRESH = 0x01, IN_WORLD = 0x02, WANTED = 0x04, OWNS_PARAMS = 0x08, FOLLOWING = 0x10 };

    PhysicalShapeComponent(int name, ComponentContainer* container, void* params);
    ~PhysicalShapeComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override;
    void Message(int msg) override;
    void Beam(const Mtx_t* m) override;
    // As a "physical" body's: a script that starts the container moving takes the body or phantom along.
    void OnMoveableChanged(bool movable) override;
    int PersistenceSize() override;
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    hkpPhantom* GetPhantom() const override;
    int IsPhantom() override { return (mpParams->flags & PHANTOM) ? 1 : 0; }

    void CreatePhysical();
    void DestroyPhysical();
    bool IsActive() const { return mpParams->flags & ACTIVE; }
    bool IsBox() const { return mpParams->flags & BOX; }
    hkpShape* CreateShape() const;
    void GetRigidBodyPosition(V_t& out) const;
    bool IsLoaded() const override { return mvFlags & IN_WORLD; }
    bool IsNeedUpdate() const override;
    u32 Flags() const { return mvFlags; }

    static RigidBodyFactory* Factory();

  private:
    void SetWanted(bool on);
    // The container's position, raised by height along world y for a box.
    V_t PlacementPoint() const;
    bool HasMessages() const { return mpParams->createmessage || mpParams->destroymessage; }

    PhysicalShapeParams* mpParams;
    hkpRigidBody* mpBody = nullptr;
    hkpSimpleShapePhantom* mpPhantom = nullptr;
    u32 mvFlags = 0;
    float mfRestTimer = 0;
};

void PhysicalShapeComponentFactoryForceLink();
