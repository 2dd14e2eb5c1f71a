// A lost mission as a player meets it: the climb, continued from a saved game, runs out of its two
// minutes; the game stops under the retry prompt instead of starting the mission again by itself.
// Retry starts the climb again from its checkpoint; Quit to title goes back to the title.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tools/lib/save_writer.h"

namespace {

constexpr int kTitle = 1000;       // A on the title: its menu; A again takes Continue (the first line)
constexpr int kLost = 8700;        // the climb's two minutes are over and the prompt is up
constexpr int kChosen = kLost + 40; // the line taken

// Two missions done, the climb the one to play.
void WriteSave(const NandFolder& nand) {
    const u32 climb = Cinder::Crc32("cityclimb").Value();
    const std::vector<u8> done = {0, 0, 0, 2}, next = {u8(climb >> 24), u8(climb >> 16), u8(climb >> 8), u8(climb)};
    nand.Write("prof1/game1.dat",
               SaveWriter_Record(SaveWriter_Image({{MissionMgr::kMissionsDoneKey, done}, {MissionMgr::kGameRecordKey, next}}),
                                 kGameRecordSize));
    nand.Write("prof1/miss1.dat", SaveWriter_Record(SaveWriter_Image({}), kMissionRecordSize));
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
}

// Boot pages passed with A, Continue on the title, then the presses (each held two frames).
std::string Script(const std::string& name, const std::vector<std::pair<int, const char*>>& presses) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (int f = 66; f <= 640; f += 6)
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (int f : {kTitle, kTitle + 60})
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (const auto& [frame, button] : presses)
        out << frame << " press " << button << "\n" << frame + 2 << " release " << button << "\n";
    return path;
}

struct PromptRun {
    NandFolder nand;
    std::string script, png;
    pid_t pid = 0;
    ProgramRun result;
    Picture picture;
};

void Start(PromptRun& r, const std::string& script, int frames) {
    WriteSave(r.nand);
    r.script = script;
    r.png = script + ".png";
    r.pid = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames), "--input",
                          script, "--nand", r.nand.root, "--screenshot", r.png, "--verbose"},
                         script + ".err");
}
void Wait(PromptRun& r) {
    r.result = ProgramWait(r.pid, r.script + ".err");
    r.picture = ReadPicture(r.png);
    unlink(r.script.c_str());
    unlink(r.png.c_str());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(RetryPrompt, TheClimbLostByItsClockWaitsForRetryOrQuit) {
    const std::string made = [] {
        char line[64];
        std::snprintf(line, sizeof line, "mission: %08x is made", unsigned(Cinder::Crc32("cityclimb").Value()));
        return std::string(line);
    }();
    PromptRun prompt, retry, quit;
    Start(prompt, Script("retry_prompt.txt", {}), kChosen);
    Start(retry, Script("retry_take.txt", {{kChosen, "btn_a"}}), kChosen + 400);
    Wait(prompt);
    Wait(retry);
    Start(quit, Script("retry_quit.txt", {{kChosen - 20, "btn_down"}, {kChosen, "btn_a"}}), kChosen + 400);
    Wait(quit);
    for (PromptRun* r : {&prompt, &retry, &quit}) {
        ASSERT_EQ(r->result.exitCode, 0) << r->result.err;
        ASSERT_EQ(Count(r->result.err, made), 1u) << "the climb was continued\n" << r->result.err;
    }

    // the prompt: the game waits paused below it, nothing starts the mission again
    const std::string& waiting = prompt.result.err;
    EXPECT_EQ(Count(waiting, ": run -> pause"), 1u) << waiting;
    EXPECT_EQ(Count(waiting, "-> restart mission"), 0u) << waiting;
    ASSERT_EQ(prompt.picture.w, 640u);
    // its heading and lines: white and the chosen line's gold, over the darkened city
    const float white = prompt.picture.Share(100, 100, 540, 300, [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; });
    const float gold = prompt.picture.Share(100, 100, 540, 300, [](int r, int g, int b) { return r > 220 && g > 180 && b < 110; });
    EXPECT_GT(white, 0.002f) << "the heading and Quit to title";
    EXPECT_GT(gold, 0.0005f) << "Retry, chosen";

    // Retry: the climb starts again from its checkpoint at once (no fade-out of a lost mission), and runs
    EXPECT_EQ(Count(retry.result.err, "pause -> run"), 1u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "run -> restart mission now"), 1u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "-> restart mission\n"), 0u) << retry.result.err;
    EXPECT_EQ(Count(retry.result.err, "-> title: load title"), 1u) << "the boot's title only\n" << retry.result.err;

    // Quit to title: the mission ends and the title comes back
    EXPECT_EQ(Count(quit.result.err, "run -> restart mission"), 0u) << quit.result.err;
    EXPECT_EQ(Count(quit.result.err, "-> title: load title"), 2u) << "the boot's and the quit's\n" << quit.result.err;
}

} // namespace
