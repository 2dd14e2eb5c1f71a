// What a game's world leaves behind when it ends, as a player meets it, on a sample disc changed two ways:
// the street's door is held by an object lock while it is open, and the first mission turns the game's
// auto-save off once the hero goes back west of the start. A player starts a new game, turns back west,
// quits to the title, then starts a new game again and plays the first mission to its end, opening the door
// on the way: the door's lock is let go as the mission ends, and the mission's end is saved (the earlier
// game's script does not leave auto-save off for the next game).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/persistence_mgr.h"
#include "tests/support/changed_sample_disc.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tools/lib/sample_disc.h"

namespace world_end_program_test {

namespace {

namespace fs = std::filesystem;

const std::string& ChangedDisc() {
    static const std::string dir = [] {
        const std::string disc = ProgramTempPath("world_end_disc");
        std::string error;
        const bool built = SampleDisc_BuildChanged(disc, [](const std::string& content, std::string*) {
            // the door: held while open ("door_open" locks it; nothing unlocks it)
            EXPECT_TRUE(PatchFile(content + "/worlds/city/city.at", "<archetype name=\"citydoor\">",
                                  "  <component name=\"tint\" type=\"meshkestrel\"/>\n",
                                  "  <component name=\"tint\" type=\"meshkestrel\"/>\n"
                                  "  <component name=\"keep\" type=\"objectlock\">\n"
                                  "    <crc32 name=\"lockMessage\" value=\"door_open\"/>\n"
                                  "  </component>\n"));
            // the first mission: west of x 25, savegame:setautosave(false)
            const std::string tick = "    getg r4, game_tick\n    move r5, r1\n    call r4, 5, 1, -1\n";
            EXPECT_TRUE(PatchFile(content + "/worlds/city/citymission.dsa", ".function citymission_update 2", tick,
                                  tick + "    getg r4, game_heropos\n"
                                         "    call r4, 10, 0, r3\n"
                                         "    jf r3, keep\n"
                                         "    getf r5, r3, x\n"
                                         "    num r8, 25\n"
                                         "    lt r9, r5, r8\n"
                                         "    jf r9, keep\n"
                                         "    getg r10, savegame\n"
                                         "    getf r11, r10, setautosave\n"
                                         "    move r13, r10\n"
                                         "    bool r14, false\n"
                                         "    call r11, 13, 2, -1\n"
                                         "keep:\n"));
            return true;
        }, &error);
        EXPECT_TRUE(built) << error;
        return disc;
    }();
    return dir;
}

// New game (the warning pages, the title, its menu's first line); the first mission's hero, once its
// opening cutscene is over, turns back west of the start; pause, down, down, A: Quit to title. The title
// again: A, A (New game: no game was saved); the first mission as the walkthrough plays it, east along the
// street, A at the door, onto the goal pad.
constexpr const char* kScript = "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
                                "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
                                "1720 stick 0 -1\n1840 stick 0 0\n"
                                "1860 press btn_1\n1862 release btn_1\n1880 press btn_down\n1882 release btn_down\n"
                                "1900 press btn_down\n1902 release btn_down\n1920 press btn_a\n1922 release btn_a\n"
                                "2400 press btn_a\n2402 release btn_a\n2430 press btn_a\n2432 release btn_a\n"
                                "2830 stick 0 1\n3030 press btn_a\n3032 release btn_a\n3198 stick 0 0\n";
constexpr int kFrames = 3700;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class WorldEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sNand = new NandFolder;
        const std::string script = ProgramTempPath("world_end.txt");
        std::ofstream(script) << kScript;
        sRun = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                               std::to_string(kFrames), "--disc", ChangedDisc(), "--input", script, "--nand",
                               sNand->root, "--verbose"},
                              "world_end");
        unlink(script.c_str());
    }
    static void TearDownTestSuite() {
        delete sNand;
        sNand = nullptr;
    }
    static inline NandFolder* sNand = nullptr;
    static inline ProgramRun sRun;
};

} // namespace

TEST_F(WorldEnd, TheDoorsObjectLockIsLetGoWhenTheMissionEnds) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const std::string& log = sRun.err;
    // the second game's mission: the door opened and its lock took it
    const size_t second = log.find("title: run -> title: end to new game", log.find("run -> pause"));
    ASSERT_NE(second, std::string::npos) << log;
    const size_t held = log.find(" held by its message", second);
    ASSERT_NE(held, std::string::npos) << "the door was opened\n" << log.substr(second);
    const size_t line = log.rfind("object lock: ", held);
    ASSERT_NE(line, std::string::npos);
    const std::string door = log.substr(line + 13, 8);
    // held until the mission is done, and let go as its world is torn down
    const size_t done = log.find("run -> pre-end mission", held), next = log.find("end mission -> load mission", held);
    ASSERT_NE(done, std::string::npos) << "the first mission was finished\n" << log.substr(second);
    ASSERT_NE(next, std::string::npos) << log.substr(second);
    const size_t gone = log.find("object lock: " + door + " let go", held);
    EXPECT_GT(gone, done) << "let go before the mission ended\n" << log.substr(second);
    EXPECT_LT(gone, next) << "still held after the mission's world was torn down\n" << log.substr(second);
    EXPECT_EQ(Count(log, " held by its message"), 1u) << log.substr(second);
}

TEST_F(WorldEnd, AutoSaveThatAMissionTurnedOffIsOnAgainForTheNextGame) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const std::string& log = sRun.err;
    // the first game: its hero went back west of x 25 (its script turned auto-save off) before the quit
    const size_t paused = log.find("run -> pause");
    ASSERT_NE(paused, std::string::npos) << log;
    const size_t at = log.rfind("(player 1 at ", paused);
    float x = 99, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "(player 1 at %f %f %f", &x, &y, &z), 3);
    EXPECT_LT(x, 25.0f) << "the hero turned back west";
    EXPECT_NE(log.find("pause -> pre-end mission", paused), std::string::npos) << "quit to the title";
    // the second game: its first mission finished, and its end was saved
    EXPECT_EQ(Count(log, "title: run -> title: end to new game"), 2u) << log;
    ASSERT_NE(log.find("run -> pre-end mission", log.find("end to new game", paused)), std::string::npos) << log;
    ASSERT_TRUE(sNand->Exists("prof1/game1.dat")) << "the mission's end was not saved\n" << log;
    EXPECT_EQ(sNand->Read("prof1/game1.dat").size(), kGameRecordSize);
}

} // namespace world_end_program_test
