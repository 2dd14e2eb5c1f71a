// The follow camera swung a full turn round the standing hero (minus held with the stick): whichever
// way it looks, the city's ground lies under the hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {
// Through the warning pages and the title into the first mission: A after each page's first second,
// then A twice every 40 frames until the title and its menu take it. The hero stands in the city from about frame 1200.
std::string BootToTheWorld() {
    std::string s = "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n";
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) // the second takes the title menu's first line
            s += std::to_string(a) + " press btn_a\n" + std::to_string(a + 2) + " release btn_a\n";
    return s;
}

constexpr int kSwing = 1220;   // minus held, stick right from here on
constexpr int kPictures = 8;   // one run per picture, each a little further round
constexpr int kStep = 16;      // frames between two pictures' pauses

// The pause button just before the picture's frame has the log say where the hero and the camera's eye are
// (as does any other change of the game's state, such as a short pause for streaming): the last such
// line, as the angle of the eye round the hero.
bool EyeAngle(const std::string& log, float* angle) {
    const size_t at = log.rfind("(player 1 at ");
    float x, y, z, f, ex, ey, ez;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "(player 1 at %f %f %f, facing %f, eye %f %f %f)", &x, &y, &z, &f, &ex, &ey,
                    &ez) != 7)
        return false;
    *angle = std::atan2(ez - z, ex - x);
    return true;
}

TEST(CameraSwing, GroundUnderTheHeroWhereverTheFollowCameraLooks) {
    std::vector<float> angles;
    for (int k = 0; k < kPictures; k += 2) {
        // two runs at a time
        pid_t pids[2];
        std::string errs[2], pngs[2], scripts[2];
        for (int j = 0; j < 2; ++j) {
            const int pause = kSwing + 4 + kStep * (k + j);
            const std::string tag = "swing" + std::to_string(k + j);
            scripts[j] = ProgramTempPath(tag + ".txt");
            std::ofstream(scripts[j]) << BootToTheWorld() << kSwing << " press btn_minus\n"
                                      << kSwing + 2 << " stick 1 0\n"
                                      << pause << " press btn_1\n"
                                      << pause + 2 << " release btn_1\n"
                                      // B leaves the pause menu: the picture shows the game
                                      << pause + 3 << " press btn_b\n"
                                      << pause + 5 << " release btn_b\n";
            pngs[j] = ProgramTempPath(tag + ".png");
            errs[j] = ProgramTempPath(tag + "_stderr.txt");
            pids[j] = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(pause + 8),
                                    "--input", scripts[j], "--screenshot", pngs[j], "--verbose"},
                                   errs[j]);
        }
        for (int j = 0; j < 2; ++j) {
            SCOPED_TRACE("picture " + std::to_string(k + j));
            const ProgramRun r = ProgramWait(pids[j], errs[j]);
            unlink(scripts[j].c_str());
            EXPECT_EQ(r.exitCode, 0) << r.err;
            float angle = 0;
            ASSERT_TRUE(EyeAngle(r.err, &angle)) << r.err;
            angles.push_back(angle);
            std::string why;
            const Picture p = ReadPicture(pngs[j], &why);
            ASSERT_EQ(p.w, 640u) << why;
            // the hero in the middle, the ground below and around its feet
            EXPECT_GT(p.Share(280, 200, 360, 320, IsShirt), 0.02f) << "eye at " << angle;
            EXPECT_GT(p.Share(160, 320, 480, 400, IsGrass), 0.5f) << "eye at " << angle;
        }
    }
    // the pictures went round: no gap of more than a quarter turn between two eyes
    std::sort(angles.begin(), angles.end());
    ASSERT_EQ(angles.size(), size_t(kPictures));
    for (size_t i = 0; i < angles.size(); ++i) {
        const float next = i + 1 < angles.size() ? angles[i + 1] : angles[0] + 2 * float(M_PI);
        EXPECT_LT(next - angles[i], float(M_PI) / 2 + 0.01f) << "between eyes at " << angles[i] << " and " << next;
    }
}
} // namespace
