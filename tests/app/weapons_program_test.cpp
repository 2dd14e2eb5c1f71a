// The first mission's damage objects from power-on, played by an input script: the hero runs into the
// explosive barrel south of the start and strikes it three times; it blows up, hurting the hero by
// the blast's fall-off, throwing the crates round it away and scorching the street; then the hero runs past the
// turret, whose heat seekers turn after it, never faster than their turn rate, and reach it shot after shot, each
// hit knocking it back. The blast's wave rolls out round the barrel's place. East of the turret the laser fence
// burns through its barricade, and the hydrant then sprays the drum and the flame vent burns it for as
// long as its flames touch it. Last the hero steps onto the shield pad before the turret and blocks as a
// seeker arrives: shielded, the block turns the seeker back the way it came. The barrel and the turret are
// listed as points to lock on to; the barrel no longer once it has blown up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/program_run.h"

namespace {

std::string Hex(const char* name) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(Cinder::Crc32(name).Value()));
    return text;
}

std::vector<std::string> Lines(const std::string& log, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

struct V {
    float x = 0, y = 0, z = 0;
};
float Flat(const V& a, const V& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// One seeker's frames: where it was, its forward axis and where its target was.
struct SeekerFrame {
    V at, fwd, target;
};

// The seeker lines, each joined to the flight whose last place is within a frame's flight of it
// (every seeker of the turret bears the same name).
std::vector<std::vector<SeekerFrame>> Flights(const std::vector<std::string>& lines) {
    std::vector<std::vector<SeekerFrame>> flights;
    for (const std::string& line : lines) {
        SeekerFrame f;
        char name[16];
        if (std::sscanf(line.c_str(), "seeker: %15s at %f %f %f forward %f %f %f toward %f %f %f", name, &f.at.x,
                        &f.at.y, &f.at.z, &f.fwd.x, &f.fwd.y, &f.fwd.z, &f.target.x, &f.target.y,
                        &f.target.z) != 10)
            continue;
        std::vector<SeekerFrame>* into = nullptr;
        for (auto& flight : flights) {
            const V& last = flight.back().at;
            if (std::hypot(f.at.x - last.x, f.at.y - last.y, f.at.z - last.z) < 0.3f) into = &flight;
        }
        if (into)
            into->push_back(f);
        else
            flights.push_back({f});
    }
    return flights;
}

// The barrel's red in the middle of the picture (not the health bar's nor the letter box's), and the
// scorch's dark brown, darker than the asphalt and warmer.
bool IsBarrel(int r, int g, int b) {
    return r > 150 && g < 70 && b < 70;
}
bool IsScorch(int r, int g, int b) {
    return std::max({r, g, b}) < 62 && r >= b + 6;
}

// The street about the barrel's foot: hardly any scorch colour while the barrel stands there, a blot
// of it after the blast.
void CheckScorch(const Picture& barrel, const Picture& blast) {
    ASSERT_GT(barrel.w, 0u);
    ASSERT_EQ(blast.w, barrel.w);
    u32 x0 = barrel.w, x1 = 0, foot = 0;
    for (u32 y = barrel.h / 3; y < barrel.h; ++y)
        for (u32 x = barrel.w / 4; x < barrel.w * 3 / 4; ++x) {
            const u8* c = barrel.at(x, y);
            if (!IsBarrel(c[0], c[1], c[2])) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), foot = std::max(foot, y);
        }
    ASSERT_LT(x0, x1) << "the barrel is in sight";
    const u32 left = x0 > 20 ? x0 - 20 : 0, top = foot - 30, bottom = std::min(foot + 20, barrel.h);
    const float standing = barrel.Share(left, top, x1 + 20, bottom, IsScorch);
    const float scorched = blast.Share(left, top, x1 + 20, bottom, IsScorch);
    EXPECT_LT(standing, 0.03f) << "no mark while the barrel stands";
    EXPECT_GT(scorched, 0.07f) << "its scorch after the blast";
}
} // namespace

TEST(WeaponsPlay, TheBarrelBlowsUpAfterThreeStrikesAndTheTurretsSeekersTurnAfterTheHero) {
    const std::string script = ProgramTempPath("weapons.txt");
    {
        std::ofstream in(script);
        // Into the first world; south (stick left: away from the street), then east into the barrel, three
        // strikes;
        // then past the turret south-east of the start, running on.
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
              "1650 stick -1 0\n1700 stick 0 1\n1740 stick 0 0\n"
              "1750 press btn_b\n1752 release btn_b\n1810 press btn_b\n1812 release btn_b\n"
              "1870 press btn_b\n1872 release btn_b\n"
              "1960 stick -0.82 0.56\n2150 stick 0 1\n2290 stick 0 0\n"
              // onto the shield pad; C held as the next seeker comes
              "2400 stick 0.874 -0.485\n2434 stick 0 0\n2562 press btn_c\n2610 release btn_c\n";
    }
    // The barrel as the hero stands at it; pictures while the blast's wave should roll (it lasts about 0.7 s
    // from the third strike's blast) and after it, the last also the street after the blast (the hero still
    // there).
    const std::vector<int> shots = {1890, 1905, 1950};
    const auto shotPng = [](int f) { return ProgramTempPath("wave" + std::to_string(f) + ".png"); };
    const std::string barrelPng = ProgramTempPath("weapons_barrel.png"), blastPng = shotPng(1950);
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps",   "60",       "--frames",
                                     "2640",       "--input",    script,    "--verbose", "--verbose-frames",
                                     "--screenshot-at", "1745:" + barrelPng};
    for (int f : shots) {
        args.push_back("--screenshot-at");
        args.push_back(std::to_string(f) + ":" + shotPng(f));
    }
    const ProgramRun run = ProgramRunOnce(args);
    unlink(script.c_str());
    std::string err;
    const Picture barrelShown = ReadPicture(barrelPng, &err), blastShown = ReadPicture(blastPng, &err);
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    // Three accepted strikes empty the barrel's 30 hit points; then it goes off.
    const std::string barrel = Hex("city_barrel");
    const size_t blast = log.find("explosion: " + barrel + " goes off at ");
    ASSERT_NE(blast, std::string::npos) << log;
    const std::string untilBlast = log.substr(0, blast);
    EXPECT_EQ(Lines(untilBlast, "attack listener: " + barrel + " takes a hit").size(), 3u) << untilBlast;
    EXPECT_NE(untilBlast.find("health: " + barrel + " has none left"), std::string::npos);
    V centre;
    ASSERT_EQ(std::sscanf(log.c_str() + blast, ("explosion: " + barrel + " goes off at %f %f %f").c_str(), &centre.x,
                          &centre.y, &centre.z),
              3);

    // The barrel and the turret are points to lock on to from the mission's start; the barrel's point goes
    // with its blast, the turret's stays.
    const std::string turretName = Hex("city_turret");
    for (const std::string& name : {barrel, turretName}) {
        const size_t listed = log.find("lockon: " + name + " listed at ");
        ASSERT_NE(listed, std::string::npos) << name;
        EXPECT_LT(listed, blast) << name;
    }
    EXPECT_NE(log.find("lockon: " + barrel + " no longer listed", blast), std::string::npos);
    EXPECT_EQ(log.find("lockon: " + turretName + " no longer listed"), std::string::npos);

    // Its scorch lies on the street where it stood: dark brown where the barrel's foot was.
    EXPECT_NE(log.find("explosion: " + barrel + " lays its mark", blast), std::string::npos) << log.substr(blast, 2000);
    CheckScorch(barrelShown, blastShown);

    // The hero, within its 4 units, loses health by the fall-off: full damage (0.4) within 0.5, falling
    // linearly in the squared distance to nothing at 4.
    std::vector<std::string> persons = Lines(log.substr(blast), "explosion: person ");
    ASSERT_FALSE(persons.empty()) << log.substr(blast, 2000);
    V body, from;
    float d = 0, h0 = 0, h1 = 0;
    char who[16];
    ASSERT_EQ(std::sscanf(persons[0].c_str(),
                          "explosion: person %15s at %f %f %f from %f %f %f takes %f, health %f -> %f", who, &body.x,
                          &body.y, &body.z, &from.x, &from.y, &from.z, &d, &h0, &h1),
              10)
        << persons[0];
    const float d2 = (body.x - from.x) * (body.x - from.x) + (body.y - from.y) * (body.y - from.y) +
                     (body.z - from.z) * (body.z - from.z);
    ASSERT_LT(d2, 16.0f) << "within the blast";
    const float expected = 0.4f * std::fmin(1.0f, std::fmax(0.0f, 1 - (d2 - 0.25f) / (16 - 0.25f)));
    EXPECT_NEAR(d, expected, 0.002f);
    EXPECT_GT(d, 0.0f);
    EXPECT_NEAR(h0 - h1, d, 0.002f) << "the hero's health falls by it";

    // The blast's wave fires where the barrel stood and spreads to its six units in about 0.7 s; while
    // it runs its rings of light are drawn round the barrel's place, and after it they are gone.
    const std::string waveName = Hex("city_blastwave");
    const size_t fired = log.find("shockwave: " + waveName + " fires at ", blast);
    ASSERT_NE(fired, std::string::npos) << log.substr(blast, 3000);
    V wave;
    ASSERT_EQ(std::sscanf(log.c_str() + fired, ("shockwave: " + waveName + " fires at %f %f %f").c_str(), &wave.x,
                          &wave.y, &wave.z),
              3);
    EXPECT_LT(Flat(wave, centre), 0.1f);
    const size_t ended = log.find("shockwave: " + waveName + " ends at radius ", fired);
    ASSERT_NE(ended, std::string::npos);
    float radius = 0, lasted = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + ended, ("shockwave: " + waveName + " ends at radius %f after %f").c_str(),
                          &radius, &lasted),
              2);
    EXPECT_GE(radius, 6.0f);
    EXPECT_NEAR(lasted, 5.5f / 8, 2.0f / 60);
    const auto waveLight = [](int r, int g, int b) { return r >= 230 && g >= 170 && r - b >= 40; };
    int during = -1, after = -1;
    for (int f : shots) {
        const size_t at = log.find("screenshot of frame " + std::to_string(f) + " written");
        const Picture pic = f == 1950 ? blastShown : ReadPicture(shotPng(f)); // read once: reading takes the file
        ASSERT_NE(at, std::string::npos) << f;
        ASSERT_GT(pic.w, 0u) << f;
        const int n = pic.Count(0, 0, pic.w, pic.h, waveLight);
        if (at > fired && at < ended) during = std::max(during, n);
        if (at > ended) after = n;
    }
    ASSERT_GE(during, 0) << "a picture while the wave rolls";
    ASSERT_GE(after, 0) << "a picture after it";
    EXPECT_GT(during, 4 * after + 2000) << "its rings light the street";

    // The three crates round the barrel are pushed away from it, and end further from it than they
    // stood.
    const std::vector<std::string> pushes = Lines(log.substr(blast), "explosion: pushes a body at ");
    ASSERT_EQ(pushes.size(), 3u) << log.substr(blast, 2000);
    for (const std::string& p : pushes) {
        V at, by;
        ASSERT_EQ(std::sscanf(p.c_str(), "explosion: pushes a body at %f %f %f by %f %f %f", &at.x, &at.y, &at.z,
                              &by.x, &by.y, &by.z),
                  6);
        EXPECT_GT((at.x - centre.x) * by.x + (at.z - centre.z) * by.z, 0.0f) << p;
        EXPECT_GT(by.y, 0.0f) << "and lifted: " << p;
    }
    const std::map<std::string, V> crates = {{"city_crate_w", {31.9f, 0.35f, 65.0f}},
                                             {"city_crate_e", {34.3f, 0.35f, 66.4f}},
                                             {"city_crate_s", {33.1f, 0.35f, 65.2f}}};
    for (const auto& [name, start] : crates) {
        const std::vector<std::string> moves = Lines(log.substr(blast), "physics: " + Hex(name.c_str()) + " moves to ");
        ASSERT_FALSE(moves.empty()) << name;
        V end;
        ASSERT_EQ(std::sscanf(moves.back().c_str(), ("physics: " + Hex(name.c_str()) + " moves to %f %f %f").c_str(),
                              &end.x, &end.y, &end.z),
                  3);
        EXPECT_GT(Flat(end, centre), Flat(start, centre) + 0.5f) << name << " moved away";
    }

    // The turret's seekers: each frame a seeker turns at most 75 degrees a second (1/60 s a frame) about
    // each of its two axes, and toward the running hero when the hero is ahead of it.
    const std::vector<std::vector<SeekerFrame>> flights = Flights(Lines(log, "seeker: " + Hex("city_seeker")));
    ASSERT_FALSE(flights.empty()) << "the turret fired at the hero";
    const float step = 75.0f / 60 * 3.14159265f / 180;
    const float kRounding = 0.002f; // the traced axes have four decimals
    int turns = 0, frames = 0;
    bool heroMoved = false;
    for (const auto& flight : flights)
        for (size_t i = 1; i < flight.size(); ++i) {
            const SeekerFrame &a = flight[i - 1], &b = flight[i];
            ++frames;
            const float dot = a.fwd.x * b.fwd.x + a.fwd.y * b.fwd.y + a.fwd.z * b.fwd.z;
            const float turn = std::acos(std::fmin(1.0f, dot));
            // Pitch, and (away from straight up or down) the heading, each change by one step at most.
            const float pitch = std::fabs(std::asin(b.fwd.y) - std::asin(a.fwd.y));
            if (std::fabs(a.fwd.y) < 0.9f && std::fabs(b.fwd.y) < 0.9f) {
                EXPECT_LE(pitch, step + kRounding) << "frame " << i;
            }
            if (std::fabs(a.fwd.y) < 0.5f && std::fabs(b.fwd.y) < 0.5f) {
                float yaw = std::atan2(b.fwd.x, b.fwd.z) - std::atan2(a.fwd.x, a.fwd.z);
                if (yaw > 3.14159265f) yaw -= 2 * 3.14159265f;
                if (yaw < -3.14159265f) yaw += 2 * 3.14159265f;
                EXPECT_LE(std::fabs(yaw), step + 2 * kRounding) << "frame " << i;
            }
            if (Flat(a.target, b.target) > 0.01f) heroMoved = true;
            if (turn < 1e-3f) continue;
            ++turns;
            V to{a.target.x - a.at.x, a.target.y - a.at.y, a.target.z - a.at.z};
            const float len = std::hypot(to.x, to.y, to.z);
            to = V{to.x / len, to.y / len, to.z / len};
            const float before = a.fwd.x * to.x + a.fwd.y * to.y + a.fwd.z * to.z;
            const float after = b.fwd.x * to.x + b.fwd.y * to.y + b.fwd.z * to.z;
            // A hero in front is turned to (one right behind is reached by a loop, not a turn).
            if (before > 0) {
                EXPECT_GE(after, before - kRounding) << "turns toward the hero, frame " << i;
            }
        }
    // the hero runs into the first seeker about half a second after it leaves the turret
    EXPECT_GT(frames, 25) << "half a second of flight at least";
    EXPECT_GT(turns, 20) << "a third of a second of turning at least";
    EXPECT_TRUE(heroMoved) << "at a running hero";
    // Every shot flies at the hero, the later ones too: each starts at the gun and comes near the hero.
    EXPECT_GE(flights.size(), 2u) << "a second shot flies";
    for (size_t f = 0; f + 1 < flights.size(); ++f) { // the last may still be flying when the run ends
        float nearest = 1e9f;
        for (const SeekerFrame& s : flights[f])
            nearest = std::fmin(nearest, std::hypot(s.at.x - s.target.x, s.at.z - s.target.z));
        EXPECT_LT(nearest, 1.5f) << "reaches the hero, flight " << f;
    }
    // A seeker's hit hurts the hero (a tenth of its health) and, by the attribute it carries, knocks it back
    // 1.5 units.
    const std::string hero = "Combat: person " + Hex("player");
    int stings = 0, thrown = 0;
    std::string previous;
    for (const std::string& line : Lines(log, hero)) {
        if (line.rfind(hero + " hit by 00000000 for 0.10: taken", 0) == 0) {
            ++stings;
            thrown += previous == hero + " knocked back 1.50 m";
        }
        previous = line;
    }
    EXPECT_GT(stings, 0) << "a seeker hurts the hero";
    EXPECT_GT(thrown, 0) << "and knocks it back";

    // On the shield pad the hero is shielded, and its block, begun as a seeker arrives, turns the seeker
    // back unharmed: it flies off from the hero toward the turret it came from.
    const size_t deflected = log.find(hero + " hit by 00000000 for 0.10: deflected");
    ASSERT_NE(deflected, std::string::npos) << "a seeker turned back by the block";
    float healthBefore = 0, healthAfter = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + deflected + hero.size(), " hit by 00000000 for 0.10: deflected, health %f -> %f",
                          &healthBefore, &healthAfter),
              2);
    EXPECT_EQ(healthBefore, healthAfter) << "no harm";
    const std::string seekerName = "seeker: " + Hex("city_seeker");
    const size_t back = log.find(seekerName + " turned back at ", deflected);
    ASSERT_NE(back, std::string::npos);
    V turn, fwd;
    ASSERT_EQ(std::sscanf(log.c_str() + back, (seekerName + " turned back at %f %f %f").c_str(), &turn.x, &turn.y,
                          &turn.z),
              3);
    EXPECT_LT(Flat(turn, V{39.4f, 0, 55.2f}), 1.0f) << "at the hero on the pad";
    const size_t away = log.find(seekerName + " at ", back);
    ASSERT_NE(away, std::string::npos);
    V at;
    ASSERT_EQ(std::sscanf(log.c_str() + away, (seekerName + " at %f %f %f forward %f %f %f, turned back").c_str(),
                          &at.x, &at.y, &at.z, &fwd.x, &fwd.y, &fwd.z),
              6);
    const V turret{39.0f, 1.6f, 52.0f};
    const float toTurret = Flat(turn, turret);
    EXPECT_GT((fwd.x * (turret.x - turn.x) + fwd.z * (turret.z - turn.z)) / toTurret, 0.9f) << "back toward the turret";

    // The laser fence: its beam ends on the barricade, burns it through (1.5 hit points at 1 a second)
    // and then reaches its full 6 units; the hydrant, turned on by the barricade's end, reaches the drum.
    const std::string laser = "laser: " + Hex("city_laser") + " beam ";
    const size_t mission = log.find("-> start mission");
    ASSERT_NE(mission, std::string::npos);
    const size_t onBlock = log.find(laser + "3.", mission);
    ASSERT_NE(onBlock, std::string::npos) << "the beam ends on the barricade";
    const size_t gone = log.find("health: " + Hex("city_laser_block") + " has none left", onBlock);
    ASSERT_NE(gone, std::string::npos);
    EXPECT_GT(Lines(log.substr(onBlock, gone - onBlock), "attack listener: " + Hex("city_laser_block")).size(), 60u)
        << "burnt a frame at a time";
    EXPECT_NE(log.find(laser + "6.00 long, free", gone), std::string::npos);
    EXPECT_NE(log.find("water: " + Hex("city_hydrant") + " reaches " + Hex("city_drum"), gone), std::string::npos);

    // The vent's flames burn the drum for as long as they touch it: a quarter a second, taken a frame at a time
    // (0.25 / 60), again and again; the water's hits are a tenth a second (0.1 / 60).
    const std::vector<std::string> drum = Lines(log.substr(gone), "attack listener: " + Hex("city_drum") + " takes a hit of ");
    int burns = 0, other = 0;
    for (const std::string& line : drum) {
        float d = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), ("attack listener: " + Hex("city_drum") + " takes a hit of %f").c_str(), &d), 1);
        if (std::fabs(d - 0.25f / 60) < 0.0002f)
            ++burns;
        else if (std::fabs(d - 0.1f / 60) > 0.0002f)
            ++other;
    }
    EXPECT_GT(burns, 120) << "two seconds of burning at least";
    EXPECT_EQ(other, 0) << "no hit of another size";
}
