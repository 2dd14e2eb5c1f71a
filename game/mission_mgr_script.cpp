// Script class of the global "missionmgr": the countdown, the current mission, the special scene.
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "ui/overlay.h"

namespace {

KeptClassTable spClassTable;

MissionMgr* Mgr() {
    return MissionMgr::GetInstance();
}

// Slot 0 holds the table the function is called on, so the first real argument is slot 1. A value
// that is not a number leaves a running countdown as it was.
void DStartCountdown(int, int result) {
    VM::ReturnNil(result);
    float time;
    if (MissionMgr* m = Mgr(); m && ScriptArg::Number(1, &time)) {
        m->mbCountdownRunning = 1;
        m->mCountdownRemaining = time;
    }
}

// The remaining time is kept, so missionmgr.countdown still reports it and addcountdowntime can
// resume from it.
void DStopCountdown(int, int result) {
    VM::ReturnNil(result);
    if (MissionMgr* m = Mgr()) m->mbCountdownRunning = 0;
}

void DCountdown(int, int result) {
    if (MissionMgr* m = Mgr())
        VM::ReturnNumber(result, m->mCountdownRemaining);
    else
        VM::ReturnNil(result);
}

// Also starts a stopped countdown: stopped at 12.5, adding 5 makes it run from 17.5. After one has
// run out, the small negative rest is included, so -0.006 plus 5 gives 4.994.
void DAddCountdownTime(int, int result) {
    VM::ReturnNil(result);
    float time;
    if (MissionMgr* m = Mgr(); m && ScriptArg::Number(1, &time)) {
        m->mbCountdownRunning = 1;
        m->mCountdownRemaining += time;
    }
}

// The manager holds one lock on its callback, released here or in its destructor. Anything but a
// function clears the callback, and the countdown then ends silently.
void DSetCountdownCallback(int, int result) {
    VM::ReturnNil(result);
    MissionMgr* m = Mgr();
    if (!m) return;
    if (m->mpCountdownCB) VM::UnlockObject(m->mpCountdownCB);
    m->mpCountdownCB = VM::IsFunction(1) ? VM::GetFunction(1) : nullptr;
    if (m->mpCountdownCB) VM::LockObject(m->mpCountdownCB);
}

void DGetCurrentMission(int, int result) {
    if (Mission* mission = MissionMgr::GetCurrentMission())
        VM::ReturnTable(result, mission->GetKestrelTable());
    else
        VM::ReturnNil(result);
}

// Leaves the work to a global script function and ignores its result; does nothing when the
// scripts define no such function.
void DGoNextLevel(int, int result) {
    VM::ReturnNil(result);
    const VM::VarType* fn = VM::GetVar(MissionMgr::kGoNextLevelFn);
    if (fn && fn->type == VM::TYPE_FUNCTION) VM::Call(fn->Object(), VM::GetSafeStackIndex(), 0, -1);
}

void DIsGameLoaded(int, int result) {
    MissionMgr* m = Mgr();
    VM::ReturnBool(result, m && m->IsMissionLoaded() ? 1 : 0);
}

void DStartSpecialScene(int nargs, int result) {
    VM::ReturnNil(result);
    MissionMgr* mgr = Mgr();
    if (!mgr) return;
    // In this state MissionMgr::Update only ticks the mission, so failure, finish and the
    // countdown are held back until StartMission sets the running state again.
    mgr->mState = MissionMgr::STATE_SPECIAL_SCENE;
    // The count includes the table in slot 0: 3 means type and time, 4 adds the callback, 5 adds
    // the option.
    if (nargs < 3 || nargs > 5) {
        VM::Error("missionmgr:startspecialscene('type',time,'optional_cb'): Number of the arguments is not "
                  "correct");
        return;
    }
    Mission* m = mgr->mpMission;
    if (!m) return;
    m->mSpecialSceneType = VM::GetStack(1)->value;
    // Only the low 16 bits are kept, so 0x12345 becomes 0x2345.
    m->mSpecialSceneOption = nargs == 5 ? u16(VM::GetStack(4)->value & 0xFFFF) : 0;
    m->mSpecialSceneCB = nargs >= 4 ? VM::GetStack(3)->value : 0;
    m->mPhase = Mission::PHASE_SPECIAL_SCENE;
    // A missing number counts as 0. The fade rate is the inverse of the time: a scene of 2 gives
    // 0.5.
    m->mSpecialSceneTime = ScriptArg::NumberOr(2, 0.0f);
    // The fade runs over the scene's time; a scene without a time sets no rate.
    if (m->mSpecialSceneTime > 0) Overlay::SetFadeRate(1.0f / m->mSpecialSceneTime);
}

void DGetXboxRichPresence(int, int result) {
    Mission* m = MissionMgr::GetCurrentMission();
    if (m && m->mpDesc)
        VM::ReturnNumber(result, float(u32(m->mpDesc->xboxRichPresence)));
    else
        VM::ReturnNil(result);
}

void DGetSavedMission(int, int result) {
    VM::VarType key{};
    // Handed over as raw userdata, because a script number is a float and cannot hold each 32-bit
    // key exactly. The value is 0 when no next mission is recorded.
    key.Set(VM::TYPE_USERDATA, MissionMgr::GameRecordMission());
    VM::ReturnValue(result, &key);
}

struct ClassFn {
    const char* name;
    const char* longName;
    // Counts the table itself, so startcountdown with its single time has 2; -1 leaves the check
    // of the count to the function.
    int params;
    VM::NativeFn fn;
};
const ClassFn kFunctions[] = {
    {"startcountdown", "missionmgr_startcountdown", 2, DStartCountdown},
    {"stopcountdown", "missionmgr_stopcountdown", 1, DStopCountdown},
    {"countdown", "missionmgr_countdown", 1, DCountdown},
    {"addcountdowntime", "missionmgr_addcountdowntime", 2, DAddCountdownTime},
    {"setcountdowncallback", "missionmgr_setcountdowncallback", 2, DSetCountdownCallback},
    {"getcurrentmission", "missionmgr_getcurrentmission", 1, DGetCurrentMission},
    {"dogonextlevel", "missionmgr_dogonextlevel", 1, DGoNextLevel},
    {"isgameloaded", "missionmgr_isgameloaded", 1, DIsGameLoaded},
    {"startspecialscene", "missionmgr_startspecialscene", -1, DStartSpecialScene},
    {"getxboxrichpresence", "mission_getxboxrichpresence", 1, DGetXboxRichPresence},
    {"getsavedmission", "mission_getsavedmission", 1, DGetSavedMission},
};

} // namespace

// Built on first use and shared afterwards. Before the VM exists it gives null without remembering
// that, so a later call can still build the table.
VM::VMObject* MissionMgr::GetKestrelClass() {
    if (spClassTable || !VM::IsCreated()) return spClassTable;
    spClassTable = VM::NewTable(nullptr);
    if (!spClassTable) return nullptr;
    // The lock keeps the table alive while only this file's pointer refers to it;
    // DestroyKestrelClass releases it.
    VM::LockObject(spClassTable);
    for (const ClassFn& f : kFunctions)
        DScriptMgr::AddClassFunction(spClassTable, f.name, f.longName, f.params, f.fn, nullptr);
    return spClassTable;
}

// Clearing the pointer lets the next manager build a new table. A second call does nothing.
void MissionMgr::DestroyKestrelClass() {
    if (!spClassTable) return;
    VM::UnlockObject(spClassTable);
    spClassTable = nullptr;
}
