// Calls: the frame stack and call stack, compiled and native functions, the step budget.
#include <cstring>

#include "core/hash_tab.h"
#include "core/script/vm.h"

VM::VarType VM::maFullStack[VM::kStackSize];
int VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
int VM::mvStackMax = VM::kStackSize;
VM::CallRecord VM::maCallStack[VM::kCallDepth];
int VM::mvCallStackPos = -1;
int VM::mnSafeStackIndex = 0;

long long gScriptStepBudget = 0x7FFFFFFFFFFFFFFFll;

void VM::SetStepBudget(long long steps) {
    gScriptStepBudget = steps < 0 ? 0x7FFFFFFFFFFFFFFFll : steps;
}

// All out-of-range accesses share this one record. It is reset on every request, so a value
// written through it is gone at the next one.
VM::VarType* VM::ScratchSlot() {
    static VarType scratch;
    scratch.SetNil();
    return &scratch;
}

void* VM::GetCurrentFunctionUserdata() {
    return mvCallStackPos >= 0 ? maCallStack[mvCallStackPos].function->user : nullptr;
}

// Frames overlap: the callee's slot 0 is the caller's slot argOffset, so arguments are passed
// without copying. With base 10, argOffset 4 and resultSlot 3, the new base is 14 and the result
// goes to absolute slot 13, worked out before the base moves.
void VM::Call(VMObject* function, int argOffset, int nargs, int resultSlot) {
    int oldBase = mvBase;
    int absResult = resultSlot == -1 ? -1 : oldBase + resultSlot;
    if (absResult != -1 && unsigned(absResult) >= unsigned(kStackSize)) {
        Error("VM::Call - Error, result slot %d lies outside the stack", resultSlot);
        return;
    }
    if (!function || function->kind != KIND_FUNCTION) {
        Error("VM::Call - Error, attempt to call a value that isn't a function");
        ReturnNil(absResult);
        return;
    }
    const FunctionRecord* fn = function->Function();
    int newBase = oldBase + argOffset;
    if (mvCallStackPos + 1 >= kCallDepth) {
        Error("VM::Call - Error, function 0x%08x: calls nested deeper than %d", fn->key, kCallDepth);
        ReturnNil(absResult);
        return;
    }
    // A compiled function must also have its whole register range inside the stack, since its code
    // may name slots beyond its arguments. At base 380 a maxSlot of 4 gives 384, one too far. A
    // maxSlot below minSlot means the code names no slots.
    bool fits = nargs >= 0 && newBase >= 0 && newBase + nargs <= kStackSize;
    if (fits && fn->code && fn->maxSlot >= fn->minSlot)
        fits = newBase + fn->minSlot >= 0 && newBase + fn->maxSlot < kStackSize;
    if (!fits) {
        Error("VM::Call - Error, function 0x%08x: its frame at slot %d would leave the stack", fn->key,
              newBase);
        ReturnNil(absResult);
        return;
    }
    maCallStack[++mvCallStackPos] = CallRecord{fn, -1};
    mvBase = newBase;
    mpStack = &maFullStack[newBase];
    mvStackMax = kStackSize - newBase;
    if (fn->native) {
        // While a native runs, the index is the first frame slot past its arguments. It is saved
        // because the native may itself call functions that change it.
        int saved = mnSafeStackIndex;
        mnSafeStackIndex = nargs;
        fn->native(nargs, absResult);
        mnSafeStackIndex = saved;
    } else {
        Run(fn, absResult);
    }
    mvBase = oldBase;
    mpStack = &maFullStack[oldBase];
    mvStackMax = kStackSize - oldBase;
    --mvCallStackPos;
}

void VM::Call(unsigned key, int argOffset, int nargs, int resultSlot) {
    VarType* v = GetVar(key);
    if (!v || v->type != TYPE_FUNCTION) {
        Error("VM::Call - Error, function '0x%08x' could not be found or isn't a valid function", key);
        int abs = resultSlot == -1 ? -1 : mvBase + resultSlot;
        ReturnNil(abs);
        return;
    }
    Call(v->Object(), argOffset, nargs, resultSlot);
}

void VM::RunCode(const int* code, int resultSlot) {
    // The null test matters because a native's record holds null code, which would otherwise
    // compare equal. Unlike in Call, resultSlot is already absolute here.
    if (mvCallStackPos < 0 || !code || maCallStack[mvCallStackPos].function->code != code) {
        Error("VM::RunCode - Error, the code is not that of the running function");
        return;
    }
    if (resultSlot != -1 && unsigned(resultSlot) >= unsigned(kStackSize)) {
        Error("VM::RunCode - Error, result slot %d lies outside the stack", resultSlot);
        return;
    }
    Run(maCallStack[mvCallStackPos].function, resultSlot);
}
