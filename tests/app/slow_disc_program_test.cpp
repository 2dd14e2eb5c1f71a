// A headless run at a fixed frame rate is played by frame: each frame's disc reads are done before the
// next, so a slow drive (or a busy machine) moves nothing of an input script. The same script on a
// quick drive and on one whose every read is slowed takes the hero along the same path, frame by frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace slow_disc {
// The hero is the player's in the first mission from about this frame on (60 frames a second).
constexpr int kInWorld = 1400;
constexpr int kFrames = kInWorld + 300;

using Spot = PlayerSpot;

// Through the warning pages and the title into the first mission (A twice every 40 frames until the
// title and its menu take it), a run ahead from kInWorld, and a look (pause and resume) every 30 frames
// from before the mission starts to the end: a load that lands late shifts the run against the looks.
std::string RunAheadScript() {
    std::vector<std::pair<int, std::string>> ev = {
        {70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}, {kInWorld, "stick 0 1"}};
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) {
            ev.push_back({a, "press btn_a"});
            ev.push_back({a + 2, "release btn_a"});
        }
    for (int f = kInWorld - 60; f + 10 < kFrames; f += 30)
        for (const auto& [d, what] : {std::pair<int, const char*>{0, "press btn_1"}, {2, "release btn_1"},
                                      {6, "press btn_1"}, {8, "release btn_1"}})
            ev.push_back({f + d, what});
    return InputScriptText(std::move(ev));
}

TEST(SlowDisc, ASlowDriveMovesNothingOfAScriptPlayedByFrame) {
    const std::string script = ProgramTempPath("slow_disc.txt");
    std::ofstream(script) << RunAheadScript();
    const char* const kDelays[] = {"0", "15"}; // ms per read
    std::vector<pid_t> pids;
    std::vector<std::string> errs;
    for (const char* delay : kDelays) {
        errs.push_back(ProgramTempPath(std::string("slow_disc_") + delay + "_stderr.txt"));
        pids.push_back(ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames),
                                     "--input", script, "--disc-slow", delay, "--verbose"},
                                    errs.back()));
    }
    std::vector<std::vector<Spot>> paths;
    for (size_t i = 0; i < pids.size(); ++i) {
        const ProgramRun r = ProgramWait(pids[i], errs[i]);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        paths.push_back(PlayerSpots(r.err)); // at each pause and resume
    }
    unlink(script.c_str());
    const std::vector<Spot>& quick = paths[0];
    const std::vector<Spot>& slow = paths[1];
    // in the world before the run, and running by the end
    ASSERT_GE(quick.size(), 10u);
    EXPECT_GT(std::fabs(quick.back().x - quick.front().x) + std::fabs(quick.back().z - quick.front().z), 5.0f);
    ASSERT_EQ(slow.size(), quick.size());
    for (size_t i = 0; i < quick.size(); ++i) {
        SCOPED_TRACE("look " + std::to_string(i));
        EXPECT_NEAR(slow[i].x, quick[i].x, 0.01f);
        EXPECT_NEAR(slow[i].y, quick[i].y, 0.01f);
        EXPECT_NEAR(slow[i].z, quick[i].z, 0.01f);
    }
}
} // namespace slow_disc
