// The program boots the game as the console does: the warning pages (skipped by A), the logo, then
// the title world (the sample city in the rain behind the title's prompt). A remote pulled during the
// logo stops the game until it is back and A is pressed; the game goes on where it was. A on the
// title starts a new game in the first world.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/math_types.h"
#include "host/app/screenshot.h"
#include "tests/support/program_exec.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/sample_disc.h"

namespace {
std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zorix_boot_" + std::to_string(getpid()) + "_" + name;
}

// Runs the program; its standard error.
std::string RunGame(std::vector<std::string> args, int* exitCode) {
    const std::string errPath = TempPath("stderr.txt");
    pid_t pid = fork();
    if (pid == 0) ExecProgramChild(args, errPath);
    int status = 0;
    waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(errPath.c_str());
    return ss.str();
}

TEST(GameBoot, WarningPageThenAPulledRemoteDuringTheLogoAndBackToTheTitleWorld) {
    const std::string script = TempPath("input.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"  // skips the strap pages
                             "300 press btn_a\n302 release btn_a\n"  // and the Nunchuk page
                             "450 ch0 disconnect\n"                  // during the logo
                             "520 ch0 connect\n"
                             "540 press btn_a\n542 release btn_a\n"; // back where it was
    int code = -1;
    // one run: the first strap page at frame 140, the title at its end
    const std::string page = TempPath("page.png");
    const std::string title = TempPath("title.png");
    const std::string err = RunGame(
        {"--headless", "--uncapped", "--fps", "60", "--frames", "1400", "--input", script, "--screenshot", title,
         "--screenshot-at", "140:" + page, "--verbose"}, &code);
    EXPECT_EQ(code, 0) << err;
    // the first strap page: white, its red band on top
    Picture p = ReadPicture(page);
    ASSERT_EQ(p.w, 640u);
    EXPECT_GT(p.at(320, 5)[0], 150);
    EXPECT_LT(p.at(320, 5)[1], 80);
    EXPECT_GT(p.at(600, 400)[1], 240);

    const size_t lost = err.find("game: state 19.4 -> 9.0");
    const size_t back = err.find("game: state 9.0 -> 19.4");
    const size_t menu = err.find("-> 25.0");
    EXPECT_NE(lost, std::string::npos) << err;
    EXPECT_NE(back, std::string::npos) << err;
    EXPECT_LT(lost, back);
    EXPECT_NE(menu, std::string::npos) << err;
    EXPECT_LT(back, menu);
    // the title world: the city's ground, its neighbourhood drawn to the edge
    Picture t = ReadPicture(title);
    ASSERT_EQ(t.w, 640u);
    EXPECT_GT(t.Share(0, 240, 640, 480, IsCityGround), 0.3f);
    EXPECT_GT(t.Share(0, 0, 640, 60, IsCityGround), 0.3f);
    unlink(script.c_str());
}

// The Nunchuk page: its warning text in black above the picture, wrapped in the middle 80 % of the
// screen and centred there.
TEST(GameBoot, TheNunchukPageShowsItsWarningTextAboveThePicture) {
    const std::string script = TempPath("nunchuk.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"; // skips the strap pages
    int code = -1;
    const std::string page = TempPath("nunchuk.png");
    const std::string err = RunGame({"--headless", "--uncapped", "--fps", "60", "--frames", "250", "--input",
                                     script, "--screenshot", page},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    Picture p = ReadPicture(page);
    ASSERT_EQ(p.w, 640u);
    ASSERT_EQ(p.h, 480u);
    int left = 0, right = 0, outside = 0;
    for (u32 y = 0; y < 200; ++y)
        for (u32 x = 0; x < p.w; ++x) {
            const u8* c = p.at(x, y);
            if (c[0] > 80 || c[1] > 80 || c[2] > 80) continue;
            if (x < 60 || x >= 580)
                ++outside;
            else
                ++(x < 320 ? left : right);
        }
    EXPECT_GT(left, 300) << "dark text in the page's upper part";
    EXPECT_GT(right, 300);
    EXPECT_LT(std::abs(left - right), (left + right) / 3) << "centred";
    EXPECT_EQ(outside, 0) << "within the middle 80 %";
    unlink(script.c_str());
}

TEST(GameBoot, AOnTheTitleStartsTheFirstWorldInTheCity) {
    const std::string script = TempPath("start.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"
                             "300 press btn_a\n302 release btn_a\n"
                             "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"; // on the title
    int code = -1;
    const std::string world = TempPath("world.png");
    const std::string err = RunGame({"--headless", "--uncapped", "--fps", "60", "--frames", "2300", "--input", script,
                                     "--screenshot", world, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    // title, the title world's teardown to a new game, the mission's load, start, pre-run and run
    size_t at = 0;
    for (const char* step : {"-> 25.0", "25.0 -> 27.0", "-> 4.0", "-> 5.0", "-> 6.0", "-> 7.0"}) {
        const size_t found = err.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << err;
        at = found;
    }
    // the hero stands in the middle of the city's ground, the follow camera behind it
    Picture w = ReadPicture(world);
    ASSERT_EQ(w.w, 640u);
    EXPECT_GT(w.Share(0, 320, 640, 480, IsCityGround), 0.3f);
    EXPECT_GT(w.Share(290, 200, 350, 320, IsShirt), 0.05f);
    // not at the left, at the shirt's height (below the sun's flare, above the rain pool's water, as blue as
    // the shirt, in the lower left corner)
    EXPECT_LT(w.Share(0, 130, 120, 290, IsShirt), 0.01f);
    unlink(script.c_str());
}

// Where the log says player 1 stood when the game paused (state 7 to 10), in order.
std::vector<std::array<float, 4>> PausePlaces(const std::string& log) {
    std::vector<std::array<float, 4>> places;
    for (size_t at = log.find("-> 10.0 (player 1 at "); at != std::string::npos;
         at = log.find("-> 10.0 (player 1 at ", at + 1)) {
        std::array<float, 4> p{};
        if (std::sscanf(log.c_str() + at, "-> 10.0 (player 1 at %f %f %f, facing %f)", &p[0], &p[1], &p[2],
                        &p[3]) == 4)
            places.push_back(p);
    }
    return places;
}

// Stick up for two seconds: the hero covers what its run speed ("max" 4 of "figure_person") gives in
// that time, straight ahead of the camera, and faces the way it ran. The pause button before and after
// the run has the log say where it stood.
TEST(GamePlay, TheHeroRunsTwoSecondsAtItsRunSpeedFacingTheWayItRan) {
    const std::string script = TempPath("run.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"
                             "300 press btn_a\n302 release btn_a\n"
                             "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
                             "1640 press btn_1\n1642 release btn_1\n" // pause: where it stands
                             "1660 press btn_1\n1662 release btn_1\n"
                             "1700 stick 0 1\n"
                             "1820 stick 0 0\n" // two seconds later
                             "1880 press btn_1\n1882 release btn_1\n";
    int code = -1;
    const std::string err = RunGame({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                     "--frames", "1900", "--input", script, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    const auto places = PausePlaces(err);
    ASSERT_EQ(places.size(), 2u) << err;
    const float dx = places[1][0] - places[0][0], dz = places[1][2] - places[0][2];
    const float run = std::sqrt(dx * dx + dz * dz);
    EXPECT_NEAR(run, 2 * 4.0f, 0.15f * 2 * 4.0f);
    ASSERT_GT(run, 0);
    EXPECT_NEAR(std::cos(places[1][3]), dx / run, 0.05f);
    EXPECT_NEAR(std::sin(places[1][3]), dz / run, 0.05f);
    unlink(script.c_str());
}

// The hero walks up to the sparring partner of the first world ("sparring_person", 30 health) and
// strikes with B three times in a row: a combo of three. The log shows each hit landing on the partner
// with its damage (the strikes' 10) and the partner's health falling from 30 to nothing; the third
// strike, the kick that can end it, throws the partner back and it falls.
TEST(GamePlay, AThreeHitComboOnTheSparringPartnerEndsItsHealth) {
    const std::string script = TempPath("combo.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"
                             "300 press btn_a\n302 release btn_a\n"
                             "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
                             // after the mission's opening cutscene
                             "1700 stick 0.53 0.85\n1748 stick 0 0\n" // toward the partner, ahead on the right
                             "1760 press btn_b\n1763 release btn_b\n"
                             "1800 press btn_b\n1803 release btn_b\n" // during a strike: its next
                             "1840 press btn_b\n1843 release btn_b\n";
    int code = -1;
    const std::string err = RunGame({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                     "--frames", "2000", "--input", script, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    const unsigned partner = Cinder::Crc32("sparring_person").Value();
    std::vector<std::array<float, 3>> hits; // damage, health before, after
    char key[64];
    std::snprintf(key, sizeof key, "Combat: person %08x hit by ", partner);
    for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) {
        const size_t rest = err.find(" for ", at);
        std::array<float, 3> h{};
        char result[32] = "";
        ASSERT_EQ(std::sscanf(err.c_str() + rest, " for %f: %31[a-z], health %f -> %f", &h[0], result, &h[1], &h[2]), 4)
            << err.substr(at, 120);
        EXPECT_STREQ(result, "taken");
        hits.push_back(h);
    }
    ASSERT_EQ(hits.size(), 3u) << err;
    float health = 30;
    for (const auto& h : hits) {
        EXPECT_FLOAT_EQ(h[0], 10);
        EXPECT_FLOAT_EQ(h[1], health);
        EXPECT_FLOAT_EQ(h[2], health - 10);
        health = h[2];
    }
    std::snprintf(key, sizeof key, "Combat: person %08x knocked back", partner);
    EXPECT_NE(err.find(key), std::string::npos) << err;
    std::snprintf(key, sizeof key, "Combat: person %08x falls", partner);
    EXPECT_NE(err.find(key), std::string::npos) << err;
    unlink(script.c_str());
}

// Every pause's line: where player 1 stood and where the camera's eye was.
struct Sample {
    float x, y, z, facing, ex, ey, ez;
};
std::vector<Sample> PauseSamples(const std::string& log) {
    std::vector<Sample> samples;
    const char* kKey = "-> 10.0 (player 1 at ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        Sample v{};
        if (std::sscanf(log.c_str() + at, "-> 10.0 (player 1 at %f %f %f, facing %f, eye %f %f %f)", &v.x, &v.y, &v.z,
                        &v.facing, &v.ex, &v.ey, &v.ez) == 7)
            samples.push_back(v);
    }
    return samples;
}

// The hero backs toward the camera, turns south before the alley's buildings and runs west past the
// south side of a box of the start cell: the follow camera's eye never enters a box (nor comes within
// its radius of one), and at the end the hero stands in the middle half of the picture.
TEST(GamePlay, TheFollowCameraKeepsTheHeroInViewRoundABox) {
    const std::string script = TempPath("box.txt");
    {
        std::ofstream in(script);
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
              "1700 stick 0 -1\n"; // back toward the camera: west
        for (int i = 0; i < 30; ++i) {
            const int f = 1720 + 20 * i; // a pause and a resume every 20 frames: the log's samples
            in << f << " press btn_1\n" << f + 2 << " release btn_1\n" << f + 4 << " press btn_1\n" << f + 6
               << " release btn_1\n";
            if (i == 4) in << f + 8 << " stick -1 0\n";     // left: south, short of the alley
            if (i == 11) in << f + 8 << " stick -1 1\n";    // bearing west below the box
            if (i == 16) in << f + 8 << " stick -0.3 1\n"; // on west, the camera behind
        }
    }
    int code = -1;
    const std::string picture = TempPath("box.png");
    const std::string err = RunGame({"--headless", "--uncapped", "--fps", "60", "--frames", "2330", "--input", script,
                                     "--screenshot", picture, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    const std::vector<Sample> samples = PauseSamples(err);
    ASSERT_EQ(samples.size(), 30u) << err;
    std::vector<V_t> boxes;
    const CityGen city(SampleDisc_CityOptions());
    for (const CityGenInstance& i : city.Instances())
        if (!i.ground && i.wall < 0 && i.prop < 0) boxes.push_back(V_t{{i.position[0], i.position[1], i.position[2]}});
    constexpr float kHalf = 1.0f, kCameraRadius = 0.5f;
    const V_t passed{{18.8f, 1, 66}}; // the box west of the start, south of the alley, as the generator places it
    bool north = false, south = false;
    float nearest = 1e9f;
    for (const Sample& s : samples) {
        for (const V_t& b : boxes) {
            const bool inside = std::fabs(s.ex - b.x) < kHalf + kCameraRadius &&
                                std::fabs(s.ey - b.y) < kHalf + kCameraRadius &&
                                std::fabs(s.ez - b.z) < kHalf + kCameraRadius;
            EXPECT_FALSE(inside) << "eye " << s.ex << " " << s.ey << " " << s.ez << " in the box at " << b.x << " "
                                 << b.z;
        }
        nearest = std::fmin(nearest, std::hypot(s.x - passed.x, s.z - passed.z));
        north |= s.z > passed.z + 1;
        south |= s.z < passed.z - 1;
    }
    EXPECT_LT(nearest, 3.0f) << "the hero passes close by the box";
    EXPECT_TRUE(north && south) << "and round it";
    Picture p = ReadPicture(picture);
    ASSERT_EQ(p.w, 640u);
    EXPECT_GT(p.Share(160, 120, 480, 360, IsShirt), 0.002f); // some 150 pixels of its shirt
    EXPECT_LT(p.Share(0, 0, 160, 480, IsShirt) + p.Share(480, 0, 640, 480, IsShirt), 0.001f);
    unlink(script.c_str());
}

// Every state change's line that says where player 1 stood and where the camera's eye was.
std::vector<Sample> PlaceSamples(const std::string& log) {
    std::vector<Sample> samples;
    const char* kKey = "(player 1 at ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        Sample v{};
        if (std::sscanf(log.c_str() + at, "(player 1 at %f %f %f, facing %f, eye %f %f %f)", &v.x, &v.y, &v.z,
                        &v.facing, &v.ex, &v.ey, &v.ez) == 7)
            samples.push_back(v);
    }
    return samples;
}

// At the start, btn_minus held and the stick down and right swing the follow camera round the hero and
// down toward the ground, past the boxes of the start cell. The pause button goes down every other
// frame, so that the log tells the eye of every frame: it never enters a box.
TEST(GamePlay, TheFollowCameraSwungLowRoundTheHeroNeverEntersABox) {
    const std::string script = TempPath("swing.txt");
    {
        std::ofstream in(script);
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
              "1720 press btn_minus\n1720 stick 0.61 -0.61\n";
        for (int f = 1740; f < 2220; f += 4) // pause, resume: one frame of play
            in << f << " press btn_1\n" << f + 1 << " release btn_1\n" << f + 2 << " press btn_1\n" << f + 3
               << " release btn_1\n";
    }
    int code = -1;
    const std::string err = RunGame({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                     "--frames", "2230", "--input", script, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    const std::vector<Sample> samples = PlaceSamples(err);
    ASSERT_GE(samples.size(), 200u) << err;
    std::vector<V_t> boxes;
    const CityGen city(SampleDisc_CityOptions());
    for (const CityGenInstance& i : city.Instances())
        if (!i.ground && i.wall < 0 && i.prop < 0) boxes.push_back(V_t{{i.position[0], i.position[1], i.position[2]}});
    constexpr float kHalf = 1.0f;
    float lowest = 1e9f, nearest = 1e9f;
    for (const Sample& s : samples) {
        for (const V_t& b : boxes) {
            const float dx = std::fabs(s.ex - b.x), dy = std::fabs(s.ey - b.y), dz = std::fabs(s.ez - b.z);
            EXPECT_FALSE(dx < kHalf && dy < kHalf && dz < kHalf)
                << "eye " << s.ex << " " << s.ey << " " << s.ez << " in the box at " << b.x << " " << b.z;
            nearest = std::fmin(nearest, std::fmax(dx, std::fmax(dy, dz)) - kHalf);
        }
        lowest = std::fmin(lowest, s.ey);
    }
    EXPECT_LT(lowest, 2.0f) << "the camera came down to the boxes' height";
    EXPECT_LT(nearest, 1.0f) << "and close by one";
    unlink(script.c_str());
}

// The first mission from power-on: the hero runs east to its goal, the mission finishes and the next
// one of the chain, the fight in the street, is loaded and runs (the whole chain, the credits and the
// title after it: game_walkthrough_program_test.cpp).
TEST(GamePlay, TheHeroRunsToTheGoalAndTheFightInTheStreetFollows) {
    const std::string script = TempPath("goal.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"
                             "300 press btn_a\n302 release btn_a\n"
                             "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
                             "1700 stick 0 1\n"   // up: away from the camera, east
                             "1900 press btn_a\n1902 release btn_a\n" // the door across the way opens
                             "2068 stick 0 0\n"; // on the goal pad
    int code = -1;
    const std::string err = RunGame({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                     "--frames", "2500", "--input", script, "--verbose"},
                                    &code);
    EXPECT_EQ(code, 0) << err;
    char fight[32];
    std::snprintf(fight, sizeof fight, "mission: %08x is made", unsigned(Cinder::Crc32("cityfight").Value()));
    size_t at = 0;
    for (const char* step : {"-> 7.0", "7.1 -> 15.0", "-> 16.0", "16.2223 -> 4.0", static_cast<const char*>(fight),
                             "-> 7.0"}) {
        const size_t found = err.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << err;
        at = found;
    }
    unlink(script.c_str());
}

// A disc whose mission script is cut: the mission is reported by its file and the game stops at the
// disc error page naming it, instead of a mission that could never end or a title without a reason.
TEST(GamePlay, AMissionWhoseScriptIsCutIsReportedAndTheDiscErrorPageNamesIt) {
    TempDisc disc;
    std::string error;
    ASSERT_TRUE(SampleDisc_Build(ZORIX_CONTENT_DIR, disc.Root(), &error)) << error;
    std::vector<u8> cut;
    {
        std::ifstream in(disc.Root() + "/worlds/city/citymission.ds", std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(cut.size(), 4u);
    cut.resize(cut.size() - 4);
    disc.Write("worlds/city/citymission.ds", cut);
    // sealed again: the script loader's own check, as on a disc made by hand
    ASSERT_TRUE(DiscDigests_Write(disc.Root(), &error)) << error;
    const std::string script = TempPath("cut.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"
                             "300 press btn_a\n302 release btn_a\n"
                             "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    int code = -1;
    const std::string err = RunGame({"--headless", "--draw-last", "3", "--disc", disc.Root(), "--uncapped",
                                     "--fps", "60", "--frames", "2300", "--input", script, "--verbose"},
                                    &code);
    // a run that ends at the page says so in its exit code, and in a line naming the file
    EXPECT_EQ(code, 6) << err;
    EXPECT_NE(err.find("zorix: the run ends at the disc error page (the disc file 'worlds/city/citymission.ds' is "
                       "damaged or missing): exit code 6"),
              std::string::npos)
        << err;
    size_t at = 0;
    for (const char* step :
         {"-> 25.0", "25.0 -> 27.0", "-> 4.0", "script file 'worlds/city/citymission.ds' was refused",
          "Game: the disc file 'worlds/city/citymission.ds' is damaged"}) {
        const size_t found = err.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << err;
        at = found;
    }
    EXPECT_EQ(err.find("-> 7.0"), std::string::npos) << "no play without the mission's script";
    unlink(script.c_str());
}
} // namespace
