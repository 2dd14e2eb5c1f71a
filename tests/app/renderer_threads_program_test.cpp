// The software renderer draws on the program's main thread: its own drawing threads free fences under
// one another now and then (a rare heap corruption). A user's LP_NUM_THREADS still has them.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/program_run.h"

namespace renderer_threads_program_test {

namespace {
// The names of the running program's threads, as the system lists them.
std::string ThreadNames(pid_t pid) {
    std::string names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string name;
            std::getline(std::ifstream(dir + "/" + e->d_name + "/comm"), name);
            names += name + " ";
        }
        closedir(d);
    }
    return names;
}

// Whether the process has ended (a zombie until it is waited for) or is gone.
bool Ended(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const size_t close = stat.rfind(") ");
    return close == std::string::npos || stat[close + 2] == 'Z';
}

// Runs the program at 60 frames a second for a few seconds: the names of every thread it had.
std::string ThreadsWhileDrawing(const char* lpThreads) {
    if (lpThreads)
        setenv("LP_NUM_THREADS", lpThreads, 1);
    else
        unsetenv("LP_NUM_THREADS");
    const std::string err = ProgramTempPath("threads_stderr.txt");
    const pid_t pid = ProgramStart({"--headless", "--start", "City walk", "--frames", "240"}, err);
    unsetenv("LP_NUM_THREADS");
    std::string names;
    for (int i = 0; i < 1200 && !Ended(pid); ++i) { // at most a minute
        names += ThreadNames(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const ProgramRun r = ProgramWait(pid, err);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(names.find("zorix"), std::string::npos) << "the program's threads were seen";
    return names;
}
} // namespace

TEST(RendererThreads, TheSoftwareRendererDrawsOnTheMainThreadUnlessTheUserAsks) {
    const char* mine = std::getenv("LP_NUM_THREADS");
    const std::string keep = mine ? mine : "";
    EXPECT_EQ(ThreadsWhileDrawing(nullptr).find("llvmpipe"), std::string::npos);
    EXPECT_NE(ThreadsWhileDrawing("2").find("llvmpipe"), std::string::npos) << "the user's setting stays";
    if (mine) setenv("LP_NUM_THREADS", keep.c_str(), 1);
}

} // namespace renderer_threads_program_test
