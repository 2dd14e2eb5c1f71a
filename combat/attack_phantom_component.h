// "attackphantom": the hit volume of an attack. While on it keeps one physics phantom (sphere, capsule
// or box) at its container's world matrix, refreshes its overlaps every update and hands entering,
// staying and leaving bodies to one of the two shared hit listeners.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"
#include "combat/attack_definition.h"

#include "combat/phantom_collision.h"

class NarrowPhasePhantom;
class MeshShockwaveComponent;
class PersonSim;
struct AttackAttributesTable;

struct AttackPhantomParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 touchMessage;
    f32 damage;
    f32 radius;
    f32 length;
    u32 attackTypeName;
    u32 collisionLayer;
    u32 damageOverTime;
    u32 isbox;
    f32 boxHalfX, boxHalfY, boxHalfZ;
    u32 spare;
};
static_assert(sizeof(AttackPhantomParams) == 60, "the attack phantom's block is 60 bytes");

extern const ComponentStructDescEntry aAttackPhantomComponentStructDesc[14];

class AttackPhantomComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attackphantom");
    static constexpr u32 kAttackTypeProperty = 0xB823FE47u; // Crc32("attacktypename")
    enum : s32 { FLAG_SWITCH_OFF = 2, FLAG_OWN_ATTRIBUTES = 4, FLAG_DEFERRED_CREATE = 8 };
    enum : s32 { OWNER_OBJECT = 0, OWNER_PERSON = 1 };

    AttackPhantomComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~AttackPhantomComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsDead() override { return mpPhantom == nullptr; }

    bool isOn() const { return mpPhantom != nullptr; }
    void AttackPhantomCreate();
    void AttackPhantomDestroy();

    // No change when owner is the owner already; else both are kept and the phantom's "owner"
    // property follows.
    void SetOwner(void* owner, int ownerType);
    void* GetOwner() const { return mpOwner; }
    int GetOwnerType() const { return mnOwnerType; }
    PersonSim* GetOwnerPerson() const {
        return mnOwnerType == OWNER_PERSON ? static_cast<PersonSim*>(mpOwner) : nullptr;
    }
    void SetAttackDef(const AttackDefinition::AttackDefinitionDesc* desc);
    const AttackDefinition::AttackDefinitionDesc* GetAttackDef() const { return mpAttackDef; }
    void SetDmgMultiplier(float m) { mfDmgMultiplier = m; }
    void SetHitType(int t) { mnHitType = t; }
    void SetAttackerType(int t) { mnAttackerType = t; }
    void SetAffectedFactions(int f) { mnAffectedFactions = f; }
    void SetOriginatingPos(const V_t* p) { mvOriginatingPos = p ? *p : V_t{}; }
    void SetRadius(float r) { mParams.radius = r; }
    // damage x (the frame time for damage over time) x the multiplier.
    float GetDamage() const;

    const AttackPhantomParams& Params() const { return mParams; }
    NarrowPhasePhantom* GetPhantom() const { return mpPhantom; }

    // The two hit listeners every phantom shares (what a contact does to the object or person it
    // touches), registered at start-up; a phantom made before then touches nothing.
    class HitListener : public PhantomCollisionListener {
      public:
        // The phantom goes away: its hit effects stop.
        virtual void RemoveHitEffect(hkpSimpleShapePhantom* phantom) = 0;
    };
    static void SetHitListeners(HitListener* once, HitListener* overTime);

    AttackPhantomParams mParams{};
    const AttackAttributesTable* mpAttributes = nullptr;
    f32 mfFrameTime = 0;
    // The attack's record, copied (the attack and the file of its record may go while the weapon
    // holds it); null: none.
    const AttackDefinition::AttackDefinitionDesc* mpAttackDef = nullptr;
    AttackDefinition::AttackDefinitionDesc mAttackDef{};
    f32 mfDmgMultiplier = 1.0f;
    s32 mnHitType = 0;
    s32 mnAttackType = 0;
    s32 mnAttackerType = 0;
    NarrowPhasePhantom* mpPhantom = nullptr;
    void* mpOwner = nullptr;
    s32 mnOwnerType = OWNER_OBJECT;
    s32 mnAffectedFactions = s32(0xF8000000u);
    V_t mvOriginatingPos{};
    MeshShockwaveComponent* mpShockwave = nullptr;
    s32 mnFlags = 0;

  private:
    void RemovePhantom();
};

void AttackPhantomComponentFactoryForceLink();
// Keeps the factories of the combat components in the program.
void CombatFactoriesForceLink();
