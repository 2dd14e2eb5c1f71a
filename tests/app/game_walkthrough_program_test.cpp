// The sample game as a player plays it: its walkthrough (content/walkthrough.txt) from power-on through
// the six missions of the chain to the end of the credits and the title; the game saved after each
// mission continues with the next one in a second run. The walkthrough is played once for both: its save
// memory is copied at the frames the saves are looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"

namespace {

const std::string kWalkthrough = std::string(ZORIX_CONTENT_DIR) + "/walkthrough.txt";
const char* const kChain[] = {"citymission", "cityfight", "cityclimb", "citydrive", "cityfinale", "cityrun"};
// The walkthrough's frames at which each mission's successor runs: each mission has been saved by then.
// The last is a frame within the getaway (it ends out of the alley, about frame 9170): the game saved
// then still loads.
const int kSaved[] = {2390, 3323, 5169, 6042, 8780, 9080};
constexpr int kEnd = 12000; // the title is back after the credits
// Pictures of the run: the first mission beside the neon sign, and round the finale's blast (the
// barrel goes off at about frame 6410), then five seconds later.
constexpr int kNeonShot = 1790;
constexpr int kBlastShots[] = {6300, 6320, 6340, 6360, 6380, 6400, 6420, 6440, 6460, 6480, 6500, 6520, 6540};
constexpr int kAfterBlastShot = 6800;
// Pairs of pictures, each with the one before it: four in the blast's 2.5 s of motion blur, one before
// the blast and two after the blur.
constexpr int kBlurShots[] = {6450, 6490, 6530, 6555};
constexpr int kSharpShots[] = {6390, 6600, 6640};
// Pictures through the six missions, for the hero in them (in the drive the hero sits in the red car;
// none while the blast's daze greys the picture).
constexpr int kHeroShots[] = {1500, 1650, 1800, 1950, 2100,                         // arrival
                              2550, 2700, 2850,                                     // fight
                              3500, 3700, 3900, 4100, 4300, 4500, 4700, 4900,       // climb
                              5300, 5450, 5600,                                     // drive: to the car
                              6150, 6250, 6700, 6900, 7100, 7300, 7500, 7700, 7900, 8100, // finale
                              8880, 8980, 9080, 9130, 9160};                        // getaway
constexpr int kCarShots[] = {5700, 5800};                                           // drive: in it
// The fight's first seconds, its enemy shown in the picture-in-picture inset, and later without it.
constexpr int kInsetShot = 2460, kInsetGoneShot = 2860;

std::string Made(const char* mission) {
    char text[32];
    std::snprintf(text, sizeof text, "mission: %08x is made", unsigned(Cinder::Crc32(mission).Value()));
    return text;
}

ProgramRun Play(const std::string& input, int frames, const std::string& nand, const char* tag,
                std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps",  "60",   "--frames", std::to_string(frames),
                                     "--input",    input,        "--nand", nand,   "--verbose"};
    args.insert(args.end(), more.begin(), more.end());
    return ProgramRunOnce(std::move(args), tag);
}

// The log's reports of a file the game looked for and did not find, or found and refused.
std::vector<std::string> FileReports(const std::string& log) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < log.size()) {
        size_t end = log.find('\n', from);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(from, end - from);
        for (const char* what : {"no such file", "missing", "refused", "could not be opened", "cannot be read"})
            if (line.find(what) != std::string::npos) {
                out.push_back(line);
                break;
            }
        from = end + 1;
    }
    return out;
}

class Walkthrough : public ::testing::Test {
protected:
    // The walkthrough played to the title after the credits, its save memory copied at each kSaved frame.
    static void SetUpTestSuite() {
        sNand = std::make_unique<NandFolder>();
        std::vector<std::string> copies;
        for (int frame : kSaved) {
            sSaved.push_back(std::make_unique<NandFolder>());
            copies.insert(copies.end(), {"--nand-copy", std::to_string(frame) + ":" + sSaved.back()->root});
        }
        std::vector<int> shots = {kNeonShot, kAfterBlastShot, kInsetShot, kInsetGoneShot};
        shots.insert(shots.end(), std::begin(kBlastShots), std::end(kBlastShots));
        for (int frame : kBlurShots)
            shots.insert(shots.end(), {frame - 1, frame});
        for (int frame : kSharpShots)
            shots.insert(shots.end(), {frame - 1, frame});
        shots.insert(shots.end(), std::begin(kHeroShots), std::end(kHeroShots));
        shots.insert(shots.end(), std::begin(kCarShots), std::end(kCarShots));
        for (int frame : shots)
            copies.insert(copies.end(), {"--screenshot-at", std::to_string(frame) + ":" + Shot(frame)});
        // each picture needs the frame before it drawn (the blur lays that one over it), no more
        copies.insert(copies.end(), {"--draw-last", "3"});
        sRun = Play(kWalkthrough, kEnd, sNand->root, "walkthrough", copies);
    }
    static std::string Shot(int frame) { return ProgramTempPath("walkthrough_" + std::to_string(frame) + ".png"); }
    static void TearDownTestSuite() {
        sSaved.clear();
        sNand.reset();
        sRun = {};
    }
    static inline std::unique_ptr<NandFolder> sNand;
    static inline std::vector<std::unique_ptr<NandFolder>> sSaved; // one a kSaved frame
    static inline ProgramRun sRun;
};

} // namespace

// Every mission starts, runs and finishes in turn; the fight's enemies guard against the hero's strikes
// and each falls to them; the credits roll to their end by themselves and the title comes back; no file
// is missing or refused.
TEST_F(Walkthrough, PlaysEveryMissionFromPowerOnToTheEndOfTheCredits) {
    const std::string& log = sRun.err;
    ASSERT_EQ(sRun.exitCode, 0) << log;
    size_t at = 0;
    std::vector<size_t> starts;
    for (const char* mission : kChain) {
        SCOPED_TRACE(mission);
        at = log.find(Made(mission), at);
        ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        starts.push_back(at);
        for (const char* step : {"-> 7.0", "7.1 -> 15.0", "-> 16.0"}) {
            at = log.find(step, at);
            ASSERT_NE(at, std::string::npos) << step;
        }
        const std::string played = log.substr(starts.back(), at - starts.back());
        EXPECT_EQ(played.find("-> 13.0"), std::string::npos) << "the mission started again";
    }
    for (const char* step : {"-> 33.0", "33.5 -> 30.0", "-> 25.0"}) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step;
    }
    // The fight: the zone's enemies, each struck down by the hero.
    const std::string fight = log.substr(starts[1], starts[2] - starts[1]);
    std::set<std::string> enemies, struck;
    const char* kSpawn = "AI: encounter spawned ";
    for (size_t i = fight.find(kSpawn); i != std::string::npos; i = fight.find(kSpawn, i + 1)) {
        char name[64];
        unsigned key = 0;
        if (std::sscanf(fight.c_str() + i, "AI: encounter spawned %63s (0x%x)", name, &key) != 2) continue;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", key);
        enemies.insert(hex);
    }
    ASSERT_EQ(enemies.size(), 3u) << fight;
    // Struck: a hit taken; guarded: a hit the enemy's block stopped.
    std::set<std::string> guarded;
    const char* kHit = "Combat: person ";
    for (size_t i = fight.find(kHit); i != std::string::npos; i = fight.find(kHit, i + 1)) {
        char victim[16], by[16], result[32];
        float damage;
        if (std::sscanf(fight.c_str() + i, "Combat: person %15s hit by %15s for %f: %31[^,]", victim, by, &damage,
                        result) != 4 ||
            !enemies.count(victim) || enemies.count(by))
            continue;
        if (std::string(result) == "taken") struck.insert(victim);
        if (std::string(result) == "blocked") guarded.insert(victim);
    }
    EXPECT_EQ(struck, enemies) << "every enemy took the hero's strike\n" << fight;
    EXPECT_FALSE(guarded.empty()) << "an enemy's guard stopped a strike\n" << fight;
    EXPECT_EQ(FileReports(log), std::vector<std::string>{});
}

// The game saved after each mission: a second run's title continues it (A, A: Continue) with the next
// mission of the chain, the title's hero left standing by the menu's A; after the last, the saved game
// still loads.
TEST_F(Walkthrough, EachSavedGameContinuesWithTheNextMission) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const std::string toTitle = ProgramTempPath("walkthrough_continue.txt");
    std::ofstream(toTitle) << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
                              "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    for (size_t i = 0; i < std::size(kSaved); ++i) {
        SCOPED_TRACE(kChain[i]);
        const NandFolder& nand = *sSaved[i];
        ASSERT_TRUE(nand.Exists("prof1/game1.dat"));
        const ProgramRun run = Play(toTitle, 1420, nand.root, "walkthrough_continued");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const size_t load = run.err.find("title: run -> title: end to load game");
        ASSERT_NE(load, std::string::npos) << run.err;
        // A that opened the title's menu and A of its Continue were the menu's: the hero behind it, able
        // to jump and glide by now, stands on the street
        const std::vector<PlayerSpot> hero = PlayerSpots(run.err.substr(run.err.rfind('\n', load) + 1));
        ASSERT_FALSE(hero.empty());
        EXPECT_LT(hero[0].y, 0.2f) << run.err.substr(run.err.rfind('\n', load) + 1, 200);
        EXPECT_EQ(FileReports(run.err), std::vector<std::string>{});
        const char* next = i + 1 < std::size(kChain) ? kChain[i + 1] : kChain[i];
        EXPECT_NE(run.err.find(Made(next)), std::string::npos) << run.err;
    }
    unlink(toTitle.c_str());
}

// Two equal runs side by side give equal verbose logs (no addresses, no lines that come or go with the
// machine's speed): the walkthrough from power-on into the arrival, whose briefing movie opens.
TEST(WalkthroughLog, TwoEqualRunsGiveEqualLogs) {
    NandFolder nands[2];
    std::string logs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        logs[i] = ProgramTempPath("walkthrough_equal_" + std::to_string(i) + ".txt");
        pids[i] = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "1850", "--draw-last", "3",
                                "--input", kWalkthrough, "--nand", nands[i].root, "--verbose"},
                               logs[i]);
    }
    std::string err[2];
    for (int i = 0; i < 2; ++i) {
        const ProgramRun run = ProgramWait(pids[i], logs[i]);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        err[i] = run.err;
        // the save folder's own name aside
        for (size_t at; (at = err[i].find(nands[i].root)) != std::string::npos;)
            err[i].replace(at, nands[i].root.size(), "NAND");
    }
    EXPECT_NE(err[0].find("movie: fmv/briefingWii.bik"), std::string::npos) << "the briefing opened\n" << err[0];
    EXPECT_EQ(err[0], err[1]);
    // lines a reader understands: no names of the code's calls and callbacks (the movies' loading, the power
    // button)
    for (const char* name : {"CB=", "Callback", "call -> "})
        EXPECT_EQ(err[0].find(name), std::string::npos) << name << "\n" << err[0];
}

// The share of the world's pixels (below the mission's lines) that are plainly coloured.
float Coloured(const Picture& p) {
    return p.Share(0, 120, p.w, p.h, [](int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 60; });
}

// The fight opens with the enemies' line, one of them seen meanwhile in the inset low on the left:
// its light border round it, the frame's blue-grey behind the red shirt; a few seconds on it is gone.
TEST_F(Walkthrough, TheFightShowsAnEnemyInThePictureInPictureWhileItsLinePlays) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const Picture shown = ReadPicture(Shot(kInsetShot)), gone = ReadPicture(Shot(kInsetGoneShot));
    ASSERT_EQ(shown.w, 640u);
    ASSERT_EQ(gone.w, 640u);
    auto border = [](int r, int g, int b) { return r > 215 && g > 215 && b > 220; };
    auto back = [](int r, int g, int b) { return std::abs(r - 70) < 15 && std::abs(g - 90) < 15 && std::abs(b - 130) < 15; };
    auto shirt = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
    // the inset: x 32 to 172, 144 rows up from 24 above the foot; its border 10 wide round it
    EXPECT_GT(shown.Share(23, 305, 31, 460, border), 0.9f) << "the border's left edge";
    EXPECT_GT(shown.Share(35, 303, 169, 311, border), 0.9f) << "the border's top edge";
    EXPECT_GT(shown.Share(35, 315, 169, 453, back), 0.5f) << "the frame's picture fills the inset";
    EXPECT_GT(shown.Count(35, 315, 169, 453, shirt), 150) << "the enemy in it";
    EXPECT_LT(gone.Share(35, 315, 169, 453, back), 0.05f) << "the inset gone";
    EXPECT_LT(gone.Share(23, 305, 31, 460, border), 0.5f) << "and its border";
}

// The share of the world's pixels (below the mission's lines) that a picture laid over by the one
// before it at the blur's weight cannot give: the new picture under it, taken out, would be darker than
// black or brighter than white in some channel (by more than the bytes' rounding).
float NotLaidOver(const Picture& before, const Picture& now, float weight) {
    int n = 0, all = 0;
    for (u32 y = 120; y < now.h; ++y)
        for (u32 x = 0; x < now.w; ++x, ++all) {
            const u8 *b = before.at(x, y), *c = now.at(x, y);
            for (int k = 0; k < 3; ++k) {
                const float under = (float(c[k]) - weight * float(b[k])) / (1 - weight);
                if (under < -12 || under > 267) {
                    ++n;
                    break;
                }
            }
        }
    return all ? float(n) / float(all) : 0;
}

// What the walkthrough shows: the neon sign's magenta glow on the pavement below it; the finale's blast
// drains the picture to grey at once and its colours come back within seconds, and the blast blurs the
// picture for its 2.5 s: each picture then is the one before laid over the new one.
TEST_F(Walkthrough, TheNeonGlowsOnThePavementAndTheBlastGreysAndBlursThePicture) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const Picture neon = ReadPicture(Shot(kNeonShot));
    ASSERT_EQ(neon.w, 640u);
    EXPECT_GT(neon.Count(400, 120, 640, 300, [](int r, int g, int b) { return r > 150 && b > 120 && g < r - 60; }), 20)
        << "the glow below the sign";

    const std::string& log = sRun.err;
    const size_t blast = log.find("explosion: ", log.find(Made("cityfinale")));
    ASSERT_NE(blast, std::string::npos) << "the barrel blew up";
    ASSERT_NE(log.find(" goes off at ", blast), std::string::npos);
    // The blast's wave of light rolls out first; the daze greys the picture once it has.
    const size_t rolled = log.find(" ends at radius ", blast);
    ASSERT_NE(rolled, std::string::npos) << "the wave rolled out";
    int before = -1, rolledOut = -1, after = -1; // the last picture before the blast, the second after the wave
    for (int frame : kBlastShots) {
        const size_t at = log.find("screenshot of frame " + std::to_string(frame) + " ");
        ASSERT_NE(at, std::string::npos) << frame;
        if (at < blast) before = frame;
        if (at > rolled && rolledOut >= 0 && after < 0) after = frame;
        if (at > rolled && rolledOut < 0) rolledOut = frame;
    }
    ASSERT_GE(before, 0) << "the blast came before the pictures";
    ASSERT_GE(after, 0) << "the blast came after the pictures";
    std::map<int, float> coloured;
    for (int frame : kBlastShots) {
        const Picture p = ReadPicture(Shot(frame));
        ASSERT_EQ(p.w, 640u) << frame;
        coloured[frame] = Coloured(p);
    }
    const Picture later = ReadPicture(Shot(kAfterBlastShot));
    ASSERT_EQ(later.w, 640u);
    EXPECT_GT(coloured[before], 0.05f) << "the street in colour before the blast";
    EXPECT_LT(coloured[after], 0.01f) << "grey once the wave has rolled out (frame " << after << ")";
    EXPECT_GT(Coloured(later), 0.05f) << "the colours back";

    const size_t on = log.find("overlay: motion blur 0.60", blast);
    ASSERT_NE(on, std::string::npos) << "motion blur with the blast";
    const size_t off = log.find("overlay: motion blur 0.00", on);
    ASSERT_NE(off, std::string::npos) << "and off again";
    const float weight = float(int(232 * 0.6f)) / 255; // the blast's blur, as the copy lays it over
    for (int frame : kBlurShots) {
        SCOPED_TRACE(frame);
        const size_t at = log.find("screenshot of frame " + std::to_string(frame) + " ");
        EXPECT_TRUE(at > on && at < off) << "within the blur";
        const Picture before = ReadPicture(Shot(frame - 1)), now = ReadPicture(Shot(frame));
        ASSERT_EQ(now.w, 640u);
        ASSERT_EQ(before.w, 640u);
        const float share = NotLaidOver(before, now, weight);
        EXPECT_LT(share, 0.0001f) << "blurred: the picture before laid over";
    }
    for (int frame : kSharpShots) {
        SCOPED_TRACE(frame);
        const Picture before = ReadPicture(Shot(frame - 1)), now = ReadPicture(Shot(frame));
        ASSERT_EQ(now.w, 640u);
        const float share = NotLaidOver(before, now, weight);
        EXPECT_GT(share, 0.0004f) << "sharp: a new picture";
    }
}

// The follow camera keeps the hero in the picture through every mission: its blue shirt shows in each
// picture sampled (in the drive, the red car it sits in), also when the view comes back from the
// alley's rail camera as the getaway ends.
TEST_F(Walkthrough, TheHeroIsInThePictureThroughEveryMission) {
    ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    const auto shirt = [](int r, int g, int b) { return b > 100 && b > r + 50 && g > r + 30; };
    const auto car = [](int r, int g, int b) { return r > 150 && g < 70 && b < 70; };
    for (int frame : kHeroShots) {
        SCOPED_TRACE(frame);
        const Picture p = ReadPicture(Shot(frame));
        ASSERT_EQ(p.w, 640u);
        EXPECT_GT(p.Count(0, 120, p.w, p.h, shirt), 150) << "the hero's shirt";
    }
    for (int frame : kCarShots) {
        SCOPED_TRACE(frame);
        const Picture p = ReadPicture(Shot(frame));
        ASSERT_EQ(p.w, 640u);
        EXPECT_GT(p.Count(0, 120, p.w, p.h, car), 2000) << "the car";
    }
}
