// Script class "mission": the running mission's functions for its scripts.
#include <cstdio>

#include "ai/ai_spatial_mgr.h"
#include "anim/skel_anim_cache.h"
#include "core/components/component_container_mgr.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "game/mission.h"
#include "platform/game_state.h"
#include "player/player_mgr.h"

namespace {

KeptClassTable spClassTable;

// The mission of argument 0, or null when it is not a live mission.
Mission* This() {
    KestrelObject* o = KestrelObject::GetThis(int(Mission::kTypeId));
    // The type is checked before the cast, so a script that passes some other object gets null,
    // and the callers then do nothing or return nil.
    return o && o->IsKestrelType(int(Mission::kTypeId)) ? static_cast<Mission*>(o) : nullptr;
}

// Gives null for anything but a string, which the callers use to detect bad arguments. The text
// belongs to the VM's string, so it must not be freed.
const char* Text(int slot) {
    return VM::IsString(slot) ? VM::GetString(slot)->Text() : nullptr;
}

VM::VMObject* FunctionOrNull(int slot) {
    return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr;
}

// Only leaves a request: MissionMgr::Update acts on it while the manager is running, and a failure
// or restart pending then wins. The key selects the ending or names the next mission.
void DFinish(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    if (!m) return;
    m->mbFinished = 1;
    m->mFinishKey = VM::GetStack(1)->value;
}

// Shared by both failure functions, which differ only in the reason, 0 or 1. The restart itself
// follows in MissionMgr::Update.
void Fail(int reason, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    if (!m) return;
    m->mbFailed = 1;
    m->mFailReason = u32(reason);
}
void DFail(int, int result) {
    Fail(0, result);
}
void DFailDueToBlackout(int, int result) {
    Fail(1, result);
}

void DSetCheckpoint(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    if (!m) return;
    // The index is stored unchecked and defaults to 0; GetMissionCheckpointMarker checks its range
    // on use.
    m->mCheckpoint = ScriptArg::IntOr(1, 0);
    // From here on the start marker override no longer applies, so a restart uses this
    // checkpoint's marker.
    m->mbCheckpointSetThisRun = 1;
    // Comes last, so the record written already holds the new index.
    m->SaveCheckpoint();
}

void DGetCheckpoint(int, int result) {
    if (Mission* m = This())
        VM::ReturnNumber(result, float(m->mCheckpoint));
    else
        VM::ReturnNil(result);
}

void DGetDelta(int, int result) {
    if (Mission* m = This())
        VM::ReturnNumber(result, m->mLastDt);
    else
        VM::ReturnNil(result);
}

// An argument that is not a table is ignored without an error.
void DAiCreateTable(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    if (m && VM::IsTable(1)) m->AiCreateTable(VM::GetTable(1));
}

// Clears the requests of the whole AI manager, so it needs no live mission.
void DCancelAiCreateRequests(int, int result) {
    VM::ReturnNil(result);
    AiSpatialMgr::AiRemoveAllCreateRequests();
}

// The request discards a finish or failure still pending in the next running update, and stays set
// until MissionMgr::IsRestart collects it.
void DRestartCheckpoint(int, int result) {
    VM::ReturnNil(result);
    if (Mission* m = This()) m->mbRestart = 1;
}

void DGetName(int, int result) {
    VM::ReturnNil(result);
    if (Mission* m = This()) {
        VM::VarType key{};
        // Userdata keeps all 32 bits of the key, which a float number could not.
        key.Set(VM::TYPE_USERDATA, m->mNameKey);
        VM::ReturnValue(result, &key);
    }
}

void DIsHub(int, int result) {
    Mission* m = This();
    if (m && m->mpDesc)
        VM::ReturnBool(result, m->mpDesc->isHub ? 1 : 0);
    else
        VM::ReturnNil(result);
}

void DLockLoadingScreen(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    if (!m) return;
    const bool lock = VM::GetAsBool(1);
    // The fade is asked for only on the change from locked to unlocked; unlocking a screen that is
    // not locked does nothing.
    if (m->mbLoadingScreenLocked && !lock) m->mbLoadingScreenFade = 1;
    m->mbLoadingScreenLocked = lock ? 1 : 0;
}

void DGetAnimCount(int, int result) {
    VM::ReturnNumber(result, float(SkelAnimCache::CollectAnim()));
}

void DLoadData(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    const char *path = Text(1), *file = Text(2);
    if (!m || !path || !file) {
        VM::Error("Mission::DLoadData - Error, syntax is mission:loaddata(path, file, callback)");
        return;
    }
    // The callback is optional: a slot 3 without a function passes null.
    m->LoadData(path, file, FunctionOrNull(3));
}

void DUnloadData(int nargs, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    // The count includes the mission in slot 0: 3 is path and file, 4 adds `now`, 5 adds the
    // callback. Other counts return without an error message.
    if (!m || nargs < 3 || nargs > 5) return;
    const char *path = Text(1), *file = Text(2);
    if (!path || !file) {
        VM::Error("Mission::DUnloadData - Error, syntax is mission:unloaddata(path, file, now, callback)");
        return;
    }
    const int now = nargs >= 4 ? int(VM::GetStack(3)->value) : 0;
    // The callback sits in slot 4 here, not in slot 3 as for loading, because `now` comes before
    // it.
    m->UnloadData(path, file, nargs == 5 ? FunctionOrNull(4) : nullptr, now);
}

void DLoadDesc(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    const char *path = Text(1), *file = Text(2);
    if (!m || !path || !file) {
        VM::Error("Mission::DLoadDesc - Error, syntax is mission:loaddesc(path, file, callback)");
        return;
    }
    m->LoadDesc(path, file, FunctionOrNull(3));
}

void DUnloadDesc(int, int result) {
    VM::ReturnNil(result);
    Mission* m = This();
    const char *path = Text(1), *file = Text(2);
    if (!m || !path || !file) {
        VM::Error("Mission::DUnloadDesc - Error, syntax is mission:unloaddesc(path, file)");
        return;
    }
    m->UnloadDesc(path, file, 0);
}

struct ClassFn {
    const char* name;
    // Counts the mission itself, so finish with its one key has 2; -1 marks unloaddata, which
    // checks the count on its own.
    int params;
    VM::NativeFn fn;
};
const ClassFn kFunctions[] = {
    {"finish", 2, DFinish},
    {"fail", 1, DFail},
    {"failduetoblackout", 1, DFailDueToBlackout},
    {"setcheckpoint", 2, DSetCheckpoint},
    {"getcheckpoint", 1, DGetCheckpoint},
    {"getdelta", 1, DGetDelta},
    {"aicreatetable", 2, DAiCreateTable},
    {"cancelaicreaterequests", 1, DCancelAiCreateRequests},
    {"restartcheckpoint", 1, DRestartCheckpoint},
    {"getname", 1, DGetName},
    {"ishub", 1, DIsHub},
    {"lockloadingscreen", 2, DLockLoadingScreen},
    {"getanimcount", 1, DGetAnimCount},
    {"loaddata", 4, DLoadData},
    {"unloaddata", -1, DUnloadData},
    {"loaddesc", 4, DLoadDesc},
    {"unloaddesc", 3, DUnloadDesc},
};

} // namespace

// The player, the checkpoint record and the components write their state first, and the two stores
// are saved to slot 0 last; a step moved after them would be missing from what StartMission
// restores.
void Mission::SaveCheckpoint() {
    PlayerMgr::UpdateGameState();
    WriteCheckpointRecord();
    ComponentContainerMgr::ForcePersistenceSave();
    GameState::StoreMission(0);
    GameState::StoreGame(0);
}

// Creates the table once the VM exists and returns the same one until DestroyKestrelClass, so
// missions created one after another share it.
VM::VMObject* Mission::GetKestrelClass() {
    if (spClassTable || !VM::IsCreated()) return spClassTable;
    spClassTable = VM::NewTable(nullptr);
    if (!spClassTable) return nullptr;
    VM::LockObject(spClassTable);
    // Large enough for the longest entry: "mission_cancelaicreaterequests" takes 30 characters and
    // the terminator. snprintf would cut a longer name short.
    char longName[64];
    for (const ClassFn& f : kFunctions) {
        std::snprintf(longName, sizeof longName, "mission_%s", f.name);
        DScriptMgr::AddClassFunction(spClassTable, f.name, longName, f.params, f.fn, nullptr);
    }
    return spClassTable;
}

// Called by the manager's destructor after its mission is deleted, so that mission no longer needs
// the table.
void Mission::DestroyKestrelClass() {
    if (!spClassTable) return;
    VM::UnlockObject(spClassTable);
    spClassTable = nullptr;
}
