// The sample city's ability course played from the first mission's start to its top: the hero pushes
// the crate against the step and climbs on, glides across the gap onto the block's ledge, shimmies
// along it to where the block's top is free and climbs up, then jumps into the wall beside the high
// box, kicks off it and ends on top of the high box. And the lift west of the block: a hero who jumps
// onto its plate at the bottom stop is carried up to its top stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lib/sample_course.h"

namespace {

struct Where {
    float x = 0, y = 0, z = 0;
};

// Where player 1 stood at each pause the log tells of.
std::vector<Where> Positions(const std::string& log) {
    std::vector<Where> at;
    const char* kKey = "(player 1 at ";
    for (size_t i = log.find(kKey); i != std::string::npos; i = log.find(kKey, i + 1)) {
        Where w;
        if (std::sscanf(log.c_str() + i, "(player 1 at %f %f %f", &w.x, &w.y, &w.z) == 3) at.push_back(w);
    }
    return at;
}

// Where the player's state changed from `from` to `to` ("player: glide -> ledge at x y z").
std::vector<Where> Switches(const std::string& log, const std::string& from, const std::string& to) {
    std::vector<Where> at;
    const std::string key = "player: " + from + " -> " + to + " at ";
    for (size_t i = log.find(key); i != std::string::npos; i = log.find(key, i + 1)) {
        Where w;
        if (std::sscanf(log.c_str() + i + key.size(), "%f %f %f", &w.x, &w.y, &w.z) == 3) at.push_back(w);
    }
    return at;
}

size_t Count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t i = log.find(what); i != std::string::npos; i = log.find(what, i + 1))
        ++n;
    return n;
}

using Events = std::vector<std::pair<int, std::string>>;

void Tap(Events& ev, int at, const char* button) {
    ev.push_back({at, std::string("press ") + button});
    ev.push_back({at + 2, std::string("release ") + button});
}

// Through the warning pages and the title into the first mission, then the steps. The game pauses
// and resumes every 30 frames from `sampleFrom` on (away from the steps), so the log tells where the
// hero is.
std::string Script(int frames, Events steps, int sampleFrom) {
    Events ev = {{70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 960; f += 40) {
        Tap(ev, f, "btn_a");
        Tap(ev, f + 4, "btn_a"); // the title menu's first line
    }
    for (int f = sampleFrom; f + 10 < frames; f += 30) {
        const bool busy = std::any_of(steps.begin(), steps.end(),
                                      [f](const auto& s) { return s.first >= f - 2 && s.first <= f + 10; });
        if (busy) continue;
        Tap(ev, f, "btn_1");
        Tap(ev, f + 6, "btn_1");
    }
    ev.insert(ev.end(), steps.begin(), steps.end());
    return InputScriptText(std::move(ev));
}

// The course from the start to the top of the high box.
std::string CourseScript(int frames) {
    Events steps;
    // a turn south (the stick to the left of the camera, which looks east), the camera behind the hero,
    // then ahead and a little to the right, to the crate
    steps.push_back({1300, "stick -1 0"});
    steps.push_back({1330, "stick 0 0"});
    Tap(steps, 1380, "btn_minus");
    steps.push_back({1420, "stick 0.5 1"});
    steps.push_back({1500, "stick 0 0"});
    // C grabs the crate, the stick pushes it against the step, C lets go
    Tap(steps, 1515, "btn_c");
    steps.push_back({1560, "stick 0 1"});
    steps.push_back({1730, "stick 0 0"});
    Tap(steps, 1740, "btn_c");
    // onto the crate, onto the step, and off its far edge with A held: the glide
    steps.push_back({1790, "stick 0 1"});
    Tap(steps, 1800, "btn_a");
    Tap(steps, 1880, "btn_a");
    steps.push_back({1976, "press btn_a"});
    steps.push_back({2086, "stick 0 0"});
    steps.push_back({2086, "release btn_a"});
    // along the ledge to the right, then up
    steps.push_back({2120, "stick 1 0"});
    steps.push_back({2340, "stick 0 1"});
    steps.push_back({2380, "stick 0 0"});
    // at the wall beside the high box, a jump into it, and A again while clinging: the kick
    steps.push_back({2420, "stick 1 0.35"});
    Tap(steps, 2450, "btn_a");
    Tap(steps, 2495, "btn_a");
    steps.push_back({2505, "stick 0 0"});
    return Script(frames, steps, 1750);
}

} // namespace

TEST(AbilityCourse, TheHeroPlaysTheAbilityCourseToTheTopOfTheHighBox) {
    using C = SampleCourse;
    constexpr int kFrames = 2700;
    const std::string script = ProgramTempPath("course.txt");
    std::ofstream(script) << CourseScript(kFrames);
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kFrames), "--draw-last", "3", "--input", script,
                                           "--verbose"});
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    // The crate: pushed, let go, and the hero released it next to the step, where the crate now stands.
    const std::vector<Where> pushEnd = Switches(log, "push box", "person");
    ASSERT_EQ(Switches(log, "person", "push box").size(), 1u) << log;
    ASSERT_EQ(pushEnd.size(), 1u) << log;
    const float stepFace = C::kStep[2] + C::kStepSize[2] / 2;
    EXPECT_LT(pushEnd[0].z, stepFace + C::kCrateSize[2] + 0.8f) << "the crate was pushed up to the step";

    // The glide, ending on the block's ledge: the hero hangs below its edge, in front of the block.
    ASSERT_EQ(Switches(log, "person", "glide").size(), 1u) << log;
    const std::vector<Where> caught = Switches(log, "glide", "ledge");
    ASSERT_EQ(caught.size(), 1u) << "the glide carried the hero across the gap onto the ledge\n" << log;
    const std::vector<Where> at = Positions(log);
    int hanging = 0;
    for (const Where& w : at)
        if (w.z > C::kLedgeZ && w.z < C::kLedgeZ + 0.6f && w.y > C::kLedgeY - 2 && w.y < C::kLedgeY - 1.2f)
            ++hanging;
    EXPECT_GE(hanging, 3) << "the hero hung from the ledge while the game paused";

    // Along the ledge to where the block's top is free of the high box, and up onto the block.
    const std::vector<Where> climbed = Switches(log, "ledge", "person");
    ASSERT_EQ(climbed.size(), 1u) << log;
    EXPECT_GT(climbed[0].x, C::kHighBox[0] + C::kHighBoxSize[0] / 2) << "shimmied past the high box";
    EXPECT_GT(climbed[0].x, caught[0].x + 2) << "shimmied along the ledge";
    EXPECT_NEAR(climbed[0].y, C::kBlock[1] + C::kBlockSize[1] / 2, 0.1f) << "stands on the block";

    // The wall jump, then the top of the high box.
    EXPECT_EQ(Count(log, ": wall jump at "), 1u) << log;
    ASSERT_FALSE(at.empty());
    const Where end = at.back();
    EXPECT_NEAR(end.y, C::kHighBox[1] + C::kHighBoxSize[1] / 2, 0.1f) << "on top of the high box";
    EXPECT_NEAR(end.x, C::kHighBox[0], C::kHighBoxSize[0] / 2);
    EXPECT_NEAR(end.z, C::kHighBox[2], C::kHighBoxSize[2] / 2);
    unlink(script.c_str());
}

// From the start south to beside the lift's plate, a wait there while the plate comes down, a jump
// east onto it at its bottom stop, then standing still: the plate rides up its shaft and the run ends
// while it waits at its top stop (it waits 3 s at each stop and rides 4 s: the jump and the end fall
// in the middles of the stops, whenever the mission starts within a second or so).
TEST(AbilityCourse, TheLiftCarriesTheHeroStandingOnItUpToItsTopStop) {
    using C = SampleCourse;
    constexpr int kFrames = 2610;
    Events steps;
    // a turn south, the camera behind the hero, then ahead to beside the plate's west edge
    steps.push_back({1300, "stick -1 0"});
    steps.push_back({1330, "stick 0 0"});
    Tap(steps, 1380, "btn_minus");
    steps.push_back({1420, "stick -0.05 1"});
    steps.push_back({1850, "stick 0 0"});
    // east (to the right), with a jump onto the plate
    steps.push_back({2065, "stick 1 0"});
    Tap(steps, 2080, "btn_a");
    steps.push_back({2117, "stick 0 0"});
    const std::string script = ProgramTempPath("lift.txt");
    std::ofstream(script) << Script(kFrames, steps, 1300);
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kFrames), "--draw-last", "3", "--input", script,
                                           "--verbose"});
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const std::vector<Where> at = Positions(log);
    const float bottomTop = C::kLiftBottom[1] + C::kLiftSize[1] / 2, topTop = C::kLiftTop[1] + C::kLiftSize[1] / 2;
    const auto onPlate = [&](const Where& w) {
        return std::fabs(w.x - C::kLiftBottom[0]) < C::kLiftSize[0] / 2 &&
               std::fabs(w.z - C::kLiftBottom[2]) < C::kLiftSize[2] / 2;
    };
    std::string places;
    for (const Where& w : at)
        places += std::to_string(w.x) + " " + std::to_string(w.y) + " " + std::to_string(w.z) + "\n";
    // standing on the plate at its bottom stop, above the ground
    const auto low = std::find_if(at.begin(), at.end(),
                                  [&](const Where& w) { return onPlate(w) && std::fabs(w.y - bottomTop) < 0.1f; });
    ASSERT_NE(low, at.end()) << "the hero got onto the plate at the bottom\n" << places;
    // from there on the hero stays on the plate and only rises, to end on its top at the top stop
    float y = low->y;
    for (auto w = low; w != at.end(); ++w) {
        EXPECT_TRUE(onPlate(*w)) << w->x << " " << w->z << "\n" << places;
        // (as the plate stops at the top, the hero rises on a little and settles back onto it)
        EXPECT_GE(w->y, y - 0.12f) << "carried up, not down\n" << places;
        y = w->y;
    }
    const Where end = at.back();
    EXPECT_NEAR(end.y, topTop, 0.1f) << "on the plate at the top stop, as high as the high box's top\n" << places;
    EXPECT_NEAR(end.y, C::kHighBox[1] + C::kHighBoxSize[1] / 2, 0.1f);
    unlink(script.c_str());
}
