// "physicaldynamic": a rigid body from the object's streamed collision shape (the placed instance's,
// or a named one) that is keyframed, following its container, or dynamic: the world simulates it and
// the container follows the body. Switched by the parameter block at start, by messages, by SetDynamic
// and ActivateDynamic, and by the saved game, which keeps a simulated body's pose. It may hold one
// action, which leaves the world with the body and comes back with it.
//
// Its factory keeps the rigid-body lists: a simulated body that falls asleep in the world rests (its
// component is not updated, its container stays where the body lies) until the body wakes, by a hit,
// an impulse or a message.
#pragma once
#include "core/math_types.h"
#include "physics/rigid_body_common.h"

class IcsStr;
class hkpAction;

struct PhysicalDynamicParams {
    u32 isactive;      // in the world at start
    u32 isdynamic;     // simulated at start
    u32 isdeactivated; // added to the world asleep
    u32 createmessage;
    u32 destroymessage;
    u32 dynamicmessage;
    u32 nondynamicmessage;
    u32 collisionshape; // 0: the placed instance's
    u32 collisionlayer;
};
static_assert(sizeof(PhysicalDynamicParams) == 36, "the dynamic physical block is 36 bytes");

// The flags and the 32-byte saved record shared with "physicaldynamicshape".
namespace DynamicBody {
enum : u32 {
    DYNAMIC = 0x01,
    IN_WORLD = 0x02,
    WANTED = 0x04,
    REPOSE_ON_ADD = 0x08,
    FOLLOWING = 0x10,
    KEEP_CONTAINER_MTX = 0x20,
    ACTION_IN_WORLD = 0x40,
};
constexpr int kRecordSize = 32;
} // namespace DynamicBody

class PhysicalDynamicComponent : public RigidBodyComponent, public hkpEntityActivationListener {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicaldynamic");

    PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params);
    ~PhysicalDynamicComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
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
    // Holds the action (taking over the caller's reference) and puts it into the world at once.
    void AddAction(hkpAction* action);
    void RemoveAction();
    // A loaded state: the body (or, before it exists, the container) to the pose when hasPose.
    void HandlePersistanceFlags(int hasPose, const Mtx_t* pose);

    bool IsLoaded() const override { return mvFlags & DynamicBody::IN_WORLD; }
    bool IsNeedUpdate() const override { return !IsAtRest(); }
    bool IsAtRest() const override;
    u32 Flags() const { return mvFlags; }
    hkpAction* GetAction() const { return mpAction; }
    const PhysicalDynamicParams& Params() const { return mParams; }

    void entityDeactivatedCallback(hkpEntity*) override {}
    void entityActivatedCallback(hkpEntity* entity) override;

    static RigidBodyFactory* Factory();

  private:
    void TakeOut();
    void Relink();

    PhysicalDynamicParams mParams{};
    hkpRigidBody* mpBody = nullptr;
    hkpAction* mpAction = nullptr;
    IcsStr* mpIcs = nullptr;
    u32 mvFlags = 0;
    V_t mvTraced{}; // where the simulated object was last reported
};

// The record of both dynamic components: rotation (engine convention), position, wanted, dynamic,
// pose stored. withPose writes bytes 0-27.
void DynamicBody_Save(void* cursor, const hkpRigidBody* body, u32 flags, bool withPose);
// wanted, dynamic (signed byte 29), pose stored; the pose as a matrix.
void DynamicBody_Read(const void* cursor, bool* wanted, int* dynamic, bool* posed, Mtx_t* pose);

// The body type of the other dynamic physical component ("physicaldynamicshape").
constexpr u32 kPhysicalDynamicShapeTypeId = Cinder::Crc32("physicaldynamicshape");

void PhysicalDynamicComponentFactoryForceLink();
