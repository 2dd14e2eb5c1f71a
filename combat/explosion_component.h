// "explosion": a one-shot blast at its container. Going off switches the container's trigger on for
// 0.2 s, tagged "explosion", so that persons and window panes listening for explosions react; probes
// the bodies within the trigger's radius once, damaging the health of their containers and pushing
// the dynamic ones away; and leaves a decal on the ground below. Damage is full within
// fullDamageRadius and falls linearly in the squared distance to 0 at the trigger's radius.
#pragma once
#include "core/components/component.h"
#include "host/physkit/physkit.h"

class TriggerComponent;

struct ExplosionParams {
    u32 startOn; // goes off when the object is placed
    u32 pushes;  // pushes dynamic bodies
    u32 turnOnMessage;
    f32 damage; // within fullDamageRadius
    f32 fullDamageRadius;
    u32 decalType; // 0: none
};
static_assert(sizeof(ExplosionParams) == 24, "the explosion block is 24 bytes");

class ExplosionComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("explosion");
    static constexpr float kLiveTime = 0.2f;     // seconds the trigger stays on
    static constexpr float kPushStrength = 5.0f; // impulse length at full fall-off
    static constexpr float kLift = 2.0f;         // upward impulse at full fall-off

    ExplosionComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return !mbOn; }
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff();
    // Damage at a squared distance from the blast; 0 while idle.
    float CalcExplosionDamage(float distSq) const;
    // The fall-off factor (0 to 1) at a squared distance, whether live or not.
    float FallOff(float distSq) const;
    float GetTriggerRadius() const;
    float GetDamage() const { return mParams.damage; }
    int GetIsPushing() const { return int(mParams.pushes); }
    bool IsOn() const { return mbOn != 0; }
    float GetTimer() const { return mfTimer; }
    TriggerComponent* GetTrigger() const { return mpTrigger; }
    const ExplosionParams& Params() const { return mParams; }

    // The probe's collector: each touched body is damaged and pushed once.
    class DynamicPusherCollector : public hkpCdPointCollector {
      public:
        explicit DynamicPusherCollector(ExplosionComponent* explosion) : mpExplosion(explosion) {}
        void addCdPoint(const hkpCdPoint& point) override;

      private:
        ExplosionComponent* mpExplosion;
        hkArray<const hkpRigidBody*> mDone;
    };

  private:
    void PushPass();
    void LayDecal();
    void HitBody(hkpRigidBody* body);

    ExplosionParams mParams{};
    TriggerComponent* mpTrigger = nullptr;
    s32 mbOn = 0;
    f32 mfTimer = 0;
};

void ExplosionComponentFactoryForceLink();
