#include <gtest/gtest.h>

#include "host/app/app.h"

namespace {
int Parse(std::vector<const char*> args, AppOptions* out) {
    args.insert(args.begin(), "zorix");
    testing::internal::CaptureStderr();
    int rc = App_ParseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()), out);
    testing::internal::GetCapturedStderr();
    return rc;
}
} // namespace

TEST(CommandLine, ParsesEveryOption) {
    AppOptions o;
    ASSERT_EQ(Parse({"--headless",   "--frames", "120",     "--fps",     "30",           "--disc", "d",
                     "--screenshot", "s.png",    "--input", "i.txt",     "--nand",       "n",      "--lang",
                     "german",       "--wide",   "--start", "City walk", "--disc-stall", "100:150"},
                    &o),
              0);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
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
}

TEST(CommandLine, BadOptionsGiveExitCode2) {
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"}, {"--frames"}, {"--frames", "x"},       {"--frames", "-3"},      {"--fps", "0"},
        {"--disc"},  {"extra"},    {"--disc-stall", "100"}, {"--disc-stall", "a:5"}, {"--disc-stall", "5:"},
    };
    for (const auto& args : bad) {
        AppOptions o;
        EXPECT_EQ(Parse(args, &o), 2) << args[0];
    }
}
