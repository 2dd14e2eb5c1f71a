/*
 * Delivers reset and power presses to installed callbacks and ends the process with the code of
 * the leaving call used. Presses run their callback under the interrupt lock, while the leaving
 * calls all go through Leave. The callbacks and hooks are atomics, so they can be replaced from
 * another thread.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/os/os.h"

namespace {
std::atomic<OSResetCallback> sResetCallback{nullptr};
std::atomic<OSPowerCallback> sPowerCallback{nullptr};
std::atomic<OSExitHook> sExitHook{nullptr};
std::atomic<OSLeavingHook> sLeavingHook{nullptr};
// The power button pressed while no callback was installed (start-up): the next callback gets it.
// Under the interrupt lock.
bool sPowerPending = false;

void Leave(int code) {
    if (OSExitHook hook = sExitHook.load()) {
        hook(code);
        return;
    }
    // The exchange removes the hook before running it, so a leaving call made inside the hook does
    // not run it again.
    if (OSLeavingHook last = sLeavingHook.exchange(nullptr)) code = last(code);
    std::fflush(stderr);
    std::fflush(stdout);
    std::exit(code);
}
} // namespace

OSResetCallback OSSetResetCallback(OSResetCallback cb) { return sResetCallback.exchange(cb); }

OSPowerCallback OSSetPowerCallback(OSPowerCallback cb) {
    BOOL level = OSDisableInterrupts();
    OSPowerCallback old = sPowerCallback.exchange(cb);
    if (cb && sPowerPending) {
        // Cleared before the call, so a callback that installs another one does not have the same
        // press delivered twice.
        sPowerPending = false;
        cb();
    }
    OSRestoreInterrupts(level);
    return old;
}

void OSHost_PressReset() {
    BOOL level = OSDisableInterrupts();
    // Unlike a power press, a reset press without a callback is dropped.
    if (OSResetCallback cb = sResetCallback.load()) cb();
    OSRestoreInterrupts(level);
}

void OSHost_PressPower() {
    BOOL level = OSDisableInterrupts();
    if (OSPowerCallback cb = sPowerCallback.load())
        cb();
    else
        sPowerPending = true;
    OSRestoreInterrupts(level);
}

void OSHost_SetExitHook(OSExitHook hook) { sExitHook.store(hook); }
void OSHost_SetLeavingHook(OSLeavingHook hook) { sLeavingHook.store(hook); }

void OSReturnToMenu() { Leave(OS_EXIT_RETURN_TO_MENU); }
void OSRestart(u32) { Leave(OS_EXIT_RESTART); }
void OSShutdownSystem() { Leave(OS_EXIT_SHUTDOWN); }
void OSReturnToDataManager() { Leave(OS_EXIT_DATA_MANAGER); }
