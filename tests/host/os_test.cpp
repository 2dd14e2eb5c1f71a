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
