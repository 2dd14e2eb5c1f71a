// A first run on a fresh machine: its cache folder holds no program cache, draw list or texture list,
// and the start takes the lists the build made for the sample disc (gx-lists beside the program), so
// that its first frames already hold every mission's. The demo drawn, and the whole walkthrough played,
// then build no program, and meet no combination of program and drawing state and no large texture,
// beyond what those lists hold: the lists in the cache folder are left as they came. The start does not
// wait for them: another process draws them beside the game, and leaves nothing behind. The demo's
// last picture, as `make run` makes it, is the README's (docs/screenshot.png).
#include <gtest/gtest.h>

#include <cstring>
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

// What a first run in a new cache folder leaves there, the lists' bytes in `names` order, and its
// error output; TMPDIR is `tmp`.
struct FirstRun {
    std::vector<std::vector<char>> lists;
    std::string err;
};
const char* const kNames[] = {"gx-programs", "gx-draws", "gx-textures"};

FirstRun RunFirst(const std::string& name, std::vector<std::string> args, const std::string& tmp) {
    const std::string cache = TestCacheHome() + "/first_run_" + name;
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    const std::string errPath = ProgramTempPath("first_run_stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        ExecProgramChild(args, errPath);
    }
    const ProgramRun r = ProgramWait(pid, errPath);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("GX: draw list"), std::string::npos) << "no list refused: " << r.err;
    EXPECT_EQ(r.err.find("GX: program cache"), std::string::npos) << "no list refused: " << r.err;
    FirstRun run{{}, r.err};
    for (const char* n : kNames)
        run.lists.push_back(Bytes(cache + "/zorix/" + n));
    std::filesystem::remove_all(cache);
    return run;
}

TEST(GxListsProgram, AFirstRunInAnEmptyCacheFolderDrawsEveryMissionFromTheListsTheBuildMade) {
    const std::string program = ZORIX_PROGRAM;
    const std::string build = program.substr(0, program.rfind('/'));
    const std::string lists = build + "/gx-lists";
#if ZORIX_ASAN || ZORIX_TSAN
    if (!std::filesystem::exists(lists)) GTEST_SKIP() << "a sanitizer build makes no lists";
#endif
    for (const char* name : kNames)
        ASSERT_TRUE(std::filesystem::is_regular_file(lists + "/" + name)) << "the build made " << name;
    const std::string tmp = TestCacheHome() + "/first_run_tmp";
    std::filesystem::create_directories(tmp);

    // its first frames: the start leaves the lists to another process and builds none of them itself
    const FirstRun early = RunFirst("early", {"--headless", "--fps", "60", "--uncapped", "--frames", "30", "--input",
                                              build + "/disc/demo.txt", "--frame-stats", "--verbose"}, tmp);
    EXPECT_NE(early.err.find("zorix: graphics: the draw list is drawn ahead by process"), std::string::npos)
        << early.err;
    EXPECT_NE(early.err.find("GX: the start built 0 programs and drew 0 listed combinations"), std::string::npos)
        << early.err;
    // the demo drawn, every frame (--frame-stats: not only the last ones)
    const std::string shot = ProgramTempPath("demo.png");
    const FirstRun demo = RunFirst("demo",
                                   {"--headless", "--fps", "60", "--uncapped", "--frames", "1600", "--input",
                                    build + "/disc/demo.txt", "--frame-stats", "--screenshot", shot},
                                   tmp);
    // its last picture is the README's: `make run` makes it (build/default/screenshot.png), to copy to docs/
    std::vector<u8> readme, made;
    u32 w = 0, h = 0, mw = 0, mh = 0;
    std::string error;
    ASSERT_TRUE(Screenshot_ReadPng(ZORIX_CONTENT_DIR "/../docs/screenshot.png", &readme, &w, &h, &error))
        << error;
    ASSERT_TRUE(Screenshot_ReadPng(shot.c_str(), &made, &mw, &mh, &error)) << error << "\n" << demo.err;
    unlink(shot.c_str());
    size_t differ = 0;
    for (size_t i = 0; i + 3 < made.size() && i + 3 < readme.size(); i += 4)
        differ += std::memcmp(&made[i], &readme[i], 3) != 0;
    EXPECT_TRUE(mw == w && mh == h && differ == 0) << "docs/screenshot.png is not the demo's picture ("
                                                   << differ << " pixels differ): copy the one `make run` "
                                                   << "writes to build/default/screenshot.png";
    // every mission: the walkthrough played whole, not drawn (what a run meets is listed all the same)
    const FirstRun whole = RunFirst("whole", {"--headless", "--fps", "60", "--uncapped", "--frames", "12000",
                                              "--draw-last", "0", "--input", ZORIX_CONTENT_DIR "/walkthrough.txt"},
                                    tmp);
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const std::vector<char> shipped = Bytes(lists + "/" + kNames[i]);
        EXPECT_FALSE(shipped.empty()) << kNames[i];
        EXPECT_EQ(early.lists[i], shipped) << kNames[i] << ": the start did not take the build's list";
        EXPECT_EQ(demo.lists[i], shipped) << kNames[i] << ": the demo met what the build's list does not hold";
        EXPECT_EQ(whole.lists[i], shipped) << kNames[i] << ": a mission met what the build's list does not hold";
    }
    // the drawing-ahead process removed its copy of the list, ended by the run's end or done
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp))
        if (e.path().filename().string().rfind("zorix-gx-ahead-", 0) == 0) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
    std::filesystem::remove_all(tmp);
}
} // namespace

} // namespace gx_lists_program_test
