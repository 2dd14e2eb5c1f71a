// The program itself: headless (and, where Xvfb is installed, in a window) it configures the
// video, shows cleared frames, leaves after --frames and writes the screenshot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/screenshot.h"

namespace {
struct Result {
    int exitCode = -1;
    std::string err;
};

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zorix_" + std::to_string(getpid()) + "_" + name;
}

Result RunProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
    Result r;
    std::string errPath = TempPath("stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZORIX_PROGRAM));
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ZORIX_PROGRAM, argv.data());
        _exit(127);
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

TEST(Program, HeadlessRunWritesTheLastFrameAsPng) {
    struct Case {
        bool wide;
        u32 w, h;
    };
    for (Case c : {Case{false, 640, 480}, Case{true, 854, 480}}) {
        std::string png = TempPath(c.wide ? "wide.png" : "out.png");
        unlink(png.c_str());
        std::vector<std::string> args = {"--headless", "--frames", "3", "--screenshot", png};
        if (c.wide) args.push_back("--wide");
        Result r = RunProgram(args, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("video: headless"), std::string::npos) << r.err;
        ExpectBlackPng(png, c.w, c.h);
        unlink(png.c_str());
    }
}

TEST(Program, SampleDiscBootsToTheTestMenu) {
    std::string png = TempPath("menu.png");
    unlink(png.c_str());
    Result r = RunProgram({"--headless", "--frames", "60", "--screenshot", png}, {});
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
    unlink(png.c_str());
}

TEST(Program, InputScriptStartsTheMenuEntry) {
    // the sample disc's menu has one entry: down twice comes back round to it, A starts it
    const std::string script = TempPath("menu_input.txt");
    std::ofstream(script) << "# the test menu\n150 press btn_down\n152 release btn_down\n154 press btn_down\n"
                             "156 release btn_down\n158 press btn_a\n160 release btn_a\n";
    Result r = RunProgram({"--headless", "--fps", "60", "--frames", "240", "--input", script}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("City walk: loading"), std::string::npos) << r.err;
    Result idle = RunProgram({"--headless", "--fps", "60", "--frames", "240"}, {});
    EXPECT_EQ(idle.err.find("City walk: loading"), std::string::npos) << idle.err;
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

TEST(Program, CityWalkDrawsTheCellsBoxes) {
    std::string png = TempPath("walk.png");
    unlink(png.c_str());
    Result r = RunProgram({"--headless", "--start", "City walk", "--frames", "200", "--screenshot", png}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("City walk: walking"), std::string::npos) << r.err;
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

std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = dir + "/Xvfb";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

TEST(Program, WindowRunUnderXvfb) {
    std::string xvfb = FindXvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
              "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        display += ch;
    close(fds[0]);
    if (display.empty()) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        GTEST_SKIP() << "Xvfb did not start";
    }
    std::string png = TempPath("window.png");
    unlink(png.c_str());
    Result r = RunProgram({"--frames", "3", "--screenshot", png},
                          {"DISPLAY=:" + display, "WAYLAND_DISPLAY=", "LIBGL_ALWAYS_SOFTWARE=1"});
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("video: window"), std::string::npos) << r.err;
    ExpectBlackPng(png, 640, 480);
    unlink(png.c_str());
}
} // namespace
