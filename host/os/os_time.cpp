#include <atomic>
#include <ctime>

#include "host/os/os.h"
#include "host/os/os_test_clock.h"

namespace {
std::atomic<bool> sTestClock{false};
std::atomic<OSTime> sTestTime{0};
std::atomic<bool> sRecordedRun{false};

OSTime MonotonicTicks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 60.75 MHz: ticks = ns * 243 / 4000, split to keep the product in range.
    s64 ns = static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return (ns / 4000) * 243 + (ns % 4000) * 243 / 4000;
}
} // namespace

OSTime OSGetTime() { return sTestClock.load() ? sTestTime.load() : MonotonicTicks(); }
OSTick OSGetTick() { return static_cast<OSTick>(OSGetTime()); }

void OSHost_SetRecordedRun(bool on) { sRecordedRun.store(on); }
bool OSHost_RecordedRun() { return sRecordedRun.load(); }

void OSSleepTicks(OSTime ticks) {
    if (ticks <= 0 || sTestClock.load()) return;
    s64 ns = ticks * 4000 / 243;
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void OSHost_SetTestClock(bool enabled, OSTime start) {
    sTestTime.store(start);
    sTestClock.store(enabled);
}

void OSHost_AdvanceTestClock(OSTime ticks) { sTestTime.fetch_add(ticks); }

bool OSHost_TestClockOn() { return sTestClock.load(); }
