// The AI's pool of non-player characters and their creation requests, the AI voice-over manager,
// the map cells' persistent portals and the encounter zones, as far as the missions use them.
// Stand-in until the AI lands: NPCs are taken from a pool of 30 and requests are kept in a list
// that tests read; nothing spawns.
#pragma once
#include "sound/ai_vo_manager.h"
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class Mission;

class AiNpc : public KestrelObject {
  public:
    explicit AiNpc(int name) : mName(name) {}
    // Binds the NPC to the mission: its table goes into the mission table's "ai" table under its
    // name key.
    void AddMission(Mission* mission);

    int mName;
    Mission* mpMission = nullptr;
};

class AiSpatialMgr {
  public:
    static constexpr int kMaxNpcs = 30;

    // A queued creation request, as the stand-in keeps it.
    struct CreateRequest {
        AiNpc* npc;
        void* classDesc;
        u32 person, character, animTable, value1;
        int value2;
        VM::VMObject *createCB, *deathCB, *deleteCB, *object;
        int priority, kind;
        u32 spawnFlags;
        int visionMode;
        u32 marker;
        bool positioned;
        V_t position;
        float angle;
    };

    // An NPC from the pool, named, or null when none is free.
    static AiNpc* AiAlloc(int name, int priority);
    // Marker variant.
    static void AiCreateRequestNormal(AiNpc* npc, void* classDesc, u32 person, u32 character, u32 animTable,
                                      u32 value1, int value2, VM::VMObject* createCB, VM::VMObject* deathCB,
                                      VM::VMObject* deleteCB, VM::VMObject* object, int priority, int kind,
                                      u32 spawnFlags, int visionMode, u32 marker, void (*created)(void*),
                                      void (*died)(void*), void* user, int extra);
    // Position variant.
    static void AiCreateRequestNormal(AiNpc* npc, void* classDesc, u32 person, u32 character, u32 animTable,
                                      u32 value1, int value2, VM::VMObject* createCB, VM::VMObject* deathCB,
                                      VM::VMObject* deleteCB, VM::VMObject* object, int priority, int kind,
                                      u32 spawnFlags, int visionMode, const V_t* position, float angle,
                                      int zero, void (*created)(void*), void (*died)(void*), void* user,
                                      int extra);
    // Takes the mission's NPCs out of the queued requests.
    static void AiCreateRequestPurgeMission(Mission* mission);
    static void AiRemoveAllCreateRequests();

    // Stand-in views.
    static int NumCreateRequests();
    static const CreateRequest* GetCreateRequest(int i);
    static void SetPoolEmptyForTest(bool empty);

    // True when no enemy of the faction mask is within radius of the position (the stand-in knows of
    // one enemy at most, placed by a test; null removes it).
    static bool IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned mask);
    static void SetEnemyForTest(const V_t* pos);
};

class MapCellMgr {
  public:
    // Writes the on/off state of the persistent portals of the loaded map cells into the mission
    // store.
    static void PersistenceUpdate();
};

class AiEncounterZoneComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("aiencounterzone");
    // Unloads the zone's current wave at once.
    void ForceUnload();
};
