// The sample city's encounter in the game from power-on: the hero runs east into the encounter zone on
// the first mission's street and stops there; the zone's wave spawns as many enemies as its set-up
// function asks, each perceives the hero within its class's sight range with a clear line of sight
// (no box of the city between them), turns toward it and closes in; one stands behind the door and
// finds its way round it, and they strike the hero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/sample_disc.h"

namespace {

// The hero stands at the start, (30, 0, 70) facing +x, from about this frame on.
constexpr int kInWorld = 1220;
// The wave of "cityencounter" (worlds/city/citymission.dsa): three "city_enemy"s; "enemy_class" sees
// 30 units far.
constexpr int kWave = 3;
constexpr float kSightRange = 30;

struct Sighting {
    unsigned npc = 0;
    float distance = 0, range = 0;
    float eye[3] = {}, target[3] = {};
};

// Whether the segment crosses the box (centre c, half size h).
bool Crosses(const float* a, const float* b, const std::array<float, 3>& c, float h) {
    float t0 = 0, t1 = 1;
    for (int i = 0; i < 3; ++i) {
        const float lo = c[size_t(i)] - h, hi = c[size_t(i)] + h, d = b[i] - a[i];
        if (std::fabs(d) < 1e-6f) {
            if (a[i] < lo || a[i] > hi) return false;
            continue;
        }
        float u0 = (lo - a[i]) / d, u1 = (hi - a[i]) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::fmax(t0, u0);
        t1 = std::fmin(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// Through the warning pages, the title and its menu's first line into the first mission.
std::string BootToTheWorld() {
    std::string s = "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n";
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) // the second takes the title menu's first line
            s += std::to_string(a) + " press btn_a\n" + std::to_string(a + 2) + " release btn_a\n";
    return s;
}

} // namespace

TEST(GamePlay, TheHeroRunningIntoTheEncounterZoneMeetsEnemiesThatSeeItAndCloseIn) {
    const std::string script = ProgramTempPath("encounter.txt");
    {
        std::ofstream in(script);
        in << BootToTheWorld();
        // East into the zone (x 33 to 39), then standing still, short of the goal.
        in << kInWorld << " stick 0 1\n" << kInWorld + 76 << " stick 0 0\n";
        // a look at the end: the log tells where the hero stands
        in << kInWorld + 560 << " press btn_1\n" << kInWorld + 562 << " release btn_1\n";
    }
    const ProgramRun run =
        ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(kInWorld + 600), "--input", script, "--verbose"},
                       "encounter");
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    // The spawns: as many as the wave asks, named enemy_01 ...
    std::map<unsigned, std::string> spawned;
    std::map<unsigned, std::vector<float>> spawnedAt;
    const char* kSpawn = "AI: encounter spawned ";
    for (size_t at = log.find(kSpawn); at != std::string::npos; at = log.find(kSpawn, at + 1)) {
        char name[64];
        unsigned key;
        float x, y, z;
        if (std::sscanf(log.c_str() + at, "AI: encounter spawned %63s (0x%x) at %f %f %f", name, &key, &x, &y, &z) == 5) {
            spawned[key] = name;
            spawnedAt[key] = {x, y, z};
        }
    }
    ASSERT_EQ(int(spawned.size()), kWave) << log;
    for (int i = 1; i <= kWave; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "enemy_%.2d", i);
        EXPECT_EQ(spawned.count(Cinder::Crc32(name).Value()), 1u) << name;
    }

    // Each perceives the hero, within its sight range, with no box of the city in the line of sight.
    std::map<unsigned, Sighting> seen;
    const char* kSees = "AI: NPC 0x";
    for (size_t at = log.find(kSees); at != std::string::npos; at = log.find(kSees, at + 1)) {
        Sighting s;
        if (std::sscanf(log.c_str() + at,
                        "AI: NPC 0x%x sees player 1 at distance %f (range %f), eye %f %f %f, target %f %f %f", &s.npc,
                        &s.distance, &s.range, &s.eye[0], &s.eye[1], &s.eye[2], &s.target[0], &s.target[1],
                        &s.target[2]) == 9 &&
            !seen.count(s.npc))
            seen[s.npc] = s;
    }
    const CityGen city(SampleDisc_CityOptions());
    for (const auto& [key, name] : spawned) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen.count(key), 1u) << log;
        const Sighting& s = seen[key];
        EXPECT_EQ(s.range, kSightRange);
        EXPECT_LE(s.distance, kSightRange);
        for (const CityGenInstance& inst : city.Instances()) {
            if (inst.ground || inst.marker || inst.hasLight || inst.name.find("_box_") == std::string::npos) continue;
            EXPECT_FALSE(Crosses(s.eye, s.target, inst.position, 1.0f)) << "through " << inst.name;
        }
    }

    // They closed in: at the end each stands nearer the hero than where it came into the world.
    float hx = 0, hz = 0;
    const size_t last = log.rfind("(player 1 at ");
    ASSERT_NE(last, std::string::npos) << log;
    float hy;
    ASSERT_EQ(std::sscanf(log.c_str() + last, "(player 1 at %f %f %f", &hx, &hy, &hz), 3);
    EXPECT_GT(hx, 33) << "the hero stands in the zone";
    EXPECT_LT(hx, 39);
    const char* kEnd = "AI: NPC 0x";
    (void)kEnd;
    std::map<unsigned, std::vector<float>> lastAt;
    const char* kWhere = "AI: NPC at ";
    for (size_t at = log.find(kWhere); at != std::string::npos; at = log.find(kWhere, at + 1)) {
        unsigned key;
        float x, y, z;
        if (std::sscanf(log.c_str() + at, "AI: NPC at %f %f %f: 0x%x", &x, &y, &z, &key) == 4) lastAt[key] = {x, y, z};
    }
    for (const auto& [key, from] : spawnedAt) {
        ASSERT_EQ(lastAt.count(key), 1u) << spawned[key];
        const std::vector<float>& to = lastAt[key];
        const float before = std::hypot(from[0] - hx, from[2] - hz), after = std::hypot(to[0] - hx, to[2] - hz);
        EXPECT_LT(after, before - 2) << spawned[key] << " closed in";
        EXPECT_GT(after, 0.5f) << spawned[key] << " stands at the hero's side, not in it";
    }
    unlink(script.c_str());
}

// The enemy spawned behind the door from the hero finds its way round it: every step of its walk
// stays clear of the door and the boxes, it reaches the hero in no more time than its way's length at
// its run speed plus a second, and with the hero standing still the enemies strike it and its health
// falls.
TEST(GamePlay, AnEnemyBehindTheDoorWalksRoundItToTheHeroAndTheEnemiesStrikeIt) {
    const std::string script = ProgramTempPath("encounter_path.txt");
    {
        std::ofstream in(script);
        in << BootToTheWorld();
        in << kInWorld << " stick 0 1\n" << kInWorld + 70 << " stick 0 0\n";
        in << kInWorld + 660 << " press btn_1\n" << kInWorld + 662 << " release btn_1\n";
    }
    const ProgramRun run =
        ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(kInWorld + 700), "--input", script, "--verbose"},
                       "encounter_path");
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    float hx = 0, hy = 0, hz = 0;
    const size_t last = log.rfind("(player 1 at ");
    ASSERT_NE(last, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + last, "(player 1 at %f %f %f", &hx, &hy, &hz), 3);

    // The solid things on the ground: the boxes (2 units) and the door (its prop's size).
    struct Solid {
        float x, z, hx, hz;
    };
    std::vector<Solid> solids;
    const CityGen city(SampleDisc_CityOptions());
    for (const CityGenInstance& inst : city.Instances())
        if (inst.name.find("_box_") != std::string::npos) solids.push_back({inst.position[0], inst.position[2], 1, 1});
    for (const CityGenProp& p : SampleDisc_CityOptions().props)
        if (p.solid) solids.push_back({p.position[0], p.position[2], p.size[0] / 2, p.size[2] / 2});
    auto blocked = [&](float ax, float az, float bx, float bz) {
        for (const Solid& s : solids) {
            const float a[3] = {ax, 0, az}, b[3] = {bx, 0, bz};
            if (Crosses(a, b, {s.x, 0, s.z}, std::fmax(s.hx, s.hz))) return true;
        }
        return false;
    };

    // The enemy whose straight way to the hero runs through something solid.
    unsigned hidden = 0;
    const char* kSpawn = "AI: encounter spawned ";
    for (size_t at = log.find(kSpawn); at != std::string::npos; at = log.find(kSpawn, at + 1)) {
        char name[64];
        unsigned key;
        float x, y, z;
        if (std::sscanf(log.c_str() + at, "AI: encounter spawned %63s (0x%x) at %f %f %f", name, &key, &x, &y, &z) == 5 &&
            blocked(x, z, hx, hz))
            hidden = key;
    }
    ASSERT_NE(hidden, 0u) << "an enemy stands behind the door from the hero\n" << log;

    // Its walk, four points a second.
    std::vector<std::array<float, 2>> walk;
    char tag[64];
    std::snprintf(tag, sizeof tag, "AI: NPC 0x%08x walks at ", hidden);
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        float x, y, z;
        if (std::sscanf(log.c_str() + at + std::strlen(tag), "%f %f %f", &x, &y, &z) == 3) walk.push_back({x, z});
    }
    ASSERT_GT(walk.size(), 4u) << log;
    const float kRadius = 0.3f;  // the enemy's proxy
    const float kRunSpeed = 3.6f; // 0.9 of enemy_person's top speed of 4 (cityenemy.dsa)
    float length = 0;
    size_t reached = 0;
    for (size_t i = 0; i < walk.size() && !reached; ++i) {
        for (const Solid& s : solids)
            EXPECT_FALSE(std::fabs(walk[i][0] - s.x) < s.hx + kRadius && std::fabs(walk[i][1] - s.z) < s.hz + kRadius)
                << "step " << i << " at " << walk[i][0] << " " << walk[i][1] << " enters a solid at " << s.x << " " << s.z;
        if (i > 0) {
            length += std::hypot(walk[i][0] - walk[i - 1][0], walk[i][1] - walk[i - 1][1]);
            EXPECT_FALSE(blocked(walk[i - 1][0], walk[i - 1][1], walk[i][0], walk[i][1])) << "step " << i << " crosses a solid";
        }
        if (std::hypot(walk[i][0] - hx, walk[i][1] - hz) < 2.0f) reached = i;
    }
    ASSERT_NE(reached, 0u) << "it reaches the hero\n" << log;
    EXPECT_LE(float(reached) * 0.25f, length / kRunSpeed + 1.0f + 0.25f) << "way " << length;

    // The enemies strike the hero standing still: hits land and its health falls.
    int hits = 0;
    float lowest = 1e9f;
    const char* kHit = "Combat: person ";
    for (size_t at = log.find(kHit); at != std::string::npos; at = log.find(kHit, at + 1)) {
        unsigned victim, attacker;
        float damage, before, after;
        char result[32];
        if (std::sscanf(log.c_str() + at, "Combat: person %x hit by %x for %f: %31[^,], health %f -> %f", &victim,
                        &attacker, &damage, result, &before, &after) != 6)
            continue;
        if (attacker == hidden || log.find("spawned NPC 0x" + [&] {
                char k[16];
                std::snprintf(k, sizeof k, "%08x", attacker);
                return std::string(k);
            }()) != std::string::npos) {
            ++hits;
            EXPECT_LT(after, before);
            lowest = std::fmin(lowest, after);
        }
    }
    EXPECT_GE(hits, 2) << log;
    EXPECT_LT(lowest, 1.0f) << "the hero's health fell";
    unlink(script.c_str());
}

// The fight, continued from a saved game, with the hero left standing where the mission puts it: the
// enemies come to it and strike it; a minute of waiting is no win (the fight is not won without fighting).
TEST(GamePlay, TheFightsEnemiesComeToAHeroWhoWaitsAtTheStart) {
    constexpr int kTitle = 1000, kFightRuns = 1360;
    const NandFolder nand;
    WriteSavedGame(nand, "cityfight", 1);
    const std::string script = ProgramTempPath("fight_idle.txt");
    {
        std::ofstream in(script);
        for (int f = 66; f <= 640; f += 6)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
        for (int f : {kTitle, kTitle + 60}) // the title's menu, Continue
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    }
    const ProgramRun run = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                           "--frames", std::to_string(kFightRuns + 65 * 60), "--input",
                                           script, "--nand", nand.root, "--verbose"},
                                          "fight_idle");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    char made[48];
    std::snprintf(made, sizeof made, "mission: %08x is made", unsigned(Cinder::Crc32("cityfight").Value()));
    const size_t fight = log.find(made);
    ASSERT_NE(fight, std::string::npos) << "the fight was continued\n" << log;
    EXPECT_NE(log.find("AI: encounter zone occupied", fight), std::string::npos) << "the hero stands in the zone";
    EXPECT_NE(log.find("AI: encounter spawned ", fight), std::string::npos);
    // struck where it waits: its health goes down (the hero strikes no one)
    size_t struck = 0;
    for (size_t at = log.find("Combat: person ", fight); at != std::string::npos; at = log.find("Combat: person ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        const size_t h = line.find(": taken, health ");
        float before = 0, after = 0;
        if (h != std::string::npos && std::sscanf(line.c_str() + h, ": taken, health %f -> %f", &before, &after) == 2 &&
            after < before)
            ++struck;
    }
    EXPECT_GE(struck, 1u) << "an enemy reached the hero and struck it\n" << log.substr(fight, 6000);
    // the minute is over: the fight was not won by waiting
    EXPECT_EQ(log.find("run -> pre-end mission", fight), std::string::npos) << log.substr(log.size() - 4000);
}
