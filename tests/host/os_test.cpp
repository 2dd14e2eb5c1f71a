#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os/os.h"

TEST(OsTime, TestClockDrivesTicks) {
    OSHost_SetTestClock(true, 1000);
    EXPECT_EQ(OSGetTick(), 1000u);
    OSHost_AdvanceTestClock(OS_TIMER_CLOCK);
    EXPECT_EQ(OSGetTime(), 1000 + static_cast<OSTime>(OS_TIMER_CLOCK));
    OSHost_SetTestClock(false);
}

// At a fixed frame rate the ticks move by a frame's time at each pass's end and not between, however
// long the pass takes; a test clock still comes first.
TEST(OsTime, TheFrameClockMovesByFrames) {
    OSHost_SetFrameClock(1.0 / 60);
    const OSTime start = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(20));
    EXPECT_EQ(OSGetTime(), start) << "wall time passing does not move it";
    for (int i = 0; i < 30; ++i)
        OSHost_AdvanceFrameClock();
    EXPECT_EQ(OSGetTime() - start, 30 * OSSecondsToTicks(1.0 / 60));
    OSHost_SetTestClock(true, 5);
    EXPECT_EQ(OSGetTime(), 5);
    OSHost_SetTestClock(false);
    OSHost_SetFrameClock(0);
    const OSTime wall = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(2));
    EXPECT_GT(OSGetTime(), wall) << "off: the monotonic clock again";
}

TEST(OsArena, ArenasLieBelow4GB) {
    OSInit();
    void* p = OSAllocFromMEM2ArenaLo(64, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
}

namespace {
int gPowerPresses = 0;
void CountPower() {
    ++gPowerPresses;
}
} // namespace

// A press before the game has installed its power callback (a Ctrl+C during start-up) is given to
// the callback when it is installed, once.
TEST(OsPower, APressBeforeTheCallbackIsDeliveredWhenItIsInstalled) {
    OSPowerCallback saved = OSSetPowerCallback(nullptr);
    gPowerPresses = 0;
    OSHost_PressPower();
    EXPECT_EQ(gPowerPresses, 0);
    OSSetPowerCallback(CountPower);
    EXPECT_EQ(gPowerPresses, 1);
    OSSetPowerCallback(nullptr);
    OSSetPowerCallback(CountPower); // nothing is pending any more
    EXPECT_EQ(gPowerPresses, 1);
    OSHost_PressPower();
    EXPECT_EQ(gPowerPresses, 2);
    OSSetPowerCallback(saved);
}
