/*
 * Blends two unit directions along the arc between them, weighting each by a sine ratio.
 */
#include "core/vector.h"

#include <algorithm>

static constexpr float kPi = 3.14159265358979f;

void V_Slerp(V_t* out, const V_t* a, const V_t* b, float t) {
    // Rounding can push the dot product past 1, where acos returns NaN.
    const float omega = std::acos(std::clamp(V_Dot(a, b), -1.0f, 1.0f));
    if (omega == 0.0f || omega == kPi) {
        *out = *a;
        return;
    }
    const float so = std::sin(omega);
    const float s0 = std::sin((1.0f - t) * omega) / so;
    const float s1 = std::sin(t * omega) / so;
    V_Set(out, s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z);
}
