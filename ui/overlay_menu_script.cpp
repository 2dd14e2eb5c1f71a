// The overlay's script functions for script menus and the game lock: "runuser", "exitrunuser", the
// menu stack ("pushfunction", "popfunction", "clearfunctions"), "iscurrentplayerinput" and
// "entergamelock". Each is called as a method: the overlay object first, then its arguments.
#include <cmath>

#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

namespace {
int First(int nargs) {
    return nargs > 0 && VM::IsTable(0) ? 1 : 0;
}
// A whole number from a number argument (0 for anything else, or one that is no finite number).
long long Whole(int slot) {
    if (!VM::IsNumber(slot)) return VM::GetStack(slot)->type == VM::TYPE_BOOLEAN ? VM::GetBool(slot) : 0;
    float f;
    return ScriptArg::Number(slot, &f) && std::fabs(f) < 2.1e9f ? static_cast<long long>(f) : 0;
}
// A value taken as the 32-bit word it holds (a boolean 0 or 1, a key as it is).
u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) return u32(Whole(slot));
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}

void DRunUser(int nargs, int result) {
    const int a = First(nargs);
    const int n = nargs - a;
    Overlay* o = Overlay::mpOverlay;
    if (n < 1 || n > 4) {
        VM::Error("Syntax Error: overlay:runuser - Wrong argument number.\n");
        VM::ReturnNil(result);
        return;
    }
    VM::VMObject* fn = VM::IsFunction(a) ? VM::GetFunction(a) : nullptr;
    const int pause = n > 1 ? int(Word(a + 1)) : 1;
    const int sound = n > 2 ? int(Word(a + 2)) : 1;
    const int player = n > 3 ? int(Whole(a + 3)) : 1;
    if (o) o->mnPrevState = o->mnState;
    Overlay::RunUser(fn, pause, sound, player, 0);
    VM::ReturnNil(result);
}

void DExitRunUser(int nargs, int) {
    const int a = First(nargs);
    Overlay::ExitRunUser(nargs > a && VM::IsFunction(a) ? VM::GetFunction(a) : nullptr);
}

void DPushFunction(int nargs, int result) {
    const int a = First(nargs);
    Overlay* o = Overlay::mpOverlay;
    if (o && nargs > a && VM::IsFunction(a)) {
        if (o->mnMenuStack >= Overlay::kMenuStack) {
            VM::Error("overlay:pushfunction - the menu stack holds %d functions; this one is refused\n",
                      Overlay::kMenuStack);
        } else {
            VM::VMObject* fn = VM::GetFunction(a);
            VM::LockObject(fn);
            o->mapMenuStack[o->mnMenuStack++] = fn;
            o->mnCurrentPlayerInput = nargs > a + 1 ? int(u32(Whole(a + 1))) : 1;
        }
    }
    VM::ReturnNil(result);
}

void DPopFunction(int, int result) {
    Overlay* o = Overlay::mpOverlay;
    if (o && o->mnMenuStack > 0) {
        VM::VMObject* fn = o->mapMenuStack[--o->mnMenuStack];
        o->mapMenuStack[o->mnMenuStack] = nullptr;
        if (fn) VM::UnlockObject(fn);
        if (o->mnMenuStack == 0) o->mnCurrentPlayerInput = 1;
    }
    VM::ReturnNil(result);
}

void DClearFunctions(int, int result) {
    Overlay::ClearMenuStack();
    VM::ReturnNil(result);
}

void DIsCurrentPlayerInput(int nargs, int result) {
    const int a = First(nargs);
    const Overlay* o = Overlay::mpOverlay;
    VM::ReturnBool(result, o && nargs > a && u32(o->mnCurrentPlayerInput) == u32(Whole(a)) ? 1 : 0);
}

void DEnterGameLock(int nargs, int result) {
    const int a = First(nargs);
    Overlay* o = Overlay::mpOverlay;
    if (!o || nargs < a + 5) {
        VM::ReturnNil(result);
        return;
    }
    // the functions are held until they are called or the lock is entered again
    VM::VMObject* enter = VM::IsFunction(a) ? VM::GetFunction(a) : nullptr;
    VM::VMObject* exit = VM::IsFunction(a + 1) ? VM::GetFunction(a + 1) : nullptr;
    if (enter) VM::LockObject(enter);
    if (exit) VM::LockObject(exit);
    if (o->mpLockEnter) VM::UnlockObject(o->mpLockEnter);
    if (o->mpLockExit) VM::UnlockObject(o->mpLockExit);
    o->mpLockEnter = enter;
    o->mpLockExit = exit;
    const long long size = Whole(a + 2);
    o->mnLockSize = size > 0 ? int(size) : 0;
    o->mnLockFlag = Word(a + 3);
    o->mnLockValue = int(Whole(a + 4));
    o->mnLockStep = 0;
    o->mnLockRetries = 0;
    o->mnPendingState = Overlay::STATE_GAME_LOCK;
    VM::ReturnNil(result);
}
} // namespace

void OverlayScript_AddMenuFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"runuser", DRunUser});
    rows.push_back({"exitrunuser", DExitRunUser});
    rows.push_back({"pushfunction", DPushFunction});
    rows.push_back({"popfunction", DPopFunction});
    rows.push_back({"clearfunctions", DClearFunctions});
    rows.push_back({"iscurrentplayerinput", DIsCurrentPlayerInput});
    rows.push_back({"entergamelock", DEnterGameLock});
}
