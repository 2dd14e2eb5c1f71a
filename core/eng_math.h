// The engine's own square root and random generator. The C library's sqrt and rand stay as they
// are for the libraries underneath (physics, fonts, GL); engine code calls these.
#pragma once

namespace eng {

// Single-precision estimate: x rounded to float, a reciprocal-square-root estimate refined by one
// Newton step, times x. sqrt(0) = 0; a negative x yields x * x.
double sqrt(double x);

constexpr int kRandMax = 32767;
int rand(); // 0 .. kRandMax
void srand(unsigned seed);

} // namespace eng
