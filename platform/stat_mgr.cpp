/*
 * Keeps numeric statistics in a hash table by key and reports to the scripts when a whole group of
 * them has met its conditions. A script call reaches the manager through Get, which makes it on
 * first use; SetValue and AddValue then change the stat, write the saved record and test the
 * stat's condition, in that order. The stat that completes its group queues the group's script
 * function. Groups have to be added before LoadData runs, because a saved value is applied only to
 * a stat that is already in the table.
 */
#include "platform/stat_mgr.h"

#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/script/script_args.h"
#include "platform/game_state.h"

namespace {
// Used for two things: the record's key in the game store and the script variable that holds the
// class instance.
constexpr u32 kStatKey = Cinder::Crc32("statmgr");
KeptClassTable spClass;

// Returns the saved record, or nullptr if there is none and create is false. A record shorter than
// 24 bytes counts as missing, so callers may access all offsets up to 23; with create set, it is
// replaced by a zeroed one.
u8* Record(bool create) {
    PersistenceMgr* store = GameState::GetGamePersistence();
    unsigned size = 0;
    u8* r = static_cast<u8*>(store->Load(kStatKey, &size));
    if (r && size >= StatMgr::kRecordSize) return r;
    if (!create) return nullptr;
    r = static_cast<u8*>(store->Save(kStatKey, StatMgr::kRecordSize));
    if (r) std::memset(r, 0, StatMgr::kRecordSize);
    return r;
}
} // namespace

StatMgr::StatMgr() {
    mTracking = 1;
    mpStats = HashTab_New(2);
    // Duplicates are disabled right after the table is made, before AddGroup can insert anything,
    // so that a key stands for one stat.
    if (mpStats) HashTab_DuplicatesDisable(mpStats);
    Record(true);
}

StatMgr::~StatMgr() {
    HashTab_Delete(mpStats);
    UnlockKestrelClass();
}

StatMgr* StatMgr::Get() {
    using One = Cinder::Singleton<StatMgr, 18>;
    if (One::m_instance) return One::m_instance;
    // made on a script's first call, whatever heap is pushed then: in the base heap
    Mem_SetHeap(Mem_apPushedHeap[0]);
    StatMgr* m = One::Instance();
    // Undoes the heap choice made above, so that only the manager's construction uses the base
    // heap.
    Mem_SetHeap(nullptr);
    return m;
}

void StatMgr::AddGroup(Group* group, const u32* keys) {
    if (!group || !group->desc || !mpStats) return;
    for (s32 i = 0; i < group->desc->count; ++i) {
        // The back pointer lets PerformTestCondition get from a single stat to its group. The
        // table stores pointers into group->stats, so that array must not move afterwards.
        group->stats[i].group = group;
        HashTab_Insert(mpStats, keys[i], &group->stats[i]);
    }
}

StatMgr::Stat* StatMgr::Find(u32 key) const {
    return mpStats ? static_cast<Stat*>(HashTab_Find(mpStats, key)) : nullptr;
}

void StatMgr::PerformTestCondition(u32 key) {
    Stat* s = Find(key);
    // A stat without a condition never becomes reached, so a group that contains one cannot
    // complete.
    if (!s || !s->condition) return;
    // e is the tolerance for float rounding: with a threshold of 5, a value of 5.0005 still counts
    // as equal, and 5.002 does not.
    const float t = s->condition->threshold, v = s->value, e = 0.001f;
    bool pass = false;
    switch (s->condition->op) {
    case Cinder::Crc32("lt"):
        pass = v < t + e;
        break;
    case Cinder::Crc32("lte"):
        pass = v <= t + e;
        break;
    case Cinder::Crc32("gt"):
        pass = v > t - e;
        break;
    case Cinder::Crc32("gte"):
        pass = v >= t - e;
        break;
    case Cinder::Crc32("eq"):
        pass = t - e <= v && v <= t + e;
        break;
    case Cinder::Crc32("neq"):
        pass = !(t - e <= v && v <= t + e);
        break;
    default:
        break;
    }
    // Reached is kept once set: a value that later fails its condition does not clear it, and a
    // stat that is already reached does not fire its group again.
    if (!pass || s->reached) return;
    s->reached = 1;
    Group* g = s->group;
    if (!g || !g->desc) return;
    // One stat still open is enough to stop here; only the call that reaches the last one gets
    // past this loop.
    for (s32 i = 0; i < g->desc->count; ++i)
        if (!g->stats[i].reached) return;
    g->completed = 1;
    if (g->desc->function) {
        const int safe = VM::GetSafeStackIndex();
        // The script function gets the group's descriptor as its one argument, passed through a
        // safe stack slot.
        VM::SetUserdata(safe, const_cast<GroupDesc*>(g->desc));
        DScriptMgr::DelayedCall(g->desc->function, 1, safe);
    }
    // A repeatable group starts over at once: its flags are cleared and its values go back to the
    // reset value, or to 0 without a condition. The function is queued before this happens.
    if (g->desc->repeatable) {
        g->completed = 0;
        for (s32 i = 0; i < g->desc->count; ++i) {
            g->stats[i].reached = 0;
            g->stats[i].value = g->stats[i].condition ? g->stats[i].condition->resetValue : 0.0f;
        }
    }
}

void StatMgr::SaveData() {
    u8* r = Record(true);
    if (!r) return;
    // Clearing first leaves zeros in the fields of a stat whose key pointer is not set. The
    // layout, all big-endian words: 0 first key, 4 first value, 8 second key, 12 second value, 16
    // second reached flag, 20 tracking.
    std::memset(r, 0, kRecordSize);
    WriteBE32(r + 20, u32(mTracking));
    if (mpFirst) {
        WriteBE32(r + 4, mFirstValue);
        WriteBE32(r, *mpFirst);
    }
    if (mpSecond) {
        WriteBE32(r + 16, u32(mSecondReached));
        WriteBE32(r + 8, *mpSecond);
        // The float's bits are stored unchanged, and LoadData turns them back with the opposite
        // bit cast.
        WriteBE32(r + 12, __builtin_bit_cast(u32, mSecondValue));
    }
}

void StatMgr::LoadData() {
    const u8* r = Record(false);
    if (!r) {
        Record(true);
        return;
    }
    mTracking = s32(ReadBE32(r + 20));
    if (Stat* s = Find(ReadBE32(r))) {
        const float f = __builtin_bit_cast(float, ReadBE32(r + 4));
        // Damaged bytes can decode to a NaN or an infinity; such a value is dropped and the stat
        // keeps the one it has.
        if (std::isfinite(f)) s->value = f;
    }
    if (Stat* s = Find(ReadBE32(r + 8))) {
        const float f = __builtin_bit_cast(float, ReadBE32(r + 12));
        s->reached = s32(ReadBE32(r + 16));
        if (std::isfinite(f)) s->value = f;
    }
}

float StatMgr::GetValue(u32 key) const {
    const Stat* s = Find(key);
    return s ? s->value : 0.0f;
}

void StatMgr::SetValue(u32 key, float v) {
    Stat* s = Find(key);
    // With tracking off, an unknown key or a non-finite number, nothing changes: no value, no
    // record and no condition test.
    if (!mTracking || !s || !std::isfinite(v)) return;
    s->value = v;
    SaveData();
    PerformTestCondition(key);
}

void StatMgr::AddValue(u32 key, float v) {
    Stat* s = Find(key);
    if (!mTracking || !s || !std::isfinite(v)) return;
    s->value += v;
    SaveData();
    PerformTestCondition(key);
}

namespace {
u32 KeyArg(int slot) {
    return VM::GetStack(slot)->value;
}
void DGetStatValue(int, int result) {
    if (result >= 0) VM::SetNumber(result, StatMgr::Get()->GetValue(KeyArg(1)));
}
void DSetStatValue(int, int result) {
    float value;
    // If slot 2 does not convert to a number, the stat is left alone and value, still unset, is
    // never read.
    if (ScriptArg::Number(2, &value)) StatMgr::Get()->SetValue(KeyArg(1), value);
    VM::ReturnNil(result);
}
void DAddStatValue(int, int result) {
    float value;
    if (ScriptArg::Number(2, &value)) StatMgr::Get()->AddValue(KeyArg(1), value);
    VM::ReturnNil(result);
}
void DSetEnableStatTracking(int, int result) {
    StatMgr::Get()->mTracking = s32(KeyArg(1));
    VM::ReturnNil(result);
}
void DLoadData(int, int result) {
    StatMgr::Get()->LoadData();
    VM::ReturnNil(result);
}
} // namespace

void StatMgr::RegisterKestrel() {
    if (!VM::IsCreated()) return;
    // The class and its functions are made once and then kept, while the instance table at the end
    // is made anew on each call and stored under the "statmgr" key.
    if (!spClass) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return;
        VM::LockObject(spClass);
        DScriptMgr::AddClassFunction(spClass, "getstatvalue", "statmgr_getstatvalue", 2, DGetStatValue, nullptr);
        DScriptMgr::AddClassFunction(spClass, "setstatvalue", "statmgr_setstatvalue", 3, DSetStatValue, nullptr);
        DScriptMgr::AddClassFunction(spClass, "addstatvalue", "statmgr_addstatvalue", 3, DAddStatValue, nullptr);
        DScriptMgr::AddClassFunction(spClass, "setenablestattracking", "statmgr_setenablestattracking", 2,
                                     DSetEnableStatTracking, nullptr);
        DScriptMgr::AddClassFunction(spClass, "loaddata", "statmgr_loaddata", 1, DLoadData, nullptr);
    }
    if (VM::VMObject* t = VM::NewTable(spClass)) VM::SetVarTable(kStatKey, t);
}

void StatMgr::UnlockKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}
