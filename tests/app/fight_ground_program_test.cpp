// A fight is not left by stepping back: the arrival's encounter (mission 1, from a new game), the fight
// (mission 2) and the finale (mission 5), each continued from a saved game, with the hero run off in each direction of the stick for ten seconds once its
// enemies are at it (in the finale after the barrel's blast), and back to the city's west wall, then
// north along it. Wherever the hero ends (backward, the
// city's west wall), the encounter zone is not reset, every enemy of the wave that has not fallen is
// still in the AI's list, and they came after the hero.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/report_text.h"
#include "tests/support/saved_game.h"

namespace fight_ground_program_test {
namespace {

struct Fight {
    const char* mission;
    u8 missionsDone;
    int walkFrom; // the enemies are at the hero by then
};
// the arrival's come once the hero steps into the street (the stick up from 1700) and are at it by 1790,
// the fight's come at once; the finale's blast is at about 1878 (the walkthrough's strikes)
constexpr Fight kFights[] = {
    {"citymission", 0, 1790}, {"cityfight", 1, kContinuedStart + 50}, {"cityfinale", 4, 1940}};
constexpr int kWalk = 600, kLook = 260; // ten seconds of running a leg, then the log's look at the hero
// back (to the city's west wall), forward, left, right, and back then right (north along the wall)
const std::vector<std::vector<const char*>> kWalks = {{"0 -1"}, {"0 1"}, {"-1 0"}, {"1 0"}, {"0 -1", "1 0"}};

} // namespace

TEST(FightGround, EnemiesStayWhereverTheHeroRunsDuringAFight) {
    struct Walk {
        const Fight* fight;
        std::vector<const char*> legs;
        NandFolder nand;
        std::string script, err;
        pid_t pid = 0;
    };
    std::vector<Walk*> walks;
    for (const Fight& f : kFights)
        for (const std::vector<const char*>& legs : kWalks) {
            Walk* w = new Walk{&f, legs, {}, {}, {}};
            if (f.missionsDone) WriteSavedGame(w->nand, f.mission, f.missionsDone);
            // Continue (a new game without a save); in the finale the walkthrough's way to the barrel and its three strikes
            std::vector<std::pair<int, std::string>> ev;
            if (f.missionsDone == 4) {
                for (const auto& e : InputScriptEvents(ContinuedFinaleScript()))
                    if (e.first < 1900) ev.push_back(e);
            } else {
                ev = InputScriptEvents(
                    "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
                    "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n");
                if (f.missionsDone == 0) ev.push_back({1700, "stick 0 1"}); // into the street
            }
            int at = f.walkFrom;
            for (const char* stick : legs) {
                ev.push_back({at, std::string("stick ") + stick});
                at += kWalk;
            }
            ev.push_back({at, "stick 0 0"});
            // 1 pauses: the log says where the hero stands
            ev.push_back({at + kLook, "press btn_1"});
            ev.push_back({at + kLook + 2, "release btn_1"});
            const std::string tag = std::string(f.mission) + "_" + std::to_string(walks.size());
            w->script = ProgramTempPath(tag + ".txt");
            w->err = ProgramTempPath(tag + "_err.txt");
            std::ofstream(w->script) << InputScriptText(ev);
            w->pid = ProgramStart({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                   std::to_string(at + kLook + 20), "--input", w->script, "--nand",
                                   w->nand.root, "--verbose"},
                                  w->err);
            walks.push_back(w);
        }
    for (Walk* w : walks) {
        const ProgramRun run = ProgramWait(w->pid, w->err);
        unlink(w->script.c_str());
        std::string way;
        for (const char* stick : w->legs)
            way += std::string(" stick ") + stick;
        SCOPED_TRACE(std::string(w->fight->mission) + ":" + way);
        const std::string& log = run.err;
        EXPECT_EQ(run.exitCode, 0) << log;
        if (w->fight->missionsDone == 4) {
            EXPECT_EQ(CountIn(log, "explosion: person"), 1u) << "the barrel blew up";
        }
        EXPECT_EQ(CountIn(log, "AI: encounter zone occupied"), 1u) << log;
        EXPECT_EQ(CountIn(log, "AI: encounter zone reset"), 0u) << "the fight was left";
        EXPECT_EQ(CountIn(log, "player: person -> dead"), 0u);
        // the hero at the look (the pause's line), the enemies as the AI listed them last before it
        const size_t look = log.find("run -> pause");
        ASSERT_NE(look, std::string::npos) << log;
        const size_t at = log.rfind("(player 1 at ", look);
        float hx = 0, hy = 0, hz = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "(player 1 at %f %f %f", &hx, &hy, &hz), 3);
        if (w->legs == kWalks[0]) {
            EXPECT_LT(hx, 4) << "backward the hero reaches the city's west wall";
        }
        std::set<unsigned> wave, fallen;
        for (size_t s = log.find("AI: encounter spawned "); s != std::string::npos && s < look;
             s = log.find("AI: encounter spawned ", s + 1)) {
            const size_t key = log.find("(0x", s);
            if (key != std::string::npos) wave.insert(unsigned(std::stoul(log.substr(key + 3, 8), nullptr, 16)));
        }
        EXPECT_EQ(wave.size(), 3u) << log;
        for (size_t s = log.find("Combat: person "); s != std::string::npos && s < look;
             s = log.find("Combat: person ", s + 1)) {
            unsigned key = 0;
            char verb[16] = {};
            if (std::sscanf(log.c_str() + s, "Combat: person %x %15s", &key, verb) == 2 && std::string(verb) == "falls")
                fallen.insert(key);
        }
        // the AI's last list: its lines just before the look
        std::map<unsigned, std::vector<float>> lastSeen;
        for (size_t s = log.rfind("AI: NPC at ", look); s != std::string::npos && lastSeen.size() + fallen.size() < 3;
             s = s ? log.rfind("AI: NPC at ", s - 1) : std::string::npos) {
            float x, y, z;
            unsigned key;
            if (std::sscanf(log.c_str() + s, "AI: NPC at %f %f %f: 0x%x", &x, &y, &z, &key) == 4 && !lastSeen.count(key))
                lastSeen[key] = {x, y, z};
        }
        int near = 0;
        for (unsigned key : wave) {
            if (fallen.count(key)) continue;
            ASSERT_EQ(lastSeen.count(key), 1u) << std::hex << key << " is gone\n" << log;
            const std::vector<float>& p = lastSeen[key];
            near += std::hypot(p[0] - hx, p[2] - hz) < 15;
        }
        EXPECT_GT(near, 0) << "the enemies came after the hero";
        delete w;
    }
}

} // namespace fight_ground_program_test
