// A headless run at a fixed frame rate with the same input script draws the same pictures however the
// machine schedules it: runs side by side, with the software renderer drawing on threads of its own or
// on none, give byte-identical pictures; two runs of the walkthrough through the first mission's save
// write byte-identical save folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"

namespace headless_repeat_program_test {
namespace {
// The boot pages and the title by presses of A, into the first mission with the hero running: the
// pictures are taken along the way, each a chance for the display to lag a frame behind.
std::string Script() {
    std::vector<std::pair<int, std::string>> ev;
    for (int f = 66; f <= 660; f += 6)
        ev.insert(ev.end(), {{f, "press btn_a"}, {f + 2, "release btn_a"}});
    ev.emplace_back(640, "stick 0 1");
    return InputScriptText(ev);
}

constexpr int kShots[] = {150, 400, 620, 680, 700};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder by its path in it, with its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = Bytes(e.path().string());
    return files;
}

// Four runs side by side; each run's pictures, in the order of kShots.
std::vector<std::vector<std::string>> RunsSideBySide(const char* lpThreads, const std::string& script) {
    if (lpThreads)
        setenv("LP_NUM_THREADS", lpThreads, 1);
    else
        unsetenv("LP_NUM_THREADS");
    const std::string tag = lpThreads ? std::string("lp") + lpThreads : "lp";
    std::vector<pid_t> pids;
    std::vector<std::string> errs;
    for (int run = 0; run < 4; ++run) {
        std::vector<std::string> args = {"--headless", "--uncapped", "--fps",   "20",   "--frames",
                                         "700",        "--draw-last", "3",      "--input", script};
        for (int f : kShots)
            args.insert(args.end(), {"--screenshot-at", std::to_string(f) + ":" +
                                                            ProgramTempPath(tag + "_" + std::to_string(run) + "_" +
                                                                            std::to_string(f) + ".png")});
        errs.push_back(ProgramTempPath(tag + "_" + std::to_string(run) + "_stderr.txt"));
        pids.push_back(ProgramStart(args, errs.back()));
    }
    unsetenv("LP_NUM_THREADS");
    std::vector<std::vector<std::string>> pictures;
    for (int run = 0; run < 4; ++run) {
        const ProgramRun r = ProgramWait(pids[size_t(run)], errs[size_t(run)]);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        pictures.emplace_back();
        for (int f : kShots) {
            const std::string png = ProgramTempPath(tag + "_" + std::to_string(run) + "_" + std::to_string(f) + ".png");
            pictures.back().push_back(Bytes(png));
            std::remove(png.c_str());
            EXPECT_FALSE(r.exitCode == 0 && pictures.back().back().empty()) << "frame " << f << " was not written";
        }
    }
    return pictures;
}
} // namespace

TEST(HeadlessRepeat, RunsSideBySideDrawTheSamePicturesWithAnyRendererThreads) {
    const std::string script = ProgramTempPath("repeat_input.txt");
    std::ofstream(script) << Script();
    const char* mine = std::getenv("LP_NUM_THREADS");
    const std::string keep = mine ? mine : "";
    std::vector<std::vector<std::string>> all;
    for (const char* lp : {"0", static_cast<const char*>(nullptr)})
        for (auto& run : RunsSideBySide(lp, script))
            all.push_back(std::move(run));
    if (mine) setenv("LP_NUM_THREADS", keep.c_str(), 1);
    std::remove(script.c_str());
    for (size_t run = 1; run < all.size(); ++run)
        for (size_t shot = 0; shot < std::size(kShots); ++shot)
            EXPECT_TRUE(all[run][shot] == all[0][shot])
                << "run " << run << " (" << (run < 4 ? "no renderer threads" : "the default threads")
                << ") drew frame " << kShots[shot] << " otherwise than the first";
}

// The walkthrough played side by side in two runs past the first mission's end (saved at about frame
// 2390): both save folders hold the same files, byte for byte.
TEST(HeadlessRepeat, TwoRunsOfTheWalkthroughSaveTheSameBytes) {
    const std::string walkthrough = std::string(ZORIX_CONTENT_DIR) + "/walkthrough.txt";
    NandFolder nand[2];
    std::vector<pid_t> pids;
    std::vector<std::string> errs;
    for (int run = 0; run < 2; ++run) {
        errs.push_back(ProgramTempPath("save_repeat_" + std::to_string(run) + "_stderr.txt"));
        pids.push_back(ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "2400", "--draw-last",
                                     "0", "--input", walkthrough, "--nand", nand[run].root},
                                    errs.back()));
    }
    std::map<std::string, std::string> saved[2];
    for (int run = 0; run < 2; ++run) {
        const ProgramRun r = ProgramWait(pids[size_t(run)], errs[size_t(run)]);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        saved[run] = FolderBytes(nand[run].root);
    }
    ASSERT_TRUE(nand[0].Exists("prof1/miss1.dat")) << "the first mission was saved";
    for (const auto& [path, bytes] : saved[0]) {
        const auto other = saved[1].find(path);
        if (other == saved[1].end()) {
            ADD_FAILURE() << path << " is in the first run's folder only";
            continue;
        }
        size_t at = 0;
        while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at])
            ++at;
        EXPECT_TRUE(bytes == other->second) << path << " differs from byte " << at;
    }
    EXPECT_EQ(saved[0].size(), saved[1].size());
}
} // namespace headless_repeat_program_test
