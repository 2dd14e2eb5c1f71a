// Saving as a player meets it: the first mission played to its end saves the game, the next run's
// title offers to continue it and the continued game knows the mission is done; a damaged or cut save
// is reported and a new game starts; a save cut by a power loss leaves the earlier save loadable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tools/lib/save_writer.h"

namespace {

namespace fs = std::filesystem;

// Through the warning pages and the logo; A on the title at 1300 (continue or a new game), then
// the hero runs east to the goal.
std::string InputScript(const char* name, bool runToGoal) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    out << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n";
    out << "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    // east to the goal, opening the door across the way on the run
    if (runToGoal) out << "1700 stick 0 1\n1900 press btn_a\n1902 release btn_a\n2300 stick 0 0\n";
    return path;
}

ProgramRun Play(const std::string& nand, const std::string& input, int frames, const std::string& png) {
    return ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames), "--input",
                           input, "--nand", nand, "--screenshot", png, "--verbose"});
}

// Light green text (the save lines) in the rows (its edges blend into what lies behind: the sky, the
// street).
int GreenText(const Picture& p, u32 y0, u32 y1) {
    int n = 0;
    for (u32 y = y0; y < y1 && y < p.h; ++y)
        for (u32 x = 0; x < p.w; ++x) {
            const u8* c = p.at(x, y);
            n += c[1] > 200 && c[0] > 120 && c[0] < 200 && c[2] > 120 && c[2] < 200;
        }
    return n;
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

TEST(SaveProgram, TheFirstMissionSavesTheNextRunContinuesAndADamagedSaveStartsANewGame) {
    NandFolder nand;
    const std::string toGoal = InputScript("save_goal.txt", true), toTitle = InputScript("save_title.txt", false);

    // 1: an empty memory; the mission ends and the game saves (the next mission follows); the next
    // run's title offers to continue
    ProgramRun r = Play(nand.root, toGoal, 2300, ProgramTempPath("save_next.png"));
    unlink(ProgramTempPath("save_next.png").c_str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
    EXPECT_EQ(nand.Read("prof1/game1.dat").size(), kGameRecordSize);
    EXPECT_EQ(nand.Read("prof1/miss1.dat").size(), kMissionRecordSize);
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);
    const std::string titlePng = ProgramTempPath("save_title.png");
    r = Play(nand.root, toTitle, 1250, titlePng);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture title = ReadPicture(titlePng);
    ASSERT_EQ(title.w, 640u);
    EXPECT_GT(GreenText(title, 325, 350), 200) << "the title offers to continue";

    // 2: the same memory; A continues, and the game shows the mission done
    const std::string gamePng = ProgramTempPath("save_game.png");
    r = Play(nand.root, toTitle, 1750, gamePng);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "title: run -> title: end to load game")) << r.err;
    Picture game = ReadPicture(gamePng);
    ASSERT_EQ(game.w, 640u);
    EXPECT_GT(GreenText(game, 110, 160), 150) << "missions done and lives on the continued game, below its lines";

    // 3: a damaged save (bytes changed, cut short) is reported; A starts a new game
    const std::vector<u8> good = nand.Read("prof1/game1.dat");
    std::vector<u8> altered = good;
    altered[700] ^= 0x5A;
    const std::vector<u8> cut(good.begin(), good.begin() + 900);
    for (const std::vector<u8>* bad : std::vector<const std::vector<u8>*>{&altered, &cut}) {
        SCOPED_TRACE(bad == &cut ? "cut" : "altered");
        nand.Write("prof1/game1.dat", *bad);
        r = Play(nand.root, toTitle, 1400, ProgramTempPath("save_bad.png"));
        unlink(ProgramTempPath("save_bad.png").c_str());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "prof1/game1.dat is damaged") || Has(r.err, "cannot be read whole")) << r.err;
        EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
        EXPECT_EQ(nand.Read("prof1/game1.dat"), *bad) << "the damaged file is left for the player to keep";
    }
    unlink(toGoal.c_str());
    unlink(toTitle.c_str());
}

TEST(SaveProgram, APowerCutInTheMiddleOfASaveLeavesTheEarlierSaveLoadable) {
    NandFolder nand;
    // an earlier save: one mission done, the sample's mission the one to play
    const u32 city = Cinder::Crc32("citymission").Value();
    const std::vector<u8> done = {0, 0, 0, 1}, next = {u8(city >> 24), u8(city >> 16), u8(city >> 8), u8(city)};
    const std::vector<u8> game = SaveWriter_Record(
        SaveWriter_Image({{MissionMgr::kMissionsDoneKey, done}, {MissionMgr::kGameRecordKey, next}}), kGameRecordSize);
    const std::vector<u8> mission = SaveWriter_Record(SaveWriter_Image({}), kMissionRecordSize);
    nand.Write("prof1/game1.dat", game);
    nand.Write("prof1/miss1.dat", mission);
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
    const std::string toGoal = InputScript("cut_goal.txt", true), toTitle = InputScript("cut_title.txt", false);
    for (const char* cut : {"powercut:0", "powercut:1100", "powercut:2143"}) {
        SCOPED_TRACE(cut);
        setenv("ZORIX_NAND_FAULT", cut, 1);
        ProgramRun r = Play(nand.root, toGoal, 4300, ProgramTempPath("cut.png"));
        unsetenv("ZORIX_NAND_FAULT");
        unlink(ProgramTempPath("cut.png").c_str());
        EXPECT_EQ(r.exitCode, -1) << "killed as the power went\n" << r.err;
        EXPECT_EQ(nand.Read("prof1/game1.dat"), game) << "the earlier save is whole";

        const std::string png = ProgramTempPath("cut_after.png");
        r = Play(nand.root, toTitle, 1750, png);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Has(r.err, "damaged")) << r.err;
        EXPECT_TRUE(Has(r.err, "title: run -> title: end to load game")) << r.err;
        Picture p = ReadPicture(png);
        EXPECT_GT(GreenText(p, 110, 160), 150) << "the continued game";
    }
    unlink(toGoal.c_str());
    unlink(toTitle.c_str());
}

} // namespace
