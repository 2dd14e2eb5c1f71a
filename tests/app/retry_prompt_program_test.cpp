// A lost mission as a player meets it: the climb, continued from a saved game (on a disc whose climb
// gives half a minute instead of two), runs out of its time, or the hero's health runs out in the fight;
// the game stops under the retry prompt instead of starting the mission again by itself. Retry starts
// the mission again from its checkpoint; Quit to title goes back to the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/changed_sample_disc.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/save_writer.h"

namespace retry_prompt_program_test {

namespace {

constexpr int kTitle = 1000;       // A on the title: its menu; A again takes Continue (the first line)
constexpr int kClock = 30;         // the climb's seconds on the disc of a short clock
constexpr int kLost = 8700 - (120 - kClock) * 60; // the climb's clock is out and the prompt is up
constexpr int kChosen = kLost + 40; // the line taken
constexpr int kPointed = kLost - 1200; // the climb runs, its clock not yet out
constexpr int kWalk = 1360;           // the fight runs: the hero walks east into the encounter zone
constexpr int kDown = 2300;           // its health is gone and the prompt is up
constexpr int kWalkAgain = kDown + 180; // the fight again after Retry: into the zone once more
constexpr int kBack = kWalkAgain + 520; // the enemies have struck the hero again
constexpr int kFull = kWalkAgain + 90;  // the hero back in the zone, its health full or nearly

// Boot pages passed with A, Continue on the title, the walks east asked for (a second and a half from
// each frame), then the presses (each held two frames), and any further lines.
std::string Script(const std::string& name, const std::vector<std::pair<int, const char*>>& presses,
                   const std::vector<int>& walks = {}, std::vector<std::pair<int, std::string>> lines = {}) {
    // (further lines given, in any order; all are sorted by their frames)
    for (int f = 66; f <= 640; f += 6)
        lines.push_back({f, "press btn_a"}), lines.push_back({f + 2, "release btn_a"});
    for (int f : {kTitle, kTitle + 60})
        lines.push_back({f, "press btn_a"}), lines.push_back({f + 2, "release btn_a"});
    for (int walk : walks)
        lines.push_back({walk, "stick 0 1"}), lines.push_back({walk + 90, "stick 0 0"});
    for (const auto& [frame, button] : presses)
        lines.push_back({frame, std::string("press ") + button}), lines.push_back({frame + 2, std::string("release ") + button});
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (const auto& [frame, line] : lines)
        out << frame << " " << line << "\n";
    return path;
}

struct PromptRun {
    NandFolder nand;
    std::string script, png, promptPng;
    pid_t pid = 0;
    int promptAt = 0;
    ProgramRun result;
    Picture picture;
    // the run as it stood at frame promptAt: its log up to then, and the picture then
    std::string promptLog;
    Picture promptPicture;
};

// A game continued at `mission` (the missions before it done), on the sample disc or the one given.
// The picture is the last one shown, or the one at frame shotAt; with promptAt, the picture at that frame
// too.
void Start(PromptRun& r, const std::string& script, int frames, const char* mission = "cityclimb", u8 done = 2,
           const std::string& disc = {}, int shotAt = 0, int promptAt = 0) {
    WriteSavedGame(r.nand, mission, done);
    r.script = script;
    r.png = script + ".png";
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames),
                                     "--input", script, "--nand", r.nand.root, "--verbose"};
    if (shotAt > 0)
        args.insert(args.end(), {"--screenshot-at", std::to_string(shotAt) + ":" + r.png});
    else
        args.insert(args.end(), {"--screenshot", r.png});
    r.promptAt = promptAt;
    if (promptAt > 0) {
        r.promptPng = script + ".prompt.png";
        args.insert(args.end(), {"--screenshot-at", std::to_string(promptAt) + ":" + r.promptPng});
    }
    if (!disc.empty()) args.insert(args.end(), {"--disc", disc});
    r.pid = ProgramStart(args, script + ".err");
}
void Wait(PromptRun& r) {
    r.result = ProgramWait(r.pid, r.script + ".err");
    r.picture = ReadPicture(r.png);
    if (r.promptAt > 0) {
        const std::string& log = r.result.err;
        const size_t at = log.find("screenshot of frame " + std::to_string(r.promptAt) + " written");
        EXPECT_NE(at, std::string::npos) << log;
        r.promptLog = log.substr(0, at);
        r.promptPicture = ReadPicture(r.promptPng);
    }
    unlink(r.script.c_str());
    unlink(r.png.c_str());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The game waits paused below the prompt, nothing starts the mission again; its heading and lines are
// white and the chosen line's gold, over the darkened city.
void ExpectThePromptWaits(const PromptRun& run) {
    const std::string& waiting = run.promptLog;
    EXPECT_EQ(Count(waiting, ": run -> pause"), 1u) << waiting;
    EXPECT_EQ(Count(waiting, "-> restart mission"), 0u) << waiting;
    const Picture& prompt = run.promptPicture;
    ASSERT_EQ(prompt.w, 640u);
    const float white = prompt.Share(100, 100, 540, 300, [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; });
    const float gold = prompt.Share(100, 100, 540, 300, [](int r, int g, int b) { return r > 220 && g > 180 && b < 110; });
    EXPECT_GT(white, 0.002f) << "the heading and Quit to title";
    EXPECT_GT(gold, 0.0005f) << "Retry, chosen";
}

std::string Made(const char* mission) {
    char line[64];
    std::snprintf(line, sizeof line, "mission: %08x is made", unsigned(Cinder::Crc32(mission).Value()));
    return line;
}

// Into the disc's folder: the sample disc whose climb gives kClock seconds instead of its two minutes.
void BuildShortClockDisc(const TempDisc& into) {
    std::string error;
    const bool built = SampleDisc_BuildChanged(
        into.Root(),
        [](const std::string& content, std::string*) {
            // the clock the HUD starts and the one the update checks
            for (const std::string reg : {"r21", "r6"})
                EXPECT_TRUE(PatchFile(content + "/worlds/city/cityclimb.dsa", "", "num " + reg + ", 120\n",
                                      "num " + reg + ", " + std::to_string(kClock) + "\n"))
                    << reg;
            return true;
        },
        &error);
    EXPECT_TRUE(built) << error;
}

TEST(RetryPrompt, TheClimbLostByItsClockWaitsForRetryOrQuit) {
    const std::string made = Made("cityclimb");
    const TempDisc shortClock;
    BuildShortClockDisc(shortClock);
    const std::string& disc = shortClock.Root();
    // (the run that takes Retry shows the prompt as it waits, up to the frame it is taken)
    PromptRun retry, quit, rest;
    Start(retry, Script("retry_take.txt", {{kChosen, "btn_a"}}), kChosen + 400, "cityclimb", 2, disc, 0, kChosen);
    Start(quit, Script("retry_quit.txt", {{kChosen - 20, "btn_down"}, {kChosen, "btn_a"}}), kChosen + 400,
          "cityclimb", 2, disc);
    Wait(retry);
    // the mouse moved over the screen where Quit to title comes, a moment before the prompt opened by
    // itself, and rested there; then A from the keys, which sends the pointer away first
    // (y from -1 at the screen's top to 1 at its bottom: Quit to title's line lies just above the middle)
    Start(rest,
          Script("retry_rest.txt", {{kChosen, "btn_a"}}, {},
                 {{kPointed, "pointer 0.1 0.2"}, {kPointed + 2, "pointer 0 0.04"}, {kChosen - 1, "pointer off"}}),
          kChosen + 400, "cityclimb", 2, disc);
    Wait(quit);
    Wait(rest);
    for (PromptRun* r : {&retry, &quit, &rest}) {
        ASSERT_EQ(r->result.exitCode, 0) << r->result.err;
        ASSERT_EQ(Count(r->result.err, made), 1u) << "the climb was continued\n" << r->result.err;
    }

    // the prompt: the game waits paused below it, nothing starts the mission again
    ExpectThePromptWaits(retry);

    // Retry: the climb starts again from its checkpoint at once (no fade-out of a lost mission), and runs
    EXPECT_EQ(Count(retry.result.err, "pause -> run"), 1u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "run -> restart mission now"), 1u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "-> restart mission\n"), 0u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "-> title: load title"), 1u) << "the boot's title only\n" << retry.result.err;

    // A from the keys with the pointer resting over Quit to title since before the prompt: Retry, the
    // line chosen with the keys; the pointer took nothing it did not move onto
    EXPECT_EQ(Count(rest.result.err, "run -> restart mission now"), 1u) << rest.result.err;
    EXPECT_EQ(Count(rest.result.err, "-> title: load title"), 1u) << "the boot's title only\n" << rest.result.err;

    // Quit to title: the mission ends and the title comes back
    EXPECT_EQ(Count(quit.result.err, "run -> restart mission"), 0u) << quit.result.err;
    EXPECT_EQ(Count(quit.result.err, "-> title: load title"), 2u) << "the boot's and the quit's\n" << quit.result.err;
}

// The sample disc whose enemies strike a third of the hero's health at a blow (the game's strike takes a
// twentieth, and the fight is held out before that would empty the bar).
const std::string& HardHittingDisc() {
    static const std::string dir = [] {
        const std::string d = ProgramTempPath("retry_disc");
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
        std::string error;
        EXPECT_TRUE(SampleDisc_Build(ZORIX_CONTENT_DIR, d, &error)) << error;
        const std::string file = d + "/global/scripts/universe.ddf";
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "name=\"enemy_punch\">", punch = "dmgmultiplier=\"0.05\"";
        const size_t at = text.find(punch, text.find(from));
        EXPECT_NE(at, std::string::npos) << "the enemies' strike";
        if (at != std::string::npos) text.replace(at, punch.size(), "dmgmultiplier=\"0.34\"");
        std::ofstream(file) << text;
        EXPECT_TRUE(DiscDigests_Write(d, &error)) << error; // the changed strike is the disc's
        return d;
    }();
    return dir;
}

bool IsRed(int r, int g, int b) {
    return r > 150 && g < 90 && b < 90;
}

// The fight, continued from a saved game: the hero walks into the encounter zone and stands there
// without defending until the enemies have taken its health; the game stops under the same prompt, the
// health bar empty. Retry brings the fight back from its checkpoint with the hero's health full, and the
// HUD's bar shows it.
TEST(RetryPrompt, TheFightLostByTheHerosHealthWaitsForRetry) {
    // (one run: the prompt as it waits, up to the frame Retry is taken, and the fight again)
    PromptRun retry;
    const std::string& disc = HardHittingDisc();
    Start(retry, Script("retry_down_take.txt", {{kDown, "btn_a"}}, {kWalk, kWalkAgain}), kBack, "cityfight", 1, disc,
          kFull, kDown);
    Wait(retry);
    ASSERT_EQ(retry.result.exitCode, 0) << retry.result.err;
    for (const std::string* log : {&retry.promptLog, &retry.result.err}) {
        ASSERT_EQ(Count(*log, Made("cityfight")), 1u) << "the fight was continued\n" << *log;
        ASSERT_GE(Count(*log, "player: person -> dead"), 1u) << *log;
    }

    // the prompt over the stopped fight, where the fight used to start again by itself
    ExpectThePromptWaits(retry);
    EXPECT_LT(retry.promptPicture.Share(20, 30, 260, 60, IsRed), 0.01f) << "the health bar is empty";

    // Retry: the fight again from its checkpoint, at once; the hero, its health full, takes the first blow
    // of the new fight from a full bar
    const std::string& again = retry.result.err;
    EXPECT_EQ(Count(again, "pause -> run"), 1u) << again;
    EXPECT_EQ(Count(again, "run -> restart mission now"), 1u) << again;
    EXPECT_EQ(Count(again, "-> restart mission\n"), 0u) << again;
    const size_t restarted = again.find("restart mission now -> start mission");
    ASSERT_NE(restarted, std::string::npos) << again;
    const size_t hit = again.find("taken, health", again.find("pre-run -> run", restarted));
    ASSERT_NE(hit, std::string::npos) << "the hero is struck again\n" << again;
    EXPECT_NE(again.substr(hit, again.find('\n', hit) - hit).find("taken, health 1.00 ->"), std::string::npos)
        << again.substr(hit, 200);
    // nothing of the lost attempt is left: its encounter zone went with it, so the fight again has one
    // zone, filled once, whose wave starts once, from the NPC slots the first fight had
    const std::string first = again.substr(0, restarted), second = again.substr(restarted);
    for (const std::string* attempt : {&first, &second}) {
        EXPECT_EQ(Count(*attempt, "AI: encounter zone occupied"), 1u) << *attempt;
        EXPECT_EQ(Count(*attempt, "AI: encounter wave 1 starts"), 1u) << *attempt;
    }
    EXPECT_EQ(NpcSlots(second), NpcSlots(first)) << again;
    ASSERT_EQ(retry.picture.w, 640u);
    // (the picture before the enemies, who keep at the hero, have struck it three times again)
    EXPECT_GT(retry.picture.Share(20, 30, 260, 60, IsRed), 0.04f) << "the health bar follows the hero again";
}

} // namespace

} // namespace retry_prompt_program_test
