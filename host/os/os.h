// Host replacement of the console's operating-system library: debug output, panic, ticks,
// threads and synchronisation, the interrupt lock, memory arenas, caches, reset and power.
#pragma once
#include <pthread.h>

#include "host/os/types.h"

// ---- start-up and debug output --------------------------------------------------------------
void OSInit();
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Tests capture the debug output: while a hook is set, OSReport hands it each formatted text
// instead of writing to stderr.
typedef void (*OSReportHook)(const char* text);
void OSHost_SetReportHook(OSReportHook hook);
// Host tracing (what the host layers do, for developers): printed like OSReport, only when verbose.
void OSHost_SetVerbose(bool on);
bool OSHost_Verbose();
void OSHost_Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- time -----------------------------------------------------------------------------------
typedef u32 OSTick;
typedef s64 OSTime;

constexpr u32 OS_BUS_CLOCK = 243000000u;
constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4; // 60.75 MHz
constexpr OSTime OSSecondsToTicks(double s) { return static_cast<OSTime>(s * OS_TIMER_CLOCK); }
constexpr OSTime OSMillisecondsToTicks(OSTime ms) { return ms * (OS_TIMER_CLOCK / 1000); }
constexpr OSTime OSMicrosecondsToTicks(OSTime us) { return us * OS_TIMER_CLOCK / 1000000; }
constexpr double OSTicksToSeconds(OSTime t) { return static_cast<double>(t) / OS_TIMER_CLOCK; }

OSTick OSGetTick();  // low 32 bits of the tick counter, wrapping
OSTime OSGetTime();  // the full tick counter
void OSSleepTicks(OSTime ticks);

// Test clock: while enabled, OSGetTick/OSGetTime return the set value, which moves only when the
// test advances it, and OSSleepTicks returns at once.
void OSHost_SetTestClock(bool enabled, OSTime start = 0);
void OSHost_AdvanceTestClock(OSTime ticks);
// Frame clock: in a run at a fixed frame rate the ticks follow the frames, not the wall clock:
// OSGetTick/OSGetTime move by one frame time at each OSHost_AdvanceFrameClock (the end of a pass),
// so every wait the game times lasts the same number of frames on any machine. 0 turns it off.
void OSHost_SetFrameClock(double secondsPerFrame);
void OSHost_AdvanceFrameClock();
// A recorded run (headless at a fixed frame rate, played by frame) plays the same way every time:
// the game's random generator is seeded with a fixed value instead of the tick.
void OSHost_SetRecordedRun(bool on);
bool OSHost_RecordedRun();

// ---- threads --------------------------------------------------------------------------------
typedef s32 OSPriority; // 0 most urgent .. 31; recorded, not enforced

struct OSThread {
    pthread_t handle;
    void* (*entry)(void*);
    void* param;
    OSPriority priority;
    u32 stackSize;
    u16 attr;
    volatile int state; // 0 created, 1 running, 2 finished
    bool started;
    bool detached;
    void* result;
};

constexpr u16 OS_THREAD_ATTR_DETACH = 1;

BOOL OSCreateThread(OSThread* thread, void* (*entry)(void*), void* param, void* stackTop, u32 stackSize,
                    OSPriority priority, u16 attr);
s32 OSResumeThread(OSThread* thread);
BOOL OSJoinThread(OSThread* thread, void** result);
void OSDetachThread(OSThread* thread);
void OSCancelThread(OSThread* thread); // stops the thread at its next wait or sleep, then joins it
void OSYieldThread();
bool OSHost_IsMainThread();

struct OSMutex {
    pthread_mutex_t m;
};
void OSInitMutex(OSMutex* mutex); // recursive, as the console's
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

struct OSCond {
    pthread_cond_t c;
};
void OSInitCond(OSCond* cond);
void OSWaitCond(OSCond* cond, OSMutex* mutex); // mutex held once on entry
void OSSignalCond(OSCond* cond);               // wakes every waiter

struct OSThreadQueue {
    u32 generation;
};
void OSInitThreadQueue(OSThreadQueue* queue);
void OSSleepThread(OSThreadQueue* queue); // call with interrupts disabled; they stay disabled after
void OSWakeupThread(OSThreadQueue* queue);

// The interrupt lock: one global lock held by the host's interrupt-level callbacks (retrace,
// graphics breakpoint, reset and power) and by code that disables interrupts.
BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---- memory arenas --------------------------------------------------------------------------
// MEM1 and MEM2 are reserved below 4 GB at start; the heaps are carved from their low ends.
void* OSAllocFromMEM1ArenaLo(u32 size, u32 align);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align);
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
// The separate region serving allocations of threads other than the main thread.
void* OSHost_HostArenaBase();
u32 OSHost_HostArenaSize();

// ---- caches and processor -------------------------------------------------------------------
void DCFlushRange(void* addr, u32 size);
void DCStoreRange(void* addr, u32 size);
void DCStoreRangeNoSync(void* addr, u32 size);
void DCInvalidateRange(void* addr, u32 size);
void DCZeroRange(void* addr, u32 size);
// Host: told of each range the processor writes back (DCFlushRange, DCStoreRange), so that a layer
// caching what it decoded from memory sees bytes rewritten there. One hook; null removes it. It may run
// on any thread.
using OSHost_StoreHook = void (*)(const void* addr, u32 size);
void OSHost_SetStoreHook(OSHost_StoreHook hook);
void PPCSync();
void LCEnable();
void LCDisable();
// The locked cache: four 4 KB regions; on the host a 16 KB buffer in low memory.
constexpr u32 LC_SIZE = 16384;
void* LCGetBase();
u32 LCQueueLength();
void LCQueueWait(u32 len);
// Paired-single quantisation registers: the host emulates the conversions, so these only record.
void OSSetGQR(int index, u32 loadType, u32 loadScale, u32 storeType, u32 storeScale);

// ---- reset, power and leaving ---------------------------------------------------------------
typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();
OSResetCallback OSSetResetCallback(OSResetCallback cb);
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb);

// Host: press the buttons. The callback runs at once on the calling thread under the interrupt lock.
// A power press while no power callback is installed is kept for the next one installed, which
// OSSetPowerCallback then calls at once (a Ctrl+C during start-up is not lost).
void OSHost_PressReset();
void OSHost_PressPower();

// Leaving the program: each leaves the process with its own exit code.
enum {
    OS_EXIT_SHUTDOWN = 0,
    OS_EXIT_RETURN_TO_MENU = 3,
    OS_EXIT_RESTART = 4,
    OS_EXIT_DATA_MANAGER = 5,
};
void OSReturnToMenu();
void OSRestart(u32 resetCode);
void OSShutdownSystem();
void OSReturnToDataManager();

// Tests catch the leaving calls: while a hook is set, they call it and return instead of exiting.
typedef void (*OSExitHook)(int code);
void OSHost_SetExitHook(OSExitHook hook);
// The program's last work before the process leaves (screenshot, figures): it gets the exit code
// and returns the one to leave with.
typedef int (*OSLeavingHook)(int code);
void OSHost_SetLeavingHook(OSLeavingHook hook);
