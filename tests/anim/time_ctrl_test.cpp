#include <gtest/gtest.h>

#include <cmath>

#include "anim/time_ctrl.h"

TEST(TimeCtrl, PlayToStopsFinishedAtTheTarget) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED));
    EXPECT_EQ(TimeCtrl_Update(&tc, 1.0f), 0);
    EXPECT_EQ(tc.time, 0.0f);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO, 0.5f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.25f), 0);
    EXPECT_EQ(tc.time, 1200.0f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.3f), 1);
    EXPECT_EQ(tc.time, 2400.0f);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED | TIMECTRL_FINISHED));

    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 0);
    int reached = 0;
    for (int i = 0; i < 3; ++i)
        reached += TimeCtrl_Update(&tc, 0.4f);
    EXPECT_EQ(reached, 1);
    EXPECT_FLOAT_EQ(tc.time, std::fmod(2400.0f + 5760.0f, 4800.0f));
    EXPECT_EQ(tc.flags & TIMECTRL_STOPPED, 0u);
}

TEST(TimeCtrl, ShortestWayRunsBackThroughTheSeam) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    TimeCtrl_Cmd(&tc, TIMECTRL_SET, 0.1f);
    EXPECT_EQ(tc.time, 480.0f);
    EXPECT_EQ(TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO_SHORTEST, 0.9f), 0.0f);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_BACKWARDS | TIMECTRL_SEAM));
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.2f), 0); // 480 - 960 passes the start: jumps to the end
    EXPECT_EQ(tc.time, 4800.0f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.05f), 0);
    EXPECT_EQ(tc.time, 4560.0f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.1f), 1);
    EXPECT_EQ(tc.time, 4320.0f);
    EXPECT_EQ(tc.flags & (TIMECTRL_STOPPED | TIMECTRL_FINISHED), u32(TIMECTRL_STOPPED | TIMECTRL_FINISHED));
}

TEST(TimeCtrl, CommandsSetDirectionAndTarget) {
    const struct {
        int cmd;
        float value, time, wantTarget;
        u32 wantFlags;
    } cases[] = {
        {TIMECTRL_PLAYFORWARD, 0.25f, 1000, 2200, 0},
        {TIMECTRL_PLAYBACKWARD, 0.25f, 1000, -200, TIMECTRL_BACKWARDS},
        {TIMECTRL_DIRECTION, -1, 1000, 0, TIMECTRL_BACKWARDS},
        {TIMECTRL_PLAYTO, 0.1f, 1000, 480, TIMECTRL_BACKWARDS},
        {TIMECTRL_STOP, 0, 1000, 4800, TIMECTRL_STOPPED},
    };
    for (const auto& c : cases) {
        TimeCtrl tc;
        TimeCtrl_Init(&tc, 0, 4800);
        tc.time = c.time;
        EXPECT_EQ(TimeCtrl_Cmd(&tc, c.cmd, c.value), c.time) << c.cmd;
        EXPECT_EQ(tc.target, c.wantTarget) << c.cmd;
        EXPECT_EQ(tc.flags, c.wantFlags) << c.cmd;
    }
    // Direction forwards keeps a stopped clock stopped.
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    TimeCtrl_Cmd(&tc, TIMECTRL_DIRECTION, 1);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED));
}

TEST(TimeCtrl, SaveKeepsPlayCountOrTarget) {
    TimeCtrl tc, back;
    TimeCtrl_Init(&tc, 0, 4800);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 3);
    TimeCtrl_Update(&tc, 0.1f);
    TimeCtrlSave save;
    TimeCtrl_Save(&tc, &save);
    EXPECT_TRUE(save.flags & TIMECTRL_PLAYCOUNT);
    EXPECT_EQ(save.value, 3.0f);
    TimeCtrl_Init(&back, 0, 4800);
    TimeCtrl_Load(&back, &save);
    EXPECT_EQ(back.plays, 3.0f);
    EXPECT_EQ(back.target, 4800.0f);
    EXPECT_EQ(back.time, 480.0f);
    EXPECT_EQ(back.prevTime, 480.0f);

    TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO, 0.75f);
    TimeCtrl_Save(&tc, &save);
    EXPECT_FALSE(save.flags & TIMECTRL_PLAYCOUNT);
    EXPECT_EQ(save.value, 3600.0f);
    TimeCtrl_Load(&back, &save);
    EXPECT_EQ(back.plays, 1.0f);
    EXPECT_EQ(back.target, 3600.0f);
}

TEST(TimeCtrl, AClockWithoutLengthStaysAtItsPoint) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 0);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 0); // loops for ever
    for (int i = 0; i < 3; ++i) {
        TimeCtrl_Update(&tc, 1.0f / 30);
        EXPECT_EQ(tc.time, 0.0f) << i;
    }
}
