// The pause button played in each of the hero's states, pressed together with another button in the
// same frame: on foot, gliding, carrying the crate, in a struggle, swinging on a web line and riding the
// rail. Each time the game pauses with the hero in that state, and 1 resumes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace pause_program_test {

namespace {

using Events = std::vector<std::pair<int, std::string>>;

void Tap(Events& ev, int at, const char* button, int hold = 2) {
    ev.push_back({at, std::string("press ") + button});
    ev.push_back({at + hold, std::string("release ") + button});
}

// 1 and the button in the same frame; 1 again ten frames later resumes.
void Together(Events& ev, int at, const char* button) {
    Tap(ev, at, "btn_1");
    Tap(ev, at, button);
    Tap(ev, at + 10, "btn_1");
}

// Through the warning pages and the title into the first mission (the hero stands at the street's west
// end from about frame 1514).
Events Boot() {
    return {{150, "press btn_a"},  {152, "release btn_a"},  {300, "press btn_a"},  {302, "release btn_a"},
            {1270, "press btn_a"}, {1272, "release btn_a"}, {1300, "press btn_a"}, {1302, "release btn_a"}};
}

// Through the warning pages and the title sooner (A twice every 40 frames: the title menu's first
// line), then north toward the post and the towers, the camera behind the hero.
Events North() {
    Events ev = {{70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 960; f += 40) {
        Tap(ev, f, "btn_a");
        Tap(ev, f + 4, "btn_a");
    }
    ev.insert(ev.end(), {{1300, "stick 1 0"},
                         {1330, "stick 0 0"},
                         {1340, "press btn_minus"},
                         {1342, "release btn_minus"},
                         {1380, "stick 0 1"}});
    return ev;
}

struct Case {
    const char* name;
    Events ev;
    int frames;
    int pauses;
    // the state the hero is in at the last pause: the log's lines that begin it and end it
    const char* from;
    const char* to;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        // on foot 1 with A (a jump), then a jump with A held: the glide, and 1 with B in it
        Events ev = Boot();
        Together(ev, 1540, "btn_a");
        Tap(ev, 1600, "btn_a", 80);
        Together(ev, 1660, "btn_b");
        cases.push_back(
            {"on foot and gliding", ev, 1760, 2, "player: person -> glide", "player: glide -> person"});
    }
    {
        // east along the street: A picks up the crate beside the way, 1 with B (a heave) while it is
        // carried
        Events ev = Boot();
        ev.insert(ev.end(), {{1650, "stick 0 1"}, {1725, "stick 0 0"}});
        Tap(ev, 1700, "btn_a");
        Together(ev, 1740, "btn_b");
        cases.push_back({"carrying", ev, 1800, 1, "hero: picks up ", "hero: puts "});
    }
    {
        // C at the post starts a struggle; 1 with A (the struggle's button) in it, then A won on
        Events ev = North();
        ev.push_back({1400, "stick 0 0"});
        Tap(ev, 1410, "btn_c", 3);
        Together(ev, 1440, "btn_a");
        for (int f = 1464; f < 1700; f += 12)
            Tap(ev, f, "btn_a");
        cases.push_back(
            {"in a struggle", ev, 1760, 1, "player: person -> struggle", "player: struggle -> person"});
    }
    {
        // C zips the hero onto the first tower; a jump off its edge and C held swing it; 1 with B in the
        // swing, and A lets go
        Events ev = North();
        ev.push_back({1530, "stick 0 0"});
        Tap(ev, 1560, "btn_c", 3);
        ev.insert(ev.end(), {{1700, "stick 0 1"},
                             {1728, "press btn_a"},
                             {1731, "release btn_a"},
                             {1742, "press btn_c"},
                             {1742, "stick 0 0"}});
        Together(ev, 1770, "btn_b");
        Tap(ev, 1820, "btn_a", 3);
        ev.push_back({1821, "release btn_c"});
        cases.push_back({"swinging", ev, 1900, 1, "web swing at ", "web released at "});
    }
    {
        // east, then south onto the rail pad; 1 with B and 1 with A while it carries the hero
        Events ev = Boot();
        ev.insert(ev.end(), {{1650, "stick 0 1"}, {1804, "stick -1 0"}, {1896, "stick 0 0"}});
        Together(ev, 1990, "btn_b");
        Together(ev, 2030, "btn_a");
        cases.push_back({"riding the rail", ev, 2160, 2, "railshooter: 1f61b6a1 on at ",
                         "railshooter: 1f61b6a1 off at "});
    }
    return cases;
}

size_t Count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t i = log.find(what); i != std::string::npos; i = log.find(what, i + 1))
        ++n;
    return n;
}

} // namespace

TEST(PauseProgram, ThePauseButtonPausesInEveryStateWhateverButtonComesWithIt) {
    const std::vector<Case> cases = Cases();
    std::vector<std::pair<pid_t, std::string>> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string script = ProgramTempPath("pause_" + std::to_string(i) + ".txt");
        std::ofstream(script) << InputScriptText(cases[i].ev);
        const std::string err = ProgramTempPath("pause_" + std::to_string(i) + "_stderr.txt");
        runs.push_back({ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames",
                                      std::to_string(cases[i].frames), "--draw-last", "3", "--input", script,
                                      "--verbose"},
                                     err),
                        err});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const ProgramRun run = ProgramWait(runs[i].first, runs[i].second);
        unlink(ProgramTempPath("pause_" + std::to_string(i) + ".txt").c_str());
        const std::string& log = run.err;
        ASSERT_EQ(run.exitCode, 0) << log;
        EXPECT_EQ(Count(log, "): run -> pause"), size_t(c.pauses)) << log;
        EXPECT_EQ(Count(log, "): pause -> run"), size_t(c.pauses)) << "1 resumed";
        const size_t began = log.rfind(c.from), paused = log.rfind("): run -> pause");
        ASSERT_NE(began, std::string::npos) << log;
        ASSERT_NE(paused, std::string::npos);
        EXPECT_LT(began, paused) << "paused in the state";
        EXPECT_GT(log.find(c.to, began), paused) << "paused in the state";
    }
}

} // namespace pause_program_test
