// The sample city's encounter in the game from power-on: the hero runs east into the encounter zone on
// the first mission's street and stops there; the zone's wave spawns as many enemies as its set-up
// function asks, each perceives the hero within its class's sight range with a clear line of sight
// (no box of the city between them), turns toward it and closes in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/program_run.h"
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

} // namespace

TEST(GamePlay, TheHeroRunningIntoTheEncounterZoneMeetsEnemiesThatSeeItAndCloseIn) {
    const std::string script = ProgramTempPath("encounter.txt");
    {
        std::ofstream in(script);
        in << "70 press btn_a\n72 release btn_a\n140 press btn_a\n142 release btn_a\n";
        for (int f = 200; f <= 960; f += 40)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
        // East into the zone (x 33 to 39), then standing still, short of the goal.
        in << kInWorld << " stick 0 1\n" << kInWorld + 70 << " stick 0 0\n";
        // a look at the end: the log tells where the hero stands
        in << kInWorld + 560 << " press btn_1\n" << kInWorld + 562 << " release btn_1\n";
    }
    const ProgramRun run = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kInWorld + 600), "--input", script,
         "--verbose"},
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
        EXPECT_GT(after, 1.0f) << spawned[key] << " stops short of the hero";
    }
    unlink(script.c_str());
}
