// The script class "rainmgr": its class table is built with each manager and let go with it, so a
// restart or a change of record from a script call rebuilds both.
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/city_mgr_pub.h"
#include "core/script/script_args.h"
#include "game/rain_mgr.h"

namespace {
// Non-null while the class table is built and locked; both registering and unlocking go by it.
KeptClassTable spClass;

// The id comes by value, so it outlives the manager it was read from.
void Rebuild(u32 id) {
    // The manager goes while its own function runs: nothing of it is touched afterwards.
    RainMgr::Destroy();
    RainMgr::Create(int(id));
}

void DEnable(int, int result) {
    RainMgr::Enable();
    VM::ReturnNil(result);
}
void DDisable(int, int result) {
    RainMgr::Disable();
    VM::ReturnNil(result);
}
void DRestart(int, int result) {
    const RainMgr* m = RainMgr::GetInstance();
    // Without a manager this does nothing: a script can rebuild the rain but not start it.
    if (m) Rebuild(m->mDescriptorId);
    VM::ReturnNil(result);
}
void DChange(int, int result) {
    if (RainMgr::GetInstance() && VM::IsUserdata(1)) Rebuild(VM::GetStack(1)->value);
    VM::ReturnNil(result);
}
void DTurnOn(int, int result) {
    RainMgr::TurnOn();
    VM::ReturnNil(result);
}
void DTurnOff(int, int result) {
    RainMgr::TurnOff();
    VM::ReturnNil(result);
}
void DIsRainCell(int, int result) {
    const CityMgr* city = CityMgrPub_GetCityMgr();
    VM::ReturnBool(result, city && city->IsPlayerOutdoor());
}
void DIsRaining(int, int result) {
    VM::ReturnBool(result, RainMgr::IsRaining());
}
void DSetFog(int nargs, int result) {
    float v[5] = {};
    int numbers = 0;
    // Six arguments are slot 0, which is not read, and the five fog numbers in slots 1 to 5. One
    // argument that is no number drops the count to 0, so SetFog chooses set 0 rather than
    // half-filled values.
    if (nargs == 6) {
        numbers = 5;
        for (int i = 0; i < 5; ++i)
            if (!ScriptArg::Number(i + 1, &v[i])) numbers = 0;
    }
    RainMgr::SetFog(numbers, v);
    VM::ReturnNil(result);
}
} // namespace

void RainMgr_RegisterKestrel() {
    if (!VM::IsCreated()) return;
    // A table that is still held is used again, and only the object below is made anew.
    if (!spClass) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return;
        // The lock is paired with the unlock in RainMgr_UnlockKestrelClass and holds the table
        // while spClass points to it.
        VM::LockObject(spClass);
        struct Row {
            const char* name;
            const char* longName;
            int params;
            VM::NativeFn fn;
        };
        // The count column is 2 for "change", which reads slot 1, and -1 for "setfog", which
        // checks its argument count itself.
        static const Row kRows[] = {
            {"enable", "rainmgr_enable", 1, DEnable},
            {"disable", "rainmgr_disable", 1, DDisable},
            {"restart", "rainmgr_restart", 1, DRestart},
            {"change", "rainmgr_change", 2, DChange},
            {"turnon", "rainmgr_turnon", 1, DTurnOn},
            {"turnoff", "rainmgr_turnoff", 1, DTurnOff},
            {"israincell", "rainmgr_israincell", 1, DIsRainCell},
            {"israining", "rainmgr_israining", 1, DIsRaining},
            {"setfog", "rainmgr_setfog", -1, DSetFog},
        };
        for (const Row& r : kRows) {
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.params, r.fn, nullptr);
            // Each function is also published under its long name, so scripts can call it without
            // the object.
            if (VM::VarType* f = VM::GetTableVar(spClass, Cinder::Crc32(r.name)))
                VM::SetVarFunction(Cinder::Crc32(r.longName), f->Object());
        }
    }
    // The global "rainmgr" is a new table made from the class, not the class table itself.
    if (VM::VMObject* object = VM::NewTable(spClass)) VM::SetVarTable(Cinder::Crc32("rainmgr"), object);
}

void RainMgr_UnlockKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    // Cleared so that the next manager builds and locks a new table.
    spClass = nullptr;
}
