// The finale as a player fights it: continued from a saved game, the walkthrough's finale (to the barrel,
// three strikes blow it up, then strikes at the enemies that come), with a pace back from the barrel
// after the blast. The encounter zone, made as the hero comes to the barrel, takes in the whole walled
// city: the hero stays in it, so its enemies stay and come to the hero.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/report_text.h"
#include "tests/support/saved_game.h"

namespace finale_program_test {

namespace {

// Frames of the continued finale: the barrel goes off at about 1878, the hero's daze is over by the
// pace back; the enemies reach the hero at about 2000, the walkthrough's next strike is at 2010.
constexpr int kPaceBack = 1940, kPaceEnd = 1970, kEnd = 2300;

} // namespace

TEST(FinaleProgram, APaceBackFromTheBarrelAfterTheBlastKeepsTheEnemiesComing) {
    std::vector<std::pair<int, std::string>> ev = InputScriptEvents(ContinuedFinaleScript());
    ASSERT_FALSE(ev.empty()) << "the walkthrough's finale";
    ev.push_back({kPaceBack, "stick 0 -1"}); // pulled back: toward the camera, west
    ev.push_back({kPaceEnd, "stick 0 0"});
    NandFolder nand;
    WriteSavedGame(nand, "cityfinale", 4);
    const std::string script = ProgramTempPath("finale_pace_back.txt");
    std::ofstream(script) << InputScriptText(ev);
    const ProgramRun run =
        ProgramRunOnce({"--headless", "--draw-last", "0", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(kEnd), "--input", script, "--nand", nand.root, "--verbose"},
                       "finale_pace_back");
    unlink(script.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& log = run.err;
    ASSERT_EQ(CountIn(log, "explosion: person"), 1u) << "the barrel blew up\n" << log;
    const size_t blast = log.find("explosion: person");
    EXPECT_EQ(CountIn(log, "AI: encounter zone occupied"), 1u) << log;
    EXPECT_EQ(NpcSlots(log).size(), 3u) << "the wave's three enemies\n" << log;

    // the hero's first strike after the blast: a pace west of where it struck the barrel
    const char* kStrike = "player: person -> attack at ";
    float before = 0, after = 0, y = 0, z = 0;
    const size_t barrel = log.rfind(kStrike, blast), next = log.find(kStrike, blast);
    ASSERT_NE(barrel, std::string::npos) << log;
    ASSERT_NE(next, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + barrel, "player: person -> attack at %f %f %f", &before, &y, &z), 3);
    ASSERT_EQ(std::sscanf(log.c_str() + next, "player: person -> attack at %f %f %f", &after, &y, &z), 3);
    EXPECT_LT(after, before - 0.5f) << "the pace back";

    // the zone held its occupant: its enemies were not taken away, they came and the fight went on
    const std::string fight = log.substr(blast);
    EXPECT_EQ(CountIn(fight, "AI: encounter zone reset"), 0u) << fight;
    EXPECT_GE(CountIn(fight, " hit by "), 3u) << "blows between the hero and the enemies\n" << fight;
}

} // namespace finale_program_test
