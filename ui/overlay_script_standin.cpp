// The script global "overlay". Stand-in until the overlay's script class lands: its class table
// holds "requestcontinue", "enablepause" and "underwatereffect" (also the globals
// "overlay_requestcontinue", "overlay_enablepause" and "overlay_underwatereffect").
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "ui/overlay.h"
#include "ui/overlay_underwater.h"

namespace {
VM::VMObject* spClass = nullptr;

void DRequestContinue(int, int result) {
    Overlay::SetContinueRequest(1);
    VM::ReturnNil(result);
}

void DEnablePause(int nargs, int result) {
    // called as a method (the overlay first) or as a global function
    const int first = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    Overlay::EnablePause(nargs <= first || VM::GetAsBool(first) ? 1 : 0);
    VM::ReturnNil(result);
}
} // namespace

void OverlayScript_Register() {
    if (!VM::IsCreated()) return;
    if (!spClass) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return;
        VM::LockObject(spClass);
        struct Row {
            const char* name;
            const char* longName;
            VM::NativeFn fn;
        };
        static const Row kRows[] = {
            {"requestcontinue", "overlay_requestcontinue", DRequestContinue},
            {"enablepause", "overlay_enablepause", DEnablePause},
            {"underwatereffect", "overlay_underwatereffect", Overlay_DUnderwaterEffect},
        };
        for (const Row& r : kRows) {
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, -1, r.fn, nullptr);
            if (VM::VarType* f = VM::GetTableVar(spClass, Cinder::Crc32(r.name)))
                VM::SetVarFunction(Cinder::Crc32(r.longName), f->Object());
        }
    }
    if (VM::VMObject* object = VM::NewTable(spClass)) VM::SetVarTable(Cinder::Crc32("overlay"), object);
}

void OverlayScript_Release() {
    if (spClass && VM::IsCreated()) VM::UnlockObject(spClass);
    spClass = nullptr;
}
