// "aiencounterzone": a zone property that stages a fight. When a player enters the zone, a level
// script describes up to four waves of NPCs; wave by wave the zone loads what the wave needs, waits for
// its start message, spawns its NPCs at the markers of formations placed relative to a container,
// respawns them as they die within limits, and moves on once enough of them have gone. After the last
// wave, or when the player leaves, everything is removed and the zone can fire again.
#pragma once
#include "ai/ai_desc.h"
#include "character/person_ref.h"
#include "core/components/kept_container.h"
#include "objects/zone_properties.h"

class AiNpc;
class PersonSim;

class AiEncounterZoneComponent : public ZonePropertiesComponent {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aiencounterzone");
    static constexpr int kMaxWaves = 4, kMaxGroups = 8, kMaxFormations = 8, kMaxAis = 16, kMaxLoaded = 4;
    // To the wave's container once its data is loaded; a wave may take it as its start message.
    static constexpr u32 kMsgWaveLoaded = Cinder::Crc32("activate");
    // To the zone's container when the encounter is reset.
    static constexpr u32 kMsgReset = Cinder::Crc32("deactivate");
    static constexpr u32 kPrioLow = Cinder::Crc32("low"), kPrioHigh = Cinder::Crc32("critical");
    static constexpr u32 kPhysical = Cinder::Crc32("always"), kNonPhysical = Cinder::Crc32("never"),
                         kVisionSimple = 0x49B8BC9D;

    enum State { IDLE, SETUP, WAIT, LOADING, READY, RUNNING, FINISHED };

    struct Params {
        u32 finishMessage;
        u32 setupFunction;
    };
    struct FormationSlot {
        u32 key; // looked up at each spawn: a mission may unload the formation's file while the wave waits
        s32 nextMarker;
    };
    struct Group {
        FormationSlot* formation;
        u32 aicreate;
        s32 rank, count, maxSpawns;
        f32 respawnDelay;
        s32 spawned, nameCounter;
    };
    struct Wave {
        FormationSlot formations[kMaxFormations];
        Group groups[kMaxGroups];
        KeptContainer container; // let go when it goes: the wave then spawns nothing
        s32 groupCount, formationCount;
        u32 startMessage;
        s32 faceFormation, faceOccupant, triggered, killCount;
        s32 spawned, deaths, removals, created;
        VM::VMObject* readyCallback;
    };
    struct EncounterAi {
        AiNpc* npc;
        Group* group;
        f32 respawnTimer; // -1 alive or being created, -2 dead for good, else seconds to a respawn
        s32 marker, firstMarker;
    };
    struct LoadedData {
        u32 character, file;
    };

    AiEncounterZoneComponent(int name, ComponentContainer* container, const void* params);
    ~AiEncounterZoneComponent() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsKestrelObject() override { return true; }
    void UpdatePersonSim(PersonSim* person) override;
    void SetPersonSimDefaults(PersonSim* person) override;

    // The index of the new wave, or -1 (reported) when four are described already or the container
    // is unknown. A container key of 0 is the zone's own container.
    int AddWave(int containerKey, int startMessage, int killCount, int faceFormation, VM::VMObject* readyCallback,
                int faceOccupant);
    // The index of the new group, or -1 (reported) for a wave that is not described, a ninth group or a
    // ninth formation. A formation that is unknown or has no markers is reported and kept: the group's
    // spawns fail and count as deaths and removals.
    int AddGroupToWave(int wave, int aicreateKey, int rank, int count, int maxSpawns, int formationKey,
                       float respawnDelay);
    void ForceUnload();
    bool IsWaveFinished() const;
    void ResetEncounter(int restart);

    static void AiCreateCB(AiNpc* npc, void* zone, int ok);
    static void AiDeathCB(AiNpc* npc, void* zone);
    static void AiDeleteCB(AiNpc* npc, void* zone);
    static void AnimLoadedCB(int result, void* zone);
    static void DescLoadedCB(int result, void* zone);

    // Zones whose current wave has spawned NPCs.
    static s32 mnNumActiveEncounters;

    Params mParams{};
    Wave maWaves[kMaxWaves] = {};
    EncounterAi maEncounterAis[kMaxAis] = {};
    AiNpc* mapDeadAis[kMaxAis] = {};
    LoadedData maLoaded[kMaxLoaded] = {};
    s8 mnWaveCount = 0, mnCurrentWave = -1, mnAiCount = 0, mnActiveAis = 0, mnPendingLoads = 0, mnLoadedCount = 0,
       mnDeadCount = 0;
    PersonRef mOccupant; // the player in the zone; one that ends has left it
    PersonRef mLastEnemy; // the wave's last standing NPC's person; one that ends is nobody's
    bool mbCounted = false; // this zone is in mnNumActiveEncounters
    s32 mnState = IDLE;
    f32 mfTimer = 0;

  private:
    Wave* Current() { return mnCurrentWave >= 0 && mnCurrentWave < mnWaveCount ? &maWaves[mnCurrentWave] : nullptr; }
    EncounterAi* FindAi(AiNpc* npc);
    void LoadNextWave();
    void UnloadCurrentWave(int all);
    void StartWave();
    // m null: the wave's formation is not loaded or has no markers (reported, as a failed spawn).
    void SpawnAi(EncounterAi* e, u32 aicreateKey, int rank, const FormationDesc::Marker* m);
    // The spawn of e failed at every marker.
    void SpawnFailed(EncounterAi* e);
    void ClearWaves();
};

void AiEncounterZoneComponentFactoryForceLink();
