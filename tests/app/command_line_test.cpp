/*
 * Checks how App_ParseCommandLine turns an argument list into an AppOptions, and what it returns
 * and prints when it does not. The result is 0 for an accepted line, 2 for a refused one with the
 * reason on standard error, and -1 for --help with the usage on standard output. The option tests
 * go through one helper that supplies the program name and captures standard error; the help test
 * calls the parser itself because it reads the other stream. Each parse fills a new AppOptions, so
 * no case depends on another.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "host/app/app.h"

namespace {
// Returns the parser's own result. Standard error is captured even when err is null, which keeps
// expected refusals out of the test's output.
int Parse(std::vector<const char*> args, AppOptions* out, std::string* err = nullptr) {
    // The parser skips argv[0], so without a name in front the first option would be lost. The
    // vector is the helper's own copy, so the caller's list keeps its first option.
    args.insert(args.begin(), "zorix");
    testing::internal::CaptureStderr();
    // The cast only fits the argv type: the strings are literals, so the parser must not write to
    // them. The list has no closing null pointer, so the parser must stop at the count.
    int rc = App_ParseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()), out);
    // Ends the capture begun above. googletest allows one standard error capture at a time, so a
    // return between the two calls would break the next Parse.
    std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return rc;
}
} // namespace

TEST(CommandLine, ParsesEveryOption) {
    AppOptions o;
    // The options must also agree with each other: --leave-after-damage needs --frames,
    // --verbose-frames needs --verbose, and frames 600, 900 and 1559 must lie within the 2000 of
    // the run. A refusal ends the test here, before fields that were not filled are compared.
    ASSERT_EQ(
        Parse({"--headless",    "--frames", "2000",     "--fps",     "30",           "--disc",  "d",
               "--screenshot",  "s.png",    "--input", "i.txt",     "--nand",       "n",       "--lang",
               "german",        "--wide",   "--start", "City walk", "--disc-stall", "100:150", "--uncapped",
               "--frame-stats", "--verbose",  "--disc-slow", "25", "--nand-copy", "600:a", "--nand-copy",
               "900:b/c:d", "--screenshot-at", "1559:s1.png", "--leave-after-damage", "20", "--verbose-frames"},
              &o),
        0);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 2000);
    EXPECT_EQ(o.fps, 30.0f);
    EXPECT_EQ(o.disc, "d");
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.input, "i.txt");
    EXPECT_EQ(o.nand, "n");
    EXPECT_EQ(o.lang, "german");
    EXPECT_TRUE(o.wide);
    EXPECT_EQ(o.start, "City walk");
    EXPECT_EQ(o.stallFrom, 100);
    EXPECT_EQ(o.stallFrames, 150);
    EXPECT_EQ(o.discSlowMs, 25);
    // A repeated --nand-copy adds to the list in the order given. Only the first colon splits the
    // value: "900:b/c:d" gives frame 900 and folder "b/c:d".
    EXPECT_EQ(o.nandCopies, (std::vector<std::pair<int, std::string>>{{600, "a"}, {900, "b/c:d"}}));
    EXPECT_EQ(o.shotsAt, (std::vector<std::pair<int, std::string>>{{1559, "s1.png"}}));
    EXPECT_EQ(o.leaveAfterDamage, 20);
    EXPECT_TRUE(o.uncapped);
    EXPECT_TRUE(o.frameStats);
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.verboseFrames);
}

TEST(CommandLine, FrameRatesFrom10To1000WithDecimals) {
    // The first pair fixes the element type that the braced ones convert to. 10 and 1000 are the
    // limits themselves, so both ends of the range are accepted.
    for (auto [text, fps] : {std::pair{"10", 10.0f}, {"59.94", 59.94f}, {"1000", 1000.0f}}) {
        AppOptions o;
        ASSERT_EQ(Parse({"--fps", text}, &o), 0) << text;
        // 59.94 has no exact float form, so the comparison allows a few units in the last place.
        EXPECT_FLOAT_EQ(o.fps, fps);
    }
}

// Each refusal says why; values are shown escaped.
TEST(CommandLine, BadOptionsGiveExitCode2AndSayWhy) {
    const struct {
        std::vector<const char*> args;
        // Text to find anywhere in the output, so a row may give just the end of a sentence, such
        // as "not '-3'". An empty text marks a line that must be accepted.
        const char* message;
    } bad[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unknown option 'extra'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "x"}, "--frames needs a whole number of frames from 0 to 1000000000, not 'x'"},
        {{"--frames", "-3"}, "not '-3'"},
        {{"--frames", "99999999999"}, "not '99999999999'"},
        {{"--fps", "0"},
         "--fps needs a frame rate from 10 to 1000 frames a second (decimals allowed), not '0'"},
        {{"--fps", "0.5"}, "not '0.5'"},
        {{"--fps", "nan"}, "not 'nan'"},
        {{"--fps", "1001"}, "not '1001'"},
        {{"--disc"}, "--disc needs a value"},
        {{"--disc", ""}, "--disc needs a value that is not empty"},
        {{"--disc-stall", "100"},
         "--disc-stall needs FRAME:COUNT, two whole numbers such as 100:300, not '100'"},
        {{"--disc-stall", "a:5"}, "not 'a:5'"},
        {{"--disc-stall", "5:"}, "not '5:'"},
        {{"--disc-slow", "1001"}, "--disc-slow needs a whole number of milliseconds from 0 to 1000, not '1001'"},
        {{"--disc-slow", "-1"}, "not '-1'"},
        {{"--scale", "0"}, "--scale needs a whole number from 1 to 4 (the picture at that many times the console's size), "
                           "not '0'"},
        {{"--scale", "5"}, "not '5'"},
        {{"--scale", "1.5"}, "not '1.5'"},
        {{"--nand-copy", "600"}, "--nand-copy needs FRAME:DIR, a whole number and a folder such as 600:saves, not '600'"},
        {{"--nand-copy", "600:"}, "not '600:'"},
        {{"--nand-copy", ":dir"}, "not ':dir'"},
        {{"--nand-copy", "-5:dir"}, "not '-5:dir'"},
        {{"--screenshot-at", "shot.png"},
         "--screenshot-at needs FRAME:FILE, a whole number and a file such as 600:shot.png, not 'shot.png'"},
        {{"--screenshot-at", "60:"}, "not '60:'"},
        // a picture or a copy at a frame the run never reaches, or drawn over too few frames to show all
        {{"--frames", "100", "--screenshot-at", "101:s.png"},
         "--screenshot-at 101:s.png: the frame is not one of the run's (1 to 100)"},
        {{"--frames", "100", "--nand-copy", "200:d"}, "--nand-copy 200:d: the frame is not one of the run's (1 to 100)"},
        {{"--screenshot-at", "0:s.png"}, "--screenshot-at 0:s.png: the frame is not one of the run's (1 to its last)"},
        {{"--headless", "--frames", "100", "--draw-last", "1", "--screenshot", "s.png"},
         "--draw-last needs 3 frames or more (the picture shown at a frame is made over the two before it), or 0 "
         "to draw none without a screenshot, not 1"},
        {{"--headless", "--frames", "100", "--draw-last", "2"}, "--draw-last needs 3 frames or more"},
        // what is missing, named
        {{"--frames", "10", "--draw-last", "2"}, "--draw-last needs --headless and --frames: --headless is missing"},
        {{"--headless", "--draw-last", "3"}, "--draw-last needs --headless and --frames: --frames is missing"},
        {{"--draw-last", "3"}, "--draw-last needs --headless and --frames: both are missing"},
        {{"--headless", "--frames", "100", "--draw-last", "0", "--screenshot-at", "50:s.png"},
         "--draw-last needs 3 frames or more"},
        {{"--leave-after-damage", "-1", "--frames", "800"},
         "--leave-after-damage needs a whole number of frames from 0 to 1000000000, not '-1'"},
        {{"--leave-after-damage", "20"}, "--leave-after-damage needs --frames"},
        // which of two values was meant cannot be known (the lists --screenshot-at and --nand-copy aside)
        {{"--frames", "10", "--frames", "20"}, "--frames is given twice (the second time as '20'): give it once"},
        {{"--disc", "a", "--headless", "--disc", "a"}, "--disc is given twice (the second time as 'a')"},
        {{"--verbose-frames"}, "--verbose-frames needs --verbose"},
        {{"--start", "a\x1b[2Jb"}, ""}, // accepted here; shown escaped when it matches nothing
        {{"--\x1b[31m"}, "unknown option '--\\x1B[31m'"},
    };
    for (const auto& c : bad) {
        AppOptions o;
        std::string err;
        int rc = Parse(c.args, &o, &err);
        // Searching for an empty text succeeds in any string, so an accepted row is judged by its
        // result alone and skips the refusal checks.
        if (!*c.message) {
            EXPECT_EQ(rc, 0);
            continue;
        }
        EXPECT_EQ(rc, 2) << c.args[0];
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // the reason and where to look, not the usage (which would scroll the reason away)
        EXPECT_EQ(err.find("usage: zorix"), std::string::npos) << err;
        EXPECT_NE(err.find("see zorix --help"), std::string::npos) << err;
        // Two line ends mean one line for the reason and one for the pointer to the help. A
        // value's control characters must therefore not add a line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    }
}

TEST(CommandLine, UsageListsEveryLanguage) {
    AppOptions o;
    testing::internal::CaptureStdout();
    const char* args[] = {"zorix", "--help"};
    // A failure here does not stop the test, so the capture of standard output is still ended
    // below.
    EXPECT_EQ(App_ParseCommandLine(2, const_cast<char**>(args), &o), -1);
    const std::string usage = testing::internal::GetCapturedStdout();
    for (const char* lang : {"english", "german", "french", "spanish", "italian", "dutch", "japanese",
                             "chinese", "trad-chinese", "korean"})
        EXPECT_NE(usage.find(lang), std::string::npos) << lang;
    // The languages must be written out in full; three dots anywhere in the usage fail this.
    EXPECT_EQ(usage.find("..."), std::string::npos);
    // The note must follow "korean" directly, since "the last four" counts back from the end of
    // the list: japanese, chinese, trad-chinese and korean.
    EXPECT_NE(usage.find("korean (the last four show the texts in English"), std::string::npos) << usage;
}
