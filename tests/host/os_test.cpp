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
