// The sample city's ability course played from the first mission's start to its top: the hero pushes
// the crate against the step and climbs on, glides across the gap onto the block's ledge, shimmies
// along it to where the block's top is free and climbs up, then jumps into the wall beside the high
// box, kicks off it and ends on top of the high box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Through the warning pages and the title into the first mission, then the course. The game pauses
// and resumes every 30 frames (away from the steps), so the log tells where the hero is.
std::string Script(int frames) {
    Events ev = {{70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 1200; f += 40) { // the title comes at about frame 990 on a quiet machine (after the logo movie), later on a busy one
        Tap(ev, f, "btn_a");
        Tap(ev, f + 4, "btn_a"); // the title menu's first line
    }
    Events steps;
    // a turn south (the stick to the left of the camera, which looks east), the camera behind the hero,
    // then ahead and a little to the right, to the crate
    steps.push_back({1340, "stick -1 0"});
    steps.push_back({1370, "stick 0 0"});
    Tap(steps, 1420, "btn_minus");
    steps.push_back({1460, "stick 0.5 1"});
    steps.push_back({1540, "stick 0 0"});
    // C grabs the crate, the stick pushes it against the step, C lets go
    Tap(steps, 1555, "btn_c");
    steps.push_back({1600, "stick 0 1"});
    steps.push_back({1770, "stick 0 0"});
    Tap(steps, 1780, "btn_c");
    // onto the crate, onto the step, and off its far edge with A held: the glide
    steps.push_back({1830, "stick 0 1"});
    Tap(steps, 1840, "btn_a");
    Tap(steps, 1920, "btn_a");
    steps.push_back({2016, "press btn_a"});
    steps.push_back({2126, "stick 0 0"});
    steps.push_back({2126, "release btn_a"});
    // along the ledge to the right, then up
    steps.push_back({2160, "stick 1 0"});
    steps.push_back({2380, "stick 0 1"});
    steps.push_back({2420, "stick 0 0"});
    // at the wall beside the high box, a jump into it, and A again while clinging: the kick
    steps.push_back({2460, "stick 1 0.35"});
    Tap(steps, 2490, "btn_a");
    Tap(steps, 2535, "btn_a");
    steps.push_back({2545, "stick 0 0"});
    for (int f = 1790; f + 10 < frames; f += 30) {
        const bool busy = std::any_of(steps.begin(), steps.end(),
                                      [f](const auto& s) { return s.first >= f - 2 && s.first <= f + 10; });
        if (busy) continue;
        Tap(ev, f, "btn_1");
        Tap(ev, f + 6, "btn_1");
    }
    ev.insert(ev.end(), steps.begin(), steps.end());
    std::stable_sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string s;
    for (const auto& [f, what] : ev)
        s += std::to_string(f) + " " + what + "\n";
    return s;
}

} // namespace

TEST(GamePlay, TheHeroPlaysTheAbilityCourseToTheTopOfTheHighBox) {
    using C = SampleCourse;
    constexpr int kFrames = 2740;
    const std::string script = ProgramTempPath("course.txt");
    std::ofstream(script) << Script(kFrames);
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kFrames), "--input", script, "--verbose"});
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
