// The motion model of a person: owns its body in the physics world, integrates the acceleration the
// current state chooses, moves the body and answers whether the person stands on ground. Within one
// person update: CheckSupport, UpdateMotion, one of the Calc...Acc operations (chosen by the state),
// IncrVelocity for an AI push, CalcNewPosition, then GetMotionType for the ground rays.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

class PersonSim;
class hkpRigidBody;
class hkpShape;
struct hkVector4;
struct hkMatrix3;

class LocoMotion {
  public:
    virtual ~LocoMotion() {}
    // Releases the body from the physics world; called before the motion is deleted.
    virtual void Destroy() {}
    virtual int GetMotionType() = 0;
    // Builds or rebuilds the body.
    virtual void InitPhysical(int physical, int collidesWithPlayer) = 0;
    // Set or clear the state's (forced) wish for physics, then ProcessPhysicalStateChange.
    virtual void SetPhysicalInternal(int on) = 0;
    virtual void ForcePhysicalInternal(int on) = 0;
    // Adds the body to the world or removes it when the person's physics flags say so.
    virtual void ProcessPhysicalStateChange() = 0;
    virtual hkpRigidBody* GetRigidBody() = 0;
    virtual hkpShape* GetPhantomShape() = 0;
    virtual void SetCrouch(int crouch, int instant) = 0;
    virtual const V_t* GetDirection() = 0;
    virtual void SetUpdateFrequency(int frequency) = 0;
    virtual int GetUpdateFrequency() const = 0;
    virtual const V_t* GetPosition() = 0;
    virtual void SetPosition(V_t* pos) = 0;
    virtual V_t* GetVelocity() = 0;
    virtual void SetVelocity(V_t* vel) = 0;
    virtual void SetVelChange(V_t* change) = 0;
    virtual void ClearVelocity() = 0;
    virtual void IncrVelocity(const V_t* vel) = 0;
    virtual void IncrVelChange(const V_t* change) = 0;
    virtual void CalcIdleAcc() = 0;
    virtual void CalcClimbIdleAcc() = 0;
    virtual void CalcMoveAcc(const V_t* dir) = 0;
    virtual void CalcThrownAcc(const V_t* dir) = 0;
    virtual void CalcAirAcc(const V_t* dir) = 0;
    virtual void CalcGlideAcc(const V_t*) {}
    virtual void CalcAirAttackAcc(const V_t* dir) = 0;
    virtual void UpdateMotion(float dt) = 0;
    // Moves the body and writes the new position into the person.
    virtual void CalcNewPosition(float dt) = 0;
    virtual bool IsInAir(float minHeight, float minTime) = 0;
    virtual bool IsHitGround() = 0;
    virtual void CheckSupport(float dt) = 0;
    virtual void Beam(V_t* pos) = 0;
    virtual void Freeze() = 0;
    virtual void SwapPhantomShape(hkpShape* shape, const hkVector4& offset) = 0;
    virtual void RotatePhantomShape(const hkMatrix3& rotation, const hkVector4& offset) = 0;
    virtual void RenderShape() = 0;
    virtual int GetSupportedState() = 0;
    virtual void RenderDebug(float x, float y, float z, float scale) = 0;
};

// The person's motion over a character body in the physics world; null when there is no room.
LocoMotion* CreateHavokLocoMotion(PersonSim* person);
