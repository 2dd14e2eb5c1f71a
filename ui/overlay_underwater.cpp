/*
 * Lets scripts switch the underwater effect on and off, with the method and the plain function
 * call sharing one handler, and removes the effect on request.
 */
#include "ui/overlay_underwater.h"

#include "core/script/vm.h"
#include "render/underwater_effect.h"

void Overlay_DUnderwaterEffect(int nargs, int result) {
    // In a method call the table is argument 0, so the value moves to index 1.
    const int first = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    if (nargs <= first) {
        VM::Error("*** Overlay::DUnderwaterEffect - Error, syntax is overlay:underwatereffect(number)\n");
        VM::ReturnNil(result);
        return;
    }
    const bool on = VM::IsNumber(first) ? VM::GetNumber(first) != 0 : VM::GetAsBool(first);
    if (on)
        UnderwaterEffect::Create();
    else
        UnderwaterEffect::Destroy();
    VM::ReturnNil(result);
}

void Overlay_DestroyUnderwater() {
    UnderwaterEffect::Destroy();
}
