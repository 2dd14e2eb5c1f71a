// Tolerant comparisons of vectors and matrices.
#pragma once
#include <gtest/gtest.h>

#include "core/math_types.h"

// Checks x, y and z one by one without stopping, so one call can report several misses.
constexpr float kTol = 1e-5f;
constexpr float kPi = 3.14159265f;

inline void ExpectV(const V_t& v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
