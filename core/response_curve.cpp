/*
 * Finds the two table rows around x and blends their values, or copies the end row when x is
 * outside the keys.
 */
#include "core/response_curve.h"

void ResponseCurve_Eval(int nKeys, const float* table, int nValues, float x, float* out) {
    if (nKeys <= 0) return;
    const int stride = 1 + nValues;
    const float* first = table;
    const float* last = table + (nKeys - 1) * stride;
    const float* row = nullptr;
    if (x <= first[0])
        row = first;
    else if (x >= last[0])
        row = last;
    if (row) {
        for (int j = 0; j < nValues; j++)
            out[j] = row[1 + j];
        return;
    }
    const float* hi = first + stride;
    // Needs no bound: x is below the last key here.
    while (hi[0] < x)
        hi += stride;
    const float* lo = hi - stride;
    // x = 2.5 between keys 0 and 10 gives f = 0.25.
    const float f = (x - lo[0]) / (hi[0] - lo[0]);
    for (int j = 0; j < nValues; j++)
        out[j] = (1.0f - f) * lo[1 + j] + f * hi[1 + j];
}
