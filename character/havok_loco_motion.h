// The person's motion over a character body of the physics world: each frame the state's acceleration
// function chooses the velocity, which the body carries out while the person is physical (its body in
// the world), or which moves the person's position directly while it is not.
#pragma once
#include "character/loco_motion.h"

class PersonCollisionListener;
class hkpCharacterRigidBody;

class HavokLocoMotion : public LocoMotion {
  public:
    // Settings of the character body.
    static constexpr float kMass = 100, kMaxLinearVelocity = 20, kAllowedPenetration = -0.1f;
    static constexpr float kMaxSlope = 0.5236f, kUnweldingHeightOffsetFactor = 0.5f;
    static constexpr float kMaxSpeedForSimplexSolver = 10, kSupportDistance = 0.1f;
    static constexpr float kHardSupportDistance = 0.01f;
    // The pull that keeps a standing or moving person on the ground, per second.
    static constexpr float kGroundPull = 80;
    // Up and the ground normal agree more than this on ground that is walked on, not slid down.
    static constexpr float kWalkableDot = 0.8f;
    static constexpr float kGravity = 9.8f;

    explicit HavokLocoMotion(PersonSim* person) : mpPerson(person) {}
    ~HavokLocoMotion() override;

    int GetMotionType() override { return 0; }
    void InitPhysical(int physical, int collidesWithPlayer) override;
    void SetPhysicalInternal(int on) override;
    void ForcePhysicalInternal(int on) override;
    void ProcessPhysicalStateChange() override;
    hkpRigidBody* GetRigidBody() override { return mpRigidBody; }
    hkpShape* GetPhantomShape() override { return nullptr; }
    void SetCrouch(int, int) override {}
    const V_t* GetDirection() override;
    void SetUpdateFrequency(int) override {}
    int GetUpdateFrequency() const override { return 0; }
    const V_t* GetPosition() override;
    void SetPosition(V_t* pos) override;
    V_t* GetVelocity() override { return &mvVelocity; }
    void SetVelocity(V_t* vel) override { mvVelocity = *vel; }
    void SetVelChange(V_t* change) override { mvVelChange = *change; }
    void ClearVelocity() override { mvVelocity = V_t{}; }
    void IncrVelocity(const V_t* vel) override;
    void IncrVelChange(const V_t* change) override;
    void CalcIdleAcc() override;
    void CalcClimbIdleAcc() override;
    void CalcMoveAcc(const V_t* move) override;
    void CalcThrownAcc(const V_t* vel) override;
    void CalcAirAcc(const V_t* desired) override;
    void CalcGlideAcc(const V_t* vel) override;
    void CalcAirAttackAcc(const V_t* vel) override { mvVelocity = *vel; }
    void UpdateMotion(float dt) override;
    void CalcNewPosition(float dt) override;
    bool IsInAir(float, float tolerance) override;
    bool IsHitGround() override;
    void CheckSupport(float dt) override;
    void Beam(V_t* pos) override { SetPosition(pos); }
    void Freeze() override;
    void SwapPhantomShape(hkpShape*, const hkVector4&) override {}
    void RotatePhantomShape(const hkMatrix3&, const hkVector4&) override {}
    void RenderShape() override {}
    int GetSupportedState() override { return mnSupportState; }
    void RenderDebug(float, float, float, float) override {}

    hkpCharacterRigidBody* GetCharacterBody() const { return mpCharacterBody; }
    PersonCollisionListener* GetListener() const { return mpListener; }
    const V_t& GetVelChange() const { return mvVelChange; }

  private:
    void ReleaseBody();
    bool IsPhysical() const;
    // The pull onto the ground added to a velocity's y (nothing while supported or without gravity).
    float GroundTerm() const;
    void PlaceBodyAtPerson();

    PersonSim* mpPerson;
    s32 mnSupportState = 0; // 0 unsupported, 1 sliding, 2 supported
    V_t mvVelocity{};
    V_t mvVelChange{};
    hkpCharacterRigidBody* mpCharacterBody = nullptr;
    hkpRigidBody* mpRigidBody = nullptr;
    PersonCollisionListener* mpListener = nullptr;
    V_t mvPosition{};
    V_t mvLastBodyVelocity{};
    V_t mvDirection{};
};
