// The program boots the game as the console does: the warning pages (skipped by A), the logo, then
// the title with the test menu. A remote pulled during the logo stops the game until it is back and
// A is pressed; the game goes on where it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/screenshot.h"
#include "tests/support/program_exec.h"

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

struct Picture {
    std::vector<u8> px;
    u32 w = 0, h = 0;
    const u8* at(u32 x, u32 y) const { return &px[(y * w + x) * 4]; }
};

Picture Read(const std::string& png) {
    Picture p;
    std::string err;
    EXPECT_TRUE(Screenshot_ReadPng(png.c_str(), &p.px, &p.w, &p.h, &err)) << err;
    unlink(png.c_str());
    return p;
}

TEST(GameBoot, WarningPageThenAPulledRemoteDuringTheLogoAndBackToTheTitleMenu) {
    const std::string script = TempPath("input.txt");
    std::ofstream(script) << "150 press btn_a\n152 release btn_a\n"  // skips the strap pages
                             "300 press btn_a\n302 release btn_a\n"  // and the Nunchuk page
                             "450 ch0 disconnect\n"                  // during the logo
                             "520 ch0 connect\n"
                             "540 press btn_a\n542 release btn_a\n"; // back where it was
    int code = -1;
    // the first strap page: white, its red band on top
    const std::string page = TempPath("page.png");
    RunGame({"--headless", "--fps", "60", "--frames", "140", "--input", script, "--screenshot", page}, &code);
    EXPECT_EQ(code, 0);
    Picture p = Read(page);
    ASSERT_EQ(p.w, 640u);
    EXPECT_GT(p.at(320, 5)[0], 150);
    EXPECT_LT(p.at(320, 5)[1], 80);
    EXPECT_GT(p.at(600, 400)[1], 240);

    const std::string title = TempPath("title.png");
    const std::string err = RunGame(
        {"--headless", "--fps", "60", "--frames", "1000", "--input", script, "--screenshot", title, "--verbose"}, &code);
    EXPECT_EQ(code, 0) << err;
    const size_t lost = err.find("game: state 19.4 -> 9.0");
    const size_t back = err.find("game: state 9.0 -> 19.4");
    const size_t menu = err.find("-> 25.0");
    EXPECT_NE(lost, std::string::npos) << err;
    EXPECT_NE(back, std::string::npos) << err;
    EXPECT_LT(lost, back);
    EXPECT_NE(menu, std::string::npos) << err;
    EXPECT_LT(back, menu);
    // the title's test menu: the dark red background and the sample disc's entries
    Picture t = Read(title);
    ASSERT_EQ(t.w, 640u);
    EXPECT_NEAR(t.at(600, 400)[0], 64, 4);
    EXPECT_EQ(t.at(600, 400)[1], 0);
    unlink(script.c_str());
}
} // namespace
