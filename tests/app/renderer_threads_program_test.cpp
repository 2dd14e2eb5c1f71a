// The software renderer draws with threads of its own, one per core the program may run on (at most
// 4), none on a single core; a user's LP_NUM_THREADS, 0 too, still chooses.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/support/program_run.h"

namespace renderer_threads_program_test {

namespace {
// The names of the running program's threads, as the system lists them.
void AddThreadNames(pid_t pid, std::set<std::string>* names) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string name;
            std::getline(std::ifstream(dir + "/" + e->d_name + "/comm"), name);
            names->insert(name);
        }
        closedir(d);
    }
}

// Whether the process has ended (a zombie until it is waited for) or is gone.
bool Ended(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const size_t close = stat.rfind(") ");
    return close == std::string::npos || stat[close + 2] == 'Z';
}

int Cores(const cpu_set_t& set) {
    return CPU_COUNT(&set);
}

// Runs the program at 60 frames a second for a few seconds on the given cores: how many of the
// software renderer's drawing threads (llvmpipe-N) it had.
int RendererThreads(const char* lpThreads, const cpu_set_t& cores) {
    if (lpThreads)
        setenv("LP_NUM_THREADS", lpThreads, 1);
    else
        unsetenv("LP_NUM_THREADS");
    cpu_set_t mine;
    EXPECT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0); // the program inherits it
    const std::string err = ProgramTempPath("threads_stderr.txt");
    const pid_t pid = ProgramStart({"--headless", "--start", "City walk", "--frames", "240"}, err);
    sched_setaffinity(0, sizeof mine, &mine);
    unsetenv("LP_NUM_THREADS");
    std::set<std::string> names;
    for (int i = 0; i < 1200 && !Ended(pid); ++i) { // at most a minute
        AddThreadNames(pid, &names);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const ProgramRun r = ProgramWait(pid, err);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(names.count("zorix")) << "the program's threads were seen";
    return (int)std::count_if(names.begin(), names.end(),
                              [](const std::string& n) { return n.rfind("llvmpipe-", 0) == 0; });
}
} // namespace

TEST(RendererThreads, OnePerCoreTheProgramMayRunOnAtMostFourUnlessTheUserChooses) {
    const char* mine = std::getenv("LP_NUM_THREADS");
    const std::string keep = mine ? mine : "";
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    const int cores = Cores(all);
    const struct {
        const char* lpThreads;
        const cpu_set_t* cores;
        int threads;
    } cases[] = {
        {nullptr, &all, cores > 1 ? std::min(cores, 4) : 0},
        {nullptr, &one, 0}, // the main thread draws
        {"0", &all, 0},     // the user's choices stay
        {"2", &one, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LP_NUM_THREADS ") + (c.lpThreads ? c.lpThreads : "unset") + ", " +
                     std::to_string(Cores(*c.cores)) + " cores");
        EXPECT_EQ(RendererThreads(c.lpThreads, *c.cores), c.threads);
    }
    if (mine) setenv("LP_NUM_THREADS", keep.c_str(), 1);
}

} // namespace renderer_threads_program_test
