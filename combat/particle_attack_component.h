// "particleattack": turns a particle effect (fire breath, a spray, a swarm) into an attack. It makes
// the effect container and up to ten phantom containers, each with one attack phantom; every frame it
// cuts the live particles into as many groups as there are phantoms and places each phantom at the
// average of its group, so the hit volumes travel with the visible particles. Phantoms without a group
// are parked out of the way. Radii grow with the particles' age.
#pragma once
#include "combat/attack_definition.h"
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

class AttackPhantomComponent;
class ParamParticlesComponent;

struct ParticleAttackParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage; // "stop" does the same
    u32 particleExtra;  // accepted; not read
    f32 damage;         // accepted; not read (the phantoms' archetype sets their damage)
    f32 radiusScale;
    s32 phantomCount; // at most 10
    f32 startTime;    // particle age from which particles carry phantoms
    f32 endTime;      // age up to which they do; below startTime: the whole life
    u32 effect;       // particle effect archetype
    u32 phantomArchetype;
};
static_assert(sizeof(ParticleAttackParams) == 44, "the particle attack's block is 44 bytes");

class ParticleAttackComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("particleattack");
    static constexpr int kMaxPhantoms = 10;
    static constexpr int kMaxPositions = 40;
    static constexpr u32 kPhantomOnMessage = 0xa9c0d611u;
    enum Flags : s32 { EMITTING = 4, PERSON_OWNER = 8 };

    struct Phantom {
        V_t position{};
        AttackPhantomComponent* phantom = nullptr;
        ComponentContainer* container = nullptr;
        f32 radius = 0;
        s32 active = 0;
    };

    ParticleAttackComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~ParticleAttackComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int) override { return 0; }
    void Message(int msg) override;
    bool IsDead() override { return !(mnFlags & EMITTING); }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void SetOwner(void* owner, int ownerType);
    void SetupAttackPhantom(float dmgMultiplier, const AttackDefinition::AttackDefinitionDesc* def, int factions);
    // The placement step of the update alone.
    void UpdatePhantoms();

    bool IsEmitting() const { return (mnFlags & EMITTING) != 0; }
    int NumPhantoms() const { return mnNumPhantoms; }
    const Phantom& GetPhantom(int i) const { return mPhantoms[i]; }
    ParamParticlesComponent* GetParticles() const { return mpParticles; }
    void* GetOwner() const { return mpOwner; }
    const ParticleAttackParams& Params() const { return mParams; }

  private:
    // Cuts the positions read into groups and marks the phantoms that carry one.
    void Group();

    s32 mnFlags = 0;
    ParticleAttackParams mParams{};
    ComponentContainer* mpEffect = nullptr;
    ParamParticlesComponent* mpParticles = nullptr;
    V_t mvPositions[kMaxPositions]{};
    s32 mnNumPositions = 0;
    Phantom mPhantoms[kMaxPhantoms];
    f32 mfGroupScale = 0;
    s32 mnNumPhantoms = 0;
    void* mpOwner = nullptr;
    s32 mnTracedActive = 0;
};

void ParticleAttackComponentFactoryForceLink();
