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

TEST(FrameStats, PhasesAndTheirLine) {
    const FramePhase p = FrameStats_Phase({0.5, 0.1, 0.3, 0.2});
    EXPECT_EQ(p.minMs, 0.1);
    EXPECT_EQ(p.medianMs, 0.2);
    EXPECT_EQ(p.p99Ms, 0.5);
    EXPECT_EQ(FrameStats_Phase({}).p99Ms, 0);

    FrameFigures f = FrameStats_Summarize({2, 4, 3}, 6);
    f.phases = true;
    f.update = FrameStats_Phase({0.25, 0.5});
    f.submission = FrameStats_Phase({1, 2});
    f.wait = FrameStats_Phase({0, 1.5});
    f.mainCpuMsPerFrame = 1.75;
    EXPECT_EQ(FrameStats_Describe(f),
              "frame times over 3 frames: min 2.00 ms, median 3.00 ms, 99th percentile 4.00 ms, max 4.00 ms; "
              "CPU 2.00 ms per frame (all threads)\n"
              "per frame (min / median / 99th percentile): update 0.25 / 0.25 / 0.50 ms, draw submission "
              "1.00 / 1.00 / 2.00 ms, wait for the renderer 0.00 / 0.00 / 1.50 ms; main thread CPU 1.75 ms per "
              "frame\n"
              "frames over 3x the median: none");
}

// Hitches are named by their frame, the longest first; past the listed ones only their count is told.
TEST(FrameStats, FramesOverThreeTimesTheMedian) {
    std::vector<double> ms(100, 2.0);
    ms[0] = 50;    // frame 1
    ms[41] = 6.0;  // 3x: not over
    ms[42] = 6.5;  // frame 43
    ms[99] = 9;    // frame 100
    FrameFigures f = FrameStats_Summarize(ms, 0);
    f.phases = true;
    const std::string text = FrameStats_Describe(f);
    EXPECT_NE(text.find("\nframes over 3x the median: #1 50.00 ms, #100 9.00 ms, #43 6.50 ms"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(" more"), std::string::npos);

    for (int i = 0; i < 12; ++i)
        ms[size_t(10 + i)] = 20 + i; // 12 more hitches: 15 in all
    f = FrameStats_Summarize(ms, 0);
    f.phases = true;
    EXPECT_EQ(f.slowFrames, 15u);
    ASSERT_EQ(f.slowest.size(), FrameFigures::kSlowListed);
    EXPECT_EQ(f.slowest[0], std::make_pair(size_t(1), 50.0));
    EXPECT_EQ(f.slowest[1], std::make_pair(size_t(22), 31.0));
    EXPECT_NE(FrameStats_Describe(f).find(" and 7 more"), std::string::npos);
}
