// The program itself: headless (and, where Xvfb is installed, in a window) it configures the
// video, shows cleared frames, leaves after --frames and writes the screenshot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/app/screenshot.h"
#include "tests/support/program_exec.h"
#include "tests/support/sample_disc_once.h"
#include "tests/support/temp_disc.h"
#include "tests/support/test_cache_home.h"
#include "tests/support/xvfb.h"
#include "tools/lib/disc_digest_writer.h"

namespace app_program_test {

namespace {
struct Result {
    int exitCode = -1;
    std::string err;
};

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zorix_" + std::to_string(getpid()) + "_" + name;
}

// Runs that look at what a frame shows give a fixed --fps: headless, the disc reads then keep pace with
// the frames, so a busy machine shows the same frame.
Result RunProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
    Result r;
    std::string errPath = TempPath("stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        ExecProgramChild(args, errPath);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    unlink(errPath.c_str());
    return r;
}

void ExpectBlackPng(const std::string& path, u32 wantW, u32 wantH) {
    std::vector<u8> px;
    u32 w = 0, h = 0;
    std::string err;
    ASSERT_TRUE(Screenshot_ReadPng(path.c_str(), &px, &w, &h, &err)) << err;
    EXPECT_EQ(w, wantW);
    EXPECT_EQ(h, wantH);
    for (size_t i = 0; i < px.size(); i += 4 * 1009)
        EXPECT_EQ(px[i] + px[i + 1] + px[i + 2], 0) << "pixel " << i / 4;
}

// The picture at the console's size, or at a whole multiple of it from --scale or the settings file's
// scale line (the command line over the file).
TEST(Program, HeadlessRunWritesTheLastFrameAsPng) {
    struct Case {
        bool wide;
        const char* scale;    // --scale, "" for none
        const char* settings; // the settings file's text, "" for none
        u32 w, h;
    };
    const std::string cfg = TempPath("scale.cfg");
    for (Case c : {Case{false, "", "", 640, 480}, Case{true, "", "", 854, 480}, Case{true, "2", "", 1708, 960},
                   Case{false, "", "scale = 3\n", 1920, 1440}, Case{false, "2", "scale = 3\n", 1280, 960}}) {
        std::string png = TempPath(c.wide ? "wide.png" : "out.png");
        unlink(png.c_str());
        std::vector<std::string> args = {"--headless", "--frames", "3", "--screenshot", png, "--verbose"};
        if (c.wide) args.push_back("--wide");
        if (*c.scale) args.insert(args.end(), {"--scale", c.scale});
        if (*c.settings) {
            std::ofstream(cfg) << c.settings;
            args.insert(args.end(), {"--config", cfg});
        }
        Result r = RunProgram(args, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("video: headless"), std::string::npos) << r.err;
        ExpectBlackPng(png, c.w, c.h);
        unlink(png.c_str());
    }
    unlink(cfg.c_str());
}

TEST(Program, StartMenuShowsTheTestMenu) {
    std::string png = TempPath("menu.png");
    unlink(png.c_str());
    Result r = RunProgram(
        {"--headless", "--start", "menu", "--fps", "60", "--frames", "60", "--screenshot", png}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<u8> px;
    u32 w = 0, h = 0;
    std::string err;
    ASSERT_TRUE(Screenshot_ReadPng(png.c_str(), &px, &w, &h, &err)) << err;
    ASSERT_EQ(w * h * 4, px.size());
    auto at = [&](u32 x, u32 y) { return &px[(y * w + x) * 4]; };
    // the dark red background (0.25, 0, 0) in the corners
    for (u32 y : {2u, h - 3}) {
        for (u32 x : {2u, w - 3}) {
            EXPECT_NEAR(at(x, y)[0], 64, 2) << x << "," << y;
            EXPECT_EQ(at(x, y)[1] + at(x, y)[2], 0) << x << "," << y;
        }
    }
    // the build line near the top: light text
    int bright = 0;
    for (u32 y = 10; y < 50; ++y)
        for (u32 x = 100; x < w - 100; ++x)
            bright += at(x, y)[1] > 128;
    EXPECT_GT(bright, 100);
    // the entries at the left: the first selected, the three below it not; every line readable on the
    // red (a contrast of 4.5 at least, as for body text), the selected one brighter
    auto brightest = [&](u32 top, u32 bottom) {
        int g = 0;
        for (u32 y = top; y < bottom; ++y)
            for (u32 x = 0; x < w / 3; ++x)
                g = std::max(g, int(at(x, y)[1]));
        return g;
    };
    auto contrast = [&](int grey) { // on the background (64, 0, 0), by relative luminance
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const double text = linear(grey / 255.0), back = 0.2126 * linear(64 / 255.0);
        return (text + 0.05) / (back + 0.05);
    };
    const int selected = brightest(h * 13 / 100, h * 17 / 100), others = brightest(h * 18 / 100, h * 30 / 100);
    EXPECT_GE(contrast(others), 4.5) << "grey " << others;
    EXPECT_GE(selected, others + 40);
    unlink(png.c_str());
}

// The generated programs are remembered in the cache folder XDG_CACHE_HOME names, not in the home's;
// the programs the tests start are given a temporary one of the test process.
TEST(Program, KeepsItsProgramCacheInTheCacheFolderItIsGiven) {
    ASSERT_FALSE(TestCacheHome().empty());
    const char* given = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(std::string(given), TestCacheHome());

    const std::string cache = TestCacheHome() + "/own", home = TestCacheHome() + "/home";
    std::filesystem::create_directories(cache);
    std::filesystem::create_directories(home);
    Result r = RunProgram({"--headless", "--start", "menu", "--fps", "60", "--frames", "10"},
                          {"XDG_CACHE_HOME=" + cache, "HOME=" + home});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/zorix/gx-programs"));
    EXPECT_FALSE(std::filesystem::exists(home + "/.cache/zorix"));
}

TEST(Program, InputScriptStartsTheMenuEntry) {
    // the sample disc's menu: "City walk", "Figure walk", "Game Unittest", "Ragdoll drop"; down three
    // times, A starts the fourth
    const std::string script = TempPath("menu_input.txt");
    std::ofstream(script) << "# the test menu\n150 press btn_down\n152 release btn_down\n154 press btn_down\n"
                             "156 release btn_down\n157 press btn_down\n158 release btn_down\n"
                             "159 press btn_a\n160 release btn_a\n";
    Result r = RunProgram({"--headless", "--start", "menu", "--fps", "60", "--frames", "240", "--input", script}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Ragdoll drop: the figure falls"), std::string::npos) << r.err;
    Result idle = RunProgram({"--headless", "--start", "menu", "--fps", "60", "--frames", "240"}, {});
    EXPECT_EQ(idle.err.find("Ragdoll drop:"), std::string::npos) << idle.err;
    unlink(script.c_str());
}

TEST(Program, BadInputScriptLineStopsTheStart) {
    const std::string script = TempPath("bad_input.txt");
    std::ofstream(script) << "10 press btn_a\n20 press btn_x\n";
    Result r = RunProgram({"--headless", "--frames", "5", "--input", script}, {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(script + " line 2: unknown button 'btn_x'"), std::string::npos) << r.err;
    unlink(script.c_str());
}

TEST(Program, BadBindingLineIsReportedAndTheProgramRuns) {
    const std::string cfg = TempPath("bind.cfg");
    std::ofstream(cfg) << "language = english\nbind btn_a = key NoSuchKey\n";
    Result r = RunProgram({"--headless", "--frames", "3", "--config", cfg}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(cfg + " line 2: cannot bind"), std::string::npos) << r.err;
    unlink(cfg.c_str());
}

// The settings file's lines that cannot be used are said in line order, the bindings' among the others.
TEST(Program, SettingsProblemsAreSaidInLineOrder) {
    const std::string cfg = TempPath("order.cfg");
    std::ofstream(cfg) << "language = english\n#\n#\n#\n#\nsound = mono\n#\n#\nbind btn_a = key NoSuchKey\n#\n"
                          "sound = stereo\n";
    Result r = RunProgram({"--headless", "--frames", "3", "--config", cfg}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t binding = r.err.find(cfg + " line 9: cannot bind"), again = r.err.find(cfg + " line 11: ");
    ASSERT_NE(binding, std::string::npos) << r.err;
    ASSERT_NE(again, std::string::npos) << r.err;
    EXPECT_LT(binding, again) << r.err;
    EXPECT_EQ(r.err.find(cfg + " line 9: ", binding + 1), std::string::npos) << "said once\n" << r.err;
    unlink(cfg.c_str());
}

// The settings file is found where XDG_CONFIG_HOME says (not in the home's .config). A line it cannot
// use, or a folder in the file's place, is said in one line and the game starts with the default kept.
TEST(Program, TheSettingsFileFollowsXdgConfigHomeAndABadOneStillStartsTheGame) {
    const std::string dir = TempPath("xdg_config"), home = TempPath("xdg_home");
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(dir + "/zorix");
    std::filesystem::create_directories(home + "/.config/zorix");
    std::ofstream(home + "/.config/zorix/settings.cfg") << "colour = red\n";
    const std::string file = dir + "/zorix/settings.cfg";
    const struct {
        const char* what;
        bool folder;
        const char* text;
        std::string said;
    } cases[] = {
        {"a bad value", false, "scale = 9\n",
         "zorix: " + file + " line 1: 'scale = 9': scale takes 1 to 4; the default is kept\n"},
        {"a setting twice", false, "sound = mono\nsound = stereo\n",
         "zorix: " + file +
             " line 2: 'sound = stereo' gives sound again (line 1 gave it first): this last one is used\n"},
        {"a folder", true, "",
         "zorix: settings file '" + file + "' is a folder; the game starts with the default settings\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        if (c.folder)
            std::filesystem::create_directories(file);
        else
            std::ofstream(file) << c.text;
        Result r = RunProgram({"--headless", "--frames", "3", "--verbose"}, {"XDG_CONFIG_HOME=" + dir, "HOME=" + home});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("video: headless"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("colour"), std::string::npos) << "the home's file is not read: " << r.err;
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(home);
}

TEST(Program, CityWalkDrawsTheCellsBoxes) {
    std::string png = TempPath("walk.png");
    unlink(png.c_str());
    Result r = RunProgram(
        {"--headless", "--start", "City walk", "--fps", "60", "--frames", "200", "--screenshot", png}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("City walk: walking"), std::string::npos) << r.err;
    // Power-off comes while the walk still holds its city: nothing is lost.
    EXPECT_EQ(r.err.find("StreamMgr::Destroy"), std::string::npos) << r.err;
    std::vector<u8> px;
    u32 w = 0, h = 0;
    std::string err;
    ASSERT_TRUE(Screenshot_ReadPng(png.c_str(), &px, &w, &h, &err)) << err;
    int box = 0; // the boxes' texture colour
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        box += std::abs(px[i] - 200) < 12 && std::abs(px[i + 1] - 180) < 12 && std::abs(px[i + 2] - 150) < 12;
    EXPECT_GT(box, 500);
    unlink(png.c_str());
}

// Pictures of frames within one run: each is drawn although the frames before the last are not (--draw-last),
// the walk has moved between them, and each write is told with its frame.
TEST(Program, ScreenshotsAtFramesShowThoseFramesOfTheRun) {
    const std::string early = TempPath("at120.png"), late = TempPath("at200.png");
    Result r = RunProgram({"--headless", "--uncapped", "--start", "City walk", "--fps", "60", "--frames", "230",
                           "--draw-last", "10", "--screenshot-at", "120:" + early, "--screenshot-at", "200:" + late},
                          {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<u8> px[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& png = i ? late : early;
        EXPECT_NE(r.err.find("screenshot of frame " + std::string(i ? "200" : "120") + " written to " + png),
                  std::string::npos)
            << r.err;
        u32 w = 0, h = 0;
        std::string err;
        ASSERT_TRUE(Screenshot_ReadPng(png.c_str(), &px[i], &w, &h, &err)) << err;
        int box = 0; // the boxes' texture colour
        for (size_t k = 0; k + 3 < px[i].size(); k += 4)
            box += std::abs(px[i][k] - 200) < 12 && std::abs(px[i][k + 1] - 180) < 12 && std::abs(px[i][k + 2] - 150) < 12;
        EXPECT_GT(box, 500) << png;
        unlink(png.c_str());
    }
    EXPECT_NE(px[0], px[1]) << "the walk moved between frames 120 and 200";
}

// The figure walk played once for the tests of its moments: the log and the pictures of frames 300
// and 1650 and of its end, frame 1900 (read back, their files removed).
struct FigureWalkRun {
    Result r;
    struct Shot {
        std::string log; // up to the picture's write (at the end: all of it)
        std::vector<u8> px;
        u32 w = 0, h = 0;
        std::string err;
        bool read = false;
    } at300, at1650, end;
};
const FigureWalkRun& FigureWalk() {
    static const FigureWalkRun run = [] {
        FigureWalkRun f;
        const std::string png300 = TempPath("figure_300.png"), png1650 = TempPath("figure_1650.png"),
                          pngEnd = TempPath("figure_end.png");
        f.r = RunProgram({"--headless", "--uncapped", "--fps", "60", "--start", "Figure walk", "--frames", "1900",
                          "--screenshot", pngEnd, "--screenshot-at", "300:" + png300, "--screenshot-at",
                          "1650:" + png1650},
                         {});
        for (auto [shot, png, frame] : {std::tuple{&f.at300, png300, 300}, std::tuple{&f.at1650, png1650, 1650},
                                        std::tuple{&f.end, pngEnd, -1}}) {
            const std::string line = "screenshot of frame " + std::to_string(frame) + " written";
            const size_t written = frame < 0 ? std::string::npos : f.r.err.find(line);
            shot->log = f.r.err.substr(0, written);
            shot->read = Screenshot_ReadPng(png.c_str(), &shot->px, &shot->w, &shot->h, &shot->err);
            unlink(png.c_str());
        }
        return f;
    }();
    return run;
}

// Five seconds in, the figure is walking: its boxes stand in the middle of the picture, the body
// grey, the legs red and blue; its skinned body, shirt and trousers bluish, stands to the right.
TEST(Program, FigureWalkDrawsTheFiguresBoxes) {
    const FigureWalkRun& run = FigureWalk();
    EXPECT_EQ(run.r.exitCode, 0) << run.r.err;
    const FigureWalkRun::Shot& shot = run.at300;
    EXPECT_NE(shot.log.find("Figure walk: playing the moves of character \"samplefigure\""), std::string::npos)
        << shot.log;
    EXPECT_NE(shot.log.find("Figure walk: walkfwd (figure_walk)"), std::string::npos) << shot.log;
    ASSERT_TRUE(shot.read) << shot.err;
    const std::vector<u8>& px = shot.px;
    const u32 w = shot.w, h = shot.h;
    // below the move's name at the top
    int grey = 0, red = 0, blue = 0, outside = 0, legsHigh = 0, body = 0;
    for (u32 y = h / 8; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u8* p = &px[(size_t(y) * w + x) * 4];
            body += x > 3 * w / 4 && p[2] > p[0] + 40 && p[2] > 80;
            const bool g = std::abs(p[0] - 128) < 8 && std::abs(p[1] - 128) < 8 && std::abs(p[2] - 128) < 8;
            const bool rd = p[0] > 240 && p[1] < 16 && p[2] < 16, bl = p[0] < 16 && p[1] < 16 && p[2] > 240;
            grey += g, red += rd, blue += bl;
            outside += (g || rd || bl) && (x < w / 4 || x > 3 * w / 4);
            legsHigh += (rd || bl) && y < 2 * h / 5; // upright: the legs low
        }
    EXPECT_GT(grey, 10 * 80); // ten of the body's boxes of ten by ten pixels, some overlapping
    EXPECT_GT(red, 3 * 80);
    EXPECT_GT(blue, 3 * 80);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(legsHigh, 0);
    EXPECT_GT(body, 4000) << "the skinned body's shirt and trousers";
}

// Near the end the figure has died after its hit: it lies on the ground.
TEST(Program, FigureWalkEndsLyingOnTheGround) {
    const FigureWalkRun& run = FigureWalk();
    EXPECT_EQ(run.r.exitCode, 0) << run.r.err;
    const FigureWalkRun::Shot& shot = run.at1650;
    ASSERT_NE(shot.log.find("Figure walk: deathtemptation (figure_death)"), std::string::npos) << shot.log;
    ASSERT_EQ(shot.log.find("Figure walk: done"), std::string::npos) << shot.log;
    ASSERT_TRUE(shot.read) << shot.err;
    const std::vector<u8>& px = shot.px;
    const u32 w = shot.w, h = shot.h;
    int low = 0, high = 0; // the body's boxes below the move's name
    for (u32 y = h / 8; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u8* p = &px[(size_t(y) * w + x) * 4];
            if (std::abs(p[0] - 128) < 8 && std::abs(p[1] - 128) < 8 && std::abs(p[2] - 128) < 8)
                (y >= 3 * h / 4 ? low : high)++;
        }
    EXPECT_GT(low, 8 * 80);
    EXPECT_EQ(high, 0);
}

// The figure plays its moves in turn and reports done; the test menu comes back (about 1,700 frames
// after start-up, with room for a slow start on a loaded machine).
TEST(Program, FigureWalkPlaysEveryMoveThenReturnsToTheMenu) {
    const FigureWalkRun& run = FigureWalk();
    const Result& r = run.r;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t at = 0;
    for (const char* line : {"idle (figure_idle)", "walkfwd (figure_walk)", "runfwd (figure_run)",
                             "jump (figure_jump)", "fall (figure_fall)", "land (figure_land)",
                             "turnleft (figure_turnleft)", "turnright (figure_turnright)",
                             "hitmelee (figure_hit)", "deathtemptation (figure_death)", "done"}) {
        at = r.err.find(std::string("Figure walk: ") + line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
    }
    ASSERT_TRUE(run.end.read) << run.end.err;
    const std::vector<u8>& px = run.end.px;
    const u32 w = run.end.w, h = run.end.h;
    EXPECT_NEAR(px[(size_t(h - 3) * w + 2) * 4], 64, 2) << "the menu's dark red";
}

// The walker sets off about a second after start-up, enters its second cell a second later and its
// third two seconds after that; a disc that stalls from frame 100 to 400 holds what the second needs,
// so entering the third raises bad streaming.
TEST(Program, CityWalkWaitsOutADiscStall) {
    Result r = RunProgram(
        {"--headless", "--start", "City walk", "--fps", "60", "--frames", "430", "--disc-stall", "100:300"},
        {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t off = r.err.find("City walk: setting off"), stall = r.err.find("disc: reads stalled"),
                 bad = r.err.find("City walk: bad streaming"), on = r.err.find("disc: reads go on"),
                 caught = r.err.find("City walk: streaming caught up");
    ASSERT_NE(off, std::string::npos) << r.err;
    ASSERT_NE(caught, std::string::npos) << r.err;
    EXPECT_LT(off, stall);
    EXPECT_LT(stall, bad);
    EXPECT_LT(bad, on);
    EXPECT_LT(on, caught);
}

// A copy of the sample disc with damaged files: each is named, nothing crashes or hangs, and the
// program goes on (the walk gives up and the test menu returns). A suite of its own: the longest
// run of program starts, it runs beside the other program tests.
TEST(ProgramDamagedDisc, DamagedDiscFilesAreNamed) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<u8> bytes;
        std::vector<const char*> args;
        std::vector<const char*> reports;
    };
    const std::string text = "no city here\n";
    const Case cases[] = {
        {"random city",
         "worlds/city/city.wii",
         TempDisc::Pattern(40000, 5),
         {"--start", "City walk"},
         {"'worlds/city/city.wii' is not a data set", "the walk gives up"}},
        {"text city",
         "worlds/city/city.wii",
         std::vector<u8>(text.begin(), text.end()),
         {"--start", "City walk"},
         {"'worlds/city/city.wii' is not a data set", "the walk gives up"}},
        {"empty city",
         "worlds/city/city.wii",
         {},
         {"--start", "City walk"},
         {"'worlds/city/city.wii' is empty", "the walk gives up"}},
        {"empty global", "global/global.wii", {}, {}, {"'global/global.wii' is empty"}},
        {"random global",
         "global/global.wii",
         TempDisc::Pattern(3000, 6),
         {},
         {"'global/global.wii' is not a data set"}},
        {"random descriptors",
         "global/scripts/wii.ddf",
         TempDisc::Pattern(500, 7),
         {},
         {"'global/scripts/wii.ddf': no descriptor could be read"}},
        {"random archetypes",
         "worlds/city/city.at",
         TempDisc::Pattern(400, 9),
         {"--start", "City walk"},
         {"'worlds/city/city.at': no archetype could be read"}},
        {"random language",
         "global/scripts/wii_us.txt",
         TempDisc::Pattern(500, 8),
         {},
         {"'global/scripts/wii_us.txt' is not a text string file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDisc disc;
        std::string error;
        ASSERT_TRUE(SampleDisc_Copy(disc.Root(), &error)) << error;
        disc.Write(c.file, c.bytes);
        // sealed again: the loaders' own checks, as on a disc made by hand (a changed file on a sealed
        // disc never reaches them: tests/app/changed_disc_program_test.cpp)
        ASSERT_TRUE(DiscDigests_Write(disc.Root(), &error)) << error;
        std::vector<std::string> args = {"--headless", "--disc",   disc.Root(), "--fps",
                                         "60",         "--frames", "120"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunProgram(args, {});
        // a run that ends at the disc error page says so in its exit code
        EXPECT_EQ(r.exitCode, r.err.find("Game: the disc file '") != std::string::npos ? 6 : 0) << r.err;
        for (const char* report : c.reports)
            EXPECT_NE(r.err.find(report), std::string::npos) << report << "\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
}

// The sample disc the build makes beside the program.
const std::string kSampleDisc = std::string(ZORIX_PROGRAM).substr(0, std::string(ZORIX_PROGRAM).rfind('/')) + "/disc";

// Failures exit non-zero at once with a message that names the file or value.
TEST(Program, BadSettingsStopWithAMessage) {
    const std::string dir = TempPath("bad");
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/empty'").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--config", dir}, 2, "settings file '" + dir + "' is a folder"},
        {{"--start", "no such object"}, 2, "no top-level object's name contains 'no such object'"},
        {{"--disc", dir + "/empty"}, 2, "the disc folder '" + dir + "/empty' holds no files"},
        {{"--disc", dir + "/missing"}, 2, "the disc folder '" + dir + "/missing' does not exist"},
        {{"--disc", kSampleDisc + "/system.cnf"}, 2, "/system.cnf' is a file, not a folder: give the disc's folder"},
        {{"--audio-out", dir + "/missing/mix.wav"}, 2,
         "--audio-out '" + dir + "/missing/mix.wav': the folder '" + dir + "/missing' does not exist"},
        // folders of another kind: the disc's sources, the docs, a folder inside the sample disc
        {{"--disc", ZORIX_CONTENT_DIR}, 2,
         "the disc folder '" ZORIX_CONTENT_DIR "' is not a game disc: it holds no global/global.wii (a game disc "
         "folder holds system.cnf, global/global.wii, global/scripts/universe.ddf, global/scripts/wii.ddf"},
        {{"--disc", ZORIX_CONTENT_DIR "/../docs"}, 2,
         "/docs' is not a game disc: it holds none of the files a game disc starts with (system.cnf, "
         "global/global.wii, global/scripts/universe.ddf, global/scripts/wii.ddf, ...)"},
        {{"--disc", kSampleDisc + "/global"}, 2,
         "/global' is not a game disc: it holds none of the files a game disc starts with (system.cnf, "
         "global/global.wii, global/scripts/universe.ddf, global/scripts/wii.ddf, ...)"},
        {{"--screenshot", dir}, 2, "--screenshot '" + dir + "' is a folder"},
        {{"--screenshot", dir + "/missing/s.png"}, 2, "the folder '" + dir + "/missing' does not exist"},
        {{"--screenshot-at", "2:" + dir}, 2, "--screenshot-at '" + dir + "' is a folder"},
        // a copy of the save memory replaces nothing but an empty folder, and never the save memory
        {{"--nand-copy", "2:" + dir}, 2, "--nand-copy '" + dir + "' exists and is neither empty nor a save memory's folder"},
        {{"--nand", dir + "/saves", "--nand-copy", "2:" + dir + "/saves/copy"}, 2, "lies in it or holds it"},
        {{"--nand", dir + "/saves", "--nand-copy", "2:" + dir}, 2, "lies in it or holds it"},
        {{"--fps", "0.5"}, 2, "--fps needs a frame rate from 10 to 1000"},
        {{"--frames", "-1"}, 2, "--frames needs a whole number of frames from 0 to 1000000000, not '-1'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--verbose"};
        if (std::find(c.args.begin(), c.args.end(), "--frames") == c.args.end()) args.insert(args.end(), {"--frames", "3"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunProgram(args, {});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // the files a disc needs are listed once
        EXPECT_EQ(r.err.find("system.cnf", r.err.find("system.cnf") + 1), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("power: the power button was pressed"), std::string::npos) << "ran the game: "
                                                                                         << r.err;
        // the program's own line, not a library's or a layer's besides it
        EXPECT_EQ(r.err.find("DVD: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("System error"), std::string::npos) << r.err;
    }
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A console language the disc has no texts in is shown English texts, and the player is told so once.
TEST(Program, ALanguageWithoutTextsOnTheDiscIsSaidOnce) {
    for (const char* lang : {"korean", "japanese", "german"}) {
        Result r = RunProgram({"--headless", "--frames", "3", "--lang", lang}, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string said = "yet: the game shows them in English\n";
        const size_t at = r.err.find(said);
        if (std::string(lang) == "german") {
            EXPECT_EQ(at, std::string::npos) << r.err;
            continue;
        }
        EXPECT_NE(at, std::string::npos) << lang << "\n" << r.err;
        EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "once\n" << r.err;
    }
}

// A write error (here a full disk) turns the clean exit into exit code 1, naming the file.
TEST(Program, ScreenshotThatCannotBeWrittenFailsTheRun) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--screenshot", "/dev/full"}, "screenshot: cannot write /dev/full: No space left on device"},
        {{"--screenshot-at", "2:/dev/full"}, "screenshot of frame 2: cannot write /dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunProgram(args, {});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Host tracing shows only with --verbose; the screenshot's path is always told.
TEST(Program, VerboseShowsHostTracing) {
    std::string png = TempPath("verbose.png");
    for (bool verbose : {false, true}) {
        std::vector<std::string> args = {"--headless", "--frames", "3", "--screenshot", png};
        if (verbose) args.push_back("--verbose");
        Result r = RunProgram(args, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("video: headless") != std::string::npos, verbose) << r.err;
        EXPECT_NE(r.err.find("screenshot written to " + png), std::string::npos) << r.err;
    }
    unlink(png.c_str());
}

// A player's terminal shows only what concerns them: a plain run of the game prints the screenshot's
// path and nothing else; --verbose adds the engine's reports and names the game's states.
TEST(Program, APlainRunPrintsOnlyTheScreenshotPath) {
    const std::string png = TempPath("plain.png");
    Result plain = RunProgram({"--headless", "--uncapped", "--fps", "60", "--frames", "100", "--screenshot", png}, {});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "zorix: screenshot written to " + png + "\n");
    Result verbose = RunProgram({"--headless", "--uncapped", "--fps", "60", "--frames", "100", "--verbose"}, {});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    for (const char* line : {"power: the power button was pressed: the game shuts down once no save is being "
                             "written\n",
                             "power: shutting down\n", "game: state 0.0 -> 35.0: start-up -> strap warning"})
        EXPECT_NE(verbose.err.find(line), std::string::npos) << line << "\n" << verbose.err;
    // no call or callback names of the code
    for (const char* name : {"Callback", "call -> "})
        EXPECT_EQ(verbose.err.find(name), std::string::npos) << name << "\n" << verbose.err;
    unlink(png.c_str());
}

// A piped run whose reader has gone (the pipe's other end closed) ends quietly through the normal
// power-off, not killed by the broken pipe.
TEST(Program, APipeWhoseReaderWentAwayEndsTheRunNormally) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        execl(ZORIX_PROGRAM, ZORIX_PROGRAM, "--headless", "--uncapped", "--fps", "60", "--frames", "400", "--verbose",
              (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    close(fds[0]); // the reader goes before the first line
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Uncapped frames with their figures: the run ends and reports every frame it measured.
TEST(Program, UncappedRunPrintsFrameFigures) {
    Result r = RunProgram({"--headless", "--frames", "40", "--uncapped", "--frame-stats"}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("frame times over 39 frames: min "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("99th percentile"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ms per frame (all threads)"), std::string::npos) << r.err;
    // where the frames went; the main thread's CPU time is part of the process's
    const size_t at = r.err.find("CPU ");
    const size_t per = r.err.find("per frame (min / median / 99th percentile): update ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(per, std::string::npos) << r.err;
    double all = -1, u[3], s[3], sw[3], w[3], main = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "CPU %lf", &all), 1);
    ASSERT_EQ(std::sscanf(r.err.c_str() + per,
                          "per frame (min / median / 99th percentile): update %lf / %lf / %lf ms, draw "
                          "submission %lf / %lf / %lf ms, swap %lf / %lf / %lf ms, wait for the renderer %lf / "
                          "%lf / %lf ms; main thread CPU %lf",
                          &u[0], &u[1], &u[2], &s[0], &s[1], &s[2], &sw[0], &sw[1], &sw[2], &w[0], &w[1], &w[2],
                          &main),
              13)
        << r.err;
    for (const double* p : {u, s, sw, w}) {
        EXPECT_GE(p[0], 0);
        EXPECT_LE(p[0], p[1]);
        EXPECT_LE(p[1], p[2]);
    }
    EXPECT_GT(main, 0);
    EXPECT_LE(main, all + 0.01);
    // the main thread's frames outside loading screens: median, 90th and 99th percentiles in order
    const size_t heavy = r.err.find("main thread CPU outside loading screens: ");
    ASSERT_NE(heavy, std::string::npos) << r.err;
    double med = -1, p90 = -1, p99 = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str() + heavy,
                          "main thread CPU outside loading screens: median %lf ms, 90th percentile %lf ms, 99th "
                          "percentile %lf ms; frames over 3x the median: ",
                          &med, &p90, &p99),
              3)
        << r.err;
    EXPECT_GT(med, 0);
    EXPECT_LE(med, p90);
    EXPECT_LE(p90, p99);
}

// A display that cannot be opened, or none at all (putenv of a bare name removes it), gives no
// invisible window: the run goes on headless and says so, with how to stop it.
TEST(Program, UnusableDisplayFallsBackToHeadless) {
    for (const char* display : {"DISPLAY=:9999", "DISPLAY"}) {
        SCOPED_TRACE(display);
        Result r = RunProgram({"--frames", "3", "--verbose"}, {display, "WAYLAND_DISPLAY"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("cannot open a window"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("stop with Ctrl+C, or pass --headless"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("video: headless"), std::string::npos) << r.err;
    }
}

TEST(Program, WindowRunUnderXvfb) {
    XvfbServer server;
    std::string why;
    if (!Xvfb_Start(&server, &why)) GTEST_SKIP() << why;
    const std::string display = server.display;
    std::string png = TempPath("window.png");
    unlink(png.c_str());
    Result r = RunProgram({"--frames", "3", "--screenshot", png, "--verbose"},
                          {"DISPLAY=:" + display, "WAYLAND_DISPLAY=", "LIBGL_ALWAYS_SOFTWARE=1"});
    Xvfb_Stop(&server);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("video: window"), std::string::npos) << r.err;
    // without an audio device (as here, mostly) the program says so in one line of its own; the sound
    // libraries' own lines stay out of it
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("AL lib:"), std::string::npos) << r.err;
    ExpectBlackPng(png, 640, 480);
    unlink(png.c_str());
}
} // namespace

} // namespace app_program_test
