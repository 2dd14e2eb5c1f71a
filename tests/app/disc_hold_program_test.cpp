// The program leaves promptly while the disc holds its reads: after its frames, on Ctrl+C or
// SIGTERM, and while it shows the disc-error screen for a file the host cannot read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/app/screenshot.h"
#include "tests/support/program_exec.h"

namespace {
namespace fs = std::filesystem;
using std::chrono::seconds;

// A run of the program, its standard error kept in a file. The limits are generous (the sanitizer
// build is several times slower); a run that outlives them is killed and counts as a hang.
class ProgramProcess {
  public:
    // With asUser, the program runs as that user (when the test runs as the superuser).
    ProgramProcess(std::vector<std::string> args, uid_t asUser = 0, const std::string& home = "") {
        mErrPath = TempDir() + "/stderr.txt";
        mPid = fork();
        if (mPid == 0) {
            if (!home.empty()) {
                // its XDG folders too: the test process's own are closed to another user
                setenv("HOME", home.c_str(), 1);
                setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
                setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
                setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
                setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
            }
            if (asUser && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0))
                _exit(126);
            ExecProgramChild(args, mErrPath);
        }
    }
    ~ProgramProcess() {
        if (mPid > 0 && !mEnded) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    // A folder of this run's own, removed with it.
    const std::string& TempDir() {
        if (mDir.empty()) {
            std::string t = (fs::temp_directory_path() / "zorix-run-XXXXXX").string();
            if (mkdtemp(t.data())) mDir = t;
            chmod(mDir.c_str(), 0777); // the program may run as another user
        }
        return mDir;
    }

    void Signal(int sig) { kill(mPid, sig); }

    // Waits until the program catches `sig` (its handler is in place): on a busy machine the
    // program may not have got that far when a fixed delay is up.
    bool Catches(int sig, seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits for the program to leave; false (and the program is killed) past the limit.
    bool Ended(seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(mPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mEnded = true;
        mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        mTermSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
    }
    int ExitCode() const { return mExitCode; }
    int TermSignal() const { return mTermSignal; }
    std::string Err() const {
        std::ifstream in(mErrPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string mDir, mErrPath;
    pid_t mPid = -1;
    bool mEnded = false;
    int mExitCode = -1;
    int mTermSignal = 0;
};

constexpr seconds kLimit{90};

// The lines of the text that hold both (the program's own reports name the file; a library's do not).
size_t LinesWith(const std::string& text, const std::string& what, const std::string& andWhat) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(what) != std::string::npos && line.find(andWhat) != std::string::npos;
    return n;
}

// The frame limit falls inside the stall: power-off ends the held reads.
TEST(DiscHold, PowerOffAfterTheFramesEndsAStalledRead) {
    ProgramProcess run({"--headless", "--start", "City walk", "--disc-stall", "100:300", "--frames", "150"});
    ASSERT_TRUE(run.Ended(kLimit)) << "the program hung\n" << run.Err();
    EXPECT_EQ(run.ExitCode(), 0) << run.Err();
}

// Ctrl+C and SIGTERM leave during a stall: one from the first frame on, which holds the start-up's
// reads, and one that holds the walk's.
TEST(DiscHold, SignalsLeaveDuringAStall) {
    const struct {
        const char* stall;
        seconds after;
        int signal;
    } cases[] = {
        {"1:1000000", seconds(2), SIGINT},
        {"1:1000000", seconds(2), SIGTERM},
        {"100:1000000", seconds(6), SIGINT},
        {"100:1000000", seconds(6), SIGTERM},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.stall) + " signal " + std::to_string(tc.signal));
        ProgramProcess run({"--headless", "--start", "City walk", "--fps", "60", "--disc-stall", tc.stall});
        ASSERT_TRUE(run.Catches(tc.signal, kLimit)) << "the program never set up its signals\n" << run.Err();
        std::this_thread::sleep_for(tc.after);
        run.Signal(tc.signal);
        ASSERT_TRUE(run.Ended(kLimit)) << "the program hung\n" << run.Err();
        EXPECT_EQ(run.ExitCode(), 0) << "ended by signal " << run.TermSignal() << "\n" << run.Err();
    }
}

// A copy of the sample disc that any user can read, in a folder any user can write; removed with
// the object.
class DiscCopy {
  public:
    DiscCopy() {
        std::string t = (fs::temp_directory_path() / "zorix-disc-XXXXXX").string();
        if (!mkdtemp(t.data())) return;
        mDir = t;
        chmod(mDir.c_str(), 0777);
        fs::copy(fs::path(ZORIX_PROGRAM).parent_path() / "disc", Root(), fs::copy_options::recursive);
        chmod(Root().c_str(), 0755);
        for (const auto& e : fs::recursive_directory_iterator(Root()))
            chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    }
    ~DiscCopy() {
        std::error_code ec;
        if (!mDir.empty()) fs::remove_all(mDir, ec);
    }
    const std::string& Dir() const { return mDir; }
    std::string Root() const { return mDir + "/disc"; }

  private:
    std::string mDir;
};

// A streamed file without read permission: the game shows its disc-error screen, the host error is
// reported once, and the frame limit still ends the run.
TEST(DiscHold, AnUnreadableFileShowsTheDiscErrorAndTheRunEnds) {
    DiscCopy copy;
    ASSERT_FALSE(copy.Dir().empty());
    const std::string spoilt = copy.Root() + "/worlds/city/city_m.wii";
    ASSERT_EQ(chmod(spoilt.c_str(), 0), 0);
    const uid_t nobody = 65534; // the superuser reads any file: the program runs as nobody then
    const std::string png = copy.Dir() + "/shot.png";
    ProgramProcess run(
        {"--disc", copy.Root(), "--headless", "--start", "City walk", "--frames", "200", "--screenshot", png},
        nobody, copy.Dir());
    ASSERT_TRUE(run.Ended(kLimit)) << "the program hung\n" << run.Err().substr(0, 2000);
    if (run.ExitCode() == 126 || run.ExitCode() == 127)
        GTEST_SKIP() << "the program cannot run as nobody here";
    const std::string err = run.Err();
    EXPECT_EQ(run.ExitCode(), 0) << err.substr(0, 2000);
    EXPECT_EQ(LinesWith(err, spoilt, "Permission denied"), 1u) << err.substr(0, 2000);
    EXPECT_NE(err.find(spoilt), std::string::npos) << err.substr(0, 2000);

    // The disc-error screen: light text on black, and none of the walk's boxes.
    std::vector<u8> px;
    u32 w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(Screenshot_ReadPng(png.c_str(), &px, &w, &h, &why)) << why;
    int light = 0, box = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        light += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200;
        box += std::abs(px[i] - 200) < 12 && std::abs(px[i + 1] - 180) < 12 && std::abs(px[i + 2] - 150) < 12;
    }
    EXPECT_GT(light, 300);
    EXPECT_EQ(box, 0);
}
} // namespace
