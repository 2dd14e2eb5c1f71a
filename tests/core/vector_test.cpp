/*
 * Pins down the V_ vector functions with small hand-computed cases, mostly at their edges: zero or
 * tiny length, output aliasing an input, strict limits and parallel directions. The tests share no
 * state. V_Norm and V_SetLength return the length from before the change, which is how a caller
 * can tell that a zero vector was replaced by the x axis.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/vector.h"
#include "tests/support/math_expect.h"


TEST(Vector, NormAndSetLengthOfZeroGiveTheXAxis) {
    V_t v = {0, 0, 0};
    EXPECT_EQ(V_Norm(&v), 0.0f);
    ExpectV(v, 1, 0, 0, 0);
    V_Set(&v, 3, 0, 4);
    EXPECT_FLOAT_EQ(V_Norm(&v), 5);
    ExpectV(v, 0.6f, 0, 0.8f);

    V_t z = {0, 0, 0}, out;
    EXPECT_EQ(V_SetLength(&out, &z, 5), 0.0f);
    ExpectV(out, 5, 0, 0, 0);
    const V_t a = {0, 3, 4};
    EXPECT_FLOAT_EQ(V_SetLength(&out, &a, 10), 5);
    ExpectV(out, 0, 6, 8);

    V_t small = {0.001f, 0.002f, 0}; // squared length 5e-6: left as it is
    V_NormNew(&small);
    ExpectV(small, 0.001f, 0.002f, 0, 0);
    V_t big = {0, 0, -2};
    V_NormNew(&big);
    ExpectV(big, 0, 0, -1);
}

TEST(Vector, AxisCrossesMatchTheFullCross) {
    const V_t x = {1, 0, 0}, y = {0, 1, 0};
    const V_t samples[] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, 0, -1}};
    for (const V_t& a : samples) {
        V_t fast, full;
        // For a = {1, 2, 3}, y x a is {3, 0, -1}, while a x y further down is {-3, 0, 1}: the side
        // the axis stands on sets the sign.
        V_YAxisCross(&fast, &a);
        V_Cross(&full, &y, &a);
        ExpectV(fast, full.x, full.y, full.z, 0);
        V_CrossXAxis(&fast, &a);
        V_Cross(&full, &a, &x);
        ExpectV(fast, full.x, full.y, full.z, 0);
        V_CrossYAxis(&fast, &a);
        V_Cross(&full, &a, &y);
        ExpectV(fast, full.x, full.y, full.z, 0);
    }
}

TEST(Vector, ArithmeticInPlaceAndCompare) {
    V_t a = {1, 2, 3};
    const V_t b = {2, -1, 0.5f};
    V_AddVK(&a, &a, &b, 2);
    ExpectV(a, 5, 0, 4);
    V_SubVK(&a, &a, &b, 2);
    ExpectV(a, 1, 2, 3);
    // Writing x = 4 into a too early would spoil y: 3 * 2 - 4 * 0.5 = 4 instead of 5.5.
    V_Cross(&a, &a, &b); // output aliases an input
    ExpectV(a, 4, 5.5f, -5);
    V_t l;
    const V_t p = {0, 0, 0}, q = {10, -10, 4};
    V_Lerp(&l, &p, &q, 0.25f);
    ExpectV(l, 2.5f, -2.5f, 1);
    V_MinV(&l, &b, &q);
    ExpectV(l, 2, -10, 0.5f);

    EXPECT_EQ(V_CmpT(&p, &l, 10.0f), 0); // |-10| is not below 10
    // The distance is about 10.2, so passing at 10.01 shows that the limit applies to each
    // component and not to the length.
    EXPECT_EQ(V_CmpT(&p, &l, 10.01f), 1);
    EXPECT_EQ(V_isZero(&p), 1);
    // Squaring 1e-30f underflows to 0, so a test on squared length would call this vector zero.
    const V_t tiny = {0, 1e-30f, 0};
    EXPECT_EQ(V_isZero(&tiny), 0);
}

TEST(Vector, SlerpOfUnitVectors) {
    const V_t a = {1, 0, 0}, b = {0, 1, 0}, negA = {-1, 0, 0};
    V_t out;
    V_Slerp(&out, &a, &b, 0.5f);
    ExpectV(out, std::sqrt(0.5f), std::sqrt(0.5f), 0);
    V_Slerp(&out, &a, &b, 1.0f);
    ExpectV(out, 0, 1, 0);
    // Sine of the angle is 0 in both cases, so the usual slerp weights would divide by zero. The
    // first input is expected for each t, even t = 1 towards the opposite vector.
    for (float t : {0.0f, 0.3f, 1.0f}) {
        V_Slerp(&out, &a, &a, t); // parallel
        ExpectV(out, 1, 0, 0, 0);
        V_Slerp(&out, &a, &negA, t); // opposite
        ExpectV(out, 1, 0, 0, 0);
    }
}

TEST(Vector, HavokVectorTakesThreeComponents) {
    struct alignas(16) FourFloats {
        float v[4];
    } hk = {{1, 2, 3, 4}};
    V_t out;
    V_HavokV(&out, hk);
    ExpectV(out, 1, 2, 3, 0);
}
