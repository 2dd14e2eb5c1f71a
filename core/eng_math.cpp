#include "core/eng_math.h"

#include <cmath>

#include "host/os/types.h"

namespace eng {

double sqrt(double xd) {
    const float x = static_cast<float>(xd);
    // The estimate is the correctly rounded 1/sqrt, so results do not depend on the host CPU.
    const float e = 1.0f / std::sqrt(x);
    float y = e * 0.5f * (3.0f - e * e * x);
    if (!(y >= 0.0f)) y = x; // x = 0 (infinite estimate), x < 0 or not a number
    return static_cast<double>(x * y);
}

static u32 sNext = 1;

int rand() {
    sNext = sNext * 1103515245u + 12345u;
    return static_cast<int>((sNext / 65536u) % 32768u);
}

void srand(unsigned seed) {
    sNext = seed;
}

} // namespace eng
