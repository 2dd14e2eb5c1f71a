// The first mission's level objects from power-on, played by an input script: the door across the
// way holds the hero until A at its hotspot has its state control and script caller slide it aside
// (its collision with it), the crate beside the way is picked up with A, held before the chest, heaved
// over the head with B and put down with A, and the goal pad's trigger volume, relayed to its script
// caller, ends the mission.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/program_run.h"

namespace {
struct At {
    float x = 0, y = 0, z = 0;
};

// Player 1's position at each pause the log tells of.
std::vector<At> Pauses(const std::string& log) {
    std::vector<At> out;
    const char* kKey = "-> 10.0 (player 1 at ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        At p;
        if (std::sscanf(log.c_str() + at, "-> 10.0 (player 1 at %f %f %f", &p.x, &p.y, &p.z) == 3) out.push_back(p);
    }
    return out;
}

std::string Hex(const char* name) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(Cinder::Crc32(name).Value()));
    return text;
}

// The position a trace line that begins with `prefix` tells, at its first "at "; false when none.
bool TracedAt(const std::string& log, const std::string& prefix, At* out, size_t* where = nullptr) {
    const size_t line = log.find(prefix);
    if (line == std::string::npos) return false;
    const size_t at = log.find("at ", line + prefix.size() - 3);
    if (where) *where = line;
    return at != std::string::npos && std::sscanf(log.c_str() + at, "at %f %f %f", &out->x, &out->y, &out->z) == 3;
}
// Where the hero's two hands are together in its own frame, as the log tells each time they move.
struct Hands {
    float ahead = 0, up = 0;
    size_t where = 0;
};
std::vector<Hands> HandsTraced(const std::string& log) {
    std::vector<Hands> out;
    const char* kKey = "hero: hands ";
    for (size_t at = log.find(kKey); at != std::string::npos; at = log.find(kKey, at + 1)) {
        Hands h;
        h.where = at;
        if (std::sscanf(log.c_str() + at, "hero: hands %f ahead, %f up", &h.ahead, &h.up) == 2) out.push_back(h);
    }
    return out;
}

// The arms as the crate goes: at the sides (or swinging) before it is taken; reaching out before the
// chest once it is lifted; over the head as it is used; and down at the sides again once it is put
// down.
void CheckCarryPoses(const std::string& log, size_t picked, size_t put, const std::string& crate) {
    const size_t used = log.find("hero: uses " + crate, picked);
    ASSERT_NE(used, std::string::npos) << "B while carrying uses it";
    ASSERT_LT(used, put);
    float aheadBefore = -1, holdAhead = -1, holdUp = 0, overhead = 0, aheadAfter = 1;
    for (const Hands& h : HandsTraced(log)) {
        if (h.where < picked)
            aheadBefore = std::max(aheadBefore, h.ahead);
        else if (h.where < used)
            holdAhead = std::max(holdAhead, h.ahead), holdUp = std::max(holdUp, h.up);
        else if (h.where < put)
            overhead = std::max(overhead, h.up);
        else
            aheadAfter = h.ahead;
    }
    EXPECT_LT(aheadBefore, 0.25f) << "no reach before the crate is taken";
    EXPECT_GT(holdAhead, 0.35f) << "held out before the hero";
    EXPECT_GT(holdUp, 1.2f) << "at the chest";
    EXPECT_LT(holdUp, 1.6f) << "not over the head";
    EXPECT_GT(overhead, 1.8f) << "heaved over the head";
    EXPECT_LT(aheadAfter, 0.25f) << "the arms let go of it";
}
} // namespace

TEST(GamePlay, TheHeroOpensTheDoorCarriesTheCrateAndEndsTheMissionAtTheGoal) {
    const std::string script = ProgramTempPath("level_objects.txt");
    {
        std::ofstream in(script);
        // Into the first world, then east along the way (the stick up: away from the camera).
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n1650 stick 0 1\n";
        auto pause = [&](int f) { // paused and resumed: the log tells where the hero is
            in << f << " press btn_1\n" << f + 2 << " release btn_1\n" << f + 4 << " press btn_1\n" << f + 6
               << " release btn_1\n";
        };
        in << "1700 press btn_a\n1702 release btn_a\n" // the crate beside the way: up
              "1725 stick 0 0\n"                         // standing
              "1740 press btn_b\n1742 release btn_b\n" // over the head
              "1795 press btn_a\n1797 release btn_a\n" // and down again, ahead
              "1800 stick 0 1\n";
        pause(1885); // held by the closed door
        pause(1895);
        in << "1905 press btn_a\n1907 release btn_a\n"; // the door's hotspot
        pause(1925);                                    // past the door
    }
    const ProgramRun run = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                           "--frames", "2100", "--input", script, "--verbose"});
    const std::string& log = run.err;
    EXPECT_EQ(run.exitCode, 0) << log;

    // The closed door (0.4 thick at x 40) holds the hero on its west side.
    const std::vector<At> pauses = Pauses(log);
    ASSERT_GE(pauses.size(), 3u) << log;
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(pauses[i].x, 39.0f) << "at the door";
        EXPECT_LT(pauses[i].x, 39.8f) << "held by the closed door";
    }
    EXPECT_NEAR(pauses[0].x, pauses[1].x, 0.05f) << "still held a quarter of a second later";

    // A at the door's hotspot: the door's state control starts its opener, which lifts the container.
    const std::string door = Hex("city_door");
    At hero, before, after;
    size_t entered = 0, opened = 0;
    ASSERT_TRUE(TracedAt(log, "hero: enters the hotspot of " + door, &hero, &entered)) << log;
    ASSERT_TRUE(TracedAt(log, "level: " + door + " (at", &before, &opened)) << log;
    EXPECT_GT(opened, entered);
    EXPECT_NE(log.find("calls " + Hex("citydoor_open"), opened), std::string::npos);
    ASSERT_TRUE(TracedAt(log.substr(opened), "level: " + door + " after the call", &after)) << log;
    EXPECT_NEAR(before.z, 70.0f, 0.01f);
    EXPECT_NEAR(after.z - before.z, 3.4f, 0.01f) << "the door slid aside";
    EXPECT_NEAR(after.x, before.x, 0.01f);
    EXPECT_NEAR(after.y, before.y, 0.01f);
    // Its collision rose with it: the hero runs on through the door's place.
    EXPECT_GT(pauses[2].x, 40.5f) << "past the door";
    EXPECT_LT(pauses[2].y, 0.5f) << "on the ground, not over the door";
    EXPECT_NEAR(pauses[2].z, 70.0f, 0.2f) << "straight through, not round it";

    // The crate: picked up beside the way, put down ahead of the hero further east, before the door.
    const std::string crate = Hex("city_crate");
    At up, down;
    size_t pickedAt = 0, putAt = 0;
    ASSERT_TRUE(TracedAt(log, "hero: picks up " + crate, &up, &pickedAt)) << log;
    ASSERT_TRUE(TracedAt(log, "hero: puts " + crate + " down", &down, &putAt)) << log;
    EXPECT_GT(putAt, pickedAt);
    EXPECT_GT(down.x, up.x + 1.0f) << "carried east, then set down ahead of the hero";
    EXPECT_GT(down.x, 33.0f + 1.0f) << "away from where it stood";
    EXPECT_LT(putAt, opened) << "before the door";
    EXPECT_NEAR(down.y, 0.4f, 0.1f) << "on the ground";
    CheckCarryPoses(log, pickedAt, putAt, crate);

    // The goal pad's trigger volume, relayed to its script caller, ends the mission.
    const size_t goal = log.find("level: " + Hex("city_goal") + " (at");
    ASSERT_NE(goal, std::string::npos) << log;
    EXPECT_NE(log.find("calls " + Hex("citymission_goalreached"), goal), std::string::npos);
    const size_t end = log.find("-> 15.0", goal);
    EXPECT_NE(end, std::string::npos) << "the mission ends: " << log;
    unlink(script.c_str());
}
