/*
 * Adds up frame time and queues a script function through DScriptMgr::DelayedCall when the period
 * is exceeded, until the repeat count runs out or the script's destroy function marks the timer
 * finished. The script function stays locked from construction to destruction. One class table,
 * made on first request, serves all instances until DestroyKestrelClass releases it.
 */
#include "core/script/timer_function.h"

#include <algorithm>

#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"

namespace {
KeptClassTable Timer_pClassTable;
} // namespace

TimerFunction::TimerFunction(VM::VMObject* function, float period, int repeat, bool runsWhilePaused)
    // A count past the 16-bit range fires as often as the range holds, and one below it for ever: never
    // wrapped to a few or the other way.
    : mvPeriod(period), mvRepeat(s16(std::clamp(repeat, -0x8000, 0x7FFF))),
      mvRunsWhilePaused(runsWhilePaused ? 1 : 0), mpFunction(function) {
    VM::LockObject(function);
}

TimerFunction::~TimerFunction() {
    VM::UnlockObject(mpFunction);
}

bool TimerFunction::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

VM::VMObject* TimerFunction::GetKestrelClass() {
    if (!Timer_pClassTable) {
        Timer_pClassTable = VM::NewTable(nullptr);
        if (!Timer_pClassTable) return nullptr;
        // A new table starts temporary and garbage collection would free it, so the lock keeps it
        // for as long as the static refers to it.
        VM::LockObject(Timer_pClassTable);
        DScriptMgr::AddClassFunction(Timer_pClassTable, "destroy", "timer_destroy", 1, DDestroy, nullptr);
    }
    return Timer_pClassTable;
}

void TimerFunction::DestroyKestrelClass() {
    if (!Timer_pClassTable) return;
    VM::UnlockObject(Timer_pClassTable);
    Timer_pClassTable = nullptr;
}

void TimerFunction::Update(float dt) {
    if (DScriptMgr::mvPauseRefCount > 0 && !mvRunsWhilePaused) return;
    mvElapsed += dt;
    // At most one call is queued per update and the excess carries over: period 1.0 with 1.2
    // elapsed leaves 0.2.
    if (mvElapsed > mvPeriod && !mvFinished) {
        DScriptMgr::DelayedCall(mpFunction, 0, 0);
        mvElapsed -= mvPeriod;
        // A count of 0 or below matches neither branch, so it never changes and the timer repeats
        // for ever.
        if (mvRepeat == 1)
            mvFinished = 1;
        else if (mvRepeat > 1)
            --mvRepeat;
    }
}

void TimerFunction::DDestroy(int, int result) {
    TimerFunction* t = static_cast<TimerFunction*>(GetThis(kTypeId));
    if (!t) return;
    DScriptMgr::FlushDelayedCall(t->mpFunction);
    t->mvFinished = 1;
    VM::ReturnNil(result);
}
