// Game statistics for the scripts: numeric stats by name key, each with a test condition, in groups
// whose completion calls a script function. Its state is a 24-byte record in the game store under
// the key of "statmgr". Script class "statmgr".
#pragma once
#include "host/os/types.h"

struct HashTab;

class StatMgr {
  public:
    struct Condition {
        u32 unused;
        f32 threshold;
        f32 resetValue;
        u32 op; // key of "lt", "lte", "gt", "gte", "eq", "neq"
    };
    struct GroupDesc {
        u32 unused0;
        u32 function; // script function key, 0 = none
        u32 unused1;
        s32 repeatable;
        s32 count;
    };
    struct Group;
    struct Stat {
        f32 value;
        s32 reached;
        Group* group;
        const Condition* condition;
    };
    struct Group {
        s32 completed;
        const GroupDesc* desc;
        Stat* stats; // desc->count records
    };

    static constexpr u32 kRecordSize = 24;

    StatMgr();
    ~StatMgr();
    static StatMgr* Get();
    static void RegisterKestrel();
    static void UnlockKestrelClass();

    // Adds the group's stats to the table (keys[i] names stats[i]); the group must outlive the manager.
    void AddGroup(Group* group, const u32* keys);
    Stat* Find(u32 key) const;
    void PerformTestCondition(u32 key);
    void SaveData();
    void LoadData();
    float GetValue(u32 key) const;
    void SetValue(u32 key, float v);
    void AddValue(u32 key, float v);

    HashTab* mpStats = nullptr;
    u32 mFirstValue = 0;
    const u32* mpFirst = nullptr;
    f32 mSecondValue = 0;
    s32 mSecondReached = 0;
    const u32* mpSecond = nullptr;
    s32 mTracking = 1;
};
