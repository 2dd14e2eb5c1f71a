// The rail pad beside the turret from power-on, played by an input script: the hero runs east along the
// street and turns south onto the yellow pad; the rail takes it up, carries it along its path over the
// square at its base speed and lets it go at the path's end, nine units south, where it stands again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/crc32.h"
#include "tests/support/program_run.h"

TEST(RailPlay, TheRailPadCarriesTheHeroAlongItsPathAndLetsItGoAtTheEnd) {
    const std::string script = ProgramTempPath("rail.txt");
    {
        std::ofstream in(script);
        // Into the game as the weapons run does; east along the street, then south onto the pad.
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
              "1650 stick 0 1\n1804 stick -1 0\n1896 stick 0 0\n";
    }
    const ProgramRun run = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", "2160", "--input", script, "--verbose", "--draw-last", "3"});
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    char name[16];
    std::snprintf(name, sizeof name, "%08x", unsigned(Cinder::Crc32("city_railpad").Value()));
    const std::string rail = std::string("railshooter: ") + name;
    const size_t on = log.find(rail + " on at ");
    ASSERT_NE(on, std::string::npos) << "the hero on the pad starts the ride";
    float x0 = 0, y0 = 0, z0 = 0, length = 0;
    char rider[16] = {};
    ASSERT_EQ(std::sscanf(log.c_str() + on, (rail + " on at %f %f %f, %f long, rider %15s").c_str(), &x0, &y0, &z0,
                          &length, rider),
              5);
    EXPECT_STREQ(rider, "attached") << "the hero rides it";
    EXPECT_LT(std::hypot(x0 - 38.25f, z0 - 63.3f), 0.1f) << "it starts on the pad";
    EXPECT_NEAR(y0, 0.12f, 0.05f) << "on the pad's top";

    // It runs to the end by itself and lets the hero go there, on the ground nine units south of the pad.
    const size_t off = log.find(rail + " off at ", on);
    ASSERT_NE(off, std::string::npos) << "the ride ends";
    float x1 = 0, y1 = 0, z1 = 0, along = 0, of = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + off, (rail + " off at %f %f %f, %f of %f along").c_str(), &x1, &y1, &z1,
                          &along, &of),
              5);
    EXPECT_FLOAT_EQ(along, of) << "at the path's end";
    EXPECT_NEAR(z0 - z1, 9.0f, 0.1f);
    EXPECT_NEAR(x1, x0, 0.1f);
    const size_t letGo = log.find("railshooter: rider let go at ", off);
    ASSERT_NE(letGo, std::string::npos);
    float hx = 0, hy = 0, hz = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + letGo, "railshooter: rider let go at %f %f %f", &hx, &hy, &hz), 3);
    EXPECT_LT(std::hypot(hx - x1, hz - z1), 1.0f) << "the hero is where the rail ends";
    EXPECT_LT(std::fabs(hy), 0.3f) << "on the ground";
    // Turned off at its end, it starts no second ride while the hero stands away from the pad.
    EXPECT_EQ(log.find(rail + " on at ", off), std::string::npos);
}
