// Level wiring into the rest of the game: "kestrelcaller" calls a global script function when its
// message arrives (or when the level starts) and can turn the result into one of two messages;
// "missioncheck" looks once at the running mission and sends one of two messages.
#pragma once
#include "objects/level_component.h"

struct KestrelCallerParams {
    u32 startOn;      // call at a reset and after a load
    u32 message;      // triggers the call
    u32 function;     // name key of the global function; 0 = none
    u32 trueMessage;  // sent when the function returns true
    u32 falseMessage; // ... false
    u32 passTable;    // the container's script table is the one argument
    u32 callNow;      // call at once instead of at the next script update
};
static_assert(sizeof(KestrelCallerParams) == 28);

struct MissionCheckParams {
    u32 mission;      // a mission's name key
    u32 sameMessage;  // sent when that mission runs
    u32 otherMessage; // sent when another one does
};
static_assert(sizeof(MissionCheckParams) == 12);

class KestrelCallerComponent : public BlockComponent<KestrelCallerParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("kestrelcaller");
    KestrelCallerComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;
    void PersistenceReset() override;
    void* PersistenceLoad(void* cursor) override;
    void Trigger();
};

class MissionCheckComponent : public BlockComponent<MissionCheckParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("missioncheck");
    MissionCheckComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Update(float dt) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override { return SaveWord(cursor, mbPending); }
    void PersistenceReset() override { mbPending = 1; }
    bool IsPending() const { return mbPending != 0; }

  private:
    u32 mbPending = 0;
};

// Keeps the factory in programs that reach the type only through archetypes.
void ScriptCallerForceLink();
