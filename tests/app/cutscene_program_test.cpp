// The first mission's opening cutscene as a player meets it: a new game shows it (the camera's eye
// flies half round the hero along its track, the hero waves, letterbox bars), the stick does nothing
// while it plays and the hero runs once it is over; B does not cut it short the first time. Once it
// has been seen, the mission started again shows it again and B ends it; the saved game continues with
// the next mission, which has none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tools/lib/sample_disc.h"

namespace {

struct Eye {
    float x, y, z, t;
};

std::vector<Eye> Eyes(const std::string& log) {
    std::vector<Eye> eyes;
    const char* kKey = "cutscene: eye ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        Eye e;
        if (std::sscanf(log.c_str() + at, "cutscene: eye %f %f %f after %f s", &e.x, &e.y, &e.z, &e.t) == 4)
            eyes.push_back(e);
    }
    return eyes;
}

// The seconds the cutscene played, from its stop line; -1 when there is none.
float Played(const std::string& log, bool* skipped) {
    const size_t at = log.find("cutscene: played ");
    float s = -1;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "cutscene: played %f s", &s) != 1) return -1;
    *skipped = log.compare(log.find('\n', at) - 9, 9, ", skipped") == 0;
    return s;
}

// Player 1's place when the cutscene went from playing to stopping.
bool StopPlace(const std::string& log, float* x, float* z) {
    const size_t at = log.find("cutscene: playing -> stopping (player 1 at ");
    float y;
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at, "cutscene: playing -> stopping (player 1 at %f %f %f", x, &y, z) == 3;
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Through the warning pages and the logo; A on the title opens its menu, A again takes its first line
// (a new game, or the saved one).
// The stick and B while the cutscene plays; then, when asked, east to the goal through the door.
std::string InputScript(const char* name, bool toGoal) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    out << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n";
    out << "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    if (toGoal) {
        // the stick and B while the cutscene plays
        out << "1470 stick 0 1\n1490 press btn_b\n1492 release btn_b\n1500 stick 0 0\n";
    } else {
        // B pressed again and again while the cutscene plays
        for (int f = 1400; f < 1640; f += 12)
            out << f << " press btn_b\n" << f + 2 << " release btn_b\n";
    }
    if (toGoal) out << "1700 stick 0 1\n1900 press btn_a\n1902 release btn_a\n2300 stick 0 0\n";
    return path;
}

ProgramRun Play(const std::string& nand, const std::string& input, int frames) {
    return ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames), "--draw-last",
                           "3", "--input", input, "--nand", nand, "--verbose"},
                          "cutscene");
}

} // namespace

TEST(CutsceneProgram, ANewGameShowsTheOpeningCutsceneAndOnceSeenBSkipsIt) {
    NandFolder nand;
    const std::string first = InputScript("cutscene_first.txt", true), again = InputScript("cutscene_again.txt", false);

    // 1: a new game. The cutscene plays to its end although B is pressed; the stick moves nobody. (The
    // mission ends at about frame 1950 and is saved before the next one is made, at about 2200; the run
    // ends as the next one loads.)
    ProgramRun r = Play(nand.root, first, 2300);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& log = r.err;
    EXPECT_TRUE(Has(log, "cutscene: idle -> preparing")) << log;
    EXPECT_TRUE(Has(log, "cutscene: preparing -> playing")) << log;
    char wave[64];
    std::snprintf(wave, sizeof wave, "cutscene: actor %08x plays %08x for 2.00 s", Cinder::Crc32("player").Value(),
                  Cinder::Crc32("figure_wave").Value());
    EXPECT_TRUE(Has(log, wave)) << "the hero waves\n" << log;
    // The eye follows its track: half round the hero from the east by the south to the west, rising.
    const std::vector<Eye> eyes = Eyes(log);
    ASSERT_GE(eyes.size(), 5u) << log;
    float lastAngle = -1;
    for (const Eye& e : eyes) {
        const float f = std::fmin(e.t / kIntroSeconds, 1.0f);
        const float dx = e.x - kIntroHero[0], dz = e.z - kIntroHero[2];
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 5.5f + f, 0.25f) << "at " << e.t << " s";
        EXPECT_NEAR(e.y, 1.6f + 1.2f * f, 0.15f) << "at " << e.t << " s";
        const float angle = std::atan2(dz, dx);
        EXPECT_NEAR(angle < -0.1f ? angle + 6.2831853f : angle, 3.14159265f * f, 0.15f) << "at " << e.t << " s";
        EXPECT_GE(angle, lastAngle - 0.01f);
        lastAngle = angle;
    }
    EXPECT_LT(eyes.back().x, kIntroHero[0] - 5) << "it lands behind the hero";
    bool skipped = true;
    EXPECT_NEAR(Played(log, &skipped), kIntroSeconds, 0.1f) << log;
    EXPECT_FALSE(skipped) << "not skippable before it has been seen";
    float x = 0, z = 0;
    ASSERT_TRUE(StopPlace(log, &x, &z)) << log;
    EXPECT_NEAR(x, kIntroHero[0], 0.05f) << "the stick moved nobody while it played";
    EXPECT_NEAR(z, kIntroHero[2], 0.05f);
    EXPECT_TRUE(Has(log, "cutscene: stopping -> idle")) << log;
    // Control came back: the hero ran to the goal and the mission ended (and saved).
    EXPECT_TRUE(Has(log, "run -> pre-end mission") || Has(log, "-> end mission")) << log;

    // 2: the saved game continues with the next mission, which opens without a cutscene.
    r = Play(nand.root, again, 1700);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "title: end to load game")) << r.err;
    EXPECT_FALSE(Has(r.err, "cutscene: idle -> preparing")) << r.err;

    // 3: a new game whose mission starts again (the pause menu's Restart mission) once the cutscene has
    // been seen to its end: the cutscene starts again and B ends it early.
    NandFolder fresh;
    const std::string restart = ProgramTempPath("cutscene_restart.txt");
    {
        std::ofstream out(restart);
        out << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n";
        out << "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
        out << "1700 press btn_1\n1702 release btn_1\n1730 press btn_down\n1732 release btn_down\n"
               "1760 press btn_a\n1762 release btn_a\n";
        for (int f = 1800; f < 1950; f += 12)
            out << f << " press btn_b\n" << f + 2 << " release btn_b\n";
    }
    // (the mission starts again at about frame 1800; B skips the cutscene at once)
    r = Play(fresh.root, restart, 2000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "-> restart mission now")) << r.err;
    const size_t again2 = r.err.find("-> restart mission now");
    skipped = false;
    const float played = Played(r.err.substr(again2 == std::string::npos ? 0 : again2), &skipped);
    EXPECT_TRUE(skipped) << r.err;
    EXPECT_GT(played, 0.0f) << r.err;
    EXPECT_LT(played, kIntroSeconds - 0.5f) << r.err;
    unlink(restart.c_str());
    unlink(first.c_str());
    unlink(again.c_str());
}
