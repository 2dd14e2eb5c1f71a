// `make run` without a display: the headless run plays the sample disc's demo through the pages and
// the title into the first mission, and its screenshot shows the hero running in the city, with the
// trees and the lamps' halos beyond the street.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"

namespace make_run_program_test {

namespace {
TEST(MakeRun, TheHeadlessRunShowsTheHeroInTheCity) {
    const std::string program = ZORIX_PROGRAM;
    const std::string build = program.substr(0, program.rfind('/'));
    const std::string runGame = std::string(ZORIX_CONTENT_DIR) + "/../scripts/run-game";
    const std::string png = ProgramTempPath("make_run.png");
    const std::string errPath = ProgramTempPath("make_run_stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        execl(runGame.c_str(), runGame.c_str(), build.c_str(), "--screenshot", png.c_str(), (char*)nullptr);
        _exit(127);
    }
    const ProgramRun r = ProgramWait(pid, errPath);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string why;
    const Picture p = ReadPicture(png, &why);
    ASSERT_EQ(p.w, 640u) << why;
    EXPECT_GT(p.Share(280, 200, 360, 320, IsShirt), 0.02f) << "the hero in the middle";
    EXPECT_GT(p.Share(0, 320, 640, 480, IsCityGround), 0.5f) << "the city's ground";
    // beyond the street, to the right: the trees' leaves and the lamps' halos
    EXPECT_GT(p.Share(320, 0, 640, 240, [](int r, int g, int b) { return g > 150 && g > r + 40 && g > b + 40; }),
              0.015f)
        << "trees";
    EXPECT_GT(p.Share(320, 0, 640, 240, [](int r, int g, int b) { return r > 220 && g > 190 && b > 120; }), 0.001f)
        << "halos";
}
} // namespace

} // namespace make_run_program_test
