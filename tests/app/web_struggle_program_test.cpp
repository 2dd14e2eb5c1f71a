// The towers and the post north of the first mission's start, played: C shoots a web at the grapple
// point above the first tower and zips the hero onto it; from the tower's edge a jump and C held swing
// the hero under the point over the gap, and A at the far turn lets go onto the second tower. At the
// post, C starts a struggle that presses of A win and that is lost without them. A picture taken while
// the line flies shows it; one just before shows the tower from the south.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lib/sample_towers.h"

namespace web_struggle_program_test {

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

// Where player 1 stood at each pause.
std::vector<Where> Positions(const std::string& log) {
    return After(log, "(player 1 at ");
}

using Events = std::vector<std::pair<int, std::string>>;

void Tap(Events& ev, int at, const char* button, int hold = 3) {
    ev.push_back({at, std::string("press ") + button});
    ev.push_back({at + hold, std::string("release ") + button});
}

// Through the warning pages and the title into the first mission; the hero turns north and the camera
// goes behind it; `steps` follow. The game pauses and resumes every 30 frames until `pausesTo` and at
// the frames in `pausesAt`, so the log tells where the hero is.
std::string Script(Events steps, int pausesTo, std::vector<int> pausesAt) {
    Events ev = {{70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 960; f += 40) {
        Tap(ev, f, "btn_a", 2);
        Tap(ev, f + 4, "btn_a", 2); // the title menu's first line
    }
    steps.insert(steps.begin(), {{1300, "stick 1 0"}, {1330, "stick 0 0"}, {1340, "press btn_minus"},
                                 {1342, "release btn_minus"}, {1380, "stick 0 1"}});
    for (int f = 1300; f < pausesTo; f += 30) {
        const bool busy = std::any_of(steps.begin(), steps.end(),
                                      [f](const auto& s) { return s.first >= f - 2 && s.first <= f + 10; });
        if (!busy) pausesAt.push_back(f);
    }
    for (int f : pausesAt) {
        Tap(ev, f, "btn_1", 2);
        Tap(ev, f + 6, "btn_1", 2);
    }
    ev.insert(ev.end(), steps.begin(), steps.end());
    return InputScriptText(std::move(ev));
}

// North to the foot of the first tower, then C: the zip.
Events ToTheTower() {
    return {{1530, "stick 0 0"}, {1560, "press btn_c"}, {1563, "release btn_c"}};
}

ProgramRun Play(const std::string& name, const std::string& script, int frames, const std::string& shot = "",
                const std::vector<std::string>& more = {}) {
    const std::string path = ProgramTempPath(name + ".txt");
    std::ofstream(path) << script;
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames),
                                     "--input", path, "--verbose"};
    if (!shot.empty()) args.insert(args.end(), {"--screenshot", shot});
    args.insert(args.end(), more.begin(), more.end());
    return ProgramRunOnce(args, name);
}

bool OnTop(const Where& w, const std::array<float, 3>& c, const std::array<float, 3>& size, float above = 0.15f) {
    return std::fabs(w.y - (c[1] + size[1] / 2)) < above && std::fabs(w.x - c[0]) < size[0] / 2 &&
           std::fabs(w.z - c[2]) < size[2] / 2;
}

// The way to the tower and across the gap, played once for the tests of it: its log, and the pictures
// of frame 1559, just before C, and of frame 1572, while the line pulls the hero up (read back, their
// files removed), and the log up to the second's write.
struct TowersRun {
    ProgramRun run;
    Picture before, during;
    std::string logDuring;
};
const TowersRun& Towers() {
    static const TowersRun towers = [] {
        Events steps = ToTheTower();
        // on the tower: to its north edge, a jump off it and C held, the swing; A at its far turn
        steps.insert(steps.end(), {{1700, "stick 0 1"}, {1728, "press btn_a"}, {1731, "release btn_a"},
                                   {1742, "press btn_c"}, {1742, "stick 0 0"}});
        Tap(steps, 1820, "btn_a");
        steps.push_back({1821, "release btn_c"});
        const std::string before = ProgramTempPath("before.png"), during = ProgramTempPath("during.png");
        TowersRun t;
        t.run = Play("towers", Script(steps, 1500, {1694, 1950, 2000}), 2050, "",
                     {"--screenshot-at", "1559:" + before, "--screenshot-at", "1572:" + during});
        t.before = ReadPicture(before);
        t.during = ReadPicture(during);
        t.logDuring = t.run.err.substr(0, t.run.err.find("screenshot of frame 1572 written"));
        return t;
    }();
    return towers;
}

} // namespace

TEST(WebAndStruggle, TheHeroZipsOntoATowerAndSwingsAcrossTheGapOntoTheNext) {
    using T = SampleTowers;
    const ProgramRun& run = Towers().run;
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    ASSERT_EQ(After(log, "web zip at ").size(), 1u) << log;
    const std::vector<Where> zipped = After(log, "player: web shot -> person at ");
    ASSERT_GE(zipped.size(), 1u) << log;
    const std::vector<Where> at = Positions(log);
    // Let go above the first tower, it drops the last bit onto it.
    EXPECT_TRUE(OnTop(After(log, "web released at ").front(), T::kTowerA, T::kTowerASize, 2))
        << "the zip ends over the first tower\n" << log;
    const auto onA = std::count_if(at.begin(), at.end(),
                                   [](const Where& w) { return OnTop(w, T::kTowerA, T::kTowerASize, 0.5f); });
    EXPECT_GE(onA, 1) << "and lands on it\n" << log;

    const std::vector<Where> swing = After(log, "web swing at ");
    ASSERT_EQ(swing.size(), 1u) << log;
    EXPECT_GT(swing[0].y, T::kTowerA[1] + T::kTowerASize[1] / 2) << "taken hold of in the air off the tower";
    ASSERT_FALSE(at.empty());
    EXPECT_TRUE(OnTop(at.back(), T::kTowerB, T::kTowerBSize))
        << "across the gap on the second tower: " << at.back().x << " " << at.back().y << " " << at.back().z
        << "\n" << log;
}

TEST(WebAndStruggle, AScreenshotWhileTheWebFliesShowsTheLine) {
    // The way to the tower; pictures just before C and while the line pulls the hero up.
    const TowersRun& b = Towers();
    ASSERT_EQ(b.run.exitCode, 0) << b.run.err;
    const Picture &p0 = b.before, &p1 = b.during;
    ASSERT_GT(p0.w, 0u);
    ASSERT_GT(p1.w, 0u);
    // The line is white, drawn additively: it whitens a thin band above the hero toward the point.
    const auto white = [](int r, int g, int bl) { return r > 230 && g > 230 && bl > 230; };
    const float w0 = p0.Share(0, 0, p0.w, p0.h, white), w1 = p1.Share(0, 0, p1.w, p1.h, white);
    EXPECT_GT(w1 - w0, 0.0005f) << "white pixels before " << w0 << ", with the line " << w1;
    EXPECT_NE(b.logDuring.find("player: person -> web shot at "), std::string::npos) << "the line was out\n"
                                                                                      << b.logDuring;
    // Before the shot the camera trails the hero from the south: the first tower stands violet over the
    // hero's head, across the border of the hero's cell.
    const auto violet = [](int r, int g, int bl) { return r > g + 40 && bl > g + 40; };
    EXPECT_GT(p0.Share(170, 0, 300, 100, violet), 0.3f) << "the tower ahead of the hero";
    // the hero below it, and nothing between the camera and the tower's face below the HUD's lines
    // (a bird flying there was a dark grey shape across it)
    EXPECT_GT(p0.Share(290, 200, 350, 320, [](int r, int g, int bl) { return bl > r + 40 && bl > g + 20; }), 0.02f)
        << "the hero";
    const auto darkGrey = [](int r, int g, int bl) {
        return std::max({r, g, bl}) < 90 && bl >= r - 5 && std::abs(r - g) < 15;
    };
    EXPECT_LT(p0.Share(165, 110, 310, 205, darkGrey), 0.01f) << "something dark before the tower's face";
}

namespace {
// The struggle's button prompt (40 x 40 round its middle, 90 up from the picture's foot) shows A upright:
// a light button face, and on it a dark letter whose top row is one stroke (the apex) and whose foot is two
// (the legs).
bool ShowsUprightA(const Picture& p) {
    const int cx = 320, cy = int(p.h) - 90;
    int light = 0;
    for (int y = cy - 14; y <= cy + 14; ++y)
        for (int x = cx - 14; x <= cx + 14; ++x) {
            const u8* c = p.at(u32(x), u32(y));
            light += c[0] > 170 && c[1] > 170 && c[2] > 170;
        }
    // strokes of dark texels along a row of the letter's area
    const auto strokes = [&](int y) {
        int n = 0;
        bool in = false;
        for (int x = cx - 9; x <= cx + 9; ++x) { // inside the rim
            const u8* c = p.at(u32(x), u32(y));
            const bool dark = c[0] < 90 && c[1] < 90 && c[2] < 90;
            n += dark && !in;
            in = dark;
        }
        return n;
    };
    int top = -1, foot = -1;
    for (int y = cy - 12; y <= cy + 12; ++y)
        if (strokes(y) > 0) {
            if (top < 0) top = y;
            foot = y;
        }
    return light > 200 && top >= 0 && foot - top > 15 && strokes(top + 1) == 1 && strokes(foot - 1) == 2;
}
} // namespace

TEST(WebAndStruggle, AStruggleAtThePostIsWonByPressesAndLostWithoutThem) {
    for (const bool press : {true, false}) {
        SCOPED_TRACE(press ? "pressing A" : "without presses");
        Events steps = {{1400, "stick 0 0"}};
        Tap(steps, 1410, "btn_c");
        if (press)
            for (int f = 1440; f < 1700; f += 12)
                Tap(steps, f, "btn_a");
        // a picture while the struggle runs: its button prompt, low in the middle
        const std::string shot = ProgramTempPath(press ? "struggle_won.png" : "struggle_lost.png");
        const ProgramRun run = Play(press ? "struggle_won" : "struggle_lost", Script(steps, 1390, {}), 1720, "",
                                    {"--screenshot-at", "1436:" + shot});
        const std::string& log = run.err;
        ASSERT_EQ(run.exitCode, 0) << log;
        const Picture prompt = ReadPicture(shot);
        std::remove(shot.c_str());
        ASSERT_EQ(prompt.w, 640u);
        EXPECT_TRUE(ShowsUprightA(prompt)) << "the prompt shows the A button";
        ASSERT_EQ(After(log, "player: person -> struggle at ").size(), 1u) << log;
        const bool won = log.find(": struggle won") != std::string::npos;
        const bool lost = log.find(": struggle lost") != std::string::npos;
        EXPECT_EQ(won, press) << log;
        EXPECT_EQ(lost, !press) << log;
        EXPECT_EQ(After(log, "player: struggle -> person at ").size(), 1u) << "the struggle ends\n" << log;
    }
}

} // namespace web_struggle_program_test
