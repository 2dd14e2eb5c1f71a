// The process that draws the graphics lists ahead beside the game (host/app/gx_lists.h): it shows
// under the game's name, the game collects its exit whether it ends by itself or is killed alone, and
// its copy of the draw list goes with it, a SIGKILL too.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_cache_home.h"

namespace gx_lists_helper_program_test {

namespace {
bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Gone from the process table: ended and its exit collected (a zombie stays listed).
bool Reaped(pid_t pid) {
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

std::string Name(pid_t pid) {
    std::string comm = ReadText("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The drawing-ahead folders in the temporary folder, and whether one holds the copy of the list.
std::vector<std::string> CopyFolders(const std::string& tmp, bool* copy = nullptr) {
    std::vector<std::string> found;
    if (copy) *copy = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tmp, ec))
        if (e.path().filename().string().rfind("zorix-gx-ahead-", 0) == 0) {
            found.push_back(e.path().string());
            if (copy && std::filesystem::exists(e.path() / "gx-draws")) *copy = true;
        }
    return found;
}

// A game left running headless in a new cache folder (so that it starts with the build's lists and
// draws them ahead), its temporary folder `tmp`; the drawing-ahead process's pid from its --verbose line.
struct Game {
    // (Mesa's shader cache is new too, in the new cache folder: the drawing ahead takes seconds)
    explicit Game(const std::string& name) {
        cache = TestCacheHome() + "/helper_" + name;
        tmp = cache + "/tmp";
        std::filesystem::remove_all(cache);
        std::filesystem::create_directories(tmp);
        errPath = ProgramTempPath("helper_" + name + ".txt");
        pid = fork();
        if (pid == 0) {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<std::string> args = {"--headless", "--fps", "60", "--verbose"};
            ExecProgramChild(args, errPath);
        }
        const std::string line = "drawn ahead by process ";
        WaitFor([&] { return ReadText(errPath).find(line) != std::string::npos; }, 60);
        const std::string err = ReadText(errPath);
        const size_t at = err.find(line);
        if (at != std::string::npos) helper = std::atoi(err.c_str() + at + line.size());
    }
    // ends the game as Ctrl+C does: its exit code
    int End() {
        kill(pid, SIGTERM);
        const ProgramRun r = ProgramWait(pid, errPath);
        std::filesystem::remove_all(cache);
        return r.exitCode;
    }
    std::string cache, tmp, errPath;
    pid_t pid = 0, helper = 0;
};

bool ListsBuilt() {
    const std::string program = ZORIX_PROGRAM;
    return std::filesystem::is_regular_file(program.substr(0, program.rfind('/')) + "/gx-lists/gx-draws");
}
} // namespace

TEST(GxListsHelperProgram, KilledAloneItIsCollectedAndLeavesNoCopyOfTheList) {
    if (!ListsBuilt()) GTEST_SKIP() << "a sanitizer build makes no lists";
    Game game("killed");
    ASSERT_GT(game.helper, 0) << "no drawing-ahead process";
    bool copy = false;
    ASSERT_TRUE(WaitFor([&] { return (CopyFolders(game.tmp, &copy), copy) || Reaped(game.helper); }, 30));
    ASSERT_TRUE(copy) << "the process ended before its copy was seen";
    EXPECT_EQ(Name(game.helper), Name(game.pid)) << "shown under the game's name";
    EXPECT_NE(Name(game.helper), "exe");
    kill(game.helper, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return Reaped(game.helper); }, 10)) << "left a zombie";
    EXPECT_TRUE(WaitFor([&] { return CopyFolders(game.tmp).empty(); }, 5)) << CopyFolders(game.tmp).front();
    EXPECT_EQ(game.End(), 0);
}

TEST(GxListsHelperProgram, EndedByItselfItIsCollectedWhileTheGameRunsOn) {
    if (!ListsBuilt()) GTEST_SKIP() << "a sanitizer build makes no lists";
    Game game("done");
    ASSERT_GT(game.helper, 0) << "no drawing-ahead process";
    EXPECT_TRUE(WaitFor([&] { return Reaped(game.helper); }, 120)) << "left a zombie";
    EXPECT_TRUE(CopyFolders(game.tmp).empty());
    EXPECT_EQ(game.End(), 0);
}

} // namespace gx_lists_helper_program_test
