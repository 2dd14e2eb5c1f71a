// Movies and the HOME menu as the player meets them: the logo page after the warning pages shows the
// logo alone, the idle title plays the intro (its pictures are the toolkit's), and HOME in the
// mission opens the HOME menu over the still game, from which "Wii Menu" leaves with code 3,
// "Reset" restarts with code 4 and HOME closes the menu again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/movie_picture.h"
#include "tests/support/program_run.h"
#include "tools/lib/sample_movies.h"

namespace {
constexpr double kFrame = 1.0 / 60;

// Through the warning pages (A after each page's first second, then twice every 40 frames): the logo
// page shows from about frame 300 for its five seconds.
std::string Pages() {
    std::string s = "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n";
    for (int f = 200; f <= 600; f += 40)
        for (int a : {f, f + 4})
            s += std::to_string(a) + " press btn_a\n" + std::to_string(a + 2) + " release btn_a\n";
    return s;
}

// The mean difference of two pictures of one size per channel.
double MeanDifference(const Picture& a, const Picture& b) {
    if (a.px.size() != b.px.size() || a.px.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        sum += std::fabs(double(a.px[i]) - double(b.px[i]));
    return sum / double(a.px.size());
}

// Then on until the title and its menu take A (New game); the hero is the player's in the city once the
// mission's opening cutscene is over (from about frame 1240) and runs (the stick up) from the frame
// given on.
std::string IntoTheMission(int runFrom = 1440) {
    std::string s = Pages();
    for (int f = 640; f <= 960; f += 40)
        for (int a : {f, f + 4})
            s += std::to_string(a) + " press btn_a\n" + std::to_string(a + 2) + " release btn_a\n";
    return s + std::to_string(runFrom) + " stick 0 1\n";
}

std::string Tap(int at, const char* button) {
    return std::to_string(at) + " press " + button + "\n" + std::to_string(at + 2) + " release " + button + "\n";
}

struct PlayRun {
    PlayRun(std::string t, std::string s, int n, std::vector<std::string> e = {})
        : tag(std::move(t)), script(std::move(s)), frames(n), extra(std::move(e)) {}
    std::string tag, script;
    int frames;
    std::vector<std::string> extra;
    pid_t pid = 0;
    std::string err, png;
    ProgramRun result;
};

void RunAll(std::vector<PlayRun>& runs) {
    for (PlayRun& r : runs) {
        const std::string script = ProgramTempPath(r.tag + ".txt");
        std::ofstream(script) << r.script;
        r.png = ProgramTempPath(r.tag + ".png");
        r.err = ProgramTempPath(r.tag + "_stderr.txt");
        std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(r.frames),
                                         "--input", script, "--screenshot", r.png, "--verbose"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        r.pid = ProgramStart(args, r.err);
    }
    for (PlayRun& r : runs) r.result = ProgramWait(r.pid, r.err);
}
} // namespace

// The logo's gold (its bars and name) and its dark blue ground.
bool IsLogoGold(int r, int g, int b) {
    return r > 200 && g > 150 && g < 210 && b < 90;
}
bool IsLogoGround(int r, int g, int b) {
    return r < 30 && g < 30 && b > 20 && b < 50;
}

TEST(MovieProgram, TheLogoPageShowsTheLogoAloneAndTheIdleTitleShowsTheIntro) {
    const MovieSource intro = SampleMovies_Intro();
    const std::string wav = ProgramTempPath("logo.wav");
    // One run through the pages to the title: its sound, pictures of the logo page's first two seconds
    // (the page starts once its picture is loaded: on a busy machine a few dozen frames later), and
    // the title's at its end.
    const int kLogoShots[] = {330, 360, 390, 420};
    const auto logoShot = [](int frame) { return ProgramTempPath("logo_" + std::to_string(frame) + ".png"); };
    std::vector<std::string> pages = {"--audio-out", wav};
    for (int frame : kLogoShots)
        pages.insert(pages.end(), {"--screenshot-at", std::to_string(frame) + ":" + logoShot(frame)});
    std::vector<PlayRun> runs = {{"title", Pages(), 1100, pages},
                                 // no A on the title: after 30 idle seconds it plays the intro
                                 {"intro", "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n", 3000}};
    RunAll(runs);
    for (PlayRun& r : runs) {
        ASSERT_EQ(r.result.exitCode, 0) << r.tag << ": " << r.result.err;
        const Picture shot = ReadPicture(r.png);
        ASSERT_GT(shot.w, 0u) << r.tag;
        if (r.tag == "intro") {
            const auto [frame, diff] = ClosestMoviePicture(shot, intro);
            EXPECT_LT(diff, 16) << "the intro's picture " << frame << " is on the screen";
            EXPECT_LT(shot.Share(0, 240, 640, 480, IsBrightGround), 0.05f);
            continue;
        }
        // then the title: the city's ground
        EXPECT_GT(shot.Share(0, 240, 640, 480, IsCityGround), 0.3f) << r.result.err;
        EXPECT_NE(r.result.err.find("movies -> title"), std::string::npos) << r.result.err;
        // the logo page: the logo, no movie over it
        for (int f : kLogoShots) {
            SCOPED_TRACE(f);
            const Picture picture = ReadPicture(logoShot(f));
            ASSERT_GT(picture.w, 0u);
            EXPECT_GT(picture.Share(0, 0, picture.w, picture.h, IsLogoGround), 0.6f);
            EXPECT_GT(picture.Share(0, 0, picture.w, picture.h, IsLogoGold), 0.03f);
        }
    }
    // and silent, as the warning page before it
    EXPECT_LT(Loudness(wav, 200 * kFrame, 560 * kFrame), 1e-9);
    unlink(wav.c_str());
}

// Where player 1 stood when the game was paused (the pause button), from the log; -1e9 when it
// was not.
float XAtPause(const std::string& log) {
    const size_t at = log.find("run -> pause");
    if (at == std::string::npos) return -1e9f;
    const size_t line = log.rfind('\n', at);
    float x = 0, y = 0, z = 0;
    const size_t where = log.find("(player 1 at ", line == std::string::npos ? 0 : line);
    if (where == std::string::npos || std::sscanf(log.c_str() + where, "(player 1 at %f %f %f", &x, &y, &z) != 3)
        return -1e9f;
    return x;
}

// The mean difference of the screenshot's rectangle (columns x0..x1, rows y0..y1 from the top) from a
// movie picture stretched over it.
double RectDifference(const Picture& shot, int x0, int y0, int x1, int y1, const MovieSource& movie, size_t frame) {
    const std::vector<uint8_t>& src = movie.frames[frame];
    double sum = 0;
    int n = 0;
    for (int y = y0 + 6; y < y1 - 6; y += 4)
        for (int x = x0 + 6; x < x1 - 6; x += 4) {
            const int sx = (x - x0) * movie.width / (x1 - x0), sy = (y - y0) * movie.height / (y1 - y0);
            const uint8_t* s = &src[size_t(sy * movie.width + sx) * 3];
            const u8* p = shot.at(u32(x), u32(y));
            for (int c = 0; c < 3; ++c) sum += std::fabs(double(p[c]) - double(s[c]));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

// The first mission's radio briefing plays in a rectangle of the HUD once the opening cutscene is over,
// its pictures in order, beside the running game: the hero runs on while it plays.
TEST(MovieProgram, TheFirstMissionsBriefingPlaysInTheHudWhileTheHeroRunsOn) {
    const MovieSource briefing = SampleMovies_Briefing();
    // its rectangle: x 0.66 to 0.96 of the screen, y 0.40 to 0.70 from the foot (rows 144 to 288)
    const int x0 = 422, x1 = 614, y0 = 144, y1 = 288;
    // pictures of one run into the mission, each over its 120 frames before drawn
    const int kShots[] = {1265, 1295, 1325, 1355, 1385};
    const auto shotAt = [](int frame) { return ProgramTempPath("brief_" + std::to_string(frame) + ".png"); };
    std::vector<std::string> drawn = {"--draw-last", "120"};
    for (int frame : kShots)
        if (frame != kShots[4])
            drawn.insert(drawn.end(), {"--screenshot-at", std::to_string(frame) + ":" + shotAt(frame)});
    std::vector<PlayRun> runs;
    runs.push_back({"brief", IntoTheMission(), kShots[4], drawn});
    // the hero runs from just after the briefing starts and the game is paused while it still plays
    runs.push_back({"brief_run", IntoTheMission(1250) + Tap(1330, "btn_1"), 1340});
    RunAll(runs);
    std::vector<std::pair<int, size_t>> shown; // game frame, movie picture
    PlayRun& r = runs[0];
    ASSERT_EQ(r.result.exitCode, 0) << r.tag << ": " << r.result.err;
    for (int frame : kShots) {
        SCOPED_TRACE(frame);
        const bool last = frame == kShots[4];
        // the log up to the picture's write
        const size_t written = r.result.err.find("screenshot of frame " + std::to_string(frame) + " written");
        const std::string log = r.result.err.substr(0, last ? std::string::npos : written);
        EXPECT_NE(log.find("overlay: movie fmv/briefing, in the HUD"), std::string::npos);
        const Picture shot = ReadPicture(last ? r.png : shotAt(frame));
        ASSERT_GT(shot.w, 0u);
        std::pair<size_t, double> best{0, 1e9};
        for (size_t f = 0; f < briefing.frames.size(); ++f) {
            const double d = RectDifference(shot, x0, y0, x1, y1, briefing, f);
            if (d < best.second) best = {f, d};
        }
        if (best.second < 20) shown.push_back({frame, best.first});
        // the rest of the screen is the game's: the hero stands in the street below
        EXPECT_GT(shot.Share(0, 300, 640, 480, IsCityGround), 0.1f);
    }
    // (the movie starts once its file is read in: a busy machine may start it a few frames later, and
    // the first or last screenshot may miss it)
    ASSERT_GE(shown.size(), 3u) << "the HUD's rectangle shows the briefing's pictures";
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].second, shown[i - 1].second)
            << "frame " << shown[i].first << " shows a later picture than frame " << shown[i - 1].first;
    const PlayRun& ran = runs.back();
    ASSERT_EQ(ran.result.exitCode, 0) << ran.result.err;
    const std::string& log = ran.result.err;
    const size_t started = log.find("overlay: movie fmv/briefing, in the HUD");
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_LT(started, log.find("run -> pause")) << "the briefing plays as the game is paused";
    EXPECT_GT(XAtPause(log), 31.0f) << "the hero ran east from x 30 while the briefing played";
}

TEST(HomeMenuProgram, HomeOpensTheMenuOverTheStillGameAndItsChoicesLeaveOrGoOn) {
    const std::string mission = IntoTheMission(); // the hero runs east from 1440
    // the first remote points at the upper right of the screen as HOME is pressed
    const std::string home = mission + "1465 pointer 0.5 -0.5\n" + Tap(1470, "btn_home");
    const std::string wav = ProgramTempPath("home.wav"), openAt1500 = ProgramTempPath("open_1500.png");
    std::vector<PlayRun> runs = {
        // the menu a second apart: at frame 1500 and at the end
        {"open", home, 1560, {"--audio-out", wav, "--screenshot-at", "1500:" + openAt1500}},
        {"wii_menu", home + Tap(1500, "btn_down") + Tap(1530, "btn_a"), 1640},
        {"reset", home + Tap(1500, "btn_down") + Tap(1515, "btn_right") + Tap(1530, "btn_a"), 1640},
        {"closed", home + Tap(1520, "btn_home") + Tap(1540, "btn_1"), 1560},
        {"running", mission + Tap(1540, "btn_1"), 1560},
    };
    RunAll(runs);
    auto byTag = [&](const char* tag) -> PlayRun& {
        for (PlayRun& r : runs)
            if (r.tag == tag) return r;
        return runs[0];
    };
    // the menu's "Wii Menu" button: a light grey box on the left half
    auto menuShown = [](const Picture& p) {
        return p.Share(80, 200, 280, 280, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }) > 0.8f;
    };
    PlayRun& open = byTag("open");
    ASSERT_EQ(open.result.exitCode, 0) << open.result.err;
    EXPECT_NE(open.result.err.find("HOME menu: open"), std::string::npos) << open.result.err;
    const Picture pa = ReadPicture(openAt1500), pb = ReadPicture(open.png);
    ASSERT_GT(pa.w, 0u);
    EXPECT_TRUE(menuShown(pa));
    // the "Close" label's dark letters inside its box (rows 10 to 50 from the top), clear of its edge
    int lowest = -1, lettered = 0;
    for (u32 y = 10; y < 50; ++y)
        if (pa.Share(480, y, 620, y + 1, [](int r, int g, int b) { return r < 80 && g < 80 && b < 80; }) > 0.02f)
            lowest = int(y), ++lettered;
    EXPECT_GT(lettered, 8) << "the Close label";
    EXPECT_LT(lowest, 46) << "the Close label reaches its box's lower edge";
    EXPECT_LT(MeanDifference(pa, pb), 1.0) << "a second later the menu and the still game behind it are the same";
    // the remote's pointer: player 1's blue square where it points
    EXPECT_GT(pa.Share(474, 114, 486, 126, [](int r, int g, int b) { return b > 200 && r < 110 && g > 120 && g < 190; }),
              0.6f)
        << "player 1's pointer on the menu";
    // the menu's open sound, in the silence of the paused game
    EXPECT_GT(Loudness(wav, 1472 * kFrame, 1482 * kFrame), 10 * Loudness(wav, 1492 * kFrame, 1500 * kFrame))
        << "the HOME menu's open sound";
    EXPECT_GT(Loudness(wav, 1472 * kFrame, 1482 * kFrame), 1e-5);
    unlink(wav.c_str());
    EXPECT_EQ(byTag("wii_menu").result.exitCode, 3) << byTag("wii_menu").result.err;
    // Reset starts the game again in the same program, which runs on to its last frame
    EXPECT_EQ(byTag("reset").result.exitCode, 0) << byTag("reset").result.err;
    EXPECT_NE(byTag("reset").result.err.find("zorix: reset: the game starts again"), std::string::npos)
        << byTag("reset").result.err;
    PlayRun& closed = byTag("closed");
    PlayRun& running = byTag("running");
    ASSERT_EQ(closed.result.exitCode, 0) << closed.result.err;
    EXPECT_NE(closed.result.err.find("HOME menu: closed"), std::string::npos) << closed.result.err;
    EXPECT_FALSE(menuShown(ReadPicture(closed.png))) << "closed, the game is on the screen again";
    // the hero ran 100 frames without the menu, 50 with it: it stood still while the menu was open,
    // and ran on after it closed
    const float with = XAtPause(closed.result.err), without = XAtPause(running.result.err);
    ASSERT_GT(with, -1e8f) << closed.result.err;
    ASSERT_GT(without, -1e8f) << running.result.err;
    EXPECT_GT(with, 30.5f) << "the hero runs on after the menu";
    EXPECT_GT(without - with, 1.0f) << "the hero did not run while the menu was open";
    ReadPicture(running.png);
    ReadPicture(byTag("wii_menu").png);
    ReadPicture(byTag("reset").png);
}
