// "laser": a continuous beam. Each frame it casts a ray of its range from its container along the
// container's forward axis, hurts the first person it meets (damage per second) or offers the hit to an
// attack listener, and draws the beam as a stretched mesh with a glow quad where it ends. A deflected
// hit, or a surface whose material reflects, makes a child beam that goes on from the hit point along
// the mirrored direction, up to four reflections deep; a person who absorbs the beam lets it through.
#pragma once
#include "character/person_sim_mgr.h"
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

#include "combat/attack_definition.h"

struct AttackAttributesTable;
class PersonSim;

struct LaserParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 beamMesh; // one unit long along z; 0: none
    s32 decalType;
    f32 decalSize;
    f32 decalSpacing;
    u32 particles;    // impact effect archetype
    u32 glowTexture;  // 0: no glow
    f32 glowMinSize;  // half size at length 0
    f32 glowMaxSize;
    f32 glowSizeLength;
    f32 range;
    f32 damage; // per second
    u32 unused56;
    u32 hitMessage; // to the own container when a new person enters the beam
    u32 attackTypeName;
};
static_assert(sizeof(LaserParams) == 68, "the laser's block is 68 bytes");

class LaserComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("laser");
    static constexpr int kMaxDepth = 4;
    enum Flags : s32 { ON = 1, HIT = 2, HIT_PERSON = 4 };

    LaserComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~LaserComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !(mnFlags & ON); }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void SetPersonOwner(PersonSim* p) { mpPersonOwner = p; }
    void SetAffectedFactions(int f) { mnAffectedFactions = f; }
    // Copied (the attack and the file of its record may go while the beam holds it); null: none.
    void SetAttackDef(const AttackDefinition::AttackDefinitionDesc* d) {
        if (d) mAttackDef = *d;
        mpAttackDef = d ? &mAttackDef : nullptr;
    }
    const AttackDefinition::AttackDefinitionDesc* GetAttackDef() const { return mpAttackDef; }
    int GetAffectedFactions() const { return mnAffectedFactions; }
    // Casts and applies one segment of the beam; non-zero when the beam must reflect.
    int ProcessCollisions(const V_t* start, const V_t* dir, float& length, float dt, void*& lastHit);
    static void RenderCallBack(void* laser);
    // The glow's half size for a beam of that length.
    float GlowSize(float length) const;

    bool IsOn() const { return (mnFlags & ON) != 0; }
    float GetLength() const { return mfLength; }
    const LaserComponent* GetChild() const { return mpChild; }
    int GetDepth() const { return mnDepth; }
    const Mtx_t* GetMtx() const { return mpMtx; }
    s32 GetFlags() const { return mnFlags; }
    const LaserParams& Params() const { return mParams; }
    LaserParams& Params() { return mParams; }

  private:
    void Draw();
    void PlaceEffect(const V_t& start, const V_t& dir);

    s32 mnFlags = 0;
    void* mpMesh = nullptr;
    f32 mfLength = 0;
    f32 mfTracedLength = -1;
    s32 mnAffectedFactions = s32(0xF8000000u);
    V_t mvHitNormal{};
    V_t mvLastDecalPos{};
    ComponentContainer* mpEffect = nullptr;
    // The persons the beam met this frame and the frame before (compared, never followed): a person
    // hears the hit message once when it comes into the beam, however many it passes through.
    static constexpr int kMaxMet = 8;
    bool MetThisFrame(const PersonSim* p) const;
    bool MetLastFrame(const PersonSim* p) const;
    // A frame that ends before meeting anyone, with the beam off or on a person it spares, keeps the
    // persons met before: they are not new when the beam meets them again.
    void KeepMetBefore();
    const PersonSim* mapMet[kMaxMet] = {};
    const PersonSim* mapMetBefore[kMaxMet] = {};
    s32 mnMet = 0;
    s32 mnMetBefore = 0;
    PersonSim* mpPersonOwner = nullptr;
    AttackAttributesTable* mpAttributes = nullptr;
    void* mpIgnore = nullptr;
    LaserComponent* mpChild = nullptr;
    u8 mnDepth = 0;
    Mtx_t* mpMtx = nullptr;
    u32 mnRayFilter = 0; // the beam's casts: "layer_bullet"
    Mtx_t mOwnMtx;
    const AttackDefinition::AttackDefinitionDesc* mpAttackDef = nullptr;
    AttackDefinition::AttackDefinitionDesc mAttackDef{};
    LaserParams mParams{};
};

void LaserComponentFactoryForceLink();
