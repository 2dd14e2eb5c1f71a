// The vertical retrace: a 60 Hz host interrupt thread, or manual ticks in the test mode.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/gx/gx_host.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "host/vi/vi_internal.h"

namespace {
std::atomic<VIRetraceCallback> sPre{nullptr};
std::atomic<VIRetraceCallback> sPost{nullptr};
std::atomic<bool> sThreadStarted{false};
bool sWarnedDisabled = false;
thread_local bool tInRetrace = false;

// One retrace. From the retrace thread (fromThread) it is skipped when the manual mode was
// switched on meanwhile: the mode is read under the interrupt lock, which the switch takes too,
// so no retrace of the thread runs after VIHost_SetManualRetrace(true) returns.
void Retrace(bool fromThread) {
    VIShared& v = VI_Shared();
    BOOL level = OSDisableInterrupts();
    u32 count;
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        if (fromThread && v.manual) {
            OSRestoreInterrupts(level);
            return;
        }
        count = v.retraceCount + 1;
    }
    tInRetrace = true;
    if (VIRetraceCallback pre = sPre.load()) pre(count);
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        v.displayed = v.flushedNext;
        v.displayedBlack = v.flushedBlack;
        v.retraceCount = count;
    }
    if (VIRetraceCallback post = sPost.load()) post(count);
    tInRetrace = false;
    OSRestoreInterrupts(level);
    v.retraced.notify_all();
}

// Uncapped: waits for a flushed frame (at most 1 ms); false when the pace is 60 Hz.
bool WaitUncapped(VIShared& v) {
    std::unique_lock<std::mutex> lock(v.mutex);
    if (!v.uncapped || v.manual) return false;
    v.retraced.wait_for(lock, std::chrono::milliseconds(1), [&] { return v.kicked || !v.uncapped; });
    v.kicked = false;
    return !v.manual;
}

void RetraceThread() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000LL / 60);
    VIShared& v = VI_Shared();
    auto next = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(v.mutex);
            if (v.manual) {
                v.retraced.wait(lock, [&] { return !v.manual; });
                next = Clock::now() + period;
            }
        }
        if (WaitUncapped(v)) {
            next = Clock::now() + period;
            Retrace(true);
            continue;
        }
        std::this_thread::sleep_until(next);
        next += period;
        auto now = Clock::now();
        if (now > next + 4 * period) next = now + period; // fell behind (debugger, suspended): catch up
        bool manual;
        {
            std::lock_guard<std::mutex> lock(v.mutex);
            manual = v.manual;
        }
        if (!manual) Retrace(true);
    }
}
} // namespace

void VI_KickRetrace() {
    VIShared& v = VI_Shared();
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        if (!v.uncapped) return;
        v.kicked = true;
    }
    v.retraced.notify_all();
}

void VIHost_SetUncapped(bool on) {
    VIShared& v = VI_Shared();
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        v.uncapped = on;
    }
    v.retraced.notify_all();
}

bool VI_InRetrace() {
    return tInRetrace;
}

void VI_StartRetraceThread() {
    if (sThreadStarted.exchange(true)) return;
    std::thread(RetraceThread).detach();
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb) {
    return sPre.exchange(cb);
}
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb) {
    return sPost.exchange(cb);
}

u32 VIGetRetraceCount() {
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.retraceCount;
}

void VIHost_SetManualRetrace(bool manual) {
    VIShared& v = VI_Shared();
    // under the interrupt lock: a retrace of the thread in progress ends first
    BOOL level = OSDisableInterrupts();
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        v.manual = manual;
    }
    OSRestoreInterrupts(level);
    v.retraced.notify_all();
    GXHost_SetManualInterrupts(manual);
}

void VIHost_Tick() {
    GXHost_DeliverBreakpoint();
    Retrace(false);
}

void VIHost_SettleDisplay() {
    if (!OSHost_IsMainThread()) return;
    VIShared& v = VI_Shared();
    // a frame a round: the breakpoint releases it, the retrace shows it; more than a few means frames
    // keep coming from elsewhere
    for (int round = 0; round < 8; ++round) {
        const bool released = GXHost_DeliverBreakpoint();
        void* shown;
        bool black;
        {
            std::lock_guard<std::mutex> lock(v.mutex);
            shown = v.displayed;
            black = v.displayedBlack;
        }
        Retrace(false);
        std::lock_guard<std::mutex> lock(v.mutex);
        if (!released && shown == v.displayed && black == v.displayedBlack) break;
    }
    VIHost_Present();
}

void VIWaitForRetrace() {
    HostCallLog_Add("VIWaitForRetrace()");
    // With interrupts disabled no retrace can come: report instead of hanging.
    BOOL level = OSDisableInterrupts();
    if (!level) {
        if (!sWarnedDisabled) OSReport("VIWaitForRetrace: called with interrupts disabled; not waiting\n");
        sWarnedDisabled = true;
        return;
    }
    OSRestoreInterrupts(level);
    VIShared& v = VI_Shared();
    bool manual;
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        manual = v.manual;
    }
    if (manual) {
        VIHost_Tick();
    } else {
        VI_StartRetraceThread();
        std::unique_lock<std::mutex> lock(v.mutex);
        u32 start = v.retraceCount;
        v.retraced.wait(lock, [&] { return v.retraceCount != start || v.manual; });
    }
    VIHost_Present();
}
