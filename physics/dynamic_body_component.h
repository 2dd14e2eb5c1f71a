// What "physicaldynamic" and "physicaldynamicshape" share: a body switched between keyframed and
// dynamic by messages, SetDynamic and ActivateDynamic, kept in or out of the world as wanted, with its
// flags, its one action and its 32-byte saved record.
#pragma once
#include "core/math_types.h"
#include "physics/rigid_body_common.h"

class hkpAction;

// The flags and the saved record of both components.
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

class DynamicBodyComponent : public RigidBodyComponent, public hkpEntityActivationListener {
  public:
    // The messages the component hears.
    struct Messages {
        u32 create, destroy, dynamic, nondynamic;
    };

    using RigidBodyComponent::RigidBodyComponent;

    void Message(int msg) override;
    int PersistenceSize() override { return DynamicBody::kRecordSize; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    hkpRigidBody* GetRigidBody() const override { return mpBody; }
    void SetDynamic(int on) override;

    void CreatePhysical();
    void DestroyPhysical();
    void ActivateDynamic();
    void RemoveAction();
    // A loaded state: the body (or, before it exists, the container) to the pose when hasPose.
    void HandlePersistanceFlags(int hasPose, const Mtx_t* pose);

    bool IsLoaded() const override { return mvFlags & DynamicBody::IN_WORLD; }
    bool IsNeedUpdate() const override { return !IsAtRest(); }
    bool IsAtRest() const override;
    // Asleep, the body does not move, but the container is still put at its pose each frame (as the
    // update's write-back does): whatever else brings the container's matrix up to date from its
    // placing must not take the object away from where its body lies.
    void Hold(float dt) override;
    u32 Flags() const { return mvFlags; }
    hkpAction* GetAction() const { return mpAction; }

    void entityDeactivatedCallback(hkpEntity*) override {}
    void entityActivatedCallback(hkpEntity* entity) override;

  protected:
    virtual RigidBodyFactory* OwnFactory() const = 0;
    virtual Messages GetMessages() const = 0;
    // The parameter block's start: in the world, simulated.
    virtual bool WantedAtStart() const = 0;
    virtual bool DynamicAtStart() const = 0;
    // A body leaving the simulation while in the world, before it is taken out.
    virtual void OnLeaveSimulation() {}
    // The container's world matrix made from the simulated body's pose.
    virtual void WriteBack() = 0;

    void TakeOut();
    void Relink();
    // For the destructors, before the body goes: occlusion back on, no listener, no action.
    void DetachBody();

    hkpRigidBody* mpBody = nullptr;
    hkpAction* mpAction = nullptr;
    u32 mvFlags = 0;
    V_t mvTraced{}; // where the simulated object was last reported
};

// The record of both dynamic components: rotation (engine convention), position, wanted, dynamic,
// pose stored, a zero byte. Every byte is written; without a pose bytes 0-27 are zero.
void DynamicBody_Save(void* cursor, const hkpRigidBody* body, u32 flags, bool withPose);
// wanted, dynamic (signed byte 29), pose stored; the pose as a matrix.
void DynamicBody_Read(const void* cursor, bool* wanted, int* dynamic, bool* posed, Mtx_t* pose);
