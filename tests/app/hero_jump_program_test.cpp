// The hero's jump in the game from power-on: it rises as high as its jump speed carries it against
// gravity less the descriptor's extra gravity, and comes back down to where it stood.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace hero_jump_program_test {

namespace {
// Player 1's height at every pause and resume the log tells of.
std::vector<float> Heights(const std::string& log) {
    std::vector<float> heights;
    const char* kKey = "(player 1 at ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        float x, y, z;
        if (std::sscanf(log.c_str() + at, "(player 1 at %f %f %f", &x, &y, &z) == 3) heights.push_back(y);
    }
    return heights;
}
} // namespace

// A on the title and into the first world, then A jumps. The game pauses and resumes every few frames
// through the flight, so the log tells the hero's height some twenty times a second of game time.
TEST(GamePlay, TheHerosJumpRisesAsHighAsItsJumpSpeedCarriesIt) {
    // "figure_person" of the sample disc: jump speed 5, extra gravity 1 (the default).
    constexpr float kJumpSpeed = 5, kGravity = 9.8f - 1;
    const std::string script = ProgramTempPath("jump.txt");
    {
        std::ofstream in(script);
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
              "1640 press btn_1\n1642 release btn_1\n1660 press btn_1\n1662 release btn_1\n" // standing
              "1700 press btn_a\n1702 release btn_a\n";                                     // the jump
        for (int f = 1704; f < 1890; f += 6)
            in << f << " press btn_1\n" << f + 1 << " release btn_1\n" << f + 3 << " press btn_1\n" << f + 4
               << " release btn_1\n";
    }
    const ProgramRun run = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                           "--frames", "1900", "--input", script, "--verbose"});
    const std::string& err = run.err;
    EXPECT_EQ(run.exitCode, 0) << err;
    const std::vector<float> h = Heights(err);
    ASSERT_GE(h.size(), 40u) << err;
    const float ground = h[1]; // the pause before the jump: standing
    float top = ground;
    for (float y : h)
        top = std::fmax(top, y);
    EXPECT_NEAR(top - ground, kJumpSpeed * kJumpSpeed / (2 * kGravity), 0.1f);
    EXPECT_NEAR(h.back(), ground, 0.02f) << "back on the ground";
    unlink(script.c_str());
}

} // namespace hero_jump_program_test
