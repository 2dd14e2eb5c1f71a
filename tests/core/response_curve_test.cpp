/*
 * Evaluates piecewise linear curves stored as flat arrays, each key an x followed by its values,
 * and holds the end values outside the keys.
 */
#include <gtest/gtest.h>

#include "core/response_curve.h"

TEST(ResponseCurve, InterpolatesAndHoldsTheEnds) {
    const float one[] = {0, 10, 1, 20};
    struct Case {
        float x, out;
    } cases[] = {{0.25f, 12.5f}, {5, 20}, {-1, 10}, {0, 10}, {1, 20}};
    for (const Case& c : cases) {
        float out = -1;
        ResponseCurve_Eval(2, one, 1, c.x, &out);
        EXPECT_FLOAT_EQ(out, c.out) << c.x;
    }

    // three keys, two values per key
    const float two[] = {0, 0, 100, 2, 10, 50, 3, 40, 0};
    float out[2];
    // Halfway between the keys at 2 and 3: (10 + 40) / 2 and (50 + 0) / 2.
    ResponseCurve_Eval(3, two, 2, 2.5f, out);
    EXPECT_FLOAT_EQ(out[0], 25);
    EXPECT_FLOAT_EQ(out[1], 25);
    ResponseCurve_Eval(3, two, 2, 2, out); // on an inner key
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 50);

    // With no keys the output must stay untouched.
    out[0] = -1;
    ResponseCurve_Eval(0, two, 2, 1, out);
    EXPECT_EQ(out[0], -1);
}
