// The script class "savegame": switches, delayed requests, starts, actions and progress figures.
#include <cmath>
#include <cstdio>

#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "host/os/printable.h"
#include "platform/game_state.h"
#include "platform/mc_mgr_wii.h"
#include "platform/save_game.h"

namespace {
// One class table serves all callers: GetKestrelClass fills it on first use and DropKestrelClass
// empties it again, so a null here means "not built yet".
KeptClassTable spClass;

// This can be null, so the handlers below test it before use and fall back to nil, false or no
// action.
SaveGame* SG() {
    return SaveGame::mpInstance;
}
int IntArg(int slot) {
    return ScriptArg::IntOr(slot, 0);
}
// Reads the slot's raw word without looking at its type, so a caller that needs a certain type has
// to test the slot first.
u32 Raw(int slot) {
    return VM::GetStack(slot)->value;
}
// A slot that holds no function gives nullptr, which is how a script leaves out an optional
// completion.
VM::VMObject* FnArg(int slot) {
    return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr;
}

void DAllowUpdates(int, int result) {
    // The argument is taken as a raw word: whatever its type, a nonzero word is stored as 1 and a
    // zero word as 0.
    if (SG()) SG()->mAllowUpdates = Raw(1) ? 1 : 0;
    VM::ReturnNil(result);
}
void DIsAutoSaveOn(int, int result) {
    VM::ReturnBool(result, SG() && SG()->mAutoSaveOn);
}
void DSetAutoSave(int, int result) {
    if (SG()) SG()->mAutoSaveOn = Raw(1) ? 1 : 0;
    VM::ReturnNil(result);
}
void DDoAction(int nargs, int result) {
    int n = 0;
    // nargs counts slot 0 too, so 2 means one real argument. If that argument does not convert to
    // an integer, nothing happens and no error is raised.
    if (SG() && nargs >= 2 && ScriptArg::Int(1, &n)) {
        // The range is tested here, before the call: 7 is passed on, while 8 or -1 only raises the
        // script error.
        if (n < 0 || n > 7) VM::Error("%s - Error, action %d is not one of 0 to 7", ScriptArg::RunningName(), n);
        else SG()->DoAction(n);
    }
    VM::ReturnNil(result);
}
void DGetProgress(int, int result) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    // A negative result slot means there is nowhere to write the number, and SetNumber is skipped.
    // Without a card manager the progress reads as 0.
    if (result >= 0) VM::SetNumber(result, mc ? mc->GetPercentageDone() : 0.0f);
}
void DGetSaveSize(int, int result) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    // The size goes to the script as a float, which holds whole numbers exactly only up to
    // 16,777,216.
    if (result >= 0) VM::SetNumber(result, float(mc ? mc->GetNeededUserBlockSize() : 0));
}
void DUseInGameProfiles(int, int result) {
    // The answer is constant and depends neither on the arguments nor on a SaveGame instance.
    VM::ReturnBool(result, true);
}
// True only for exactly one argument whose raw word equals the key of "Mission". With no argument,
// a different key or extra arguments, store and restore work on the whole game instead.
bool MissionKey(int nargs) {
    return nargs == 2 && Raw(1) == Cinder::Crc32("Mission").Value();
}
void DStore(int nargs, int result) {
    if (MissionKey(nargs)) GameState::StoreMission(0);
    else GameState::StoreGame(0);
    VM::ReturnNil(result);
}
void DRestore(int nargs, int result) {
    if (MissionKey(nargs)) GameState::RestoreMission(0);
    else GameState::RestoreGame(0);
    VM::ReturnNil(result);
}
void DCheckTitle(int, int result) {
    VM::ReturnBool(result, SG() && SG()->CheckTitle(FnArg(1)));
}
void DDeleteProfile(int, int result) {
    // The IsNumber test matters because IntArg turns a missing or unusable argument into 0;
    // without it, such a call would go on to delete profile 0.
    VM::ReturnBool(result, SG() && VM::IsNumber(1) && SG()->DeleteProfile(int(u32(IntArg(1))), FnArg(2)));
}
void DSaveGameDelayed(int, int result) {
    if (SG()) SG()->RequestGame();
    VM::ReturnNil(result);
}
void DSaveMissionDelayed(int, int result) {
    if (SG()) SG()->RequestMission();
    VM::ReturnNil(result);
}
void DSaveTableDelayed(int nargs, int result) {
    // All five arguments must be there, and the name, slot 4 and slot 5 must have the right types;
    // otherwise no request is made and the script still gets nil. Slot 2 is handed over as its raw
    // word.
    if (SG() && nargs == 6 && VM::IsString(1) && VM::IsNumber(4) && VM::IsNumber(5))
        SG()->RequestTable(VM::GetString(1)->Text(), int(Raw(2)), DScriptMgr::GetKeyArg(3), u32(IntArg(4)),
                           u32(IntArg(5)));
    VM::ReturnNil(result);
}
void DSaveDelayedDataNow(int nargs, int result) {
    int started = 0;
    if (SG()) {
        // Two call shapes are told apart by the count. Three arguments start with a number,
        // followed by a raw word and a function; the shorter shape starts at the raw word, and
        // each argument left out becomes 0 or nullptr, so no slot past nargs is read.
        if (nargs == 4)
            started = SG()->SaveDelayedData(IntArg(1), int(Raw(2)), FnArg(3), 0);
        else // the auto flag alone starts a save without a completion
            started = SG()->SaveDelayedData(nargs >= 2 ? int(Raw(1)) : 0, nargs >= 3 ? FnArg(2) : nullptr, 0);
    }
    VM::ReturnBool(result, started != 0);
}
void DCreateSaveData(int, int result) {
    // As in DDeleteProfile, the number test keeps a bad argument from turning into 0 and reaching
    // CreateSaveData.
    VM::ReturnBool(result, SG() && VM::IsNumber(1) && SG()->CreateSaveData(IntArg(1), FnArg(2)));
}
void DLoadGameDelayed(int, int result) {
    if (SG()) SG()->RequestGame();
    VM::ReturnNil(result);
}
void DLoadMissionDelayed(int, int result) {
    if (SG()) SG()->RequestMission();
    VM::ReturnNil(result);
}
void DLoadTableDelayed(int nargs, int result) {
    // Takes one argument fewer than the saving request: the last value passed to RequestTable is
    // fixed at 0 here.
    if (SG() && nargs == 5 && VM::IsString(1) && VM::IsNumber(4))
        SG()->RequestTable(VM::GetString(1)->Text(), int(Raw(2)), DScriptMgr::GetKeyArg(3), u32(IntArg(4)), 0);
    VM::ReturnNil(result);
}
void DLoadDelayedDataNow(int nargs, int result) {
    if (!SG()) {
        VM::ReturnBool(result, false);
        return;
    }
    // Three arguments are a number, a function and a raw word; two arguments are the same without
    // the leading number, and pick the other overload of LoadDelayedData.
    if (nargs == 4) {
        VM::ReturnBool(result, SG()->LoadDelayedData(IntArg(1), FnArg(2), int(Raw(3))) != 0);
    } else if (nargs == 3) {
        VM::ReturnBool(result, SG()->LoadDelayedData(FnArg(1), int(Raw(2))) != 0);
    }
}
// TableDamaged(name, field): the script found a loaded table's field holding a value its writer never
// gives; the table is named as a damaged one is, and the script takes none of it.
void DTableDamaged(int nargs, int result) {
    // The strings made by Host_Printable are temporaries that live until the end of the whole
    // call, so their c_str pointers stay valid while OSReport formats the line.
    if (nargs >= 3 && VM::IsString(1) && VM::IsString(2))
        OSReport("SaveGame: the saved table %s.dat holds a %s the game never writes: it is damaged; it is not "
                 "loaded\n",
                 Host_Printable(VM::GetString(1)->Text(), 40).c_str(),
                 Host_Printable(VM::GetString(2)->Text(), 40).c_str());
    VM::ReturnNil(result);
}
} // namespace

VM::VMObject* SaveGame::GetKestrelClass() {
    // An existing table is returned at once, so the functions are added only once; before the VM
    // exists the result is null, and a later call tries again.
    if (spClass || !VM::IsCreated()) return spClass;
    spClass = VM::NewTable(nullptr);
    if (!spClass) return nullptr;
    // The lock is taken once, here, and DropKestrelClass gives it back.
    VM::LockObject(spClass);
    struct Row {
        const char* name;
        int params;
        VM::NativeFn fn;
    };
    // The second column counts slot 0 as well: "allowupdates" has 2 for its one argument, and
    // "SaveTableDelayed" has 6 for five. The handlers with -1 take a varying number and decide by
    // nargs themselves, so a change to such a handler's arguments has to be made in its nargs
    // tests.
    static const Row kRows[] = {
        {"allowupdates", 2, DAllowUpdates},
        {"isautosaveon", 1, DIsAutoSaveOn},
        {"setautosave", 2, DSetAutoSave},
        {"doaction", -1, DDoAction},
        {"getprogress", 1, DGetProgress},
        {"getsavesize", 1, DGetSaveSize},
        {"useingameprofiles", 1, DUseInGameProfiles},
        {"store", -1, DStore},
        {"restore", -1, DRestore},
        {"CheckTitle", 2, DCheckTitle},
        {"DeleteProfile", 3, DDeleteProfile},
        {"SaveGameDelayed", 1, DSaveGameDelayed},
        {"SaveMissionDelayed", 1, DSaveMissionDelayed},
        {"SaveTableDelayed", 6, DSaveTableDelayed},
        {"SaveDelayedDataNow", -1, DSaveDelayedDataNow},
        {"CreateSaveData", 3, DCreateSaveData},
        {"LoadGameDelayed", 1, DLoadGameDelayed},
        {"LoadMissionDelayed", 1, DLoadMissionDelayed},
        {"LoadTableDelayed", 5, DLoadTableDelayed},
        {"LoadDelayedDataNow", -1, DLoadDelayedDataNow},
        {"TableDamaged", 3, DTableDamaged},
    };
    for (const Row& r : kRows) {
        char longName[64];
        // The longest names in the table have 18 characters, which makes 27 with the prefix, well
        // inside the buffer; snprintf would cut off a longer one.
        std::snprintf(longName, sizeof longName, "savegame_%s", r.name);
        DScriptMgr::AddClassFunction(spClass, r.name, longName, r.params, r.fn, nullptr);
    }
    return spClass;
}

void SaveGame::DropKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    // Cleared after the unlock so that the next GetKestrelClass builds a new table instead of
    // returning the released one.
    spClass = nullptr;
}
