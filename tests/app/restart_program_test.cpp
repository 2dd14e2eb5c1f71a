// Restart mission, as a player uses it: the finale, continued from a saved game, is played into its
// encounter zone and the barrel, then restarted from the pause menu, again and again. Each attempt is the
// first one again: one encounter zone, filled once, whose wave starts once, its enemies in the NPC slots
// the first attempt had; and the restart's loading page shows nothing of the attempt before (no health
// bar at the old health).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"

namespace restart_program_test {

namespace {

constexpr int kAttempts = 5;     // the first and four restarts
constexpr int kFirstWalk = 1646; // the finale runs (continued): the hero walks to the barrel
constexpr int kRestartAfter = 362, kWalkAfterRestart = 360;

int Walk(int attempt) {
    return kFirstWalk + attempt * (kRestartAfter + kWalkAfterRestart);
}
int Restart(int attempt) {
    return Walk(attempt) + kRestartAfter;
}

// Boot pages and Continue on the title; in each attempt the hero walks left and ahead into the zone to the
// barrel and strikes it three times (it blows up and the blast takes some of the hero's health), then
// pause, down, A: Restart mission.
std::string Script() {
    std::vector<std::pair<int, std::string>> ev;
    auto tap = [&](int f, const char* button) {
        ev.push_back({f, std::string("press ") + button});
        ev.push_back({f + 2, std::string("release ") + button});
    };
    for (int f : {150, 300, 1270, 1300}) tap(f, "btn_a");
    for (int a = 0; a < kAttempts; ++a) {
        const int w = Walk(a);
        ev.push_back({w, "stick -1 0"});
        ev.push_back({w + 50, "stick 0 1"});
        ev.push_back({w + 90, "stick 0 0"});
        for (int s : {100, 160, 220}) tap(w + s, "btn_b");
        if (a + 1 < kAttempts) {
            tap(Restart(a) - 40, "btn_1");
            tap(Restart(a) - 20, "btn_down");
            tap(Restart(a), "btn_a");
        }
    }
    return InputScriptText(ev);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool IsRed(int r, int g, int b) {
    return r > 150 && g < 90 && b < 90;
}
bool IsLit(int r, int g, int b) {
    return r + g + b > 120;
}

} // namespace

TEST(RestartProgram, EachRestartOfTheFinaleLeavesNothingOfTheAttemptBefore) {
    NandFolder nand;
    WriteSavedGame(nand, "cityfinale", 4);
    const std::string script = ProgramTempPath("restart_finale.txt"), page = ProgramTempPath("restart_page.png");
    std::ofstream(script) << Script();
    // the loading page of the first restart, a third of a second in
    const ProgramRun run =
        ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(Walk(kAttempts - 1) + 300), "--input", script, "--nand", nand.root,
                        "--verbose", "--screenshot-at", std::to_string(Restart(0) + 20) + ":" + page},
                       "restart");
    unlink(script.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& log = run.err;
    ASSERT_EQ(Count(log, "restart mission now -> start mission"), size_t(kAttempts - 1)) << log;

    // the attempts, each from its start mission on
    std::vector<std::string> attempts;
    for (size_t from = 0, at;; from = at) {
        at = log.find("restart mission now -> start mission", from + 1);
        attempts.push_back(log.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
    }
    ASSERT_EQ(attempts.size(), size_t(kAttempts));
    const std::vector<int> firstSlots = NpcSlots(attempts[0]);
    EXPECT_EQ(firstSlots.size(), 3u) << attempts[0];
    for (int a = 0; a < kAttempts; ++a) {
        SCOPED_TRACE("attempt " + std::to_string(a + 1));
        const std::string& attempt = attempts[size_t(a)];
        EXPECT_EQ(Count(attempt, "AI: encounter zone occupied"), 1u) << "one zone, the attempt's own\n" << attempt;
        EXPECT_EQ(Count(attempt, "AI: encounter wave 1 starts"), 1u) << attempt;
        EXPECT_EQ(NpcSlots(attempt), firstSlots) << "the enemies in the first attempt's NPC slots\n" << attempt;
        EXPECT_EQ(Count(attempt, "explosion: person"), 1u) << "the barrel blew up once, by the hero\n" << attempt;
    }

    // the restart's loading page: black with its turning icon, no HUD of the attempt before
    const Picture p = ReadPicture(page);
    ASSERT_EQ(p.w, 640u);
    EXPECT_LT(p.Share(20, 25, 250, 55, IsRed), 0.005f) << "the old health bar";
    EXPECT_LT(p.Share(20, 25, 250, 55, IsLit), 0.005f) << "the health bar's frame";
    EXPECT_LT(p.Share(430, 20, 620, 65, IsLit), 0.005f) << "the old points";
    EXPECT_GT(p.Share(0, 0, 640, 380, [](int r, int g, int b) { return r + g + b < 40; }), 0.98f) << "black";
}

} // namespace restart_program_test
