// HOME pressed while the first mission's end saves the game: the menu is refused and its no-entry
// sign fades in over the saving page. At a fixed frame rate the sign's fade follows the frames, so a
// run whose frames are quick (not drawn) and one whose frames are slow (drawn) show it alike; and the
// refused press does not hold back the next mission's load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace home_ban_program_test {
namespace {

// New game, the first mission run to its goal (north, A at the door); HOME as it saves, B after.
std::string Script(bool home) {
    std::vector<std::pair<int, std::string>> ev = {
        {150, "press btn_a"},  {152, "release btn_a"},  {300, "press btn_a"},  {302, "release btn_a"},
        {1270, "press btn_a"}, {1272, "release btn_a"}, {1300, "press btn_a"}, {1302, "release btn_a"},
        {1700, "stick 0 1"},   {1900, "press btn_a"},   {1902, "release btn_a"}, {2068, "stick 0 0"},
        {2170, "press btn_b"}, {2172, "release btn_b"}};
    if (home) ev.insert(ev.end(), {{2150, "press btn_home"}, {2152, "release btn_home"}});
    return InputScriptText(ev);
}

constexpr int kFading = 2160;  // the sign half faded in
constexpr int kLoading = 2200; // the next mission loading (the sign's fade would last to 2240)
constexpr int kLast = 2400;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sign's red ring at the upper left: its mean red over the black page, 0 to 255.
double SignRed(const Picture& p) {
    double sum = 0;
    int n = 0;
    for (u32 y = 45; y < 100; ++y)
        for (u32 x = 60; x < 115; ++x) {
            const u8* c = p.at(x, y);
            if (int(c[0]) > int(c[1]) + 20) sum += c[0];
            ++n;
        }
    return n ? sum / n : 0;
}

struct BanRun {
    BanRun(const char* t, bool h, int d) : tag(t), home(h), drawLast(d) {}
    std::string tag;
    bool home;
    int drawLast;
    pid_t pid = 0;
    ProgramRun result;
    std::string Shot(int frame) const { return ProgramTempPath(tag + "_" + std::to_string(frame) + ".png"); }
    std::string Input() const { return ProgramTempPath(tag + "_input.txt"); }
};

TEST(HomeBanProgram, ARefusedHomeDuringTheSaveFadesByFramesAndDoesNotHoldTheLoad) {
    std::vector<BanRun> runs = {{"ban_quick", true, 3}, {"ban_slow", true, 500}, {"ban_none", false, 3}};
    for (BanRun& r : runs) {
        std::ofstream(r.Input()) << Script(r.home);
        std::filesystem::remove_all(ProgramTempPath(r.tag + "_nand"));
        std::filesystem::create_directories(ProgramTempPath(r.tag + "_nand"));
        r.pid = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kLast),
                              "--draw-last", std::to_string(r.drawLast), "--input", r.Input(), "--nand",
                              ProgramTempPath(r.tag + "_nand"), "--verbose", "--screenshot-at",
                              std::to_string(kFading) + ":" + r.Shot(kFading), "--screenshot-at",
                              std::to_string(kLoading) + ":" + r.Shot(kLoading)},
                             ProgramTempPath(r.tag + "_stderr.txt"));
    }
    for (BanRun& r : runs) {
        r.result = ProgramWait(r.pid, ProgramTempPath(r.tag + "_stderr.txt"));
        ASSERT_EQ(r.result.exitCode, 0) << r.tag << "\n" << r.result.err;
        EXPECT_NE(r.result.err.find("mission: 9fc10925 is made"), std::string::npos)
            << r.tag << ": the second mission loads\n" << r.result.err;
    }
    const Picture quick = ReadPicture(runs[0].Shot(kFading)), slow = ReadPicture(runs[1].Shot(kFading));
    ASSERT_EQ(quick.w, 640u);
    ASSERT_EQ(slow.w, 640u);
    EXPECT_GT(SignRed(quick), 5.0) << "the sign shows as the game saves";
    EXPECT_NEAR(SignRed(quick), SignRed(slow), 1.0) << "quick and slow frames show the sign's fade alike";
    EXPECT_EQ(SignRed(ReadPicture(runs[2].Shot(kFading))), 0.0) << "no sign without HOME";
    EXPECT_EQ(Bytes(runs[0].Shot(kLoading)), Bytes(runs[2].Shot(kLoading)))
        << "the load, as it begins, ends the sign: the page is the one a run without HOME shows";
    for (const BanRun& r : runs) {
        std::filesystem::remove_all(ProgramTempPath(r.tag + "_nand"));
        for (int f : {kFading, kLoading})
            std::remove(r.Shot(f).c_str());
        std::remove(r.Input().c_str());
    }
}

} // namespace
} // namespace home_ban_program_test
