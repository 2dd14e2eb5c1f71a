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
    f.swap = FrameStats_Phase({0.5, 0.75});
    f.wait = FrameStats_Phase({0, 1.5});
    f.mainCpuMsPerFrame = 1.75;
    EXPECT_EQ(FrameStats_Describe(f),
              "frame times over 3 frames: min 2.00 ms, median 3.00 ms, 99th percentile 4.00 ms, max 4.00 ms; "
              "CPU 2.00 ms per frame (all threads)\n"
              "per frame (min / median / 99th percentile): update 0.25 / 0.25 / 0.50 ms, draw submission "
              "1.00 / 1.00 / 2.00 ms, swap 0.50 / 0.50 / 0.75 ms, wait for the renderer 0.00 / 0.00 / 1.50 ms; "
              "main thread CPU 1.75 ms per frame\n"
              "frames over 3x the median: none");
}

// The drawing that runs inside the update counts as draw submission, and every wait for the renderer
// is told apart from the phase it falls in.
TEST(FrameStats, APassSplitsIntoItsPhases) {
    struct Case {
        const char* name;
        PassMarks marks;
        PassPhases want;
    };
    const Case cases[] = {
        // update 0..10 with 6 of drawing in it (2 of them waiting), 10..13 submission, 13..20 the swap
        // with 4 of waiting
        {"drawing inside the update", {0, 10, 13, 20, 0, 2, 2, 6, 6, 2}, {4, 7, 3, 6}},
        {"no drawing, no waits", {0, 4, 5, 9, 1, 1, 1, 1, 0, 0}, {4, 1, 4, 0}},
        // a wait between the update's end and the swap
        {"a wait before the swap", {0, 2, 8, 9, 0, 0, 5, 5, 0, 0}, {2, 1, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PassPhases p = FrameStats_SplitPass(c.marks);
        EXPECT_DOUBLE_EQ(p.update, c.want.update);
        EXPECT_DOUBLE_EQ(p.submission, c.want.submission);
        EXPECT_DOUBLE_EQ(p.swap, c.want.swap);
        EXPECT_DOUBLE_EQ(p.wait, c.want.wait);
        EXPECT_DOUBLE_EQ(p.update + p.submission + p.swap + p.wait, c.marks.end - c.marks.start)
            << "the phases make up the pass";
    }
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

// The main thread's CPU hitches: frames over 3 times the median of the frames outside loading
// screens, the heaviest first; a loading screen's frames are neither weighed nor listed.
TEST(FrameStats, MainThreadCpuOverThreeTimesItsMedianOutsideLoadingScreens) {
    std::vector<double> cpu(20, 1.0);
    std::vector<bool> loading(20, false);
    for (size_t i = 0; i < 8; ++i)
        loading[i] = true, cpu[i] = 40; // a loading screen: heavy frames
    cpu[12] = 3.0;                      // 3x: not over
    cpu[14] = 7.5;                      // frame 15
    cpu[19] = 4.0;                      // frame 20
    FrameFigures f = FrameStats_Summarize(std::vector<double>(20, 16.0), 0);
    f.phases = true;
    FrameStats_WeighMainCpu(cpu, loading, &f);
    EXPECT_EQ(f.mainCpuMedianMs, 1.0) << "the loading screen's frames are not weighed";
    EXPECT_EQ(f.heavyFrames, 2u);
    EXPECT_NE(FrameStats_Describe(f).find("\nmain thread CPU outside loading screens: median 1.00 ms, 90th "
                                          "percentile 4.00 ms, 99th percentile 7.50 ms; frames over 3x the median: "
                                          "#15 7.50 ms, #20 4.00 ms"),
              std::string::npos)
        << FrameStats_Describe(f);

    std::fill(cpu.begin() + 8, cpu.end(), 1.0);
    f.heaviest.clear();
    FrameStats_WeighMainCpu(cpu, loading, &f);
    EXPECT_NE(FrameStats_Describe(f).find("frames over 3x the median: none"), std::string::npos);
}

// The main thread's 90th and 99th percentiles (nearest rank) are those of the frames outside loading
// screens, however heavy the loading screens' frames are and wherever they fall.
TEST(FrameStats, MainThreadCpuPercentilesOutsideLoadingScreens) {
    std::vector<double> cpu;
    std::vector<bool> loading;
    for (int i = 100; i >= 1; --i) {
        cpu.push_back(i); // 1..100 ms outside loading screens, unsorted
        loading.push_back(false);
        if (i % 10 == 0) cpu.push_back(500), loading.push_back(true);
    }
    FrameFigures f;
    FrameStats_WeighMainCpu(cpu, loading, &f);
    EXPECT_EQ(f.mainCpuMedianMs, 50);
    EXPECT_EQ(f.mainCpuP90Ms, 90);
    EXPECT_EQ(f.mainCpuP99Ms, 99);
}
