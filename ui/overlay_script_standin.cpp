// The script global "overlay". Stand-in until the overlay's script class lands: its class table
// holds "requestcontinue", "enablepause", the effects' and fades' functions and the text elements'
// creators (each also the global "overlay_" + its name).
#include <string>

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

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
        std::vector<OverlayScriptRow> rows = {{"requestcontinue", DRequestContinue}, {"enablepause", DEnablePause}};
        OverlayScript_AddFadeFunctions(rows);
        OverlayScript_AddTextFunctions(rows);
        for (const OverlayScriptRow& r : rows) {
            const std::string longName = std::string("overlay_") + r.name;
            DScriptMgr::AddClassFunction(spClass, r.name, longName.c_str(), -1, r.fn, nullptr);
            if (VM::VarType* f = VM::GetTableVar(spClass, Cinder::Crc32(r.name)))
                VM::SetVarFunction(Cinder::Crc32(longName.c_str()), f->Object());
        }
    }
    if (VM::VMObject* object = VM::NewTable(spClass)) VM::SetVarTable(Cinder::Crc32("overlay"), object);
}

void OverlayScript_Release() {
    if (spClass && VM::IsCreated()) VM::UnlockObject(spClass);
    spClass = nullptr;
}
