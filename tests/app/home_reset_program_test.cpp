// The HOME menu's Reset starts the game again as the console does: the same program goes on from its
// warning pages with the same save memory, and a run with --frames and an input script keeps counting
// its frames (its presses and pictures stay where they were). A script tells it from a quit: Reset
// says "zorix: reset" and the run ends as any run does; Wii Menu leaves with exit code 3. The run's
// --audio-out recording holds the mix from before the reset and after it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace home_reset_program_test {
namespace {

// The pages passed, on the title HOME, then down (Wii Menu lit) and, for Reset, right; A.
std::string Script(bool reset) {
    std::vector<std::pair<int, std::string>> ev = {{150, "press btn_a"},     {152, "release btn_a"},
                                                   {300, "press btn_a"},     {302, "release btn_a"},
                                                   {1200, "press btn_home"}, {1202, "release btn_home"},
                                                   {1260, "press btn_down"}, {1262, "release btn_down"},
                                                   {1290, "press btn_a"},    {1292, "release btn_a"}};
    if (reset) ev.insert(ev.end(), {{1275, "press btn_right"}, {1277, "release btn_right"}});
    const std::string path = ProgramTempPath(reset ? "home_reset.txt" : "home_wii_menu.txt");
    std::ofstream(path) << InputScriptText(ev);
    return path;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The warning page's red band across the top.
bool IsWarningRed(int r, int g, int b) {
    return r > 150 && g < 60 && b < 60;
}

TEST(HomeResetProgram, ResetStartsTheGameAgainAndWiiMenuLeaves) {
    const std::string before = ProgramTempPath("home_reset_before.png"),
                      after = ProgramTempPath("home_reset_after.png"),
                      wav = ProgramTempPath("home_reset.wav");
    const std::vector<std::string> common = {"--headless",  "--uncapped", "--fps",    "60",
                                             "--draw-last", "3",          "--verbose"};
    std::vector<std::string> resetArgs = common, menuArgs = common;
    resetArgs.insert(resetArgs.end(), {"--frames", "1600", "--input", Script(true), "--screenshot-at",
                                       "1150:" + before, "--screenshot", after, "--audio-out", wav});
    menuArgs.insert(menuArgs.end(), {"--frames", "1600", "--input", Script(false)});
    const std::string resetErr = ProgramTempPath("home_reset_err.txt"),
                      menuErr = ProgramTempPath("home_menu_err.txt");
    const pid_t resetPid = ProgramStart(resetArgs, resetErr), menuPid = ProgramStart(menuArgs, menuErr);
    const ProgramRun reset = ProgramWait(resetPid, resetErr), menu = ProgramWait(menuPid, menuErr);

    EXPECT_EQ(reset.exitCode, 0) << "the run goes on to its last frame\n" << reset.err;
    EXPECT_EQ(Count(reset.err, "zorix: reset: the game starts again (frame 129"), 1) << reset.err;
    EXPECT_EQ(Count(reset.err, "start-up -> strap warning"), 2) << "the warning pages again\n" << reset.err;
    EXPECT_EQ(Count(reset.err, "screenshot of frame 1150 written"), 1) << reset.err;
    const Picture title = ReadPicture(before), page = ReadPicture(after);
    ASSERT_EQ(page.w, 640u);
    EXPECT_LT(title.Share(0, 0, 640, 60, IsWarningRed), 0.2f) << "the title before the reset";
    EXPECT_GT(page.Share(0, 0, 640, 60, IsWarningRed), 0.5f) << "the first warning page after it";
    // the recording holds the whole run: 1600 frames of 1/60 s (800 samples each), the last passes of
    // shutting down adding at most a few
    SF_INFO info{};
    SNDFILE* mix = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(mix, nullptr) << sf_strerror(nullptr);
    sf_close(mix);
    unlink(wav.c_str());
    EXPECT_GE(info.frames, 1600 * 800) << "the mix from before the reset is kept";
    EXPECT_LE(info.frames, 1610 * 800);

    EXPECT_EQ(menu.exitCode, 3) << menu.err;
    EXPECT_EQ(Count(menu.err, "zorix: reset"), 0) << menu.err;
    EXPECT_EQ(Count(menu.err, "start-up -> strap warning"), 1) << menu.err;
    unlink(Script(true).c_str());
    unlink(Script(false).c_str());
}

} // namespace
} // namespace home_reset_program_test
