// The edges of the world. The sample city is walled in: the hero running toward any of its four edges
// ends at the wall, standing on the ground. Without the walls (a city of the toolkit with none), a
// hero who runs off the ground falls out of the world, dies and the mission starts again at its
// checkpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/sample_disc.h"

namespace world_edge_program_test {

namespace fs = std::filesystem;

namespace {
// The hero stands at the start of the first mission, (30, 0, 70) facing +x with the follow camera
// behind it, and is the player's once the mission's opening cutscene is over, from about this frame on
// (at 60 frames a second).
constexpr int kInWorld = 1400;

// Where player 1 stood at each change of the game's state the log tells of (a pause is one).
using Where = PlayerSpot;

// The sample city: 3 x 3 cells of 40 units from the origin.
constexpr float kCityEnd = 120;
// Its walls stand inside the border, 1 thick.
constexpr float kWall = 1;

// Through the warning pages and the title into the first mission: A after each page's first second,
// then A twice every 40 frames until the title and its menu take it.
std::vector<std::pair<int, std::string>> Boot() {
    std::vector<std::pair<int, std::string>> ev = {
        {70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) { // the second takes the title menu's first line
            ev.push_back({a, "press btn_a"});
            ev.push_back({a + 2, "release btn_a"});
        }
    return ev;
}

// The follow camera swung round the hero (minus held with the stick to one side); for half a second
// (30 frames): a quarter turn.
void Swing(std::vector<std::pair<int, std::string>>& ev, int at, const char* side, int frames = 30) {
    ev.push_back({at, "press btn_minus"});
    ev.push_back({at + 2, std::string("stick ") + side + " 0"});
    ev.push_back({at + 2 + frames, "stick 0 0"});
    ev.push_back({at + 4 + frames, "release btn_minus"});
}

// The script: to the world, the steering, and a look (pause and resume: the log tells where the hero
// is) every 100 frames from kInWorld to the end.
std::string Script(std::vector<std::pair<int, std::string>> ev, int frames, int every = 100) {
    static const std::pair<int, const char*> kLook[] = {
        {0, "press btn_1"}, {2, "release btn_1"}, {6, "press btn_1"}, {8, "release btn_1"}};
    for (int f = kInWorld + 80; f + 10 < frames; f += every)
        for (const auto& [d, what] : kLook)
            ev.push_back({f + d, what});
    return InputScriptText(std::move(ev));
}

struct EdgeRun {
    const char* edge;
    int axis;     // 0 x, 2 z
    float at;     // the edge's coordinate
    int frames;
    std::vector<std::pair<int, std::string>> steer;
    bool jumps = false;
    int lookEvery = 100;
};

std::vector<EdgeRun> EdgeRuns() {
    // The hero starts at (30, 0, 70) facing +x; the stick's up runs away from the camera. The paths
    // keep clear of the boxes and of the mission's goal (48, 0, 70), which would end the mission.
    std::vector<EdgeRun> runs;
    {
        EdgeRun r{"west", 0, 0, 2080, {{kInWorld, "stick 0 -1"}}}; // toward the camera
        r.jumps = true; // the camera rises with the hero: looked at more often
        r.lookEvery = 45; // between the presses of A, which would take a line of the pause menu
        for (int f = kInWorld + 20; f < 2040; f += 45)
            r.steer.insert(r.steer.end(), {{f, "press btn_a"}, {f + 2, "release btn_a"}});
        runs.push_back(r);
    }
    {
        // a little past a quarter turn: north-north-west, west of the towers north of the start
        EdgeRun r{"north (+z)", 2, kCityEnd, 2480, {}};
        Swing(r.steer, kInWorld, "1", 34);
        r.steer.push_back({kInWorld + 40, "stick 0 1"});
        runs.push_back(r);
    }
    {
        EdgeRun r{"south (-z)", 2, 0, 2780, {}};
        Swing(r.steer, kInWorld, "-1");
        r.steer.push_back({kInWorld + 40, "stick 0 1"});
        runs.push_back(r);
    }
    {
        // a few steps north first, then east past the goal
        EdgeRun r{"east", 0, kCityEnd, 3580, {}};
        Swing(r.steer, kInWorld, "1");
        r.steer.push_back({kInWorld + 40, "stick 0 1"});
        r.steer.push_back({kInWorld + 180, "stick 0 0"});
        Swing(r.steer, kInWorld + 190, "-1");
        r.steer.push_back({kInWorld + 230, "stick 0 1"});
        runs.push_back(r);
    }
    return runs;
}

// Where the camera's eye was at each of those changes.
std::vector<Where> Eyes(const std::string& log) {
    std::vector<Where> at;
    const char* kKey = "(player 1 at ";
    for (size_t i = log.find(kKey); i != std::string::npos; i = log.find(kKey, i + 1)) {
        Where e;
        float x, y, z, facing;
        if (std::sscanf(log.c_str() + i, "(player 1 at %f %f %f, facing %f, eye %f %f %f", &x, &y, &z, &facing, &e.x,
                        &e.y, &e.z) == 7)
            at.push_back(e);
    }
    return at;
}

float Coord(const Where& w, int axis) {
    return axis == 0 ? w.x : w.z;
}
} // namespace

// Toward each edge of the sample city: the hero comes to the wall and stays on the ground inside the
// city, the follow camera showing the wall before it from inside the city (the west run jumps as well).
TEST(WorldEdge, TheHeroRunningTowardAnEdgeStopsAtTheCityWall) {
    const std::vector<EdgeRun> runs = EdgeRuns();
    std::vector<pid_t> pids;
    std::vector<std::string> errs, scripts;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string tag = "edge" + std::to_string(i);
        scripts.push_back(ProgramTempPath(tag + ".txt"));
        errs.push_back(ProgramTempPath(tag + "_stderr.txt"));
        std::vector<std::pair<int, std::string>> ev = Boot();
        ev.insert(ev.end(), runs[i].steer.begin(), runs[i].steer.end());
        std::ofstream(scripts[i]) << Script(ev, runs[i].frames, runs[i].lookEvery);
        pids.push_back(ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames",
                                     std::to_string(runs[i].frames), "--draw-last", "3", "--input", scripts[i],
                                     "--verbose"},
                                    errs[i]));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const EdgeRun& run = runs[i];
        SCOPED_TRACE(run.edge);
        const ProgramRun r = ProgramWait(pids[i], errs[i]);
        unlink(scripts[i].c_str());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("restart mission"), std::string::npos) << "the hero died:\n" << r.err;
        const std::vector<Where> at = PlayerSpots(r.err);
        ASSERT_GE(at.size(), 10u) << r.err;
        float nearest = kCityEnd;
        for (const Where& w : at) {
            EXPECT_GT(w.x, 0.0f) << w.x << " " << w.y << " " << w.z;
            EXPECT_LT(w.x, kCityEnd) << w.x << " " << w.y << " " << w.z;
            EXPECT_GT(w.z, 0.0f) << w.x << " " << w.y << " " << w.z;
            EXPECT_LT(w.z, kCityEnd) << w.x << " " << w.y << " " << w.z;
            if (run.jumps) {
                EXPECT_LT(w.y, 1.5f) << "on the ground or in a jump";
            } else {
                EXPECT_NEAR(w.y, 0.0f, 0.2f) << "on the ground";
            }
            nearest = std::fmin(nearest, std::fabs(Coord(w, run.axis) - run.at));
        }
        EXPECT_LT(nearest, 2.0f) << "came to the wall";
        // the camera stays inside the city too, clear of the walls: the wall is seen from inside, never
        // the world's end
        const std::vector<Where> eyes = Eyes(r.err);
        ASSERT_GE(eyes.size(), 10u) << r.err;
        for (const Where& e : eyes) {
            EXPECT_GT(e.x, kWall) << "eye " << e.x << " " << e.y << " " << e.z;
            EXPECT_LT(e.x, kCityEnd - kWall) << "eye " << e.x << " " << e.y << " " << e.z;
            EXPECT_GT(e.z, kWall) << "eye " << e.x << " " << e.y << " " << e.z;
            EXPECT_LT(e.z, kCityEnd - kWall) << "eye " << e.x << " " << e.y << " " << e.z;
        }
        // and stays there, still running into it
        EXPECT_LT(std::fabs(Coord(at.back(), run.axis) - run.at), 2.0f) << r.err;
    }
}

// The sample disc with a city that has no walls: the hero runs west off the ground (x < 0) and falls.
// After a second with no ground anywhere below, it dies as in a bottomless pit; the "Mission failed"
// prompt comes up, and Retry starts the mission again at its checkpoint, the hero standing at the start.
TEST(WorldEdge, AHeroFallenOutOfTheWorldDiesAndTheMissionStartsAgain) {
    const fs::path disc = ProgramTempPath("open_city_disc");
    std::error_code ec;
    fs::remove_all(disc, ec);
    std::string error;
    ASSERT_TRUE(SampleDisc_Build(ZORIX_CONTENT_DIR, disc.string(), &error)) << error;
    CityGenOptions open = SampleDisc_CityOptions();
    open.edgeWalls = false;
    for (const auto& [name, bytes] : CityGen(open).Files("worlds/city"))
        std::ofstream(disc / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(DiscDigests_Write(disc.string(), &error)) << error; // the changed city is the disc's

    constexpr int kFrames = 2880;
    std::vector<std::pair<int, std::string>> ev = Boot();
    ev.push_back({kInWorld, "stick 0 -1"});
    ev.push_back({kInWorld + 540, "stick 0 0"}); // off the edge by then, and let go before the prompt
    for (int f = kInWorld + 720; f <= kInWorld + 1000; f += 40) { // Retry, once the prompt is up
        ev.push_back({f, "press btn_a"});
        ev.push_back({f + 2, "release btn_a"});
    }
    const std::string script = ProgramTempPath("open_city.txt");
    std::ofstream(script) << Script(ev, kFrames);
    const ProgramRun r = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames), "--disc", disc.string(),
         "--draw-last", "3", "--input", script, "--verbose"},
        "open_city");
    unlink(script.c_str());
    fs::remove_all(disc, ec);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // the run until the restart: the hero past the edge and falling
    const size_t restart = r.err.find("-> restart mission now");
    ASSERT_NE(restart, std::string::npos) << "no restart:\n" << r.err;
    const std::vector<Where> before = PlayerSpots(r.err.substr(0, restart));
    ASSERT_FALSE(before.empty()) << r.err;
    EXPECT_LT(before.back().x, 0.0f) << "west of the city";
    EXPECT_LT(before.back().y, -2.0f) << "fallen";
    // after it, the hero back at the start on the ground, and nothing falls for ever
    const std::vector<Where> after = PlayerSpots(r.err.substr(restart));
    ASSERT_GE(after.size(), 4u) << r.err;
    EXPECT_NEAR(after.back().x, 30.0f, 0.5f) << r.err;
    EXPECT_NEAR(after.back().z, 70.0f, 0.5f) << r.err;
    EXPECT_NEAR(after.back().y, 0.0f, 0.2f) << r.err;
}

} // namespace world_edge_program_test
