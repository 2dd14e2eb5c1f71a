/*
 * Supplies the tick counter from one of three clocks and sleeps for a number of ticks. OSGetTime
 * prefers the test clock, then the frame clock, then the monotonic clock.
 */
#include <atomic>
#include <ctime>

#include "host/os/os.h"
#include "host/os/os_test_clock.h"

namespace {
std::atomic<bool> sTestClock{false};
std::atomic<OSTime> sTestTime{0};
std::atomic<bool> sRecordedRun{false};
// A fixed-step run's clock: it moves by one frame time at the end of each pass.
std::atomic<bool> sFrameClock{false};
std::atomic<OSTime> sFrameTime{0};
std::atomic<OSTime> sFrameStep{0};

OSTime MonotonicTicks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 60.75 MHz: ticks = ns * 243 / 4000, split to keep the product in range.
    s64 ns = static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    // One second gives 250000 * 243 = 60750000 ticks. Multiplying first would overflow after about
    // 439 days of uptime.
    return (ns / 4000) * 243 + (ns % 4000) * 243 / 4000;
}
} // namespace

OSTime OSGetTime() {
    if (sTestClock.load()) return sTestTime.load();
    return sFrameClock.load() ? sFrameTime.load() : MonotonicTicks();
}
// The low 32 bits wrap after about 70.7 seconds.
OSTick OSGetTick() { return static_cast<OSTick>(OSGetTime()); }

void OSHost_SetRecordedRun(bool on) { sRecordedRun.store(on); }
bool OSHost_RecordedRun() { return sRecordedRun.load(); }

void OSSleepTicks(OSTime ticks) {
    if (ticks <= 0 || sTestClock.load()) return;
    s64 ns = ticks * 4000 / 243;
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void OSHost_SetTestClock(bool enabled, OSTime start) {
    // Stored before the switch, so a reader that sees the clock enabled does not get an older
    // time.
    sTestTime.store(start);
    sTestClock.store(enabled);
}

void OSHost_AdvanceTestClock(OSTime ticks) { sTestTime.fetch_add(ticks); }

void OSHost_SetFrameClock(double secondsPerFrame) {
    if (secondsPerFrame > 0) {
        // Starting from the current ticks keeps time from jumping back when the frame clock takes
        // over.
        sFrameTime.store(MonotonicTicks());
        sFrameStep.store(OSSecondsToTicks(secondsPerFrame));
    }
    sFrameClock.store(secondsPerFrame > 0);
}

void OSHost_AdvanceFrameClock() {
    if (sFrameClock.load()) sFrameTime.fetch_add(sFrameStep.load());
}
bool OSHost_TestClockOn() { return sTestClock.load(); }
