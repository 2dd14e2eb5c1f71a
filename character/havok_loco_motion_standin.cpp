// Stand-in motion model until the physics body lands: the velocity follows the chosen acceleration
// and the person moves by it; nothing enters the physics world and the person is always on ground.
#include <new>

#include "character/loco_motion.h"
#include "character/person_sim.h"

namespace {

// The CalcIdleAcc, CalcClimbIdleAcc and CalcMoveAcc calls just store a target velocity;
// UpdateMotion turns it into the velocity, and CalcNewPosition moves by that and writes the result
// to the person. If CalcNewPosition runs first, it moves by the velocity of the earlier update.
class StandInLocoMotion final : public LocoMotion {
  public:
    // The person is dereferenced at once, so it must not be null, and it must outlive this object,
    // which keeps the bare pointer. From here on mvPos leads and the person's own position is
    // overwritten from it.
    explicit StandInLocoMotion(PersonSim* person) : mpPerson(person) { mvPos = person->mvPos; }
    int GetMotionType() override { return 0; }
    void InitPhysical(int, int) override {}
    void SetPhysicalInternal(int on) override { Set(PSF_STATE_PHYSICAL, on); }
    void ForcePhysicalInternal(int on) override { Set(PSF_FORCE_PHYSICAL, on); }
    // PSF_PHYSICS_ACTIVE is derived: PSF_PHYSICAL and PSF_STATE_PHYSICAL together, or
    // PSF_FORCE_PHYSICAL alone. Code that changes PSF_PHYSICAL directly has to call this for the
    // result to follow.
    void ProcessPhysicalStateChange() override {
        const bool in = (mpPerson->TstFlag(PSF_PHYSICAL) && mpPerson->TstFlag(PSF_STATE_PHYSICAL)) ||
                        mpPerson->TstFlag(PSF_FORCE_PHYSICAL);
        if (in)
            mpPerson->SetFlag(PSF_PHYSICS_ACTIVE);
        else
            mpPerson->ClrFlag(PSF_PHYSICS_ACTIVE);
    }
    hkpRigidBody* GetRigidBody() override { return nullptr; }
    hkpShape* GetPhantomShape() override { return nullptr; }
    void SetCrouch(int, int) override {}
    const V_t* GetDirection() override { return &mvDir; }
    void SetUpdateFrequency(int f) override { mnFrequency = f; }
    int GetUpdateFrequency() const override { return mnFrequency; }
    const V_t* GetPosition() override { return &mvPos; }
    // The person's own position follows at the next CalcNewPosition, not here.
    void SetPosition(V_t* pos) override { mvPos = *pos; }
    V_t* GetVelocity() override { return &mvVel; }
    void SetVelocity(V_t* vel) override { mvVel = *vel; }
    void SetVelChange(V_t* change) override { mvChange = *change; }
    // The target velocity stays, so the next UpdateMotion brings the movement back; Freeze clears
    // the target as well.
    void ClearVelocity() override { mvVel = mvChange = V_t{}; }
    void IncrVelocity(const V_t* v) override { Add(mvVel, *v, 1); }
    void IncrVelChange(const V_t* v) override { Add(mvChange, *v, 1); }
    void CalcIdleAcc() override { mvTargetVel = V_t{}; }
    void CalcClimbIdleAcc() override { mvTargetVel = V_t{}; }
    // The length of dir is the speed: (0, 0, 2) with a dt of 0.5 moves the person one unit along
    // z.
    void CalcMoveAcc(const V_t* dir) override {
        mvDir = *dir;
        mvTargetVel = *dir;
    }
    void CalcThrownAcc(const V_t*) override {}
    void CalcAirAcc(const V_t*) override {}
    void CalcAirAttackAcc(const V_t*) override {}
    // The target replaces the velocity outright, and the queued change counts for one update:
    // target 2 with change 1 gives 3, then 2 again.
    void UpdateMotion(float) override {
        mvVel = mvTargetVel;
        Add(mvVel, mvChange, 1);
        mvChange = V_t{};
    }
    void CalcNewPosition(float dt) override {
        Add(mvPos, mvVel, dt);
        mpPerson->mvPos = mvPos;
        mpPerson->mvVelocity = mvVel;
    }
    bool IsInAir(float, float) override { return false; }
    bool IsHitGround() override { return false; }
    void CheckSupport(float) override {}
    void Beam(V_t* pos) override { mvPos = *pos; }
    void Freeze() override { mvVel = mvTargetVel = mvChange = V_t{}; }
    void SwapPhantomShape(hkpShape*, const hkVector4&) override {}
    void RotatePhantomShape(const hkMatrix3&, const hkVector4&) override {}
    void RenderShape() override {}
    int GetSupportedState() override { return 1; }
    void RenderDebug(float, float, float, float) override {}

  private:
    void Set(u64 flag, int on) {
        if (on)
            mpPerson->SetFlag(flag);
        else
            mpPerson->ClrFlag(flag);
        ProcessPhysicalStateChange();
    }
    static void Add(V_t& a, const V_t& b, float k) { a.x += b.x * k, a.y += b.y * k, a.z += b.z * k; }

    PersonSim* mpPerson;
    V_t mvPos{}, mvVel{}, mvChange{}, mvTargetVel{}, mvDir{};
    int mnFrequency = 1;
};

} // namespace

LocoMotion* CreateHavokLocoMotion(PersonSim* person) {
    // Gives null when the allocation fails; nothing here keeps the pointer.
    return new (std::nothrow) StandInLocoMotion(person);
}
