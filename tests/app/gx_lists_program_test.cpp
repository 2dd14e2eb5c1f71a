// A first run on a fresh machine: its cache folder holds no program cache, draw list or texture list,
// and the start takes the lists the build made for the sample disc (gx-lists beside the program), so
// that its first frames already hold the whole demo's. The demo then builds no program, and meets no
// combination of program and drawing state and no large texture, beyond what those lists hold: the
// lists in the cache folder are left as they came.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_exec.h"
#include "tests/support/program_run.h"
#include "tests/support/test_cache_home.h"

namespace gx_lists_program_test {

namespace {
std::vector<char> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(GxListsProgram, AFirstRunInAnEmptyCacheFolderDrawsTheDemoFromTheListsTheBuildMade) {
    const std::string program = ZORIX_PROGRAM;
    const std::string build = program.substr(0, program.rfind('/'));
    const std::string lists = build + "/gx-lists";
#if ZORIX_ASAN || ZORIX_TSAN
    if (!std::filesystem::exists(lists)) GTEST_SKIP() << "a sanitizer build makes no lists";
#endif
    const char* names[] = {"gx-programs", "gx-draws", "gx-textures"};
    for (const char* name : names)
        ASSERT_TRUE(std::filesystem::is_regular_file(lists + "/" + name)) << "the build made " << name;

    // a first run of the demo in a new cache folder, to frame `frames`: what the cache folder holds then
    auto firstRun = [&](int frames) {
        const std::string cache = TestCacheHome() + "/first_run_" + std::to_string(frames);
        std::filesystem::remove_all(cache);
        std::filesystem::create_directories(cache);
        const std::string errPath = ProgramTempPath("first_run_stderr.txt");
        // every frame drawn (--frame-stats: not only the last ones)
        std::vector<std::string> args = {"--headless", "--fps", "60", "--uncapped", "--frames", std::to_string(frames),
                                         "--input", build + "/disc/demo.txt", "--frame-stats"};
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            ExecProgramChild(args, errPath);
        }
        const ProgramRun r = ProgramWait(pid, errPath);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("GX:"), std::string::npos) << "no list refused: " << r.err;
        std::vector<std::vector<char>> kept;
        for (const char* name : names)
            kept.push_back(Bytes(cache + "/zorix/" + name));
        std::filesystem::remove_all(cache);
        return kept;
    };
    // its first frames already have the whole route's lists: the start took them
    const std::vector<std::vector<char>> early = firstRun(30);
    // and the whole demo meets nothing beyond them
    const std::vector<std::vector<char>> whole = firstRun(1600);
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::vector<char> shipped = Bytes(lists + "/" + names[i]);
        EXPECT_FALSE(shipped.empty()) << names[i];
        EXPECT_EQ(early[i], shipped) << names[i] << ": the start did not take the build's list";
        EXPECT_EQ(whole[i], shipped) << names[i] << ": the demo met what the build's list does not hold";
    }
}
} // namespace

} // namespace gx_lists_program_test
