// The picture drawn at twice the console's size: the walkthrough's arrival at scale 1 and at scale 2, the
// same frame of the same run. The larger picture shows the same scene (its 2x2 blocks average to the
// smaller one's pixels) and is drawn at its own resolution, not enlarged: many of its blocks hold more
// than one colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/program_run.h"

TEST(PictureScale, TwiceTheScaleShowsTheSameSceneSharper) {
    const std::string script = std::string(ZORIX_CONTENT_DIR) + "/walkthrough.txt";
    std::string pngs[2], errs[2];
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
        const std::string scale = std::to_string(k + 1);
        pngs[k] = ProgramTempPath("scale" + scale + ".png");
        errs[k] = ProgramTempPath("scale" + scale + "_stderr.txt");
        // the arrival's first seconds: the hero on the street under the heads-up display
        pids[k] = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "1610", "--draw-last", "3",
                                "--input", script, "--scale", scale, "--screenshot", pngs[k]},
                               errs[k]);
    }
    Picture pic[2];
    for (int k = 0; k < 2; ++k) {
        const ProgramRun run = ProgramWait(pids[k], errs[k]);
        std::string why;
        pic[k] = ReadPicture(pngs[k], &why);
        unlink(pngs[k].c_str());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(pic[k].w, 640u * (k + 1)) << why;
        ASSERT_EQ(pic[k].h, 480u * (k + 1)) << why;
    }
    const Picture &one = pic[0], &two = pic[1];
    double sumDiff = 0;
    int off = 0, mixed = 0;
    for (u32 y = 0; y < one.h; ++y)
        for (u32 x = 0; x < one.w; ++x) {
            bool isOff = false, isMixed = false;
            for (int c = 0; c < 3; ++c) {
                int sum = 0, lo = 255, hi = 0;
                for (u32 j = 0; j < 2; ++j)
                    for (u32 i = 0; i < 2; ++i) {
                        const int v = two.at(2 * x + i, 2 * y + j)[c];
                        sum += v, lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                const double d = std::abs(sum / 4.0 - one.at(x, y)[c]);
                sumDiff += d;
                isOff |= d > 48;
                isMixed |= hi - lo > 24;
            }
            off += isOff;
            mixed += isMixed;
        }
    const double pixels = double(one.w) * one.h;
    EXPECT_LT(sumDiff / (pixels * 3), 4.0) << "mean difference per channel";
    EXPECT_LT(off / pixels, 0.04) << "pixels far from the scale-1 picture";
    // an enlarged picture has next to none; the share moves with what the arrival's view holds (about 5%)
    EXPECT_GT(mixed / pixels, 0.04) << "blocks holding more than one colour";
}
