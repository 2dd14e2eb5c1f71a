#include <gtest/gtest.h>

#include "host/app/frame_stats.h"

TEST(FrameStats, NearestRankFigures) {
    std::vector<double> ms;
    for (int i = 100; i >= 1; --i)
        ms.push_back(i); // 1..100 ms, unsorted
    FrameFigures f = FrameStats_Summarize(ms, 250);
    EXPECT_EQ(f.frames, 100u);
    EXPECT_EQ(f.minMs, 1);
    EXPECT_EQ(f.medianMs, 50);
    EXPECT_EQ(f.p99Ms, 99);
    EXPECT_EQ(f.maxMs, 100);
    EXPECT_EQ(f.cpuMsPerFrame, 2.5);

    f = FrameStats_Summarize({7}, 1);
    EXPECT_EQ(f.minMs, 7);
    EXPECT_EQ(f.medianMs, 7);
    EXPECT_EQ(f.p99Ms, 7);
    EXPECT_EQ(FrameStats_Describe(FrameStats_Summarize({}, 0)), "frame times: no frames measured");
    EXPECT_EQ(FrameStats_Describe(FrameStats_Summarize({2, 4, 3}, 6)),
              "frame times over 3 frames: min 2.00 ms, median 3.00 ms, 99th percentile 4.00 ms, max 4.00 ms; "
              "CPU 2.00 ms per frame (all threads)");
}
