// One AI-driven character: a person given a brain. The pool of 30 NPCs owns them; while an NPC is in
// use the pool updates it, and it keeps its navigation data fresh, fades its person in and out,
// reports its death, runs its perception and its goals. Scripts hold it as class "ai".
#pragma once
#include "ai/ai_goal_mgr.h"
#include "ai/ai_npc_variables.h"
#include "ai/ai_spatial_reader.h"
#include "ai/ai_world_db.h"

class AiCreateComponent;
class Mission;

class AiNpc : public AiSpatialReader {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("ai");
    // The script table's sub-table of locked perception entries.
    static constexpr u32 kEntryTableKey = 0x23A7E974;
    static constexpr u32 kVoLookupKey = 0x333D6BD4;

    // Bits of mnAiFlags.
    static constexpr u32 kFading = 0x0001;
    static constexpr u32 kDeathHandled = 0x0002;
    static constexpr u32 kReevaluate = 0x0004;
    static constexpr u32 kSpawnedPhysical = 0x0008;
    static constexpr u32 kSpawnedNonPhysical = 0x0010;
    static constexpr u32 kForcedRayCast = 0x0020;
    static constexpr u32 kForcedMood = 0x0400;
    static constexpr u32 kCutscene = 0x0800;
    static constexpr u32 kHeldInCutscenes = 0x1000;
    static constexpr u32 kForceDecision = 0x2000;
    static constexpr u32 kByPosition = 0x4000;

    explicit AiNpc(char slotIndex);
    ~AiNpc() override;

    void InitKestrelFields(VM::VMObject* table) override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    const V_t* GetPosition() const override;
    const V_t* GetVelocity() const override;
    float GetRadius() const override;

    void PersonUse(PersonSim* person, int startHidden);
    void CreateClass(const AiClassDesc* desc);
    void CreateKestrel(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb);
    void ConnectToAreaMap(const V_t* pos);
    void ConnectToPosition(const V_t* pos);
    void UseAiCreateComponent(AiCreateComponent* c);
    void ReleaseAiCreateComponent();
    void AddMission(Mission* m);
    void RemMission();
    void SetPrio(u8 p);
    void SetName(int key);
    void Freeze();
    void UnFreeze();
    bool ReadyToCheckPhysical();
    bool CanBePhysical() const { return !(mnAiFlags & (kSpawnedPhysical | kSpawnedNonPhysical)); }
    void EnterCutsceneMode(const V_t* pos, float yaw, int beam);
    void ExitCutsceneMode(const V_t* pos, float yaw, int beam);
    static void BeingAttacked(void* owner, PersonSim* attacker, void* target);
    static float PersonSimConstraintCB(PersonSim* person, const V_t* newPos);
    // The person's jump exit: the sector test at the landing position.
    static void PersonSimSectorCB(void* npc, const V_t* pos);
    // The sector test at pos: the new sector's ground plane when pos left the sector; the edges in both cases.
    void TestSector(const V_t* pos);
    int Update(int updateMode, float dt);
    void Remove();
    void Render() {}

    PersonSim* GetPersonSim() const { return mVars.personSim; }
    u32 GetName() const { return mVars.nameKey; }
    // Replaces a held script function (the old one unlocked, the new one locked).
    static void SetCallback(VM::VMObject** slot, VM::VMObject* fn);

    // The NPC whose goals run now.
    static AiNpc* spAiNpc;

    AiNpcVariables mVars;
    AiWorldDb mWorldDb;
    u8 mnPriority = 0;
    u8 mnKind = 0;
    u32 mnAiFlags = 0;
    Mission* mpMission = nullptr;
    AiCreateComponent* mpCreateComponent = nullptr;
    AiGoalMgr mGoalMgr;
    f32 mfTargetAlpha = 1.0f;
    f32 mfOffscreenTime = 0;
    u32 mnClockMs = 0;
    u32 mnDecisionIntervalMs = 2000;
    u32 mnWalkedAt = 0; // the manager's frame walk that last updated it
    u32 mnLastRayCastMs = 0, mnLastReevaluateMs = 0, mnLastSectorTestMs = 0, mnLastPhysicalCheckMs = 0;

  private:
    // At least ms passed since the stamp (which then takes the clock).
    bool Elapsed(u32* stamp, u32 ms);
};
