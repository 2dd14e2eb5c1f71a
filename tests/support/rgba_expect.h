// A read-back pixel and its tolerant comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

struct Rgba {
    int r, g, b, a;
};

// For loops over whole pictures: Near builds its message on every miss.
inline bool Close(const Rgba& got, const Rgba& want, int tol = 2) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
           std::abs(got.a - want.a) <= tol;
}

inline ::testing::AssertionResult Near(const Rgba& got, const Rgba& want, int tol = 2) {
    if (Close(got, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a << "), want (" << want.r
           << ", " << want.g << ", " << want.b << ", " << want.a << ")";
}
