// "seeker": flies its container (a missile, a homing orb) forward at a set speed and, when homing,
// turns it toward the best heat source of its target factions, at most turnRate degrees a second. Heat
// sources are the triggers of heat components that its trigger listener hears; nearer and hotter wins.
// A flight ends by time or distance: a deflectable seeker then turns back once, any other sends its
// done message. A blocking person can deflect a deflectable seeker, which then hunts the other side.
#pragma once
#include "core/components/component.h"
#include "core/components/kept_component.h"
#include "core/math_types.h"

class TriggerComponent;
struct TriggerListener;

struct SeekerParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 doneMessage;    // once, when the flight ends or weapons are disabled
    f32 gravity;        // non-zero: each step falls by dt x (9.81 + gravity)
    f32 movespeed;      // along the forward axis, per second
    f32 turnRate;       // degrees per second, 0 to 360
    f32 lifeTime;       // seconds of flight; 0: no limit
    f32 distance;       // limit on the squared distance from the turn-on place; 0 or less: none
    u32 targetFactions; // faction mask
    u32 moving;
    u32 homing;
    u32 deflectable;
    f32 maxYaw; // cosine of the yaw limit from the launch heading; 0.999999 or more: none
    f32 Pitch;  // cosine of the pitch limit
    f32 heatRadius;
    f32 seekDelay; // seconds before seeking starts; negative: never
    V_t extraVector;
    f32 extraValue;
};
static_assert(sizeof(SeekerParams) == 84, "the seeker block is 84 bytes");

class SeekerComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("seeker");
    static constexpr float kMinHeat = 0.01f;
    static constexpr float kMinFacing = 0.5235988f; // compared with the cosine itself
    enum Flags : s32 { STOPPED = 1, REVERSED = 2, DONE_SENT = 4 };

    SeekerComponent(int name, ComponentContainer* container, const void* params);
    ~SeekerComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff() { mbOn = 0; }
    void Stop();
    void Done();
    void SetOwner(void* owner, int ownerType) {
        mpOwner = owner;
        mnOwnerType = s16(ownerType);
    }
    // Kept until the source's container goes.
    void SetHeatOverrideTarget(TriggerComponent* t);
    TriggerComponent* GetHeatOverrideTarget() const;
    void AcquireTarget(TriggerComponent* t);
    void ReleaseTarget();
    void ReverseDirection();
    void AddFactionToTargetFactions(int bits);
    void RemoveFactionFromTargetFactions(int bits);
    static void HeatListenerCBEnter(TriggerComponent* trigger, void* seeker);
    static void HeatListenerCBExit(TriggerComponent* trigger, void* seeker);

    void UpdatePosition(float dt);
    const Mtx_t* CalcRotationMtx(const V_t* target, float dt);
    void UpdateDirection(float dt);
    void UpdateHeatListener();
    V_t GetPosition() const { return V_t{{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]}}; }
    V_t GetForward() const { return V_t{{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]}}; }

    bool IsOn() const { return mbOn != 0; }
    s32 GetFlags() const { return mnFlags; }
    TriggerComponent* GetTarget() const { return mpTarget; }
    TriggerListener* GetListener() const { return mpListener; }
    u32 GetTargetFactions() const { return u32(mnTargetFactions); }
    void* GetOwner() const { return mpOwner; }
    int GetOwnerType() const { return mnOwnerType; }
    float GetYaw() const { return mfYaw; }
    float GetPitch() const { return mfPitch; }
    const SeekerParams& Params() const { return mParams; }
    SeekerParams& Params() { return mParams; }

  private:
    void CreateListener();
    void DestroyListener();
    const Mtx_t& OwnerMtx() const;

    TriggerListener* mpListener = nullptr;
    TriggerComponent* mpTarget = nullptr;
    KeptComponent mHeatOverride;
    void* mpOwner = nullptr;
    s16 mbOn = 0;
    s16 mnOwnerType = 0;
    s32 mnTargetFactions = 0;
    s32 mnFlags = 0;
    s32 mbTargetLost = 0;
    f32 mfElapsed = 0;
    f32 mfTargetDistSq = 0;
    Mtx_t mMtx{};
    Mtx_t mRotMtx{};
    Mtx_t mBaseMtx{}; // the orientation the steering angles are measured from (at turn-on)
    f32 mfPitch = 0, mfYaw = 0;
    V_t mvPos{};
    V_t mvStartPos{};
    s32 mbLocked = 0;
    SeekerParams mParams{};
};

void SeekerComponentFactoryForceLink();
