// The program in a window under an X server of the test's own, played with X's own key and mouse
// events as a player's hands give them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_exec.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb.h"

namespace app_window_input_test {

// A run of the program in the server's window; the hands act until done says the run has shown
// what the test waits for (or the time is up), then the power button ends the run.
struct WindowRun {
    std::string log;
    bool done = false;
    int exitCode = -1;
};

class ProgramWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!Xvfb_Start(&mServer, &why)) GTEST_SKIP() << why;
        mHands = std::make_unique<XHands>(mServer.display);
        if (!mHands->Ok()) GTEST_SKIP() << "the X server's XTest extension cannot be reached (libXtst)";
        std::ofstream(mConfig) << "# no settings\n";
    }
    void TearDown() override {
        mHands.reset();
        Xvfb_Stop(&mServer);
        std::filesystem::remove_all(mNand);
        std::filesystem::remove(mConfig);
    }
    WindowRun Run(std::vector<std::string> args, const std::function<bool(const std::string& log)>& step,
                  int seconds = 150) {
        WindowRun r;
        const std::string errPath = ProgramTempPath("window_input_stderr.txt");
        args.insert(args.end(), {"--verbose", "--nand", mNand, "--config", mConfig});
        const pid_t pid = ProgramStartInWindow(mServer.display, args, errPath);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!r.done && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            r.done = step(ReadText(errPath));
        }
        kill(pid, SIGINT);
        const ProgramRun run = ProgramWait(pid, errPath);
        r.exitCode = run.exitCode;
        r.log = run.err;
        return r;
    }
    static bool Has(const std::string& log, const char* what) { return log.find(what) != std::string::npos; }
    static std::string Tail(const std::string& log) {
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }

    XvfbServer mServer;
    std::unique_ptr<XHands> mHands;
    std::string mNand = ProgramTempPath("window_input_nand");
    std::string mConfig = ProgramTempPath("window_input_settings.cfg");
};

// A new player's hand leaves the mouse in the middle of the window, where the title menu's Options
// line comes: it moves a little there on the warning pages and the title, then rests, and Enter,
// again and again, starts a new game (the title menu's first line). The menu opens under a pointer
// that has not moved onto any of its lines, whether the mouse moved a moment ago (the pointer still
// on the screen) or seconds ago.
TEST_F(ProgramWindow, EnterAloneStartsANewGameWithTheMouseRestingOverTheWindow) {
    const struct {
        const char* what;
        int titleMoves;  // steps of a little move on the title, before the Enters
        int restSeconds; // then still for this long before the first Enter on the title
    } cases[] = {
        {"moved on the title a moment before Enter", 2, 0},
        // 3 seconds' worth of frames (180) at 15 frames a second or more: a slow software renderer
        // on a busy machine
        {"moved on the pages, still for seconds", 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mHands->MoveMouse(5, 5); // beside the window, which opens in the middle of the screen
        int moves = 0, onTitle = 0, titleSteps = 0;
        std::chrono::steady_clock::time_point rested;
        WindowRun r = Run({"--frames", "100000"}, [&](const std::string& log) {
            if (Has(log, "title: end to new game")) return true;
            if (!Has(log, "-> strap warning")) return false;
            if (!Has(log, "-> title: run")) {
                // the hand moves on the pages and taps Enter
                mHands->MoveMouse(640 - (++moves % 2) * 4, 512);
                mHands->Tap("Return");
                rested = std::chrono::steady_clock::now();
                return false;
            }
            if (titleSteps < c.titleMoves) {
                // a little move over the middle of the picture while the title shows its prompt
                mHands->MoveMouse(640 - (++moves % 2) * 4, 512);
                ++titleSteps;
                rested = std::chrono::steady_clock::now();
                return false;
            }
            if (std::chrono::steady_clock::now() - rested < std::chrono::seconds(c.restSeconds)) return false;
            ++onTitle;
            mHands->Tap("Return");
            return false;
        });
        EXPECT_TRUE(r.done) << "no new game after pressing Enter for the whole run:\n" << Tail(r.log);
        // one opens the title menu, the next takes its first line (one more may fall in its fading in)
        EXPECT_LE(onTitle, 3) << "Enters on the title before the new game";
        EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
        std::filesystem::remove_all(mNand);
    }
}

// Full screen from the command line, then F11 and Alt+Enter switch between it and the window.
TEST_F(ProgramWindow, FullScreenByTheOptionAndByTheKeys) {
    int step = 0;
    WindowRun r = Run({"--fullscreen", "--frames", "100000"}, [&](const std::string& log) {
        if (step == 0 && Has(log, "video: window") && Has(log, ", full screen")) {
            mHands->Tap("F11");
            step = 1;
        } else if (step == 1 && Has(log, "video: in a window")) {
            mHands->Key("Alt_L", true);
            mHands->Tap("Return");
            mHands->Key("Alt_L", false);
            step = 2;
        } else if (step == 2 && Has(log, "video: full screen\n")) {
            return true;
        }
        return false;
    }, 60);
    EXPECT_TRUE(r.done) << "reached step " << step << ":\n" << Tail(r.log);
    EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
}
} // namespace app_window_input_test
