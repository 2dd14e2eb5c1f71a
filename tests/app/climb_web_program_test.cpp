// The climb's second way up, played from a saved game that continues at the climb: south past the
// lift to beside the violet pillar, C facing it zips the hero up onto its top; from its north edge
// a jump and C held swing the hero under the point over the gap, and A lets go: the hero lands on
// the orange high box and the mission is done. Pictures while the line pulls the hero up and while
// it swings show the line, the hero, the pillar and the high box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/sample_course.h"

namespace climb_web_program_test {

namespace {

struct Where {
    float x = 0, y = 0, z = 0;
};

std::vector<Where> After(const std::string& log, const std::string& key) {
    std::vector<Where> at;
    for (size_t i = log.find(key); i != std::string::npos; i = log.find(key, i + 1)) {
        Where w;
        if (std::sscanf(log.c_str() + i + key.size(), "%f %f %f", &w.x, &w.y, &w.z) == 3) at.push_back(w);
    }
    return at;
}

// Where the hero stood when the game state changed into `to` ("(player 1 at x y z, ...): from -> to").
std::vector<Where> StateChanges(const std::string& log, const std::string& to) {
    std::vector<Where> at;
    const std::string key = "(player 1 at ";
    for (size_t i = log.find(to); i != std::string::npos; i = log.find(to, i + 1)) {
        const size_t line = log.rfind('\n', i) + 1, p = log.find(key, line);
        Where w;
        if (p < i && std::sscanf(log.c_str() + p + key.size(), "%f %f %f", &w.x, &w.y, &w.z) == 3) at.push_back(w);
    }
    return at;
}

using Events = std::vector<std::pair<int, std::string>>;

void Tap(Events& ev, int at, const char* button, int hold = 3) {
    ev.push_back({at, std::string("press ") + button});
    ev.push_back({at + hold, std::string("release ") + button});
}

// The boot pages passed with A, Continue on the title, then the steps; the game pauses and resumes
// every 30 frames from `pausesFrom` on (away from the steps), so the log tells where the hero is.
std::string Script(Events steps, int pausesFrom, int frames) {
    Events ev;
    for (int f = 66; f <= 640; f += 6)
        Tap(ev, f, "btn_a", 2);
    for (int f : {1000, 1060})
        Tap(ev, f, "btn_a", 2);
    for (int f = pausesFrom; f < frames; f += 30) {
        const bool busy = std::any_of(steps.begin(), steps.end(),
                                      [f](const auto& s) { return s.first >= f - 2 && s.first <= f + 10; });
        if (busy) continue;
        Tap(ev, f, "btn_1", 2);
        Tap(ev, f + 6, "btn_1", 2);
    }
    ev.insert(ev.end(), steps.begin(), steps.end());
    return InputScriptText(std::move(ev));
}

bool OnTop(const Where& w, const std::array<float, 3>& c, const std::array<float, 3>& size, float above) {
    return std::fabs(w.y - (c[1] + size[1] / 2)) < above && std::fabs(w.x - c[0]) < size[0] / 2 &&
           std::fabs(w.z - c[2]) < size[2] / 2;
}

} // namespace

TEST(ClimbWeb, TheHeroZipsOntoThePillarAndSwingsOntoTheHighBox) {
    using C = SampleCourse;
    constexpr int kFrames = 2500, kZipShot = 2100, kSwingShot = 2305;
    Events steps;
    // a turn to the left (the high box's side), the camera behind the hero, then ahead past the
    // lift's west side to beside the pillar; a turn toward it and C: the zip
    steps.push_back({1280, "stick -1 0"});
    steps.push_back({1310, "stick 0 0"});
    Tap(steps, 1350, "btn_minus");
    steps.push_back({1390, "stick -0.05 1"});
    steps.push_back({2030, "stick 1 0"});
    steps.push_back({2050, "stick 0 0"});
    Tap(steps, 2070, "btn_c");
    // on the pillar: the camera behind the hero, a step toward the high box, a jump off the edge and C
    // held: the swing; A lets go as the hero swings up toward the high box
    Tap(steps, 2200, "btn_minus");
    steps.push_back({2240, "stick 1 0"});
    Tap(steps, 2250, "btn_a");
    steps.push_back({2264, "press btn_c"});
    steps.push_back({2264, "stick 0 0"});
    Tap(steps, 2317, "btn_a");
    steps.push_back({2318, "release btn_c"});

    NandFolder nand;
    WriteSavedGame(nand, "cityclimb", 2);
    const std::string script = ProgramTempPath("climb_web.txt"), zipShot = ProgramTempPath("climb_zip.png"),
                      swingShot = ProgramTempPath("climb_swing.png");
    std::ofstream(script) << Script(steps, 1390, kFrames);
    const ProgramRun run = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames), "--input", script, "--nand",
         nand.root, "--verbose", "--screenshot-at", std::to_string(kZipShot) + ":" + zipShot, "--screenshot-at",
         std::to_string(kSwingShot) + ":" + swingShot},
        "climb_web");
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    char made[64];
    std::snprintf(made, sizeof made, "mission: %08x is made", unsigned(Cinder::Crc32("cityclimb").Value()));
    ASSERT_NE(log.find(made), std::string::npos) << "the climb was continued\n" << log;

    // The zip from the ground, ending over the pillar.
    const std::vector<Where> zip = After(log, "web zip at ");
    ASSERT_EQ(zip.size(), 1u) << log;
    EXPECT_LT(zip[0].y, 0.5f) << "shot from the ground";
    const std::vector<Where> released = After(log, "web released at ");
    ASSERT_EQ(released.size(), 2u) << "the zip's line and the swing's\n" << log;
    EXPECT_TRUE(OnTop(released[0], C::kPillar, C::kPillarSize, 4)) << "the zip ends above the pillar\n" << log;

    // The swing: its line shot in a jump off the pillar's top, taken hold of in the air, let go over the gap.
    const std::vector<Where> shots = After(log, "player: person -> web shot at ");
    ASSERT_EQ(shots.size(), 2u) << log;
    EXPECT_TRUE(OnTop(shots[1], C::kPillar, C::kPillarSize, 1.5f))
        << "shot just above the pillar: " << shots[1].x << " " << shots[1].y << " " << shots[1].z << "\n" << log;
    const std::vector<Where> swing = After(log, "web swing at ");
    ASSERT_EQ(swing.size(), 1u) << log;
    EXPECT_GT(swing[0].y, C::kPillar[1] + C::kPillarSize[1] / 2) << "taken hold of in the air";
    EXPECT_GT(released[1].z, C::kPillar[2] + C::kPillarSize[2] / 2) << "let go past the pillar's edge";

    // Neither the crate, the glide nor the ledge: the mission ends with the hero on the high box.
    EXPECT_EQ(log.find("-> push box at "), std::string::npos) << log;
    EXPECT_EQ(log.find("-> ledge at "), std::string::npos) << log;
    const std::vector<Where> done = StateChanges(log, "run -> pre-end mission");
    ASSERT_EQ(done.size(), 1u) << "the climb is done\n" << log;
    EXPECT_TRUE(OnTop(done[0], C::kHighBox, C::kHighBoxSize, 0.15f))
        << "on the high box: " << done[0].x << " " << done[0].y << " " << done[0].z << "\n" << log;

    // The pictures: the white line (drawn additively) while the hero zips up, and while it swings the
    // line, the hero's blue shirt in the middle, the violet pillar below on the left and the orange
    // high box on the right; under the objective, the web's controls have followed the first ones.
    const Picture z = ReadPicture(zipShot), s = ReadPicture(swingShot);
    ASSERT_EQ(z.w, 640u);
    ASSERT_EQ(s.w, 640u);
    const auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    const auto shirt = [](int r, int g, int b) { return b > r + 40 && b > g + 20; };
    const auto violet = [](int r, int g, int b) { return r > g + 40 && b > g + 40; };
    const auto orange = [](int r, int g, int b) { return r > 170 && g > 60 && g < 150 && b < 90; };
    EXPECT_GT(z.Share(300, 115, 640, 260, white), 0.002f) << "the line from the hero up to the point";
    EXPECT_GT(z.Share(290, 200, 350, 320, shirt), 0.02f) << "the hero";
    EXPECT_GT(s.Share(300, 115, 440, 260, white), 0.002f) << "the line";
    EXPECT_GT(s.Share(290, 200, 350, 320, shirt), 0.02f) << "the hero";
    EXPECT_GT(s.Share(60, 300, 300, 480, violet), 0.3f) << "the pillar";
    EXPECT_GT(s.Share(480, 300, 640, 480, orange), 0.15f) << "the high box";
    EXPECT_GT(s.Share(80, 93, 560, 108, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 0.03f)
        << "the controls' line";
    for (const std::string& f : {script, zipShot, swingShot})
        std::remove(f.c_str());
}

} // namespace climb_web_program_test
