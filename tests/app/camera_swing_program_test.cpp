// The follow camera swung a full turn round the standing hero (minus held with the stick), a few steps
// south of the start: whichever way it looks, the city's ground lies under the hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"

namespace camera_swing_program_test {

namespace {
// Through the warning pages and the title into the first mission: A after each page's first second,
// then A twice every 40 frames until the title and its menu take it. The hero stands in the city from about frame 1200
// and is the player's again after the mission's opening cutscene, from about frame 1400.
std::string BootToTheWorld() {
    std::string s = "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n";
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) // the second takes the title menu's first line
            s += std::to_string(a) + " press btn_a\n" + std::to_string(a + 2) + " release btn_a\n";
    return s;
}

// The hero first steps south (and a little east) off the line of the alley west of the start, whose
// solid buildings would otherwise stand in the swing's way and hide the hero.
constexpr int kStep = 1400, kStepEnd = 1480;
constexpr int kSwing = 1490;   // minus held, stick right from here on
constexpr int kPictures = 8;   // one run per picture, each a little further round
constexpr int kPictureStep = 16; // frames between two pictures' pauses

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
            const int pause = kSwing + 4 + kPictureStep * (k + j);
            const std::string tag = "swing" + std::to_string(k + j);
            scripts[j] = ProgramTempPath(tag + ".txt");
            std::ofstream(scripts[j]) << BootToTheWorld() << kStep << " stick -1 0.4\n"
                                      << kStepEnd << " stick 0 0\n"
                                      << kSwing << " press btn_minus\n"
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
            // (a lamp's glow greys the shirt where the hero stands under it: bluish still)
            auto shirt = [](int r, int g, int b) { return b > r + 20 && b > g + 5; };
            EXPECT_GT(p.Share(280, 200, 360, 320, shirt), 0.02f) << "eye at " << angle;
            // (the street's props may stand in a corner of it; the rain pool's water is ground too)
            auto ground = [](int r, int g, int b) {
                return IsCityGround(r, g, b) || (r < 80 && g > r + 30 && g < 150 && b > g + 15 && b < 180);
            };
            EXPECT_GT(p.Share(160, 320, 480, 400, ground), 0.4f) << "eye at " << angle;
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

namespace {
struct Sample {
    float x, z, ex, ey, ez;
};

// The places the log gives each time the game pauses ("run -> pause"), in order.
std::vector<Sample> Samples(const std::string& log) {
    std::vector<Sample> out;
    for (size_t end = log.find("): run -> pause"); end != std::string::npos; end = log.find("): run -> pause", end + 1)) {
        const size_t at = log.rfind("(player 1 at ", end);
        if (at == std::string::npos) continue;
        float x, y, z, f;
        Sample s{};
        if (std::sscanf(log.c_str() + at, "(player 1 at %f %f %f, facing %f, eye %f %f %f)", &x, &y, &z, &f, &s.ex,
                        &s.ey, &s.ez) == 7) {
            s.x = x, s.z = z;
            out.push_back(s);
        }
    }
    return out;
}

// The boot, then the events (frame, event) in frame order, with a pause and resume every 20 frames
// from `from` on so that the log tells the places.
std::string Script(std::vector<std::pair<int, std::string>> events, int from, int to) {
    std::vector<int> presses = {70, 140};
    for (int f = 200; f <= 1080; f += 40) { // the title comes at about frame 950 on a quiet machine
        presses.push_back(f);
        presses.push_back(f + 4); // the title menu's first line
    }
    for (int f : presses) {
        events.push_back({f, "press btn_a"});
        events.push_back({f + 2, "release btn_a"});
    }
    for (int f = from; f < to; f += 20)
        for (int k = 0; k < 4; ++k) events.push_back({f + 2 * k, k % 2 ? "release btn_1" : "press btn_1"});
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string s;
    for (const auto& [f, e] : events)
        s += std::to_string(f) + " " + e + "\n";
    return s;
}
} // namespace

// Z held: the eye just behind the hero's left shoulder at shoulder height, looking past the hero along
// its way; the hero's back large in the view right of the middle, the way ahead (the street) in the middle.
namespace {
void ExpectOverTheShoulder(const std::vector<Sample>& aim, const std::string& png) {
    ASSERT_FALSE(aim.empty());
    const Sample& a = aim.back();
    const float behind = a.x - a.ex;
    EXPECT_GT(behind, 1.0f);
    EXPECT_LT(behind, 3.5f);
    EXPECT_GT(a.ey, 1.2f);
    EXPECT_LT(a.ey, 2.6f);
    EXPECT_LT(a.ez, a.z - 0.3f) << "beside the hero's left shoulder (the hero faces +x)";
    std::string why;
    const Picture over = ReadPicture(png, &why);
    ASSERT_EQ(over.w, 640u) << why;
    EXPECT_GT(over.Share(420, 360, 540, 470, IsShirt), 0.5f) << "the hero's back, near, right of the middle";
    EXPECT_LT(over.Share(240, 330, 340, 430, IsShirt), 0.05f) << "the middle looks past the hero, at the street";
}
} // namespace

// West of the start the hero runs into the alley between two buildings: the rail camera takes over
// with a blend (no cut), its eye glides along the rail above the alley (5.5 up, on the alley's middle
// line, ahead of the hero), and outside again the follow camera has the view. Z held looks over the
// hero's shoulder through the aim camera.
TEST(CameraSwing, TheAlleyHandsTheViewToTheRailCameraAndZAimsOverTheShoulder) {
    const std::string nand = ProgramTempPath("alley_nand");
    struct Run {
        std::string tag, script;
        int frames;
        pid_t pid = 0;
        std::string err, png;
    };
    Run runs[3] = {
        // in and out of the alley: west (stick down, toward the follow camera) and back east
        // (after the mission's opening cutscene)
        {"alley", Script({{1400, "stick 0 -1"}, {1740, "stick 0 1"}}, 1420, 2140), 2140, 0, "", ""},
        {"alley_view", Script({{1400, "stick 0 -1"}}, 1420, 1420), 1720, 0, "", ""},
        {"aim", Script({{1410, "press btn_z"}}, 1460, 1470), 1480, 0, "", ""},
    };
    for (Run& r : runs) {
        const std::string path = ProgramTempPath(r.tag + ".txt");
        std::ofstream(path) << r.script;
        r.png = ProgramTempPath(r.tag + ".png");
        r.err = ProgramTempPath(r.tag + "_stderr.txt");
        r.pid = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(r.frames), "--input",
                              path, "--screenshot", r.png, "--verbose", "--nand", nand},
                             r.err);
    }
    ProgramRun result[3];
    for (int i = 0; i < 3; ++i) {
        result[i] = ProgramWait(runs[i].pid, runs[i].err);
        ASSERT_EQ(result[i].exitCode, 0) << runs[i].tag << ": " << result[i].err;
    }

    // The run through the alley.
    const std::vector<Sample> s = Samples(result[0].err);
    ASSERT_GT(s.size(), 30u) << result[0].err;
    bool railSeen = false, backOutside = false;
    for (size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        const float jump = std::hypot(b.ex - a.ex, b.ey - a.ey, b.ez - a.ez);
        EXPECT_LT(jump, 2.5f) << "the eye travels, it does not cut, at hero x " << b.x;
        if (b.x < 16.5f && b.x > 9) {
            // deep in the alley: on the rail, ahead of the hero toward the alley's far end
            EXPECT_NEAR(b.ey, 5.5f, 0.05f) << "at hero x " << b.x;
            EXPECT_NEAR(b.ez, 71.0f, 0.05f) << "at hero x " << b.x;
            EXPECT_LT(b.ex, b.x - 3) << "at hero x " << b.x;
            railSeen = true;
        }
        if (i + 1 == s.size()) {
            EXPECT_GT(b.x, 23) << "the hero left the alley";
            backOutside = b.ey > 6.5f; // the follow camera, 8 up on its chain
        }
    }
    EXPECT_TRUE(railSeen);
    EXPECT_TRUE(backOutside) << "the follow camera has the view again: " << s.back().ey;

    // In the alley the buildings stand on both sides of the picture, the hero between them.
    std::string why;
    const Picture alley = ReadPicture(runs[1].png, &why);
    ASSERT_EQ(alley.w, 640u) << why;
    auto isWall = [](int r, int g, int b) { return b > g + 15 && r > g && b > 120; };
    EXPECT_GT(alley.Share(0, 100, 120, 300, isWall), 0.5f);
    EXPECT_GT(alley.Share(540, 0, 640, 200, isWall), 0.5f);
    EXPECT_GT(alley.Share(260, 180, 380, 320, IsShirt), 0.05f);

    ExpectOverTheShoulder(Samples(result[2].err), runs[2].png);
    std::filesystem::remove_all(nand);
}

// What stands near the follow camera's line of sight: the hero walks on past the street sign's near
// end, and the camera west of it finds the sign between itself and the hero and fades it (its body is
// one only the camera meets), so the sign's dark board no longer stands out in the picture; the hero
// steps south toward the course and minus puts the camera behind it, north of it over the street, where
// no tree's crown fills the lower half of the view.
TEST(CameraSwing, NothingBesideTheFollowCamerasLineCoversTheView) {
    using Colour = bool (*)(int, int, int);
    struct Case {
        const char* tag;
        const char* steps;
        Colour colour;
        float left, top, bottom; // the part of the picture looked at, in shares of its width and height
        float most;
        const char* what;
    } cases[] = {
        {"sign", "1420 stick 0.5 0.9\n1500 stick 0 0\n",
         [](int r, int g, int b) { return b > r + 20 && b > g + 10 && r < 50 && b < 110; }, 0.4f, 0.25f, 0.6f,
         0.025f, "the sign's board, faded (about 4% unfaded)"},
        {"south", "1420 stick -1 0\n1450 stick 0 0\n1500 press btn_minus\n1502 release btn_minus\n",
         [](int r, int g, int b) { return g > r + 25 && g > b + 25; }, 0, 0.5f, 1, 0.05f, "leaves below the street"},
    };
    pid_t pids[2];
    std::string errs[2], pngs[2], scripts[2];
    for (int i = 0; i < 2; ++i) {
        scripts[i] = ProgramTempPath(std::string("near_") + cases[i].tag + ".txt");
        pngs[i] = ProgramTempPath(std::string("near_") + cases[i].tag + ".png");
        errs[i] = ProgramTempPath(std::string("near_") + cases[i].tag + "_stderr.txt");
        std::ofstream(scripts[i]) << BootToTheWorld() << cases[i].steps;
        pids[i] = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "1580", "--draw-last", "3",
                                "--input", scripts[i], "--screenshot", pngs[i]},
                               errs[i]);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].tag);
        const ProgramRun run = ProgramWait(pids[i], errs[i]);
        unlink(scripts[i].c_str());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string why;
        const Picture pic = ReadPicture(pngs[i], &why);
        ASSERT_EQ(pic.w, 640u) << why;
        const Case& c = cases[i];
        const auto w = float(pic.w), h = float(pic.h);
        EXPECT_LT(pic.Share(u32(w * c.left), u32(h * c.top), pic.w, u32(h * c.bottom), c.colour), c.most) << c.what;
    }
}

// The same look in the climb, continued from a saved game: no one else stands near the start there (the
// fight's enemies now come to it), so the figure over whose shoulder Z looks can only be the hero.
TEST(CameraSwing, ZAimsOverTheHerosShoulderInTheClimb) {
    NandFolder nand;
    WriteSavedGame(nand, "cityclimb", 2);
    const std::string script = ProgramTempPath("aim_fight.txt"), png = ProgramTempPath("aim_fight.png");
    std::ofstream(script) << Script({{1410, "press btn_z"}}, 1460, 1470);
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", "1480", "--input",
                                           script, "--screenshot", png, "--verbose", "--nand", nand.root},
                                          "aim_fight");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.err.find("title: end to load game"), std::string::npos) << "the climb was continued: " << run.err;
    ExpectOverTheShoulder(Samples(run.err), png);
    std::filesystem::remove(script);
}

} // namespace camera_swing_program_test

namespace camera_swing_program_test {

// Each mission continued from a saved game starts with the hero on the street east of the alley, the
// follow camera behind it above the alley's mouth: the mission's first picture shows the street and the
// hero, with at most a corner of the alley's buildings at its foot, not a wall filling its lower left.
TEST(CameraSwing, EachMissionsFirstPictureShowsTheStreetNotTheAlleysWall) {
    const struct {
        const char* mission;
        u8 done;
    } cases[] = {{"cityfight", 1}, {"cityclimb", 2}, {"citydrive", 3}};
    // Continue on the title (A on its pages, then on the menu's first line); the mission runs from
    // about frame 1510.
    std::string script;
    for (int f : {150, 300, 1270, 1300})
        script += std::to_string(f) + " press btn_a\n" + std::to_string(f + 2) + " release btn_a\n";
    const auto lavender = [](int r, int g, int b) { return b > g + 15 && r > g && b > 120; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mission);
        NandFolder nand;
        WriteSavedGame(nand, c.mission, c.done);
        const std::string input = ProgramTempPath("first_picture.txt"), png = ProgramTempPath("first_picture.png");
        std::ofstream(input) << script;
        const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", "1540", "--input",
                                               input, "--screenshot", png, "--verbose", "--nand", nand.root},
                                              "first_picture");
        std::filesystem::remove(input);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const size_t running = run.err.rfind("): pre-run -> run");
        ASSERT_NE(running, std::string::npos) << run.err;
        const size_t line = run.err.rfind("game: state", running);
        EXPECT_NE(run.err.substr(line, running - line).find("(player 1 at 30.00 0.05 70.00"), std::string::npos)
            << "at the start: " << run.err.substr(line, running - line);
        std::string why;
        const Picture pic = ReadPicture(png, &why);
        ASSERT_EQ(pic.w, 640u) << why;
        EXPECT_LT(pic.Share(0, pic.h / 2, pic.w / 2, pic.h, lavender), 0.1f) << "the lower left quarter";
        EXPECT_GT(pic.Share(pic.w * 2 / 5, pic.h / 3, pic.w * 3 / 5, pic.h * 2 / 3, IsShirt), 0.01f) << "the hero";
    }
}

} // namespace camera_swing_program_test
