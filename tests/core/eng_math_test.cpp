/*
 * Checks the engine's square root, which gives single-precision results and squares negative
 * input, and its random generator, which repeats its sequence for a given seed. The seed, the test
 * clock and the recorded-run switch are shared state, so tests seed before drawing and switch the
 * other two off again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/eng_math.h"
#include "core/random.h"
#include "host/os/os.h"

TEST(EngSqrt, SpecialValues) {
    EXPECT_EQ(eng::sqrt(0.0), 0.0);
    EXPECT_EQ(eng::sqrt(-3.0), 9.0); // negative input yields x squared
    EXPECT_EQ(eng::sqrt(-0.5), 0.25);
    EXPECT_TRUE(std::isinf(eng::sqrt(INFINITY)));
    EXPECT_TRUE(std::isnan(eng::sqrt(NAN)));
}

TEST(EngSqrt, SinglePrecisionAccuracy) {
    EXPECT_NEAR(eng::sqrt(4.0), 2.0, 2.0 * 3e-7);
    // The result is a float: input rounded to single precision, about single-precision error.
    for (double x = 1e-30; x < 1e30; x *= 3.7) {
        const double r = eng::sqrt(x);
        // The round trip through float leaves r unchanged only if it already holds a
        // single-precision value.
        EXPECT_EQ(r, static_cast<double>(static_cast<float>(r)));
        // The reference also rounds x first, so the input's rounding is not counted as error; the
        // ratio then makes the tolerance relative at every magnitude.
        const double exact = std::sqrt(static_cast<double>(static_cast<float>(x)));
        EXPECT_NEAR(r / exact, 1.0, 3e-7) << x;
    }
}

TEST(EngRand, ClassicGeneratorAndRange) {
    eng::srand(1);
    const int first[] = {16838, 5758, 10113, 17515};
    for (int v : first)
        EXPECT_EQ(eng::rand(), v);

    eng::srand(0xDEADBEEF);
    std::vector<int> seq;
    // A generator stuck in a narrow band would pass the range checks, so both ends must be seen.
    bool sawHigh = false, sawLow = false;
    for (int i = 0; i < 20000; i++) {
        const int v = eng::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, eng::kRandMax);
        sawHigh |= v > 30000;
        sawLow |= v < 2000;
        if (i < 100) seq.push_back(v);
    }
    EXPECT_TRUE(sawHigh && sawLow);
    eng::srand(0xDEADBEEF);
    for (int v : seq)
        EXPECT_EQ(eng::rand(), v);
}

// A recorded run draws the same numbers whatever the clock says when it starts.
TEST(EngRand, ARecordedRunSeedsTheSameWhateverTheTick) {
    OSHost_SetRecordedRun(true);
    std::vector<int> first;
    for (OSTime start : {OSTime(1), OSTime(987654321)}) {
        OSHost_SetTestClock(true, start);
        BrixRand_Open();
        std::vector<int> seq;
        for (int i = 0; i < 4; ++i)
            seq.push_back(eng::rand());
        if (first.empty())
            first = seq;
        else
            EXPECT_EQ(seq, first);
    }
    OSHost_SetRecordedRun(false);
    // The tick equals the loop's second start, leaving the recorded-run switch as the only
    // difference.
    OSHost_SetTestClock(true, 987654321);
    BrixRand_Open();
    OSHost_SetTestClock(false);
    EXPECT_NE(eng::rand(), first[0]) << "an unrecorded run still seeds with the tick";
}

TEST(EngRand, OpenSeedsWithTheOsTick) {
    OSHost_SetTestClock(true, 123456789);
    BrixRand_Open();
    // The declarators are evaluated left to right, so a is the first draw and b the second.
    const int a = eng::rand(), b = eng::rand();
    OSHost_SetTestClock(false);
    eng::srand(123456789);
    EXPECT_EQ(eng::rand(), a);
    EXPECT_EQ(eng::rand(), b);
}
