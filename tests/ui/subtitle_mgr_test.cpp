// Subtitles: time markers split a text into timed lines that follow one another; the display
// switch only hides them; the script class "subtitlemgr".
#include <gtest/gtest.h>

#include <string>

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "tests/support/report_capture.h"
#include "tools/lib/script_asm.h"
#include "ui/subtitle_mgr.h"

namespace {

// Each test gets a fresh script machine and a fresh subtitle manager with the display switch at 0.
// A test starts a text with StartText or from a script, moves time on with Run, and reads the
// result back through Lines, CurrentLine and CurrentText. The manager is reached through static
// calls, so whatever one test leaves set would be seen by the next one.
class Subtitles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
        // The switch is set without an instance here and again in TearDown, so it doesn't depend
        // on the manager's lifetime. Resetting it keeps a test that turns it on from upsetting the
        // one that expects 0 at the start.
        SubtitleMgr::SetSubtitles(0);
        SubtitleMgr::Create();
        ASSERT_NE(SubtitleMgr::mpInstance, nullptr);
    }
    void TearDown() override {
        // The manager goes first, then its script class, and the machine last, so the class is
        // released while the machine it was registered with still exists.
        SubtitleMgr::Destroy();
        SubtitleMgr::DestroyKestrelClass();
        DScriptMgr::Destroy();
        SubtitleMgr::SetSubtitles(0);
    }
    // The lines as "text@duration".
    static std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (u32 i = 0; i < SubtitleMgr::LineCount(); ++i) {
            const SubtitleMgr::Line* l = SubtitleMgr::GetLine(int(i));
            char d[32];
            // %g drops trailing zeros, so 2.5 gives "2.5" and 10 gives "10", as the expected lists
            // are written.
            std::snprintf(d, sizeof d, "%g", double(l->duration));
            out.push_back(std::string(l->text) + "@" + d);
        }
        return out;
    }
    // Seconds of updates in steps of 1/10 s.
    static void Run(float seconds) {
        // Adding 0.5 rounds to the nearest step, so a product just under a whole number doesn't
        // lose an update: 2.4 s gives 24 steps.
        for (int i = 0; i < int(seconds * 10 + 0.5f); ++i)
            SubtitleMgr::Update(0.1f);
    }
};

using V = std::vector<std::string>;

TEST_F(Subtitles, MarkersSplitTheTextIntoTimedLines) {
    // A brace marker gives the duration of the line before it, while a bracket marker gives its
    // end counted from the start of the text: in the third case B lasts 7 - 2 = 5 s. A line
    // without a usable marker gets 10 s.
    const struct {
        const char* text;
        V lines;
    } cases[] = {
        {"Hello{2.5}World", {"Hello@2.5", "World@10"}},
        {"A{2}B{3}", {"A@2", "B@3"}},          // nothing follows the last marker
        {"A{2}B[7}", {"A@2", "B@5"}},          // B ends 7 s after the start
        {"A{soon}B", {"A@10", "B@10"}},        // not a number: the duration stays
        {"A{nan}B{inf}", {"A@10", "B@10"}},    // not finite: refused
        {"A{0}", {"A@0"}},                     // stays until stopped
        {"{1}{2}", {"@1", "@2"}},
        {"", {}},
        {"[4}", {}},                           // no character outside markers: nothing
    };
    ReportCapture reports;
    for (const auto& c : cases) {
        SubtitleMgr::StartText(c.text);
        EXPECT_EQ(Lines(), c.lines) << c.text;
        // No Stop is needed between cases, as each StartText replaces the previous lines; a text
        // that yields none must also clear them and leave the index at -1.
        EXPECT_EQ(SubtitleMgr::CurrentLine(), c.lines.empty() ? -1 : 0) << c.text;
    }
}

TEST_F(Subtitles, LinesFollowEachOtherAndTheLastEndsTheSubtitle) {
    SubtitleMgr::StartText("Hello{2.5}World");
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "Hello");
    // 24 updates keep Hello within its 2.5 s and 26 have moved on to World, whose default 10 s
    // outlast 99 more updates and run out within the next two.
    Run(2.4f);
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "Hello");
    Run(0.2f);
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "World");
    Run(9.9f);
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "World");
    Run(0.2f);
    EXPECT_EQ(SubtitleMgr::CurrentLine(), -1);
    // A zero duration stays until Stop; a new Start replaces what runs.
    SubtitleMgr::StartText("Wait{0}");
    // Six times the default duration, so a zero taken as either "default" or "over at once" would
    // fail here.
    Run(60);
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "Wait");
    SubtitleMgr::StartText("Next");
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "Next");
    SubtitleMgr::Stop();
    EXPECT_EQ(SubtitleMgr::CurrentText(), nullptr);
}

TEST_F(Subtitles, WithTheSwitchOffLinesStillAdvance) {
    EXPECT_EQ(SubtitleMgr::IsSubtitles(), 0) << "off until the game or a script switches it on";
    SubtitleMgr::StartText("A{1}B");
    // 15 updates pass the 1 s of A. CurrentText returns the line whatever the switch says.
    Run(1.5f);
    EXPECT_STREQ(SubtitleMgr::CurrentText(), "B");
}

TEST_F(Subtitles, TooManyLinesOrCharactersAreLeftOutWithAReport) {
    std::string text;
    for (int i = 0; i < 70; ++i)
        text += "L" + std::to_string(i) + "{1}";
    text += std::string(300, 'x');
    ReportCapture reports;
    SubtitleMgr::StartText(text.c_str());
    EXPECT_EQ(SubtitleMgr::LineCount(), u32(SubtitleMgr::kMaxLines));
    // The first lines are the ones kept, in order: index 63 still holds L63, and the surplus is
    // dropped from the end.
    EXPECT_STREQ(SubtitleMgr::GetLine(63)->text, "L63");
    SubtitleMgr::StartText(std::string(300, 'y').c_str());
    EXPECT_EQ(std::string(SubtitleMgr::GetLine(0)->text), std::string(127, 'y'));
    EXPECT_NE(gReports.find("SubtitleMgr"), std::string::npos);
}

TEST_F(Subtitles, TheScriptClassStartsAndSwitches) {
    // In these calls the operands are the function's register, the first argument's register, the
    // argument count and the result's register, with -1 for no result. The object itself is passed
    // as first argument, so a count of 1 means no real argument. The last function calls through
    // displaySubtitles, yet the error expected below names start.
    const std::vector<uint8_t> image = ScriptAsm_Build(R"(
.function t_issubs 0
    getg r0, subtitlemgr
    getf r1, r0, issubtitles
    move r3, r0
    call r1, 3, 1, r2
    retv r2
.end
.function t_setsubs 1
    getg r1, subtitlemgr
    getf r2, r1, setsubtitles
    move r4, r1
    move r5, r0
    call r2, 4, 2, -1
    ret
.end
.function t_start 0
    getg r1, subtitlemgr
    getf r2, r1, start
    move r4, r1
    udata r5, no_such_text
    call r2, 4, 2, -1
    ret
.end
.function t_badstart 0
    getg r1, subtitlemgr
    getf r2, r1, displaySubtitles
    move r4, r1
    call r2, 4, 1, -1
    ret
.end
)");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), "s.ds"), 1);
    // This stack slot serves both ways: an argument is stored in it before a call, and a result is
    // read from it afterwards.
    const int safe = VM::GetSafeStackIndex();
    VM::Call(Cinder::Crc32("t_issubs").Value(), safe, 0, safe);
    EXPECT_EQ(VM::GetStack(safe)->type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(VM::GetBool(safe), 0);
    VM::SetBool(safe, 1);
    VM::Call(Cinder::Crc32("t_setsubs").Value(), safe, 1, -1);
    EXPECT_EQ(SubtitleMgr::IsSubtitles(), 1);
    VM::Call(Cinder::Crc32("t_issubs").Value(), safe, 0, safe);
    EXPECT_EQ(VM::GetBool(safe), 1);
    // A key without a text (no string table here) starts nothing; no key is the syntax error.
    const unsigned errors = VM::ErrorCount();
    VM::Call(Cinder::Crc32("t_start").Value(), safe, 0, -1);
    EXPECT_EQ(VM::ErrorCount(), errors);
    EXPECT_EQ(SubtitleMgr::CurrentLine(), -1);
    VM::Call(Cinder::Crc32("t_badstart").Value(), safe, 0, -1);
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_NE(std::string(VM::LastError()).find("Syntax is subtitlemgr:start"), std::string::npos);
    // Only the manager goes; the class stays registered, so the script still finds start, which
    // must report the missing instance.
    SubtitleMgr::Destroy();
    VM::Call(Cinder::Crc32("t_start").Value(), safe, 0, -1);
    EXPECT_NE(std::string(VM::LastError()).find("subtitlemgr doesn't exist"), std::string::npos);
}


// The script machine may go and another come (the game's reset) while the class is kept: the next
// manager gives the new machine a class of its own.
TEST_F(Subtitles, ANewScriptMachineGetsTheClassAgain) {
    const std::string source = R"(
.function t_issubs 0
    getg r0, subtitlemgr
    getf r1, r0, issubtitles
    move r3, r0
    call r1, 3, 1, r2
    retv r2
.end
)";
    for (int machine = 0; machine < 3; ++machine) {
        if (machine > 0) {
            // Unlike TearDown, this leaves out DestroyKestrelClass, so the class state from the
            // old machine is still held when the next manager is created.
            SubtitleMgr::Destroy();
            DScriptMgr::Destroy();
            ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
            // the new machine's objects over the old one's memory
            for (int i = 0; i < 64; ++i)
                VM::NewTable(nullptr);
            SubtitleMgr::Create();
        }
        // The functions went with the old machine, so each round loads the script again.
        const std::vector<uint8_t> image = ScriptAsm_Build(source.c_str());
        ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), "s.ds"), 1);
        // The switch goes 0, 1, 0, so each round expects a different answer from the one before
        // and a leftover value can't pass.
        SubtitleMgr::SetSubtitles(machine % 2);
        const unsigned errors = VM::ErrorCount();
        const int safe = VM::GetSafeStackIndex();
        VM::Call(Cinder::Crc32("t_issubs").Value(), safe, 0, safe);
        EXPECT_EQ(VM::ErrorCount(), errors) << machine << ": " << VM::LastError();
        // A failed call may leave something else in the slot, so the type is checked before the
        // value is read.
        ASSERT_EQ(VM::GetStack(safe)->type, VM::TYPE_BOOLEAN) << machine;
        EXPECT_EQ(VM::GetBool(safe), machine % 2) << machine;
    }
}

} // namespace
