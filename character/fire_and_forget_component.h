// "fireandforget": a launcher. On its fire message it makes a projectile container from a world
// instance at its own container's world matrix, hands every attack phantom, laser and seeker inside
// it (and its descendants) the launcher's owner, damage multiplier, hit type, factions, origin and heat
// target, sends it the start message and lets it go: the projectile lives on by itself.
#pragma once
#include "combat/attack_definition.h"
#include "core/components/component.h"
#include "core/components/kept_component.h"
#include "core/math_types.h"

class TriggerComponent;

struct FireAndForgetParams {
    u32 fireMessage;
    u32 projectile;    // world instance the projectile is made from
    u32 turnOnMessage; // sent to each new projectile after its set-up
};
static_assert(sizeof(FireAndForgetParams) == 12, "the launcher's block is 12 bytes");

class FireAndForgetComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("fireandforget");

    FireAndForgetComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~FireAndForgetComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Message(int msg) override;

    void SetOwner(void* owner, int ownerType) {
        mpOwner = owner;
        mnOwnerType = u8(ownerType ? 1 : 0);
    }
    // The heat source the projectiles' seekers prefer, kept until its container goes.
    void SetHeatTarget(TriggerComponent* t);
    TriggerComponent* GetHeatTarget() const;
    void FireAndForget();
    static void SetupAttackPhantomComponentOwners(ComponentContainer* c, void* owner, int ownerType,
                                                  TriggerComponent* heatTarget, float dmgMultiplier,
                                                  const AttackDefinition::AttackDefinitionDesc* def,
                                                  int factions, const V_t* origin);

    const FireAndForgetParams& Params() const { return mParams; }
    // Projectiles that were still streaming in when fired.
    int PendingLaunches() const { return mnPending; }

    // Copied (the attack and the file of its record may go before the launcher fires); null: none.
    void SetAttackDef(const AttackDefinition::AttackDefinitionDesc* d) {
        if (d) mAttackDef = *d;
        mpAttackDef = d ? &mAttackDef : nullptr;
    }
    const AttackDefinition::AttackDefinitionDesc* mpAttackDef = nullptr;
    AttackDefinition::AttackDefinitionDesc mAttackDef{};
    f32 mfDmgMultiplier = 1.0f;
    s32 mnAffectedFactions = 0;
    void* mpOwner = nullptr;
    u8 mnOwnerType = 0;
    const V_t* mpOriginPos = nullptr;

  private:
    void Launch(ComponentContainer* projectile);
    static void LaunchCB(void* launcher, ComponentContainer* c);

    KeptComponent mHeatTarget;
    FireAndForgetParams mParams{};
    s32 mnPending = 0;
};

void FireAndForgetComponentFactoryForceLink();
