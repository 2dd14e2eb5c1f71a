// The script manager: creation, the frame update with its timers and delayed calls, and calls.
#include "core/script/script_mgr.h"

#include "core/crc32.h"
#include "core/dyn_array.h"
#include "core/queue.h"
#include "core/script/script_args.h"
#include "core/script/kestrel_object.h"
#include "core/script/timer_function.h"

// This state is static, so there is one manager per program. The queue holds DelayCall records by
// value, while mpTimerFuncs holds pointers to timers it owns. Both are made in Create and set to
// null by Destroy, which is why the delayed-call functions and Flush test them first.
Queue* DScriptMgr::mpDelayedCallQueue;
DynArray* DScriptMgr::mpTimerFuncs;
u32 DScriptMgr::mvTimestamp;
int DScriptMgr::mvPauseRefCount;
char* DScriptMgr::mpSaveBuffer;
int DScriptMgr::mvSaveBufferSize;
int DScriptMgr::mvSavePos;
int DScriptMgr::mvSaveDataBufferSize;
int DScriptMgr::mvLoadPos;

bool DScriptMgr::Create(unsigned objects, unsigned tables, unsigned entries) {
    if (!VM::Create(objects, tables, entries)) return false;
    mpDelayedCallQueue = Queue_New(kMaxDelayedCalls, sizeof(DelayCall));
    mpTimerFuncs = DynArray_New(sizeof(TimerFunction*));
    // The machine already exists here, so the error can be reported before Destroy takes it down;
    // Destroy copes with either container being null.
    if (!mpDelayedCallQueue || !mpTimerFuncs) {
        VM::Error("DScriptMgr::Create - Error, out of memory");
        Destroy();
        return false;
    }
    DynArray_Grow(mpTimerFuncs, 4);
    // No reverse table of name keys is made: registering names with it does nothing in this game, and
    // nothing reads it.
    mvTimestamp = 0;
    // The counters outlive a machine, so without a reset a second Create would inherit the old
    // pause count and new timers would start out paused.
    mvPauseRefCount = 0;
    AddFunction("print", -1, DPrint, nullptr);
    AddFunction("random", 0, DRandom, nullptr);
    AddFunction("irandom", 1, DIRandom, nullptr);
    AddFunction("timestamp", 0, DTimestamp, nullptr);
    AddFunction("crc32", 1, DCrc32, nullptr);
    AddFunction("vdist", 2, DVDist, nullptr);
    AddFunction("cos", 1, DCos, nullptr);
    AddFunction("sin", 1, DSin, nullptr);
    AddFunction("mod", 2, DMod, nullptr);
    AddFunction("fmod", 2, DFMod, nullptr);
    AddFunction("createtimer", 3, DCreateTimer, nullptr);
    AddFunction("kestrel_printstats", 0, DPrintStats, nullptr);
    AddFunction("kestrel_resetstats", 0, DResetStats, nullptr);
    AddFunction("kestrel_printallvars", 0, DPrintAllVars, nullptr);
    AddFunction("round", 1, DRound, nullptr);
    AddFunction("iscreated", 1, KestrelObject::DIsCreated, nullptr);
    AddFunction("istable", 1, KestrelObject::DIsTable, nullptr);
    AddFunction("isuserdata", 1, KestrelObject::DIsUserdata, nullptr);
    AddFunction("pausescripttimer", 1, KestrelObject::DPauseScriptTimer, nullptr);
    AddFunction("setvarconstant", 1, DSetVarConstant, nullptr);
    return true;
}

void DScriptMgr::Destroy() {
    // The timer class and the timers go before VM::Destroy, while the machine that holds their
    // script objects is still there.
    TimerFunction::DestroyKestrelClass();
    if (mpTimerFuncs) {
        for (int i = 0; i < DynArray_NumElements(mpTimerFuncs); ++i)
            delete *static_cast<TimerFunction**>(DynArray_Element(mpTimerFuncs, i));
        DynArray_Delete(mpTimerFuncs);
        mpTimerFuncs = nullptr;
    }
    if (mpDelayedCallQueue) {
        Queue_Delete(mpDelayedCallQueue);
        mpDelayedCallQueue = nullptr;
    }
    VM::Destroy();
}

void DScriptMgr::Update(float dt) {
    // Time is kept in whole milliseconds: a dt of 0.25 seconds adds 250.
    mvTimestamp += u32(1000.0f * dt);
    for (int i = 0; i < DynArray_NumElements(mpTimerFuncs);) {
        TimerFunction* t = *static_cast<TimerFunction**>(DynArray_Element(mpTimerFuncs, i));
        t->Update(dt);
        // The index stays put after a removal, because another timer may now occupy position i and
        // must get its update this frame too.
        if (t->IsFinished()) {
            delete t;
            DynArray_Remove(mpTimerFuncs, i);
            continue;
        }
        ++i;
    }
    // Running after the timers lets a call queued during a timer's update go out in the same
    // frame.
    ExecuteDelayedCalls();
}

void DScriptMgr::AddFunction(const char* name, int params, VM::NativeFn fn, void* user) {
    u32 key = Cinder::Crc32(name);
    if (VM::VMObject* f = VM::NewFunction(key, params, fn, user)) {
        // The name is filed under the key given to NewFunction, which is what
        // ScriptArg::RunningName finds in the function record when it words an error.
        ScriptArg::NameFunction(key, name);
        VM::SetVarFunction(key, f);
    }
}

void DScriptMgr::AddClassFunction(VM::VMObject* classTable, const char* shortName, const char* longName,
                                  int params, VM::NativeFn fn, void* user) {
    // The function's own key comes from the long name, so error reports show that one, while the
    // table entry below is keyed by the short name that scripts use on the class.
    VM::VMObject* f = VM::NewFunction(Cinder::Crc32(longName), params, fn, user);
    if (f) ScriptArg::NameFunction(Cinder::Crc32(longName), longName);
    if (!f || !classTable) return;
    VM::VarType v{};
    VM::SetFunction(&v, f);
    VM::SetTableVar(classTable, Cinder::Crc32(shortName), &v);
}

void DScriptMgr::UnloadScript(const char* name, int functionsOnly) {
    // LoadScript tags its functions with the same hash of the name, so the name passed here must
    // match the one used for loading exactly.
    VM::FlushVars(int(u32(Cinder::Crc32(name))), functionsOnly);
}

void DScriptMgr::Call(unsigned key, int nargs, int result) {
    VM::Call(key, 0, nargs, result);
}

void DScriptMgr::Call(VM::VMObject* function, int nargs, int result) {
    VM::Call(function, 0, nargs, result);
}

// Delayed calls ------------------------------------------------------------------------------------

void DScriptMgr::DelayedCall(unsigned key, int nargs, int firstSlot) {
    // The key is resolved now, not when the call runs, so giving the variable another function
    // later does not change a call already queued.
    VM::VarType* v = VM::GetVar(key);
    if (!v || v->type != VM::TYPE_FUNCTION) {
        VM::Error(
            "DScriptMgr::DelayedCall - Error, function '%s' could not be found or isn't a valid function\n",
            "");
        return;
    }
    DelayedCall(v->Object(), nargs, firstSlot);
}

void DScriptMgr::DelayedCall(VM::VMObject* function, int nargs, int firstSlot) {
    if (!mpDelayedCallQueue || !function) return;
    if (mpDelayedCallQueue->count >= mpDelayedCallQueue->capacity) {
        VM::Error("DScriptMgr::DelayedCall - Error, the queue of %d delayed calls is full; call dropped",
                  kMaxDelayedCalls);
        return;
    }
    // The count is checked before the copy loop, which would otherwise write past the fixed args
    // array of the record.
    if (nargs < 0 || nargs > kMaxDelayedArgs) {
        VM::Error("DScriptMgr::DelayedCall - Error, %d arguments (at most %d); call dropped", nargs,
                  kMaxDelayedArgs);
        return;
    }
    DelayCall call{};
    call.nargs = nargs;
    call.function = function;
    // Arguments are copied out of the stack because their slots will be reused long before the
    // queue is run.
    for (int i = 0; i < nargs; ++i)
        call.args[i] = *VM::GetStack(firstSlot + i);
    // The queued record holds its own lock on the function and a reference on each argument. Every
    // path that takes a record off the queue must pay these back once through ReleaseDelayedCall.
    VM::LockObject(function);
    for (int i = 0; i < nargs; ++i)
        VM::IncreaseObjectRef(&call.args[i]);
    Queue_Put(mpDelayedCallQueue, &call);
}

void DScriptMgr::ReleaseDelayedCall(DelayCall& call) {
    VM::UnlockObject(call.function);
    for (int i = 0; i < call.nargs; ++i)
        VM::DecreaseObjectRef(&call.args[i]);
}

void DScriptMgr::RunDelayedCall(DelayCall& call) {
    // The saved arguments go back to slots 0 to nargs - 1, where the called function reads them as
    // its own.
    for (int i = 0; i < call.nargs; ++i)
        *VM::GetStack(i) = call.args[i];
    VM::Call(call.function, 0, call.nargs, -1);
    // Released after the call, so the function and its arguments stay referenced for as long as it
    // runs.
    ReleaseDelayedCall(call);
}

void DScriptMgr::ExecuteDelayedCalls() {
    if (!mpDelayedCallQueue) return;
    DelayCall call;
    // Each record is copied out before it runs, so a delayed call may itself queue another; the
    // loop goes on until the queue is empty, and the new call runs in this same pass.
    while (Queue_Get(mpDelayedCallQueue, &call))
        RunDelayedCall(call);
}

void DScriptMgr::FlushDelayedCall(VM::VMObject* function) {
    if (!mpDelayedCallQueue) return;
    // Searches from the highest index down and drops at most one call of the function; further
    // ones stay queued.
    for (int i = mpDelayedCallQueue->count - 1; i >= 0; --i) {
        DelayCall* call = static_cast<DelayCall*>(Queue_PeekEntry(mpDelayedCallQueue, i));
        if (call->function != function) continue;
        // The pointer leads into the queue's own storage, so the record is copied before the entry
        // is deleted and the references are released from the copy.
        DelayCall copy = *call;
        Queue_DeleteEntry(mpDelayedCallQueue, i);
        ReleaseDelayedCall(copy);
        return;
    }
}

void DScriptMgr::Flush() {
    if (mpDelayedCallQueue) {
        DelayCall call;
        // Pending calls are dropped without running, but their locks and references are still
        // given back.
        while (Queue_Get(mpDelayedCallQueue, &call))
            ReleaseDelayedCall(call);
    }
    if (mpTimerFuncs) {
        // Deleting a timer may run nothing, but take the list apart first all the same.
        while (DynArray_NumElements(mpTimerFuncs) > 0) {
            int last = DynArray_NumElements(mpTimerFuncs) - 1;
            TimerFunction* t = *static_cast<TimerFunction**>(DynArray_Element(mpTimerFuncs, last));
            // The timer leaves the list before it is deleted, so the list never holds a dangling
            // pointer.
            DynArray_Remove(mpTimerFuncs, last);
            delete t;
        }
    }
}

void DScriptMgr::Pause(int on) {
    // Pauses nest: two calls with on set need two without before the count is back at 0, and
    // surplus resumes are ignored so that it cannot go negative.
    if (on)
        ++mvPauseRefCount;
    else if (mvPauseRefCount > 0)
        --mvPauseRefCount;
}
